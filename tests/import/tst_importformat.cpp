// File formats of the import: page blocks byte for byte, record data files, the recorder
// index of both families, file paths, the type B index writer, finding a storage, the packed
// samples, and the generator's SCP-ECG structure.

#include "importtestutil.h"

#include "common/crc.h"
#include "common/lebytes.h"
#include "import/importscan.h"
#include "import/recordfile.h"
#include "import/storage.h"
#include "storagegen/ecgsynth.h"
#include "storagegen/scpbuilder.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace mirvale;
using namespace importtest;

// Registers ImportError as a meta-type so it can serve as a QTest data column in typeBIndex_data.
Q_DECLARE_METATYPE(mirvale::ImportError)

namespace {

// Returns an empty array when the file cannot be opened, so a missing file compares equal to empty
// content.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray block(int size, char fill)
{
    return QByteArray(size, fill);
}

} // namespace

class TstImportFormat : public QObject
{
    Q_OBJECT

private slots:
    void blockSizes_data();
    void blockSizes();
    void pageHeaderOffsets();
    void pageAreasAndDecode();
    void emptyPage();

    void writeSingleBlockReplaces();
    void appendAfterLastWholeBlock();
    void twelvePageThreeLeadRecord();
    void readBlockAndCopy();

    void typeBIndex_data();
    void typeBIndex();
    void typeDIndex_data();
    void typeDIndex();
    void filePaths_data();
    void filePaths();
    void typeBIndexWriter_data();
    void typeBIndexWriter();
    void typeBIndexWriterEmpty();
    void oversizedIndexRefused();

    void chosenDirectory();
    void candidatesInOrder();
    void removableVolumes();

    void spo2Unpack();
    void spo2PackRoundTrip();
    void boundedBytes();
    void languageKeys();

    void generatedScpStructure_data();
    void generatedScpStructure();
    void generatorDeterministic();
    void sampleStorages_data();
    void sampleStorages();
};

void TstImportFormat::blockSizes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("sampleArea");
    // A block is a 512-byte header, the sample area and 512 bytes of beat results. That gives 512
    // + 9000 + 512 = 10024 bytes for modes 1, 4 and 5, and 512 + 27000 + 512 = 28024 for modes 2
    // and 3. Modes outside 1 to 5 give 0 for both.
    QTest::newRow("1") << 1 << 10024 << 9000;
    QTest::newRow("2") << 2 << 28024 << 27000;
    QTest::newRow("3") << 3 << 28024 << 27000;
    QTest::newRow("4") << 4 << 10024 << 9000;
    QTest::newRow("5") << 5 << 10024 << 9000;
    QTest::newRow("0 is no mode") << 0 << 0 << 0;
    QTest::newRow("6 is no mode") << 6 << 0 << 0;
}

void TstImportFormat::blockSizes()
{
    QFETCH(int, mode);
    QFETCH(int, blockSize);
    QFETCH(int, sampleArea);
    QCOMPARE(blockSizeForMode(mode), blockSize);
    QCOMPARE(sampleAreaSizeForMode(mode), sampleArea);
    // A block is encoded only for modes that have a size.
    if (blockSize)
        QCOMPARE(encodePageBlock(PageBlock::forMode(mode)).size(), blockSize);
}

void TstImportFormat::pageHeaderOffsets()
{
    // Every header field gets its own distinct value, so a field written at the wrong offset or
    // width shows up in the byte comparison below.
    PageHeader h;
    h.second = 0x01020304;
    h.minute = 59;
    h.hour = 23;
    h.day = 31;
    h.month = 12;
    h.year = 0x07E8;
    h.heartRate = 0x41;
    h.resultCode = 0x42;
    h.leadCode = 0x43;
    h.dataLength = 0x1234;
    h.family = 13;
    h.recordType = 1;
    h.filterMode = 0x44;
    for (size_t i = 0; i < h.measurements.size(); ++i)
        h.measurements[i] = quint8(0x80 + i);
    for (size_t i = 0; i < h.identification.size(); ++i)
        h.identification[i] = quint8('A' + i % 26);
    for (size_t i = 0; i < 6; ++i)
        h.trend[i] = quint8(70 + i);
    h.spo2Flag = 1;
    for (size_t i = 0; i < 30; ++i) {
        h.spo2[i] = quint8(90 + i % 10);
        h.pulseRate[i] = quint8(60 + i);
    }
    h.setVersionText(QStringLiteral("V2.08-abcdefghijklmn")); // cut to 15 bytes
    h.mode = 5;

    PageBlock page = PageBlock::forMode(5);
    page.header = h;
    const QByteArray b = encodePageBlock(page);
    QCOMPARE(b.size(), 10024);
    // The expected 512 bytes start as all zeros, so every byte not placed below must stay zero
    // after encoding. Values are little-endian: second 0x01020304 is stored as 04 03 02 01 at
    // offset 8, and year 0x07E8 as e8 07 at offset 28.
    QByteArray expected(512, '\0');
    auto put = [&expected](int offset, const QByteArray &bytes) {
        for (int i = 0; i < bytes.size(); ++i)
            expected[offset + i] = bytes[i];
    };
    // Second, minute, hour, day and month take four bytes each, from offset 8 to 27. The year
    // takes two bytes at 28, heart rate one byte at 40, and the result and lead codes sit at 42
    // and 43. The data length takes two bytes at 50, and family, record type and filter mode sit
    // at 54 to 56.
    put(8, QByteArray::fromHex("04030201"));
    put(12, QByteArray::fromHex("3b000000"));
    put(16, QByteArray::fromHex("17000000"));
    put(20, QByteArray::fromHex("1f000000"));
    put(24, QByteArray::fromHex("0c000000"));
    put(28, QByteArray::fromHex("e807"));
    put(40, QByteArray::fromHex("41"));
    put(42, QByteArray::fromHex("4243"));
    put(50, QByteArray::fromHex("3412"));
    put(54, QByteArray::fromHex("0d0144"));
    // After these come 42 measurement bytes from 63, 30 identification bytes from 110 and 6 trend
    // bytes from 140. The SpO2 flag is at 150, 30 SpO2 bytes start at 151 and 30 pulse-rate bytes
    // at 181. The 15-byte version text is at 490, and the mode takes the header's last byte, 511.
    for (int i = 0; i < 42; ++i)
        expected[63 + i] = char(0x80 + i);
    for (int i = 0; i < 30; ++i)
        expected[110 + i] = char('A' + i % 26);
    put(140, QByteArray::fromHex("464748494a4b"));
    expected[150] = 1;
    for (int i = 0; i < 30; ++i) {
        expected[151 + i] = char(90 + i % 10);
        expected[181 + i] = char(60 + i);
    }
    put(490, QByteArray("V2.08-abcdefghi"));
    expected[511] = 5;
    QCOMPARE(b.left(512).toHex(), expected.toHex());
    // Decoding the encoded bytes must give back an equal header, including the shortened version
    // text.
    QCOMPARE(decodePageHeader(b), h);
    QCOMPARE(h.versionText(), QStringLiteral("V2.08-abcdefghi"));
}

