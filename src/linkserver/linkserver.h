#pragma once

#include "linkserver/adapterpath.h"
#include "linkserver/btkit.h"
#include "linkserver/linkfiles.h"
#include "linkserver/linklog.h"
#include "linkserver/parentwatch.h"
#include "linkserver/tethratexts.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>

class QTimer;

namespace mirvale::linkserver {

class BtDatabase;

struct LinkTimings
{
    int timer1Ms = 1500; // starts a discovery
    int timer2Ms = 1000; // asks the kit to open the port
    int timer3Ms = 1000; // delay of Pair and Open (six ticks)
    int timer4Ms = 2000; // publishes after a good open test
    int quitMs = 1200;   // polls the quit flag, and whether the program that started Tethra still runs
    // A discovery whose completion never comes, or an open request the kit never answers,
    // would hold the cycle for good; past these the cycle returns to idle and starts anew.
    int discoveryDeadlineMs = 60000;
    int openDeadlineMs = 30000;
    AdapterPath::Timings adapter;
};

// The link server: finds a recorder over Bluetooth (through the kit, or through a serial
// Bluetooth adapter), pairs with it, opens a serial port bound to its Serial Port Profile
// service, tests that port and publishes it in dev.ini. The radio path's state decides what
// each timer tick and each answer of the kit does; the window shows what it says and forwards
// the buttons.
class LinkServer : public QObject
{
    Q_OBJECT
public:
    // The radio path's cycle. A discovery runs from Discovering to Settling (the cycle is busy);
    // Published and Closed wait for Start.
    enum class State { Idle, Discovering, Pairing, Opening, Testing, Settling, Published, Closed };
    Q_ENUM(State)

    enum TrayIcon { TraySearching = 0, TrayPublished = 1, TrayNoBluetooth = 2 };

    // The texts are those of the language chosen in root/para.ini.
    LinkServer(const QString &root, BluetoothKit *kit, BtDatabase *db, const LinkTimings &timings = {},
               QObject *parent = nullptr);
    ~LinkServer() override;

    // Program start: temp directory, log, the files deleted at start, the kit, the settings,
    // the empty lists, the Bluetooth check, and the timers. False with *error when temp or
    // the log cannot be created.
    bool start(QString *error);
    // Ends Tethra like the quit flag does once the program with this process id has ended
    // (Mirvale passes its own). Called before start(); without it Tethra runs until told to quit.
    void watchParent(qint64 pid, ParentWatch::Probe probe = &ParentWatch::probeSystem);
    const ParentWatch &parentWatch() const { return m_parent; }
    // Runs once: deletes what Tethra published, stops the adapter's scan, closes the port,
    // unpairs, unloads the kit and closes the log. Every kit call's error is ignored.
    void cleanup();

    // Buttons; Pair, Port Open and Pair and Open act on the selected row.
    void setSelectedItem(int itemNo) { m_selectedItem = itemNo; }
    int selectedItem() const { return m_selectedItem; }
    void btnStopClick();
    void btnStartClick();
    void btnScanClick();
    void btnPairClick();
    void btnPortOpenClick();
    void btnPairOpenClick();

    State state() const { return m_state; }
    // The status line, a sentence in the user's language; what lies behind it is in the log.
    QString status() const { return m_status; }
    const TethraTexts &texts() const { return m_texts; }
    // One line for the window about the Bluetooth of this computer, in the user's language.
    QString kitText() const;
    // Appends a line to the log (for the window's own events).
    void note(const QString &line) { logLine(line); }
    int trayIcon() const { return m_trayIcon; }
    QString appTitle() const { return m_settings.title(); }
    const LinkSettings &settings() const { return m_settings; }
    QStringList excludedAddresses() const { return m_excluded; }
    QList<ListedDevice> scanList() const { return m_scanList; }
    QStringList discoveredDevices() const { return m_discovered; }
    bool linkPublished() const { return m_linkPublished; }
    bool quitting() const { return m_quitting; }
    bool discoveryBusy() const;
    bool scanOnly() const { return m_scanOnly; }
    bool bluetoothPresent() const { return m_bluetoothPresent; }
    bool stackPresent() const { return m_stackPresent; }
    int stackKind() const { return m_stackKind; }
    int discoveryCount() const { return m_discoveryCount; }
    QString linkName() const { return m_linkName; }
    QString linkAddress() const { return m_linkAddress; }
    QString linkPort() const { return m_linkPort; }
    QString chosenDevice() const { return m_chosenDevice; }
    const LinkFiles &files() const { return m_files; }
    QString logPath() const { return m_log.path(); }
    BluetoothKit *kit() const { return m_kit; }
    BtDatabase *database() const { return m_db; }
    AdapterPath *adapter() const { return m_adapter; }
    QTimer *timer(const QString &name) const;
    bool cleanupDone() const { return m_cleanupDone; }

