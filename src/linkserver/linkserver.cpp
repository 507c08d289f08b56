/*
 * Runs the link cycle on timers and kit answers. Timer1 starts a discovery from Idle; the
 * discovery-complete answer fills the device rows, pairs the first fitting candidate and prepares
 * its port. Timer2 then asks the kit to open the port, the after-open answer tests it, and Timer4
 * publishes it to dev.ini. m_state decides what each tick and answer does, and Timer1's deadlines
 * return a stuck discovery or open to Idle. The adapter path can publish on its own, which stops
 * the cycle timers, and Timer_quit runs cleanup once before quitRequested.
 */
#include "linkserver/linkserver.h"

#include "common/fileutil.h"
#include "linkserver/btdatabase.h"
#include "linkserver/namerules.h"
#include "linkserver/pseudoterminal.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace mirvale::linkserver {

// Every timer is created stopped; start() starts Timer1 and Timer_quit.
LinkServer::LinkServer(const QString &root, BluetoothKit *kit, BtDatabase *db, const LinkTimings &timings,
                       QObject *parent)
    : QObject(parent), m_files(root), m_kit(kit), m_db(db), m_timings(timings), m_texts(TethraTexts::load(root))
{
    // m_stateSince and m_openRequestedAt are measured on this clock, so it must run before any
    // state change.
    m_clock.start();
    Timer1 = makeTimer("Timer1", m_timings.timer1Ms, &LinkServer::Timer1Timer);
    Timer2 = makeTimer("Timer2", m_timings.timer2Ms, &LinkServer::Timer2Timer);
    Timer3 = makeTimer("Timer3", m_timings.timer3Ms, &LinkServer::Timer3Timer);
    Timer4 = makeTimer("Timer4", m_timings.timer4Ms, &LinkServer::Timer4Timer);
    Timer_quit = makeTimer("Timer_quit", m_timings.quitMs, &LinkServer::Timer_quitTimer);

    // The adapter path reads filters, exclusions, the published flag and dev.ini's presence
    // through these lambdas, so each call sees the server's current values, not those at
    // construction.
    AdapterPath::Inputs inputs;
    inputs.nameFilters = [this] { return m_settings.nameFilters; };
    inputs.excludedAddresses = [this] { return m_excluded; };
    inputs.linkPublished = [this] { return m_linkPublished; };
    inputs.devIniExists = [this] { return QFileInfo::exists(m_files.devIni()); };
    m_adapter = new AdapterPath(m_files, m_db, inputs, m_timings.adapter, this);
    connect(m_adapter, &AdapterPath::deviceFound, this, &LinkServer::publishAdapterLink);
    connect(m_adapter, &AdapterPath::note, this, &LinkServer::logLine);

    connect(m_kit, &BluetoothKit::discoveryStarted, this, &LinkServer::wclBluetoothDiscoveryDiscoveryStarted);
    connect(m_kit, &BluetoothKit::discoveryComplete, this, &LinkServer::wclBluetoothDiscoveryDiscoveryComplete);
    connect(m_kit, &BluetoothKit::portAfterOpen, this, &LinkServer::wclVirtualCOMPortAfterOpen);
    connect(m_kit, &BluetoothKit::portBeforeClose, this, &LinkServer::wclVirtualCOMPortBeforeClose);
    connect(m_kit, &BluetoothKit::pinRequested, this, &LinkServer::wclAuthenticator1PINRequest);
}

// m_started is set only after the log opens, so a failed start never leads to cleanup here;
// cleanup also guards itself against a second run.
LinkServer::~LinkServer()
{
    if (m_started)
        cleanup();
}

QTimer *LinkServer::makeTimer(const char *name, int intervalMs, void (LinkServer::*handler)())
{
    // Parented to the server, so Qt deletes the timer with it.
    auto *t = new QTimer(this);
    t->setObjectName(QLatin1String(name));
    t->setInterval(intervalMs);
    connect(t, &QTimer::timeout, this, handler);
    return t;
}

