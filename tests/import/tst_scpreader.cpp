// The SCP-ECG readers on storages written by the generator: every family, version and mode
// read back into exactly the page blocks and record table entries the reading rules give;
// the edge cases of those rules; and storages with missing or damaged files.

#include "importtestutil.h"

#include "common/lebytes.h"
#include "import/importscan.h"
#include "import/recordfile.h"
#include "import/scpreader.h"
#include "import/scptext.h"
#include "storagegen/ecgsynth.h"
#include "storagegen/scpbuilder.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace mirvale;
using namespace importtest;
using storagegen::ScpContent;

Q_DECLARE_METATYPE(mirvale::ImportError)

namespace {

// A fixed seed of 42 makes every storage the same on each run. `modes` is a comma list, so "1,5"
// becomes {1, 5}.
StorageOptions options(RecordFamily family, const QString &version, const QString &modes, int records, int pages)
{
    StorageOptions o;
    o.family = family;
    o.version = version;
    o.records = records;
    o.pages = pages;
    o.seed = 42;
    for (const QString &m : modes.split(QLatin1Char(',')))
        o.modes.push_back(m.toInt());
    return o;
}

// Both the error name and its message go into failure output, so a failed scan shows which rule
// stopped it.
QString statusText(const ImportStatus &s)
{
    return errorName(s.code) + QStringLiteral(": ") + s.message();
}

// The SCP file of record `r` (1-based), file `f` (0-based) of a generated storage.
const ManifestFile &fileOf(const GeneratedStorage &s, int r, int f)
{
    // Converts the 1-based record number and the 0-based file position into vector indices.
    return s.records[static_cast<size_t>(r - 1)].files[static_cast<size_t>(f)];
}

} // namespace

class TstScpReader : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();

    void typeBSampleWord_data();
    void typeBSampleWord();
    void typeBSampleThroughReader();
    void typeDResultCapped();
    void trendMean_data();
    void trendMean();
    void spo2TwoPageFile();
    void typeD12StartShift_data();
    void typeD12StartShift();
    void invalidTimes_data();
    void invalidTimes();

    void recordTypeAfterLiveContinuous();
    void liveRequestMarksNextThirtySecondPage();
    void appendVariant();
    void progressPerFile();

    void missingFile_data();
    void missingFile();
    void damagedFile_data();
    void damagedFile();
    void crcMismatch_data();
    void crcMismatch();
    void fileNumberWithoutDirectory_data();
    void fileNumberWithoutDirectory();
    void moreThan128BeatMarks();
    void moreThan128BeatMarksInPairedFile();
    void unknownMeasuringForm();
    void indexLargerThanRecordTable();
    void randomDamageNeverCrashes_data();
    void randomDamageNeverCrashes();
};

void TstScpReader::roundTrip_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("modes");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("filesPerDir");
    QTest::addColumn<bool>("versionLine");
    QTest::addColumn<bool>("live");

    // 11 and 13 are the family codes the tests use for type B and type D, the same codes the
    // readers' messages print. filesPerDir is the number of files per storage directory. Rows
    // whose file count exceeds it, such as 3 × 80 pages at 200 per directory, continue into a
    // second directory, which the row names call ECG_1.
    const int b = 11, d = 13;
    QTest::newRow("B modes 1,5") << b << ""
                                 << "1,5" << 4 << 3 << 300 << true << false;
    QTest::newRow("B mode 1") << b << ""
                              << "1" << 3 << 1 << 300 << true << false;
    QTest::newRow("B mode 5 live first") << b << ""
                                         << "5,1,5" << 3 << 2 << 300 << true << true;
    QTest::newRow("B mode 5, M 200, into ECG_1") << b << ""
                                                 << "5" << 3 << 80 << 200 << true << false;
    QTest::newRow("D 1.2 modes 1,3,5") << d << "1.2"
                                       << "1,3,5" << 3 << 3 << 450 << true << false;
    QTest::newRow("D 1.2 without Version line") << d << "1.2"
                                                << "5,1" << 2 << 4 << 450 << false << false;
    // 460 one-page files exceed 450 per directory, so this record crosses into the next directory.
    QTest::newRow("D 1.2 mode 5 into ECG_1") << d << "1.2"
                                             << "5" << 1 << 460 << 450 << true << false;
    QTest::newRow("D SpO2 modes 1,3,5, odd pages") << d << "2.1"
                                                   << "1,3,5" << 3 << 5 << 450 << true << false;
    QTest::newRow("D SpO2 mode 5, even pages") << d << "2.1"
                                               << "5" << 2 << 6 << 450 << true << false;
    QTest::newRow("D SpO2 mode 3") << d << "V2.08 build 7"
                                   << "3" << 1 << 4 << 450 << true << false;
    // SpO2 files hold two pages each (see spo2TwoPageFile), so 910 pages make 455 files, again
    // more than 450 per directory.
    QTest::newRow("D SpO2 mode 5 into ECG_1") << d << "2.1"
                                              << "5" << 1 << 910 << 450 << true << false;
}

