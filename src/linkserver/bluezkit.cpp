/*
 * Implements the Bluetooth kit on BlueZ through Qt Bluetooth and the system D-Bus. load checks
 * that org.bluez is on the bus, records the local radios and exports a PinAgent registered with
 * BlueZ's agent manager; unload undoes these steps and ends any port or discovery. Discovery runs
 * a classic inquiry that is stopped after the requested number of 1.28 s units, and the names it
 * saw are kept for readName. Pairing calls go through the first radio's QBluetoothLocalDevice and
 * finish in the background. A port is first bound with preparePort; openPort then connects an
 * RFCOMM socket and, once connected, bridges it to a pseudo-terminal whose slave path is announced
 * through portAfterOpen.
 */
#include "linkserver/bluezkit.h"

#include "linkserver/pseudoterminal.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QBluetoothLocalDevice>
#include <QBluetoothSocket>
#include <QBluetoothUuid>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTimer>

namespace mirvale::linkserver {

namespace {

const QString kAgentPath = QStringLiteral("/org/mirvale/tethra/agent");
constexpr int kInquiryUnitMs = 1280; // one unit of the discovery duration

// "/org/bluez/hci0/dev_00_80_25_1B_40_17" -> "(00:80:25:1B:40:17)"
QString addressFromDevicePath(const QString &path)
{
    const int at = path.lastIndexOf(QStringLiteral("dev_"));
    if (at < 0)
        return QString();
    return BluetoothKit::kitAddress(path.mid(at + 4).replace(QLatin1Char('_'), QLatin1Char(':')));
}

// An address that does not convert gives a null QBluetoothAddress, which the pairing and port
// methods check before they use it.
QBluetoothAddress btAddress(const QString &kitForm)
{
    return QBluetoothAddress(BluetoothKit::plainAddress(kitForm));
}

} // namespace

// The agent BlueZ asks for PINs and confirmations while pairing. While the authenticator is
// closed it refuses, so no pairing happens behind the program's back.
class PinAgent : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.bluez.Agent1")
public:
    explicit PinAgent(BluezKit *kit) : m_kit(kit) {}
    // While this is false, every PIN, passkey, confirmation and authorization request is refused.
    bool open = false;
    // The PIN or passkey text for the next request; ask clears it before each request.
    QString answer;

public slots:
    void Release() {}
    QString RequestPinCode(const QDBusObjectPath &device)
    {
        // On refusal, reject has already sent an error reply, which replaces the empty return
        // value on the bus.
        if (!ask(device))
            return QString();
        return answer;
    }
    uint RequestPasskey(const QDBusObjectPath &device)
    {
        if (!ask(device))
            return 0;
        bool ok = false;
        // A non-numeric answer such as "12a4" is refused, and the 0 returned is then not what
        // BlueZ receives.
        const uint passkey = answer.toUInt(&ok);
        if (!ok)
            reject();
        return passkey;
    }
    void DisplayPinCode(const QDBusObjectPath &, const QString &) {}
    void DisplayPasskey(const QDBusObjectPath &, uint, quint16) {}
    // Returning without an error reply accepts the request, so confirmations and authorizations
    // pass whenever the agent is open.
    void RequestConfirmation(const QDBusObjectPath &, uint)
    {
        if (!open)
            reject();
    }
    void RequestAuthorization(const QDBusObjectPath &)
    {
        if (!open)
            reject();
    }
    void AuthorizeService(const QDBusObjectPath &, const QString &) {}
    void Cancel() {}

private:
    bool ask(const QDBusObjectPath &device)
    {
        // answer is cleared before the signal, so the reply uses whatever receivers of
        // pinRequested set while it is being emitted, for example through answerPin.
        answer.clear();
        if (open)
            emit m_kit->pinRequested(addressFromDevicePath(device.path()));
        if (!open || answer.isEmpty()) {
            reject();
            return false;
        }
        return true;
    }
    void reject()
    {
        // Outside a D-Bus call there is no message to answer, so a direct call does nothing.
        if (calledFromDBus())
            sendErrorReply(QStringLiteral("org.bluez.Error.Rejected"), QStringLiteral("not pairing now"));
    }
    BluezKit *m_kit;
};

BluezKit::BluezKit(QObject *parent) : BluetoothKit(parent) {}

BluezKit::~BluezKit()
{
    unload();
}