void TstImportFormat::pageAreasAndDecode()
{
    // One single-lead mode and one three-lead mode. Samples get i % 251 and beat results get 255 -
    // i % 256, so the first beat-result byte is 255 and the last (i = 511) is 0. Checking both
    // shows that the beat results come right after the sample area and end at the block's end.
    for (int mode : {1, 3}) {
        PageBlock page = PageBlock::forMode(mode);
        const int area = sampleAreaSizeForMode(mode);
        for (int i = 0; i < area; ++i)
            page.samples[i] = char(i % 251);
        for (int i = 0; i < 512; ++i)
            page.beatResults[size_t(i)] = quint8(255 - i % 256);
        page.header.mode = quint8(mode);
        const QByteArray b = encodePageBlock(page);
        QCOMPARE(b.size(), blockSizeForMode(mode));
        QCOMPARE(b.mid(512, area), page.samples);
        QCOMPARE(quint8(b.at(512 + area)), quint8(255));
        QCOMPARE(quint8(b.at(b.size() - 1)), quint8(0));
        PageBlock back;
        // Decoding and then re-encoding must reproduce the block byte for byte.
        QVERIFY(decodePageBlock(b, &back));
        QCOMPARE(encodePageBlock(back), b);
    }
    PageBlock none;
    // 10000 bytes matches no mode's block size, so decoding refuses it.
    QVERIFY(!decodePageBlock(QByteArray(10000, '\0'), &none));
}

void TstImportFormat::emptyPage()
{
    const PageBlock page = PageBlock::forMode(1);
    // A fresh page counts no R waves, and its last 512 bytes, the beat results, are all zero.
    QCOMPARE(page.rWaveCount(), 0);
    const QByteArray b = encodePageBlock(page);
    QCOMPARE(b.right(512), QByteArray(512, '\0'));
    // A type B page's identification is 30 zero bytes: an empty text.
    RecordTableEntry e;
    // The 30 bytes at offset 110 are the header's identification field.
    e.identification = b.mid(110, 30);
    QCOMPARE(e.identification, QByteArray(30, '\0'));
    QCOMPARE(e.identificationText(), QString());
    // identificationText drops trailing spaces and zero bytes but keeps the inner space: "AB 12  "
    // followed by 23 zeros reads as "AB 12".
    e.identification = QByteArray("AB 12  ") + QByteArray(23, '\0');
    QCOMPARE(e.identificationText(), QStringLiteral("AB 12"));
}

void TstImportFormat::writeSingleBlockReplaces()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("1.ECG"));
    QVERIFY(recordfile::writeSingleBlock(path, block(10024, 'a')));
    // A second single-block write replaces the first instead of adding to it.
    QVERIFY(recordfile::writeSingleBlock(path, block(10024, 'b')));
    QCOMPARE(readAll(path), block(10024, 'b'));
}

