/*
 * Exercises RecorderProtocol without a port: Link feeds reads through receive() at a millisecond
 * time it keeps by hand, and advance() moves that time so the protocol's timers fire. A
 * RecordingSink collects the events and segment or file calls the protocol reports, and
 * outgoingBytes() collects what it would send. Packets are built with the recorderpackets helpers,
 * so expected answers are written as those builders' output and compared byte for byte. The tests
 * cover the check byte and packet heads, version decoding, framing across and within reads, stored
 * transfers with numbering, gaps, damage and retries, live streams with segments and gap filling,
 * type D measurements, buffer overflow, port tests and the battery timer.
 */
#include "common/crc.h"
#include "common/lebytes.h"
#include "protocoltestutil.h"
#include "wireless/recorderpackets.h"
#include "wireless/recorderprotocol.h"

#include <QtTest>

using namespace mirvale;
using namespace mirvale::recorder;
using wirelesstest::outgoingBytes;
using wirelesstest::RecordingSink;
using wirelesstest::sampleBytes;
namespace pe = mirvale::protocolevent;

namespace {

// A fixed wall clock, so the clock answer and the port-test timestamps are known in advance.
const QDateTime kWall(QDate(2026, 3, 7), QTime(14, 5, 9, 250)); // a Saturday
// Twelve serial bytes; serialNumberText shows them in reverse order as hex, 0C first.
const QByteArray kSerial = QByteArray::fromHex("0102030405060708090A0B0C");

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A protocol with a recording sink, already waiting for the recorder.
struct Link
{
    RecordingSink sink;
    RecorderProtocol protocol{&sink};
    // The time starts at 1000 ms and moves only through wait(), so timer checks count from
    // start(now).
    qint64 now = 1000;

    Link()
    {
        protocol.setWallClock([] { return kWall; });
        protocol.start(now);
    }
    // Each feed is one read arriving at the current time.
    void feed(const QByteArray &bytes) { protocol.receive(bytes, now); }
    void wait(qint64 ms)
    {
        now += ms;
        protocol.advance(now);
    }
    // Returns what was sent since the previous call, so each check sees only the answers to the
    // latest feed.
    QByteArray sent() { return outgoingBytes(protocol); }

    // Starts a live type-B stream and drops the answers.
    void startLiveB()
    {
        // startPacket(false, true, ...) is the start that switches to LiveB, as
        // startPacketEndsTheScan checks.
        feed(startPacket(false, true, kSerial));
        sent();
    }
    void startStored(bool sendMode)
    {
        // The send-mode packet first changes the end-of-file rule of the stored transfer, compared
        // in storedWithoutSendModeNeedsGapFreePass.
        if (sendMode)
            feed(sendModePacket());
        feed(startPacket(true, false, kSerial));
        sent();
    }
};

} // namespace

class TstRecorderProtocol : public QObject
{
    Q_OBJECT

private slots:
    void versionQueryTailCrc();
    void outgoingPackets_data();
    void outgoingPackets();
    void versionDecoding_data();
    void versionDecoding();
    void shortVersionKeepsShownLabels();
    void twoPacketsInOneRead();
    void packetSplitAcrossReads_data();
    void packetSplitAcrossReads();
    void startPacketEndsTheScan();
    void storedTransferInOrder_data();
    void storedTransferInOrder();
    void storedGapAnsweredWithWantedNumber();
    void storedNumbersWrap_data();
    void storedNumbersWrap();
    void storedTransferOfMorePacketsThanNumbers_data();
    void storedTransferOfMorePacketsThanNumbers();
    void storedDamagedPacketResent();
    void storedDamagedAnsweredOnce();
    void storedDamagedSplitPacketAnswered();
    void storedWithoutSendModeNeedsGapFreePass();
    void storedRetriesAbort_data();
    void storedRetriesAbort();
    void storedFileTooLargeRefused();
    void liveDamagedPacketNotAnswered();
    void liveHeartRateAndLeadOff_data();
    void liveHeartRateAndLeadOff();
    void liveSegmentsEveryNineThousandBytes();
    void segmentFullInTheMiddleOfARead();
    void liveEndPacketClosesMonitor();
    void gapFillingAndSilence();
    void gapFillCompletesSegment();
    void testValuePacket_data();
    void testValuePacket();
    void overflowRule_data();
    void overflowRule();
    void clockAnswerFromWallClock();
    void typeDMeasurement();
    void typeDAnnouncementDuringStoredTransfer();
    void portTestLines_data();
    void portTestLines();
    void idleDiscardsBytes();
    void batteryTimer();
};

void TstRecorderProtocol::versionQueryTailCrc()
{
    const QByteArray head = hex("A51103000000");
    // The query is its head followed by one CRC byte computed over the whole head.
    QCOMPARE(versionQueryShort(), head + char(crc8Maxim(head)));
    // The same CRC computed bit by bit, independent of the table.
    quint8 crc = 0;
    for (char c : head) {
        quint8 byte = static_cast<quint8>(c);
        for (int i = 0; i < 8; ++i) {
            const bool mix = (crc ^ byte) & 1;
            crc >>= 1;
            // 0x8C is the reflected form of the CRC-8/MAXIM polynomial, so the register shifts
            // right and each byte enters least significant bit first, starting from 0.
            if (mix)
                crc ^= 0x8C;
            byte >>= 1;
        }
    }
    QCOMPARE(static_cast<quint8>(versionQueryShort().back()), crc);
}

void TstRecorderProtocol::outgoingPackets_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QByteArray>("head");
    QTest::newRow("version long") << versionQueryLong() << hex("A51106000000000000");
    QTest::newRow("send mode") << sendModeConfirmation() << hex("A5660100");
    QTest::newRow("start ack ok") << startAcknowledgement(true) << hex("A5550100");
    QTest::newRow("start ack bad") << startAcknowledgement(false) << hex("A5550101");
    QTest::newRow("data ack") << dataAcknowledgement(4, 1) << hex("A5AA020401");
    QTest::newRow("battery") << batteryQuery() << hex("A5FF0100");
    QTest::newRow("clock") << clockAnswer(kWall) << hex("A5330809050E0703EA0707");
}

