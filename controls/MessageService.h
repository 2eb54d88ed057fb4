#pragma once
// Every message box of both programs goes through here, so a test can read
// text, caption and icon and give the answer.

#include <QMessageBox>
#include <QString>

#include <deque>
#include <functional>
#include <vector>

namespace oz {

class MessageService {
public:
    enum class Icon { Warning, Error, Question, Information };
    enum class Answer { Yes, No, Ok, Abort, Retry, Ignore };
    // YesNoDefaultNo: a question whose Yes ends something, so one Enter must not answer it.
    enum class Buttons { Ok, YesNo, YesNoDefaultNo, AbortRetryIgnore };

    struct Shown {
        QString text;
        QString caption;
        Icon icon;
        Buttons buttons;
        Answer answer;
    };

    virtual ~MessageService() = default;
    virtual Answer show(const QString& text, const QString& caption, Icon icon, Buttons buttons) = 0;

    // The conventional boxes: errors "Error" with the warning icon, questions "Confirm".
    void error(const QString& text, Icon icon = Icon::Warning)
    {
        show(text, QStringLiteral("Error"), icon, Buttons::Ok);
    }
    bool confirm(const QString& text)
    {
        return show(text, QStringLiteral("Confirm"), Icon::Question, Buttons::YesNo) == Answer::Yes;
    }
    bool confirmDefaultNo(const QString& text)
    {
        return show(text, QStringLiteral("Confirm"), Icon::Question, Buttons::YesNoDefaultNo) == Answer::Yes;
    }
    void status(const QString& text) { show(text, QStringLiteral("Status"), Icon::Information, Buttons::Ok); }

    // The service in use; a test installs a scripted one.
    static MessageService& current();
    static void install(MessageService* service); // nullptr restores the Qt boxes
    // The owner of a box when no window is active: a box without an owner is
    // a window of its own, and closing it could end a program whose other
    // windows are hidden.
    static void setFallbackParent(QWidget* parent);
};

// Topmost modal message boxes.
class QtMessageService final : public MessageService {
public:
    Answer show(const QString& text, const QString& caption, Icon icon, Buttons buttons) override;
};

// Answers from a script (default Yes / Ok) and records every box.
class ScriptedMessageService final : public MessageService {
public:
    Answer show(const QString& text, const QString& caption, Icon icon, Buttons buttons) override;
    void queue(Answer a) { m_answers.push_back(a); }
    std::vector<Shown> shown;
    Answer defaultQuestionAnswer = Answer::Yes;
    std::function<void(const Shown&)> onShow;

private:
    std::deque<Answer> m_answers;
};

// RAII hourglass cursor: restores the previous cursor on every path.
class HourglassGuard {
public:
    HourglassGuard();
    ~HourglassGuard();
    HourglassGuard(const HourglassGuard&) = delete;
    HourglassGuard& operator=(const HourglassGuard&) = delete;
};

// The application's standard display of a number that did not convert.
void showConversionError(const QString& text);

// Converts typed text as a decimal number ("." point); throws ConversionError
// when it is not one, also for NaN and infinities. The only exception path of the windows.
struct ConversionError {
    QString message;
};
[[nodiscard]] double toDouble(const QString& text);
[[nodiscard]] int toInt(const QString& text);

} // namespace oz