void TstImportFormat::appendAfterLastWholeBlock()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("5.ECG"));
    // Appending to a missing file creates it holding this one block.
    QVERIFY(recordfile::appendBlock(path, block(10024, 'a'), 10024)); // created
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::Append));
        f.write(QByteArray(500, 'x')); // a partial block at the end
    }
    // 10024 + 500 bytes hold one whole block; the partial 500 bytes do not count as a page.
    QCOMPARE(recordfile::pageCount(path, 10024), 1);
    // The new block goes after the last whole block and overwrites the partial tail. The file
    // becomes exactly two blocks, 20048 bytes.
    QVERIFY(recordfile::appendBlock(path, block(10024, 'b'), 10024));
    QCOMPARE(readAll(path), block(10024, 'a') + block(10024, 'b'));
    // A three-lead block after a single-lead one: no whole 28024-byte block yet, so from 0.
    QVERIFY(recordfile::appendBlock(path, block(28024, 'c'), 28024));
    QCOMPARE(readAll(path), block(28024, 'c'));
    // A block whose size differs from the given block size is refused.
    QVERIFY(!recordfile::appendBlock(path, block(100, 'd'), 10024));
    // Several blocks in one write, after the last whole block; a part of a block is refused.
    QVERIFY(recordfile::appendBlocks(path, block(28024, 'e') + block(28024, 'f'), 28024));
    QCOMPARE(readAll(path), block(28024, 'c') + block(28024, 'e') + block(28024, 'f'));
    // 28124 bytes is not a multiple of 28024, and an empty array holds no block. Both are refused,
    // and the final size shows that the file keeps its three blocks.
    QVERIFY(!recordfile::appendBlocks(path, block(28024 + 100, 'g'), 28024));
    QVERIFY(!recordfile::appendBlocks(path, QByteArray(), 28024));
    QCOMPARE(QFileInfo(path).size(), qint64(3) * 28024);
}

void TstImportFormat::twelvePageThreeLeadRecord()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("3.ECG"));
    for (int k = 0; k < 12; ++k)
        QVERIFY(recordfile::appendBlock(path, block(28024, char('a' + k)), 28024));
    // Twelve three-lead appends give 12 * 28024 = 336288 bytes, which read back as 12 pages.
    QCOMPARE(QFileInfo(path).size(), qint64(12) * 28024);
    QCOMPARE(recordfile::pageCount(path, blockSizeForMode(3)), 12);
}

void TstImportFormat::readBlockAndCopy()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("2.ECG"));
    for (int k = 0; k < 3; ++k)
        QVERIFY(recordfile::appendBlock(path, block(10024, char('a' + k)), 10024));
    QByteArray b;
    // Blocks are indexed from 0, so index 2 of three is the third block ('c') and index 3 is past
    // the end.
    QVERIFY(recordfile::readBlock(path, 10024, 2, &b));
    QCOMPARE(b, block(10024, 'c'));
    QVERIFY(!recordfile::readBlock(path, 10024, 3, &b));
    QVERIFY(!recordfile::readBlock(dir.filePath(QStringLiteral("none.ECG")), 10024, 0, &b));
    QCOMPARE(recordfile::pageCount(dir.filePath(QStringLiteral("none.ECG")), 10024), 0);
    // A block size of 0 counts as no pages.
    QCOMPARE(recordfile::pageCount(path, 0), 0);

    const QString target = dir.filePath(QStringLiteral("patient/20240305-1.dat"));
    QDir().mkpath(dir.filePath(QStringLiteral("patient")));
    QVERIFY(writeFile(target, "old"));
    // copyToPatientDir replaces an existing target: "old" is gone, and the copy equals the source.
    QVERIFY(recordfile::copyToPatientDir(path, target));
    QCOMPARE(readAll(target), readAll(path));
}

void TstImportFormat::typeBIndex_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("filesPerDir");
    QTest::addColumn<QString>("records"); // "first-last first-last ..."
    QTest::addColumn<ImportError>("error");

    // The opening lines shared by every type B row. The record lines' first column (1 and 3) is
    // not used as the record number; typeBIndex expects 1, 2, and so on.
    const QByteArray head = "Corvessa ECG\r\nSN:\r\n1234\r\n";
    const QByteArray lines =
        "No.         From          To\r\n1          1.scp       3.scp\r\n3         21.scp      40.scp\r\n";
    // With no M line, the number of files per directory is 300.
    QTest::newRow("plain") << head + "Total records: 2\r\n" + lines << 300 << "1-3 21-40" << ImportError::None;
    // The line after "Max SCP File Number in Dir:" gives M, with surrounding spaces ignored. A
    // non-number or 0 leaves the default of 300.
    QTest::newRow("M 200") << head + "Max SCP File Number in Dir:\r\n 200 \r\nTotal records: 2\r\n" + lines << 200
                           << "1-3 21-40" << ImportError::None;
    QTest::newRow("M not a number") << head + "Max SCP File Number in Dir:\r\nabc\r\nTotal records: 2\r\n" + lines
                                    << 300 << "1-3 21-40" << ImportError::None;
    QTest::newRow("M 0 taken as 300") << head + "Max SCP File Number in Dir:\r\n0\r\nTotal records: 2\r\n" + lines
                                      << 300 << "1-3 21-40" << ImportError::None;
    // The count keyword is matched regardless of case, and plain LF line ends are read too.
    QTest::newRow("lower-case count line, LF")
        << QByteArray("Corvessa\nSN:\n1234\ntotal records: 1\nNo.\n1   5.scp  9.scp\n") << 300 << "5-9"
        << ImportError::None;
    // Takes the writer's sixth line, the record line for a record with files 21 to 40, so the
    // parser is shown to read what typeBIndexText produces.
    QTest::newRow("index writer's line for record 3")
        << head + "total records: 1\r\nNo.\r\n" + typeBIndexText({{3, 21, 40}}).split('\n').at(5) + "\n"
        << 300 << "21-40" << ImportError::None;
    // With no count line, nothing is read and no error is raised.
    QTest::newRow("no count line") << head + "nothing here\r\n" << 300 << "" << ImportError::None;
    // For type B, a bad count or any bad or missing record line discards every record, unlike type
    // D, which keeps the records read before the fault.
    QTest::newRow("count not a number") << head + "Total records: many\r\n" + lines << 300 << ""
                                        << ImportError::IndexBadCount;
    QTest::newRow("record line not numbers")
        << head + "Total records: 2\r\nNo.\r\n1   1.scp   3.scp\r\n2   x.scp   y.scp\r\n"
        << 300 << "" << ImportError::IndexBadRecordLine;
    // The count says 3, but only 2 record lines follow.
    QTest::newRow("fewer lines than the count")
        << head + "Total records: 3\r\n" + lines << 300 << "" << ImportError::IndexBadRecordLine;
}