void TstRecorderProtocol::outgoingPackets()
{
    QFETCH(QByteArray, packet);
    QFETCH(QByteArray, head);
    // Every outgoing packet is its head plus one trailing CRC-8/MAXIM byte over that head.
    QCOMPARE(packet.left(packet.size() - 1), head);
    QCOMPARE(static_cast<quint8>(packet.back()), crc8Maxim(head));
}

void TstRecorderProtocol::versionDecoding_data()
{
    // The payload length decides decoding: lengths 3, 6 and 8 decode, while 4, 5 and 7 leave both
    // versions empty and raise no Versions event.
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("decoded");
    QTest::addColumn<QString>("software");
    QTest::addColumn<QString>("hardware");
    QTest::newRow("L=3 hex digits") << hex("213100") << true << "2.1"
                                    << "3.1";
    QTest::newRow("L=6 bcd") << hex("010203150000") << true << "1.2.3.15"
                             << "0.0";
    QTest::newRow("L=6 bcd no leading zeros") << hex("100009990012") << true << "10.0.9.99"
                                              << "0.0";
    QTest::newRow("L=8 with letter") << QByteArray(hex("010204") + "B" + hex("0507120000")) << true << "1.2.4.B57"
                                     << "1.2";
    QTest::newRow("L=4 unchanged") << hex("01020304") << false << ""
                                   << "";
    QTest::newRow("L=5 unchanged") << hex("0102030405") << false << ""
                                   << "";
    QTest::newRow("L=7 unchanged") << hex("01020304050607") << false << ""
                                   << "";
    // A byte that is not BCD is shown as its hex digits.
    QTest::newRow("not bcd shown in hex") << hex("1A0203040500") << true << "1A.2.3.4"
                                          << "0.5";
}

void TstRecorderProtocol::versionDecoding()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, decoded);
    QFETCH(QString, software);
    QFETCH(QString, hardware);
    Link link;
    link.feed(versionAnswer(payload));
    // Even an undecoded answer counts as the device answering and is consumed whole.
    QVERIFY(link.protocol.deviceAnswered());
    QCOMPARE(link.protocol.pendingBytes(), 0);
    QCOMPARE(link.sink.count<pe::Versions>(), decoded ? 1 : 0);
    QCOMPARE(link.protocol.softwareVersion(), software);
    QCOMPARE(link.protocol.hardwareVersion(), hardware);
}

void TstRecorderProtocol::shortVersionKeepsShownLabels()
{
    Link link;
    link.feed(versionAnswer(hex("213100"))); // "2.1": first answer is shown
    QCOMPARE(link.protocol.softwareVersion(), QStringLiteral("2.1"));
    link.feed(versionAnswer(hex("314100")));
    QCOMPARE(link.protocol.softwareVersion(), QStringLiteral("2.1")); // "3.1" is shorter than 7: kept
    // The 8-byte answer gives a longer text and replaces both labels.
    link.feed(versionAnswer(QByteArray(hex("010204") + "B" + hex("0507120000"))));
    QCOMPARE(link.protocol.softwareVersion(), QStringLiteral("1.2.4.B57"));
    QCOMPARE(link.protocol.hardwareVersion(), QStringLiteral("1.2"));
}

void TstRecorderProtocol::twoPacketsInOneRead()
{
    Link link;
    link.startLiveB();
    const QByteArray first = liveDataPacket(0, sampleBytes(100, 1), 70, 2700, false);
    const QByteArray second = liveDataPacket(1, sampleBytes(100, 2), 71, 2700, false);
    const QByteArray third = liveDataPacket(2, sampleBytes(100, 3), 72, 2700, false);
    // Stray bytes before and between packets are skipped; the third packet is cut after 7 bytes,
    // so only the first two are complete in this read.
    link.feed(hex("0011") + first + hex("22") + second + third.left(7));
    // Each complete packet is acknowledged with its own number and status 0.
    QCOMPARE(link.sent(), dataAcknowledgement(0, 0) + dataAcknowledgement(1, 0));
    QCOMPARE(link.protocol.pending(), third.left(7)); // the prefix up to the end of the second is gone
    QCOMPARE(link.sink.segment, sampleBytes(100, 1) + sampleBytes(100, 2));
    QCOMPARE(link.protocol.status(), hex("468C0A478C0A"));
    // The rest of the third packet completes it from the pending bytes.
    link.feed(third.mid(7));
    QCOMPARE(link.sent(), dataAcknowledgement(2, 0));
    QCOMPARE(link.protocol.pendingBytes(), 0);
}

void TstRecorderProtocol::packetSplitAcrossReads_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("cut");
    // Cuts 1 to 5 fall in the first bytes of the packet, 60 inside the samples and 104 near its
    // end.
    for (int cut : {1, 2, 3, 4, 5, 60, 104}) {
        // 4 and 2 are this test's own codes for the live B case and the stored case.
        QTest::addRow("live B cut %d", cut) << 4 << cut;
        QTest::addRow("stored cut %d", cut) << 2 << cut;
    }
}

void TstRecorderProtocol::packetSplitAcrossReads()
{
    QFETCH(int, mode);
    QFETCH(int, cut);
    Link link;
    QByteArray packet;
    if (mode == 4) {
        link.startLiveB();
        packet = liveDataPacket(0, sampleBytes(100, 1), 70, 2700, false);
    } else {
        link.startStored(true);
        packet = storedDataPacket(0, QByteArray(100, 'x'));
    }
    // The cut must leave bytes for the second read.
    QVERIFY(cut < packet.size());
    link.feed(packet.left(cut));
    QCOMPARE(link.sent(), QByteArray()); // nothing answered for half a packet
    link.feed(packet.mid(cut));
    QCOMPARE(link.sent(), dataAcknowledgement(0, 0));
    QCOMPARE(link.protocol.pendingBytes(), 0);
    // Stored samples go to the assembly, live samples to the sink's open segment.
    if (mode == 2)
        QCOMPARE(link.protocol.assembly(), QByteArray(100, 'x'));
    else
        QCOMPARE(link.sink.segment, sampleBytes(100, 1));
}

