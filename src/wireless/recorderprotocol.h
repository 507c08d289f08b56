#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <variant>
#include <vector>

namespace mirvale {

// What the link is doing: idle, waiting for the recorder, receiving a stored measurement, a
// live type-B ECG or a live type-D measurement, or testing a port during the port search.
enum class ReceptionMode : int { PortTest = -1, Idle = 0, Waiting = 1, Stored = 2, LiveB = 4, LiveD = 5 };

// The end of a type-D measurement: the recorder's own result.
struct TypeDMeasurement
{
    QDateTime time; // invalid when the packet's date fields are not valid BCD
    int heartRate = 0;
    int resultCode = 0;
    int filterFlag = 0;
};

// A completed live type-B segment.
struct LiveSegmentInfo
{
    int sampleBytes = 0; // bytes gathered for the segment (9000 for a full one)
    int filterFlag = 0;
    bool streamEnded = false; // the last segment of the stream (end packet, or the link ended)
};

// What the screen shows of the exchange, and the faults the user must see: one struct per kind,
// each with exactly its own fields.
namespace protocolevent {

struct DeviceAnswered // the port under test answered
{
    QString line; // the diagnostic line of the port test
};
struct Versions
{
    QString software; // without the "V"
    QString hardware;
};
struct SendMode // the recorder announced send mode 1
{
};
struct SerialNumber
{
    QString text;
};
struct TestValue
{
    int value = 0; // high * 256 + low
    QString text;  // "12,34=4660"
};
struct HeartRate
{
    int beatsPerMinute = 0; // 0: not available
};
struct LeadOff
{
    bool off = false;
};
struct Battery
{
    int level = 0; // 0 .. 3 as the recorder sent it
};
struct TransferStarted // a stored transfer starts
{
    bool fresh = false;
    QDateTime time; // the wall clock
};
struct TransferProgress
{
    int finishRetries = 0;
    int packetNumber = 0;
};
struct StoredFileReceived
{
    int fileBytes = 0;
    int packetsAppended = 0;
};
struct TransferFinished
{
    QDateTime time; // the wall clock
};
struct TransferAborted
{
    QString reason; // too many retries, file too large
};
struct LiveStarted
{
    bool fresh = false;
    int filterFlag = 0; // the start packet's
};
struct TypeDAnnounced
{
};
struct PhasePrepare
{
};
struct PhaseMeasure
{
};
struct PhaseAnalyse
{
};
struct TypeDResult
{
    QDateTime time; // the measurement's, invalid when its date fields are not valid BCD
    int heartRate = 0;
    int resultCode = 0;
};
struct DrawingReset
{
};
struct CloseRequested
{
    QString reason; // why the monitor should close
};
struct Overflow
{
    int bytesDropped = 0;
};

} // namespace protocolevent

using ProtocolEvent =
    std::variant<protocolevent::DeviceAnswered, protocolevent::Versions, protocolevent::SendMode,
                 protocolevent::SerialNumber, protocolevent::TestValue, protocolevent::HeartRate,
                 protocolevent::LeadOff, protocolevent::Battery, protocolevent::TransferStarted,
                 protocolevent::TransferProgress, protocolevent::StoredFileReceived, protocolevent::TransferFinished,
                 protocolevent::TransferAborted, protocolevent::LiveStarted, protocolevent::TypeDAnnounced,
                 protocolevent::PhasePrepare, protocolevent::PhaseMeasure, protocolevent::PhaseAnalyse,
                 protocolevent::TypeDResult, protocolevent::DrawingReset, protocolevent::CloseRequested,
                 protocolevent::Overflow>;

// The file side of the exchanges. The protocol calls these in the order the exchange needs
// them; every call is made on the caller's thread from receive() or advance().
class ProtocolSink
{
public:
    virtual ~ProtocolSink();

    // Stored measurement.
    virtual void storedTransferStarted(bool fresh);
    virtual void storedFileComplete(const QByteArray &fileBytes);
    virtual void storedTransferFinished();
    virtual void storedFileAbandoned();

    // Live segments: a fresh live type-B start cleans the segment area and opens segment 1.
    virtual void liveBStarted(bool fresh);
    virtual void nextSegmentOpened();
    virtual void segmentBytes(const char *data, qsizetype size);
    // The gap timer found no data: `size` zero bytes stand for the missing time. The default
    // writes them as segment bytes; a sink that fills to the clock decides for itself.
    virtual void segmentGapFilled(qsizetype size);
    virtual void segmentClosed();
    virtual void liveSegmentComplete(const LiveSegmentInfo &info);
    virtual void typeDSegmentStarted();
    virtual void typeDMeasurementComplete(const TypeDMeasurement &measurement);

