/*
 * Tests a wireless reception assembly by feeding recorder packets and advancing time through an
 * AssemblyFixture, then checking the assembly events, database rows and files that result. The
 * segment-file tests build a fixed-size segment file from sample bytes and SegmentScpFields. They
 * check its pointer table, section CRCs and field bytes, and read it back through convertScpFile.
 * The live type-B, type-D and stored-mode tests count RecordAdded, RecordExtended, SegmentLost and
 * import events as segments complete, fail or time out. Each test builds its own fixture, so no
 * reception state carries from one test to the next.
 */
#include "assemblyfixture.h"
#include "common/crc.h"
#include "common/lebytes.h"
#include "import/pageblock.h"
#include "import/recordfile.h"
#include "import/scpfile.h"
#include "import/scpreader.h"
#include "protocoltestutil.h"
#include "wireless/recorderpackets.h"
#include "wireless/segmentscp.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

using namespace mirvale;
using namespace mirvale::recorder;
using wirelesstest::AssemblyFixture;
using wirelesstest::sampleBytes;
using AKind = AssemblyEvent::Kind;

namespace {

const QByteArray kSerial = QByteArray::fromHex("A1A2A3A4A5A6A7A8A9AAABAC");

// A live type-B stream of `packets` packets of 100 sample bytes, numbered from `first`.
QByteArray livePackets(int first, int packets, QByteArray *samples = nullptr)
{
    QByteArray stream;
    for (int n = first; n < first + packets; ++n) {
        const QByteArray s = sampleBytes(100, n);
        if (samples)
            *samples += s;
        // The number is cast to quint8, so it wraps modulo 256: packet 256 goes out as 0.
        // fullDiskSegmentNotRegistered feeds 450 packets and still expects no live number gaps.
        stream += liveDataPacket(static_cast<quint8>(n), s, 70, 2700, false);
    }
    return stream;
}

// The section CRCs and the file CRC of a segment file are right.
void verifyCrcs(const QByteArray &file)
{
    // The first two bytes hold a CRC-CCITT over the rest of the file, and the next four hold the
    // file size.
    QCOMPARE(le::u16(file, 0), crcCcitt(file.constData() + 2, file.size() - 2));
    QCOMPARE(le::u32(file, 2), quint32(file.size()));
    // The pointer table starts at offset 22 and has six 10-byte entries: a u16 section id, a u32
    // length and a u32 one-based start. For example, an entry with start 7 gives zero-based offset
    // 6.
    for (int j = 0; j < 6; ++j) {
        const qint64 start = le::u32(file, 6 + 16 + 10 * j + 6) - 1;
        const qint64 length = le::u32(file, 6 + 16 + 10 * j + 2);
        // Each section header repeats its table id at +2 and its length at +4. It stores a CRC
        // over the section from +2 to its end.
        QCOMPARE(le::u16(file, start + 2), le::u16(file, 6 + 16 + 10 * j));
        QCOMPARE(le::u32(file, start + 4), quint32(length));
        QCOMPARE(le::u16(file, start), crcCcitt(file.constData() + start + 2, length - 2));
    }
}

} // namespace

class TstWirelessAssembly : public QObject
{
    Q_OBJECT

private slots:
    void segmentScpLayout_data();
    void segmentScpLayout();
    void segmentScpReadByTheReader_data();
    void segmentScpReadByTheReader();
    void writeSegmentScpFailsVisibly();
    void liveStreamExtendsOneRecord();
    void liveStreamEndPacketRegistersPartialSegment();
    void segmentNumberingRestartsAfter120();
    void fullDiskSegmentNotRegistered();
    void typeDMeasurementBecomesRecord();
    void typeDWithoutEcgNotRegistered();
    void typeDRecorderStopsMidMeasurement();
    void storedMeasurementImported();
    void storedImportGivesUpAfterFiveScans();
    void abandonedStoredFileCleared();
    void endReceptionDeletesScratch();
};

void TstWirelessAssembly::segmentScpLayout_data()
{
    QTest::addColumn<int>("sourceBytes");
    QTest::addColumn<bool>("liveB");
    QTest::newRow("full segment") << 9000 << true;
    // A negative count means that many zero bytes rather than generated samples (see the ternary
    // below).
    QTest::newRow("9000 zero bytes") << -9000 << true;
    // Only the first 9000 sample bytes fit in the file; the rest are dropped.
    QTest::newRow("slightly longer") << 9050 << true;
    // Sources shorter than 9000 bytes are zero-padded, so the file size stays fixed.
    QTest::newRow("short, padded") << 1234 << false;
    QTest::newRow("empty") << 0 << false;
}

