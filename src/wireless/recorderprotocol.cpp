/*
 * Parses the recorder's byte stream and decides what to answer. receive copies bytes into a fixed
 * buffer, and scan offers each sync position to the packet kinds that tryKinds allows in the
 * current ReceptionMode. A matching handler consumes its packet, changes state, queues answers
 * through send for takeOutgoing, and reports to the ProtocolSink and through tell. Start and
 * announcement packets move the mode from Waiting to Stored, LiveB or LiveD, and finish, abort,
 * end of live data or long silence return it to Idle. advance runs the gap timer, which fills
 * silence with zeros and ends the reception after too long, and the one-shot battery query.
 */
#include "wireless/recorderprotocol.h"

#include "wireless/recorderpackets.h"

#include <QStringList>

#include <algorithm>
#include <cstring>

namespace mirvale {

using namespace recorder;

ProtocolSink::~ProtocolSink() = default;
void ProtocolSink::storedTransferStarted(bool) {}
void ProtocolSink::storedFileComplete(const QByteArray &) {}
void ProtocolSink::storedTransferFinished() {}
void ProtocolSink::storedFileAbandoned() {}
void ProtocolSink::liveBStarted(bool) {}
void ProtocolSink::nextSegmentOpened() {}
void ProtocolSink::segmentBytes(const char *, qsizetype) {}
void ProtocolSink::segmentClosed() {}
// The default forwards at most kGapFillBytes zeros to segmentBytes, so a sink that only overrides
// segmentBytes still receives the fill.
void ProtocolSink::segmentGapFilled(qsizetype size)
{
    static const QByteArray zeros(RecorderProtocol::kGapFillBytes, '\0');
    segmentBytes(zeros.constData(), qMin<qsizetype>(size, zeros.size()));
}
void ProtocolSink::liveSegmentComplete(const LiveSegmentInfo &) {}
void ProtocolSink::typeDSegmentStarted() {}
void ProtocolSink::typeDMeasurementComplete(const TypeDMeasurement &) {}
void ProtocolSink::drawingAppended(const char *, qsizetype) {}
void ProtocolSink::notify(const ProtocolEvent &) {}

namespace {
// A read is handed to the scan in parts of at most this many bytes, so that a burst of bytes
// from the port is parsed rather than dropped by the overflow rule.
constexpr qsizetype kReadPart = 1000;
// Source of the zero fill that gapTick appends to the drawing and the status.
const char kZeros[64] = {};
} // namespace

// A null sink is replaced by m_nullSink, so m_sink is never null and every call on it is valid.
RecorderProtocol::RecorderProtocol(ProtocolSink *sink) : m_sink(sink ? sink : &m_nullSink)
{
    // Bytes past m_fill are kept zero here, in emptyReceiveBuffer and after each compaction in
    // scan.
    std::memset(m_buffer, 0, sizeof m_buffer);
    m_assembly.reserve(kAssemblyLimit);
    m_drawing.reserve(kDrawingLimit);
    m_status.reserve(kStatusLimit);
}

// Resets all reception state and waits for a recorder, with the battery query armed.
void RecorderProtocol::start(qint64 nowMs)
{
    m_nowMs = nowMs;
    emptyReceiveBuffer();
    m_assembly.clear();
    emptyDrawing();
    m_status.clear();
    m_lastPacketOk = false;
    m_packetNumber = 0;
    m_lastAccepted = -1;
    m_lastLiveNumber = -1;
    m_gapFree = true;
    m_sendModeOne = false;
    m_endOfSegment = false;
    m_transferRetries = 0;
    m_finishRetries = 0;
    m_packetsAppended = 0;
    m_phaseActive = false;
    m_measuring = false;
    m_segmentOpen = false;
    m_leadOff = false;
    stopGapTimer();
    m_mode = ReceptionMode::Waiting;
    enableBattery();
}

void RecorderProtocol::stop()
{
    // The segment is closed before going Idle so the sink hears segmentClosed once; a due time of
    // -1 disables the battery query.
    closeSegment();
    m_mode = ReceptionMode::Idle;
    stopGapTimer();
    m_batteryDueMs = -1;
    emptyReceiveBuffer();
}

void RecorderProtocol::startPortTest()
{
    emptyReceiveBuffer();
    m_mode = ReceptionMode::PortTest;
}

bool RecorderProtocol::finishOpenLiveSegment()
{
    // Only an open LiveB segment can be finished by hand.
    if (m_mode != ReceptionMode::LiveB || !m_segmentOpen)
        return false;
    stopGapTimer();
    // Only the bytes the recorder sent count; trailing gap-fill zeros alone make no segment.
    int real = static_cast<int>(m_drawing.size());
    // Example: 500 bytes whose last 100 are gap-fill zeros leave real = 400, and the segment is
    // still reported with all 500 bytes; all zeros closes it without a report and returns false.
    while (real > 0 && m_drawing.at(real - 1) == 0)
        --real;
    const int bytes = static_cast<int>(m_drawing.size());
    if (real == 0) {
        closeSegment();
        return false;
    }
    m_endOfSegment = true;
    closeSegment();
    m_sink->liveSegmentComplete({bytes, m_filterFlag, true});
    emptyDrawing();
    m_status.clear();
    return true;
}

void RecorderProtocol::queueVersionQuery()
{
    send(versionQueryLong());
    // The short query follows after kVersionPauseMs, a pause RecorderPort keeps with its delayed
    // queue.
    send(versionQueryShort(), kVersionPauseMs);
}

std::vector<OutgoingPacket> RecorderProtocol::takeOutgoing()
{
    std::vector<OutgoingPacket> out;
    // The swap hands over the queue and leaves m_out empty for the next answers.
    out.swap(m_out);
    return out;
}

// -1 stands for no timer; the result is the earlier due time, or -1 when neither is set.
qint64 RecorderProtocol::nextDueMs() const
{
    if (m_gapTimerDueMs < 0)
        return m_batteryDueMs;
    if (m_batteryDueMs < 0)
        return m_gapTimerDueMs;
    return qMin(m_gapTimerDueMs, m_batteryDueMs);
}

void RecorderProtocol::emptyReceiveBuffer()
{
    std::memset(m_buffer, 0, sizeof m_buffer);
    m_fill = 0;
    m_consumed = 0;
    m_answeredDamaged.clear();
    // The flag tells a running scan that a handler has emptied the buffer under it.
    m_bufferReset = true;
}

void RecorderProtocol::receive(const char *data, qsizetype count, qint64 nowMs)
{
    // Large reads are fed in parts. Example: 2500 bytes go in as 1000, 1000 and then 500 handled
    // below, each checked for overflow and scanned on its own.
    while (count > kReadPart) {
        receive(data, kReadPart, nowMs);
        data += kReadPart;
        count -= kReadPart;
    }
    m_nowMs = nowMs;
    if (count <= 0)
        return;
    m_stats.bytesReceived += count;
    // When the buffer would reach the limit, the buffered bytes and the new part are all counted
    // as dropped and discarded.
    if (m_fill + count >= kOverflowLimit) {
        m_stats.bytesDropped += m_fill + count;
        tell(protocolevent::Overflow{static_cast<int>(m_fill + count)});
        emptyReceiveBuffer();
        return;
    }
    // In Idle nothing is buffered; the bytes only count as dropped.
    if (m_mode == ReceptionMode::Idle) {
        m_stats.bytesDropped += count;
        return;
    }
    std::memcpy(m_buffer + m_fill, data, static_cast<size_t>(count));
    m_fill += static_cast<int>(count);
    // Each read starts as not yet good, and only an accepted packet sets the flag again.
    m_lastPacketOk = false;
    if (m_mode == ReceptionMode::Stored || m_mode == ReceptionMode::LiveB || m_mode == ReceptionMode::LiveD)
        m_endOfSegment = false;
    scan();
}

void RecorderProtocol::scan()
{
    const bool waitingKinds = m_mode == ReceptionMode::Waiting || m_mode == ReceptionMode::PortTest;
    // Waiting and port-test kinds include the 6-byte test value; the smallest other packet, the
    // battery answer, is 5 bytes.
    if (m_fill < (waitingKinds ? 6 : 5))
        return;
    m_consumed = 0;
    m_bufferReset = false;
    int p = 0;
    while (true) {
        // last is recomputed each round because a handler may change the mode, and with it the
        // minimum packet size.
        const int last = m_fill - (waitingKinds ? 6 : 4);
        if (p > last || m_mode == ReceptionMode::Idle)
            break;
        const void *sync = std::memchr(m_buffer + p, kSync, static_cast<size_t>(last - p + 1));
        if (!sync)
            break;
        p = static_cast<int>(static_cast<const char *>(sync) - m_buffer);
        const Scan result = tryKinds(p);
        // Return at once, without compacting, because the buffer is already empty.
        if (m_bufferReset)
            return; // an entry procedure emptied the buffer
        if (result == Scan::Stop)
            break;
        // A match resumes after the consumed packet; otherwise the next byte is tried, so
        // incomplete or damaged candidates stay in the buffer.
        if (result == Scan::Matched)
            p = m_consumed;
        else
            ++p;
    }
    // Shifts the unconsumed rest to the front and zeroes the freed tail. Remembered damaged
    // positions move with it. Example: fill 50, consumed 30 leaves 20 bytes; a damaged mark at 35
    // becomes 5, and one at 10 is dropped.
    if (m_consumed > 0) {
        const int rest = m_fill - m_consumed;
        std::memmove(m_buffer, m_buffer + m_consumed, static_cast<size_t>(rest));
        std::memset(m_buffer + rest, 0, static_cast<size_t>(m_consumed));
        m_fill = rest;
        std::vector<int> kept;
        for (const int at : m_answeredDamaged)
            if (at >= m_consumed)
                kept.push_back(at - m_consumed);
        m_answeredDamaged.swap(kept);
        m_consumed = 0;
    }
}

bool RecorderProtocol::checkOk(int p, int length) const
{
    // The last byte of the candidate must equal the CRC of the bytes before it.
    return checkByte(m_buffer + p, length - 1) == at(p + length - 1);
}

void RecorderProtocol::consume(int end)
{
    // m_consumed is the end of the last accepted packet, so garbage skipped before it is discarded
    // at compaction as well.
    m_consumed = end;
    ++m_stats.packetsAccepted;
}

RecorderProtocol::Scan RecorderProtocol::tryKinds(int p)
{
    Scan r = Scan::Next;
    // attempt records the result and ends the chain on anything but Next, so the first kind in
    // each list that decides wins.
    const auto attempt = [&r](Scan s) {
        r = s;
        return s != Scan::Next;
    };
    switch (m_mode) {
    case ReceptionMode::PortTest:
    case ReceptionMode::Waiting:
        if (attempt(versionAnswer(p)) || attempt(sendModePacket(p)) || attempt(startPacket(p, true)) ||
            attempt(clockRequest(p)) || attempt(typeDAnnouncement(p)))
            return r;
        // In the port test a plain start packet is the last kind tried, and test values are not
        // looked for.
        if (m_mode == ReceptionMode::PortTest)
            return startPacket(p, false);
        if (attempt(testValue(p)) || attempt(startPacket(p, false)))
            return r;
        return Scan::Next;
    case ReceptionMode::Stored:
        if (attempt(versionAnswer(p)) || attempt(sendModePacket(p)) || attempt(storedData(p)) ||
            attempt(startPacket(p, true)) || attempt(typeDAnnouncement(p)) || attempt(clockRequest(p)) ||
            attempt(startPacket(p, false)))
            return r;
        return Scan::Next;
    case ReceptionMode::LiveB:
        if (attempt(versionAnswer(p)) || attempt(liveData(p)) || attempt(clockRequest(p)) ||
            attempt(batteryAnswer(p)) || attempt(startPacket(p, false)))
            return r;
        return Scan::Next;
    case ReceptionMode::LiveD:
        if (attempt(versionAnswer(p)) || attempt(sendModePacket(p)) || attempt(typeDStream(p)) ||
            attempt(typeDResult(p)) || attempt(clockRequest(p)) || attempt(startPacket(p, true)) ||
            attempt(batteryAnswer(p)) || attempt(startPacket(p, false)))
            return r;
        return Scan::Next;
    case ReceptionMode::Idle:
        break;
    }
    return Scan::Next;
}

// In the port test every recognised answer marks the port as the recorder's and stops.
RecorderProtocol::Scan RecorderProtocol::portTestAnswer(int, int, const QString &line)
{
    // Nothing is consumed; the answer only marks the device and stops this scan.
    m_deviceAnswered = true;
    tell(protocolevent::DeviceAnswered{line});
    return Scan::Stop;
}

RecorderProtocol::Scan RecorderProtocol::versionAnswer(int p)
{
    if (at(p + 1) != TypeVersion)
        return Scan::Next;
    const int length = payloadLength(p);
    // The length must exceed 2, and the candidate must pass the check before it counts.
    if (length <= 2 || !whole(p, length + 4) || !checkOk(p, length + 4))
        return Scan::Next;
    m_deviceAnswered = true;
    if (m_mode == ReceptionMode::PortTest) {
        QStringList hex;
        // The listed bytes run from the payload through the check byte.
        for (int i = 3; i <= length + 3; ++i)
            hex << QStringLiteral("%1").arg(at(p + i), 2, 16, QLatin1Char('0')).toUpper();
        return portTestAnswer(p, p + length + 4, QStringLiteral("Ver ") + hex.join(QLatin1Char(' ')));
    }
    QString software;
    QString hardware;
    if (decodeVersion(QByteArray(m_buffer + p + 3, length), &software, &hardware) &&
        !(!m_software.isEmpty() && software.trimmed().size() < 7)) {
        m_software = software;
        m_hardware = hardware;
        tell(protocolevent::Versions{software, hardware});
    }
    // The packet is consumed even when its length gives no version.
    consume(p + length + 4);
    return Scan::Matched;
}

RecorderProtocol::Scan RecorderProtocol::sendModePacket(int p)
{
    if (at(p + 1) != TypeSendMode || payloadLength(p) != 2 || !whole(p, 6) || at(p + 3) != 1 || !checkOk(p, 6))
        return Scan::Next;
    if (m_mode == ReceptionMode::PortTest)
        return portTestAnswer(p, p + 6, QStringLiteral("1 ") + wallNow().toString(QStringLiteral("hh:mm:ss:zzz")));
    m_sendModeOne = true;
    tell(protocolevent::SendMode{});
    // The confirmation is queued twice.
    send(sendModeConfirmation());
    send(sendModeConfirmation());
    consume(p + 6);
    return Scan::Matched;
}

void RecorderProtocol::readSerial(int p)
{
    // The filter flag is bit 7 of the flags byte. The serial text lists bytes 16 down to 5, two
    // hex digits each, so bytes 01 02 ... 0C read "0C0B...01".
    m_filterFlag = (at(p + 4) & 0x80) ? 1 : 0;
    QString text;
    for (int i = 16; i >= 5; --i)
        text += QStringLiteral("%1").arg(at(p + i), 2, 16, QLatin1Char('0')).toUpper();
    m_serialText = text;
    tell(protocolevent::SerialNumber{text});
}

RecorderProtocol::Scan RecorderProtocol::startPacket(int p, bool stored)
{
    // The stored bit of the flags byte must match the kind asked for; a stored and a live start
    // differ only there.
    if (at(p + 1) != TypeStart || !whole(p, kStartPacketSize) || at(p + 3) != 0x80 ||
        ((at(p + 4) & 0x01) != 0) != stored || !checkOk(p, kStartPacketSize))
        return Scan::Next;
    if (m_mode == ReceptionMode::PortTest)
        return portTestAnswer(p, p + kStartPacketSize,
                              QLatin1String(stored ? "2 " : "3 ") + wallNow().toString(QStringLiteral("hh:mm:ss:zzz")));
    // Counted here because this path stops without consume; the start procedures empty the buffer,
    // which drops the packet.
    ++m_stats.packetsAccepted;
    if (stored) {
        m_lastPacketOk = true;
        readSerial(p);
        // Fresh unless a transfer is already running; a repeated stored start restarts it without
        // the fresh reset.
        startStoredTransfer(m_mode != ReceptionMode::Stored);
        return Scan::Stop;
    }
    // A live start during a stored transfer abandons the file being received.
    if (m_mode == ReceptionMode::Stored) {
        m_endOfSegment = true;
        m_sink->storedFileAbandoned();
    }
    m_lastPacketOk = true;
    readSerial(p);
    // Leaving Stored or LiveD for live B clears the drawing and what was assembled.
    if (m_mode == ReceptionMode::Stored || m_mode == ReceptionMode::LiveD) {
        stopGapTimer();
        tell(protocolevent::DrawingReset{});
        m_phaseActive = true;
        m_measuring = true;
        m_assembly.clear();
        emptyDrawing();
        m_status.clear();
    }
    // Fresh unless already in LiveB.
    startLiveB(m_mode != ReceptionMode::LiveB);
    return Scan::Stop;
}

RecorderProtocol::Scan RecorderProtocol::clockRequest(int p)
{
    if (at(p + 1) != TypeClock || payloadLength(p) != 8 || !whole(p, 12) || !checkOk(p, 12))
        return Scan::Next;
    if (m_mode == ReceptionMode::PortTest)
        return portTestAnswer(p, p + 12, QStringLiteral("4 ") + wallNow().toString(QStringLiteral("hh:mm:ss:zzz")));
    // The answer carries the computer's wall-clock time.
    send(clockAnswer(wallNow()));
    consume(p + 12);
    return Scan::Matched;
}

RecorderProtocol::Scan RecorderProtocol::typeDAnnouncement(int p)
{
    // Only a payload of exactly 56 bytes counts as an announcement.
    if (at(p + 1) != TypeTypeD || payloadLength(p) != kTypeDAnnouncementPayload ||
        !whole(p, kTypeDAnnouncementPayload + 4) || !checkOk(p, kTypeDAnnouncementPayload + 4))
        return Scan::Next;
    if (m_mode == ReceptionMode::PortTest)
        return portTestAnswer(p, p + 60, QStringLiteral("5 ") + wallNow().toString(QStringLiteral("hh:mm:ss:zzz")));
    ++m_stats.packetsAccepted;
    if (m_mode == ReceptionMode::Stored) {
        m_endOfSegment = true;
        m_sink->storedFileAbandoned();
    }
    // The switch to LiveD also re-arms the battery query; the phases start when stream packets
    // arrive.
    m_mode = ReceptionMode::LiveD;
    enableBattery();
    m_phaseActive = false;
    m_measuring = false;
    tell(protocolevent::TypeDAnnounced{});
    return Scan::Stop;
}

RecorderProtocol::Scan RecorderProtocol::testValue(int p)
{
    // Test values carry no check byte; the closing 0xFF is the only guard.
    if (at(p + 1) != TypeTestValue || payloadLength(p) != 2 || !whole(p, 6) || at(p + 5) != 0xFF)
        return Scan::Next;
    const quint8 high = at(p + 3);
    const quint8 low = at(p + 4);
    // Example: high 0x01, low 0x2C gives "01,2C=300".
    const QString text = QStringLiteral("%1,%2=%3")
                             .arg(high, 2, 16, QLatin1Char('0'))
                             .arg(low, 2, 16, QLatin1Char('0'))
                             .arg(high * 256 + low)
                             .toUpper();
    tell(protocolevent::TestValue{high * 256 + low, text});
    // A full drawing starts over, so test values keep scrolling.
    if (m_drawing.size() >= kSegmentBytes) {
        emptyDrawing();
        m_phaseActive = true;
        m_measuring = true;
    }
    // Stored low byte first in the drawing.
    const char bytes[2] = {static_cast<char>(low), static_cast<char>(high)};
    appendDrawing(bytes, 2);
    consume(p + 6);
    return Scan::Matched;
}

RecorderProtocol::Scan RecorderProtocol::storedData(int p)
{
    if (at(p + 1) != TypeData)
        return Scan::Next;
    const int length = payloadLength(p);
    if (length == 0 || !whole(p, length + 4))
        return Scan::Next;
    const bool intact = checkOk(p, length + 4);
    // A damaged candidate stays in the buffer until a later packet is accepted; it is answered
    // once, not again at every later read.
    if (!intact && std::find(m_answeredDamaged.begin(), m_answeredDamaged.end(), p) != m_answeredDamaged.end())
        return Scan::Next;
    // The number is taken even from a damaged packet; the acknowledgement status below depends on
    // it.
    m_packetNumber = at(p + 3);
    // The end-of-file state belongs to this packet, not to the whole read.
    m_endOfSegment = false;
    // Packet numbers are 8 bits wide and wrap from 255 to 0: the distance from the last packet
    // accepted is taken modulo 256, so a transfer of any length runs on in order.
    const int difference = packetDistance(m_packetNumber, m_lastAccepted);
    // Only an intact packet can tell that packets were missed: the number of a damaged one
    // cannot be trusted.
    if (intact && difference != 1)
        m_gapFree = false;
    tell(protocolevent::TransferProgress{m_finishRetries, m_packetNumber});
    m_lastPacketOk = intact;
    if (intact) {
        consume(p + length + 4);
        ++m_stats.storedDataPackets;
        // A payload of the number byte alone ends the file. It is complete in send mode 1 only if
        // in order, otherwise only if the whole transfer had no gap.
        if (length < 2) {
            tell(protocolevent::StoredFileReceived{static_cast<int>(m_assembly.size()), m_packetsAppended});
            const bool complete = m_sendModeOne ? difference == 1 : m_gapFree;
            // In send mode 1 an out-of-order end packet does not end the file, so the recorder can
            // resend.
            if (!m_sendModeOne || difference == 1)
                m_endOfSegment = true;
            if (complete)
                m_sink->storedFileComplete(m_assembly);
        } else if (difference == 1) {
            // The limit is checked before appending; aborting stops the reception and keeps
            // nothing more.
            if (m_assembly.size() + length - 1 > kAssemblyLimit) {
                abort(QStringLiteral("stored measurement larger than %1 bytes").arg(kAssemblyLimit));
                return Scan::Matched;
            }
            ++m_packetsAppended;
            // Only in-order packets add data, without their number byte; duplicates are
            // acknowledged but not appended.
            m_assembly.append(m_buffer + p + 4, length - 1);
        }
    } else {
        ++m_stats.damagedStoredPackets;
        m_answeredDamaged.push_back(p);
    }
    sendFileDataAck(intact, difference);
    // A damaged packet returns Next, so the scan moves one byte on and it stays until a later
    // compaction.
    return intact ? Scan::Matched : Scan::Next;
}

void RecorderProtocol::sendFileDataAck(bool intact, int difference)
{
    int number = 0;
    // In order: acknowledge this number and reset the retries. Otherwise the acknowledgement names
    // the packet after the last accepted one, e.g. last 7 and got 9 gives 8, or 0 at the start
    // when it is -1.
    if (intact && difference == 1) {
        m_lastAccepted = m_packetNumber;
        m_transferRetries = 0;
        number = m_packetNumber;
    } else {
        if (intact)
            m_gapFree = false;
        number = (m_lastAccepted + 1) & 0xFF;
        // Out-of-order retries are limited only in send mode 1.
        if (m_sendModeOne && ++m_transferRetries > kMaxRetries) {
            abort(QStringLiteral("more than %1 packets out of order").arg(kMaxRetries));
            return;
        }
    }
    // Status 0 only when this packet was intact and is the one just accepted.
    const quint8 status = (m_lastPacketOk && m_packetNumber == m_lastAccepted) ? 0 : 1;
    send(dataAcknowledgement(static_cast<quint8>(number), status));
    if (!m_endOfSegment)
        return;
    tell(protocolevent::TransferFinished{wallNow()});
    // Without send mode 1, each end of file with gaps counts as one finish attempt, and the
    // transfer stays in Stored for the recorder to send again.
    if (!m_sendModeOne && !m_gapFree && ++m_finishRetries > kMaxRetries) {
        abort(QStringLiteral("more than %1 attempts with missing packets").arg(kMaxRetries));
        return;
    }
    if (m_sendModeOne || m_gapFree)
        finishStoredTransfer();
}

RecorderProtocol::Scan RecorderProtocol::liveData(int p)
{
    if (at(p + 1) != TypeData)
        return Scan::Next;
    const int length = payloadLength(p);
    if (length == 0 || !whole(p, length + 4) || !checkOk(p, length + 4))
        return Scan::Next;
    m_packetNumber = at(p + 3);
    consume(p + length + 4);
    m_lastPacketOk = true;
    // A full segment is answered by opening the next one once, also when more packets follow in
    // the same read.
    m_endOfSegment = false;
    ++m_stats.liveDataPackets;
    // Gaps are only counted, with 255 → 0 treated as in order.
    if (m_lastLiveNumber >= 0 && ((m_lastLiveNumber + 1) & 0xFF) != m_packetNumber)
        ++m_stats.liveNumberGaps;
    m_lastLiveNumber = m_packetNumber;
    if (m_segmentOpen) {
        stopGapTimer();
        // A payload of the number alone ends the live ECG: the segment is reported as final and
        // the reception stopped, without an acknowledgement.
        if (length < 2) {
            m_endOfSegment = true;
            const int bytes = static_cast<int>(m_drawing.size());
            closeSegment();
            m_sink->liveSegmentComplete({bytes, m_filterFlag, true});
            closeMonitor(QStringLiteral("end of the live ECG"));
            return Scan::Matched;
        }
        // The payload holds the number, the samples, then heart rate and voltage low and high.
        // Example: length 14 gives 10 sample bytes at p+4..p+13, heart rate at p+14, and lead-off
        // in bit 7 of p+16; lengths 2 and 3 carry neither.
        if (length >= 4) {
            const int samples = length - 4;
            m_sink->segmentBytes(m_buffer + p + 4, samples);
            appendDrawing(m_buffer + p + 4, samples);
            appendStatus(m_buffer + p + length, 3);
            tell(protocolevent::HeartRate{at(p + length)});
            const bool leadOff = (at(p + length + 2) & 0x80) != 0;
            if (leadOff != m_leadOff) {
                m_leadOff = leadOff;
                tell(protocolevent::LeadOff{leadOff});
            }
        }
        // A full segment is reported, and sendLiveDataAck opens the next one because
        // m_endOfSegment is set.
        if (m_drawing.size() >= kSegmentBytes) {
            m_endOfSegment = true;
            const int bytes = static_cast<int>(m_drawing.size());
            closeSegment();
            m_sink->liveSegmentComplete({bytes, m_filterFlag});
        }
        // Every data packet while a segment is open restarts the silence count.
        restartGapTimer(false);
    }
    sendLiveDataAck();
    return Scan::Matched;
}

void RecorderProtocol::sendLiveDataAck()
{
    // Set by a full segment; the next segment opens with an empty drawing before the
    // acknowledgement goes out.
    if (m_endOfSegment) {
        m_sink->nextSegmentOpened();
        m_segmentOpen = true;
        emptyDrawing();
        m_status.clear();
    }
    send(dataAcknowledgement(static_cast<quint8>(m_packetNumber), m_lastPacketOk ? 0 : 1));
}

RecorderProtocol::Scan RecorderProtocol::batteryAnswer(int p)
{
    if (at(p + 1) != TypeBattery || payloadLength(p) != 1 || !whole(p, 5) || !checkOk(p, 5))
        return Scan::Next;
    tell(protocolevent::Battery{at(p + 3)});
    // The answer re-arms the battery query.
    enableBattery();
    consume(p + 5);
    return Scan::Matched;
}

RecorderProtocol::Scan RecorderProtocol::typeDStream(int p)
{
    if (at(p + 1) != TypeTypeD)
        return Scan::Next;
    const int length = payloadLength(p);
    if (length < 4 || !whole(p, length + 4) || !isStreamPhase(at(p + 6)) || !checkOk(p, length + 4))
        return Scan::Next;
    const quint8 phase = at(p + 6);
    ++m_stats.streamPackets;
    stopGapTimer();
    // Any phase other than measuring starts a preparation when no phase runs or a measurement ran.
    // 0x50 and 0x51 open a segment if none is open, codes 0xA0..0xAF do not, and after a
    // measurement a new segment starts.
    if ((!m_phaseActive || (m_phaseActive && m_measuring)) && phase != kPhaseMeasure) {
        enableBattery();
        if (!(phase >= 0xA0 && phase <= 0xAF) && !m_segmentOpen)
            startLiveDSegment();
        if (m_phaseActive && m_measuring)
            startLiveDSegment();
        tell(protocolevent::PhasePrepare{});
        tell(protocolevent::DrawingReset{});
        m_phaseActive = true;
        m_measuring = false;
        emptyDrawing();
    }
    // The first measuring packet opens a segment if needed and switches the drawing to the
    // measurement.
    if (phase == kPhaseMeasure && !m_measuring) {
        if (!m_segmentOpen)
            startLiveDSegment();
        tell(protocolevent::PhaseMeasure{});
        tell(protocolevent::DrawingReset{});
        m_phaseActive = true;
        m_measuring = true;
        emptyDrawing();
    }
    consume(p + length + 4);
    if (length > 1) {
        // Samples begin at packet offset 9, length - 6 bytes. All phases are drawn until the
        // drawing is full, but only measuring bytes go to the open segment.
        if (m_drawing.size() < kSegmentBytes && length > 6) {
            if (phase == kPhaseMeasure && m_segmentOpen)
                m_sink->segmentBytes(m_buffer + p + 9, length - 6);
            appendDrawing(m_buffer + p + 9, length - 6);
        }
        // Lead-off is bit 7 of packet offset 8.
        const bool leadOff = length >= 6 && (at(p + 8) & 0x80) != 0;
        if (leadOff != m_leadOff) {
            m_leadOff = leadOff;
            tell(protocolevent::LeadOff{leadOff});
        }
        m_gapTicks = 0;
        m_gapHalfTicks = 0;
        // Silence is watched only while measuring and while the drawing is below a full segment.
        if (m_drawing.size() < kSegmentBytes && phase == kPhaseMeasure)
            restartGapTimer(true);
    }
    return Scan::Matched;
}

RecorderProtocol::Scan RecorderProtocol::typeDResult(int p)
{
    if (at(p + 1) != TypeTypeD)
        return Scan::Next;
    const int length = payloadLength(p);
    if (length < 15 || !whole(p, length + 4) || at(p + 6) != kPhaseResult || !checkOk(p, length + 4))
        return Scan::Next;
    stopGapTimer();
    tell(protocolevent::PhaseAnalyse{});
    consume(p + length + 4);
    TypeDMeasurement measurement;
    // The time is decoded from the whole packet at p, offsets 9 to 15.
    measurement.time = decodeResultTime(m_buffer + p);
    measurement.heartRate = at(p + 16);
    measurement.resultCode = at(p + 17);
    measurement.filterFlag = m_filterFlag;
    tell(protocolevent::TypeDResult{measurement.time, measurement.heartRate, measurement.resultCode});
    m_phaseActive = false;
    m_measuring = false;
    // The result ends the measurement and its segment before the sink gets it.
    m_endOfSegment = true;
    closeSegment();
    m_sink->typeDMeasurementComplete(measurement);
    return Scan::Matched;
}

void RecorderProtocol::startStoredTransfer(bool fresh)
{
    stopGapTimer();
    tell(protocolevent::TransferStarted{fresh, wallNow()});
    if (fresh) {
        m_finishRetries = 0;
        // Leaving an open segment is left to the sink's storedTransferStarted, so the flag is only
        // cleared here.
        m_segmentOpen = false; // the file side closes any open output file
    }
    m_sink->storedTransferStarted(fresh);
    m_endOfSegment = false;
    m_gapFree = true;
    m_lastAccepted = -1;
    m_transferRetries = 0;
    m_mode = ReceptionMode::Stored;
    // The status comes from m_lastPacketOk, which startPacket set just before.
    send(startAcknowledgement(m_lastPacketOk));
    // The start packet and everything after it in this read are discarded; scan sees m_bufferReset
    // and returns.
    emptyReceiveBuffer();
    m_assembly.clear();
    m_packetsAppended = 0;
    if (fresh) {
        emptyDrawing();
        m_status.clear();
        m_phaseActive = false;
        m_measuring = false;
    }
}

void RecorderProtocol::startLiveB(bool fresh)
{
    if (fresh) {
        m_sink->liveBStarted(true);
        m_segmentOpen = true;
    }
    tell(protocolevent::LiveStarted{fresh, m_filterFlag});
    m_endOfSegment = false;
    m_mode = ReceptionMode::LiveB;
    send(startAcknowledgement(m_lastPacketOk));
    emptyReceiveBuffer();
    if (fresh) {
        emptyDrawing();
        m_status.clear();
        tell(protocolevent::DrawingReset{});
        m_phaseActive = false;
        m_measuring = false;
        m_lastLiveNumber = -1;
    }
}

void RecorderProtocol::startLiveDSegment()
{
    m_sink->typeDSegmentStarted();
    m_segmentOpen = true;
    m_phaseActive = false;
    m_measuring = false;
    emptyDrawing();
    m_status.clear();
    m_mode = ReceptionMode::LiveD;
}

void RecorderProtocol::finishStoredTransfer()
{
    // Idle ends the transfer; RecorderPort returns the link to Waiting once the assembly's import
    // is over.
    m_mode = ReceptionMode::Idle;
    m_finishRetries = 0;
    emptyReceiveBuffer();
    m_assembly.clear();
    emptyDrawing();
    m_status.clear();
    m_sink->storedTransferFinished();
}

void RecorderProtocol::abort(const QString &why)
{
    tell(protocolevent::TransferAborted{why});
    // An abort requests closing and stops the reception, leaving Idle.
    closeMonitor(why);
}

void RecorderProtocol::closeMonitor(const QString &reason)
{
    tell(protocolevent::CloseRequested{reason});
    stop();
}

void RecorderProtocol::appendDrawing(const char *data, int size)
{
    // Bytes beyond kDrawingLimit are cut, and the sink hears only what was stored.
    const int room = kDrawingLimit - static_cast<int>(m_drawing.size());
    if (room > 0) {
        m_drawing.append(data, qMin(size, room));
        m_sink->drawingAppended(data, qMin(size, room));
    }
}

void RecorderProtocol::appendStatus(const char *data, int size)
{
    const int room = kStatusLimit - static_cast<int>(m_status.size());
    if (room > 0)
        m_status.append(data, qMin(size, room));
}

void RecorderProtocol::emptyDrawing()
{
    m_drawing.clear();
}

void RecorderProtocol::closeSegment()
{
    // Closing twice is harmless; the sink hears segmentClosed once per open segment.
    if (!m_segmentOpen)
        return;
    m_segmentOpen = false;
    m_sink->segmentClosed();
}

void RecorderProtocol::restartGapTimer(bool typeD)
{
    m_gapTicks = 0;
    m_gapHalfTicks = 0;
    m_gapTypeD = typeD;
    // Due one tick after the last time seen, with the silence count back at 0.
    m_gapTimerDueMs = m_nowMs + kGapTickMs;
}

void RecorderProtocol::advance(qint64 nowMs)
{
    m_nowMs = nowMs;
    // The loop catches up missed ticks: advance called three ticks late runs gapTick three times,
    // and the due time moves by whole ticks to keep the cadence.
    while (m_gapTimerDueMs >= 0 && nowMs >= m_gapTimerDueMs) {
        m_gapTimerDueMs += kGapTickMs;
        gapTick();
    }
    if (m_batteryDueMs >= 0 && nowMs >= m_batteryDueMs) {
        // The query is one-shot; a battery answer or other paths through enableBattery arm it
        // again.
        m_batteryDueMs = -1;
        if (m_mode != ReceptionMode::Idle)
            send(batteryQuery());
    }
}

void RecorderProtocol::gapTick()
{
    // kGapSilenceTicks ticks without data end the segment and the reception.
    if (++m_gapTicks >= kGapSilenceTicks) {
        closeSegment();
        closeMonitor(QStringLiteral("no data for 30 seconds"));
        return;
    }
    // Zeros are filled on every second tick only.
    if (++m_gapHalfTicks < 2)
        return;
    m_gapHalfTicks = 0;
    if (m_segmentOpen)
        m_sink->segmentGapFilled(kGapFillBytes);
    appendDrawing(kZeros, kGapFillBytes);
    appendStatus(kZeros, 3);
    m_stats.gapFillBytes += kGapFillBytes;
    tell(protocolevent::HeartRate{0});
    // A drawing of at least kSegmentBytes ends the segment. Live B reports it and opens the next
    // at once; type D only closes it.
    if (m_drawing.size() > kSegmentBytes - 1) {
        if (!m_gapTypeD) {
            const int bytes = static_cast<int>(m_drawing.size());
            closeSegment();
            m_sink->liveSegmentComplete({bytes, m_filterFlag});
            m_sink->nextSegmentOpened();
            m_segmentOpen = true;
            emptyDrawing();
            m_status.clear();
            tell(protocolevent::DrawingReset{});
        } else {
            closeSegment();
        }
    }
}

} // namespace mirvale