void TstRecorderProtocol::startPacketEndsTheScan()
{
    Link link;
    const QByteArray after = liveDataPacket(0, sampleBytes(20, 1), 70, 2700, false);
    // One stray byte, the start packet and a data packet, all in one read.
    link.feed(hex("00") + startPacket(false, true, kSerial) + after);
    QCOMPARE(link.protocol.mode(), ReceptionMode::LiveB);
    QCOMPARE(link.sent(), startAcknowledgement(true));
    QCOMPARE(link.protocol.pendingBytes(), 0); // the bytes after it went with the buffer reset
    // Only the live start is reported; the data packet after it never reaches the sink.
    QCOMPARE(link.sink.calls, QStringList{QStringLiteral("live-start 1")});
    QCOMPARE(link.protocol.filterFlag(), 1);
    QCOMPARE(link.protocol.serialNumberText(), QStringLiteral("0C0B0A090807060504030201"));
}

void TstRecorderProtocol::storedTransferInOrder_data()
{
    QTest::addColumn<bool>("sendMode");
    QTest::addColumn<int>("perRead"); // packets per read
    QTest::newRow("send mode 1, one per read") << true << 1;
    QTest::newRow("send mode 1, five per read") << true << 5;
    QTest::newRow("plain, one per read") << false << 1;
    QTest::newRow("plain, all in few reads") << false << 7;
}

void TstRecorderProtocol::storedTransferInOrder()
{
    QFETCH(bool, sendMode);
    QFETCH(int, perRead);
    Link link;
    if (sendMode) {
        // The send-mode packet is answered with two confirmations.
        link.feed(sendModePacket());
        QCOMPARE(link.sent(), sendModeConfirmation() + sendModeConfirmation());
    }
    link.feed(startPacket(true, false, kSerial));
    QCOMPARE(link.protocol.mode(), ReceptionMode::Stored);
    QCOMPARE(link.sent(), startAcknowledgement(true));
    QByteArray file;
    for (int i = 0; i < 9796; ++i)
        file.append(static_cast<char>(i * 7 + i / 251));
    std::vector<QByteArray> packets;
    int number = 0;
    // 200-byte chunks give 49 data packets, numbered 0 to 48, the last holding 196 bytes.
    for (int at = 0; at < file.size(); at += 200)
        packets.push_back(storedDataPacket(static_cast<quint8>(number++), file.mid(at, 200)));
    // An empty packet numbered 49 ends the file.
    packets.push_back(storedDataPacket(static_cast<quint8>(number), {}));
    QByteArray expectedAcks;
    for (int i = 0; i <= number; ++i)
        expectedAcks += dataAcknowledgement(static_cast<quint8>(i), 0);
    QByteArray acks;
    // Packets are fed perRead at a time; the last read holds whatever is left.
    for (size_t i = 0; i < packets.size(); i += perRead) {
        QByteArray read;
        for (size_t k = i; k < qMin(packets.size(), i + perRead); ++k)
            read += packets[k];
        link.feed(read);
        acks += link.sent();
    }
    // Each packet, the end packet included, is acknowledged once with its own number and status 0:
    // 50 answers.
    QCOMPARE(acks, expectedAcks);
    QCOMPARE(link.sink.storedFile, file);
    QCOMPARE(link.sink.calls, QStringList({QStringLiteral("stored-start 1"), QStringLiteral("stored-file 9796"),
                                           QStringLiteral("stored-finish")}));
    // A complete file returns the protocol to Idle.
    QCOMPARE(link.protocol.mode(), ReceptionMode::Idle);
    const auto *received = link.sink.last<pe::StoredFileReceived>();
    QVERIFY(received);
    QCOMPARE(received->fileBytes, 9796);
    // packetsAppended counts the 49 data packets, not the end packet.
    QCOMPARE(received->packetsAppended, number);
}

void TstRecorderProtocol::storedGapAnsweredWithWantedNumber()
{
    Link link;
    link.startStored(true);
    for (int n = 0; n <= 3; ++n)
        link.feed(storedDataPacket(static_cast<quint8>(n), QByteArray(10, char('a' + n))));
    link.sent();
    QVERIFY(link.protocol.gapFree());
    // Packet 5 arrives while 4 is wanted.
    link.feed(storedDataPacket(5, QByteArray(10, 'f')));
    // The answer names the wanted number 4, with status 1.
    QCOMPARE(link.sent(), dataAcknowledgement(4, 1));
    QVERIFY(!link.protocol.gapFree());
    QCOMPARE(link.protocol.lastAcceptedNumber(), 3);
    QCOMPARE(link.protocol.assembly().size(), 40); // packet 5 not appended
    // The missing packet is now accepted in order, then the resent 5 and the end packet.
    link.feed(storedDataPacket(4, QByteArray(10, 'e')));
    QCOMPARE(link.sent(), dataAcknowledgement(4, 0));
    link.feed(storedDataPacket(5, QByteArray(10, 'f')) + storedDataPacket(6, {}));
    QCOMPARE(link.sent(), dataAcknowledgement(5, 0) + dataAcknowledgement(6, 0));
    // In send mode 1 the file is complete when the end comes in order.
    QCOMPARE(link.sink.storedFile, QByteArray("aaaaaaaaaabbbbbbbbbbccccccccccddddddddddeeeeeeeeeeffffffffff"));
}