QTimer *LinkServer::timer(const QString &name) const
{
    // TimerV40 belongs to the adapter path; any other unknown name gives nullptr.
    if (name == QLatin1String("TimerV40"))
        return m_adapter->timer();
    for (QTimer *t : {Timer1, Timer2, Timer3, Timer4, Timer_quit})
        if (t->objectName() == name)
            return t;
    return nullptr;
}

void LinkServer::setState(State state)
{
    // Setting the current state again emits nothing and keeps m_stateSince, so a deadline counts
    // from the first entry.
    if (m_state == state)
        return;
    m_state = state;
    m_stateSince = m_clock.elapsed();
    emit stateChanged(state);
}

bool LinkServer::discoveryBusy() const
{
    // Every state from Discovering through Settling counts as busy; Idle, Published and Closed do
    // not.
    switch (m_state) {
    case State::Discovering:
    case State::Pairing:
    case State::Opening:
    case State::Testing:
    case State::Settling:
        return true;
    case State::Idle:
    case State::Published:
    case State::Closed:
        break;
    }
    return false;
}

void LinkServer::setStatus(const QString &text)
{
    m_status = text;
    emit statusChanged(text);
}

void LinkServer::setTray(int icon)
{
    if (m_trayIcon == icon)
        return;
    m_trayIcon = icon;
    emit trayIconChanged(icon);
}

void LinkServer::watchParent(qint64 pid, ParentWatch::Probe probe)
{
    m_parent = ParentWatch(pid, std::move(probe));
}

// When plainAddress gives empty, the trimmed input is shown unchanged.
QString LinkServer::shownAddress(const QString &address)
{
    const QString plain = BluetoothKit::plainAddress(address);
    return plain.isEmpty() ? address.trimmed() : plain;
}

QString LinkServer::kitText() const
{
    // A simulated kit takes precedence over the presence checks.
    if (m_kit->isSimulated())
        return m_texts.text(TethraTexts::KitSimulated);
    return m_texts.text(m_bluetoothPresent && m_stackPresent ? TethraTexts::KitReady : TethraTexts::KitMissing);
}

bool LinkServer::start(QString *error)
{
    m_linkPublished = m_scanOnly = m_quitting = false;
    m_openRequestedAt = -1;
    m_discoveryCount = m_openRetries = m_pairOpenTicks = 0;
    m_cleanupDone = false;
    // sppMode is zeroed first, so a return before the settings load leaves the adapter path off.
    m_settings.sppMode = 0;
    setTray(TraySearching);

    if (!ensureDirectory(m_files.tempDir())) {
        if (error)
            *error = QStringLiteral("Cannot create ") + m_files.tempDir();
        return false;
    }
    if (!m_log.open(m_files.tempDir(), error))
        return false;
    m_started = true;
    logLine(QStringLiteral("Program Start at : ") + LinkLog::timeText());

    m_files.deleteStartFiles();

    if (m_parent.watching())
        logLine(QStringLiteral("Started by process %1; ends with it").arg(m_parent.pid()));

    const KitStatus loaded = m_kit->load();
    if (!loaded.ok())
        logLine(QStringLiteral("Bluetooth kit not loaded: ") + loaded.message);
    // 0 means no radio chosen; pairCandidate and openRow then prepare no port until chooseRadio
    // sets it.
    m_stackKind = 0;

    // The full settings are read only here; each Timer1 discovery rereads just the exclusion list.
    loadLinkSettings(true);
    for (const QString &note : std::as_const(m_settings.notes))
        logLine(QStringLiteral("BTD.ini: ") + note);
    for (int i = 0; i < m_excluded.size(); ++i)
        logLine(QStringLiteral("addr_err%1 : %2").arg(i).arg(m_excluded.at(i)));

    // Both device lists start out written empty.
    m_scanList.clear();
    writeScanList();
    QString listError;
    if (!m_files.writeAdapterList({}, &listError))
        logLine(QStringLiteral("BTbdeDev.ini not written: ") + listError);

    checkBluetooth();
    if (!m_bluetoothPresent || !m_stackPresent)
        logLine(m_kit->description()); // what lies behind the status line's plain sentence

    // Timer1's first tick comes one interval later (1500 ms by default); the adapter path starts
    // only when sppMode is 1.
    Timer1->start();
    if (m_settings.sppMode == 1)
        m_adapter->start();
    Timer_quit->start();
    return true;
}

