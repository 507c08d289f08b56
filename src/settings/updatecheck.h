#pragma once

#include "settings/updateexchange.h"

#include <QElapsedTimer>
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

    // Where a check stands; the phase alone decides what a timer tick does.
    enum class Phase {
        Idle,           // no check, or the last one ended
        ClosingUpdater, // asking a running updater to close before the new one starts
        AwaitingAnswer, // the updater runs; DownInfo.ini is polled for its answer
    };

    // A running updater that has not closed after this many requests, or an updater that has
    // not answered within the deadline, ends the check as failed: the commands come back.
    static constexpr int kMaxCloseRequests = 10;
    static constexpr int kDefaultAnswerDeadlineMs = 120000;

    explicit UpdateCheck(const ProgramDir &dir, QObject *parent = nullptr);

    Phase phase() const { return m_phase; }
    void setAnswerDeadlineMs(int ms) { m_answerDeadlineMs = ms; }

    void setLauncher(Launcher launcher) { m_launcher = std::move(launcher); }
    // The feed taken when update.ini names none (the build's own unless replaced, for tests).
    void setBuiltInFeedLocation(const QString &location) { m_builtInFeed = location; }
    const UpdateExchange &exchange() const { return m_exchange; }

    // Starts a check (the update menu commands): both commands are disabled until an answer
    // arrives; without an updater the check ends here and they stay disabled. With an updater
    // but no update source (no feed in update.ini, none built in) it is not started:
    // noUpdateSource() tells it and the commands are enabled again.
    void mnuUpdateClick();
    void Timer_endUpdateTimer();
    void Timer_updateTimer();

    QTimer *Timer_endUpdate = nullptr; // 1200 ms
    QTimer *Timer_update = nullptr;    // 1500 ms

signals:
    void updateCommandsEnabled(bool enabled);
    void connectFailed();
    void noUpdateSource();
    void newestVersion();
    // The question's version text ("V" in front when needed) and the note file's text.
    void newerVersion(const QString &version, const QString &note);
    // The updater could not be started or the answer keys could not be reset.
    void checkFailed(const QString &reason);

private:
    ProgramDir m_dir;
    UpdateExchange m_exchange;
    void finish(bool commandsEnabled);

    Launcher m_launcher;
    QString m_builtInFeed = UpdateExchange::builtInFeedLocation();
    Phase m_phase = Phase::Idle;
    int m_closeRequests = 0;
    int m_answerDeadlineMs = kDefaultAnswerDeadlineMs;
    QElapsedTimer m_awaiting;
};

} // namespace mirvale