void TstWirelessAssembly::segmentScpLayout()
{
    QFETCH(int, sourceBytes);
    QFETCH(bool, liveB);
    const QByteArray samples = sourceBytes < 0 ? QByteArray(-sourceBytes, '\0') : sampleBytes(sourceBytes, 3);
    SegmentScpFields fields;
    fields.start = QDateTime(QDate(2025, 12, 31), QTime(23, 59, 30));
    // Each case uses different field values, so the section 9 checks prove the fields are copied
    // through rather than fixed.
    fields.segmentNumber = liveB ? 7 : 1;
    fields.liveB = liveB;
    fields.resultCode = liveB ? 28 : 4;
    fields.heartRate = liveB ? 60 : 81;
    fields.filterFlag = 1;
    const QByteArray file = buildSegmentScp(samples, fields);
    QCOMPARE(file.size(), kSegmentScpSize);
    verifyCrcs(file);
    // A failing QCOMPARE inside verifyCrcs returns only from that helper, so the test must stop
    // here itself.
    if (QTest::currentTestFailed())
        return;
    // Pointer table: sections 0, 1, 2, 3, 6, 9 at 7, 83, 115, 145, 173, 9197.
    const int expected[6][3] = {{0, 76, 7}, {1, 32, 83}, {2, 30, 115}, {3, 28, 145}, {6, 9024, 173}, {9, 600, 9197}};
    for (int j = 0; j < 6; ++j) {
        // Entry j sits at 22 + 10j, with its length at +2 and its one-based start at +6, matching
        // the offsets verifyCrcs reads.
        QCOMPARE(int(le::u16(file, 22 + 10 * j)), expected[j][0]);
        QCOMPARE(int(le::u32(file, 24 + 10 * j)), expected[j][1]);
        QCOMPARE(int(le::u32(file, 28 + 10 * j)), expected[j][2]);
    }
    // 82, 114, 144 and 172 are the zero-based starts of sections 1, 2, 3 and 6. Adding 16 skips to
    // the data after each section's header.
    QCOMPARE(le::u8(file, 82 + 8), quint8(13));
    QCOMPARE(le::u16(file, 82 + 19), quint16(2025));
    // These fixed byte strings are compared whole against the expected section contents for every
    // row, so any change in field encoding shows up here.
    QCOMPARE(file.mid(82 + 16, 16), QByteArray::fromHex("190400E9070C1F1A0300173B1EFF0000"));
    QCOMPARE(file.mid(114 + 16, 14), QByteArray::fromHex("0100010000100100000008000000"));
    QCOMPARE(file.mid(144 + 16, 12), QByteArray::fromHex("010401000000941100000500"));
    QCOMPARE(file.mid(172 + 16, 8), QByteArray::fromHex("69090A1A00002823"));
    // The expected sample area is the source cut to 9000 bytes and zero-filled to 9000 bytes,
    // covering the long, short and empty rows alike.
    QByteArray lead = samples.left(9000);
    lead.append(QByteArray(9000 - lead.size(), '\0'));
    QCOMPARE(file.mid(172 + 24, 9000), lead);
    // Zero-based start of section 9, one less than its table pointer of 9197.
    const int s9 = 9196;
    QCOMPARE(int(le::u16(file, s9 + 19)), fields.heartRate);
    QCOMPARE(int(le::u8(file, s9 + 24)), 2);
    QCOMPARE(int(le::u8(file, s9 + 28)), fields.resultCode);
    QCOMPARE(int(le::u8(file, s9 + 32)), liveB ? 1 : 0);
    QCOMPARE(int(le::u16(file, s9 + 45)), fields.segmentNumber);
    QCOMPARE(int(le::u8(file, s9 + 87)), 1);
    // Everything from byte 88 to the end of the 600-byte section 9 must be zero.
    QCOMPARE(file.mid(s9 + 88), QByteArray(600 - 88, '\0'));
}