void LinkServer::loadLinkSettings(bool full)
{
    if (full)
        m_settings = m_files.loadSettings();
    m_excluded = m_files.loadExcludedAddresses();
}

void LinkServer::checkBluetooth()
{
    m_bluetoothPresent = m_kit->bluetoothUsable();
    if (!m_bluetoothPresent)
        setStatus(m_texts.text(TethraTexts::StNoBluetooth));
    m_stackPresent = false;
    // Stack kinds 0 to 3 are probed and one present is enough. When both checks fail, the no-stack
    // status, set last, is the one shown.
    for (int kind = 0; kind < 4; ++kind)
        m_stackPresent = m_stackPresent || m_kit->stackPresent(kind);
    if (!m_stackPresent)
        setStatus(m_texts.text(TethraTexts::StNoStack));
}

void LinkServer::chooseRadio()
{
    if (!m_bluetoothPresent || !m_stackPresent)
        return;
    // Takes the first radio with stackKind 0 to 3 and stores that kind plus one, so kind 0 gives
    // m_stackKind 1. When none qualifies, m_chosenRadio keeps its earlier value.
    m_stackKind = 0;
    const QList<KitRadio> radios = m_kit->radios();
    for (const KitRadio &radio : radios) {
        if (radio.stackKind >= 0 && radio.stackKind <= 3) {
            m_chosenRadio = radio;
            m_stackKind = radio.stackKind + 1;
            return;
        }
    }
}

void LinkServer::writeScanList()
{
    QString error;
    if (!m_files.writeScanList(m_scanList, &error))
        logLine(QStringLiteral("BTScanDev.ini not written: ") + error);
}

void LinkServer::Timer1Timer()
{
    // Once a link is published or the program quits, Timer1 stops; only Start restarts it.
    if (m_linkPublished || m_quitting) {
        Timer1->stop();
        return;
    }
    const qint64 now = m_clock.elapsed();
    switch (m_state) {
    case State::Discovering:
        // With the default 60000 ms, a discovery entered at 10000 ms on the clock is given up on
        // the first tick at or after 70000 ms.
        if (now - m_stateSince >= m_timings.discoveryDeadlineMs) {
            logLine(QStringLiteral("discovery not complete after %1 s").arg(m_timings.discoveryDeadlineMs / 1000.0));
            setStatus(m_texts.text(TethraTexts::StSearchError));
            setState(State::Idle); // the next tick starts a new discovery
        }
        return;
    case State::Opening:
        // m_openRequestedAt stays -1 until Timer2 asks, so the open deadline counts from the
        // actual request, not from entering Opening.
        if (m_openRequestedAt >= 0 && now - m_openRequestedAt >= m_timings.openDeadlineMs) {
            Timer2->stop();
            m_openRequestedAt = -1;
            (void)m_kit->closePort();
            setStatus(m_texts.text(TethraTexts::StPortOpenError));
            logLine(QStringLiteral("timer2, no answer to the open request after %1 s")
                        .arg(m_timings.openDeadlineMs / 1000.0));
            setState(State::Idle);
        }
        return;
    case State::Pairing:
    case State::Testing:
    case State::Settling:
    case State::Published:
    case State::Closed:
        return;
    case State::Idle:
        break;
    }
    // Idle: any Timer2 left from an earlier cycle is stopped before a new discovery.
    Timer2->stop();
    checkBluetooth();
    if (m_bluetoothPresent && m_stackPresent) {
        setTray(TraySearching);
        loadLinkSettings(false); // edits of the exclusion list count from the next discovery on
        m_db->clearDevices();
        emit devicesChanged(0);
        chooseRadio();
        // An empty radio id means no radio was ever chosen; control falls through to the
        // no-Bluetooth tray icon.
        if (!m_chosenRadio.id.isEmpty()) {
            const KitStatus s = m_kit->discover(m_chosenRadio, kDiscoveryDuration);
            if (s.ok()) {
                setState(State::Discovering);
                return;
            }
            // The state stays Idle, so the next tick tries the discovery again.
            setStatus(m_texts.text(TethraTexts::StSearchError));
            logLine(QStringLiteral("discovery not started: ") + s.message);
            return;
        }
    }
    setTray(TrayNoBluetooth);
}