void TstScpReader::roundTrip()
{
    QFETCH(int, family);
    QFETCH(QString, version);
    QFETCH(QString, modes);
    QFETCH(int, records);
    QFETCH(int, pages);
    QFETCH(int, filesPerDir);
    QFETCH(bool, versionLine);
    QFETCH(bool, live);

    Workspace ws;
    StorageOptions o = options(static_cast<RecordFamily>(family), version, modes, records, pages);
    o.filesPerDir = filesPerDir;
    o.versionLine = versionLine;
    o.liveContinuous = live;
    const GeneratedStorage storage = storagegen::generateStorage(ws.storageRoot, o);
    QVERIFY2(storage.ok, qPrintable(storage.error));

    // Runs the whole import from the generated storage into the workspace. Everything below checks
    // its table and scratch files.
    const ScanResult scan = runImportScan(ws.dir, ws.storageRoot);
    QVERIFY2(scan.status.ok(), qPrintable(statusText(scan.status)));
    QCOMPARE(scan.kind, kindOf(storage));
    // The generator marks "no version" with an empty string, and the index must then have a null
    // version.
    QCOMPARE(scan.index.version, storage.version.isEmpty() ? QString() : storage.version);
    QCOMPARE(scan.read.usableRecords(), static_cast<int>(storage.records.size()));

    ExpectedRun run;
    for (const ManifestRecord &record : storage.records) {
        // `run` is shared across the loop, so the expectation for a record can depend on the
        // records before it. That is why the records are visited in storage order.
        const std::vector<PageBlock> expected = expectedRecordPages(storage, record, run);
        const QString scratch = ScpReader(ws.dir.tmpda()).scratchFile(record.number);
        // The scratch file must hold exactly one block per expected page, with no partial block.
        QCOMPARE(QFileInfo(scratch).size(), qint64(expected.size()) * blockSizeForMode(record.mode));
        const std::vector<PageBlock> actual = readAllPages(scratch, record.mode);
        QCOMPARE(actual.size(), expected.size());
        QCOMPARE(static_cast<int>(actual.size()), record.pages);
        QByteArray allSamples, allWords;
        for (size_t k = 0; k < actual.size(); ++k) {
            comparePage(actual[k], expected[k]);
            // Stops at the first differing page and names it, instead of repeating the same
            // failure for every page after it.
            if (QTest::currentTestFailed()) {
                qWarning("record %d page %d", record.number, int(k));
                return;
            }
            // What the recorder measured: page k starts 30 k seconds into the record, and
            // every R mark has its beat result.
            QCOMPARE(madeValid(actual[k].header.rawDateTime()), record.start.addSecs(30 * qint64(k)));
            int entries = 0;
            // Beat results are counted up to the first entry whose first byte is zero, capped at
            // kBeatResultEntries. Each page must have as many R marks as that count.
            while (entries < kBeatResultEntries && actual[k].beatResults[4 * entries] != 0)
                ++entries;
            QCOMPARE(actual[k].rWaveCount(), entries);
            allSamples += actual[k].samples;
        }
        // For type D, the sample areas of all pages, joined, must equal the files' sample words
        // joined, unchanged. Type B words go through typeBStoredWord, so they are left out.
        if (storage.family == RecordFamily::TypeD) {
            for (const ManifestFile &f : record.files)
                allWords += f.words;
            QCOMPARE(allSamples, allWords);
        }
        const RecordTableEntry &entry = scan.read.records[static_cast<size_t>(record.number - 1)];
        compareEntry(entry, expectedEntry(storage, record, expected));
        if (QTest::currentTestFailed())
            return;
        // Type D 1.2 records other than mode 1 are dated by their last page. With 3 pages, the
        // table start is record.start + 60 s; otherwise it is record.start.
        const bool shifted = kindOf(storage) == ReaderKind::TypeD12 && record.mode != 1;
        QCOMPARE(entry.start, record.start.addSecs(shifted ? 30 * qint64(record.pages - 1) : 0));
        QCOMPARE(entry.lengthSeconds, 30 * record.pages);
    }
}

void TstScpReader::typeBSampleWord_data()
{
    QTest::addColumn<int>("lo");
    QTest::addColumn<int>("hi");
    QTest::addColumn<int>("stored");
    // The low 12 bits are divided by 4 and rounded half to even, then capped at 1023, while bits
    // 14 and 15 pass through. Example: 0xC502 gives 0x502 = 1282, 1282 / 4 = 320.5, which rounds
    // to 320 = 0x140, plus 0xC000, giving 0xC140.
    QTest::newRow("0xC5 0x02: 1282 / 4 = 320.5 -> 320, bits 14 and 15") << 0x02 << 0xC5 << 0xC140;
    QTest::newRow("R mark only") << 0x02 << 0x85 << 0x8140;
    QTest::newRow("321.5 -> 322") << 0x06 << 0x05 << 322;
    QTest::newRow("320.75 -> 321") << 0x03 << 0x05 << 321;
    QTest::newRow("320.25 -> 320") << 0x01 << 0x05 << 320;
    // Bits 12 and 13 of the raw word (bits 4 and 5 of `hi`) are dropped: 0x3800 leaves 0x800 =
    // 2048, and 2048 / 4 = 512.
    QTest::newRow("bits 4 and 5 of hi ignored") << 0x00 << 0x38 << 512;
    QTest::newRow("zero") << 0x00 << 0x00 << 0;
    QTest::newRow("4092 -> 1023") << 0xFC << 0x0F << 1023;
    QTest::newRow("4094 rounds to 1024, held at 1023") << 0xFE << 0x0F << 1023;
    // 4095 / 4 = 1023.75 is held at 1023, and both high bits survive: 0xC000 | 1023.
    QTest::newRow("4095 held at 1023, flagged") << 0xFF << 0xCF << (0xC000 | 1023);
}

void TstScpReader::typeBSampleWord()
{
    QFETCH(int, lo);
    QFETCH(int, hi);
    QFETCH(int, stored);
    // The reader's conversion and the test model used by the round-trip expectations must both
    // give the stored word.
    QCOMPARE(int(typeBStoredWord(quint8(lo), quint8(hi))), stored);
    QCOMPARE(int(expectedTypeBWord(quint16(hi << 8 | lo))), stored);
}

// The same conversion, through a real import: the first two raw words of file 1 become the first
// two words of the page.
void TstScpReader::typeBSampleThroughReader()
{
    Workspace ws;
    GeneratedStorage storage = storagegen::generateStorage(ws.storageRoot, options(RecordFamily::TypeB, {}, "1", 1, 1));
    QVERIFY(storage.ok);
    ScpContent c = fileOf(storage, 1, 0).content;
    le::put16(c.sampleData, 0, 0xC502);
    // 0x0FFE = 4094 would round to 1024, so it must be held at 1023.
    le::put16(c.sampleData, 2, 0x0FFE);
    QVERIFY(writeFile(storage.filePath(1), rebuild(storage, c)));
    const ScanResult scan = runImportScan(ws.dir, ws.storageRoot);
    QVERIFY(scan.status.ok());
    PageBlock page;
    QVERIFY(recordfile::readPage(ws.dir.tmpda() + QStringLiteral("/1.ECG"), 1, 0, &page));
    QCOMPARE(page.sampleWord(0), quint16(0xC140));
    QCOMPARE(page.sampleWord(1), quint16(1023));
}

// Result codes above 16 are expected to land as 16, both in the page header and in the record
// table. 20 and 16 both read back as 16.
void TstScpReader::typeDResultCapped()
{
    Workspace ws;
    GeneratedStorage storage =
        storagegen::generateStorage(ws.storageRoot, options(RecordFamily::TypeD, "1.2", "1,5", 2, 2));
    QVERIFY(storage.ok);
    ScpContent c = fileOf(storage, 1, 0).content;
    c.resultCode = 20;
    // Record 1 is a one-file 30-second record, so record 2 begins at file 1, which is where its
    // changed content is written.
    QVERIFY(writeFile(storage.filePath(0), rebuild(storage, c)));
    c = fileOf(storage, 2, 0).content;
    c.resultCode = 16;
    QVERIFY(writeFile(storage.filePath(1), rebuild(storage, c)));
    const ScanResult scan = runImportScan(ws.dir, ws.storageRoot);
    QVERIFY(scan.status.ok());
    PageBlock page;
    QVERIFY(recordfile::readPage(ws.dir.tmpda() + QStringLiteral("/1.ECG"), 1, 0, &page));
    QCOMPARE(page.header.resultCode, quint8(16));
    QCOMPARE(scan.read.records[0].resultCode, 16);
    QVERIFY(recordfile::readPage(ws.dir.tmpda() + QStringLiteral("/2.ECG"), 5, 0, &page));
    QCOMPARE(page.header.resultCode, quint8(16));
}