KitStatus BluezKit::load()
{
    // m_loaded is set first so that unload and the destructor still clean up after a failed load.
    m_loaded = true;
    QDBusConnection bus = QDBusConnection::systemBus();
    // The daemon counts as present only when the bus is connected and org.bluez is registered on
    // it.
    m_daemon = bus.isConnected() && bus.interface() &&
               bus.interface()->isServiceRegistered(QStringLiteral("org.bluez")).value();
    m_radios.clear();
    if (!m_daemon) {
        m_loadNote = bus.isConnected() ? QStringLiteral("BlueZ is not running") : QStringLiteral("no system bus");
        return KitStatus::failure(1, m_loadNote);
    }
    const auto hosts = QBluetoothLocalDevice::allDevices();
    for (const QBluetoothHostInfo &host : hosts)
        m_radios << KitRadio{host.address().toString(), 0, host.name()};
    m_agent = std::make_unique<PinAgent>(this);
    // If the object cannot be exported, the agent is kept but not registered, and description then
    // says that PIN requests are not answered.
    if (bus.registerObject(kAgentPath, m_agent.get(), QDBusConnection::ExportAllSlots)) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), QStringLiteral("/org/bluez"),
                                           QStringLiteral("org.bluez.AgentManager1"), QStringLiteral("RegisterAgent"));
        call << QVariant::fromValue(QDBusObjectPath(kAgentPath)) << QStringLiteral("KeyboardDisplay");
        // This call blocks for up to 2 s; the KeyboardDisplay capability lets BlueZ ask for PINs,
        // passkeys and confirmations.
        const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
        m_agentRegistered = reply.type() == QDBusMessage::ReplyMessage;
        if (!m_agentRegistered)
            m_loadNote = QStringLiteral("PIN agent not registered: ") + reply.errorMessage();
    }
    // With no radio, this note replaces any agent note; load still succeeds, and bluetoothUsable
    // reports the missing radio.
    m_loadNote = m_radios.isEmpty() ? QStringLiteral("BlueZ has no radio") : m_loadNote;
    return KitStatus::success();
}

void BluezKit::unload()
{
    if (!m_loaded)
        return;
    // The port is released without portBeforeClose.
    releasePort(false);
    if (m_discovery)
        m_discovery->stop();
    QDBusConnection bus = QDBusConnection::systemBus();
    if (m_agentRegistered) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), QStringLiteral("/org/bluez"),
                                                           QStringLiteral("org.bluez.AgentManager1"),
                                                           QStringLiteral("UnregisterAgent"));
        call << QVariant::fromValue(QDBusObjectPath(kAgentPath));
        // This call blocks for at most 1 s, and its reply is not checked.
        bus.call(call, QDBus::Block, 1000);
        m_agentRegistered = false;
    }
    if (m_agent) {
        bus.unregisterObject(kAgentPath);
        m_agent.reset();
    }
    m_local.reset();
    // Clearing m_loaded makes a second unload, such as the one from the destructor, do nothing.
    m_loaded = false;
}

bool BluezKit::bluetoothUsable() const
{
    return m_loaded && m_daemon && !m_radios.isEmpty();
}

bool BluezKit::stackPresent(int kind) const
{
    // Only stack kind 0 is served by BlueZ.
    return m_loaded && m_daemon && kind == 0;
}

QString BluezKit::description() const
{
    if (!m_loaded)
        return QStringLiteral("Bluetooth kit: BlueZ (not loaded)");
    if (!m_daemon)
        return QStringLiteral("Bluetooth kit: BlueZ absent (%1); the serial adapter path still works").arg(m_loadNote);
    QStringList names;
    for (const KitRadio &r : m_radios)
        names << (r.name.isEmpty() ? r.id : r.name + QStringLiteral(" ") + r.id);
    QString text = QStringLiteral("Bluetooth kit: BlueZ, ") +
                   (names.isEmpty() ? QStringLiteral("no radio") : names.join(QStringLiteral(", ")));
    if (!m_agentRegistered)
        text += QStringLiteral(" (PIN requests not answered)");
    return text;
}

QList<KitRadio> BluezKit::radios()
{
    return m_radios;
}

QBluetoothLocalDevice *BluezKit::localDevice(const QString &radioId)
{
    // One device object is kept and rebuilt only when another radio is asked for; an invalid
    // object yields null but stays cached.
    if (!m_local || m_localId != radioId) {
        m_local = std::make_unique<QBluetoothLocalDevice>(QBluetoothAddress(radioId));
        m_localId = radioId;
    }
    return m_local->isValid() ? m_local.get() : nullptr;
}