void LinkServer::wclBluetoothDiscoveryDiscoveryStarted()
{
    setStatus(m_texts.text(TethraTexts::StSearching));
}

void LinkServer::wclBluetoothDiscoveryDiscoveryComplete(bool ok, const QStringList &addresses)
{
    // Answers that arrive after quitting are ignored.
    if (m_quitting)
        return;
    emit gridVisibleChanged(false);
    // The count stops at 5.
    if (m_discoveryCount < 5)
        ++m_discoveryCount;
    // A failed discovery empties m_discovered, so the row buttons find no row to act on.
    m_discovered = ok ? addresses : QStringList();
    bool found = false;

    if (!ok) {
        setStatus(m_texts.text(TethraTexts::StSearchError));
        logLine(QStringLiteral("Discovering complete with error"));
    } else if (addresses.isEmpty()) {
        setStatus(m_texts.text(TethraTexts::StNothingFound));
    } else {
        // First pass: the device list and the names that match a filter.
        m_db->clearDevices();
        m_scanList.clear();
        // Rows are numbered from 1 (address i is row i+1); the pass ends early once kMaxScanList
        // matching names are listed.
        for (int i = 0; i < addresses.size() && m_scanList.size() < kMaxScanList; ++i) {
            QString name;
            const bool named = m_kit->readName(addresses.at(i), &name).ok();
            m_db->insertDevice(i + 1, addresses.at(i), named ? name : QString());
            if (named && scanListFilter(name, m_settings.nameFilters) >= 0)
                m_scanList << ListedDevice{addresses.at(i), name};
        }
        writeScanList();

        // Second pass: choose, pair, prepare the port.
        if (!m_scanOnly)
            setState(State::Pairing);
        // Name and pairing are read again for each device; a failed read counts as no name or as
        // unpaired.
        for (int i = 0; i < addresses.size(); ++i) {
            const QString &address = addresses.at(i);
            QString name;
            if (!m_kit->readName(address, &name).ok())
                name.clear();
            name = name.trimmed();
            bool paired = false;
            if (!m_kit->readPaired(address, &paired).ok())
                paired = false;
            // A matching name becomes the current name even when its address is excluded.
            if (isPairingCandidate(name, address, m_settings.nameFilters, {}))
                m_settings.currentName = name;
            // The same check with the exclusions applied; in scan-only mode rows are updated but
            // nothing is paired.
            const bool candidate = isPairingCandidate(name, address, m_settings.nameFilters, m_excluded);
            m_db->setPaired(i + 1, paired);
            if (m_scanOnly || !candidate)
                continue;
            // The first candidate whose port gets prepared ends the pass with found set.
            if (pairCandidate(i + 1, address, &found))
                break;
        }
    }

    if (!m_scanOnly) {
        if (found) {
            // Reset so the open gets two attempts (see Timer2Timer).
            m_openRetries = 0;
            Timer2->start();
            setState(State::Opening);
        } else {
            setState(State::Idle); // the next Timer1 tick starts a new discovery
        }
    } else {
        setState(State::Idle);
    }
    emit devicesChanged(0);
    emit gridVisibleChanged(true);
}