void TstScpReader::trendMean_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("modes");
    QTest::addColumn<QList<int>>("trend");
    QTest::addColumn<int>("heartRate");
    // The heart-rate byte of a page with a trend is the trend's mean, halves to even.
    const QList<int> half80 = {80, 80, 80, 81, 81, 81}; // 80.5 -> 80
    const QList<int> half81 = {81, 81, 81, 82, 82, 82}; // 81.5 -> 82
    QTest::newRow("B mode 5, 80.5") << 11 << ""
                                    << "5" << half80 << 80;
    QTest::newRow("B mode 5, 81.5") << 11 << ""
                                    << "5" << half81 << 82;
    QTest::newRow("D 1.2 mode 5, 81.5") << 13 << "1.2"
                                        << "5" << half81 << 82;
    // Only the low byte of each type D word counts: 0x150 reads as 0x50 = 80 and 0x251 as 0x51 =
    // 81, giving a mean of 80.5, which rounds to 80.
    QTest::newRow("D 1.2 mode 3, low bytes only") << 13 << "1.2"
                                                  << "3" << QList<int>{0x150, 80, 80, 81, 81, 0x251} << 80;
    QTest::newRow("D SpO2 mode 3, 80.5") << 13 << "2.1"
                                         << "3" << half80 << 80;
    QTest::newRow("D SpO2 mode 5, 81.5") << 13 << "2.1"
                                         << "5" << half81 << 82;
}

void TstScpReader::trendMean()
{
    QFETCH(int, family);
    QFETCH(QString, version);
    QFETCH(QString, modes);
    QFETCH(QList<int>, trend);
    QFETCH(int, heartRate);
    Workspace ws;
    GeneratedStorage storage =
        storagegen::generateStorage(ws.storageRoot, options(RecordFamily(family), version, modes, 1, 1));
    QVERIFY(storage.ok);
    ScpContent c = fileOf(storage, 1, 0).content;
    // Both the byte trend and the word trend are filled, so one row set serves both families.
    for (int i = 0; i < 6; ++i) {
        c.trendB[size_t(i)] = quint8(trend[i]);
        c.trendD[size_t(i)] = quint16(trend[i]);
    }
    QVERIFY(writeFile(storage.filePath(storage.records[0].firstFile), rebuild(storage, c)));
    const ScanResult scan = runImportScan(ws.dir, ws.storageRoot);
    QVERIFY(scan.status.ok());
    QCOMPARE(scan.read.records[0].heartRate, heartRate);
    PageBlock page;
    QVERIFY(recordfile::readPage(ws.dir.tmpda() + QStringLiteral("/1.ECG"), scan.read.records[0].mode, 0, &page));
    // The page header keeps only the low byte of each trend value.
    for (int i = 0; i < 6; ++i)
        QCOMPARE(int(page.header.trend[size_t(i)]), trend[i] & 0xFF);
}

void TstScpReader::spo2TwoPageFile()
{
    // A continuous record of four pages: files with page sequence numbers 2 and 4.
    Workspace ws;
    const GeneratedStorage storage =
        storagegen::generateStorage(ws.storageRoot, options(RecordFamily::TypeD, "2.1", "5", 1, 4));
    QVERIFY(storage.ok);
    const ManifestRecord &record = storage.records[0];
    QCOMPARE(record.files.size(), size_t(2));
    const ManifestFile &second = record.files[1];
    // The second file carries page sequence 4, and its 18000 bytes are 9000 words, two pages of
    // 4500 samples.
    QCOMPARE(int(second.content.pageSequence), 4);
    QCOMPARE(second.words.size(), 18000);
    // Every file carries the record's start.
    QCOMPARE(madeValid(second.content.dateTime), record.start);

    const ScanResult scan = runImportScan(ws.dir, ws.storageRoot);
    QVERIFY(scan.status.ok());
    const std::vector<PageBlock> pages = readAllPages(ws.dir.tmpda() + QStringLiteral("/1.ECG"), 5);
    QCOMPARE(pages.size(), size_t(4));
    // Although each file carries the record's start, the third and fourth pages are dated 60 s and
    // 90 s after it, one page step each.
    QCOMPARE(madeValid(pages[2].header.rawDateTime()), record.start.addSecs(60));
    QCOMPARE(madeValid(pages[3].header.rawDateTime()), record.start.addSecs(90));
    // Page 4 takes trend values 7-12 and SpO2 / pulse-rate values 31-60 of the file.
    for (int i = 0; i < 6; ++i)
        QCOMPARE(int(pages[3].header.trend[size_t(i)]), int(second.content.trendD[size_t(6 + i)]));
    for (int i = 0; i < 30; ++i) {
        QCOMPARE(int(pages[3].header.spo2[size_t(i)]), int(second.content.spo2[size_t(30 + i)]));
        QCOMPARE(int(pages[3].header.pulseRate[size_t(i)]), int(second.content.pulseRate[size_t(30 + i)]));
    }
    QCOMPARE(pages[3].header.spo2Flag, quint8(1));
    QCOMPARE(scan.read.records[0].spo2Flag, 1);
    // The beat results are split at the first page's marks.
    const int firstMarks = pages[2].rWaveCount();
    QVERIFY(firstMarks > 10);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(pages[2].beatResults.data()), 4 * firstMarks),
             second.content.beatResults.left(4 * firstMarks));
    // The entry after the first page's last result is zero, which ends its list. This is the
    // terminator the round-trip test counts up to.
    QCOMPARE(pages[2].beatResults[size_t(4 * firstMarks)], quint8(0));
    const int secondMarks = pages[3].rWaveCount();
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(pages[3].beatResults.data()), 4 * secondMarks),
             second.content.beatResults.mid(4 * firstMarks, 4 * secondMarks));
    QCOMPARE(scan.read.records[0].start, record.start);
    QCOMPARE(scan.read.records[0].lengthSeconds, 120);
}

void TstScpReader::typeD12StartShift_data()
{
    QTest::addColumn<QString>("modes");
    QTest::newRow("mode 5") << "5";
    QTest::newRow("mode 3") << "3";
}