void TstRecorderProtocol::storedNumbersWrap_data()
{
    QTest::addColumn<int>("packets");   // accepted in order before the one under test
    QTest::addColumn<int>("number");    // the number of the packet under test
    QTest::addColumn<int>("ackNumber"); // the answer
    QTest::addColumn<int>("ackStatus");
    QTest::addColumn<bool>("gapFree");
    // After 256 packets the last accepted number is 255, and 0 follows it modulo 256.
    QTest::newRow("255 then 0 is in order") << 256 << 0 << 0 << 0 << true;
    QTest::newRow("second wrap: 255 then 0") << 512 << 0 << 0 << 0 << true;
    QTest::newRow("after the wrap: 0 then 1") << 257 << 1 << 1 << 0 << true;
    // 1 after 255 skips 0, so 0 is asked for with status 1.
    QTest::newRow("255 then 1 skips one") << 256 << 1 << 0 << 1 << false;
    // A repeat of the packet just accepted asks for the next one; its status tells that the
    // repeat arrived intact.
    QTest::newRow("0 repeated after the wrap") << 257 << 0 << 1 << 0 << false;
    // After 260 packets the last accepted number is 259 & 0xFF = 3, so 4 is wanted and the stale
    // 200 gets status 1.
    QTest::newRow("a stale 200 after the wrap") << 260 << 200 << 4 << 1 << false;
}

// Packet numbers are 8 bits wide: the in-order test is taken modulo 256, so a transfer of more
// than 256 packets runs through the wrap like any other packet.
void TstRecorderProtocol::storedNumbersWrap()
{
    QFETCH(int, packets);
    QFETCH(int, number);
    QFETCH(int, ackNumber);
    QFETCH(int, ackStatus);
    QFETCH(bool, gapFree);
    Link link;
    link.startStored(true);
    for (int n = 0; n < packets; ++n)
        link.feed(storedDataPacket(static_cast<quint8>(n), QByteArray(1, 'x')));
    link.sent();
    QVERIFY(link.protocol.gapFree());
    // The last accepted number is the count minus one, taken modulo 256.
    QCOMPARE(link.protocol.lastAcceptedNumber(), (packets - 1) & 0xFF);
    link.feed(storedDataPacket(static_cast<quint8>(number), QByteArray(1, 'y')));
    QCOMPARE(link.sent(), dataAcknowledgement(static_cast<quint8>(ackNumber), static_cast<quint8>(ackStatus)));
    QCOMPARE(link.protocol.gapFree(), gapFree);
    // A packet is appended only when it is answered with its own number and status 0.
    QCOMPARE(link.protocol.assembly().size(), packets + (ackNumber == number && ackStatus == 0 ? 1 : 0));
    QCOMPARE(link.protocol.mode(), ReceptionMode::Stored);
}

void TstRecorderProtocol::storedTransferOfMorePacketsThanNumbers_data()
{
    QTest::addColumn<int>("chunk");
    // 9796 / 37 needs 265 data packets, plus the empty end packet.
    QTest::newRow("9796 bytes in 37-byte packets (266 packets)") << 37;
    // 980 data packets of 10 bytes, plus the end packet.
    QTest::newRow("9796 bytes in 10-byte packets (981 packets)") << 10;
    // 9796 data packets, so the numbers wrap 38 times.
    QTest::newRow("9796 bytes in 1-byte packets") << 1;
}