void TstImportFormat::typeBIndex()
{
    QFETCH(QByteArray, text);
    QFETCH(int, filesPerDir);
    QFETCH(QString, records);
    QFETCH(ImportError, error);
    // parseIndex recognises the family from the text itself.
    const StorageIndex index = parseIndex(text);
    QCOMPARE(index.family, RecordFamily::TypeB);
    QCOMPARE(index.filesPerDir, filesPerDir);
    QCOMPARE(index.version, QString());
    QCOMPARE(index.status.code, error);
    QStringList got;
    for (const IndexRecord &r : index.records)
        got << QStringLiteral("%1-%2").arg(r.firstFile).arg(r.lastFile);
    QCOMPARE(got.join(QLatin1Char(' ')), records);
    // Records are numbered by their position, starting at 1, whatever their line's first column
    // says.
    for (size_t i = 0; i < index.records.size(); ++i)
        QCOMPARE(index.records[i].number, int(i) + 1);
    // A type B index is usable only when it has no error.
    QCOMPARE(index.usable(), error == ImportError::None);
}

void TstImportFormat::typeDIndex_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("records");
    QTest::addColumn<ImportError>("error");
    QTest::addColumn<QString>("errorLine");

    // With no Version line, the type D version is "1.2".
    QTest::newRow("no Version line") << QByteArray("Recorder\r\nTotal record: 2\r\n1:0-0.scp\r\n2:1-9.scp\r\n") << "1.2"
                                     << "0-0 1-9" << ImportError::None << "";
    // "FW Version:" is accepted and its value is trimmed, and the model line after it is not taken
    // as a record.
    QTest::newRow("Version, model line ignored")
        << QByteArray("Recorder\r\nFW Version:  V2.08 \r\nV7D_S\r\nTotal record: 1\r\n2:10-15.scp\r\n") << "V2.08"
        << "10-15" << ImportError::None << "";
    // Only the first Version line counts. "record: 1" serves as the count line, and spaces inside
    // "3 - 4 .scp" are tolerated.
    QTest::newRow("first Version line counts")
        << QByteArray("Version: 2.1\nVersion: 9\nrecord: 1\n1: 3 - 4 .scp\n") << "2.1"
        << "3-4" << ImportError::None << "";
    QTest::newRow("no record line") << QByteArray("Recorder\r\nVersion: 2.1\r\n") << "2.1"
                                    << "" << ImportError::None << "";
    // The third record line fails, so 0-1 and 2-3 are kept. The detail reads i-1 = 2 read, n = 5
    // counted, 5 - 2 = 3 unread.
    QTest::newRow("bad third line of five")
        << QByteArray("Total record: 5\r\n1:0-1.scp\r\n2:2-3.scp\r\n3:x-y.scp\r\n4:6-7.scp\r\n5:8-9.scp\r\n") << "1.2"
        << "0-1 2-3" << ImportError::IndexBadRecordLine
        << " i-1 = 2 , n = 5 , 3 records can not be read. Please contact the provider.";
    // A count of 3 with only one record line: i-1 = 1, n = 3, 2 unread.
    QTest::newRow("lines missing") << QByteArray("Total record: 3\r\n1:0-1.scp\r\n") << "1.2"
                                   << "0-1" << ImportError::IndexBadRecordLine
                                   << " i-1 = 1 , n = 3 , 2 records can not be read. Please contact the provider.";
}

void TstImportFormat::typeDIndex()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, version);
    QFETCH(QString, records);
    QFETCH(ImportError, error);
    QFETCH(QString, errorLine);
    const StorageIndex index = parseIndex(text);
    QCOMPARE(index.family, RecordFamily::TypeD);
    // Type D uses 450 files per directory in every row.
    QCOMPARE(index.filesPerDir, 450);
    QCOMPARE(index.version, version);
    QCOMPARE(index.status.code, error);
    QStringList got;
    for (const IndexRecord &r : index.records)
        got << QStringLiteral("%1-%2").arg(r.firstFile).arg(r.lastFile);
    QCOMPARE(got.join(QLatin1Char(' ')), records);
    // Unlike type B, a type D index stays usable even with a bad record line. Its status still
    // carries the error, which has the lblError key.
    QVERIFY(index.usable());
    if (error == ImportError::IndexBadRecordLine) {
        QCOMPARE(index.status.detail, errorLine);
        QCOMPARE(languageKey(index.status.code), QStringLiteral("lblError"));
    }
}

