// The recorder protocol: bytes from the port with the time they arrive, through the state
// machine of the monitor (stored transfer, live type B, live type D, the port test), with its
// timers run as the time passes. No port and no timer: time is part of the input.
//
// Input: one byte choosing how the link starts (0 waiting for the recorder, 1 stored transfer,
// 2 live type B, 3 live type D, 4 port test), then steps, each opened by one byte c:
//   0x00 .. 0x7F  the next c + 1 bytes arrive now
//   0x80 .. 0xEF  (c - 0x80) x 100 ms pass; the timers due meanwhile run in order
//   0xF0          the link ends (an open live segment is handed over)
//   0xF1          the version query is queued
//   0xF2          the monitor closes and opens again
//   0xF3          60 s pass
//   0xF4 .. 0xFF  [length: u16, at most 8191] bytes arrive now in one read

#include "fuzzinput.h"
#include "wireless/recorderprotocol.h"

using namespace mirvale;

namespace {

// A sink that checks the bounds the file side relies on.
class CheckingSink : public ProtocolSink
{
public:
    qint64 segment = 0;
    void storedFileComplete(const QByteArray &bytes) override
    {
        FUZZ_CHECK(bytes.size() <= RecorderProtocol::kAssemblyLimit);
    }
    void liveBStarted(bool) override { segment = 0; }
    void nextSegmentOpened() override { segment = 0; }
    void typeDSegmentStarted() override { segment = 0; }
    void segmentBytes(const char *data, qsizetype size) override
    {
        FUZZ_CHECK(size >= 0 && (size == 0 || data != nullptr));
        segment += size;
    }
    void segmentGapFilled(qsizetype size) override
    {
        FUZZ_CHECK(size >= 0);
        segment += size;
    }
    void drawingAppended(const char *data, qsizetype size) override
    {
        FUZZ_CHECK(size >= 0 && (size == 0 || data != nullptr));
    }
    void liveSegmentComplete(const LiveSegmentInfo &info) override { FUZZ_CHECK(info.sampleBytes >= 0); }
    void notify(const ProtocolEvent &event) override
    {
        if (const auto *received = std::get_if<protocolevent::StoredFileReceived>(&event))
            FUZZ_CHECK(received->fileBytes >= 0 && received->fileBytes <= RecorderProtocol::kAssemblyLimit);
        else if (const auto *overflow = std::get_if<protocolevent::Overflow>(&event))
            FUZZ_CHECK(overflow->bytesDropped >= RecorderProtocol::kOverflowLimit);
    }
};

void checkBounds(const RecorderProtocol &protocol)
{
    FUZZ_CHECK(protocol.pendingBytes() >= 0 && protocol.pendingBytes() <= RecorderProtocol::kBufferSize);
    FUZZ_CHECK(protocol.assembly().size() <= RecorderProtocol::kAssemblyLimit);
    FUZZ_CHECK(protocol.drawing().size() <= RecorderProtocol::kDrawingLimit);
    FUZZ_CHECK(protocol.status().size() <= RecorderProtocol::kStatusLimit);
}

// Runs every timer due up to `target`, each at its own time.
void passTime(RecorderProtocol &protocol, qint64 &now, qint64 target)
{
    for (int guard = 0; guard < 100000; ++guard) {
        const qint64 due = protocol.nextDueMs();
        if (due < 0 || due > target)
            break;
        now = std::max(now, due);
        protocol.advance(now);
        (void)protocol.takeOutgoing();
    }
    now = target;
    protocol.advance(now);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzing::setUp();
    fuzzing::Input in(data, size);
    CheckingSink sink;
    RecorderProtocol protocol(&sink);
    protocol.setWallClock([] { return QDateTime(QDate(2026, 3, 12), QTime(8, 5, 9)); });
    qint64 now = 1000;
    const quint8 start = in.u8() % 5;
    if (start == 4) {
        protocol.startPortTest();
    } else {
        protocol.start(now);
        if (start == 1)
            protocol.setMode(ReceptionMode::Stored);
        else if (start == 2)
            protocol.setMode(ReceptionMode::LiveB);
        else if (start == 3)
            protocol.setMode(ReceptionMode::LiveD);
    }
    while (!in.atEnd()) {
        const quint8 c = in.u8();
        if (c < 0x80) {
            protocol.receive(in.bytes(size_t(c) + 1), now);
        } else if (c < 0xF0) {
            passTime(protocol, now, now + qint64(c - 0x80) * 100);
        } else if (c == 0xF0) {
            protocol.finishOpenLiveSegment();
        } else if (c == 0xF1) {
            protocol.queueVersionQuery();
        } else if (c == 0xF2) {
            protocol.stop();
            protocol.start(now);
        } else if (c == 0xF3) {
            passTime(protocol, now, now + 60000);
        } else {
            const size_t length = in.u16() % 8192;
            protocol.receive(in.bytes(length), now);
        }
        (void)protocol.takeOutgoing();
        checkBounds(protocol);
    }
    return 0;
}
