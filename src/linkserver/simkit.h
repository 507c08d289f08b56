#pragma once

#include "linkserver/btkit.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <optional>

class QSerialPort;

namespace mirvale::linkserver {

class PseudoTerminal;

// A Bluetooth kit that plays a script instead of a radio: for tests, demonstrations and
// machines without Bluetooth. Its serial port is a real pseudo-terminal.
//
// Script: one statement per line, "#" starts a comment, values with blanks in double quotes.
//   bluetooth on|off          a usable radio (default on)
//   stack on|off              the driver stack (default on)
//   radio KIND                a radio of stack kind KIND (default: one of kind 0)
//   discovery-ms N            time a discovery takes (default 300)
//   open-ms N                 time from an open request to its answer (default 100)
//   discovery error|empty|all the next discovery's outcome (queued in order; afterwards all)
//   device ADDRESS name=TEXT [pin=PIN] [paired=1] [name-read=fail] [vanish=pair]
//          [pin-request=1] [prepare=error] [open=ok|error|fail|busy|broken] [close-after=MS]
//     pin            the PIN the device accepts (default: none asked, any PIN pairs)
//     pin-request=1  pairing completes only through the authenticator's PIN request
//     vanish=pair    the device disappears while being paired
//     open=error     the open request itself fails; fail: the port reports an error after
//                    the request; busy: the port is held by another program; broken: the
//                    port's node is gone before it can be tested
//     close-after    the port closes by itself this many ms after opening
struct SimDevice
{
    enum class Open { Ok, Error, Fail, Busy, Broken };
    QString address; // kit form
    QString name;
    QString pin;
    bool hasPin = false;
    bool paired = false;
    bool nameReadFails = false;
    bool vanishOnPair = false;
    bool pinViaRequest = false;
    bool prepareError = false;
    Open open = Open::Ok;
    int closeAfterMs = -1;
    bool vanished = false;
    bool pinRequestPending = false;
};

struct SimScript
{
    enum class Outcome { All, Error, Empty };
    bool bluetooth = true;
    bool stack = true;
    QList<int> radios;
    int discoveryMs = 300;
    int openMs = 100;
    QList<Outcome> outcomes;
    QList<SimDevice> devices;

    // The script or nothing, with "line N: what" in *error.
    static std::optional<SimScript> parse(const QString &text, QString *error);
    static std::optional<SimScript> load(const QString &path, QString *error);
};

class SimulatedKit : public BluetoothKit
{
    Q_OBJECT
public:
    explicit SimulatedKit(const SimScript &script, const QString &origin = QString(), QObject *parent = nullptr);
    ~SimulatedKit() override;

    KitStatus load() override;
    void unload() override;
    bool bluetoothUsable() const override;
    bool stackPresent(int kind) const override;
    QString description() const override;
    bool isSimulated() const override { return true; }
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

    // For tests and demonstrations.
    const QList<SimDevice> &devices() const { return m_script.devices; }
    // Every call in order ("pair (00:..) 1234", "unpair (00:..)", ...).
    const QStringList &calls() const { return m_calls; }
    // The far end of the open port: what Tethra's peer writes arrives here.
    PseudoTerminal *portTerminal() const { return m_pty.get(); }
    // Closes the port as the system would (the device went away).
    void dropPort();

signals:
    void portOpened(const QString &port);

private:
    SimDevice *device(const QString &address);
    void finishOpen(quint64 generation);
    void releasePort(bool announce);

    SimScript m_script;
    QString m_origin;
    bool m_loaded = false;
    bool m_authenticatorOpen = false;
    bool m_discovering = false;
    QString m_portAddress;
    bool m_portPrepared = false;
    bool m_opening = false;
    quint64 m_generation = 0;
    std::unique_ptr<PseudoTerminal> m_pty;
    std::unique_ptr<QSerialPort> m_holder;
    QString m_portPath;
    QStringList m_calls;
};

} // namespace mirvale::linkserver
