/*
 * Runs the link server's start-up as a state machine driven by two timers. start() refreshes the
 * working copy and enters ClosingServer. Each endTick() asks a running server to close, gives up
 * after kEndTicks, and once none runs starts the copy and enters AwaitingPort. checkTick() then
 * polls dev.ini until a port appears (PortPublished) or the deadline passes (PortOverdue, where
 * polling goes on). The controls flag changes only through setControlsEnabled(), which emits only
 * on a real change.
 */
#include "wireless/linkserversupervisor.h"

#include "common/fileutil.h"
#include "common/localclose.h"
#include "wireless/linkfiles.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

namespace mirvale {

LinkServerSupervisor::LinkServerSupervisor(const ProgramDir &dir, QObject *parent) : QObject(parent), m_dir(dir)
{
    // m_clock is the one time base for the port deadline. The ticks take the time as an argument,
    // so a caller can also drive them with chosen times.
    m_clock.start();
    Timer_end = new QTimer(this);
    Timer_end->setObjectName(QStringLiteral("Timer_end"));
    Timer_end->setInterval(kEndIntervalMs);
    connect(Timer_end, &QTimer::timeout, this, [this] { endTick(serverRunning(), now()); });
    Timer_chkBt = new QTimer(this);
    Timer_chkBt->setObjectName(QStringLiteral("Timer_chkBt"));
    Timer_chkBt->setInterval(kCheckIntervalMs);
    connect(Timer_chkBt, &QTimer::timeout, this, [this] { checkTick(now()); });
}

void LinkServerSupervisor::start()
{
    // Without an installed program, the existing working copy is kept and is later started as it
    // is.
    if (QFileInfo::exists(serverProgram()))
        copyOverwrite(serverProgram(), serverCopy());
    Timer_chkBt->stop();
    m_endTicks = 0;
    // The check timer is stopped and the tick count reset, so a repeated start() begins the close
    // attempts afresh.
    m_state = State::ClosingServer;
    Timer_end->start();
}

void LinkServerSupervisor::stop()
{
    Timer_end->stop();
    Timer_chkBt->stop();
    m_state = State::Idle;
}

bool LinkServerSupervisor::serverRunning() const
{
    return localServerListening(m_serverName);
}

QStringList LinkServerSupervisor::serverArguments()
{
    return {QStringLiteral("--parent"), QString::number(QCoreApplication::applicationPid())};
}

bool LinkServerSupervisor::startServerCopy()
{
    const QFileInfo copy(serverCopy());
    // The copy is started only when it exists and is executable, with its own folder as working
    // directory. serverStarted reports the outcome either way.
    const bool started = copy.exists() && copy.isExecutable() &&
                         QProcess::startDetached(copy.absoluteFilePath(), serverArguments(), copy.absolutePath());
    emit serverStarted(started);
    return started;
}

bool LinkServerSupervisor::startServerIfNeeded()
{
    if (serverRunning())
        return false;
    return startServerCopy();
}

void LinkServerSupervisor::setControlsEnabled(bool enabled)
{
    if (m_controlsEnabled == enabled)
        return;
    m_controlsEnabled = enabled;
    emit controlsEnabledChanged(enabled);
}

void LinkServerSupervisor::endTick(bool running, qint64 nowMs)
{
    // A tick in any other state, for example after stop(), only stops this timer.
    if (m_state != State::ClosingServer) {
        Timer_end->stop();
        return;
    }
    ++m_endTicks;
    if (running) {
        sendLocalCloseRequest(m_serverName, 1);
        // With 3 ticks of 3000 ms, a server still running at the third tick, about 9 s after
        // start(), is left running.
        if (m_endTicks >= kEndTicks) {
            // Asked often enough: no second link server is started next to this one.
            Timer_end->stop();
            m_state = State::ServerLeftRunning;
        }
        return;
    }
    Timer_end->stop();
    m_state = State::AwaitingPort;
    m_awaitingSince = nowMs;
    Timer_chkBt->start();
    // The controls are disabled before the copy starts, and they stay disabled until a port is
    // published or the deadline passes.
    setControlsEnabled(false);
    startServerCopy();
}

void LinkServerSupervisor::checkTick(qint64 nowMs)
{
    if (m_state != State::AwaitingPort && m_state != State::PortOverdue) {
        Timer_chkBt->stop();
        return;
    }
    QString device;
    const QString port = linkfiles::publishedPort(m_dir, &device);
    if (!port.isEmpty()) {
        m_port = port;
        m_device = device;
        m_state = State::PortPublished;
        Timer_chkBt->stop();
        setControlsEnabled(true);
        emit portPublished(port, device);
        return;
    }
    // The deadline counts from the copy's start. For example, a start at 10000 ms with the 60000
    // ms default gives the controls back at the first tick at or after 70000 ms. PortOverdue keeps
    // polling, so a port that comes later still leads to PortPublished.
    if (m_state == State::AwaitingPort && nowMs - m_awaitingSince >= m_portDeadlineMs) {
        m_state = State::PortOverdue;
        setControlsEnabled(true);
    }
}

} // namespace mirvale
