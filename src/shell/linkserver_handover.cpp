/*
 * Thin wrappers that turn the link server hand-over steps into file and local-socket calls; they
 * keep no state beyond the program directory and may be called in any order.
 */
#include "shell/linkserver_handover.h"

#include "common/fileutil.h"
#include "common/inifile.h"
#include "common/localclose.h"

#include <QFile>
#include <QFileInfo>

namespace mirvale {

void LinkServerHandover::deleteDevComIni() const
{
    // The result of the removal is dropped, so a file that is already gone is not an error.
    QFile::remove(devComIni());
}

void LinkServerHandover::deleteDevIni() const
{
    QFile::remove(devIni());
}

bool LinkServerHandover::writeCloseFlag() const
{
    return IniFile::writeBool(quitIni(), linkcontract::kQuitSection, linkcontract::kQuitKey, true);
}

bool LinkServerHandover::serverRunning(const QString &serverName)
{
    return localServerListening(serverName);
}

bool LinkServerHandover::sendCloseRequest(int times, const QString &serverName)
{
    return sendLocalCloseRequest(serverName, times);
}

bool LinkServerHandover::refreshUpdaterCopy() const
{
    // The existence check runs first, so without testmirvale no copy is tried and the result is
    // false.
    return QFileInfo::exists(updaterProgram()) && copyOverwrite(updaterProgram(), updaterCopy());
}

} // namespace mirvale
