// Long streams with random bytes and damaged packets mixed in: no intact packet is lost, the
// buffers stay bounded, nothing crashes. Runs in the sanitizer build as well.

#include "protocoltestutil.h"
#include "wireless/recorderpackets.h"
#include "wireless/recorderprotocol.h"

#include <QtTest>
#include <random>

using namespace mirvale;
using namespace mirvale::recorder;
using wirelesstest::RecordingSink;
using wirelesstest::sampleBytes;

namespace {

// The serial number carried by every start packet in these tests.
const QByteArray kSerial = QByteArray::fromHex("0102030405060708090A0B0C");

// A seeded Mersenne Twister, so each row produces the same stream, damage and read sizes on every
// run.
struct Noise
{
    std::mt19937 rng;
    explicit Noise(unsigned seed) : rng(seed) {}
    // Both ends are included, as with `std::uniform_int_distribution`.
    int range(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }
    // `range(0, 99)` has 100 values, so `chance(5)` is true for about 5 in 100 calls.
    bool chance(int percent) { return range(0, 99) < percent; }
    QByteArray bytes(int count)
    {
        QByteArray b(count, '\0');
        for (char &c : b)
            c = static_cast<char>(range(0, 255));
        return b;
    }
    // XOR with 1 to 255 always changes the byte. Indexes 0 to 2 are never hit; for a 10-byte
    // packet the index is 3 to 9. The packet needs at least 4 bytes.
    QByteArray damage(QByteArray packet)
    {
        const int at = range(3, static_cast<int>(packet.size()) - 1);
        packet[at] = static_cast<char>(packet.at(at) ^ range(1, 255));
        return packet;
    }
};

// Hands a stream to the protocol in reads of random size, as a port delivers it.
void feedInReads(RecorderProtocol &protocol, const QByteArray &stream, Noise &noise, int maxRead, QByteArray *answers)
{
    for (qsizetype at = 0; at < stream.size();) {
        const int n = noise.range(1, maxRead);
        protocol.receive(stream.constData() + at, qMin<qsizetype>(n, stream.size() - at), 0);
        // A failing `QVERIFY` here returns only from this helper, and callers must check for
        // failure themselves.
        QVERIFY(protocol.pendingBytes() < RecorderProtocol::kOverflowLimit);
        at += n;
        for (const auto &packet : protocol.takeOutgoing())
            *answers += packet.bytes;
    }
}

} // namespace

class TstWirelessNoise : public QObject
{
    Q_OBJECT

private slots:
    void liveStreamKeepsEveryIntactPacket_data();
    void liveStreamKeepsEveryIntactPacket();
    void typeDStreamKeepsEveryIntactPacket();
    void storedTransferCompletesThroughNoise();
    void everyStoredPacketAnsweredThroughNoise_data();
    void everyStoredPacketAnsweredThroughNoise();
    void randomBytesInEveryMode_data();
    void randomBytesInEveryMode();
};

void TstWirelessNoise::liveStreamKeepsEveryIntactPacket_data()
{
    QTest::addColumn<unsigned>("seed");
    QTest::addColumn<int>("maxRead");
    QTest::newRow("seed 1, small reads") << 1u << 64;
    QTest::newRow("seed 2, large reads") << 2u << 2000;
    QTest::newRow("seed 3, mixed reads") << 3u << 700;
}