    // Sample bytes added to the drawing buffer (live samples, test values and gap-fill zeros),
    // for the live display. Also called when the buffer is emptied afterwards in the same read.
    virtual void drawingAppended(const char *data, qsizetype size);

    virtual void notify(const ProtocolEvent &event);
};

// Bytes to write to the port, after a pause of delayMs.
struct OutgoingPacket
{
    QByteArray bytes;
    int delayMs = 0;
};

// Counters of what the link received and lost, for the user and for tests.
struct ProtocolStats
{
    qint64 bytesReceived = 0;
    qint64 bytesDropped = 0;    // dropped by the overflow rule or while idle
    qint64 packetsAccepted = 0; // every recognised intact packet
    qint64 liveDataPackets = 0; // intact live type-B data packets
    qint64 liveNumberGaps = 0;  // live type-B packets whose number did not follow the previous one
    qint64 storedDataPackets = 0;
    qint64 damagedStoredPackets = 0; // answered with status 1
    qint64 streamPackets = 0;        // type-D stream packets
    qint64 gapFillBytes = 0;         // zero bytes written for pauses of a live stream
};

// The recorder protocol as a state machine: bytes in, packets recognised by their check byte
// as the current mode allows, answers out, data handed to the file side. It owns no port and
// no timer: monotonic time enters with receive() and advance(), the wall clock (for the clock
// answer) through setWallClock().
class RecorderProtocol
{
public:
    static constexpr int kBufferSize = 3001;     // receive buffer
    static constexpr int kOverflowLimit = 3000;  // pending + arriving bytes that empty it
    static constexpr int kAssemblyLimit = 32769; // stored measurement bytes
    static constexpr int kDrawingLimit = 32769;
    static constexpr int kStatusLimit = 540;
    static constexpr int kSegmentBytes = 9000; // 30 s at 150 samples per second
    static constexpr int kGapTickMs = 167;
    static constexpr int kGapSilenceTicks = 180; // about 30 s without data
    static constexpr int kGapFillBytes = 50;
    static constexpr int kBatteryDelayMs = 1000;
    static constexpr int kMaxRetries = 9;
    static constexpr int kVersionPauseMs = 40;

    explicit RecorderProtocol(ProtocolSink *sink = nullptr);

    // How far packet number `number` lies after `lastAccepted` (-1 before the first packet),
    // modulo 256: 1 is the next packet in order, 0 a repeat of the last one.
    static int packetDistance(int number, int lastAccepted) { return (number - lastAccepted) & 0xFF; }

    void setSink(ProtocolSink *sink) { m_sink = sink ? sink : &m_nullSink; }
    void setWallClock(std::function<QDateTime()> clock) { m_wallClock = std::move(clock); }

    // The monitor opens: every buffer and flag is reset and the link waits for the recorder.
    void start(qint64 nowMs);
    // The monitor closes: idle, timers stopped.
    void stop();
    // The port search tests a port in this mode.
    void startPortTest();
    // The link ends while a live type-B segment is open (the port was lost, or reception is
    // ended by the user): a segment holding samples is closed and handed over as complete, so
    // that what was received is kept. True when a segment was handed over.
    bool finishOpenLiveSegment();

    // Bytes read from the port. Reads larger than the overflow limit are handed over in parts.
    void receive(const char *data, qsizetype count, qint64 nowMs);
    void receive(const QByteArray &bytes, qint64 nowMs) { receive(bytes.constData(), bytes.size(), nowMs); }
    // Runs the timers that are due at nowMs (gap filling, battery query).
    void advance(qint64 nowMs);
    // The earliest time at which advance() has work, or -1.
    qint64 nextDueMs() const;

    // The version query, queued for sending.
    void queueVersionQuery();
    std::vector<OutgoingPacket> takeOutgoing();
    bool hasOutgoing() const { return !m_out.empty(); }

    ReceptionMode mode() const { return m_mode; }
    void setMode(ReceptionMode mode) { m_mode = mode; }
    bool deviceAnswered() const { return m_deviceAnswered; }
    void clearDeviceAnswered() { m_deviceAnswered = false; }
    bool sendModeOne() const { return m_sendModeOne; }
    bool gapFree() const { return m_gapFree; }
    int lastAcceptedNumber() const { return m_lastAccepted; }
    int transferRetries() const { return m_transferRetries; }
    int finishRetries() const { return m_finishRetries; }
    bool segmentOpen() const { return m_segmentOpen; }
    bool phaseActive() const { return m_phaseActive; }
    bool measuring() const { return m_measuring; }
    int filterFlag() const { return m_filterFlag; }
    QString softwareVersion() const { return m_software; }
    QString hardwareVersion() const { return m_hardware; }
    QString serialNumberText() const { return m_serialText; }
    bool gapTimerRunning() const { return m_gapTimerDueMs >= 0; }