KitStatus BluezKit::discover(const KitRadio &radio, int duration)
{
    if (!bluetoothUsable())
        return KitStatus::failure(1, QStringLiteral("no radio"));
    if (m_discovery && m_discovery->isActive())
        return KitStatus::failure(5, QStringLiteral("a discovery is running"));
    // An earlier agent that is not running is deleted. m_found starts empty, while m_names keeps
    // the names from earlier discoveries for readName.
    delete m_discovery;
    m_discovery = new QBluetoothDeviceDiscoveryAgent(QBluetoothAddress(radio.id), this);
    m_found.clear();
    connect(m_discovery, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this,
            [this](const QBluetoothDeviceInfo &info) {
                const QString address = kitAddress(info.address().toString());
                m_names.insert(address, info.name());
                // A device reported more than once has its name updated but is listed only once.
                if (!m_found.contains(address))
                    m_found << address;
            });
    // A stop, including the timed stop below, ends as canceled and reports the devices found; an
    // error reports an empty list.
    connect(m_discovery, &QBluetoothDeviceDiscoveryAgent::finished, this, [this] { finishDiscovery(true); });
    connect(m_discovery, &QBluetoothDeviceDiscoveryAgent::canceled, this, [this] { finishDiscovery(true); });
    connect(m_discovery, &QBluetoothDeviceDiscoveryAgent::errorOccurred, this, [this] { finishDiscovery(false); });
    m_discovery->start(QBluetoothDeviceDiscoveryAgent::ClassicMethod);
    if (m_discovery->error() != QBluetoothDeviceDiscoveryAgent::NoError)
        return KitStatus::failure(6, m_discovery->errorString());
    // discoveryStarted is queued so that it arrives after discover has returned its status.
    QTimer::singleShot(0, this, [this] { emit discoveryStarted(); });
    // The duration counts inquiry units, as Bluetooth inquiries do.
    QTimer::singleShot(duration * kInquiryUnitMs, m_discovery.data(), [agent = m_discovery] {
        // With a duration of 8, the agent stops after 10240 ms. The timer's context is the agent,
        // so the timer is dropped if the agent is deleted first.
        if (agent && agent->isActive())
            agent->stop();
    });
    return KitStatus::success();
}

void BluezKit::finishDiscovery(bool ok)
{
    if (!m_discovery)
        return;
    // Disconnecting first keeps a later signal from this agent from finishing the discovery twice;
    // deleteLater lets the agent finish emitting.
    m_discovery->disconnect(this);
    m_discovery->deleteLater();
    emit discoveryComplete(ok, ok ? m_found : QStringList());
}

KitStatus BluezKit::readName(const QString &address, QString *name)
{
    // Only names seen in a discovery by this kit are known; any other address fails with code 2.
    const auto it = m_names.constFind(address);
    if (it == m_names.constEnd())
        return KitStatus::failure(2, QStringLiteral("device not known"));
    *name = it.value();
    return KitStatus::success();
}

KitStatus BluezKit::readPaired(const QString &address, bool *paired)
{
    // The first radio answers every pairing query and request. Any state other than Unpaired
    // counts as paired.
    QBluetoothLocalDevice *local = m_radios.isEmpty() ? nullptr : localDevice(m_radios.first().id);
    if (!local || btAddress(address).isNull())
        return KitStatus::failure(2, QStringLiteral("no radio or no address"));
    *paired = local->pairingStatus(btAddress(address)) != QBluetoothLocalDevice::Unpaired;
    return KitStatus::success();
}

KitStatus BluezKit::pair(const QString &address, const QString &pin)
{
    QBluetoothLocalDevice *local = m_radios.isEmpty() ? nullptr : localDevice(m_radios.first().id);
    if (!local || btAddress(address).isNull())
        return KitStatus::failure(2, QStringLiteral("no radio or no address"));
    if (m_agent)
        m_agent->answer = pin;
    // Pairing completes in the background; the paired state read afterwards tells.
    local->requestPairing(btAddress(address), QBluetoothLocalDevice::Paired);
    return KitStatus::success();
}

KitStatus BluezKit::unpair(const QString &address)
{
    QBluetoothLocalDevice *local = m_radios.isEmpty() ? nullptr : localDevice(m_radios.first().id);
    if (!local || btAddress(address).isNull())
        return KitStatus::failure(2, QStringLiteral("no radio or no address"));
    // Unpairing is likewise only requested; success means only that the request was made.
    local->requestPairing(btAddress(address), QBluetoothLocalDevice::Unpaired);
    return KitStatus::success();
}