// Ten type D 1.2 pages: the table start is the first block's time plus 9 × 30 = 270 s, and the
// length is 10 × 30 = 300 s.
void TstScpReader::typeD12StartShift()
{
    QFETCH(QString, modes);
    Workspace ws;
    const GeneratedStorage storage =
        storagegen::generateStorage(ws.storageRoot, options(RecordFamily::TypeD, "1.2", modes, 1, 10));
    QVERIFY(storage.ok);
    const ScanResult scan = runImportScan(ws.dir, ws.storageRoot);
    QVERIFY(scan.status.ok());
    const RecordTableEntry &e = scan.read.records.at(0);
    QCOMPARE(e.pageCount, 10);
    QCOMPARE(e.lengthSeconds, 300);
    const QDateTime firstBlock = madeValid(storage.records[0].files[0].content.dateTime);
    QCOMPARE(e.start, firstBlock.addSecs(270));
}

void TstScpReader::invalidTimes_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("modes");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<QDateTime>("start");
    // The hour the page header keeps after import. The record table's start is always made valid.
    QTest::addColumn<int>("headerHour"); // what the page keeps

    const QDate date(2024, 3, 5);
    // Hour 24 becomes hour 0 of the same day in the table. The type B and D 1.2 pages keep 24, and
    // only the SpO2 continuous page is corrected to 0.
    QTest::newRow("B hour 24 -> 0") << 11 << ""
                                    << "1" << 24 << 3 << 5 << QDateTime(date, QTime(0, 12, 30)) << 24;
    QTest::newRow("D 1.2 hour 24 -> 0") << 13 << "1.2"
                                        << "1" << 24 << 3 << 5 << QDateTime(date, QTime(0, 12, 30)) << 24;
    QTest::newRow("D SpO2 continuous hour 24 made valid in the page")
        << 13 << "2.1"
        << "3" << 24 << 3 << 5 << QDateTime(date, QTime(0, 12, 30)) << 0;
    // A day that the month does not have makes the table fall back to the fixed default date in
    // the row, keeping the time of day.
    QTest::newRow("B 31 April -> 1 January 2000")
        << 11 << ""
        << "1" << 9 << 4 << 31 << QDateTime(QDate(2000, 1, 1), QTime(9, 12, 30)) << 9;
    // Month 13 is brought down to 12 and day 0 up to 1, keeping the year and the time of day.
    QTest::newRow("D 1.2 month 13 day 0 -> 1 December")
        << 13 << "1.2"
        << "1" << 9 << 13 << 0 << QDateTime(QDate(2024, 12, 1), QTime(9, 12, 30)) << 9;
}

void TstScpReader::invalidTimes()
{
    QFETCH(int, family);
    QFETCH(QString, version);
    QFETCH(QString, modes);
    QFETCH(int, hour);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(QDateTime, start);
    QFETCH(int, headerHour);
    Workspace ws;
    GeneratedStorage storage =
        storagegen::generateStorage(ws.storageRoot, options(RecordFamily(family), version, modes, 1, 1));
    QVERIFY(storage.ok);
    ScpContent c = fileOf(storage, 1, 0).content;
    c.dateTime.hour = hour;
    c.dateTime.month = month;
    c.dateTime.day = day;
    QVERIFY(writeFile(storage.filePath(storage.records[0].firstFile), rebuild(storage, c)));
    const ScanResult scan = runImportScan(ws.dir, ws.storageRoot);
    QVERIFY(scan.status.ok());
    QCOMPARE(scan.read.records.at(0).start, start);
    PageBlock page;
    QVERIFY(recordfile::readPage(ws.dir.tmpda() + QStringLiteral("/1.ECG"), scan.read.records[0].mode, 0, &page));
    QCOMPARE(int(page.header.hour), headerHour);
}

// Modes 5, 5, 1, 5 with the first record live: records 1 and 2 get record type 1 on the table and
// on every page, while the 30-second record 3 and the record after it get 0.
void TstScpReader::recordTypeAfterLiveContinuous()
{
    // A live continuous record (result 28) sets the flag; the next continuous record of the
    // run keeps it on every page; a 30-second record clears it.
    Workspace ws;
    StorageOptions o = options(RecordFamily::TypeB, {}, "5,5,1,5", 4, 3);
    o.liveContinuous = true;
    const GeneratedStorage storage = storagegen::generateStorage(ws.storageRoot, o);
    QVERIFY(storage.ok);
    const ScanResult scan = runImportScan(ws.dir, ws.storageRoot);
    QVERIFY(scan.status.ok());
    const int expected[4] = {1, 1, 0, 0};
    for (int r = 1; r <= 4; ++r) {
        QCOMPARE(scan.read.records[size_t(r - 1)].recordType, expected[r - 1]);
        // Record 3 is the mode 1 record, so its scratch file is read with mode 1 block sizes.
        for (const PageBlock &p : readAllPages(ScpReader(ws.dir.tmpda()).scratchFile(r), r == 3 ? 1 : 5))
            QCOMPARE(int(p.header.recordType), expected[r - 1]);
    }
    // The stored 28 is capped at 16 in the table, the same cap typeDResultCapped checks for type
    // D.
    QCOMPARE(scan.read.records[0].resultCode, 16); // 28 as stored, above 16 in the table
}

void TstScpReader::liveRequestMarksNextThirtySecondPage()
{
    Workspace ws;
    const GeneratedStorage storage =
        storagegen::generateStorage(ws.storageRoot, options(RecordFamily::TypeB, {}, "1", 2, 1));
    QVERIFY(storage.ok);
    // The fourth argument asks the scan to mark the next 30-second record. Only the first of the
    // two gets record type 1.
    const ScanResult scan = runImportScan(ws.dir, ws.storageRoot, {}, true);
    QVERIFY(scan.status.ok());
    QCOMPARE(scan.read.records[0].recordType, 1);
    QCOMPARE(scan.read.records[1].recordType, 0);
}

void TstScpReader::appendVariant()
{
    Workspace ws;
    const GeneratedStorage storage =
        storagegen::generateStorage(ws.storageRoot, options(RecordFamily::TypeB, {}, "1,5", 2, 3));
    QVERIFY(storage.ok);
    const QString target = ws.temp.filePath(QStringLiteral("live.dat"));
    ScpReader reader(ws.dir.tmpda());
    reader.requestLiveRecordType(); // not used by the append variant's 30-second pages
    int mode = 0;
    // Appending the one-page file twice leaves exactly one block, so a 30-second file replaces the
    // target's content instead of adding to it. `mode` reports 1.
    QVERIFY(reader.appendTypeBFile(storage.filePath(1), target, &mode).ok());
    QCOMPARE(mode, 1);
    QVERIFY(reader.appendTypeBFile(storage.filePath(1), target).ok());
    QCOMPARE(QFileInfo(target).size(), qint64(kSingleLeadBlockSize));
    PageBlock page;
    QVERIFY(recordfile::readPage(target, 1, 0, &page));
    QCOMPARE(page.header.recordType, quint8(0));
    // Continuous pages are appended to what is there.
    QFile::remove(target);
    // Files 2 to 4 are the three continuous pages of record 2. They accumulate into three blocks,
    // and `mode` becomes 5.
    for (int n = 2; n <= 4; ++n)
        QVERIFY(reader.appendTypeBFile(storage.filePath(n), target, &mode).ok());
    QCOMPARE(mode, 5);
    QCOMPARE(recordfile::pageCount(target, kSingleLeadBlockSize), 3);
    // A file number with no file behind it is reported as FileMissing, not as a read error.
    const ImportStatus missing = reader.appendTypeBFile(storage.filePath(99), target);
    QCOMPARE(missing.code, ImportError::FileMissing);
}

