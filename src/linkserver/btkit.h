#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace mirvale::linkserver {

// The outcome of one call into the Bluetooth kit. Every call may fail; callers look at it.
struct [[nodiscard]] KitStatus
{
    int code = 0; // 0: success
    QString message;

    bool ok() const { return code == 0; }
    static KitStatus success() { return {}; }
    static KitStatus failure(int code, const QString &message) { return {code == 0 ? -1 : code, message}; }
};

struct KitRadio
{
    QString id;         // the kit's handle of the radio (an adapter address, "sim0")
    int stackKind = -1; // 0..3; anything else is unusable
    QString name;
};

// The Serial Port Profile service class.
inline const QString kSerialPortService = QStringLiteral("00001101-0000-1000-8000-00805F9B34FB");
// Discovery duration value passed to the kit.
inline constexpr int kDiscoveryDuration = 6;

// What the link server needs of a Bluetooth kit: radios, discovery, a device's name and paired
// state, pairing with a PIN, an authenticator that answers the device's PIN requests, and one
// serial port bound to a device's Serial Port Profile service. Devices are named by their
// address in the kit's text form "(AA:BB:CC:DD:EE:FF)". Events arrive as signals on the
// thread of the object.
class BluetoothKit : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Loading the kit; afterwards it says whether Bluetooth is usable and which stacks exist.
    virtual KitStatus load() = 0;
    virtual void unload() = 0;
    virtual bool bluetoothUsable() const = 0;
    virtual bool stackPresent(int kind) const = 0; // kind 0..3
    // One line for the log: which kit this is and what it found.
    virtual QString description() const = 0;
    // A kit that plays a script instead of using a radio (demonstrations and tests).
    virtual bool isSimulated() const { return false; }

    virtual QList<KitRadio> radios() = 0;
    // Starts a discovery; returns at once. discoveryStarted and discoveryComplete follow.
    virtual KitStatus discover(const KitRadio &radio, int duration) = 0;

    virtual KitStatus readName(const QString &address, QString *name) = 0;
    virtual KitStatus readPaired(const QString &address, bool *paired) = 0;
    virtual KitStatus pair(const QString &address, const QString &pin) = 0;
    virtual KitStatus unpair(const QString &address) = 0;

    // While open, PIN requests of devices arrive as pinRequested; answer with answerPin.
    virtual KitStatus closeAuthenticator() = 0;
    virtual KitStatus openAuthenticator(const KitRadio &radio) = 0;
    virtual void answerPin(const QString &address, const QString &pin) = 0;

    // The serial port: close, bind to a device's service, and open (returns at once;
    // portAfterOpen follows).
    virtual KitStatus closePort() = 0;
    virtual KitStatus preparePort(const QString &address, const KitRadio &radio, const QString &service) = 0;
    virtual KitStatus openPort() = 0;
    // The port's system location while it is open; empty otherwise.
    virtual QString assignedPort() const = 0;
    // The address the port is bound to.
    virtual QString portAddress() const = 0;

    // "(AA:BB:CC:DD:EE:FF)" from "aa:bb:cc:dd:ee:ff".
    static QString kitAddress(const QString &plain);
    // "AA:BB:CC:DD:EE:FF" from the kit form (or plain text), empty when it is not an address.
    static QString plainAddress(const QString &kitForm);

signals:
    void discoveryStarted();
    // ok false: the kit reports an error and there is no list.
    void discoveryComplete(bool ok, const QStringList &addresses);
    void pinRequested(const QString &address);
    // error 0: the port is open under `port`.
    void portAfterOpen(const QString &port, int error);
    // The port is about to close (by the program or by the system); the address is still known.
    void portBeforeClose(const QString &address);
};

// The kit of a machine without a usable Bluetooth stack: it loads, reports no Bluetooth and no
// stack, and every operation fails. The adapter path goes on without it.
class UnavailableKit : public BluetoothKit
{
    Q_OBJECT
public:
    explicit UnavailableKit(const QString &reason, QObject *parent = nullptr) : BluetoothKit(parent), m_reason(reason)
    {}

    KitStatus load() override { return KitStatus::success(); }
    void unload() override {}
    bool bluetoothUsable() const override { return false; }
    bool stackPresent(int) const override { return false; }
    QString description() const override { return QStringLiteral("Bluetooth kit: ") + m_reason; }
    QList<KitRadio> radios() override { return {}; }
    KitStatus discover(const KitRadio &, int) override { return fail(); }
    KitStatus readName(const QString &, QString *) override { return fail(); }
    KitStatus readPaired(const QString &, bool *) override { return fail(); }
    KitStatus pair(const QString &, const QString &) override { return fail(); }
    KitStatus unpair(const QString &) override { return fail(); }
    KitStatus closeAuthenticator() override { return KitStatus::success(); }
    KitStatus openAuthenticator(const KitRadio &) override { return fail(); }
    void answerPin(const QString &, const QString &) override {}
    KitStatus closePort() override { return KitStatus::success(); }
    KitStatus preparePort(const QString &, const KitRadio &, const QString &) override { return fail(); }
    KitStatus openPort() override { return fail(); }
    QString assignedPort() const override { return {}; }
    QString portAddress() const override { return {}; }

private:
    KitStatus fail() const { return KitStatus::failure(1, m_reason); }
    QString m_reason;
};

} // namespace mirvale::linkserver