KitStatus BluezKit::closeAuthenticator()
{
    if (m_agent)
        m_agent->open = false;
    return KitStatus::success();
}

KitStatus BluezKit::openAuthenticator(const KitRadio &radio)
{
    // The radio is only checked for a non-empty id; opening fails with code 3 when load made no
    // agent.
    if (!m_agent || radio.id.isEmpty())
        return KitStatus::failure(3, QStringLiteral("no PIN agent"));
    m_agent->open = true;
    return KitStatus::success();
}

void BluezKit::answerPin(const QString &, const QString &pin)
{
    // The device address is ignored: one answer serves whichever request comes next.
    if (m_agent)
        m_agent->answer = pin;
}

KitStatus BluezKit::closePort()
{
    // Unlike unload, closing the port announces portBeforeClose when a pseudo-terminal was open.
    releasePort(true);
    return KitStatus::success();
}

void BluezKit::releasePort(bool announce)
{
    if (!m_socket)
        return;
    // The port counts as open only once the pseudo-terminal exists, not merely the socket.
    const bool wasOpen = m_pty != nullptr;
    // Disconnecting before abort keeps the socket's disconnected and error handlers from running
    // again for this teardown.
    m_socket->disconnect(this);
    m_socket->abort();
    if (announce && wasOpen)
        emit portBeforeClose(m_portAddress);
    m_pty.reset();
    // deleteLater is used rather than delete, since this also runs inside the socket's own
    // connected handler.
    m_socket.release()->deleteLater();
}

KitStatus BluezKit::preparePort(const QString &address, const KitRadio &radio, const QString &service)
{
    if (btAddress(address).isNull() || radio.id.isEmpty())
        return KitStatus::failure(4, QStringLiteral("no device or radio"));
    // Only the binding is stored here; nothing connects until openPort.
    m_portAddress = address;
    m_portRadio = radio.id;
    m_portService = service;
    return KitStatus::success();
}

KitStatus BluezKit::openPort()
{
    if (m_portAddress.isEmpty())
        return KitStatus::failure(4, QStringLiteral("port not bound to a device"));
    // An existing socket, whether connecting or connected, is left as it is and counts as success.
    if (m_socket)
        return KitStatus::success();
    m_socket = std::make_unique<QBluetoothSocket>(QBluetoothServiceInfo::RfcommProtocol);
    QBluetoothSocket *socket = m_socket.get();
    // The outcome arrives later through portAfterOpen: the slave path with 0 on success, an empty
    // path with 8 when the pseudo-terminal fails, or an empty path with the socket error plus 100.
    connect(socket, &QBluetoothSocket::connected, this, [this, socket] {
        auto pty = std::make_unique<PseudoTerminal>();
        QString error;
        if (!pty->open(&error)) {
            releasePort(false);
            emit portAfterOpen(QString(), 8);
            return;
        }
        // Bytes are relayed both ways. Each connection uses the other end as its context, so the
        // relay ends when either object is deleted.
        connect(pty.get(), &PseudoTerminal::received, socket,
                [socket](const QByteArray &bytes) { socket->write(bytes); });
        connect(socket, &QBluetoothSocket::readyRead, pty.get(),
                [socket, p = pty.get()] { p->write(socket->readAll()); });
        m_pty = std::move(pty);
        emit portAfterOpen(m_pty->slavePath(), 0);
    });
    // The release is queued rather than run inside the socket's signal, and it announces the close
    // when the bridge was up.
    connect(socket, &QBluetoothSocket::disconnected, this,
            [this] { QTimer::singleShot(0, this, [this] { releasePort(true); }); });
    connect(socket, &QBluetoothSocket::errorOccurred, this, [this](QBluetoothSocket::SocketError error) {
        if (m_pty)
            return; // a broken link ends as a disconnection
        // portAfterOpen is emitted before the queued release runs.
        QTimer::singleShot(0, this, [this] { releasePort(false); });
        emit portAfterOpen(QString(), int(error) + 100);
    });
    // The connect is asynchronous, so the success returned means only that the attempt has
    // started.
    socket->connectToService(btAddress(m_portAddress), QBluetoothUuid(m_portService));
    return KitStatus::success();
}

QString BluezKit::assignedPort() const
{
    // The path is empty unless the bridge is up.
    return m_pty ? m_pty->slavePath() : QString();
}

} // namespace mirvale::linkserver

#include "bluezkit.moc"
