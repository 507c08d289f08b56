/*
 * Runs one reception from a recorder. begin() makes a fresh WirelessAssembly for the patient,
 * prepares its scratch areas, opens the log and picks the port, either as given or from the link
 * files. It then wires the assembly as the protocol's sink and the port's assembly before opening
 * the port. Afterwards two timers drive it: Timer_ver repeats the version query for about a
 * second, and Timer4 counts ticks without data to reopen the port or to ask for the end. end()
 * tears down in a fixed order, and assembly and protocol events are logged and re-emitted as
 * signals.
 */
#include "wireless/wirelessreception.h"

#include "common/overloaded.h"
#include "wireless/linkfiles.h"

namespace mirvale {

// Both timers are made here but stay stopped. Only begin() starts them and end() stops them, so a
// reception that never began runs no tick.
WirelessReception::WirelessReception(const ProgramDir &dir, Database &db, const LanguagePack &lang, QObject *parent)
    : QObject(parent), m_dir(dir), m_db(db), m_lang(lang)
{
    Timer4 = new QTimer(this);
    Timer4->setObjectName(QStringLiteral("Timer4"));
    Timer4->setInterval(kWatchdogMs);
    connect(Timer4, &QTimer::timeout, this, &WirelessReception::Timer4Timer);
    Timer_ver = new QTimer(this);
    Timer_ver->setObjectName(QStringLiteral("Timer_ver"));
    Timer_ver->setInterval(kVersionTickMs);
    connect(Timer_ver, &QTimer::timeout, this, &WirelessReception::Timer_verTimer);
}

WirelessReception::~WirelessReception()
{
    // Whoever listened may be gone already.
    blockSignals(true);
    // end() still finishes the live segment and runs a pending import here. Only the signals those
    // steps would raise are held back.
    end();
}

// Any earlier reception is ended first, so calling begin() again replaces its assembly, port and
// log. On success the message is the port name.
WirelessReception::Started WirelessReception::begin(const PatientRef &patient, const QString &port)
{
    end();
    m_patient = patient;
    m_portLost = false;
    m_protocol.setMode(ReceptionMode::Idle);
    m_assembly = std::make_unique<WirelessAssembly>(m_dir, m_db, m_lang, patient);
    QString error;
    // On PrepareFailed no port or log is open yet, but m_assembly stays set until the next end()
    // clears it.
    if (!m_assembly->prepare(&error))
        return {StartResult::PrepareFailed, error};

    // The log first, so that link-file entries that were not taken are written down.
    QString logError;
    m_log.open(m_dir, &logError);
    m_portName = port;
    m_deviceName.clear();
    if (m_portName.isEmpty()) {
        // Each link-file entry that was not taken is logged. Without a port, the message says that
        // no link file named one, or it joins the texts of the ignored entries.
        const LinkPortChoice choice = linkfiles::readLinkPort(m_dir, 1);
        for (const QString &line : choice.ignored)
            m_log.line(line);
        m_portName = choice.port;
        m_deviceName = choice.device;
        if (!choice.hasPort()) {
            m_log.close();
            const QString why = choice.source == LinkPortChoice::Source::None
                                    ? QStringLiteral("no port in dev.ini or devCom.ini")
                                    : choice.ignored.join(QStringLiteral("; "));
            return {StartResult::NoDevice, why};
        }
    }

    // The lambdas capture this. The assembly they are set on is owned here and reset in end(), so
    // they never outlive this object.
    m_assembly->setProtocolObserver([this](const ProtocolEvent &e) { onProtocolEvent(e); });
    m_assembly->setObserver([this](const AssemblyEvent &e) { onAssemblyEvent(e); });
    m_assembly->setSampleObserver(
        [this](const char *data, qsizetype size) { emit samplesArrived(QByteArray(data, size)); });
    m_protocol.setSink(m_assembly.get());
    // The port's dataArrived signal feeds onData, which resets the watchdog counters, and its
    // portLost signal feeds onPortLost.
    m_port = std::make_unique<RecorderPort>(m_protocol);
    m_port->setAssembly(m_assembly.get());
    connect(m_port.get(), &RecorderPort::dataArrived, this, &WirelessReception::onData);
    connect(m_port.get(), &RecorderPort::portLost, this, &WirelessReception::onPortLost);

    // On OpenFailed the port is dropped and the log closed, while the assembly stays until end().
    if (!openPort(&error)) {
        m_log.line(QStringLiteral("port not opened: ") + error);
        m_log.close();
        m_port.reset();
        return {StartResult::OpenFailed, error};
    }
    m_log.line(QStringLiteral("port ") + m_portName + QStringLiteral(" opened"));
    m_active = true;
    // The protocol is started on the port's clock and the first version query is flushed at once.
    // The counters are reset so that counts from an earlier reception do not carry over.
    m_protocol.start(m_port->nowMs());
    m_protocol.queueVersionQuery();
    m_port->flush();
    m_versionTicks = 0;
    Timer_ver->start();
    m_watchdogTicks = 0;
    m_silenceTicks = 0;
    Timer4->start();
    return {StartResult::Opened, m_portName};
}

bool WirelessReception::openPort(QString *error)
{
    // Tries kOpenAttempts times, two; error keeps the text of the last failure.
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        if (m_port->open(m_portName, error))
            return true;
    }
    return false;
}

