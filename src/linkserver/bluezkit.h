#pragma once

#include "linkserver/btkit.h"

#include <QHash>
#include <QPointer>
#include <memory>

class QBluetoothDeviceDiscoveryAgent;
class QBluetoothLocalDevice;
class QBluetoothSocket;

namespace mirvale::linkserver {

class PinAgent;
class PseudoTerminal;

// The Bluetooth kit over BlueZ: radios, discovery and pairing through Qt Bluetooth, PIN
// requests answered by an agent registered with BlueZ on the system bus, and the serial link
// as an RFCOMM socket to the device's Serial Port Profile service, bridged to a
// pseudo-terminal whose path is the published port (no root needed, no rfcomm device nodes).
class BluezKit : public BluetoothKit
{
    Q_OBJECT
public:
    explicit BluezKit(QObject *parent = nullptr);
    ~BluezKit() override;

    KitStatus load() override;
    void unload() override;
    bool bluetoothUsable() const override;
    bool stackPresent(int kind) const override;
    QString description() const override;
    QList<KitRadio> radios() override;
    KitStatus discover(const KitRadio &radio, int duration) override;
    KitStatus readName(const QString &address, QString *name) override;
    KitStatus readPaired(const QString &address, bool *paired) override;
    KitStatus pair(const QString &address, const QString &pin) override;
    KitStatus unpair(const QString &address) override;
    KitStatus closeAuthenticator() override;
    KitStatus openAuthenticator(const KitRadio &radio) override;
    void answerPin(const QString &address, const QString &pin) override;
    KitStatus closePort() override;
    KitStatus preparePort(const QString &address, const KitRadio &radio, const QString &service) override;
    KitStatus openPort() override;
    QString assignedPort() const override;
    QString portAddress() const override { return m_portAddress; }

private:
    QBluetoothLocalDevice *localDevice(const QString &radioId);
    void finishDiscovery(bool ok);
    void releasePort(bool announce);

    bool m_loaded = false;
    bool m_daemon = false; // bluetoothd answers on the system bus
    bool m_agentRegistered = false;
    QString m_loadNote;
    QList<KitRadio> m_radios;
    QHash<QString, QString> m_names; // kit address -> name from the last discovery
    QStringList m_found;
    QPointer<QBluetoothDeviceDiscoveryAgent> m_discovery;
    std::unique_ptr<QBluetoothLocalDevice> m_local;
    QString m_localId;
    std::unique_ptr<PinAgent> m_agent;
    QString m_portAddress;
    QString m_portRadio;
    QString m_portService;
    std::unique_ptr<QBluetoothSocket> m_socket;
    std::unique_ptr<PseudoTerminal> m_pty;
};

} // namespace mirvale::linkserver