    // Event handlers, public so that the window and the tests can follow them by name.
    void Timer1Timer();
    void Timer2Timer();
    void Timer3Timer();
    void Timer4Timer();
    void Timer_quitTimer();

signals:
    void stateChanged(mirvale::linkserver::LinkServer::State state);
    void statusChanged(const QString &text);
    void trayIconChanged(int icon);
    // BT_tmp changed; selectItemNo > 0 asks the grid to select that row.
    void devicesChanged(int selectItemNo);
    void gridVisibleChanged(bool visible);
    // The quit flag was seen, or the program that started Tethra has ended: the program ends
    // (clean-up has run).
    void quitRequested();

private:
    void wclBluetoothDiscoveryDiscoveryStarted();
    void wclBluetoothDiscoveryDiscoveryComplete(bool ok, const QStringList &addresses);
    void wclVirtualCOMPortAfterOpen(const QString &port, int error);
    void wclVirtualCOMPortBeforeClose(const QString &address);
    void wclAuthenticator1PINRequest(const QString &address);
    void publishAdapterLink(const QString &name, const QString &address, const QString &port);

    void loadLinkSettings(bool full);
    void checkBluetooth();
    void chooseRadio();
    void writeScanList();
    void publishStandardLink();
    // Pairing and preparing the port for one candidate; false: take the next device.
    bool pairCandidate(int itemNo, const QString &address, bool *found);
    bool pairRow(int itemNo);
    void openRow(int itemNo);

    void setState(State state);
    void setStatus(const QString &text);
    // "(AA:BB:CC:DD:EE:FF)" and "AA:BB:CC:DD:EE:FF" both shown as the plain address.
    static QString shownAddress(const QString &address);
    void setTray(int icon);
    void logLine(const QString &text) { m_log.line(text); }
    QTimer *makeTimer(const char *name, int intervalMs, void (LinkServer::*handler)());

    LinkFiles m_files;
    BluetoothKit *m_kit;
    BtDatabase *m_db;
    LinkTimings m_timings;
    LinkLog m_log;
    TethraTexts m_texts;
    ParentWatch m_parent;
    AdapterPath *m_adapter = nullptr;
    QTimer *Timer1 = nullptr;
    QTimer *Timer2 = nullptr;
    QTimer *Timer3 = nullptr;
    QTimer *Timer4 = nullptr;
    QTimer *Timer_quit = nullptr;

    LinkSettings m_settings;
    QStringList m_excluded;
    QList<ListedDevice> m_scanList;
    QStringList m_discovered;
    QString m_chosenDevice;
    KitRadio m_chosenRadio;
    QString m_linkName;
    QString m_linkAddress;
    QString m_linkPort;
    int m_linkItemNo = 0;
    int m_selectedItem = 0;
    int m_stackKind = 0;
    bool m_bluetoothPresent = false;
    bool m_stackPresent = false;
    bool m_linkPublished = false;
    bool m_scanOnly = false;
    bool m_quitting = false;
    // When the outstanding open request was made (ms on m_clock), -1 when none is.
    qint64 m_openRequestedAt = -1;
    int m_discoveryCount = 0;
    int m_openRetries = 0;
    int m_pairOpenTicks = 0;
    bool m_cleanupDone = false;
    bool m_started = false;

    State m_state = State::Idle;
    qint64 m_stateSince = 0; // ms on m_clock
    QElapsedTimer m_clock;
    QString m_status;
    int m_trayIcon = TraySearching;
};

} // namespace mirvale::linkserver