void TstImportFormat::filePaths_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("filesPerDir");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("path");
    // Type B numbers files from 1, so file n with M files per directory lies in ECG_((n - 1) / M).
    // File 201 at M 200 is in ECG_1, and 1200 at M 300 is in ECG_3. A number needing a fifth
    // directory (1201), or 0, gives an empty path.
    QTest::newRow("B M 200: 200") << 11 << 200 << 200 << "ECG_0/200.scp";
    QTest::newRow("B M 200: 201") << 11 << 200 << 201 << "ECG_1/201.scp";
    QTest::newRow("B 300") << 11 << 300 << 300 << "ECG_0/300.scp";
    QTest::newRow("B 301") << 11 << 300 << 301 << "ECG_1/301.scp";
    QTest::newRow("B 1200") << 11 << 300 << 1200 << "ECG_3/1200.scp";
    QTest::newRow("B 1201 has no directory") << 11 << 300 << 1201 << "";
    QTest::newRow("B 0 has no directory") << 11 << 300 << 0 << "";
    // Type D numbers files from 0, so file n lies in ECG_(n / 450): 449 in ECG_0, 450 in ECG_1 and
    // 1799 in ECG_3, while 1800 has no directory.
    QTest::newRow("D 0") << 13 << 450 << 0 << "ECG_0/0.scp";
    QTest::newRow("D 449") << 13 << 450 << 449 << "ECG_0/449.scp";
    QTest::newRow("D 450") << 13 << 450 << 450 << "ECG_1/450.scp";
    QTest::newRow("D 1350") << 13 << 450 << 1350 << "ECG_3/1350.scp";
    QTest::newRow("D 1799") << 13 << 450 << 1799 << "ECG_3/1799.scp";
    QTest::newRow("D 1800 has no directory") << 13 << 450 << 1800 << "";
}

void TstImportFormat::filePaths()
{
    QFETCH(int, family);
    QFETCH(int, filesPerDir);
    QFETCH(int, number);
    QFETCH(QString, path);
    const QString got = scpFilePath(QStringLiteral("/media/rec/"), RecordFamily(family), filesPerDir, number);
    // The root's trailing slash is not doubled in the result.
    QCOMPARE(got, path.isEmpty() ? QString() : QStringLiteral("/media/rec/") + path);
}

void TstImportFormat::typeBIndexWriter_data()
{
    QTest::addColumn<int>("filesPerDir");
    QTest::addColumn<QString>("modes");
    QTest::addColumn<int>("records");
    QTest::newRow("M 300") << 300 << "1,5,5,1" << 5;
    // With only 4 files per directory, the records' files spread over several ECG_ directories, so
    // the writer must find files beyond ECG_0.
    QTest::newRow("M 4, records across directories") << 4 << "5,1" << 4;
}

void TstImportFormat::typeBIndexWriter()
{
    QFETCH(int, filesPerDir);
    QFETCH(QString, modes);
    QFETCH(int, records);
    Workspace ws;
    StorageOptions o;
    o.family = RecordFamily::TypeB;
    o.filesPerDir = filesPerDir;
    o.records = records;
    o.pages = 3;
    o.modes.clear();
    for (const QString &m : modes.split(QLatin1Char(',')))
        o.modes.push_back(m.toInt());
    const GeneratedStorage storage = storagegen::generateStorage(ws.storageRoot, o);
    QVERIFY2(storage.ok, qPrintable(storage.error));
    // The generator's own index is removed, so the index read back comes only from
    // writeTypeBIndex.
    QVERIFY(QFile::remove(ws.storageRoot + QStringLiteral("/readme.txt")));

    // The writer returns the number of records it found, which must equal the number generated.
    QCOMPARE(writeTypeBIndex(ws.storageRoot, filesPerDir, 45, 1), records);
    const QByteArray text = readAll(ws.storageRoot + QStringLiteral("/readme.txt"));
    // The text is split on LF only, so each line keeps its CR.
    const QList<QByteArray> lines = text.split('\n');
    QCOMPARE(lines.at(0), QByteArray("Corvessa\r"));
    QCOMPARE(lines.at(1), QByteArray("SN:\r"));
    QCOMPARE(lines.at(2), QByteArray("1234\r"));
    QCOMPARE(lines.at(3), QByteArray("total records: ") + QByteArray::number(records) + "\r");
    QCOMPARE(lines.at(4), QByteArray("No.         From          To\r"));
    const ManifestRecord &r0 = storage.records[0];
    // In a record line, the number is left-aligned in 4 columns, then the first and last file
    // names are right-aligned in 12 columns each.
    QCOMPARE(lines.at(5), QString::asprintf("%-4d%12s%12s\r", 1, qPrintable(QStringLiteral("%1.scp").arg(r0.firstFile)),
                                            qPrintable(QStringLiteral("%1.scp").arg(r0.lastFile)))
                              .toLatin1());
    // Read back: the same records; M comes from the reader's default unless the writer's M is it.
    const StorageIndex index = parseIndex(text);
    QVERIFY(index.status.ok());
    QCOMPARE(index.records.size(), storage.records.size());
    for (size_t i = 0; i < index.records.size(); ++i) {
        QCOMPARE(index.records[i].firstFile, storage.records[i].firstFile);
        QCOMPARE(index.records[i].lastFile, storage.records[i].lastFile);
    }
}

void TstImportFormat::typeBIndexWriterEmpty()
{
    QTemporaryDir dir;
    for (int d = 0; d < 4; ++d)
        QDir().mkpath(dir.filePath(QStringLiteral("ECG_%1").arg(d)));
    // A file in ECG_1 is not looked at when ECG_0 holds none.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("ECG_1/301.scp")), QByteArray(200, '\1')));
    // The writer finds 0 records, yet the index is still written. It parses as type B with no
    // records and an ok status.
    QCOMPARE(writeTypeBIndex(dir.path(), 300, 45, 1), 0);
    const StorageIndex index = readIndexFile(dir.filePath(QStringLiteral("readme.txt")));
    QCOMPARE(index.family, RecordFamily::TypeB);
    QVERIFY(index.records.empty());
    QVERIFY(index.status.ok());
}