// About 5% of the 3000 packets are damaged. Those must be skipped silently, while each intact one
// gets exactly one acknowledgement with its number, in order, and its samples appended to the
// segment.
void TstWirelessNoise::liveStreamKeepsEveryIntactPacket()
{
    QFETCH(unsigned, seed);
    QFETCH(int, maxRead);
    RecordingSink sink;
    sink.recordEvents = false;
    RecorderProtocol protocol(&sink);
    protocol.start(0);
    protocol.receive(startPacket(false, false, kSerial), 0);
    // The answer to the start packet is discarded, so `answers` is compared with data
    // acknowledgements only.
    protocol.takeOutgoing();
    Noise noise(seed);
    QByteArray stream;
    QByteArray samples;
    QByteArray expectedAnswers;
    int intact = 0;
    for (int n = 0; n < 3000; ++n) {
        stream += noise.bytes(noise.range(0, 40));
        // An even sample count from 20 to 120 bytes.
        const QByteArray s = sampleBytes(2 * noise.range(10, 60), n);
        // The packet number is truncated to 8 bits, so the 3000 numbers wrap past 255 several
        // times.
        const QByteArray packet = liveDataPacket(static_cast<quint8>(n), s, 70, 2700, false);
        if (noise.chance(5)) {
            stream += noise.damage(packet);
            continue;
        }
        ++intact;
        samples += s;
        expectedAnswers += dataAcknowledgement(static_cast<quint8>(n), 0);
        stream += packet;
    }
    QByteArray answers;
    feedInReads(protocol, stream, noise, maxRead, &answers);
    QCOMPARE(protocol.stats().liveDataPackets, qint64(intact));
    QCOMPARE(answers, expectedAnswers);
    QByteArray received;
    // Received samples are every completed segment followed by the one still open.
    for (const QByteArray &segment : sink.completedSegments)
        received += segment;
    received += sink.segment;
    QCOMPARE(received.size(), samples.size());
    QCOMPARE(received, samples);
    QCOMPARE(protocol.stats().bytesDropped, 0);
}

// Four prepare-phase packets, then 170 measure-phase packets of 60 bytes with about 5% damaged,
// then a result packet after noise. Only intact measure samples must reach the segment, compared
// with the first 9000 measured bytes, or all of them if fewer.
void TstWirelessNoise::typeDStreamKeepsEveryIntactPacket()
{
    RecordingSink sink;
    sink.recordEvents = false;
    RecorderProtocol protocol(&sink);
    protocol.start(0);
    Noise noise(7);
    QByteArray stream = typeDAnnouncement();
    QByteArray measured;
    for (int n = 0; n < 4; ++n)
        stream += typeDStreamPacket(static_cast<quint8>(n), kPhasePrepare, sampleBytes(60, n), false);
    for (int n = 0; n < 170; ++n) {
        stream += noise.bytes(noise.range(0, 30));
        const QByteArray packet = typeDStreamPacket(static_cast<quint8>(n), kPhaseMeasure, sampleBytes(60, n), false);
        if (noise.chance(5)) {
            stream += noise.damage(packet);
            continue;
        }
        measured += sampleBytes(60, n);
        stream += packet;
    }
    stream += noise.bytes(20) + typeDResultPacket(QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5)), 70, 2);
    QByteArray answers;
    protocol.receive(stream.left(60), 0); // the announcement alone: it ends its scan
    feedInReads(protocol, stream.mid(60), noise, 300, &answers);
    // The result packet must produce exactly one measurement.
    QCOMPARE(sink.measurements.size(), size_t(1));
    QCOMPARE(sink.segment, measured.left(9000));
}