void TstWirelessAssembly::segmentScpReadByTheReader_data()
{
    QTest::addColumn<bool>("liveB");
    QTest::newRow("live type B: continuous page, live") << true;
    QTest::newRow("type D measurement: 30-second page") << false;
}

void TstWirelessAssembly::segmentScpReadByTheReader()
{
    QFETCH(bool, liveB);
    SegmentScpFields fields;
    fields.start = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
    fields.liveB = liveB;
    fields.resultCode = liveB ? 28 : 5;
    fields.heartRate = liveB ? 60 : 93;
    const QByteArray samples = sampleBytes(9000, 9);
    ScpFile scp(buildSegmentScp(samples, fields), ScpLayout::TypeB);
    ConversionState state;
    // The type-D case converts with liveRequest set, which the test expects to yield mode 1 rather
    // than the live mode 5.
    state.liveRequest = !liveB;
    ConvertedFile converted;
    convertScpFile(scp, ReaderKind::TypeB, state, &converted);
    QCOMPARE(converted.mode, liveB ? 5 : 1);
    QCOMPARE(converted.pages.size(), size_t(1));
    const PageBlock &page = converted.pages[0];
    QCOMPARE(int(page.header.year), 2026);
    QCOMPARE(int(page.header.hour), 3);
    QCOMPARE(int(page.header.second), 5);
    QCOMPARE(int(page.header.recordType), 1);
    QCOMPARE(int(page.header.family), 11);
    QCOMPARE(int(page.header.dataLength), 9000);
    QCOMPARE(int(page.header.resultCode), fields.resultCode);
    // Only the type-D page is checked for the heart rate from the fields.
    if (!liveB)
        QCOMPARE(int(page.header.heartRate), 93);
    // 12-bit samples around 2048 become 10-bit values around 512.
    const int raw = le::u16(samples, 0) & 0x0FFF;
    QCOMPARE(int(page.sampleWord(0)), int(roundHalfEven(raw / 4.0)));
}

void TstWirelessAssembly::writeSegmentScpFailsVisibly()
{
    QTemporaryDir dir;
    QString error;
    // A missing source must fail, with the error naming the source file.
    QVERIFY(!writeSegmentScp(dir.filePath("missing.dat"), dir.filePath("1.scp"), {}, &error));
    QVERIFY(error.contains("missing.dat"));
    QFile source(dir.filePath("1.dat"));
    QVERIFY(source.open(QIODevice::WriteOnly));
    source.write(sampleBytes(9000, 1));
    source.close();
    // An unwritable destination must fail, with the error naming the destination file.
    QVERIFY(!writeSegmentScp(source.fileName(), dir.filePath("no/such/dir/1.scp"), {}, &error));
    QVERIFY(error.contains("1.scp"));
    QVERIFY(writeSegmentScp(source.fileName(), dir.filePath("1.scp"), {}, &error));
    // A written file has the fixed segment size, even with default fields.
    QCOMPARE(QFileInfo(dir.filePath("1.scp")).size(), qint64(kSegmentScpSize));
}

