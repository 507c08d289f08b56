#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QWidget;

namespace mirvale {

// The program's message boxes. In unattended runs (environment MIRVALE_UNATTENDED=1, used by
// the smoke start and by window tests) no box is shown: the message is written to standard
// error and answered with the default answer, and tests may set their own answerer.
class Messages
{
public:
    struct Shown
    {
        QMessageBox::Icon icon;
        QString caption;
        QString text;
    };
    using Answerer = std::function<QMessageBox::StandardButton(const Shown &)>;

    static void information(QWidget *parent, const QString &text, const QString &caption);
    static void warning(QWidget *parent, const QString &text, const QString &caption);
    static void error(QWidget *parent, const QString &text); // the standard error box
    // Yes/No question; true for Yes. No is the default answer (Enter) unless told otherwise:
    // Yes where the question confirms what the user has just asked for.
    static bool question(QWidget *parent, const QString &text, const QString &caption,
                         QMessageBox::StandardButton defaultButton = QMessageBox::No);
    // Yes/No/Cancel; returns the button.
    static QMessageBox::StandardButton questionYesNoCancel(QWidget *parent, const QString &text,
                                                           const QString &caption);

    // The box as it is shown: wide enough for its caption, buttons in the toolkit's own
    // texts without pictures.
    static std::unique_ptr<QMessageBox> makeBox(QWidget *parent, QMessageBox::Icon icon, const QString &text,
                                                const QString &caption, QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton);

    static bool unattended();
    static void setUnattended(bool on);
    // Replaces the default answers of unattended runs (nullptr: Yes to questions).
    static void setAnswerer(Answerer answerer);
    // Messages shown since the last clear, for tests.
    static QList<Shown> history();
    static void clearHistory();

private:
    static QMessageBox::StandardButton show(QWidget *parent, QMessageBox::Icon icon, const QString &text,
                                            const QString &caption, QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton);
};

} // namespace mirvale