// 20000 bytes in 200-byte packets make 100 data packets; an empty packet is appended after them,
// giving `last` = 100.
void TstWirelessNoise::storedTransferCompletesThroughNoise()
{
    RecordingSink sink;
    sink.recordEvents = false;
    RecorderProtocol protocol(&sink);
    protocol.start(0);
    Noise noise(11);
    QByteArray file = noise.bytes(20000);
    std::vector<QByteArray> packets;
    for (int at = 0; at < file.size(); at += 200)
        packets.push_back(storedDataPacket(static_cast<quint8>(packets.size()), file.mid(at, 200)));
    packets.push_back(storedDataPacket(static_cast<quint8>(packets.size()), {}));
    const int last = static_cast<int>(packets.size()) - 1;
    QByteArray answers;
    // The send-mode packet followed by a start packet with its first flag true puts the protocol
    // into stored reception.
    feedInReads(protocol, sendModePacket() + startPacket(true, false, kSerial), noise, 100, &answers);
    QCOMPARE(protocol.mode(), ReceptionMode::Stored);
    // A recorder in send mode 1: one packet, then the acknowledgement decides what comes next.
    int i = 0;
    int rounds = 0;
    // The 2000-round cap ends the loop if the transfer never finishes.
    while (rounds++ < 2000 && protocol.mode() == ReceptionMode::Stored) {
        QByteArray bytes = noise.bytes(noise.range(0, 30));
        bytes += noise.chance(10) ? noise.damage(packets[size_t(i)]) : packets[size_t(i)];
        answers.clear();
        feedInReads(protocol, bytes, noise, 120, &answers);
        if (answers.size() < 6)
            continue; // nothing recognised yet: the recorder sends again after its time-out
        // In the 6-byte acknowledgement the packet number is the third byte from the end and the
        // status the second, matching `ack.at(3)` and `ack.at(4)` below.
        const int number = static_cast<quint8>(answers.at(answers.size() - 3));
        const int status = static_cast<quint8>(answers.at(answers.size() - 2));
        // An acknowledgement with status 0 and the current number advances to the next packet. Any
        // other answer steps back by the 8-bit distance to the answered number. For example, i=5
        // and number 3 gives 3; i=5 with status 1 and number 5 stays at 5. The result stays within
        // 0 to `last`.
        if (status == 0 && number == (i & 0xFF))
            i = qMin(i + 1, last);
        else
            i = qBound(0, i - ((i - number) & 0xFF), last);
    }
    QCOMPARE(protocol.mode(), ReceptionMode::Idle);
    QCOMPARE(sink.storedFile, file);
    QVERIFY(sink.calls.contains(QStringLiteral("stored-finish")));
}

void TstWirelessNoise::everyStoredPacketAnsweredThroughNoise_data()
{
    QTest::addColumn<unsigned>("seed");
    QTest::addColumn<int>("maxNoise");
    QTest::addColumn<int>("maxRead");
    QTest::newRow("16 noise bytes, small reads") << 21u << 16 << 7;
    QTest::newRow("16 noise bytes, packet-sized reads") << 22u << 16 << 120;
    QTest::newRow("40 noise bytes, mixed reads") << 23u << 40 << 300;
    QTest::newRow("no noise, split reads") << 24u << 0 << 30;
}