void TstRecorderProtocol::storedTransferOfMorePacketsThanNumbers()
{
    QFETCH(int, chunk);
    Link link;
    link.startStored(true);
    QByteArray file(9796, '\0');
    for (int i = 0; i < file.size(); ++i)
        file[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    int n = 0;
    for (int at = 0; at < file.size(); at += chunk, ++n) {
        link.feed(storedDataPacket(static_cast<quint8>(n), file.mid(at, chunk)));
        // Each packet is answered before the next one is fed, so a wrong answer points at its
        // packet.
        QCOMPARE(link.sent(), dataAcknowledgement(static_cast<quint8>(n), 0));
    }
    link.feed(storedDataPacket(static_cast<quint8>(n), {}));
    QCOMPARE(link.sent(), dataAcknowledgement(static_cast<quint8>(n), 0));
    QCOMPARE(link.sink.storedFile, file);
    QCOMPARE(link.sink.calls.last(), QStringLiteral("stored-finish"));
    QCOMPARE(link.protocol.mode(), ReceptionMode::Idle);
    // Numbers that repeat across the wraps never abort the transfer.
    QVERIFY(!link.sink.last<pe::TransferAborted>());
}

void TstRecorderProtocol::storedDamagedPacketResent()
{
    Link link;
    link.startStored(true);
    link.feed(storedDataPacket(0, "first") + storedDataPacket(1, "second"));
    link.sent();
    QByteArray damaged = storedDataPacket(2, "third");
    // Changing one byte inside the packet breaks its check byte.
    damaged[6] = 'X';
    link.feed(damaged);
    QCOMPARE(link.sent(), dataAcknowledgement(2, 1)); // the wanted packet again, not accepted
    QVERIFY(link.protocol.gapFree());                 // a damaged packet is no gap
    QCOMPARE(link.protocol.lastAcceptedNumber(), 1);
    link.feed(storedDataPacket(2, "third") + storedDataPacket(3, {}));
    QCOMPARE(link.sent(), dataAcknowledgement(2, 0) + dataAcknowledgement(3, 0));
    QCOMPARE(link.sink.storedFile, QByteArray("firstsecondthird"));
    // The one damaged packet was counted.
    QCOMPARE(link.protocol.stats().damagedStoredPackets, 1);
}

void TstRecorderProtocol::storedDamagedAnsweredOnce()
{
    Link link;
    link.startStored(true);
    link.feed(storedDataPacket(0, "first"));
    link.sent();
    QByteArray damaged = storedDataPacket(1, "second");
    // Only the check byte is changed, so the rest of the packet still parses as a whole packet.
    damaged[damaged.size() - 1] = char(damaged.back() ^ 0x55);
    link.feed(damaged);
    QCOMPARE(link.sent(), dataAcknowledgement(1, 1));
    QCOMPARE(link.protocol.pendingBytes(), damaged.size()); // not consumed
    link.feed(hex("00"));                                   // a later read rescans it
    // The damaged packet was already answered once, so the rescan sends nothing.
    QCOMPARE(link.sent(), QByteArray());
    link.feed(storedDataPacket(1, "second"));
    QCOMPARE(link.sent(), dataAcknowledgement(1, 0));
    // The good packet is accepted, and the damaged bytes before it go too.
    QCOMPARE(link.protocol.pendingBytes(), 0);
}

// A damaged packet that arrives in two reads is answered when its last bytes arrive, also when
// its first part holds bytes that look like a short damaged data packet (answered at once,
// since nothing tells them apart yet).
void TstRecorderProtocol::storedDamagedSplitPacketAnswered()
{
    Link link;
    link.startStored(true);
    link.feed(storedDataPacket(0, "first"));
    link.sent();
    QByteArray payload(60, 'p');
    payload.replace(10, 6, hex("A5AA02077777")); // a whole candidate with a wrong check byte
    QByteArray damaged = storedDataPacket(1, payload);
    // The flip at offset 40 lies past the first read's 30 bytes, so that read holds only the
    // look-alike as a complete candidate.
    damaged[40] = char(damaged.at(40) ^ 0x21);
    link.feed(damaged.left(30));
    QCOMPARE(link.sent(), dataAcknowledgement(1, 1)); // the look-alike inside
    link.feed(damaged.mid(30));
    QCOMPARE(link.sent(), dataAcknowledgement(1, 1)); // the packet itself: the recorder resends
    link.feed(storedDataPacket(1, payload));
    QCOMPARE(link.sent(), dataAcknowledgement(1, 0));
    QCOMPARE(link.protocol.pendingBytes(), 0);
    QCOMPARE(link.protocol.assembly(), QByteArray("first") + payload);
}

void TstRecorderProtocol::storedWithoutSendModeNeedsGapFreePass()
{
    Link link;
    link.startStored(false);
    // Packet 1 is missing: packet 2 and the end packet are both answered with the wanted 1 and
    // status 1.
    link.feed(storedDataPacket(0, "aa") + storedDataPacket(2, "cc") + storedDataPacket(3, {}));
    QCOMPARE(link.sent(), dataAcknowledgement(0, 0) + dataAcknowledgement(1, 1) + dataAcknowledgement(1, 1));
    QVERIFY(!link.sink.calls.contains(QStringLiteral("stored-finish")));
    QCOMPARE(link.protocol.mode(), ReceptionMode::Stored);
    QCOMPARE(link.protocol.finishRetries(), 1); // an end of file with gaps counts as one attempt
    // The recorder sends the file again, announced by a start packet: the transfer continues.
    link.feed(startPacket(true, false, kSerial));
    QCOMPARE(link.sent(), startAcknowledgement(true));
    // The new start clears the gap state.
    QVERIFY(link.protocol.gapFree());
    link.feed(storedDataPacket(0, "aa") + storedDataPacket(1, "bb") + storedDataPacket(2, "cc") +
              storedDataPacket(3, {}));
    QCOMPARE(link.sink.storedFile, QByteArray("aabbcc"));
    QCOMPARE(link.sink.calls.last(), QStringLiteral("stored-finish"));
    QCOMPARE(link.sink.calls.first(), QStringLiteral("stored-start 1"));
    // The second start is reported with 0, the first one with 1.
    QCOMPARE(link.sink.calls.at(1), QStringLiteral("stored-start 0"));
}

void TstRecorderProtocol::storedRetriesAbort_data()
{
    QTest::addColumn<bool>("sendMode");
    QTest::newRow("send mode 1: ten packets out of order") << true;
    QTest::newRow("plain: ten ends with gaps") << false;
}

void TstRecorderProtocol::storedRetriesAbort()
{
    QFETCH(bool, sendMode);
    Link link;
    link.startStored(sendMode);
    link.feed(storedDataPacket(0, "aa"));
    link.sent();
    // Nine failed attempts are each answered, and the transfer goes on.
    for (int attempt = 1; attempt <= 9; ++attempt) {
        link.feed(sendMode ? storedDataPacket(5, "xx") : storedDataPacket(2, "cc") + storedDataPacket(3, {}));
        QVERIFY(!link.sent().isEmpty());
        QCOMPARE(link.protocol.mode(), ReceptionMode::Stored);
    }
    // The tenth ends it: the protocol goes Idle and reports both an aborted transfer and a close
    // request.
    link.feed(sendMode ? storedDataPacket(5, "xx") : storedDataPacket(2, "cc") + storedDataPacket(3, {}));
    QCOMPARE(link.protocol.mode(), ReceptionMode::Idle);
    QVERIFY(link.sink.last<pe::TransferAborted>());
    QVERIFY(link.sink.last<pe::CloseRequested>());
    if (sendMode)
        QCOMPARE(link.sent(), QByteArray()); // the tenth is not answered
    QVERIFY(!link.sink.calls.contains(QStringLiteral("stored-finish")));
}

void TstRecorderProtocol::storedFileTooLargeRefused()
{
    Link link;
    link.startStored(true);
    const QByteArray chunk(250, 'z');
    int n = 0;
    // 250-byte packets are fed until the protocol leaves Stored; the cap of 200 ends the loop if
    // it never does.
    while (link.protocol.mode() == ReceptionMode::Stored && n < 200)
        link.feed(storedDataPacket(static_cast<quint8>(n++), chunk));
    QCOMPARE(link.protocol.mode(), ReceptionMode::Idle);
    // The abort comes on the packet that takes the assembly past kAssemblyLimit, and no file is
    // reported.
    QCOMPARE(n, RecorderProtocol::kAssemblyLimit / 250 + 1);
    QVERIFY(link.sink.last<pe::TransferAborted>());
    QVERIFY(!link.sink.calls.contains(QStringLiteral("stored-file 32750")));
}

void TstRecorderProtocol::liveDamagedPacketNotAnswered()
{
    Link link;
    link.startLiveB();
    QByteArray damaged = liveDataPacket(0, sampleBytes(100, 1), 70, 2700, false);
    // Flipping a sample byte breaks the check byte.
    damaged[20] = char(damaged.at(20) ^ 1);
    link.feed(damaged);
    // A damaged live packet gets no answer and adds no samples.
    QCOMPARE(link.sent(), QByteArray());
    QCOMPARE(link.sink.segment, QByteArray());
    link.feed(liveDataPacket(1, sampleBytes(100, 2), 70, 2700, false));
    QCOMPARE(link.sent(), dataAcknowledgement(1, 0));
    QCOMPARE(link.protocol.pendingBytes(), 0); // the damaged bytes went with the accepted prefix
    // Only the accepted packet is counted.
    QCOMPARE(link.protocol.stats().liveDataPackets, 1);
}

void TstRecorderProtocol::liveHeartRateAndLeadOff_data()
{
    QTest::addColumn<int>("heartRate");
    QTest::addColumn<bool>("leadOff");
    QTest::newRow("heart rate 0 (shown as --)") << 0 << false;
    QTest::newRow("heart rate 72") << 72 << false;
    QTest::newRow("lead off") << 65 << true;
}

void TstRecorderProtocol::liveHeartRateAndLeadOff()
{
    QFETCH(int, heartRate);
    QFETCH(bool, leadOff);
    Link link;
    link.startLiveB();
    link.feed(liveDataPacket(0, sampleBytes(40, 1), static_cast<quint8>(heartRate), 2650, leadOff));
    const auto *hr = link.sink.last<pe::HeartRate>();
    // The heart rate is reported as sent, zero included.
    QVERIFY(hr);
    QCOMPARE(hr->beatsPerMinute, heartRate);
    // LeadOff is reported only when the packet carries the flag.
    QCOMPARE(link.sink.count<pe::LeadOff>(), leadOff ? 1 : 0);
    // status() holds the packet's 2650 as a little-endian word at offset 1; bit 15 is masked off
    // before comparing.
    QCOMPARE(le::u16(link.protocol.status(), 1) & 0x7FFF, 2650);
}

void TstRecorderProtocol::liveSegmentsEveryNineThousandBytes()
{
    Link link;
    link.startLiveB();
    QByteArray all;
    // 200 packets of 100 bytes make 20000 bytes, which split at 9000 into two complete segments
    // and 2000 bytes still open.
    for (int n = 0; n < 200; ++n) {
        const QByteArray samples = sampleBytes(100, n);
        all += samples;
        link.feed(liveDataPacket(static_cast<quint8>(n), samples, 70, 2700, false));
        QCOMPARE(link.sent(), dataAcknowledgement(static_cast<quint8>(n), 0));
    }
    QCOMPARE(link.sink.completedSegments.size(), size_t(2));
    QCOMPARE(link.sink.completedSegments[0], all.left(9000));
    QCOMPARE(link.sink.completedSegments[1], all.mid(9000, 9000));
    QCOMPARE(link.sink.segment, all.mid(18000));
    QCOMPARE(link.sink.calls.count(QStringLiteral("segment-open")), 2);
    // drawing() holds the same 2000 bytes as the open segment.
    QCOMPARE(link.protocol.drawing().size(), 2000);
    // Consecutive numbers leave no live gap.
    QCOMPARE(link.protocol.stats().liveNumberGaps, 0);
}

void TstRecorderProtocol::segmentFullInTheMiddleOfARead()
{
    Link link;
    link.startLiveB();
    QByteArray all;
    QByteArray read;
    // 93 packets make 9300 bytes: packets 0 to 89 fill the 9000-byte segment, and 90 to 92 start
    // the next one.
    for (int n = 0; n < 93; ++n) {
        all += sampleBytes(100, n);
        read += liveDataPacket(static_cast<quint8>(n), sampleBytes(100, n), 70, 2700, false);
    }
    // The first read is 900 bytes, so the segment fills during the second read.
    link.feed(read.left(900));
    link.feed(read.mid(900));
    QCOMPARE(link.sink.completedSegments.size(), size_t(1));
    QCOMPARE(link.sink.completedSegments[0], all.left(9000));
    QCOMPARE(link.sink.calls.count(QStringLiteral("segment-open")), 1); // once, not for every later packet
    QCOMPARE(link.sink.segment, all.mid(9000));
}

void TstRecorderProtocol::liveEndPacketClosesMonitor()
{
    Link link;
    link.startLiveB();
    link.feed(liveDataPacket(0, sampleBytes(240, 1), 70, 2700, false));
    QCOMPARE(link.sent(), dataAcknowledgement(0, 0));
    link.feed(liveEndPacket(1));
    QCOMPARE(link.sent(), QByteArray()); // not acknowledged
    // The end packet closes the open segment and completes it with its 240 bytes.
    QCOMPARE(link.sink.calls.mid(1),
             QStringList({QStringLiteral("segment-close"), QStringLiteral("segment-complete 240")}));
    QCOMPARE(link.protocol.mode(), ReceptionMode::Idle);
    QVERIFY(link.sink.last<pe::CloseRequested>());
}

void TstRecorderProtocol::gapFillingAndSilence()
{
    Link link;
    link.startLiveB();
    link.feed(liveDataPacket(0, sampleBytes(100, 1), 70, 2700, false));
    link.sent();
    // The gap timer runs once live data has arrived.
    QVERIFY(link.protocol.gapTimerRunning());
    // The waits put ticks 167 ms apart; a fill of 50 zero bytes comes every second tick without
    // data.
    link.wait(166);
    QCOMPARE(link.sink.segment.size(), 100);
    link.wait(1); // first tick: nothing
    QCOMPARE(link.sink.segment.size(), 100);
    link.wait(167); // second tick: 50 zero bytes
    QCOMPARE(link.sink.segment.size(), 150);
    QCOMPARE(link.sink.segment.mid(100), QByteArray(50, '\0'));
    // Gap fills add nothing to status().
    QCOMPARE(link.protocol.status().size(), 6);
    // Data stops the timer and restarts the counting.
    link.feed(liveDataPacket(1, sampleBytes(100, 2), 70, 2700, false));
    // The data restarted the count, so this first tick adds nothing: 150 + 100 = 250.
    link.wait(167);
    QCOMPARE(link.sink.segment.size(), 250);
    // 180 ticks without data end the stream: the partial segment is closed, not completed.
    link.wait(RecorderProtocol::kGapTickMs * 179);
    QCOMPARE(link.protocol.mode(), ReceptionMode::Idle);
    QVERIFY(link.sink.calls.contains(QStringLiteral("segment-close")));
    QVERIFY(!link.sink.calls.join(' ').contains(QStringLiteral("segment-complete")));
    // The 179 further ticks reach the 180th without data; 89 fills came before it, one every
    // second tick.
    QCOMPARE(link.sink.segment.size(), 250 + 89 * 50);
    QVERIFY(link.sink.last<pe::CloseRequested>());
}

void TstRecorderProtocol::gapFillCompletesSegment()
{
    Link link;
    link.startLiveB();
    // 89 packets make 8900 bytes, 100 short of a segment.
    for (int n = 0; n < 89; ++n)
        link.feed(liveDataPacket(static_cast<quint8>(n), sampleBytes(100, n), 70, 2700, false));
    link.sent();
    QCOMPARE(link.protocol.drawing().size(), 8900);
    link.wait(167 * 4); // two fills of 50 bytes: 9000, above 8999
    QCOMPARE(link.sink.completedSegments.size(), size_t(1));
    QCOMPARE(link.sink.completedSegments[0].size(), 9000);
    // The last 100 bytes of the segment are the two fills.
    QCOMPARE(link.sink.completedSegments[0].right(100), QByteArray(100, '\0'));
    // The drawing empties with the completed segment; a new segment opens while LiveB goes on.
    QCOMPARE(link.protocol.drawing().size(), 0);
    QVERIFY(link.protocol.segmentOpen());
    QCOMPARE(link.protocol.mode(), ReceptionMode::LiveB);
}

void TstRecorderProtocol::testValuePacket_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // The text gives both bytes in hex and then their value, high byte first: 0x1234 = 4660,
    // 0x000A = 10.
    QTest::newRow("12 34") << hex("A5EE021234FF") << "12,34=4660";
    QTest::newRow("00 0A") << hex("A5EE02000AFF") << "00,0A=10";
    QTest::newRow("FF FF") << recorder::testValuePacket(0xFFFF) << "FF,FF=65535";
}

