#pragma once

#include "settings/updateexchange.h"

#include <QObject>
#include <functional>

class QTimer;

namespace mirvale {

// An update check, carried out by the separate updater program: close a running updater,
// reset the answer keys, start the updater's working copy, then poll DownInfo.ini until one
// of the three answers arrives. No window: the main window shows what the signals report.
class UpdateCheck : public QObject
{
    Q_OBJECT
public:
    // How the updater is found, closed and started; tests replace them.
    struct Launcher
    {
        std::function<bool()> running;
        std::function<void()> requestClose;
        std::function<bool(const QString &program, const QString &workingDir)> start;
    };

    explicit UpdateCheck(const ProgramDir &dir, QObject *parent = nullptr);

    void setLauncher(Launcher launcher) { m_launcher = std::move(launcher); }
    const UpdateExchange &exchange() const { return m_exchange; }

    // Starts a check (the update menu commands): both commands are disabled until an answer
    // arrives; without an updater the check ends here and they stay disabled.
    void mnuUpdateClick();
    void Timer_endUpdateTimer();
    void Timer_updateTimer();

    QTimer *Timer_endUpdate = nullptr; // 1200 ms
    QTimer *Timer_update = nullptr;    // 1500 ms

signals:
    void updateCommandsEnabled(bool enabled);
    void connectFailed();
    void newestVersion();
    // The question's version text ("V" in front when needed) and the note file's text.
    void newerVersion(const QString &version, const QString &note);
    // The updater could not be started or the answer keys could not be reset.
    void checkFailed(const QString &reason);

private:
    ProgramDir m_dir;
    UpdateExchange m_exchange;
    Launcher m_launcher;
};

} // namespace mirvale