// Pairs one candidate and binds the port to it. True when the port is prepared (the pass
// ends); false when the next device is to be taken.
bool LinkServer::pairCandidate(int itemNo, const QString &address, bool *found)
{
    // m_linkName starts as the current name from the pass; below it takes whichever read name
    // matches.
    m_chosenDevice = address;
    m_linkName = m_settings.currentName;
    m_linkAddress = address;

    QString nameA, nameB;
    bool paired = false;
    // Each kit call runs only while the previous one succeeded; the first failure is logged and
    // the address unpaired.
    KitStatus s = m_kit->closeAuthenticator();
    if (s.ok())
        s = m_kit->pair(address, m_settings.pairingPin);
    if (s.ok())
        s = m_kit->readName(address, &nameA);
    if (s.ok())
        s = m_kit->readPaired(address, &paired);
    // When still unpaired after the pair call, the authenticator is closed and reopened on the
    // chosen radio, and name and pairing are read a second time.
    if (s.ok() && !paired) {
        s = m_kit->closeAuthenticator();
        if (s.ok())
            s = m_kit->openAuthenticator(m_chosenRadio);
    }
    if (s.ok())
        s = m_kit->readName(address, &nameB);
    if (s.ok())
        s = m_kit->readPaired(address, &paired);
    if (!s.ok()) {
        logLine(QStringLiteral("pairing %1: %2").arg(address, s.message));
        (void)m_kit->unpair(address);
        return false;
    }
    setStatus(m_texts.text(TethraTexts::StPairing, nameB, shownAddress(address)));
    const QString &current = m_settings.currentName;
    // Either read must equal the current name: with nameA empty and nameB equal to it, the check
    // passes and m_linkName becomes nameB.
    if (nameA != current && nameB != current) {
        (void)m_kit->unpair(address);
        return false;
    }
    m_linkName = nameA == current ? nameA : nameB;
    m_db->setDevName(itemNo, m_linkName);
    m_db->setPaired(itemNo, paired);

    // Without a chosen stack the device stays paired, no port is prepared, and the pass takes the
    // next device.
    if (m_stackKind <= 0)
        return false;
    setStatus(m_texts.text(TethraTexts::StPortPreparing, nameB, shownAddress(address)));
    s = m_kit->closePort();
    if (s.ok())
        s = m_kit->preparePort(address, m_chosenRadio, kSerialPortService);
    if (!s.ok()) {
        setStatus(m_texts.text(TethraTexts::StPortPrepareError, nameB, shownAddress(address)));
        logLine(QStringLiteral("port for %1: %2").arg(address, s.message));
        *found = false;
        return false;
    }
    // -1 means no open request yet; Timer2 records the time when it asks.
    m_openRequestedAt = -1;
    *found = true;
    m_linkItemNo = itemNo;
    return true;
}

void LinkServer::Timer2Timer()
{
    // Acts only in Opening with no request outstanding, and stops itself each time, so it fires
    // once per start and again only for a retry.
    if (m_quitting || m_state != State::Opening || m_openRequestedAt >= 0) {
        Timer2->stop();
        return;
    }
    m_openRequestedAt = m_clock.elapsed();
    Timer2->stop();
    const KitStatus s = m_kit->openPort();
    logLine(QStringLiteral("timer2, Port open at : ") + LinkLog::timeText());
    if (s.ok())
        return;
    m_openRequestedAt = -1;
    ++m_openRetries;
    // Two attempts in all: the first failure retries one interval later, the second returns to
    // Idle.
    if (m_openRetries < 2)
        Timer2->start();
    else
        setState(State::Idle);
    setStatus(m_texts.text(TethraTexts::StPortOpenError));
    logLine(QStringLiteral("timer2, Port open error."));
    if (!s.message.isEmpty())
        logLine(QStringLiteral("timer2, ") + s.message);
}