void TstScpReader::progressPerFile()
{
    Workspace ws;
    const GeneratedStorage storage =
        storagegen::generateStorage(ws.storageRoot, options(RecordFamily::TypeD, "1.2", "1,5", 3, 3));
    QVERIFY(storage.ok);
    std::vector<ReadProgress> calls;
    const ScanResult scan = runImportScan(ws.dir, ws.storageRoot, [&](const ReadProgress &p) { calls.push_back(p); });
    QVERIFY(scan.status.ok());
    // One progress call per generated file. filesDone counts up from 1, and fileNumber follows the
    // type D numbering from 0.
    QCOMPARE(calls.size(), size_t(storage.filesWritten));
    for (size_t i = 0; i < calls.size(); ++i) {
        QCOMPARE(calls[i].fileNumber, int(i)); // type D numbers start at 0
        QCOMPARE(calls[i].filesDone, int(i) + 1);
        QCOMPARE(calls[i].totalFiles, storage.records.back().lastFile);
    }
    // The last call belongs to the last of the three records.
    QCOMPARE(calls.back().recordNumber, 3);
}

void TstScpReader::missingFile_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("version");
    QTest::newRow("B") << 11 << "";
    QTest::newRow("D 1.2") << 13 << "1.2";
    QTest::newRow("D SpO2") << 13 << "2.1";
}

void TstScpReader::missingFile()
{
    QFETCH(int, family);
    QFETCH(QString, version);
    Workspace ws;
    const GeneratedStorage storage =
        storagegen::generateStorage(ws.storageRoot, options(RecordFamily(family), version, "5,1", 4, 4));
    QVERIFY(storage.ok);
    // The second file of record 3 is gone.
    const ManifestRecord &third = storage.records[2];
    // The file after record 3's first file, so the record is cut partway through.
    const int missing = third.firstFile + 1;
    QVERIFY(QFile::remove(storage.filePath(missing)));
    const ScanResult scan = runImportScan(ws.dir, ws.storageRoot);
    QCOMPARE(scan.status.code, ImportError::FileMissing);
    QCOMPARE(languageKey(scan.status.code), QStringLiteral("fileErr"));
    QCOMPARE(scan.status.recordNumber, 3);
    QCOMPARE(scan.status.fileNumber, missing);
    // The scan stops at record 3: records 1 and 2 stay in the table with their data, and record 4
    // is never read.
    QCOMPARE(scan.read.usableRecords(), 2);
    QCOMPARE(scan.read.records[0].number, 1);
    QCOMPARE(scan.read.records[1].number, 2);
    QVERIFY(scan.read.records[1].hasData);
    // The unfinished record leaves no scratch file; nothing after it was read.
    const ScpReader reader(ws.dir.tmpda());
    QVERIFY(QFileInfo::exists(reader.scratchFile(2)));
    QVERIFY(!QFileInfo::exists(reader.scratchFile(3)));
    QVERIFY(!QFileInfo::exists(reader.scratchFile(4)));
}

// One kind of damage applied to a file in damagedFile. The row names in damagedFile_data give the
// error each one must raise.
enum Damage {
    TruncatedHalf,
    TruncatedTail,
    TruncatedTiny,
    EmptyFile,
    TooLarge,
    Section1Outside,
    RhythmOutside,
    ManufacturerAtEnd,
    ManufacturerIndexZero,
    DataLengthOutside,
};

void TstScpReader::damagedFile_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("damage");
    QTest::addColumn<ImportError>("error");

    const struct
    {
        const char *name;
        int family;
        const char *version;
    } kinds[] = {{"B", 11, ""}, {"D 1.2", 13, "1.2"}, {"D SpO2", 13, "2.1"}};
    const struct
    {
        const char *name;
        Damage damage;
        ImportError error;
    } damages[] = {
        {"cut in half", TruncatedHalf, ImportError::FileTruncated},
        {"last bytes missing", TruncatedTail, ImportError::FileTruncated},
        {"ends inside the pointer table", TruncatedTiny, ImportError::FileTruncated},
        {"empty", EmptyFile, ImportError::FileTruncated},
        {"longer than 32769 bytes", TooLarge, ImportError::FileTooLarge},
        {"section 1 pointer far outside", Section1Outside, ImportError::SectionOutsideFile},
        {"rhythm pointer past the end", RhythmOutside, ImportError::SectionOutsideFile},
        {"manufacturer section cut by the end", ManufacturerAtEnd, ImportError::SectionOutsideFile},
        {"data length past the end", DataLengthOutside, ImportError::DataOutsideFile},
    };
    for (const auto &k : kinds)
        for (const auto &d : damages)
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(k.name), QLatin1String(d.name))))
                << k.family << QString::fromLatin1(k.version) << int(d.damage) << d.error;
    // Index 0 is the position before the file in the standard's 1-based counting.
    QTest::newRow("B: manufacturer index 0")
        << 11 << "" << int(ManufacturerIndexZero) << ImportError::SectionOutsideFile;
}

