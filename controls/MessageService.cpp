#include "MessageService.h"

#include <QApplication>
#include <QGuiApplication>

#include <cmath>

namespace oz {

namespace {
QtMessageService g_qtService;
MessageService* g_service = nullptr;
} // namespace

MessageService& MessageService::current()
{
    return g_service ? *g_service : g_qtService;
}

void MessageService::install(MessageService* service)
{
    g_service = service;
}

MessageService::Answer QtMessageService::show(const QString& text, const QString& caption, Icon icon, Buttons buttons)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(caption);
    box.setText(text);
    switch (icon) {
    case Icon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    }
    switch (buttons) {
    case Buttons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case Buttons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case Buttons::AbortRetryIgnore:
        box.setStandardButtons(QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
        break;
    }
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    case QMessageBox::Abort:
        return Answer::Abort;
    case QMessageBox::Retry:
        return Answer::Retry;
    case QMessageBox::Ignore:
        return Answer::Ignore;
    default:
        return buttons == Buttons::YesNo ? Answer::No : Answer::Ok;
    }
}

MessageService::Answer ScriptedMessageService::show(const QString& text, const QString& caption, Icon icon,
                                                    Buttons buttons)
{
    Answer a;
    if (!m_answers.empty()) {
        a = m_answers.front();
        m_answers.pop_front();
    } else {
        a = buttons == Buttons::YesNo ? defaultQuestionAnswer
                                      : (buttons == Buttons::AbortRetryIgnore ? Answer::Abort : Answer::Ok);
    }
    shown.push_back({text, caption, icon, buttons, a});
    if (onShow)
        onShow(shown.back());
    return a;
}

HourglassGuard::HourglassGuard()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

HourglassGuard::~HourglassGuard()
{
    QGuiApplication::restoreOverrideCursor();
}

void showConversionError(const QString& text)
{
    MessageService::current().error(text, MessageService::Icon::Error);
}

double toDouble(const QString& text)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    // "nan" and "inf" convert but are no value an operator can mean.
    if (!ok || !std::isfinite(v))
        throw ConversionError{QStringLiteral("'%1' is not a valid floating point value").arg(text)};
    return v;
}

int toInt(const QString& text)
{
    bool ok = false;
    const int v = QLocale::c().toInt(text.trimmed(), &ok);
    if (!ok)
        throw ConversionError{QStringLiteral("'%1' is not a valid integer value").arg(text)};
    return v;
}

} // namespace oz
