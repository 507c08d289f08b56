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
    Timer_end = new QTimer(this);
    Timer_end->setObjectName(QStringLiteral("Timer_end"));
    Timer_end->setInterval(kEndIntervalMs);
    connect(Timer_end, &QTimer::timeout, this, &LinkServerSupervisor::Timer_endTimer);
    Timer_chkBt = new QTimer(this);
    Timer_chkBt->setObjectName(QStringLiteral("Timer_chkBt"));
    Timer_chkBt->setInterval(kCheckIntervalMs);
    connect(Timer_chkBt, &QTimer::timeout, this, &LinkServerSupervisor::Timer_chkBtTimer);
}

void LinkServerSupervisor::start()
{
    if (QFileInfo::exists(serverProgram()))
        copyOverwrite(serverProgram(), serverCopy());
    m_endTicks = 0;
    Timer_end->start();
}

void LinkServerSupervisor::stop()
{
    Timer_end->stop();
    Timer_chkBt->stop();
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

void LinkServerSupervisor::Timer_endTimer()
{
    if (++m_endTicks >= kEndTicks)
        Timer_end->stop(); // this tick still runs
    if (serverRunning()) {
        sendLocalCloseRequest(m_serverName, 1);
        return;
    }
    Timer_end->stop();
    Timer_chkBt->start();
    setControlsEnabled(false);
    startServerCopy();
}

void LinkServerSupervisor::Timer_chkBtTimer()
{
    if (m_controlsEnabled)
        return;
    QString device;
    const QString port = linkfiles::publishedPort(m_dir, &device);
    if (port.isEmpty())
        return;
    m_port = port;
    m_device = device;
    setControlsEnabled(true);
    Timer_chkBt->stop();
    emit portPublished(port, device);
}

} // namespace mirvale