void TstRecorderProtocol::testValuePacket()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    Link link;
    link.feed(bytes);
    const auto *event = link.sink.last<pe::TestValue>();
    QVERIFY(event);
    QCOMPARE(event->text, text);
    QCOMPARE(link.protocol.drawing(), QByteArray() + bytes.at(4) + bytes.at(3)); // low byte first
    QCOMPARE(link.protocol.pendingBytes(), 0);
}

void TstRecorderProtocol::overflowRule_data()
{
    // The rows fit a limit of 3000 bytes: once pending plus arriving bytes reach 3000, the buffer
    // is emptied and one Overflow is reported.
    QTest::addColumn<int>("pending");
    QTest::addColumn<int>("arriving");
    QTest::addColumn<bool>("dropped");
    QTest::newRow("2999 in all stays") << 2500 << 499 << false;
    QTest::newRow("3000 in all empties") << 2500 << 500 << true;
    QTest::newRow("one byte over a full buffer") << 2999 << 1 << true;
    // 10 + 2900 = 2910 stays below 3000.
    QTest::newRow("a large read is taken in parts") << 10 << 2900 << false;
    // 10 + 2990 = 3000 reaches the limit.
    QTest::newRow("a large read fills the buffer") << 10 << 2990 << true;
}

void TstRecorderProtocol::overflowRule()
{
    QFETCH(int, pending);
    QFETCH(int, arriving);
    QFETCH(bool, dropped);
    Link link;
    link.startLiveB();
    // The pending bytes go in reads of at most 900, and the next check expects all of them to stay
    // pending.
    for (int left = pending; left > 0; left -= 900)
        link.feed(QByteArray(qMin(left, 900), '\x01'));
    QCOMPARE(link.protocol.pendingBytes(), pending);
    link.protocol.receive(QByteArray(arriving, '\x02'), link.now);
    QCOMPARE(link.protocol.pendingBytes(), dropped ? 0 : pending + arriving);
    QCOMPARE(link.sink.count<pe::Overflow>(), dropped ? 1 : 0);
    if (!dropped)
        return;
    // The link goes on after an overflow.
    link.feed(liveDataPacket(0, sampleBytes(10, 1), 70, 2700, false));
    // A packet after the overflow is acknowledged as usual.
    QCOMPARE(link.sent(), dataAcknowledgement(0, 0));
}