void WirelessReception::end()
{
    // The timers stop before anything else, so no tick runs during teardown. The early return
    // makes repeated calls do nothing.
    Timer4->stop();
    Timer_ver->stop();
    if (!m_active && !m_assembly)
        return;
    // The open live segment is finished while the protocol still runs. A pending import runs
    // before endReception() deletes the scratch areas it reads from.
    if (m_active && m_protocol.finishOpenLiveSegment())
        m_log.line(QStringLiteral("the open live segment was kept at the end of reception"));
    // A stored measurement that arrived whole is registered before the scratch areas go.
    if (m_assembly && m_assembly->importPending())
        m_assembly->importNow();
    m_protocol.stop();
    m_protocol.clearDeviceAnswered();
    // The port is closed and disconnected before it is reset, so no late dataArrived or portLost
    // reaches this object.
    if (m_port) {
        m_port->close();
        m_port->disconnect(this);
    }
    m_log.close();
    if (m_assembly)
        m_assembly->endReception();
    // The sink is cleared before the assembly is destroyed, so the protocol keeps no pointer to a
    // deleted assembly.
    m_protocol.setSink(nullptr);
    m_port.reset();
    m_assembly.reset();
    m_active = false;
}

// Every 100 ms the query is queued again, but only after the device has answered and while the
// port is open. With kVersionTicks at 10, the eleventh tick stops the timer, about 1.1 s after
// begin().
void WirelessReception::Timer_verTimer()
{
    ++m_versionTicks;
    if (m_protocol.deviceAnswered() && m_port && m_port->isOpen()) {
        m_protocol.queueVersionQuery();
        m_port->flush();
    }
    if (m_versionTicks > kVersionTicks)
        Timer_ver->stop();
}

void WirelessReception::onData(qint64 count)
{
    // Any positive count resets both counters; a count of zero leaves them running.
    if (count > 0) {
        m_watchdogTicks = 0;
        m_silenceTicks = 0;
    }
}

void WirelessReception::Timer4Timer()
{
    // Each tick is 3 s. The watchdog count passes kReopenTicks (5) on the sixth tick, 18 s without
    // data, and then the port is reopened. The count then restarts, so the next attempt comes
    // another 18 s later.
    ++m_watchdogTicks;
    ++m_silenceTicks;
    if (m_watchdogTicks > kReopenTicks) {
        m_watchdogTicks = 0;
        if (m_port) {
            QString error;
            const bool reopened = m_port->open(m_portName, &error);
            // A failed reopen reports the loss only once: onPortLost sets m_portLost, which
            // suppresses later reports. Only a reopen that follows a loss restarts the protocol
            // and emits portReopened.
            if (!reopened && !m_portLost)
                onPortLost(error);
            if (reopened && m_portLost) {
                m_portLost = false;
                m_log.line(QStringLiteral("port ") + m_portName + QStringLiteral(" opened again"));
                m_protocol.start(m_port->nowMs());
                m_protocol.queueVersionQuery();
                m_port->flush();
                emit portReopened(m_portName);
            }
        }
    }
    // After the port was lost the window stays for the user to read what happened.
    if (m_silenceTicks > kSilenceTicks && !m_portLost) {
        // After 41 silent ticks (123 s) the timer stops, so endRequested is emitted once.
        Timer4->stop();
        m_log.line(QStringLiteral("no data for two minutes"));
        emit endRequested(QStringLiteral("no data for two minutes"));
    }
}

void WirelessReception::onPortLost(const QString &why)
{
    // The flag is set first, so that watchdog ticks during the loss neither report it again nor
    // end the reception for silence.
    m_portLost = true;
    m_log.line(QStringLiteral("port lost: ") + why);
    if (m_protocol.finishOpenLiveSegment())
        m_log.line(QStringLiteral("the open live segment was kept"));
    // Every packet of a stored measurement was acknowledged: it is the recorder's no longer, and
    // its import does not wait for a port that is gone.
    if (m_assembly && m_assembly->importPending())
        m_assembly->importNow();
    // What arrives after a reconnection starts afresh.
    m_protocol.stop();
    emit portLost(why);
}

void WirelessReception::onProtocolEvent(const ProtocolEvent &event)
{
    // Four kinds of event are written to the log, and the catch-all ignores the rest. Every event
    // is re-emitted regardless.
    std::visit(Overloaded{
                   [this](const protocolevent::TestValue &e) { m_log.plainLine(e.text); },
                   [this](const protocolevent::TransferAborted &e) {
                       m_log.line(QStringLiteral("transfer abandoned: ") + e.reason);
                   },
                   [this](const protocolevent::Overflow &e) {
                       m_log.line(QStringLiteral("receive buffer overflow, %1 bytes dropped").arg(e.bytesDropped));
                   },
                   [this](const protocolevent::CloseRequested &e) {
                       m_log.line(QStringLiteral("reception ends: ") + e.reason);
                   },
                   [](const auto &) {},
               },
               event);
    emit protocolEvent(event);
    // Raised inside the protocol's handling of a read: whoever ends the reception does so
    // after the read has been handled.
    if (const auto *close = std::get_if<protocolevent::CloseRequested>(&event))
        QMetaObject::invokeMethod(
            this, [this, why = close->reason] { emit endRequested(why); }, Qt::QueuedConnection);
}

void WirelessReception::onAssemblyEvent(const AssemblyEvent &event)
{
    using Kind = AssemblyEvent::Kind;
    // SegmentListed, StoredImportRetry and any other kind are only re-emitted, not logged.
    switch (event.kind) {
    case Kind::RecordAdded:
        m_log.line(QStringLiteral("record %1 added").arg(event.cureNo));
        break;
    case Kind::RecordExtended:
        m_log.line(QStringLiteral("record %1 extended to %2 s").arg(event.cureNo).arg(event.number));
        break;
    case Kind::SegmentLost:
    case Kind::FileError:
    case Kind::StoredImportFailed:
        m_log.line(event.text);
        break;
    case Kind::StoredImported:
        m_log.line(QStringLiteral("stored measurement: %1 records added").arg(event.number));
        break;
    default:
        break;
    }
    emit assemblyEvent(event);
}

} // namespace mirvale
