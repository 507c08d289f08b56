#pragma once

#include "common/linkcontract.h"
#include "common/programdir.h"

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

    explicit LinkServerSupervisor(const ProgramDir &dir, QObject *parent = nullptr);

    // The local-socket name the link server listens on (its title); tests use their own.
    void setServerName(const QString &name) { m_serverName = name; }
    QString serverName() const { return m_serverName; }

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
    void Timer_endTimer();
    void Timer_chkBtTimer();
    void setControlsEnabled(bool enabled);
    bool startServerCopy();

    ProgramDir m_dir;
    QString m_serverName = linkcontract::kServerTitle;
    QTimer *Timer_end = nullptr;
    QTimer *Timer_chkBt = nullptr;
    int m_endTicks = 0;
    bool m_controlsEnabled = true;
    QString m_port;
    QString m_device;
};

} // namespace mirvale