void LinkServer::wclVirtualCOMPortAfterOpen(const QString &port, int error)
{
    // Any answer ends the outstanding request and with it Timer1's open deadline.
    Timer2->stop();
    m_openRequestedAt = -1;
    if (m_quitting)
        return;
    if (m_state != State::Opening) {
        // An answer after the request was given up: the cycle has moved on.
        logLine(QStringLiteral("Port %1 opened late, not taken").arg(port));
        return;
    }
    if (error != 0) {
        logLine(QStringLiteral("Port open answered with error %1").arg(error));
        setState(State::Idle);
        return;
    }
    setState(State::Testing);
    m_linkPort = port;
    QString why;
    const PortTestResult test = testOpenPort(port, &why);
    // Anything but Failed passes: Timer1 and adapter probing stop, and Timer4 publishes after its
    // interval (2000 ms by default) while in Settling.
    if (test != PortTestResult::Failed) {
        Timer1->stop();
        m_adapter->stopProbing();
        m_adapter->closePort();
        Timer4->start();
        logLine(QStringLiteral("Port ") + port + QStringLiteral(" after open OK at : ") + LinkLog::timeText());
        setState(State::Settling);
        return;
    }
    (void)m_kit->closePort();
    logLine(QStringLiteral("Port ") + port + QStringLiteral(" after open ERROR at : ") + LinkLog::timeText());
    if (!why.isEmpty())
        logLine(QStringLiteral("Port ") + port + QStringLiteral(": ") + why);
    setState(State::Idle);
}

void LinkServer::Timer4Timer()
{
    m_adapter->stopProbing();
    Timer4->stop();
    // Timer1 stays stopped after publishing, so only Start begins a new cycle.
    publishStandardLink();
    setStatus(m_texts.text(TethraTexts::StPublished, m_linkName, shownAddress(m_linkAddress), m_linkPort));
    setTray(TrayPublished);
    setState(State::Published);
}

void LinkServer::publishStandardLink()
{
    Timer1->stop();
    m_adapter->stopProbing();
    // dev.ini is written on the first publish only; a later call only logs and updates the
    // database row. The success status is set by Timer4Timer.
    if (!m_linkPublished) {
        m_linkPublished = true;
        QString error;
        if (!m_files.publishStandard(m_linkName, m_linkPort, m_linkAddress, &error)) {
            logLine(QStringLiteral("dev.ini not written: ") + error);
            setStatus(m_texts.text(TethraTexts::StPublishFailed));
        }
    }
    logLine(QStringLiteral("addr_cnt  = %1 COM: ").arg(m_discoveryCount) + m_linkPort + QStringLiteral(" , ") +
            m_linkName + QStringLiteral(" , ") + m_linkAddress + QStringLiteral(" , standard BT End at : ") +
            LinkLog::timeText());
    m_db->setPort(m_linkItemNo, m_linkPort);
    emit devicesChanged(m_linkItemNo);
}

void LinkServer::publishAdapterLink(const QString &name, const QString &address, const QString &port)
{
    // first tells publishAdapter whether this is the first publish. All four cycle timers stop, so
    // the radio path starts no further cycle; Timer_quit keeps running.
    m_adapter->sendAdapterCommand(kCmdScanOff);
    m_adapter->closePort();
    Timer1->stop();
    Timer2->stop();
    Timer3->stop();
    Timer4->stop();
    m_linkAddress = address;
    m_linkName = name;
    m_linkPort = port;
    const bool first = !m_linkPublished;
    m_linkPublished = true;
    QString error;
    const bool written = m_files.publishAdapter(name, port, address, first, &error);
    if (!written)
        logLine(QStringLiteral("dev.ini not written: ") + error);
    logLine(QStringLiteral("COM: ") + port + QStringLiteral(" , ") + name + QStringLiteral(" , ") + address +
            QStringLiteral(" , BDE BT open at : ") + LinkLog::timeText());
    setStatus(written ? m_texts.text(TethraTexts::StAdapterPublished, name, shownAddress(address), port)
                      : m_texts.text(TethraTexts::StPublishFailed));
    setTray(TrayPublished);
}

