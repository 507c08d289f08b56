// The one reader of record data files, and every consumer's way of opening one: a missing,
// empty, short, odd-sized or foreign file gets the same rule and the same words in the viewer,
// the trends, the heart-rate variability, the export and the beat editing.
#include "export/pagesource.h"
#include "import/pageblock.h"
#include "import/recordfile.h"
#include "records/recordrow.h"
#include "viewer/pageloader.h"
#include "viewer/trendseries.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirvale;

namespace {

// Start of every generated page run. Page k of pages() is dated kStart plus 30 k seconds, so the
// "another start" row, built from kStart.addSecs(30), begins exactly one page later than the row's
// StarTime.
const QDateTime kStart(QDate(2015, 2, 28), QTime(23, 57, 40));

// Builds one encoded page block for `mode`. The header is dated `at` and carries the given family,
// an SpO2 flag of 1, every SpO2 slot set to `spo2` and every pulse-rate slot set to 70. The byte
// length is whatever PageBlock::forMode gives for the mode, so pages of different modes differ in
// size.
QByteArray page(int mode, const QDateTime &at, quint8 family = kFamilyTypeD, quint8 spo2 = 97)
{
    PageBlock b = PageBlock::forMode(mode);
    b.header.setDateTime(at);
    // Mode and family are written into the header so that the row checks in rowCheck have page
    // values to compare against the row's Mode and DeviceType.
    b.header.mode = static_cast<quint8>(mode);
    b.header.family = family;
    b.header.spo2Flag = 1;
    b.header.spo2.fill(spo2);
    b.header.pulseRate.fill(70);
    return encodePageBlock(b);
}

// Concatenates `count` blocks 30 seconds apart. With count 3 the pages are dated start, start+30 s
// and start+60 s, which is what rowOf(mode, 3, start) describes.
QByteArray pages(int mode, int count, const QDateTime &start = kStart)
{
    QByteArray bytes;
    for (int k = 0; k < count; ++k)
        bytes += page(mode, start.addSecs(30 * k));
    return bytes;
}

// True only if the file opened and every byte was written. rowCheck verifies the result; fileOf
// ignores it.
bool write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Builds a record-table row that matches pages(mode, pageCount, start). CLTime is 30 s per page,
// so 3 pages give 90. The family is type D, the version is "2.1" and Spo2Idx is 1, so the SpO2
// bytes are checked. The number 7 and the file name reappear in the NotItsRow messages.
CureRow rowOf(int mode, int pageCount, const QDateTime &start = kStart)
{
    CureRow r;
    r.CureNo = 7;
    r.TFileName = QStringLiteral("20150228-7");
    r.Mode = mode;
    r.CLTime = 30 * pageCount;
    r.StarTime = start;
    r.DeviceType = kFamilyTypeD;
    r.VersionType = QStringLiteral("2.1");
    r.Spo2Idx = 1;
    return r;
}

} // namespace

// Lets CureRow serve as a QTest data column in rowCheck_data.
Q_DECLARE_METATYPE(mirvale::CureRow)

class TstRecordFile : public QObject
{
    Q_OBJECT

private:
    // Every file these tests create lives inside this directory and goes away with it.
    QTemporaryDir m_tmp;
    // Shared by fileOf and rowCheck, so every data row gets a distinct file name and no row reuses
    // another's file.
    int m_next = 0;

    // A file laid out as `shape` says, for a mode 5 record.
    QString fileOf(const QString &shape)
    {
        // "missing" returns this fresh path without creating anything at it.
        const QString path = m_tmp.filePath(QStringLiteral("r%1.dat").arg(++m_next));
        if (shape == QLatin1String("missing"))
            return path;
        if (shape == QLatin1String("directory")) {
            // A directory at the file's path makes the open fail as "not a regular file" rather
            // than as missing.
            QDir().mkdir(path);
            return path;
        }
        // A shape not named below, such as "empty", falls through with no bytes and leaves a
        // zero-length file.
        QByteArray bytes;
        // One byte short of one mode 5 page. The expected message puts this at 10023 against a
        // 10024-byte page.
        if (shape == QLatin1String("short"))
            bytes = pages(5, 1).left(kSingleLeadBlockSize - 1);
        else if (shape == QLatin1String("odd-sized"))
            bytes = pages(5, 3) + QByteArray(100, 'x');
        else if (shape == QLatin1String("three pages"))
            bytes = pages(5, 3);
        // The write result is not checked here; a failed write would surface as a wrong answer in
        // opening().
        write(path, bytes);
        return path;
    }

private slots:
    // Every file path depends on the temporary directory having been created.
    void initTestCase() { QVERIFY(m_tmp.isValid()); }

