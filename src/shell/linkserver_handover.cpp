#include "shell/linkserver_handover.h"

#include "common/fileutil.h"
#include "common/inifile.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>

namespace mirvale {

void LinkServerHandover::deleteDevComIni() const
{
    QFile::remove(devComIni());
}

void LinkServerHandover::deleteDevIni() const
{
    QFile::remove(devIni());
}

bool LinkServerHandover::writeCloseFlag() const
{
    return IniFile::writeBool(quitIni(), QStringLiteral("BDT"), QStringLiteral("close_flag"), true);
}

bool LinkServerHandover::serverRunning(const QString &serverName)
{
    QLocalSocket socket;
    socket.connectToServer(serverName);
    const bool connected = socket.waitForConnected(50);
    socket.abort();
    return connected;
}

bool LinkServerHandover::sendCloseRequest(int times, const QString &serverName)
{
    bool any = false;
    for (int i = 0; i < times; ++i) {
        QLocalSocket socket;
        socket.connectToServer(serverName);
        if (!socket.waitForConnected(50))
            break;
        socket.write("close\n");
        socket.waitForBytesWritten(50);
        socket.disconnectFromServer();
        any = true;
    }
    return any;
}

bool LinkServerHandover::refreshServerCopy() const
{
    return QFileInfo::exists(serverProgram()) && copyOverwrite(serverProgram(), serverCopy());
}

bool LinkServerHandover::refreshUpdaterCopy() const
{
    return QFileInfo::exists(updaterProgram()) && copyOverwrite(updaterProgram(), updaterCopy());
}

bool LinkServerHandover::startServerCopy() const
{
    const QFileInfo copy(serverCopy());
    if (!copy.exists() || !copy.isExecutable())
        return false;
    return QProcess::startDetached(copy.absoluteFilePath(), {}, copy.absolutePath());
}

} // namespace mirvale
