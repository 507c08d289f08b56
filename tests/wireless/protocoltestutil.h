/*
 * Stands in for the assembly as a ProtocolSink. It logs each callback as a short text line in
 * `calls`, keeps the bytes it is handed, and stores each notified event unless `recordEvents` is
 * off. Segment bytes collect in `segment`, which is cleared when a live, next or type-D segment
 * starts. A completed live segment copies that buffer into `completedSegments`. count and last
 * query the event variants by type. The two free helpers join the protocol's outgoing packets and
 * make patterned sample bytes.
 */
#pragma once

// A protocol sink that records every call, for the state-machine tests and the end-to-end
// tests that watch the protocol from the side.

#include "wireless/recorderprotocol.h"

#include <QByteArray>
#include <QStringList>
#include <vector>

namespace wirelesstest {

class RecordingSink : public mirvale::ProtocolSink
{
public:
    QStringList calls;
    std::vector<mirvale::ProtocolEvent> events;
    QByteArray storedFile;
    QByteArray segment; // bytes of the open segment
    std::vector<QByteArray> completedSegments;
    std::vector<mirvale::TypeDMeasurement> measurements;
    // When false, notify drops events while the other callbacks still log.
    bool recordEvents = true;

    void storedTransferStarted(bool fresh) override { calls << QStringLiteral("stored-start %1").arg(fresh); }
    void storedFileComplete(const QByteArray &bytes) override
    {
        calls << QStringLiteral("stored-file %1").arg(bytes.size());
        storedFile = bytes;
    }
    void storedTransferFinished() override { calls << QStringLiteral("stored-finish"); }
    void storedFileAbandoned() override { calls << QStringLiteral("stored-abandon"); }
    void liveBStarted(bool fresh) override
    {
        calls << QStringLiteral("live-start %1").arg(fresh);
        segment.clear();
    }
    void nextSegmentOpened() override
    {
        calls << QStringLiteral("segment-open");
        segment.clear();
    }
    // Not logged in `calls`, so the call list stays short however the bytes are split.
    void segmentBytes(const char *data, qsizetype size) override { segment.append(data, size); }
    void segmentClosed() override { calls << QStringLiteral("segment-close"); }
    void liveSegmentComplete(const mirvale::LiveSegmentInfo &info) override
    {
        calls << QStringLiteral("segment-complete %1").arg(info.sampleBytes);
        // Copies the buffer as it stands; it is not cleared here, only when the next segment
        // starts.
        completedSegments.push_back(segment);
    }
    void typeDSegmentStarted() override
    {
        calls << QStringLiteral("typed-segment");
        segment.clear();
    }
    void typeDMeasurementComplete(const mirvale::TypeDMeasurement &m) override
    {
        calls << QStringLiteral("typed-complete");
        measurements.push_back(m);
    }
    void notify(const mirvale::ProtocolEvent &event) override
    {
        if (recordEvents)
            events.push_back(event);
    }

    template <class Event> int count() const
    {
        int n = 0;
        for (const auto &e : events)
            n += std::holds_alternative<Event>(e) ? 1 : 0;
        return n;
    }
    // Walks from the newest event backwards and returns nullptr when none has that type; the
    // pointer is only good until `events` changes.
    template <class Event> const Event *last() const
    {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (const Event *e = std::get_if<Event>(&*it))
                return e;
        return nullptr;
    }
};

// All bytes queued for the port, concatenated.
inline QByteArray outgoingBytes(mirvale::RecorderProtocol &protocol)
{
    QByteArray all;
    for (const auto &packet : protocol.takeOutgoing())
        all += packet.bytes;
    return all;
}

// `count` sample bytes of a recognisable pattern (12-bit samples around 2048).
inline QByteArray sampleBytes(int count, int seed)
{
    QByteArray bytes(count, '\0');
    for (int i = 0; i + 1 < count; i += 2) {
        // Values run from 1848 to 2247 and are stored low byte first; for example i = 0 and seed 1
        // give 2048 + 37 − 200 = 1885, stored as 0x5D, 0x07. With an odd count the last byte stays
        // zero.
        const int value = 2048 + ((i / 2 + seed * 37) % 400) - 200;
        bytes[i] = static_cast<char>(value & 0xFF);
        bytes[i + 1] = static_cast<char>(value >> 8);
    }
    return bytes;
}

} // namespace wirelesstest