void LinkServer::wclVirtualCOMPortBeforeClose(const QString &address)
{
    // dev.ini is removed first, so the published entry goes with the port.
    QFile::remove(m_files.devIni());
    setStatus(m_texts.text(TethraTexts::StPortClosed, shownAddress(address)));
    logLine(address + QStringLiteral(" Port Destroyed..."));
    // While quitting, or for a blank address, the rows are kept.
    if (!m_quitting && !address.trimmed().isEmpty()) {
        m_db->clearByAddress(address);
        emit devicesChanged(-1);
    }
    // Only a link that was settling or published moves to Closed; other states are left as they
    // are.
    if (m_state == State::Published || m_state == State::Settling)
        setState(State::Closed);
}

void LinkServer::wclAuthenticator1PINRequest(const QString &address)
{
    m_kit->answerPin(address, m_settings.pairingPin);
}

void LinkServer::btnStopClick()
{
    // Only Timer1 stops; a cycle already under way still follows the kit's answers.
    Timer1->stop();
}

void LinkServer::btnStartClick()
{
    m_linkPublished = false;
    // Undoes the current link: closes authenticator and port and unpairs the chosen device,
    // stopping at the first failing call. Timer1 then starts a fresh discovery from Idle.
    KitStatus s = m_kit->closeAuthenticator();
    if (s.ok())
        s = m_kit->closePort();
    if (s.ok() && !m_chosenDevice.isEmpty())
        (void)m_kit->unpair(m_chosenDevice);
    m_scanOnly = false;
    Timer1->start();
    setState(State::Idle);
}

void LinkServer::btnScanClick()
{
    // Scan only: the discovery-complete answer lists the devices and marks their rows but pairs
    // nothing. Timer1 stays stopped, and the state is not set to Discovering, so no discovery
    // deadline applies.
    Timer1->stop();
    m_scanOnly = true;
    checkBluetooth();
    chooseRadio();
    if (m_chosenRadio.id.isEmpty())
        return;
    const KitStatus s = m_kit->discover(m_chosenRadio, kDiscoveryDuration);
    if (!s.ok())
        logLine(QStringLiteral("discovery not started: ") + s.message);
}

bool LinkServer::pairRow(int itemNo)
{
    setStatus(QString());
    // itemNo is 1-based into m_discovered; 0 or out of range returns false with the status
    // cleared.
    if (itemNo <= 0 || itemNo > m_discovered.size())
        return false;
    const QString address = m_discovered.at(itemNo - 1);
    m_linkItemNo = itemNo;
    if (m_kit->portAddress() == address)
        (void)m_kit->closePort();
    bool paired = false;
    KitStatus s = m_kit->readPaired(address, &paired);
    // The pairing calls' results are ignored; the row shows paired only when the last read
    // succeeds and says so.
    if (s.ok() && !paired) {
        (void)m_kit->closeAuthenticator();
        (void)m_kit->pair(address, m_settings.pairingPin);
        (void)m_kit->closeAuthenticator();
        (void)m_kit->openAuthenticator(m_chosenRadio);
        s = m_kit->readPaired(address, &paired);
    }
    m_db->setPaired(itemNo, s.ok() && paired);
    emit devicesChanged(itemNo);
    return true;
}

void LinkServer::btnPairClick()
{
    pairRow(m_selectedItem);
}