void TstWirelessAssembly::liveStreamExtendsOneRecord()
{
    AssemblyFixture f;
    f.feed(startPacket(false, true, kSerial));
    QByteArray samples;
    // 95 seconds in packets of 100 bytes (1/3 s each).
    for (int n = 0; n < 285; ++n) {
        f.feed(livePackets(n, 1, &samples));
        f.wait(100);
    }
    // The first completed segment creates the record and the next two extend it, so 3 segments
    // give 90 s at 30 s each.
    QCOMPARE(f.count(AKind::RecordAdded), 1);
    QCOMPARE(f.count(AKind::RecordExtended), 2);
    QCOMPARE(f.assembly->segmentEntries(), 3);
    QCOMPARE(f.assembly->recordedSeconds(), 90);
    // The recorder stops: 30 s later the monitor closes, the partial segment is not registered.
    f.wait(31000);
    QCOMPARE(f.protocol.mode(), ReceptionMode::Idle);
    QCOMPARE(f.count(AKind::RecordAdded), 1);
    QCOMPARE(f.count(AKind::RecordExtended), 2);
    const auto rows = f.rows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].value("CLTime").toInt(), 90);
    QCOMPARE(rows[0].value("RecordType").toInt(), 1);
    QCOMPARE(rows[0].value("Mode").toInt(), 5);
    QCOMPARE(rows[0].value("DeviceType").toInt(), 11);
    QCOMPARE(rows[0].value("FilterMode").toInt(), 1);
    const QString file = f.assembly->currentLiveFile();
    // The live file sits in the patient's case directory and is named by the row's TFileName with
    // a .dat extension.
    QCOMPARE(file, f.dir.patientDir(f.patient.caseId) + "/" + rows[0].value("TFileName").toString() + ".dat");
    QCOMPARE(recordfile::pageCount(file, kSingleLeadBlockSize), 3);
    for (int k = 0; k < 3; ++k) {
        PageBlock page;
        QVERIFY(recordfile::readPage(file, 5, k, &page));
        QCOMPARE(int(page.header.recordType), 1);
        // Page k holds exactly bytes 9000k to 9000k+8999 of what was sent, converted sample by
        // sample.
        const QByteArray source = samples.mid(9000 * k, 9000);
        for (int i : {0, 1234, 4499}) {
            const int raw = le::u16(source, 2 * i) & 0x0FFF;
            QCOMPARE(int(page.sampleWord(i)), int(roundHalfEven(raw / 4.0)));
        }
    }
    // The first page starts 30 s before the first segment was complete.
    PageBlock first;
    QVERIFY(recordfile::readPage(file, 5, 0, &first));
    const QDateTime start = fromDbText(rows[0].value("StarTime").toString());
    QCOMPARE(start, QDateTime(QDate(2026, 2, 3), QTime(9, 59, 38))); // 10:00:08.9 less 30 s, to the second
}

void TstWirelessAssembly::liveStreamEndPacketRegistersPartialSegment()
{
    AssemblyFixture f;
    f.feed(startPacket(false, false, kSerial));
    // 100 packets are 10000 bytes: one full segment plus a 1000-byte remainder.
    f.feed(livePackets(0, 100));
    f.feed(liveEndPacket(100));
    QCOMPARE(f.protocol.mode(), ReceptionMode::Idle);
    QCOMPARE(f.count(AKind::RecordAdded), 1);
    QCOMPARE(f.count(AKind::RecordExtended), 1);
    // The end packet registers the 1000-byte remainder as a second segment, and it counts a full
    // 30 s, giving 60.
    QCOMPARE(f.rows().at(0).value("CLTime").toInt(), 60);
}