void TstRecorderProtocol::clockAnswerFromWallClock()
{
    Link link;
    link.feed(clockRequest());
    // The clock request is answered from the wall clock set in Link.
    QCOMPARE(link.sent(), clockAnswer(kWall));
    // The weekday byte counts Sunday as 1 and Saturday as 7.
    QCOMPARE(clockAnswer(kWall).at(10), char(7));            // Saturday
    QCOMPARE(clockAnswer(kWall.addDays(1)).at(10), char(1)); // Sunday
}

void TstRecorderProtocol::typeDMeasurement()
{
    Link link;
    link.feed(typeDAnnouncement());
    QCOMPARE(link.protocol.mode(), ReceptionMode::LiveD);
    QByteArray stream;
    // Five packets of the preparing phase come first, each with 60 sample bytes.
    for (int n = 0; n < 5; ++n)
        stream += typeDStreamPacket(static_cast<quint8>(n), kPhasePrepare, sampleBytes(60, n), false);
    // 160 * 60 = 9600 measuring bytes, more than the 9000 the segment keeps.
    QByteArray measured;
    for (int n = 0; n < 160; ++n) {
        const QByteArray samples = sampleBytes(60, 100 + n);
        measured += samples;
        // Only the packet with n == 3 carries the lead-off flag.
        stream += typeDStreamPacket(static_cast<quint8>(5 + n), kPhaseMeasure, samples, n == 3);
    }
    const QDateTime when(QDate(2025, 11, 30), QTime(23, 59, 58));
    // The result packet closes the measurement with its time, heart rate 77 and result code 3.
    stream += typeDResultPacket(when, 77, 3);
    link.feed(stream.left(1500));
    link.feed(stream.mid(1500));
    QCOMPARE(link.sent(), QByteArray()); // stream packets are never acknowledged
    QCOMPARE(link.sink.calls, QStringList({QStringLiteral("typed-segment"), QStringLiteral("segment-close"),
                                           QStringLiteral("typed-complete")}));
    QCOMPARE(link.sink.segment, measured.left(9000)); // only the measuring phase, up to 30 s
    QCOMPARE(link.sink.measurements.size(), size_t(1));
    QCOMPARE(link.sink.measurements[0].time, when);
    QCOMPARE(link.sink.measurements[0].heartRate, 77);
    QCOMPARE(link.sink.measurements[0].resultCode, 3);
    // Each phase is reported once, not once per packet.
    QCOMPARE(link.sink.count<pe::PhasePrepare>(), 1);
    QCOMPARE(link.sink.count<pe::PhaseMeasure>(), 1);
    QCOMPARE(link.sink.count<pe::LeadOff>(), 2);
    // The result packet ends the phase.
    QVERIFY(!link.protocol.phaseActive());
    QCOMPARE(link.protocol.pendingBytes(), 0);
    // A second measurement opens a new segment.
    link.feed(typeDStreamPacket(0, kPhasePrepare, sampleBytes(60, 1), false));
    QCOMPARE(link.sink.calls.last(), QStringLiteral("typed-segment"));
}

