/*
 * Shows the program's message boxes, or answers them without a window in unattended runs. Every
 * message is first appended to a process-wide history. Then unattended() decides between two
 * paths: writing to standard error and returning a scripted or default answer, or running a modal
 * box built by makeBox. The unattended flag is read from the environment once and cached;
 * setUnattended overrides it. The public wrappers fix each box's icon, buttons and Enter answer.
 */
#include "settings/ui/messages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QSpacerItem>
#include <cstdio>

namespace mirvale {
namespace {

// -1 means the environment has not been read yet; 0 and 1 are the cached answer.
int g_unattended = -1;
Messages::Answerer g_answerer;
QList<Messages::Shown> g_history;

} // namespace

bool Messages::unattended()
{
    // Read only on the first call; after that, or after setUnattended, the environment is no
    // longer consulted. Any nonzero integer value turns unattended mode on.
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
    // Recorded before the mode is chosen, so the history holds both shown and unattended messages.
    g_history.append(shown);
    if (unattended()) {
        std::fprintf(stderr, "[message] %s: %s\n", qUtf8Printable(caption), qUtf8Printable(text));
        // A test answerer decides first. Otherwise Yes is returned whenever the buttons offer it,
        // so question() returns true; with only Ok, the default button Ok is returned.
        if (g_answerer)
            return g_answerer(shown);
        if (buttons.testFlag(QMessageBox::Yes))
            return QMessageBox::Yes;
        return defaultButton;
    }
    const std::unique_ptr<QMessageBox> box = makeBox(parent, icon, text, caption, buttons, defaultButton);
    // exec returns the clicked standard button's value, which is cast back to the enum.
    return static_cast<QMessageBox::StandardButton>(box->exec());
}

std::unique_ptr<QMessageBox> Messages::makeBox(QWidget *parent, QMessageBox::Icon icon, const QString &text,
                                               const QString &caption, QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton defaultButton)
{
    auto box = std::make_unique<QMessageBox>(icon, caption, text, buttons, parent);
    box->setDefaultButton(defaultButton);
    // Removes the pictures the style puts on standard buttons, leaving only their texts.
    for (QAbstractButton *button : box->buttons())
        button->setIcon(QIcon());
    // The window manager cuts a caption that is wider than the box: the box takes the
    // caption's width, the application's name that follows it and the title bar's buttons.
    const QFontMetrics metrics(box->font());
    QString title = caption;
    if (!QGuiApplication::applicationDisplayName().isEmpty())
        title += QStringLiteral(" \u2014 ") + QGuiApplication::applicationDisplayName();
    // The width is the text advance of the caption plus the application name, plus four line
    // heights and 60 pixels for the title bar's buttons.
    const int titleWidth = metrics.horizontalAdvance(title) + 4 * metrics.height() + 60;
    // The spacer takes a new row spanning all columns below the grid, widening the box to at least
    // titleWidth without adding height. If the layout is not a grid, nothing is added.
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout()))
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    return box;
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
    // The caption is always the application's name.
    show(parent, QMessageBox::Critical, text, QApplication::applicationName(), QMessageBox::Ok, QMessageBox::Ok);
}

bool Messages::question(QWidget *parent, const QString &text, const QString &caption,
                        QMessageBox::StandardButton defaultButton)
{
    return show(parent, QMessageBox::Question, text, caption, QMessageBox::Yes | QMessageBox::No, defaultButton) ==
           QMessageBox::Yes;
}

QMessageBox::StandardButton Messages::questionYesNoCancel(QWidget *parent, const QString &text, const QString &caption)
{
    // Cancel is the Enter answer in the window. Unattended runs without an answerer still get Yes,
    // because the buttons include it.
    return show(parent, QMessageBox::Question, text, caption, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                QMessageBox::Cancel);
}

} // namespace mirvale
