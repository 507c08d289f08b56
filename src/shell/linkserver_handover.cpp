#include "shell/linkserver_handover.h"

#include "common/fileutil.h"
#include "common/inifile.h"
#include "common/localclose.h"

#include <QFile>
#include <QFileInfo>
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
    return localServerListening(serverName);
}

bool LinkServerHandover::sendCloseRequest(int times, const QString &serverName)
{
    return sendLocalCloseRequest(serverName, times);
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