void TstWirelessAssembly::segmentNumberingRestartsAfter120()
{
    AssemblyFixture f;
    f.feed(startPacket(false, false, kSerial));
    QCOMPARE(f.assembly->currentSegmentPath(), f.assembly->segmentPath(1));
    // Leftovers of an interrupted run: 121 segment files.
    for (int n = 1; n <= 121; ++n) {
        QFile file(f.assembly->segmentPath(n));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // 90 packets of 100 bytes complete exactly one 9000-byte segment.
    f.feed(livePackets(0, 90));
    QCOMPARE(f.count(AKind::RecordAdded), 1);
    // The next segment restarted at 1.dat with the old files deleted.
    QCOMPARE(f.assembly->currentSegmentPath(), f.assembly->segmentPath(1));
    QVERIFY(!QFileInfo::exists(f.assembly->segmentPath(2)));
    QVERIFY(!QFileInfo::exists(f.assembly->segmentPath(120)));
    QVERIFY(QFileInfo::exists(f.assembly->segmentPath(121))); // beyond 120: not the assembly's to delete
    // Restarting the numbering also resets the segment entry count to zero.
    QCOMPARE(f.assembly->segmentEntries(), 0);
}

void TstWirelessAssembly::fullDiskSegmentNotRegistered()
{
    // The test needs a device whose writes always fail with no space.
    if (!QFileInfo::exists("/dev/full"))
        QSKIP("no /dev/full on this system");
    AssemblyFixture f;
    f.feed(startPacket(false, false, kSerial));
    // Packets 0-89 complete segment 1, so segment 2 is now being written.
    f.feed(livePackets(0, 90));
    // Segment 3 will be written to a device that is always full.
    QVERIFY(QFile::link("/dev/full", f.assembly->segmentPath(3)));
    f.feed(livePackets(90, 90));
    QCOMPARE(f.assembly->currentSegmentPath(), f.assembly->segmentPath(3));
    // Segment 3 completes but cannot be written, so it is reported lost and CLTime stays at 60.
    f.feed(livePackets(180, 90));
    QCOMPARE(f.count(AKind::SegmentLost), 1);
    QCOMPARE(f.rows().at(0).value("CLTime").toInt(), 60);
    // Every intact packet was still received and acknowledged.
    QCOMPARE(f.protocol.stats().liveDataPackets, 270);
    QCOMPARE(f.protocol.stats().liveNumberGaps, 0);
    // Space again: the segment already open on the full device is lost as well, the one after
    // it is registered.
    QFile::remove(f.assembly->segmentPath(3));
    f.feed(livePackets(270, 90));
    QCOMPARE(f.count(AKind::SegmentLost), 2);
    f.feed(livePackets(360, 90));
    // Packets 360-449 complete segment 5, which is registered: 1 record added, 2 extensions, 90 s.
    QCOMPARE(f.count(AKind::SegmentLost), 2);
    QCOMPARE(f.count(AKind::RecordExtended), 2);
    QCOMPARE(f.rows().at(0).value("CLTime").toInt(), 90);
    QCOMPARE(f.rows().size(), 1);
}

void TstWirelessAssembly::typeDMeasurementBecomesRecord()
{
    AssemblyFixture f;
    f.feed(typeDAnnouncement());
    QByteArray stream;
    // Three prepare-phase packets come before the measurement.
    for (int n = 0; n < 3; ++n)
        stream += typeDStreamPacket(static_cast<quint8>(n), kPhasePrepare, sampleBytes(60, n), false);
    // 160 measure packets of 60 bytes are 9600 bytes, numbered 3 to 162 after the prepare packets.
    for (int n = 0; n < 160; ++n)
        stream += typeDStreamPacket(static_cast<quint8>(3 + n), kPhaseMeasure, sampleBytes(60, n), false);
    const QDateTime when(QDate(2025, 6, 7), QTime(8, 9, 10));
    // The result packet supplies the start time, heart rate and the value stored as JH_reNo, all
    // checked in the row below.
    stream += typeDResultPacket(when, 88, 3);
    f.feed(stream);
    QCOMPARE(f.count(AKind::RecordAdded), 1);
    const auto rows = f.rows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(fromDbText(rows[0].value("StarTime").toString()), when);
    QCOMPARE(rows[0].value("Hr").toInt(), 88);
    QCOMPARE(rows[0].value("JH_reNo").toInt(), 3);
    QCOMPARE(rows[0].value("RecordType").toInt(), 1);
    QCOMPARE(rows[0].value("Mode").toInt(), 1);
    // A type-D measurement is registered as a single 30-second page.
    QCOMPARE(rows[0].value("CLTime").toInt(), 30);
}

void TstWirelessAssembly::typeDWithoutEcgNotRegistered()
{
    AssemblyFixture f;
    f.feed(typeDAnnouncement());
    // Only a prepare packet is sent, so no measurement data reaches the result packet.
    f.feed(typeDStreamPacket(0, kPhasePrepare, sampleBytes(60, 1), false));
    f.feed(typeDResultPacket(QDateTime(QDate(2025, 6, 7), QTime(8, 9, 10)), 88, 3));
    QCOMPARE(f.count(AKind::SegmentLost), 1);
    QCOMPARE(f.rows().size(), 0);
}

void TstWirelessAssembly::typeDRecorderStopsMidMeasurement()
{
    AssemblyFixture f;
    f.feed(typeDAnnouncement());
    f.feed(typeDStreamPacket(0, kPhasePrepare, sampleBytes(60, 0), false));
    for (int n = 1; n <= 50; ++n) {
        f.feed(typeDStreamPacket(static_cast<quint8>(n), kPhaseMeasure, sampleBytes(60, n), false));
        f.wait(100);
    }
    // The gap timer is armed while measure packets arrive without a result.
    QVERIFY(f.protocol.gapTimerRunning());
    f.wait(31000); // no result packet comes
    QCOMPARE(f.protocol.mode(), ReceptionMode::Idle);
    // After the timeout the open segment is closed and nothing is registered.
    QVERIFY(!f.protocol.segmentOpen());
    QCOMPARE(f.rows().size(), 0);
    QCOMPARE(f.count(AKind::RecordAdded), 0);
}

void TstWirelessAssembly::storedMeasurementImported()
{
    AssemblyFixture f;
    // A recorder's type B continuous page, as the segment writer lays it out.
    SegmentScpFields fields;
    fields.start = QDateTime(QDate(2024, 4, 5), QTime(6, 7, 8));
    fields.resultCode = 3;
    fields.heartRate = 66;
    // The stored transfer carries a segment file built the same way as the live segments.
    const QByteArray file = buildSegmentScp(sampleBytes(9000, 4), fields);
    f.feed(sendModePacket());
    f.feed(startPacket(true, false, kSerial));
    int n = 0;
    // The file is sent in 240-byte chunks with increasing packet numbers; an empty packet marks
    // the end.
    for (int at = 0; at < file.size(); at += 240)
        f.feed(storedDataPacket(static_cast<quint8>(n++), file.mid(at, 240)));
    f.feed(storedDataPacket(static_cast<quint8>(n), {}));
    QCOMPARE(f.protocol.mode(), ReceptionMode::Idle);
    // The transfer ends in Idle, with the import still pending until the timer runs.
    QVERIFY(f.assembly->importPending());
    QFile stored(f.assembly->storedFilePath());
    QVERIFY(stored.open(QIODevice::ReadOnly));
    // The received bytes are written out unchanged to the stored file path.
    QCOMPARE(stored.readAll(), file);
    QVERIFY(QFileInfo::exists(f.assembly->storedArea() + "/readme.txt"));
    // One second later the import has run, and its row keeps the file's start time and mode 5.
    f.wait(1000);
    QVERIFY(!f.assembly->importPending());
    QCOMPARE(f.count(AKind::StoredImported), 1);
    const auto rows = f.rows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(fromDbText(rows[0].value("StarTime").toString()), fields.start);
    QCOMPARE(rows[0].value("Mode").toInt(), 5);
}

void TstWirelessAssembly::storedImportGivesUpAfterFiveScans()
{
    AssemblyFixture f;
    f.feed(startPacket(true, false, kSerial));
    // 100 'x' bytes followed by an empty end packet leave a stored file that cannot be imported.
    f.feed(storedDataPacket(0, QByteArray(100, 'x')) + storedDataPacket(1, {}));
    QVERIFY(f.assembly->importPending());
    // Six one-second waits allow five retry events and then a final failure, after which the
    // import is no longer pending.
    for (int i = 0; i < 6; ++i)
        f.wait(1000);
    QVERIFY(!f.assembly->importPending());
    QCOMPARE(f.count(AKind::StoredImportRetry), 5);
    QCOMPARE(f.count(AKind::StoredImportFailed), 1);
    QCOMPARE(f.rows().size(), 0);
}

void TstWirelessAssembly::abandonedStoredFileCleared()
{
    AssemblyFixture f;
    f.feed(startPacket(true, false, kSerial));
    // The stored transfer is left unfinished, with no end packet.
    f.feed(storedDataPacket(0, QByteArray(100, 'x')));
    QVERIFY(QFileInfo::exists(f.assembly->storedFilePath()));
    // A live start packet switches to LiveB, deleting the unfinished stored file.
    f.feed(startPacket(false, false, kSerial));
    QCOMPARE(f.protocol.mode(), ReceptionMode::LiveB);
    QVERIFY(!QFileInfo::exists(f.assembly->storedFilePath()));
    // The stored area keeps its four ECG_0 to ECG_3 subdirectories after the cleanup.
    for (int d = 0; d < 4; ++d)
        QVERIFY(QFileInfo(f.assembly->storedArea() + QString("/ECG_%1").arg(d)).isDir());
}

void TstWirelessAssembly::endReceptionDeletesScratch()
{
    AssemblyFixture f;
    f.feed(startPacket(false, false, kSerial));
    f.feed(livePackets(0, 10));
    // Ending reception removes both the segment area and the stored area from disk.
    f.assembly->endReception();
    QVERIFY(!QFileInfo::exists(f.assembly->segmentArea()));
    QVERIFY(!QFileInfo::exists(f.assembly->storedArea()));
}

// A test main without a GUI application object, since these tests use no widgets.
QTEST_GUILESS_MAIN(TstWirelessAssembly)
#include "tst_wirelessassembly.moc"
