// mirvale-cli export on records imported from generated storages of every family, each
// exported file read back by biosig's converter (save2gdf) and compared with the record file:
// start time, sample rate, sample count per lead, every sample value, and for EDF+ the
// annotations' count and times.
#include "cli/clirun.h"
#include "common/fileutil.h"
#include "common/programdir.h"
#include "export/exportreaders.h"
#include "import/pageblock.h"
#include "import/recordfile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace mirvale;
using namespace mirvale::test;

namespace {

// Exports of whole records and biosig's reading of them take their time.
const RunOptions kSlow = RunOptions().withTimeout(300000);

// Splits on newlines and drops empty pieces, so a trailing newline or a blank line never becomes a
// row; every caller counts or indexes these rows.
QStringList lines(const QString &text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The header and events biosig reads from a file.
QJsonObject biosigHeader(const QString &path)
{
    // Runs save2gdf with -JSON and keeps only the span from the first '{' to the last '}', so text
    // printed before or after the JSON does not break parsing. When no braces are found, or
    // parsing fails, the result is an empty object, which the caller checks for.
    const Run r = run(exporttest::save2gdf(), {QStringLiteral("-JSON"), path}, kSlow);
    const int open = r.out.indexOf(QLatin1Char('{'));
    const int close = r.out.lastIndexOf(QLatin1Char('}'));
    if (open < 0 || close < open)
        return {};
    return QJsonDocument::fromJson(r.out.mid(open, close - open + 1).toUtf8()).object();
}

// The samples biosig reads, in physical units, one row per sample, one column per channel.
QList<QStringList> biosigSamples(const QString &path, const QString &csv)
{
    // The exit code of save2gdf is not checked here. If it writes no CSV, the open below fails and
    // an empty list comes back, so the caller's sample-count comparison fails instead.
    run(exporttest::save2gdf(), {QStringLiteral("-CSV"), path, csv}, kSlow);
    QFile f(csv);
    QList<QStringList> rows;
    if (!f.open(QIODevice::ReadOnly))
        return rows;
    const QStringList all = lines(QString::fromLatin1(f.readAll()));
    // Starts at 1 to skip the CSV's header row, so row i holds sample i, with lead l in column l.
    for (int i = 1; i < all.size(); ++i)
        rows << all.at(i).split(QLatin1Char(','));
    return rows;
}

} // namespace

class TstExportCli : public QObject
{
    Q_OBJECT

private:
    // Every file the tests write goes under this directory: the program home, generated storages,
    // export outputs and moved files.
    QTemporaryDir m_tmp;
    // Members are built in declaration order, so m_tmp must stay declared above m_dir, whose path
    // is taken from it.
    ProgramDir m_dir{m_tmp.filePath(QStringLiteral("home"))};

private slots:
    // QtTest runs these slots in declaration order, so initTestCase's patients exist for every
    // test, and the file the failure test moves is gone only after exportReadByBiosig has run.
    void initTestCase();
    void exportReadByBiosig_data();
    void exportReadByBiosig();
    void anonymisedLeavesNoIdentity_data();
    void anonymisedLeavesNoIdentity();
    void failuresExitWithoutFile_data();
    void failuresExitWithoutFile();
};

// Builds the shared state the other tests rely on: a program home with its language file, then
// three patients, each with one generated storage of three records imported.
void TstExportCli::initTestCase()
{
    QVERIFY2(!exporttest::save2gdf().isEmpty(), "save2gdf is missing: scripts/install-deps.sh installs biosig-tools");
    QVERIFY(ensureDirectory(m_dir.lan()));
    // The directory must exist before the copy, and QFile::copy fails if the target already
    // exists.
    QVERIFY(QFile::copy(QStringLiteral(MIRVALE_LAN_DIR "/English.ini"), m_dir.lanFile(QStringLiteral("English.ini"))));
    // init must succeed before any patient can be added.
    QCOMPARE(cli(m_dir, {QStringLiteral("init")}).code, 0);
    // Each entry pairs a patient id with make-storage arguments. PD-2 and PS-3 are both family D
    // and differ only in --version, which later checks use to pick the start-time rule.
    const struct
    {
        const char *id;
        QStringList generator;
    } patients[] = {
        {"PB-1", {QStringLiteral("--family"), QStringLiteral("B"), QStringLiteral("--modes"), QStringLiteral("1,5")}},
        {"PD-2",
         {QStringLiteral("--family"), QStringLiteral("D"), QStringLiteral("--version"), QStringLiteral("1.2"),
          QStringLiteral("--modes"), QStringLiteral("1,3,5")}},
        {"PS-3",
         {QStringLiteral("--family"), QStringLiteral("D"), QStringLiteral("--version"), QStringLiteral("2.0"),
          QStringLiteral("--modes"), QStringLiteral("1,3,5")}},
    };
    for (const auto &p : patients) {
        const QString id = QString::fromLatin1(p.id);
        // All three patients get the same name and phone, so anonymisedLeavesNoIdentity can search
        // the exported bytes for these exact strings.
        Run added = cli(m_dir, {QStringLiteral("patient"), QStringLiteral("add"), QStringLiteral("--id"), id,
                                QStringLiteral("--name"), QStringLiteral("Harriet Quill"), QStringLiteral("--sex"),
                                QStringLiteral("1"), QStringLiteral("--phone"), QStringLiteral("5551234")});
        QVERIFY2(added.code == 0, qPrintable(added.err));
        const QString storage = m_tmp.filePath(QStringLiteral("storage-") + id);
        // --records 3 is what makes every later "record list" show three rows and lets --cure
        // 1,2,3 select them all. The page count is not assumed; it is read back from each record
        // file.
        Run made = cli(m_dir, QStringList{QStringLiteral("make-storage")} + p.generator +
                                  QStringList{QStringLiteral("--records"), QStringLiteral("3"),
                                              QStringLiteral("--pages"), QStringLiteral("3"), storage});
        QVERIFY2(made.code == 0, qPrintable(made.err));
        Run imported = cli(m_dir, {QStringLiteral("import"), QStringLiteral("--id"), id, storage});
        QVERIFY2(imported.code == 0, qPrintable(imported.err));
    }
}

// Six rows, three patients times two formats, tagged like "PD-2 scp".
void TstExportCli::exportReadByBiosig_data()
{
    QTest::addColumn<QString>("caseId");
    QTest::addColumn<QString>("format");
    for (const char *id : {"PB-1", "PD-2", "PS-3"})
        for (const char *format : {"edf", "scp"})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(id), QLatin1String(format))))
                << QString::fromLatin1(id) << QString::fromLatin1(format);
}