void TstImportFormat::oversizedIndexRefused()
{
    // A valid index padded past the limit with blank lines: refused before it is parsed, with
    // nothing of it taken.
    QTemporaryDir dir;
    const QByteArray index = typeBIndexText({IndexRecord{1, 1, 1}});
    const QString path = dir.filePath(QStringLiteral("readme.txt"));
    // Padded to exactly kMaxIndexBytes, the index is still read; one byte more is refused with
    // IndexUnreadable naming the path.
    QVERIFY(writeFile(path, index + QByteArray(kMaxIndexBytes - index.size(), '\n')));
    QVERIFY(readIndexFile(path).status.ok());
    QVERIFY(writeFile(path, index + QByteArray(kMaxIndexBytes - index.size() + 1, '\n')));
    const StorageIndex refused = readIndexFile(path);
    QCOMPARE(refused.status.code, ImportError::IndexUnreadable);
    QCOMPARE(refused.status.path, path);
    QVERIFY(refused.records.empty());
}

void TstImportFormat::chosenDirectory()
{
    Workspace ws;
    QString root;
    // Not a storage: no ECG_ directories.
    ImportStatus s = findStorageIn(ws.dir, ws.storageRoot, &root);
    QCOMPARE(s.code, ImportError::NotStorageRoot);
    // A path without ECG_ directories maps to lblInfo, the key that cliScan shows in brackets for
    // a path that is not a storage.
    QCOMPARE(languageKey(s.code), QStringLiteral("lblInfo"));
    // The directories, but no index to copy: parsing is never reached.
    for (int d = 0; d < 4; ++d)
        QDir().mkpath(ws.storageRoot + QStringLiteral("/ECG_%1").arg(d));
    s = findStorageIn(ws.dir, ws.storageRoot, &root);
    QCOMPARE(s.code, ImportError::NoStorage);
    // No index was copied into the program directory's temp directory.
    QVERIFY(!QFileInfo::exists(ws.dir.temp() + QStringLiteral("/readme.txt")));
    // runImportScan reports the same NoStorage and reads no records.
    const ScanResult scan = runImportScan(ws.dir, ws.storageRoot);
    QCOMPARE(scan.status.code, ImportError::NoStorage);
    QVERIFY(scan.read.records.empty());
    // A read-only index is copied over an old copy, and the copy can be written.
    QVERIFY(writeFile(ws.dir.temp() + QStringLiteral("/readme.txt"), "old copy"));
    const QString original = ws.storageRoot + QStringLiteral("/readme.txt");
    QVERIFY(writeFile(original, "Corvessa\r\nTotal records: 0\r\n"));
    QFile::setPermissions(original, QFile::ReadOwner);
    // The trailing slash is dropped from the root that is found. The copy overwrote "old copy" and
    // can be written, although the original can only be read by its owner.
    s = findStorageIn(ws.dir, ws.storageRoot + QStringLiteral("/"), &root);
    QVERIFY(s.ok());
    QCOMPARE(root, ws.storageRoot);
    QCOMPARE(readAll(ws.dir.temp() + QStringLiteral("/readme.txt")), QByteArray("Corvessa\r\nTotal records: 0\r\n"));
    QVERIFY(QFile::permissions(ws.dir.temp() + QStringLiteral("/readme.txt")) & QFile::WriteOwner);
}

void TstImportFormat::candidatesInOrder()
{
    Workspace ws;
    QTemporaryDir other;
    QString root;
    // An empty candidate list finds nothing.
    QCOMPARE(findStorageAmong(ws.dir, {}, &root).code, ImportError::NoStorage);
    for (const QString &r : {ws.storageRoot, other.path()}) {
        for (int d = 0; d < 4; ++d)
            QDir().mkpath(r + QStringLiteral("/ECG_%1").arg(d));
    }
    QVERIFY(writeFile(other.filePath(QStringLiteral("readme.txt")), "second"));
    // The first candidate has no index, the second is taken.
    QVERIFY(
        findStorageAmong(ws.dir, {ws.temp.filePath(QStringLiteral("none")), ws.storageRoot, other.path()}, &root).ok());
    // The found root comes back in QDir::cleanPath form.
    QCOMPARE(root, QDir::cleanPath(other.path()));
    // Once the first candidate has an index, it is taken ahead of the second, and its index
    // replaces the earlier copy in the temp directory.
    QVERIFY(writeFile(ws.storageRoot + QStringLiteral("/readme.txt"), "first"));
    QVERIFY(findStorageAmong(ws.dir, {ws.storageRoot, other.path()}, &root).ok());
    QCOMPARE(root, ws.storageRoot);
    QCOMPARE(readAll(ws.dir.temp() + QStringLiteral("/readme.txt")), QByteArray("first"));
}

void TstImportFormat::removableVolumes()
{
    // Whatever this machine has mounted: only directories, and the search copes with none.
    const QStringList roots = removableVolumeRoots();
    for (const QString &r : roots)
        QVERIFY2(QFileInfo(r).isDir(), qPrintable(r));
    Workspace ws;
    QString root;
    const ImportStatus s = findRemovableStorage(ws.dir, &root);
    QVERIFY(s.ok() || s.code == ImportError::NoStorage);
}