    int pendingBytes() const { return m_fill; }
    QByteArray pending() const { return QByteArray(m_buffer, m_fill); }
    const QByteArray &assembly() const { return m_assembly; }
    const QByteArray &drawing() const { return m_drawing; }
    const QByteArray &status() const { return m_status; }
    const ProtocolStats &stats() const { return m_stats; }

private:
    enum class Scan { Next, Matched, Stop };

    void scan();
    Scan tryKinds(int p);
    bool whole(int p, int length) const { return p + length <= m_fill; }
    bool checkOk(int p, int length) const;
    int payloadLength(int p) const { return static_cast<quint8>(m_buffer[p + 2]); }
    quint8 at(int i) const { return static_cast<quint8>(m_buffer[i]); }
    void consume(int end);
    void emptyReceiveBuffer();

    // Packet kinds.
    Scan versionAnswer(int p);
    Scan sendModePacket(int p);
    Scan startPacket(int p, bool stored);
    Scan clockRequest(int p);
    Scan typeDAnnouncement(int p);
    Scan testValue(int p);
    Scan storedData(int p);
    Scan liveData(int p);
    Scan batteryAnswer(int p);
    Scan typeDStream(int p);
    Scan typeDResult(int p);
    Scan portTestAnswer(int p, int end, const QString &line);

    // Entry procedures.
    void startStoredTransfer(bool fresh);
    void startLiveB(bool fresh);
    void startLiveDSegment();
    void finishStoredTransfer();
    void sendFileDataAck(bool intact, int difference);
    void sendLiveDataAck();
    void abort(const QString &why);

    void readSerial(int p);
    void appendDrawing(const char *data, int size);
    void appendStatus(const char *data, int size);
    void emptyDrawing();
    void closeSegment();
    void restartGapTimer(bool typeD);
    void closeMonitor(const QString &reason);
    void stopGapTimer() { m_gapTimerDueMs = -1; }
    void gapTick();
    void enableBattery() { m_batteryDueMs = m_nowMs + kBatteryDelayMs; }
    void send(const QByteArray &bytes, int delayMs = 0) { m_out.push_back({bytes, delayMs}); }
    void tell(const ProtocolEvent &event) { m_sink->notify(event); }
    QDateTime wallNow() const { return m_wallClock ? m_wallClock() : QDateTime::currentDateTime(); }

    ProtocolSink m_nullSink;
    ProtocolSink *m_sink;
    std::function<QDateTime()> m_wallClock;

    char m_buffer[kBufferSize];
    int m_fill = 0;
    int m_consumed = 0;      // end of the last accepted packet in this scan
    // Start positions of the damaged stored packets answered already: each is answered once, not
    // again at every later read. Exact positions, not a bound: bytes inside an unfinished packet
    // can look like a short damaged packet, and answering them must not silence the packet
    // itself once its last bytes arrive.
    std::vector<int> m_answeredDamaged;
    bool m_bufferReset = false;

    ReceptionMode m_mode = ReceptionMode::Idle;
    qint64 m_nowMs = 0;
    bool m_deviceAnswered = false;
    bool m_lastPacketOk = false;
    int m_packetNumber = 0;
    int m_lastAccepted = -1;
    int m_lastLiveNumber = -1;
    bool m_gapFree = true;
    bool m_sendModeOne = false;
    bool m_endOfSegment = false;
    int m_transferRetries = 0;
    int m_finishRetries = 0;
    int m_packetsAppended = 0;
    bool m_phaseActive = false;
    bool m_measuring = false;
    bool m_segmentOpen = false;
    bool m_leadOff = false;
    int m_filterFlag = 0;
    QString m_software;
    QString m_hardware;
    QString m_serialText;

    QByteArray m_assembly;
    QByteArray m_drawing;
    QByteArray m_status;

    // Timers: -1 when stopped, else the time of the next tick.
    qint64 m_gapTimerDueMs = -1;
    bool m_gapTypeD = false;
    int m_gapTicks = 0;
    int m_gapHalfTicks = 0;
    qint64 m_batteryDueMs = -1;

    std::vector<OutgoingPacket> m_out;
    ProtocolStats m_stats;
};

} // namespace mirvale
