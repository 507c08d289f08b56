#pragma once

#include "common/programdir.h"

#include <QString>

namespace mirvale {

// What Mirvale does on the link server's behalf: the hand-over files in lan, the close
// requests to a running link server (a local socket named after its window title), and the
// working copies of the link server and of the updater that are started instead of the originals.
class LinkServerHandover
{
public:
    static constexpr const char *kServerName = "Wireless Device";

    explicit LinkServerHandover(const ProgramDir &dir) : m_dir(dir) {}

    QString devComIni() const { return m_dir.lanFile(QStringLiteral("devCom.ini")); }
    QString devIni() const { return m_dir.lanFile(QStringLiteral("dev.ini")); }
    QString quitIni() const { return m_dir.lanFile(QStringLiteral("BTD_quit.ini")); }
    QString serverProgram() const { return m_dir.lanFile(QStringLiteral("tethra")); }
    QString serverCopy() const { return m_dir.lanFile(QStringLiteral("tethra_t")); }
    QString updaterProgram() const { return m_dir.path(QStringLiteral("testmirvale")); }
    QString updaterCopy() const { return m_dir.path(QStringLiteral("testmirvale_t")); }

    void deleteDevComIni() const;
    void deleteDevIni() const;
    // Section BDT, key close_flag = 1 in lan/BTD_quit.ini.
    bool writeCloseFlag() const;

    // True when a link server listens on its local socket.
    static bool serverRunning(const QString &serverName = QLatin1String(kServerName));
    // Sends the line "close" `times` times; false when no server answered the connection.
    static bool sendCloseRequest(int times = 1, const QString &serverName = QLatin1String(kServerName));

    // Copies lan/tethra over lan/tethra_t when present; false when there is nothing to copy.
    bool refreshServerCopy() const;
    // Copies testmirvale over testmirvale_t when present; the update commands are enabled
    // exactly when this returns true.
    bool refreshUpdaterCopy() const;
    // Starts lan/tethra_t detached when present. False (and nothing else) when it is absent.
    bool startServerCopy() const;

private:
    ProgramDir m_dir;
};

} // namespace mirvale