void LinkServer::openRow(int itemNo)
{
    m_linkPublished = false;
    // The same 1-based range as pairRow; out of range does nothing.
    if (itemNo <= 0 || itemNo > m_discovered.size())
        return;
    const QString address = m_discovered.at(itemNo - 1);
    m_linkItemNo = itemNo;
    bool paired = false;
    KitStatus s = m_kit->readPaired(address, &paired);
    // The port is prepared only when pairing status can be read and a stack is chosen; the open is
    // asked directly only when the kit reports no assigned port.
    if (s.ok() && m_stackKind > 0) {
        m_chosenDevice = address;
        QString name;
        if (m_kit->readName(address, &name).ok())
            m_linkName = name;
        m_linkAddress = address;
        KitStatus p = m_kit->closePort();
        if (p.ok())
            p = m_kit->preparePort(address, m_chosenRadio, kSerialPortService);
        if (!p.ok())
            logLine(QStringLiteral("port for %1: %2").arg(address, p.message));
        if (p.ok() && m_kit->assignedPort().isEmpty()) {
            // The time is set before entering Opening, so Timer2 will not ask again and Timer1's
            // open deadline counts from here.
            m_openRequestedAt = m_clock.elapsed();
            const KitStatus o = m_kit->openPort();
            if (o.ok()) {
                setState(State::Opening);
            } else {
                m_openRequestedAt = -1;
                setStatus(m_texts.text(TethraTexts::StPortOpenError));
                logLine(QStringLiteral("port for %1: %2").arg(address, o.message));
            }
        }
    }
    s = m_kit->readPaired(address, &paired);
    m_db->setPaired(itemNo, s.ok() && paired);
    emit devicesChanged(itemNo);
}

void LinkServer::btnPortOpenClick()
{
    openRow(m_selectedItem);
}

void LinkServer::btnPairOpenClick()
{
    setStatus(QStringLiteral(" "));
    (void)m_kit->closePort();
    // The port closes at once; pairing and opening follow after six Timer3 ticks.
    m_pairOpenTicks = 0;
    Timer3->start();
}

void LinkServer::Timer3Timer()
{
    ++m_pairOpenTicks;
    // With the default 1000 ms interval, pairing and opening come about 6 s after the click.
    if (m_pairOpenTicks < 6)
        return;
    Timer3->stop();
    pairRow(m_selectedItem);
    openRow(m_selectedItem);
}

void LinkServer::Timer_quitTimer()
{
    // The quit flag is reread each tick (1200 ms by default); the parent check runs only when the
    // flag is not set.
    m_quitting = m_files.quitRequested();
    if (!m_quitting && m_parent.parentGone()) {
        logLine(QStringLiteral("Process %1 that started this program has ended at : ").arg(m_parent.pid()) +
                LinkLog::timeText());
        m_quitting = true;
    }
    if (!m_quitting)
        return;
    Timer_quit->stop();
    cleanup();
    emit quitRequested();
}

void LinkServer::cleanup()
{
    if (m_cleanupDone)
        return;
    // Set first, so any later call, such as the destructor's after Timer_quit, does nothing.
    m_cleanupDone = true;
    QFile::remove(m_files.path(QStringLiteral("temp/DBGrid_btx.txt")));
    Timer_quit->stop();
    m_files.deleteStartFiles();

    // From here on, late kit answers (discovery complete, after open) are ignored and rows are
    // kept on port close.
    m_quitting = true;
    // With sppMode 1 the adapter is shut down; otherwise only its port is closed.
    if (m_settings.sppMode == 1)
        m_adapter->shutdown();
    else
        m_adapter->closePort();
    for (QTimer *t : {Timer1, Timer2, Timer3, Timer4})
        t->stop();
    // Kit calls are made only when a device was chosen; their errors are ignored.
    if (!m_chosenDevice.isEmpty()) {
        (void)m_kit->closeAuthenticator();
        (void)m_kit->closePort();
        (void)m_kit->unpair(m_chosenDevice);
    }
    m_kit->unload();
    // The last line, written before the log closes.
    logLine(QStringLiteral("destroy file "));
    m_log.close();
}

} // namespace mirvale::linkserver