void TstImportFormat::spo2Unpack()
{
    // b1, b3 and b5 carry the high bits of w0 .. w2 and, in their middle bits, all of w3's.
    const QByteArray packed = QByteArray::fromHex("12ff34ff56ff"
                                                  "a1b4c2"
                                                  "3cd8"
                                                  "00") +
                              QByteArray(2, '\0');
    const ScpFile file(packed, ScpLayout::TypeD);
    // Six packed bytes unpack to four 16-bit words, so 12 bytes give 8 words, which is 16 bytes.
    const QByteArray words = unpackSpO2Samples(file, 0, 12);
    QCOMPARE(words.size(), 16);
    // With b1, b3 and b5 all ff, each of w0 to w2 gets ff & c3 = c3 as its high byte, and w3 comes
    // out as c3ff.
    QCOMPARE(le::u16(words, 0), quint16(0xC312));
    QCOMPARE(le::u16(words, 2), quint16(0xC334));
    QCOMPARE(le::u16(words, 4), quint16(0xC356));
    QCOMPARE(le::u16(words, 6), quint16(0xC3FF));
    // b0..b5 = a1 b4 c2 3c d8 00: w0 = a1 + 256 * (b4 & c3 = 80), w1 = c2 + 256 * (3c & c3 = 0),
    // w2 = d8, w3 = ((3c & 3c) * 4 | 0) + 256 * ((b4 & 30) * 4 | (b4 & 0c) / 4) = f0 + 256 * c1.
    QCOMPARE(le::u16(words, 8), quint16(0x80A1));
    QCOMPARE(le::u16(words, 10), quint16(0x00C2));
    QCOMPARE(le::u16(words, 12), quint16(0x00D8));
    QCOMPARE(le::u16(words, 14), quint16(0xC1F0));
    // A last group of fewer than 6 bytes is taken whole: its missing bytes come from what follows.
    QCOMPARE(unpackSpO2Samples(file, 0, 7).size(), 16);
    // Zero packed bytes give no words.
    QCOMPARE(unpackSpO2Samples(file, 0, 0).size(), 0);
    // Beyond the end of the file: zeros, no reading outside the buffer.
    QCOMPARE(unpackSpO2Samples(file, 12, 600), QByteArray(800, '\0'));
}

void TstImportFormat::spo2PackRoundTrip()
{
    storagegen::Random random(9);
    QByteArray words(9000, '\0');
    for (int i = 0; i < 4500; ++i)
        le::put16(words, 2 * i, quint16(random.next() & 0xC3FF));
    const QByteArray packed = packSpO2Samples(words);
    // 4500 words in groups of four make 1125 groups of 6 bytes, which is 6750.
    QCOMPARE(packed.size(), 6750);
    QCOMPARE(unpackSpO2Samples(ScpFile(packed, ScpLayout::TypeD), 0, int(packed.size())), words);
}

void TstImportFormat::boundedBytes()
{
    QByteArray b = QByteArray::fromHex("0102030405");
    // Reads outside the array give zero bytes instead of failing. u16 at 4 takes 05 and a zero,
    // u32 at -2 takes two zeros then 01 02, u8 far past the end is 0, and bytes(3, 4) pads 04 05
    // with two zeros.
    QCOMPARE(le::u16(b, 0), quint16(0x0201));
    QCOMPARE(le::u32(b, 1), quint32(0x05040302));
    QCOMPARE(le::u16(b, 4), quint16(0x0005));
    QCOMPARE(le::u32(b, -2), quint32(0x02010000));
    QCOMPARE(le::u8(b, 1LL << 40), quint8(0));
    QCOMPARE(le::u16be(b, 0), quint16(0x0102));
    QCOMPARE(le::bytes(b, 3, 4), QByteArray::fromHex("04050000"));
    // A write must fit entirely. Four bytes at 2 would need byte 5, and two bytes at -1 would
    // start before the array, so both are refused and leave b unchanged. Two bytes at 3 fill the
    // last two bytes, little-endian.
    QVERIFY(!le::put32(b, 2, 1));
    QVERIFY(!le::put16(b, -1, 1));
    QVERIFY(le::put16(b, 3, 0xAABB));
    QCOMPARE(b, QByteArray::fromHex("010203bbaa"));
}

void TstImportFormat::languageKeys()
{
    // Missing and truncated files share fileErr, a bad index record line maps to lblError, a
    // non-storage path to lblInfo, and no error has no key; a bad count is not a file fault.
    QCOMPARE(languageKey(ImportError::FileMissing), QStringLiteral("fileErr"));
    QCOMPARE(languageKey(ImportError::FileTruncated), QStringLiteral("fileErr"));
    QCOMPARE(languageKey(ImportError::IndexBadRecordLine), QStringLiteral("lblError"));
    QCOMPARE(languageKey(ImportError::NotStorageRoot), QStringLiteral("lblInfo"));
    QCOMPARE(languageKey(ImportError::None), QString());
    QVERIFY(!isFileFault(ImportError::IndexBadCount));
}

void TstImportFormat::generatedScpStructure_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("modes");
    QTest::newRow("B") << 11 << ""
                       << "1,5";
    QTest::newRow("D 1.2") << 13 << "1.2"
                           << "1,3,5";
    QTest::newRow("D SpO2") << 13 << "2.1"
                            << "1,3,5";
}