    void opening_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<int>("mode");
        // Either a RecordFileFault value or -1. With -1, "pages" is the expected page count;
        // otherwise "told" is a phrase the error message must contain.
        QTest::addColumn<int>("fault"); // -1: opens
        QTest::addColumn<int>("pages");
        QTest::addColumn<QString>("told");
        QTest::newRow("missing") << "missing" << 5 << int(RecordFileFault::Missing) << 0
                                 << "the record file is missing";
        QTest::newRow("empty") << "empty" << 5 << int(RecordFileFault::NoWholePage) << 0 << "the record file is empty";
        QTest::newRow("shorter than a page") << "short" << 5 << int(RecordFileFault::NoWholePage) << 0
                                             << "holds 10023 bytes, less than one page of 10024 bytes";
        QTest::newRow("a directory") << "directory" << 5 << int(RecordFileFault::Unreadable) << 0
                                     << "not a regular file";
        // Valid mode 5 bytes opened as mode 0, so the failure comes from the mode alone.
        QTest::newRow("a mode without layout") << "three pages" << 0 << int(RecordFileFault::NoLayout) << 0
                                               << "the record mode 0 has no page layout";
        QTest::newRow("whole pages") << "three pages" << 5 << -1 << 3 << "";
        QTest::newRow("a partial block at the end is ignored") << "odd-sized" << 5 << -1 << 3 << "";
        // The bytes of three single-lead pages, counted in whole three-lead blocks, are expected
        // to give exactly one page. The remainder is dropped in the same way as the trailing bytes
        // in the odd-sized row.
        QTest::newRow("three-lead blocks of single-lead pages") << "three pages" << 3 << -1 << 1 << "";
    }

    // The reader itself and every consumer's opening path give the same answer with the same words.
    void opening()
    {
        QFETCH(QString, shape);
        QFETCH(int, mode);
        QFETCH(int, fault);
        QFETCH(int, pages);
        QFETCH(QString, told);
        const QString path = fileOf(shape);
        // The reader's own answer is the reference that every consumer below is measured against.
        const Expected<RecordFile, RecordFileError> file = RecordFile::open(path, mode);
        QCOMPARE(file.hasValue(), fault < 0);
        if (fault >= 0) {
            QCOMPARE(int(file.error().fault), fault);
            // The message must contain both the native-separator path and the cause, so the user
            // learns which file failed and why.
            QVERIFY2(file.error().message.contains(QDir::toNativeSeparators(path)) && file.error().message.contains(told),
                     qPrintable(file.error().message));
        } else {
            QCOMPARE(file->pageCount(), pages);
        }
        // Each consumer must succeed exactly when the reader does. On failure it must repeat the
        // cause phrase; unlike the reader's message, it is not required to contain the path.
        const auto agrees = [&](const QString &what, bool ok, const QString &message) {
            QVERIFY2(ok == (fault < 0), qPrintable(what + QStringLiteral(": ") + message));
            if (!ok)
                QVERIFY2(message.contains(told), qPrintable(what + QStringLiteral(": ") + message));
        };
        // Only whether PageSource::open succeeds and the wording of its message are compared; the
        // filled source itself is not inspected.
        PageSource source;
        const Expected<bool> exported = PageSource::open(source, path, mode);
        agrees(QStringLiteral("export"), exported.hasValue(), exported ? QString() : exported.error().message);
        const Expected<TrendSeries> trends = loadTrendSeries(path, mode, QStringLiteral("2.1"), true);
        agrees(QStringLiteral("trends"), trends.hasValue(), trends ? QString() : trends.error().message);
        const Expected<HrvFigures> hrv = hrvOfWindow(path, mode, 0, 0, 1);
        agrees(QStringLiteral("hrv"), hrv.hasValue(), hrv ? QString() : hrv.error().message);
        const Expected<quint8> code = beatResultCode(path, mode, 0, 0);
        agrees(QStringLiteral("beat editing"), code.hasValue(), code ? QString() : code.error().message);
        // The viewer opens a missing file as a page of zeros; everything else as the others do.
        const Expected<LoadedPage> loaded = loadPage(path, mode, 1, QStringLiteral("2.1"));
        // Here the viewer differs from every other consumer: a missing file loads as an empty
        // result with zero pages instead of an error.
        if (shape == QLatin1String("missing")) {
            QVERIFY(loaded);
            QCOMPARE(loaded->pageCount, 0);
        } else {
            agrees(QStringLiteral("viewer"), loaded.hasValue(), loaded ? QString() : loaded.error().message);
            // When the viewer does load, its page count must equal the reader's, including the
            // odd-sized and three-lead rows.
            if (loaded)
                QCOMPARE(loaded->pageCount, pages);
        }
    }

    // Each row holds the file bytes, the record row the file is checked against, the expected
    // fault (-1 when they agree) and a phrase of the message.
    void rowCheck_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<CureRow>("row");
        QTest::addColumn<int>("fault"); // -1: agrees
        QTest::addColumn<QString>("told");
        QTest::newRow("as the row says") << pages(5, 3) << rowOf(5, 3) << -1 << "";
        // Nine stray bytes after three whole pages do not form a page, so the count still matches
        // the row's 3 pages.
        QTest::newRow("a partial block beyond the row's pages") << pages(5, 3) + QByteArray(9, 'x') << rowOf(5, 3)
                                                                << -1 << "";
        QTest::newRow("fewer pages") << pages(5, 2) << rowOf(5, 3) << int(RecordFileFault::NotItsRow)
                                     << "does not belong to record 7 (20150228-7): the file holds 2 pages, the record 3";
        QTest::newRow("more pages") << pages(5, 4) << rowOf(5, 3) << int(RecordFileFault::NotItsRow)
                                    << "the file holds 4 pages, the record 3";
        // For mode 1 the row's page count is one, so a second page in the file is already a
        // mismatch.
        QTest::newRow("single-page mode, one page") << pages(1, 1) << rowOf(1, 1) << -1 << "";
        QTest::newRow("single-page mode, two pages")
            << pages(1, 2) << rowOf(1, 1) << int(RecordFileFault::NotItsRow) << "the file holds 2 pages, the record 1";
        // The pages start 30 s after the row's StarTime, and the message must give both times:
        // 23:57:40 plus 30 s is 23:58:10.
        QTest::newRow("another start") << pages(5, 3, kStart.addSecs(30)) << rowOf(5, 3)
                                       << int(RecordFileFault::NotItsRow)
                                       << "its first page is dated 2015-02-28 23:58:10, the record 2015-02-28 23:57:40";
        // For a version "1.2" row, the start lies 60 s after the first page, which is the date of
        // the third and last page (2 × 30 s). The reader is expected to accept that dating for a
        // continuous record.
        CureRow v12 = rowOf(5, 3, kStart.addSecs(60));
        v12.VersionType = QStringLiteral("1.2");
        QTest::newRow("\"1.2\" continuous: dated by its last page") << pages(5, 3) << v12 << -1 << "";
        // The same file, with the row dated at its first page, must be refused when the version is
        // "1.2".
        CureRow v12Wrong = v12;
        v12Wrong.StarTime = kStart;
        QTest::newRow("\"1.2\" continuous: dated by its first page")
            << pages(5, 3) << v12Wrong << int(RecordFileFault::NotItsRow) << "its first page is dated";
        QByteArray otherMode = pages(5, 3);
        // Overwrites the last byte of the first page's header with 1. Per the expected message,
        // this byte is read as the page's mode, so the first page claims mode 1 under a mode 5
        // row.
        otherMode[kPageHeaderSize - 1] = 1;
        QTest::newRow("first page of another mode")
            << otherMode << rowOf(5, 3) << int(RecordFileFault::NotItsRow) << "its first page is of mode 1";
        // A type B row with no SpO2 index. The type D pages must be refused by their family byte,
        // which the message reports as 13.
        CureRow typeB = rowOf(5, 3);
        typeB.DeviceType = kFamilyTypeB;
        typeB.Spo2Idx.reset();
        QTest::newRow("type D pages under a type B row")
            << pages(5, 3) << typeB << int(RecordFileFault::NotItsRow) << "its first page is of family 13";
        // A two-page file whose second page holds SpO2 101. The message counts pages from 1 and
        // names the value.
        QTest::newRow("SpO2 of 101 %") << pages(5, 1) + page(5, kStart.addSecs(30), kFamilyTypeD, 101) << rowOf(5, 2)
                                       << int(RecordFileFault::ImpossibleValue)
                                       << "page 2 holds an SpO2 reading of 101 %, which no recorder gives";
        // 100 is accepted, so the impossible-value bound lies above 100.
        QTest::newRow("SpO2 of 100 %") << pages(5, 1) + page(5, kStart.addSecs(30), kFamilyTypeD, 100) << rowOf(5, 2)
                                       << -1 << "";
        // Spo2Idx 0 marks a record without SpO2. The 250 readings on its second page must then go
        // unchecked.
        CureRow noSpo2 = rowOf(5, 2);
        noSpo2.Spo2Idx = 0;
        QTest::newRow("SpO2 bytes of a record without SpO2 are not read")
            << pages(5, 1) + page(5, kStart.addSecs(30), kFamilyTypeD, 250) << noSpo2 << -1 << "";
    }

    void rowCheck()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(CureRow, row);
        QFETCH(int, fault);
        QFETCH(QString, told);
        // A distinct name per row, so files from earlier rows never interfere.
        const QString path = m_tmp.filePath(QStringLiteral("row%1.dat").arg(++m_next));
        QVERIFY(write(path, bytes));
        const Expected<RecordFile, RecordFileError> file = RecordFile::openForRow(path, row);
        QCOMPARE(file.hasValue(), fault < 0);
        if (fault >= 0) {
            QCOMPARE(int(file.error().fault), fault);
            QVERIFY2(file.error().message.contains(told), qPrintable(file.error().message));
            // Stricter than in opening(): the message must begin with the native path, not just
            // contain it.
            QVERIFY(file.error().message.startsWith(QDir::toNativeSeparators(path)));
        }
        // The export's opening with the row says the same.
        PageSource source;
        // The export's row-aware opening must agree with RecordFile::openForRow on success and on
        // the cause phrase.
        const Expected<bool> exported = PageSource::openForRow(source, path, row);
        QCOMPARE(exported.hasValue(), fault < 0);
        if (!exported)
            QVERIFY2(exported.error().message.contains(told), qPrintable(exported.error().message));
    }

    // Writes two mode 3 pages, changes one sample byte of the second, and checks each accessor of
    // the second page against the matching slice of the written bytes.
    void readsWhatWasWritten()
    {
        const QString path = m_tmp.filePath(QStringLiteral("read.dat"));
        QByteArray bytes = pages(3, 2);
        // The first byte of page 2's sample area lies one three-lead block plus one page header
        // into the file. The decoded word is expected to read 0x34, so its other byte is zero in
        // the generated page.
        bytes[kThreeLeadBlockSize + kPageHeaderSize] = 0x34; // first sample word of page 2
        QVERIFY(write(path, bytes));
        const Expected<RecordFile, RecordFileError> file = RecordFile::open(path, 3);
        QVERIFY(file);
        QCOMPARE(file->pageCount(), 2);
        QVERIFY(file->threeLead());
        const Expected<QByteArray> block = file->block(1);
        QVERIFY(block);
        // Indices are 0-based, and with exactly two blocks, block(1) is everything from
        // kThreeLeadBlockSize to the end.
        QCOMPARE(*block, bytes.mid(kThreeLeadBlockSize));
        const Expected<QByteArray> area = file->sampleArea(1);
        QVERIFY(area);
        // The sample area excludes the page header and is kThreeLeadSampleBytes long.
        QCOMPARE(*area, bytes.mid(kThreeLeadBlockSize + kPageHeaderSize, kThreeLeadSampleBytes));
        const Expected<PageHeader> header = file->header(1);
        QVERIFY(header);
        // Page 2 is dated kStart + 30 s: 23:57:40 + 30 s = 23:58:10, so the raw second field is
        // 10.
        QCOMPARE(header->rawDateTime().second, quint32(10));
        const Expected<PageBlock> decoded = file->page(1);
        QVERIFY(decoded);
        QCOMPARE(decoded->sampleWord(0), quint16(0x34));
        // Both -1 and 2 lie outside the two pages. The message counts from 1, so it says "no page
        // 0" and "no page 3".
        for (int k : {-1, 2}) {
            const Expected<QByteArray> none = file->block(k);
            QVERIFY(!none);
            QVERIFY2(none.error().message.contains(QStringLiteral("no page %1").arg(k + 1)),
                     qPrintable(none.error().message));
        }
    }
};


QTEST_GUILESS_MAIN(TstRecordFile)
#include "tst_recordfile.moc"
