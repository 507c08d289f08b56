#pragma once

#include "common/linkcontract.h"
#include "common/programdir.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace mirvale {

// Mirvale's supervision of the link server: at the first showing of the main window the
// installed program lan/tethra is copied over its working copy lan/tethra_t; Timer_end closes a
// link server that still runs (a close request per tick, three ticks at most) and, once none
// runs, starts the working copy and Timer_chkBt, which waits for the port the link server
// publishes in dev.ini and then enables the wireless controls.
class LinkServerSupervisor : public QObject
{
    Q_OBJECT

public:
    static constexpr int kEndIntervalMs = 3000;   // Timer_end
    static constexpr int kCheckIntervalMs = 2000; // Timer_chkBt
    static constexpr int kEndTicks = 3;
    // A link server that has published no port this long after it was started (not installed,
    // ended, or no recorder in reach) gives the wireless controls back: reception then reports
    // that no device is known, and the port search stays at hand. dev.ini is still watched.
    static constexpr int kDefaultPortDeadlineMs = 60000;

    // Where the supervision stands; the state alone decides what a timer tick does.
    enum class State {
        Idle,              // not started, or stopped
        ClosingServer,     // Timer_end: a link server of an earlier run is asked to close
        ServerLeftRunning, // it did not close within kEndTicks ticks: it is left as it is
        AwaitingPort,      // Timer_chkBt: the working copy runs, the controls wait for its port
        PortOverdue,       // no port within the deadline: controls given back, dev.ini still watched
        PortPublished,     // a port was published and the controls are enabled
    };
    Q_ENUM(State)

    explicit LinkServerSupervisor(const ProgramDir &dir, QObject *parent = nullptr);

    // The local-socket name the link server listens on (its title); tests use their own.
    void setServerName(const QString &name) { m_serverName = name; }
    QString serverName() const { return m_serverName; }
    void setPortDeadlineMs(int ms) { m_portDeadlineMs = ms; }

    QString serverProgram() const { return m_dir.lanFile(linkcontract::kServerProgram); }
    QString serverCopy() const { return m_dir.lanFile(linkcontract::kServerCopy); }

    // Refreshes the working copy and starts Timer_end.
    void start();
    void stop();
    // Starts the working copy when no link server runs (the wireless commands do this first).
    bool startServerIfNeeded();
    // What the working copy is started with: this program's process id, so that the link
    // server ends when this program has ended, also when it was killed or crashed.
    static QStringList serverArguments();
    bool serverRunning() const;

    // One Timer_end tick, given whether a link server runs and the time in ms on one clock;
    // one Timer_chkBt tick, given the time. The timers pass the real values.
    void endTick(bool running, qint64 nowMs);
    void checkTick(qint64 nowMs);

    State state() const { return m_state; }
    bool controlsEnabled() const { return m_controlsEnabled; }
    QString publishedPort() const { return m_port; }
    QString publishedDevice() const { return m_device; }
    int endTicks() const { return m_endTicks; }

signals:
    // The wireless controls (N_Wifi, TBtn_DrawWifi, CheckBox1) are enabled or disabled.
    void controlsEnabledChanged(bool enabled);
    // The link server published a port (the search button and the port list are hidden).
    void portPublished(const QString &port, const QString &device);
    void serverStarted(bool started);

private:
    void setControlsEnabled(bool enabled);
    bool startServerCopy();
    qint64 now() const { return m_clock.elapsed(); }

    ProgramDir m_dir;
    QString m_serverName = linkcontract::kServerTitle;
    QTimer *Timer_end = nullptr;
    QTimer *Timer_chkBt = nullptr;
    State m_state = State::Idle;
    int m_endTicks = 0;
    int m_portDeadlineMs = kDefaultPortDeadlineMs;
    qint64 m_awaitingSince = 0;
    QElapsedTimer m_clock;
    // What the window was last told; the state decides.
    bool m_controlsEnabled = true;
    QString m_port;
    QString m_device;
};

} // namespace mirvale