void TstExportCli::exportReadByBiosig()
{
    QFETCH(QString, caseId);
    QFETCH(QString, format);
    // A separate output directory per row keeps one row's files from being counted or overwritten
    // by another.
    const QString out = m_tmp.filePath(QStringLiteral("out-%1-%2").arg(caseId, format));
    QVERIFY(ensureDirectory(out));
    const Run exported =
        cli(m_dir, {QStringLiteral("export"), QStringLiteral("--id"), caseId, QStringLiteral("--cure"),
                    QStringLiteral("1,2,3"), QStringLiteral("--format"), format, QStringLiteral("--out"), out});
    QVERIFY2(exported.code == 0, qPrintable(exported.err));
    // record list prints one tab-separated row per record. The columns used are 2 (start), 4
    // (mode), 9 (file base name) and 12 (SpO2 flag). Row n is paired with export output line n, so
    // both must list the records in the same order.
    const QStringList rows =
        lines(cli(m_dir, {QStringLiteral("record"), QStringLiteral("list"), QStringLiteral("--id"), caseId}).out);
    QCOMPARE(rows.size(), 3);
    const QStringList written = lines(exported.out);
    QCOMPARE(written.size(), 3);
    for (int n = 0; n < 3; ++n) {
        const QStringList cells = rows.at(n).split(QLatin1Char('\t'));
        QDateTime start = QDateTime::fromString(cells.at(2), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const int mode = cells.at(4).toInt();
        const bool spo2 = cells.at(12) == QLatin1String("1");
        const QString recordFile = m_dir.patientDir(caseId) + QLatin1Char('/') + cells.at(9) + QStringLiteral(".dat");
        std::vector<PageBlock> pages;
        // Reads every page of the record file, because each expected sample, SpO2 value and
        // annotation is derived from these pages.
        for (int k = 0; k < recordfile::pageCount(recordFile, blockSizeForMode(mode)); ++k) {
            PageBlock page;
            QVERIFY(recordfile::readPage(recordFile, mode, k, &page));
            pages.push_back(page);
        }
        const int leads = isThreeLeadMode(mode) ? 3 : 1;
        // Count per lead: for example, 3 pages give 3 * kSamplesPerPage samples, and biosig's
        // NumberOfSamples and CSV row count must both equal it.
        const qint64 samples = static_cast<qint64>(pages.size()) * kSamplesPerPage;
        // The third tab-separated field of each export line is the written file's path.
        const QString file = written.at(n).split(QLatin1Char('\t')).at(2);
        QVERIFY2(file.endsWith(QLatin1Char('.') + format), qPrintable(file));

        const QJsonObject h = biosigHeader(file);
        QVERIFY2(!h.isEmpty(), qPrintable(file));
        // Dated from the first sample: the first page's time, which type D "1.2" recorders stamp
        // at the page's end; the row's start of their continuous records is the last page's.
        {
            const PageHeader &first = pages.front().header;
            const QDateTime firstPage(QDate(first.year, static_cast<int>(first.month), static_cast<int>(first.day)),
                                      QTime(static_cast<int>(first.hour), static_cast<int>(first.minute),
                                            static_cast<int>(first.second)));
            const bool endStamped = caseId == QLatin1String("PD-2");
            // Example: PD-2 with 3 pages and a mode other than 1, first page stamped 10:01:00. The
            // row must start at 10:02:00 (60 s later), and the expected file start becomes
            // 10:00:30. For the other patients both equal the first page's time.
            QCOMPARE(start, endStamped && mode != 1 ? firstPage.addSecs(30 * static_cast<int>(pages.size() - 1))
                                                    : firstPage);
            start = endStamped ? firstPage.addSecs(-30) : firstPage;
        }
        QCOMPARE(h.value(QStringLiteral("TYPE")).toString(), format == QLatin1String("edf") ? "EDF" : "SCP");
        // Keeps the first 23 characters, "yyyy-MM-dd HH:mm:ss.zzz", dropping any finer digits
        // biosig prints.
        const QDateTime read = QDateTime::fromString(h.value(QStringLiteral("StartOfRecording")).toString().left(23),
                                                     QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        // Allows under 5 ms of difference, so rounding of the start time in either file format
        // still passes.
        QVERIFY2(std::abs(read.msecsTo(start)) < 5, qPrintable(h.value(QStringLiteral("StartOfRecording")).toString()));
        QCOMPARE(std::lround(h.value(QStringLiteral("Samplingrate")).toDouble()), 150L);
        QCOMPARE(qint64(h.value(QStringLiteral("NumberOfSamples")).toDouble()), samples);
        const int channels = h.value(QStringLiteral("NumberOfChannels")).toInt();
        const bool edf = format == QLatin1String("edf");
        // SCP carries the leads only. EDF adds one channel, plus two more when the record has
        // SpO2: for example, a three-lead record with SpO2 gives 3 + 2 + 1 = 6 channels.
        QCOMPARE(channels, leads + (edf ? (spo2 ? 2 : 0) + 1 : 0));

        const QList<QStringList> values = biosigSamples(file, file + QStringLiteral(".csv"));
        QCOMPARE(qint64(values.size()), samples);
        for (qint64 i = 0; i < samples; ++i) {
            // Sample i lies on page i / kSamplesPerPage at offset i % kSamplesPerPage.
            const PageBlock &page = pages[static_cast<size_t>(i / kSamplesPerPage)];
            const int at = static_cast<int>(i % kSamplesPerPage);
            for (int l = 0; l < leads; ++l) {
                // Samples are interleaved by lead, so lead l of sample at is word at * leads + l.
                // Example: a word of 0x0A05 keeps 0x205 = 517 in its low ten bits, and (517 - 512)
                // * 10 = 50.
                const int expected = ((page.sampleWord(at * leads + l) & 0x3FF) - 512) * 10;
                if (values.at(i).at(l).toDouble() != expected)
                    QFAIL(qPrintable(QStringLiteral("%1: sample %2 of lead %3 reads %4, not %5")
                                         .arg(file)
                                         .arg(i)
                                         .arg(l)
                                         .arg(values.at(i).at(l))
                                         .arg(expected)));
            }
            // Only every 150th sample is compared with the page header's SpO2 and pulse arrays, at
            // index at / 150. For example, at = 300 reads entry 2. These two values sit in the
            // columns right after the leads.
            if (edf && spo2 && at % 150 == 0) {
                QCOMPARE(values.at(i).at(leads).toInt(), int(page.header.spo2[static_cast<size_t>(at / 150)]));
                QCOMPARE(values.at(i).at(leads + 1).toInt(), int(page.header.pulseRate[static_cast<size_t>(at / 150)]));
            }
        }
        // SCP files are not checked for annotations, so the rest of the loop applies to EDF only.
        if (!edf)
            continue;
        // Annotations: one "R" per R mark, and one more per beat with a finding (result code 1
        // to 20, or a cancelled one), whatever its flag bit, at their samples; a code 1 beat
        // with its family's text.
        std::vector<qint64> expectedR;
        std::vector<qint64> expectedClassified;
        std::vector<qint64> expectedCode1;
        for (size_t k = 0; k < pages.size(); ++k) {
            int entry = 0;
            for (int i = 0; i < kSamplesPerPage; ++i) {
                // The R mark is read from the first lead's word of each sample, at i * leads.
                if (!(pages[k].sampleWord(i * leads) & kRWaveBit))
                    continue;
                const qint64 sample = static_cast<qint64>(k) * kSamplesPerPage + i;
                expectedR.push_back(sample);
                // entry counts the R marks seen so far on this page. beatResults holds four bytes
                // per entry with the code in the last one, so the third mark reads index 11. Marks
                // past the 128th count as code 0 and get only an "R" annotation.
                const int code = entry < 128 ? pages[k].beatResults[static_cast<size_t>(4 * entry + 3)] : 0;
                ++entry;
                if ((code >= 1 && code <= 20) || code >= 236)
                    expectedClassified.push_back(sample);
                if (code == 1)
                    expectedCode1.push_back(sample);
            }
        }
        // PB-1 is the only family B patient; both family D patients expect the other text.
        const QString code1Text = caseId == QLatin1String("PB-1") ? QStringLiteral("Suspected tachycardia")
                                                                   : QStringLiteral("Ventricular premature beat");
        std::vector<qint64> readR;
        std::vector<qint64> readClassified;
        std::vector<qint64> readCode1;
        const QJsonArray events = h.value(QStringLiteral("EVENT")).toArray();
        for (const QJsonValue &e : events) {
            const QJsonObject o = e.toObject();
            // POS is in seconds, and times 150 gives the sample: for example, 1.5 s becomes sample
            // 225.
            const qint64 sample = std::llround(o.value(QStringLiteral("POS")).toDouble() * 150);
            const QString text = o.value(QStringLiteral("Description")).toString();
            if (text == QLatin1String("R")) {
                readR.push_back(sample);
                continue;
            }
            // Every event not named "R" counts as a finding, so extra or shifted findings change
            // this list and fail the comparison below.
            readClassified.push_back(sample);
            if (text == code1Text)
                readCode1.push_back(sample);
        }
        // Without this check, a record with no R marks would pass every comparison below with
        // empty lists.
        QVERIFY(!expectedR.empty());
        // The event total must be exact, so the export may add no events beyond R marks and
        // findings.
        QCOMPARE(events.size(), static_cast<int>(expectedR.size() + expectedClassified.size()));
        QCOMPARE(readR, expectedR);
        QCOMPARE(readClassified, expectedClassified);
        QCOMPARE(readCode1, expectedCode1);
    }
}

// Four rows, all exporting PS-3: plain anonymisation in both formats, then with a pseudonym, and
// once with a date shift as well.
void TstExportCli::anonymisedLeavesNoIdentity_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("extra");
    QTest::newRow("edf") << "edf" << QStringList();
    QTest::newRow("scp") << "scp" << QStringList();
    QTest::newRow("edf pseudonym") << "edf" << QStringList{QStringLiteral("--pseudonym"), QStringLiteral("STUDY-9")};
    QTest::newRow("scp pseudonym, shifted") << "scp"
                                            << QStringList{QStringLiteral("--pseudonym"), QStringLiteral("STUDY-9"),
                                                           QStringLiteral("--shift-dates"), QStringLiteral("-30")};
}

void TstExportCli::anonymisedLeavesNoIdentity()
{
    QFETCH(QString, format);
    QFETCH(QStringList, extra);
    // Each row writes to its own directory, named after its data tag, so the file count below sees
    // only this row's files.
    const QString out = m_tmp.filePath(QStringLiteral("anon-") + QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(ensureDirectory(out));
    const Run r = cli(m_dir, QStringList{QStringLiteral("export"), QStringLiteral("--id"), QStringLiteral("PS-3"),
                                         QStringLiteral("--cure"), QStringLiteral("1,2,3"), QStringLiteral("--format"),
                                         format, QStringLiteral("--out"), out, QStringLiteral("--anonymise")} +
                                 extra);
    QVERIFY2(r.code == 0, qPrintable(r.err));
    const QStringList files = QDir(out).entryList(QDir::Files);
    // One file per exported record.
    QCOMPARE(files.size(), 3);
    for (const QString &name : files) {
        // The patient id must not leak through the file names either.
        QVERIFY2(!name.contains(QLatin1String("PS")), qPrintable(name));
        QFile f(QDir(out).filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // Searches the raw bytes, including an underscore spelling of the id, for any trace of the
        // identity given in initTestCase.
        for (const char *identifying : {"Harriet", "Quill", "PS-3", "PS_3", "5551234"})
            QVERIFY2(!bytes.contains(identifying), qPrintable(name + QLatin1String(": ") + identifying));
        // When a pseudonym is given, it must appear in every file.
        if (!extra.isEmpty())
            QVERIFY(bytes.contains("STUDY-9"));
    }
}

// Each row gives the export arguments, the expected exit code and a fragment of the expected
// stderr. OUT is a placeholder replaced by the row's own empty directory. Rows with bad arguments
// expect 2, and rows that fail while running expect 1.
void TstExportCli::failuresExitWithoutFile_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    const QStringList base = {QStringLiteral("export"), QStringLiteral("--id"), QStringLiteral("PD-2"),
                              QStringLiteral("--format"), QStringLiteral("edf")};
    // Record 2's data file is moved away by the test function before this row runs.
    QTest::newRow("missing record file") << base + QStringList{QStringLiteral("--cure"), QStringLiteral("2"),
                                                               QStringLiteral("--out"), QStringLiteral("OUT")}
                                         << 1 << "the record file is missing";
    // OUT/none is never created, so the output path does not exist.
    QTest::newRow("no output directory") << base + QStringList{QStringLiteral("--cure"), QStringLiteral("1"),
                                                               QStringLiteral("--out"), QStringLiteral("OUT/none")}
                                         << 1 << "is not a directory";
    // The patient has only three records, so record 9 does not exist.
    QTest::newRow("no such record") << base + QStringList{QStringLiteral("--cure"), QStringLiteral("9"),
                                                          QStringLiteral("--out"), QStringLiteral("OUT")}
                                    << 1 << "the patient has no record 9";
    // Built without base because base already fixes the format as edf.
    QTest::newRow("bad format") << QStringList{QStringLiteral("export"), QStringLiteral("--id"),
                                               QStringLiteral("PD-2"),   QStringLiteral("--cure"),
                                               QStringLiteral("1"),      QStringLiteral("--format"),
                                               QStringLiteral("pdf"),    QStringLiteral("--out"),
                                               QStringLiteral("OUT")}
                                << 2 << "--format takes edf, scp or dicom";
    // A pseudonym containing a path separator and ".." must be rejected as an argument error.
    QTest::newRow("bad pseudonym") << base + QStringList{QStringLiteral("--cure"),      QStringLiteral("1"),
                                                         QStringLiteral("--out"),       QStringLiteral("OUT"),
                                                         QStringLiteral("--anonymise"), QStringLiteral("--pseudonym"),
                                                         QStringLiteral("../x")}
                                   << 2 << "--pseudonym takes";
}

void TstExportCli::failuresExitWithoutFile()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, message);
    const QString out = m_tmp.filePath(QStringLiteral("fail-") + QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(ensureDirectory(out));
    // Replaces the substring anywhere in each argument, so "OUT/none" becomes the row's directory
    // followed by "/none".
    args.replaceInStrings(QStringLiteral("OUT"), out);
    // Moves record 2's data file for PD-2 (list row 1, file name in column 9). The remaining rows
    // use records 1 and 9, so they are not affected by the move.
    if (QByteArray(QTest::currentDataTag()) == "missing record file") {
        const QStringList rows = lines(cli(m_dir, {QStringLiteral("record"), QStringLiteral("list"),
                                                   QStringLiteral("--id"), QStringLiteral("PD-2")})
                                           .out);
        const QString tFileName = rows.at(1).split(QLatin1Char('\t')).at(9);
        QVERIFY(QFile::rename(m_dir.patientDir(QStringLiteral("PD-2")) + QLatin1Char('/') + tFileName +
                                  QStringLiteral(".dat"),
                              m_tmp.filePath(QStringLiteral("moved.dat"))));
    }
    const Run r = cli(m_dir, args);
    QCOMPARE(r.code, code);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // The output directory must stay empty, hidden entries included, so a failed export leaves no
    // partial file behind.
    QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// Runs the tests with a QCoreApplication only. The .moc include below is required because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TstExportCli)
#include "tst_export_cli.moc"