void TstScpReader::damagedFile()
{
    QFETCH(int, family);
    QFETCH(QString, version);
    QFETCH(int, damage);
    QFETCH(ImportError, error);
    Workspace ws;
    const GeneratedStorage storage =
        storagegen::generateStorage(ws.storageRoot, options(RecordFamily(family), version, "1,5,1", 3, 4));
    QVERIFY(storage.ok);
    // The second file of record 2, so record 1 is complete and record 2 fails partway through.
    const ManifestFile &victim = fileOf(storage, 2, 1);
    QByteArray bytes = victim.bytes;
    const bool typeB = family == 11;
    // Writes the 32-bit index field of pointer-table entry `pointer`. The table starts at byte 22
    // with 10 bytes per entry and the index at offset 6, so pointer 5 is at 22 + 50 + 6 = 78.
    auto setIndex = [&](int pointer, quint32 index) { le::put32(bytes, 22 + 10 * pointer + 6, index); };
    const storagegen::ScpOffsets at = storagegen::scpOffsetsOf(bytes, typeB);
    switch (Damage(damage)) {
    case TruncatedHalf:
        bytes.truncate(bytes.size() / 2);
        break;
    case TruncatedTail:
        bytes.chop(10);
        break;
    case TruncatedTiny:
        bytes.truncate(60);
        break;
    case EmptyFile:
        bytes.clear();
        break;
    case TooLarge:
        // 40000 bytes is past the 32769-byte limit named in the row.
        bytes.resize(40000, '\0');
        break;
    case Section1Outside:
        setIndex(1, 0xFFFFFFF0u);
        break;
    case RhythmOutside:
        setIndex(4, quint32(bytes.size() + 100));
        break;
    case ManufacturerAtEnd:
        // Starts the manufacturer section 20 bytes before the end (one byte later for type B), so
        // the section runs past the end.
        setIndex(5, quint32(bytes.size() - 20 + (typeB ? 1 : 0)));
        break;
    case ManufacturerIndexZero:
        setIndex(5, 0);
        break;
    case DataLengthOutside:
        // Writes a data length at rhythm + 22 that equals everything from the rhythm section
        // onward. Counted from after that field, the data runs past the end.
        le::put16(bytes, at.rhythm + 22, quint16(bytes.size() - at.rhythm));
        break;
    }
    QVERIFY(writeFile(storage.filePath(victim.number), bytes));

    const ScanResult scan = runImportScan(ws.dir, ws.storageRoot);
    QCOMPARE(scan.status.code, error);
    QVERIFY(isFileFault(scan.status.code));
    QCOMPARE(languageKey(scan.status.code), QStringLiteral("fileErr"));
    QCOMPARE(scan.status.recordNumber, 2);
    QCOMPARE(scan.status.fileNumber, victim.number);
    // The status message names the file as its number followed by ".scp".
    QVERIFY(scan.status.message().contains(QString::number(victim.number) + QStringLiteral(".scp")));
    // The record before it is complete and as it would be without the damage.
    QCOMPARE(scan.read.usableRecords(), 1);
    ExpectedRun run;
    const std::vector<PageBlock> expected = expectedRecordPages(storage, storage.records[0], run);
    compareEntry(scan.read.records[0], expectedEntry(storage, storage.records[0], expected));
    QVERIFY(!QFileInfo::exists(ScpReader(ws.dir.tmpda()).scratchFile(2)));
}

void TstScpReader::crcMismatch_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("damage");
    QTest::addColumn<bool>("refresh");
    // Entries are the leading words of each CRC fault description: "file CRC" or "section N CRC".
    QTest::addColumn<QStringList>("faults"); // the CRCs that no longer match, in file order
    const struct
    {
        const char *name;
        int family;
        const char *version;
    } kinds[] = {{"B", 11, ""}, {"D 1.2", 13, "1.2"}, {"D SpO2", 13, "2.1"}};
    for (const auto &k : kinds) {
        auto row = [&](const char *what) -> QTestData & {
            return QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(k.name), QLatin1String(what))))
                   << k.family << QString::fromLatin1(k.version);
        };
        // A changed sample byte breaks both the file CRC and the section 6 CRC. With `refresh`,
        // the file CRC is recomputed, so only section 6 remains.
        row("sample byte") << int(CrcDamage::SampleByte) << false
                            << QStringList{QStringLiteral("file CRC"), QStringLiteral("section 6 CRC")};
        row("sample byte, file CRC made to match")
            << int(CrcDamage::SampleByte) << true << QStringList{QStringLiteral("section 6 CRC")};
        row("manufacturer byte, file CRC made to match")
            << int(CrcDamage::ManufacturerByte) << true << QStringList{QStringLiteral("section 9 CRC")};
        row("section CRC field") << int(CrcDamage::SectionCrcField) << false
                                  << QStringList{QStringLiteral("file CRC"), QStringLiteral("section 6 CRC")};
        // Changing only the stored file CRC breaks that one check and nothing else.
        row("file CRC field") << int(CrcDamage::FileCrcField) << false << QStringList{QStringLiteral("file CRC")};
    }
}

void TstScpReader::crcMismatch()
{
    QFETCH(int, family);
    QFETCH(QString, version);
    QFETCH(int, damage);
    QFETCH(bool, refresh);
    QFETCH(QStringList, faults);
    Workspace ws;
    const GeneratedStorage storage =
        storagegen::generateStorage(ws.storageRoot, options(RecordFamily(family), version, "1,5,1", 3, 3));
    QVERIFY(storage.ok);
    // The generator writes every CRC as the recorders do: an intact storage reads without damage.
    const ScanResult clean = runImportScan(ws.dir, ws.storageRoot);
    QVERIFY2(clean.status.ok(), qPrintable(clean.status.message()));
    QCOMPARE(clean.read.usableRecords(), 3);
    QVERIFY(damagedFilesOf(clean.read.records).empty());

    const ManifestFile &victim = storage.records[1].files.back(); // a later file of record 2
    QVERIFY(victim.number > storage.records[1].firstFile);
    const QByteArray bytes = withCrcDamage(victim.bytes, family == 11, CrcDamage(damage), refresh);
    QVERIFY(writeFile(storage.filePath(victim.number), bytes));
    const ScpFile file(bytes, family == 11 ? ScpLayout::TypeB : ScpLayout::TypeD);
    QVERIFY(file.check(readerKindFor(clean.index)).ok()); // the layout is whole, only a CRC fails
    QStringList found;
    for (const CrcFault &f : file.crcFaults())
        found << f.describe().section(QLatin1Char(' '), 0, f.pointer < 0 ? 1 : 2);
    QCOMPARE(found, faults);

    // The run reads every record; only the damaged one names its file.
    const ScanResult scan = runImportScan(ws.dir, ws.storageRoot);
    // A CRC fault does not stop the import: all three records are read, and only record 2 reports
    // its damaged file.
    QVERIFY2(scan.status.ok(), qPrintable(scan.status.message()));
    QCOMPARE(scan.read.usableRecords(), 3);
    QVERIFY(!scan.read.records[0].damaged() && !scan.read.records[2].damaged());
    const std::vector<DamagedScpFile> damaged = damagedFilesOf(scan.read.records);
    QCOMPARE(damaged.size(), size_t(1));
    QCOMPARE(damaged[0].recordNumber, 2);
    QCOMPARE(damaged[0].fileNumber, victim.number);
    QCOMPARE(QFileInfo(damaged[0].path), QFileInfo(storage.filePath(victim.number)));
    QCOMPARE(damaged[0].faults.size(), faults.size());
    for (int i = 0; i < faults.size(); ++i)
        QVERIFY2(damaged[0].faults[i].startsWith(faults[i]), qPrintable(damaged[0].faults[i]));
    QVERIFY(damaged[0].message().contains(QString::number(victim.number) + QStringLiteral(".scp")));
    QVERIFY(damaged[0].message().contains(QStringLiteral("(record 2)")));
}

