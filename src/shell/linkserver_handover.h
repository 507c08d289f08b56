#pragma once

#include "common/linkcontract.h"
#include "common/programdir.h"

#include <QString>

namespace mirvale {

// What the main window does on the link server's behalf at its start and end: the hand-over
// files in lan, the close requests to a running link server (a local socket named after its
// title), and the working copy of the updater that is started instead of the original. Starting
// and watching the link server itself is the supervisor's (wireless/linkserversupervisor.h).
class LinkServerHandover
{
public:
    explicit LinkServerHandover(const ProgramDir &dir) : m_dir(dir) {}

    QString devComIni() const { return m_dir.lanFile(linkcontract::kDevComIni); }
    QString devIni() const { return m_dir.lanFile(linkcontract::kDevIni); }
    QString quitIni() const { return m_dir.lanFile(linkcontract::kQuitIni); }
    QString updaterProgram() const { return m_dir.path(QStringLiteral("testmirvale")); }
    QString updaterCopy() const { return m_dir.path(QStringLiteral("testmirvale_t")); }

    void deleteDevComIni() const;
    void deleteDevIni() const;
    // Section BDT, key close_flag = 1 in lan/BTD_quit.ini.
    bool writeCloseFlag() const;

    // True when a link server listens on its local socket.
    static bool serverRunning(const QString &serverName = linkcontract::kServerTitle);
    // Sends the line "close" `times` times; false when no server answered the connection.
    static bool sendCloseRequest(int times = 1, const QString &serverName = linkcontract::kServerTitle);

    // Copies testmirvale over testmirvale_t when present; the update commands are enabled
    // exactly when this returns true.
    bool refreshUpdaterCopy() const;

private:
    ProgramDir m_dir;
};

} // namespace mirvale
