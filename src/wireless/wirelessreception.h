#pragma once

#include "common/programdir.h"
#include "records/patientref.h"
#include "wireless/receptionlog.h"
#include "wireless/recorderport.h"
#include "wireless/recorderprotocol.h"
#include "wireless/wirelessassembly.h"

#include <QObject>
#include <QTimer>
#include <memory>

namespace mirvale {

class Database;
class LanguagePack;

// One reception from a recorder, from the opening of the port to the end: the scratch areas,
// the port taken from the link files (or given), the reception log, the port opened at 115200
// 8-N-1 with the version query repeated by Timer_ver, the protocol and the record assembly of
// the patient, the data watchdog Timer4 and the loss of the port. It has no window: the
// monitor window and the command line both drive it and show what it reports.
class WirelessReception : public QObject
{
    Q_OBJECT

public:
    static constexpr int kWatchdogMs = 3000;   // Timer4
    static constexpr int kReopenTicks = 5;     // about 18 s without a byte: the port is reopened
    static constexpr int kSilenceTicks = 40;   // about 2 minutes: reception ends
    static constexpr int kVersionTickMs = 100; // Timer_ver
    static constexpr int kVersionTicks = 10;
    static constexpr int kOpenAttempts = 2;

    enum class StartResult {
        Opened,
        NoDevice,      // no port in dev.ini or devCom.ini (message checkDevice)
        OpenFailed,    // the port did not open after two attempts (checkDevice)
        PrepareFailed, // a scratch directory could not be made
    };
    struct Started
    {
        StartResult result = StartResult::NoDevice;
        QString message; // the detail for the log and the command line
        bool ok() const { return result == StartResult::Opened; }
    };

    WirelessReception(const ProgramDir &dir, Database &db, const LanguagePack &lang, QObject *parent = nullptr);
    ~WirelessReception() override;

    // Prepares and opens the reception for the patient. An empty `port` takes the port from the
    // link files; otherwise `port` is opened as given.
    Started begin(const PatientRef &patient, const QString &port = QString());
    // Ends the reception: a live segment holding samples is finished and registered, the port
    // and the log are closed and the scratch areas deleted. Safe to call more than once.
    void end();
    bool isActive() const { return m_active; }
    bool portOpen() const { return m_port && m_port->isOpen(); }
    bool portLostFlag() const { return m_portLost; }

    QString portName() const { return m_portName; }
    QString deviceName() const { return m_deviceName; }
    PatientRef patient() const { return m_patient; }
    RecorderProtocol &protocol() { return m_protocol; }
    WirelessAssembly *assembly() { return m_assembly.get(); }
    RecorderPort *port() { return m_port.get(); }
    ReceptionLog &log() { return m_log; }
    int watchdogTicks() const { return m_watchdogTicks; }
    int silenceTicks() const { return m_silenceTicks; }

    // Runs one watchdog tick now (the timer does it every three seconds).
    void Timer4Timer();

signals:
    void protocolEvent(const mirvale::ProtocolEvent &event);
    void assemblyEvent(const mirvale::AssemblyEvent &event);
    // Sample bytes for the live display (two bytes a sample, low byte first; zeros are gaps).
    void samplesArrived(const QByteArray &bytes);
    void portLost(const QString &why);
    void portReopened(const QString &port);
    // The reception should end (end of a live stream, silence, an abandoned transfer).
    void endRequested(const QString &why);

private:
    void Timer_verTimer();
    void onPortLost(const QString &why);
    void onData(qint64 count);
    void onProtocolEvent(const ProtocolEvent &event);
    void onAssemblyEvent(const AssemblyEvent &event);
    bool openPort(QString *error);

    ProgramDir m_dir;
    Database &m_db;
    const LanguagePack &m_lang;
    PatientRef m_patient;
    RecorderProtocol m_protocol;
    std::unique_ptr<WirelessAssembly> m_assembly;
    std::unique_ptr<RecorderPort> m_port;
    ReceptionLog m_log;
    QTimer *Timer4 = nullptr;
    QTimer *Timer_ver = nullptr;
    int m_versionTicks = 0;
    int m_watchdogTicks = 0;
    int m_silenceTicks = 0;
    bool m_active = false;
    bool m_portLost = false;
    QString m_portName;
    QString m_deviceName;
};

} // namespace mirvale