void TstScpReader::fileNumberWithoutDirectory_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("lastListed");
    QTest::newRow("D above 1799") << 13 << 1800;
    QTest::newRow("B above 4M") << 11 << 1201;
}

void TstScpReader::fileNumberWithoutDirectory()
{
    QFETCH(int, family);
    QFETCH(int, lastListed);
    Workspace ws;
    const GeneratedStorage storage =
        storagegen::generateStorage(ws.storageRoot, options(RecordFamily(family), "1.2", "1", 1, 1));
    QVERIFY(storage.ok);
    // Record 2 runs from the last file that has a directory into one that has none.
    const int lastValid = lastListed - 1;
    QVERIFY(writeFile(storage.filePath(lastValid), storage.records[0].files[0].bytes));
    std::vector<IndexRecord> index = {{1, storage.records[0].firstFile, storage.records[0].lastFile},
                                      {2, lastValid, lastListed}};
    const QByteArray text = family == 11 ? typeBIndexText(index, TypeBIndexStyle{true, 300})
                                         : storagegen::typeDIndexText(index, QStringLiteral("1.2"), true, false);
    QVERIFY(writeFile(ws.storageRoot + QStringLiteral("/readme.txt"), text));

    const ScanResult scan = runImportScan(ws.dir, ws.storageRoot);
    // The scan must refuse the number itself and name lastListed. The record before it stays
    // usable.
    QCOMPARE(scan.status.code, ImportError::FileNumberOutOfRange);
    QCOMPARE(scan.status.fileNumber, lastListed);
    QCOMPARE(scan.read.usableRecords(), 1);
    QVERIFY(scan.read.records[0].hasData);
}

void TstScpReader::moreThan128BeatMarks()
{
    // 200 R marks and 200 beat results in one 30-second page: the page keeps the first 128
    // results (its table has no more entries) and every sample word as the recorder wrote it,
    // marks included.
    Workspace ws;
    GeneratedStorage storage = storagegen::generateStorage(ws.storageRoot, options(RecordFamily::TypeB, {}, "1", 1, 1));
    QVERIFY(storage.ok);
    ScpContent c = fileOf(storage, 1, 0).content;
    c.beatResults.clear();
    // 4500 raw words. Every 22nd of the first 200 such positions gets an R mark, and every fifth
    // marked word sets both high bits (0xC000).
    for (int i = 0; i < 4500; ++i) {
        quint16 raw = quint16(2048 + (i % 7));
        if (i % 22 == 0 && i / 22 < 200)
            raw |= (i / 22) % 5 == 0 ? 0xC000 : 0x8000;
        le::put16(c.sampleData, 2 * i, raw);
    }
    // 200 four-byte beat results, matching the 200 marks.
    for (int b = 0; b < 200; ++b)
        c.beatResults += QByteArray(1, char(60 + b % 50)) + QByteArray(1, char(128)) + QByteArray(1, char(90)) +
                         QByteArray(1, char(b % 3));
    QVERIFY(writeFile(storage.filePath(1), rebuild(storage, c)));
    const ScanResult scan = runImportScan(ws.dir, ws.storageRoot);
    QVERIFY2(scan.status.ok(), qPrintable(statusText(scan.status)));
    PageBlock page;
    QVERIFY(recordfile::readPage(ws.dir.tmpda() + QStringLiteral("/1.ECG"), 1, 0, &page));
    QCOMPARE(page.rWaveCount(), 200);
    // 128 results × 4 bytes = 512, the whole results table of the page.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(page.beatResults.data()), 512), c.beatResults.left(512));
    // Each of the 4500 words goes through the type B conversion, giving 9000 bytes of expected
    // samples.
    QByteArray expectedSamples(9000, '\0');
    for (int i = 0; i < 4500; ++i)
        le::put16(expectedSamples, 2 * i, expectedTypeBWord(le::u16(c.sampleData, 2 * i)));
    QCOMPARE(page.samples, expectedSamples);
    // The page block in the file reads back and writes again byte for byte.
    QFile scratch(ws.dir.tmpda() + QStringLiteral("/1.ECG"));
    QVERIFY(scratch.open(QIODevice::ReadOnly));
    const QByteArray stored = scratch.read(kSingleLeadBlockSize);
    QCOMPARE(stored.size(), kSingleLeadBlockSize);
    PageBlock again;
    QVERIFY(decodePageBlock(stored, &again));
    QCOMPARE(again.samples, expectedSamples);
    QCOMPARE(encodePageBlock(again), stored);
}

void TstScpReader::moreThan128BeatMarksInPairedFile()
{
    // A paired SpO2 file whose first page has 150 marks: the first page keeps its 150 marks and
    // 128 results, the second page's results still start after the first page's 150 beats.
    Workspace ws;
    GeneratedStorage storage =
        storagegen::generateStorage(ws.storageRoot, options(RecordFamily::TypeD, "2.1", "5", 1, 2));
    QVERIFY(storage.ok);
    const ManifestFile &file = fileOf(storage, 1, 0);
    ScpContent c = file.content;
    QByteArray words(18000, '\0');
    // 9000 words, or two pages of 4500. The first page marks every 30th word for 150 marks, and
    // the second marks every 100th word for 45.
    for (int i = 0; i < 9000; ++i) {
        quint16 w = quint16(500 + i % 11);
        if (i < 4500 ? (i % 30 == 0 && i / 30 < 150) : (i % 100 == 0))
            w |= 0x8000;
        le::put16(words, 2 * i, w);
    }
    c.sampleData = packSpO2Samples(words);
    c.beatResults.clear();
    // 195 results, one per mark: 150 for the first page and 45 for the second.
    for (int b = 0; b < 195; ++b)
        c.beatResults += QByteArray(1, char(1 + b % 200)) + QByteArray(3, char(7));
    QVERIFY(writeFile(storage.filePath(0), rebuild(storage, c)));
    const ScanResult scan = runImportScan(ws.dir, ws.storageRoot);
    QVERIFY2(scan.status.ok(), qPrintable(statusText(scan.status)));
    const std::vector<PageBlock> pages = readAllPages(ws.dir.tmpda() + QStringLiteral("/1.ECG"), 5);
    QCOMPARE(pages.size(), size_t(2));
    QCOMPARE(pages[0].rWaveCount(), 150);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(pages[0].beatResults.data()), 512), c.beatResults.left(512));
    QCOMPARE(pages[1].rWaveCount(), 45);
    // The second page's results start at result 150 (byte 600), not at 128, so results the first
    // page could not hold are skipped rather than carried over.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(pages[1].beatResults.data()), 4 * 45),
             c.beatResults.mid(4 * 150, 4 * 45));
}

