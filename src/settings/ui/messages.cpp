#include "settings/ui/messages.h"

#include <QApplication>
#include <cstdio>

namespace mirvale {
namespace {

int g_unattended = -1;
Messages::Answerer g_answerer;
QList<Messages::Shown> g_history;

} // namespace

bool Messages::unattended()
{
    if (g_unattended < 0)
        g_unattended = qEnvironmentVariableIntValue("MIRVALE_UNATTENDED") != 0 ? 1 : 0;
    return g_unattended == 1;
}

void Messages::setUnattended(bool on)
{
    g_unattended = on ? 1 : 0;
}

void Messages::setAnswerer(Answerer answerer)
{
    g_answerer = std::move(answerer);
}

QList<Messages::Shown> Messages::history()
{
    return g_history;
}

void Messages::clearHistory()
{
    g_history.clear();
}

QMessageBox::StandardButton Messages::show(QWidget *parent, QMessageBox::Icon icon, const QString &text,
                                           const QString &caption, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton)
{
    const Shown shown{icon, caption, text};
    g_history.append(shown);
    if (unattended()) {
        std::fprintf(stderr, "[message] %s: %s\n", qUtf8Printable(caption), qUtf8Printable(text));
        if (g_answerer)
            return g_answerer(shown);
        if (buttons.testFlag(QMessageBox::Yes))
            return QMessageBox::Yes;
        return defaultButton;
    }
    QMessageBox box(icon, caption, text, buttons, parent);
    box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void Messages::information(QWidget *parent, const QString &text, const QString &caption)
{
    show(parent, QMessageBox::Information, text, caption, QMessageBox::Ok, QMessageBox::Ok);
}

void Messages::warning(QWidget *parent, const QString &text, const QString &caption)
{
    show(parent, QMessageBox::Warning, text, caption, QMessageBox::Ok, QMessageBox::Ok);
}

void Messages::error(QWidget *parent, const QString &text)
{
    show(parent, QMessageBox::Critical, text, QApplication::applicationName(), QMessageBox::Ok, QMessageBox::Ok);
}

bool Messages::question(QWidget *parent, const QString &text, const QString &caption)
{
    return show(parent, QMessageBox::Question, text, caption, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

QMessageBox::StandardButton Messages::questionYesNoCancel(QWidget *parent, const QString &text, const QString &caption)
{
    return show(parent, QMessageBox::Question, text, caption, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                QMessageBox::Cancel);
}

} // namespace mirvale