void TstImportFormat::generatedScpStructure()
{
    QFETCH(int, family);
    QFETCH(QString, version);
    QFETCH(QString, modes);
    Workspace ws;
    StorageOptions o;
    o.family = RecordFamily(family);
    o.version = version;
    o.records = 3;
    o.pages = 2;
    o.modes.clear();
    for (const QString &m : modes.split(QLatin1Char(',')))
        o.modes.push_back(m.toInt());
    const GeneratedStorage storage = storagegen::generateStorage(ws.storageRoot, o);
    QVERIFY(storage.ok);
    const bool typeB = family == 11;
    // The section ids the pointer table must list, in this order.
    const quint16 ids[6] = {0, 1, 2, 3, 6, 9};
    for (const ManifestRecord &r : storage.records)
        for (const ManifestFile &f : r.files) {
            const QByteArray &b = f.bytes;
            QCOMPARE(readAll(storage.filePath(f.number)), b);
            // No generated file is larger than 32769 bytes.
            QVERIFY(b.size() <= 32769);
            // Each file starts with a CRC over every byte from offset 2 to the end, followed at
            // offset 2 by its own total length.
            QCOMPARE(le::u32(b, 2), quint32(b.size()));
            QCOMPARE(le::u16(b, 0), crcCcitt(b.constData() + 2, b.size() - 2));
            qint64 expectedStart = 6;
            for (int j = 0; j < 6; ++j) {
                // Pointer entries are 10 bytes each, starting at offset 22: section id at +0,
                // length at +2 and start at +6. Type B starts are one-based, hence the
                // subtraction; type D starts are zero-based.
                const qint64 at = 22 + 10 * j;
                QCOMPARE(le::u16(b, at), ids[j]);
                const qint64 start = qint64(le::u32(b, at + 6)) - (typeB ? 1 : 0);
                const quint32 length = le::u32(b, at + 2);
                // The first section starts at 6, right after the file CRC and length, and each
                // section starts where the one before ended, so a first section of length L puts
                // the next one at 6 + L.
                QCOMPARE(start, expectedStart); // sections back to back, in pointer order
                QCOMPARE(le::u16(b, start + 2), ids[j]);
                QCOMPARE(le::u32(b, start + 4), length);
                QCOMPARE(length % 2, 0u);
                // Each section has its own CRC, id and length, with an even length, and its CRC
                // covers the section from its third byte on.
                QCOMPARE(le::u16(b, start), crcCcitt(b.constData() + start + 2, qsizetype(length) - 2));
                expectedStart += length;
            }
            // The last section ends exactly at the end of the file.
            QCOMPARE(expectedStart, qint64(b.size()));
        }
}

void TstImportFormat::generatorDeterministic()
{
    StorageOptions o;
    o.family = RecordFamily::TypeD;
    o.version = QStringLiteral("2.1");
    o.records = 2;
    o.pages = 3;
    o.seed = 77;
    QTemporaryDir a, b, c;
    const GeneratedStorage first = storagegen::generateStorage(a.path(), o);
    const GeneratedStorage second = storagegen::generateStorage(b.path(), o);
    o.seed = 78;
    const GeneratedStorage third = storagegen::generateStorage(c.path(), o);
    QVERIFY(first.ok && second.ok && third.ok);
    // The same seed gives a byte-identical index and files, while seed 78 changes every file.
    QCOMPARE(readAll(a.filePath(QStringLiteral("readme.txt"))), readAll(b.filePath(QStringLiteral("readme.txt"))));
    for (int n = 0; n < first.filesWritten; ++n) {
        QCOMPARE(readAll(first.filePath(n)), readAll(second.filePath(n)));
        QVERIFY(readAll(first.filePath(n)) != readAll(third.filePath(n)));
    }
}

void TstImportFormat::sampleStorages_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("family");
    // Looks for sample storages in the samples directory under the path named by the environment
    // variable. Each storage root found becomes a row carrying the family its own index reports.
    const QDir samples(qEnvironmentVariable("MIRVALE_SOURCE_DIR") + QStringLiteral("/samples"));
    const QStringList names = samples.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &n : names)
        if (isStorageRoot(samples.filePath(n)))
            QTest::newRow(qPrintable(n))
                << samples.filePath(n)
                << int(readIndexFile(samples.filePath(n) + QStringLiteral("/readme.txt")).family);
    // With no subdirectories at all, a single empty row is added, so the test is skipped instead
    // of having no data.
    if (names.isEmpty())
        QTest::newRow("none") << QString() << 0;
}

void TstImportFormat::sampleStorages()
{
    QFETCH(QString, name);
    QFETCH(int, family);
    if (name.isEmpty())
        QSKIP("no sample storages");
    Workspace ws;
    // Every record of a sample storage must have data and the family its index reports, and at
    // least one record must be usable.
    const ScanResult scan = runImportScan(ws.dir, name);
    QVERIFY2(scan.status.ok(), qPrintable(scan.status.message()));
    QVERIFY(scan.read.usableRecords() > 0);
    for (const RecordTableEntry &e : scan.read.records) {
        QVERIFY(e.hasData);
        QCOMPARE(e.family, family);
    }
}

QTEST_GUILESS_MAIN(TstImportFormat)
#include "tst_importformat.moc"