void TstScpReader::unknownMeasuringForm()
{
    Workspace ws;
    GeneratedStorage storage =
        storagegen::generateStorage(ws.storageRoot, options(RecordFamily::TypeD, "1.2", "1,5", 3, 3));
    QVERIFY(storage.ok);
    // Record 1 (one file) of an unknown form: listed without pages.
    ScpContent c = fileOf(storage, 1, 0).content;
    c.form = 7;
    QVERIFY(writeFile(storage.filePath(0), rebuild(storage, c)));
    ScanResult scan = runImportScan(ws.dir, ws.storageRoot);
    QVERIFY(scan.status.ok());
    QCOMPARE(scan.read.usableRecords(), 3);
    // A one-file record of an unknown form is listed with mode 0 and no scratch file, and the
    // records after it read normally.
    QCOMPARE(scan.read.records[0].mode, 0);
    QVERIFY(!scan.read.records[0].hasData);
    QVERIFY(!QFileInfo::exists(ScpReader(ws.dir.tmpda()).scratchFile(1)));
    QCOMPARE(scan.read.records[1].mode, 5);
    QCOMPARE(scan.read.records[1].pageCount, 3);
    QCOMPARE(scan.read.records[2].mode, 1);
    // The last file of record 2 of an unknown form too: its page is not dropped silently, the
    // record stops with an error and is not listed.
    c = fileOf(storage, 2, 2).content;
    c.form = 3;
    QVERIFY(writeFile(storage.filePath(storage.records[1].lastFile), rebuild(storage, c)));
    scan = runImportScan(ws.dir, ws.storageRoot);
    // An unknown form on a later file of a started record stops the scan with FormMismatch. Only
    // record 1 stays in the table.
    QCOMPARE(scan.status.code, ImportError::FormMismatch);
    QCOMPARE(scan.status.recordNumber, 2);
    QCOMPARE(int(scan.read.records.size()), 1);
}

void TstScpReader::indexLargerThanRecordTable()
{
    // 3700 index records (more than the 3601 entries the recorders' own table had), each the
    // same one file: every one is read and listed.
    Workspace ws;
    const GeneratedStorage storage =
        storagegen::generateStorage(ws.storageRoot, options(RecordFamily::TypeB, {}, "1", 1, 1));
    QVERIFY(storage.ok);
    std::vector<IndexRecord> index;
    // 3700 records all point at file 1, so every one reads the same page, and the last start
    // equals the first.
    for (int r = 1; r <= 3700; ++r)
        index.push_back(IndexRecord{r, 1, 1});
    QVERIFY(writeFile(ws.storageRoot + QStringLiteral("/readme.txt"), typeBIndexText(index, TypeBIndexStyle{true, 0})));
    const ScanResult scan = runImportScan(ws.dir, ws.storageRoot);
    QVERIFY(scan.status.ok());
    QCOMPARE(scan.read.usableRecords(), 3700);
    QCOMPARE(scan.read.records.back().number, 3700);
    QCOMPARE(scan.read.records.back().start, scan.read.records.front().start);
}

void TstScpReader::randomDamageNeverCrashes_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("modes");
    QTest::newRow("B") << 11 << ""
                       << "5";
    QTest::newRow("D 1.2 three-lead") << 13 << "1.2"
                                      << "3";
    QTest::newRow("D SpO2 paired") << 13 << "2.1"
                                   << "5";
}

void TstScpReader::randomDamageNeverCrashes()
{
    // Files with random bytes overwritten (often in the pointer table and the section
    // headers), cut or lengthened: the reader and the text dump either read them or stop with
    // a fault of that file. Run under the sanitizers, this shows that no read or write leaves
    // its buffer.
    QFETCH(int, family);
    QFETCH(QString, version);
    QFETCH(QString, modes);
    Workspace ws;
    const GeneratedStorage storage =
        storagegen::generateStorage(ws.storageRoot, options(RecordFamily(family), version, modes, 1, 2));
    QVERIFY(storage.ok);
    const ManifestFile &file = fileOf(storage, 1, 0);
    const storagegen::ScpOffsets at = storagegen::scpOffsetsOf(file.bytes, family == 11);
    // A fixed seed makes the 80 rounds of damage the same on every run.
    storagegen::Random random(1234);
    int read = 0, refused = 0;
    for (int round = 0; round < 80; ++round) {
        QByteArray bytes = file.bytes;
        const int changes = random.range(1, 6);
        for (int c = 0; c < changes; ++c) {
            // Mostly the fields the reader follows: pointers, the data length, the form.
            const qint64 targets[] = {22 + random.range(0, 59), at.rhythm + 22 + random.range(0, 1),
                                      at.manufacturer + random.range(0, 40), random.range(0, int(bytes.size()) - 1)};
            bytes[int(targets[random.range(0, 3)])] = char(random.range(0, 255));
        }
        // Sometimes the file is cut at a random point, and otherwise sometimes lengthened by up to
        // 40000 bytes, which can exceed the size limit.
        if (random.chance(20))
            bytes.truncate(random.range(0, int(bytes.size())));
        else if (random.chance(5))
            bytes.append(QByteArray(random.range(1, 40000), char(random.range(0, 255))));
        QVERIFY(writeFile(storage.filePath(file.number), bytes));
        const ScanResult scan = runImportScan(ws.dir, ws.storageRoot);
        if (scan.status.ok()) {
            ++read;
            // Whatever is accepted must be consistent: each listed record's scratch file holds
            // exactly its pageCount pages.
            for (const RecordTableEntry &e : scan.read.records)
                if (e.hasData)
                    QCOMPARE(int(readAllPages(ScpReader(ws.dir.tmpda()).scratchFile(e.number), e.mode).size()),
                             e.pageCount);
        } else {
            ++refused;
            QVERIFY2(isFileFault(scan.status.code), qPrintable(scan.status.message()));
        }
        // The text dump reads the same damaged file and must either succeed or report a file
        // fault.
        const TextDumpOutcome dump = runTextDump(ws.dir, prepareTextDump(ws.dir, ws.storageRoot));
        QVERIFY2(dump.status.ok() || isFileFault(dump.status.code), qPrintable(dump.status.message()));
    }
    // Both outcomes must occur at least once, so the rounds exercise both the accepting and the
    // refusing paths.
    QVERIFY(read > 0);
    QVERIFY(refused > 0);
}

QTEST_GUILESS_MAIN(TstScpReader)
#include "tst_scpreader.moc"
