#include "MessageService.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>

#include <cmath>

namespace oz {

namespace {
QtMessageService g_qtService;
MessageService* g_service = nullptr;
QPointer<QWidget> g_fallbackParent;
} // namespace

MessageService& MessageService::current()
{
    return g_service ? *g_service : g_qtService;
}

void MessageService::install(MessageService* service)
{
    g_service = service;
}

void MessageService::setFallbackParent(QWidget* parent)
{
    g_fallbackParent = parent;
}

MessageService::Answer QtMessageService::show(const QString& text, const QString& caption, Icon icon, Buttons buttons)
{
    QWidget* parent = QApplication::activeWindow();
    if (!parent)
        parent = QApplication::activeModalWidget();
    if (!parent)
        parent = g_fallbackParent;
    QMessageBox box(parent);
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
    case Buttons::YesNoDefaultNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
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
        return buttons == Buttons::YesNo || buttons == Buttons::YesNoDefaultNo ? Answer::No : Answer::Ok;
    }
}

MessageService::Answer ScriptedMessageService::show(const QString& text, const QString& caption, Icon icon,
                                                    Buttons buttons)
{
    Answer a = Answer::Ok;
    if (!m_answers.empty()) {
        a = m_answers.front();
        m_answers.pop_front();
    } else {
        switch (buttons) {
        case Buttons::YesNo:
        case Buttons::YesNoDefaultNo:
            a = defaultQuestionAnswer;
            break;
        case Buttons::AbortRetryIgnore:
            a = Answer::Abort;
            break;
        case Buttons::Ok:
            a = Answer::Ok;
            break;
        }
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