void TstRecorderProtocol::typeDAnnouncementDuringStoredTransfer()
{
    Link link;
    link.startStored(true);
    link.feed(storedDataPacket(0, "aa"));
    link.sent();
    link.feed(typeDAnnouncement());
    // A type D announcement switches to LiveD even in the middle of a stored transfer, and the
    // stored data is abandoned.
    QCOMPARE(link.protocol.mode(), ReceptionMode::LiveD);
    QCOMPARE(link.sink.calls.last(), QStringLiteral("stored-abandon"));
}

void TstRecorderProtocol::portTestLines_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("line");
    // The version line is "Ver", then the payload bytes in hex, then the CRC over head and payload
    // as two upper-case hex digits.
    QTest::newRow("version")
        << versionAnswer(hex("2131") + hex("00"))
        << QString("Ver 21 31 00 %1")
               .arg(QString::number(crc8Maxim(hex("A51103213100")), 16).toUpper().rightJustified(2, '0'));
    // The other answers give a number per packet kind and the wall-clock time as
    // hours:minutes:seconds:milliseconds.
    QTest::newRow("send mode") << sendModePacket() << "1 14:05:09:250";
    QTest::newRow("stored start") << startPacket(true, false, kSerial) << "2 14:05:09:250";
    QTest::newRow("live start") << startPacket(false, false, kSerial) << "3 14:05:09:250";
    QTest::newRow("clock") << clockRequest() << "4 14:05:09:250";
    QTest::newRow("type D") << typeDAnnouncement() << "5 14:05:09:250";
}

void TstRecorderProtocol::portTestLines()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, line);
    Link link;
    link.protocol.startPortTest();
    // Two stray bytes before the answer are skipped.
    link.feed(hex("0000") + answer);
    QVERIFY(link.protocol.deviceAnswered());
    QCOMPARE(link.sink.last<pe::DeviceAnswered>()->line, line);
    // After an answer the protocol stays in PortTest.
    QCOMPARE(link.protocol.mode(), ReceptionMode::PortTest);
    QCOMPARE(link.sent(), QByteArray()); // a port test answers nothing
}

void TstRecorderProtocol::idleDiscardsBytes()
{
    Link link;
    // After stop() every byte is discarded, even a start packet, and nothing is answered.
    link.protocol.stop();
    link.feed(startPacket(false, false, kSerial));
    QCOMPARE(link.protocol.mode(), ReceptionMode::Idle);
    QCOMPARE(link.protocol.pendingBytes(), 0);
    QCOMPARE(link.sent(), QByteArray());
}

void TstRecorderProtocol::batteryTimer()
{
    Link link;
    // start() was at 1000 ms; 999 ms later no query has gone out yet.
    link.wait(999);
    QCOMPARE(link.sent(), QByteArray());
    // The battery query goes out exactly 1000 ms after start.
    link.wait(1);
    QCOMPARE(link.sent(), batteryQuery()); // once after the monitor opened
    // With no answer, no further query follows in the next 5 s.
    link.wait(5000);
    QCOMPARE(link.sent(), QByteArray());
    link.startLiveB();
    link.feed(batteryAnswer(2));
    // The answer's level is reported as given.
    QCOMPARE(link.sink.last<pe::Battery>()->level, 2);
    link.wait(1000);
    QCOMPARE(link.sent(), batteryQuery()); // the next query a second after the answer
}

QTEST_GUILESS_MAIN(TstRecorderProtocol)
#include "tst_recorderprotocol.moc"