// A recorder in send mode 1 waits for the answer to each packet before it sends the next one, so
// each packet, intact or damaged in its payload or check byte, must be answered as soon as it is
// whole: the intact one with its number and status 0, the damaged one with the wanted number and
// status 1, whatever noise came before it and however the port splits the bytes.
void TstWirelessNoise::everyStoredPacketAnsweredThroughNoise()
{
    QFETCH(unsigned, seed);
    QFETCH(int, maxNoise);
    QFETCH(int, maxRead);
    RecordingSink sink;
    sink.recordEvents = false;
    RecorderProtocol protocol(&sink);
    protocol.start(0);
    Noise noise(seed);
    // 9000 bytes in 30-byte packets make 300 data packets plus the empty one, so `last` = 300.
    const QByteArray file = noise.bytes(9000);
    std::vector<QByteArray> packets;
    for (int at = 0; at < file.size(); at += 30)
        packets.push_back(storedDataPacket(static_cast<quint8>(packets.size()), file.mid(at, 30)));
    packets.push_back(storedDataPacket(static_cast<quint8>(packets.size()), {}));
    const int last = static_cast<int>(packets.size()) - 1;
    QByteArray answers;
    feedInReads(protocol, sendModePacket() + startPacket(true, false, kSerial), noise, 100, &answers);
    QCOMPARE(protocol.mode(), ReceptionMode::Stored);
    int i = 0;
    int damagedSent = 0;
    for (int round = 0; round < 2000 && protocol.mode() == ReceptionMode::Stored; ++round) {
        const QByteArray bytes = noise.bytes(noise.range(0, maxNoise));
        QByteArray packet = packets[size_t(i)];
        const bool damage = noise.chance(15);
        if (damage) {
            // The payload or the check byte, as a line hit does; the frame's header stays.
            const int at = noise.range(4, static_cast<int>(packet.size()) - 1);
            packet[at] = static_cast<char>(packet.at(at) ^ noise.range(1, 255));
            ++damagedSent;
        }
        answers.clear();
        feedInReads(protocol, bytes + packet, noise, maxRead, &answers);
        // Each round's bytes must already produce an answer; no later byte may be needed to finish
        // the packet.
        QVERIFY2(answers.size() >= 6, qPrintable(QStringLiteral("packet %1 (%2) not answered")
                                                     .arg(i)
                                                     .arg(damage ? "damaged" : "intact")));
        const QByteArray ack = answers.right(6);
        const int number = static_cast<quint8>(ack.at(3));
        const int status = static_cast<quint8>(ack.at(4));
        // Both intact and damaged packets are answered with the current number modulo 256. A
        // damaged packet is sent again, as `i` only advances on an intact one.
        QCOMPARE(number, i & 0xFF);
        QCOMPARE(status, damage ? 1 : 0);
        if (!damage)
            i = qMin(i + 1, last);
    }
    QCOMPARE(protocol.mode(), ReceptionMode::Idle);
    // With a 15% chance over at least 301 rounds, more than 10 damaged packets shows the damaged
    // path was exercised.
    QVERIFY(damagedSent > 10);
    QCOMPARE(sink.storedFile, file);
}

// Each value is cast to `ReceptionMode` in the test.
void TstWirelessNoise::randomBytesInEveryMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("waiting") << 1;
    QTest::newRow("stored") << 2;
    QTest::newRow("live B") << 4;
    QTest::newRow("live D") << 5;
    QTest::newRow("port test") << -1;
}

void TstWirelessNoise::randomBytesInEveryMode()
{
    QFETCH(int, mode);
    RecordingSink sink;
    sink.recordEvents = false;
    RecorderProtocol protocol(&sink);
    protocol.start(0);
    // A different seed per mode, so each row sees its own stream.
    Noise noise(static_cast<unsigned>(100 + mode));
    // Bytes rich in sync bytes and packet types, so that many candidates are tried.
    QByteArray stream = noise.bytes(300000);
    // Every 2 to 40 bytes, a sync byte followed by one of these eight type bytes.
    const char types[] = {'\x11', '\x33', '\x55', '\x66', '\xAA', '\xDD', '\xEE', '\xFF'};
    for (qsizetype at = 0; at + 2 < stream.size(); at += noise.range(2, 40)) {
        stream[at] = static_cast<char>(kSync);
        stream[at + 1] = types[noise.range(0, 7)];
    }
    QByteArray answers;
    // 5000-byte chunks, with the mode set again before each one, since the stream may have moved
    // the protocol to another mode.
    for (qsizetype at = 0; at < stream.size(); at += 5000) {
        protocol.setMode(static_cast<ReceptionMode>(mode)); // stay in the mode under test
        feedInReads(protocol, stream.mid(at, 5000), noise, 1500, &answers);
        // Stops here if the helper's overflow check failed, as that failure returns only from the
        // helper.
        if (QTest::currentTestFailed())
            return;
        // The chunk's byte offset serves as the time, so time-outs can fire between chunks.
        protocol.advance(at); // timers run too
    }
    // After 300000 noisy bytes, each buffer must still be within its limit.
    QVERIFY(protocol.drawing().size() <= RecorderProtocol::kDrawingLimit);
    QVERIFY(protocol.assembly().size() <= RecorderProtocol::kAssemblyLimit);
    QVERIFY(protocol.status().size() <= RecorderProtocol::kStatusLimit);
}

QTEST_GUILESS_MAIN(TstWirelessNoise)
#include "tst_wirelessnoise.moc"
