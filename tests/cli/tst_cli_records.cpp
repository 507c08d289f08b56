// The record commands of mirvale-cli on a real program directory and generated storages.
#include "cli/clirun.h"
#include "common/fileutil.h"
#include "common/inifile.h"
#include "common/programdir.h"
#include "store/database.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirvale;
using namespace mirvale::test;

namespace {

// Splits command output into lines and drops empty pieces, so a trailing line break adds no entry
// and empty output gives an empty list; carriage returns are left in place.
QStringList lines(const QString &text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// All slots share one program directory, so state carries across them: QtTest runs private slots
// in declaration order, and later slots rely on patients, records and settings left by earlier
// ones.
class TstCliRecords : public QObject
{
    Q_OBJECT

private:
    // Holds the program home, the generated storages, the backups and the HRV CSV; QTemporaryDir
    // removes it by default when the test object is destroyed.
    QTemporaryDir m_tmp;
    // Built from m_tmp's path, so m_tmp must stay declared above it: members are initialised in
    // declaration order.
    ProgramDir m_dir{m_tmp.filePath(QStringLiteral("home"))};

    // Registers a patient row whose Name is the case ID, then creates that patient's directory. A
    // failed check returns from this helper only; the calling slot is still marked failed.
    void addPatient(int indexNo, const QString &caseId)
    {
        Database db(QStringLiteral("fixture"));
        QCOMPARE(db.open(m_dir.database()), Database::OpenResult::Ok);
        QVERIFY(db.insert(schema::patientTable(), {{QStringLiteral("Indexno"), indexNo},
                                                   {QStringLiteral("CaseID"), caseId},
                                                   {QStringLiteral("Name"), caseId}}));
        QVERIFY(ensureDirectory(m_dir.patientDir(caseId)));
    }

private slots:
    // Runs once before every other slot: it puts the English language file in place, runs init,
    // and only then writes patients 1 to 3 into the database init produced.
    void initTestCase();
    // Each row gives the make-storage generator options, the patient to import into and the record
    // count; the "type B" row leaves AB-12 with the 4 records that deleteBackupRestore later backs
    // up and deletes.
    void importEachFamily_data();
    void importEachFamily();
    void deleteBackupRestore();
    void errorsAreReported_data();
    void errorsAreReported();
    // recordHrv, declared next, reads GH-78's records imported here, so these two declarations
    // must stay in this order.
    void recordEvents();
    void recordHrv();
    // Declared last, so it runs after recordHrv even though its body comes earlier in the file.
    void recordEventsBoundsOnWholeSeconds();
};

void TstCliRecords::initTestCase()
{
    QVERIFY(ensureDirectory(m_dir.lan()));
    // The language directory macro and the file name are adjacent literals, joined into one path
    // at compile time.
    QVERIFY(QFile::copy(QStringLiteral(MIRVALE_LAN_DIR "/English.ini"), m_dir.lanFile(QStringLiteral("English.ini"))));
    // Exit code 0 is required here; every later slot opens the database this command sets up.
    QCOMPARE(cli(m_dir, {QStringLiteral("init")}).code, 0);
    addPatient(1, QStringLiteral("AB-12"));
    addPatient(2, QStringLiteral("CD-34"));
    addPatient(3, QStringLiteral("EF-56"));
}

void TstCliRecords::importEachFamily_data()
{
    QTest::addColumn<QStringList>("generator");
    QTest::addColumn<QString>("caseId");
    QTest::addColumn<int>("records");
    QTest::newRow("type B") << QStringList{QStringLiteral("--family"), QStringLiteral("B"), QStringLiteral("--modes"),
                                           QStringLiteral("1,5")}
                            << "AB-12" << 4;
    QTest::newRow("type D 1.2") << QStringList{QStringLiteral("--family"),  QStringLiteral("D"),
                                               QStringLiteral("--version"), QStringLiteral("1.2"),
                                               QStringLiteral("--modes"),   QStringLiteral("1,3,5")}
                                << "CD-34" << 3;
}

void TstCliRecords::importEachFamily()
{
    QFETCH(QStringList, generator);
    QFETCH(QString, caseId);
    QFETCH(int, records);
    // One storage per case ID, so the two data rows never write into the same directory.
    const QString storage = m_tmp.filePath(QStringLiteral("storage-") + caseId);
    // The storage path goes last, after the generator options and the --records count.
    Run made = cli(m_dir, QStringList{QStringLiteral("make-storage")} + generator +
                              QStringList{QStringLiteral("--records"), QString::number(records), storage});
    QVERIFY2(made.code == 0, qPrintable(made.err));

    // The ID is passed lower-case, while the listing below uses the original case, so the import
    // must match the patient regardless of case.
    Run first = cli(m_dir, {QStringLiteral("import"), QStringLiteral("--id"), caseId.toLower(), storage});
    QVERIFY2(first.code == 0, qPrintable(first.err));
    // The tab after the count makes the prefix exact: with 4 records "added\t4\t" cannot also
    // match an output beginning "added\t40".
    QVERIFY(first.out.startsWith(QStringLiteral("added\t%1\t").arg(records)));
    QVERIFY(first.out.contains(QStringLiteral("present\t0\t")));
    // The record files are the scratch files byte for byte: compare with a fresh scan.
    Run scan = cli(m_dir, {QStringLiteral("scan"), storage});
    QVERIFY2(scan.code == 0, qPrintable(scan.err));
    Run list = cli(m_dir, {QStringLiteral("record"), QStringLiteral("list"), QStringLiteral("--id"), caseId});
    const QStringList rows = lines(list.out);
    // One row per record; for the "type B" row that is 4 rows, numbered 1 to 4 in the first cell.
    QCOMPARE(rows.size(), records);
    for (int n = 1; n <= records; ++n) {
        const QStringList cells = rows.at(n - 1).split(QLatin1Char('\t'));
        QCOMPARE(cells.size(), 16);
        QCOMPARE(cells.at(0).toInt(), n);
        // The scratch file for record n is n.ECG in the tmpda directory, as just written by the
        // scan.
        QFile scratch(m_dir.tmpda() + QStringLiteral("/%1.ECG").arg(n));
        // Cell 9 of the listing row is the base name of the record's .dat file in the patient's
        // directory.
        QFile dat(m_dir.patientDir(caseId) + QLatin1Char('/') + cells.at(9) + QStringLiteral(".dat"));
        QVERIFY(scratch.open(QIODevice::ReadOnly) && dat.open(QIODevice::ReadOnly));
        QCOMPARE(dat.readAll(), scratch.readAll());
    }
    // Importing the same storage again adds nothing: all records count as present and the listing
    // keeps the same number of rows.
    Run again = cli(m_dir, {QStringLiteral("import"), QStringLiteral("--id"), caseId, storage});
    QCOMPARE(again.code, 0);
    QVERIFY(again.out.startsWith(QStringLiteral("added\t0\t")));
    QVERIFY(again.out.contains(QStringLiteral("present\t%1\t").arg(records)));
    QCOMPARE(lines(cli(m_dir, {QStringLiteral("record"), QStringLiteral("list"), QStringLiteral("--id"), caseId}).out)
                 .size(),
             records);
}

// Depends on AB-12 holding the 4 records imported by the "type B" row of importEachFamily.
void TstCliRecords::deleteBackupRestore()
{
    const QString backups = m_tmp.filePath(QStringLiteral("backups"));
    QVERIFY(ensureDirectory(backups));
    // Backs up records 1 and 2 of AB-12; both must be copied and none skipped.
    Run backup = cli(m_dir, {QStringLiteral("backup"), QStringLiteral("--id"), QStringLiteral("AB-12"),
                             QStringLiteral("--cure"), QStringLiteral("1,2"), QStringLiteral("--dir"), backups});
    QVERIFY2(backup.code == 0, qPrintable(backup.err));
    QCOMPARE(backup.out, QStringLiteral("copied\t2\nskipped\t0\n"));
    // Each backup file with the sidecar of its row beside it.
    const QStringList files =
        QDir(backups).entryList({QStringLiteral("*.ESK"), QStringLiteral("*.EMK")}, QDir::Files, QDir::Name);
    QCOMPARE(files.size(), 2);
    // Four files in total: the two data files plus one .json sidecar for each.
    QCOMPARE(QDir(backups).entryList(QDir::Files).size(), 4);
    for (const QString &f : files) {
        QVERIFY2(f.startsWith(QLatin1String("devB_AB-12_")), qPrintable(f));
        QVERIFY2(QFileInfo::exists(QDir(backups).filePath(f + QStringLiteral(".json"))), qPrintable(f));
    }

    // Deletes record 1 only, leaving 3 of the 4 records.
    Run del = cli(m_dir, {QStringLiteral("record"), QStringLiteral("delete"), QStringLiteral("--id"),
                          QStringLiteral("AB-12"), QStringLiteral("--cure"), QStringLiteral("1")});
    QCOMPARE(del.out, QStringLiteral("deleted\t1\nrecords\t3\n"));

    // The restore gets the data files only; their sidecars stay beside them in the backup
    // directory.
    QStringList paths;
    for (const QString &f : files)
        paths << QDir(backups).filePath(f);
    // Restored under another patient: registered there as new rows.
    Run restore =
        cli(m_dir, QStringList{QStringLiteral("restore"), QStringLiteral("--id"), QStringLiteral("EF-56")} + paths);
    QVERIFY2(restore.code == 0, qPrintable(restore.err));
    // EF-56 has none of these records, so both come back as new rows and its directory ends up
    // with exactly 2 files.
    QCOMPARE(restore.out, QStringLiteral("restored\t2\nexisting\t0\n"));
    QCOMPARE(QDir(m_dir.patientDir(QStringLiteral("EF-56"))).entryList(QDir::Files).size(), 2);
    // Under its own patient only the deleted record comes back.
    Run own =
        cli(m_dir, QStringList{QStringLiteral("restore"), QStringLiteral("--id"), QStringLiteral("AB-12")} + paths);
    QCOMPARE(own.out, QStringLiteral("restored\t1\nexisting\t1\n"));
}

void TstCliRecords::errorsAreReported_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown patient") << QStringList{QStringLiteral("record"), QStringLiteral("list"),
                                                    QStringLiteral("--id"), QStringLiteral("ZZ")}
                                     << 1 << "no patient with the ID ZZ";
    // The empty message matches any text, so this row checks only the exit code and that stderr is
    // not empty.
    QTest::newRow("no storage") << QStringList{QStringLiteral("import"), QStringLiteral("--id"),
                                               QStringLiteral("AB-12"), QStringLiteral("/nonexistent")}
                                << 1 << "";
    QTest::newRow("bad numbers") << QStringList{QStringLiteral("record"), QStringLiteral("delete"),
                                                QStringLiteral("--id"),   QStringLiteral("AB-12"),
                                                QStringLiteral("--cure"), QStringLiteral("1,x")}
                                 << 2 << "--cure takes record numbers";
    QTest::newRow("missing id") << QStringList{QStringLiteral("backup"), QStringLiteral("--cure"), QStringLiteral("1"),
                                               QStringLiteral("--dir"), QStringLiteral("/tmp")}
                                << 2 << "--id is required";
    QTest::newRow("unknown option") << QStringList{QStringLiteral("record"), QStringLiteral("list"),
                                                   QStringLiteral("--bogus")}
                                    << 2 << "unknown option --bogus";
}

void TstCliRecords::errorsAreReported()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, message);
    const Run r = cli(m_dir, args);
    QCOMPARE(r.code, code);
    // The non-empty test matters for the row with an empty message, which contains() would pass on
    // its own.
    QVERIFY2(r.err.contains(message) && !r.err.isEmpty(), qPrintable(r.err));
}

void TstCliRecords::recordEvents()
{
    // Patient 4 is added here, so 4 is the IndexNo every EventInfo_Table row must carry below.
    addPatient(4, QStringLiteral("GH-78"));
    const QString storage = m_tmp.filePath(QStringLiteral("storage-spo2"));
    // Two records with 20 pages each; record 1 gives the ten-minute SpO2 run checked below, and
    // record 2 is refused later for having no SpO2 data.
    Run made = cli(m_dir, {QStringLiteral("make-storage"), QStringLiteral("--family"), QStringLiteral("D"),
                           QStringLiteral("--version"), QStringLiteral("2.1"), QStringLiteral("--modes"),
                           QStringLiteral("5,1"), QStringLiteral("--records"), QStringLiteral("2"),
                           QStringLiteral("--pages"), QStringLiteral("20"), storage});
    QVERIFY2(made.code == 0, qPrintable(made.err));
    Run imported = cli(m_dir, {QStringLiteral("import"), QStringLiteral("--id"), QStringLiteral("GH-78"), storage});
    QVERIFY2(imported.code == 0, qPrintable(imported.err));
    // Written before the events run; the value shows up as "spo2Drop = 3" in the reportSE.csv
    // header.
    QVERIFY(IniFile::writeInt(m_dir.paraIni(), QStringLiteral("parameter"), QStringLiteral("spo2drop"), 3));

    const QStringList base{QStringLiteral("record"), QStringLiteral("events"), QStringLiteral("--id"),
                           QStringLiteral("GH-78"), QStringLiteral("--cure")};
    Run run = cli(m_dir, base + QStringList{QStringLiteral("1")});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    const QStringList labels = lines(run.out);
    // Eighteen label lines: indices 0 to 12 are the recorder's figures, and 13 to 17 are the five
    // scoring labels checked next.
    QCOMPARE(labels.size(), 18);
    QCOMPARE(labels.first().section(QLatin1Char('\t'), 0, 0), QStringLiteral("lblSpo2MaxVal"));
    // The common scoring rules' figures follow the recorder's: "ODI 3 %" as "x.x /h (n)", T90 as
    // "x.x min (y.y %)", the nadir and the mean SpO2 as percentages.
    const QStringList scoringNames{QStringLiteral("lblOdi3Val"), QStringLiteral("lblOdi4Val"),
                                   QStringLiteral("lblT90Val"), QStringLiteral("lblNadirVal"),
                                   QStringLiteral("lblSpo2MeanVal")};
    for (int i = 0; i < scoringNames.size(); ++i)
        QCOMPARE(labels.at(13 + i).section(QLatin1Char('\t'), 0, 0), scoringNames.at(i));
    // Matches "x.x /h (n)" and captures the event count n, so the 3 % and 4 % counts can be
    // compared.
    const QRegularExpression odi(QStringLiteral("^\\d+\\.\\d /h \\((\\d+)\\)$"));
    const QRegularExpressionMatch odi3 = odi.match(labels.at(13).section(QLatin1Char('\t'), 1));
    const QRegularExpressionMatch odi4 = odi.match(labels.at(14).section(QLatin1Char('\t'), 1));
    QVERIFY2(odi3.hasMatch() && odi4.hasMatch(), qPrintable(labels.at(13) + QLatin1Char('|') + labels.at(14)));
    // Every 4 % event is also a 3 % event.
    QVERIFY(odi4.captured(1).toInt() <= odi3.captured(1).toInt());
    QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d min \\(\\d+\\.\\d %\\)$"))
                .match(labels.at(15).section(QLatin1Char('\t'), 1))
                .hasMatch());
    // The nadir is the recorder's minimum.
    QCOMPARE(labels.at(16).section(QLatin1Char('\t'), 1),
             labels.at(1).section(QLatin1Char('\t'), 1) + QStringLiteral(" %"));
    // Ten minutes of analysed data, which agrees with the 600 reading lines expected in
    // reportSE.csv.
    QVERIFY(labels.at(7).startsWith(QStringLiteral("lblDurationV\t0  00:10:00")));
    const int seCount = labels.at(10).section(QLatin1Char('\t'), 1).toInt();
    QVERIFY(labels.at(10).startsWith(QStringLiteral("lblSeCntVal\t")));

    // The files and the table as the window leaves them.
    QFile se(QDir(m_dir.temp()).filePath(QStringLiteral("reportSE.csv")));
    QVERIFY(se.open(QIODevice::ReadOnly));
    const QList<QByteArray> seLines = se.readAll().split('\n');
    // The file uses CRLF line ends, so splitting on '\n' leaves a trailing '\r' on each line.
    QCOMPARE(seLines.at(0), QByteArray("prtime = 8s , prChange = 6 , spo2time = 8s , spo2Drop = 3\r"));
    QCOMPARE(seLines.at(2), QByteArray(" SeCnt = ") + QByteArray::number(seCount) + "\r");
    // 600 readings plus three lines before them and one after, plus the empty piece that follows
    // the last line break.
    QCOMPARE(seLines.size(), 600 + 4 + 1);
    QVERIFY(QFile::exists(QDir(m_dir.temp()).filePath(QStringLiteral("reportPE.csv"))));
    {
        Database db(QStringLiteral("events-check"));
        QCOMPARE(db.open(m_dir.database()), Database::OpenResult::Ok);
        const auto rows = db.fetch(QStringLiteral("select IndexNo, Name from EventInfo_Table"));
        QVERIFY(rows);
        // The table may hold fewer events than the SE count, but never more, and only for patient
        // 4.
        QVERIFY(rows->size() <= seCount);
        for (const Row &r : *rows)
            QCOMPARE(r.value(QStringLiteral("IndexNo")).toInt(), 4);
    }

    // A range inside the record: only its readings.
    const QString start = lines(cli(m_dir, {QStringLiteral("record"), QStringLiteral("list"), QStringLiteral("--id"),
                                            QStringLiteral("GH-78")})
                                    .out)
                              .first()
                              .section(QLatin1Char('\t'), 2, 2);
    const QDateTime from = QDateTime::fromString(start, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY2(from.isValid(), qPrintable(start));
    // A window from 60 s to 180 s after the start must report a duration of exactly 2 minutes.
    Run ranged = cli(m_dir, base + QStringList{QStringLiteral("1"), QStringLiteral("--from"),
                                               from.addSecs(60).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                               QStringLiteral("--to"),
                                               from.addSecs(180).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
    QVERIFY2(ranged.code == 0, qPrintable(ranged.err));
    QVERIFY(lines(ranged.out).at(7).startsWith(QStringLiteral("lblDurationV\t0  00:02:00")));

    // Refusals: no SpO2 data, no such record, a bad time, a window of 10 readings or fewer.
    Run noSpo2 = cli(m_dir, base + QStringList{QStringLiteral("2")});
    QCOMPARE(noSpo2.code, 1);
    QVERIFY(noSpo2.err.contains(QStringLiteral("no SpO2 data")));
    // GH-78 has only 2 records, so record 7 is a runtime failure (1), while an unparsable time
    // below is a usage error (2).
    QCOMPARE(cli(m_dir, base + QStringList{QStringLiteral("7")}).code, 1);
    QCOMPARE(
        cli(m_dir, base + QStringList{QStringLiteral("1"), QStringLiteral("--from"), QStringLiteral("yesterday")}).code,
        2);
    // From the start to 10 s later spans at most ten one-second readings, which hits the refusal.
    Run tiny =
        cli(m_dir, base + QStringList{QStringLiteral("1"), QStringLiteral("--from"),
                                      from.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), QStringLiteral("--to"),
                                      from.addSecs(10).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
    QCOMPARE(tiny.code, 1);
    QVERIFY(tiny.err.contains(QStringLiteral("10 readings or fewer")));
}

// A range given in whole seconds selects the readings from its start up to the one before its end,
// whatever rounding the readings' day counts carry.
void TstCliRecords::recordEventsBoundsOnWholeSeconds()
{
    // The storage starts at 23:57:40 on 28 February 2015, not a leap year, so the readings cross
    // both midnight and the month boundary into 1 March.
    addPatient(5, QStringLiteral("IJ-90"));
    const QString storage = m_tmp.filePath(QStringLiteral("storage-bounds"));
    Run made = cli(m_dir, {QStringLiteral("make-storage"), QStringLiteral("--family"), QStringLiteral("D"),
                           QStringLiteral("--version"), QStringLiteral("2.1"), QStringLiteral("--modes"),
                           QStringLiteral("5"), QStringLiteral("--records"), QStringLiteral("1"),
                           QStringLiteral("--pages"), QStringLiteral("20"), QStringLiteral("--start"),
                           QStringLiteral("2015-02-28 23:57:40"), storage});
    QVERIFY2(made.code == 0, qPrintable(made.err));
    Run imported = cli(m_dir, {QStringLiteral("import"), QStringLiteral("--id"), QStringLiteral("IJ-90"), storage});
    QVERIFY2(imported.code == 0, qPrintable(imported.err));
    // A drop threshold of 1 is set so that the window yields at least one SE event for the ODI
    // check.
    QVERIFY(IniFile::writeInt(m_dir.paraIni(), QStringLiteral("parameter"), QStringLiteral("spo2drop"), 1));

    // The reading at 00:02:40 lies on the end: 281 readings, 23:57:59 to 00:02:39.
    Run run = cli(m_dir, {QStringLiteral("record"), QStringLiteral("events"), QStringLiteral("--id"),
                          QStringLiteral("IJ-90"), QStringLiteral("--cure"), QStringLiteral("1"),
                          QStringLiteral("--from"), QStringLiteral("2015-02-28 23:57:59"), QStringLiteral("--to"),
                          QStringLiteral("2015-03-01 00:02:40")});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QHash<QString, QString> printed;
    for (const QString &l : lines(run.out))
        printed.insert(l.section(QLatin1Char('\t'), 0, 0), l.section(QLatin1Char('\t'), 1));
    QCOMPARE(printed.value(QStringLiteral("lblDurationV")), QStringLiteral("0  00:04:41"));
    QCOMPARE(printed.value(QStringLiteral("lblAnalysedV")), QStringLiteral("0  00:04:41"));
    const int seCount = printed.value(QStringLiteral("lblSeCntVal")).toInt();
    QVERIFY(seCount > 0);
    // ODI is events per hour over the 281 analysed seconds, to two decimals; for example 5 events
    // give 5 * 3600 / 281 = 64.0569, printed "64.06".
    QCOMPARE(printed.value(QStringLiteral("lblODIval")), QString::asprintf("%.2f", seCount * 3600.0 / 281));
    QFile se(QDir(m_dir.temp()).filePath(QStringLiteral("reportSE.csv")));
    QVERIFY(se.open(QIODevice::ReadOnly));
    const QList<QByteArray> seLines = se.readAll().split('\n');
    QCOMPARE(seLines.size(), 281 + 4 + 1);
    QVERIFY(seLines.at(3).startsWith(" 02/28/2015 23:57:59 , "));
    QVERIFY(seLines.at(283).startsWith(" 03/01/2015 00:02:39 , "));
}

// Runs after recordEvents, on the records it imported for GH-78.
void TstCliRecords::recordHrv()
{
    const QString csv = m_tmp.filePath(QStringLiteral("hrv.csv"));
    const QStringList base{QStringLiteral("record"), QStringLiteral("hrv"), QStringLiteral("--id"),
                           QStringLiteral("GH-78"), QStringLiteral("--cure"), QStringLiteral("1")};
    // Stdout carries name<TAB>value lines, collected into a map by name.
    Run run = cli(m_dir, base + QStringList{QStringLiteral("--csv"), csv});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QHash<QString, QString> printed;
    for (const QString &l : lines(run.out))
        printed.insert(l.section(QLatin1Char('\t'), 0, 0), l.section(QLatin1Char('\t'), 1));
    QVERIFY(printed.value(QStringLiteral("beats")).toInt() > 100);

    // Read back: the figures as name,value lines, an empty line, the beat list.
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Split without skipping empty parts, so the blank separator line and the final empty piece
    // are both kept.
    const QStringList all = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    const int blank = all.indexOf(QString());
    // Nine figure lines come before the blank line, one for each name listed below.
    QCOMPARE(blank, 9);
    QHash<QString, QString> figures;
    for (int i = 0; i < blank; ++i)
        figures.insert(all.at(i).section(QLatin1Char(','), 0, 0), all.at(i).section(QLatin1Char(','), 1));
    const QStringList names{QStringLiteral("window_start"), QStringLiteral("window_end"), QStringLiteral("beats"),
                            QStringLiteral("nn_intervals"), QStringLiteral("analysed_s"), QStringLiteral("mean_nn_ms"),
                            QStringLiteral("sdnn_ms"), QStringLiteral("rmssd_ms"), QStringLiteral("pnn50_pct")};
    for (const QString &n : names)
        QVERIFY2(figures.contains(n), qPrintable(n));
    // From "beats" on, the CSV figures must equal the printed ones; the two window bounds are not
    // compared.
    for (const QString &n : names.mid(2))
        QCOMPARE(figures.value(n), printed.value(n));
    QCOMPARE(all.at(blank + 1), QStringLiteral("time,rr_ms,class,included,reason"));
    // Everything after the column header; the final element is the empty piece after the last line
    // break.
    QStringList beats = all.mid(blank + 2);
    QCOMPARE(beats.takeLast(), QString()); // the file ends with a line break
    QCOMPARE(beats.size(), figures.value(QStringLiteral("beats")).toInt());
    int included = 0;
    double sum = 0;
    // Included beats must give the reason "included" and add their RR to the sum; excluded beats
    // must give some other, non-empty reason.
    for (const QString &b : beats) {
        const QStringList f = b.split(QLatin1Char(','));
        QCOMPARE(f.size(), 5);
        QVERIFY(QDateTime::fromString(f.at(0), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).isValid());
        QVERIFY(f.at(2) == QLatin1String("normal") || f.at(2) == QLatin1String("flagged"));
        if (f.at(3) == QLatin1String("yes")) {
            QCOMPARE(f.at(4), QStringLiteral("included"));
            ++included;
            sum += f.at(1).toDouble();
        } else {
            QCOMPARE(f.at(3), QStringLiteral("no"));
            QVERIFY(!f.at(4).isEmpty() && f.at(4) != QLatin1String("included"));
        }
    }
    // The first beat has no interval; the figures come from the included intervals.
    QVERIFY(beats.first().split(QLatin1Char(',')).at(1).isEmpty());
    QCOMPARE(beats.first().split(QLatin1Char(',')).at(4), QStringLiteral("first beat"));
    QCOMPARE(included, figures.value(QStringLiteral("nn_intervals")).toInt());
    // The mean is the sum of included RR values over their count, to one decimal; analysed seconds
    // are that sum in seconds, to three decimals, e.g. 800 and 1000 ms give "900.0" and "1.800".
    QCOMPARE(QString::number(sum / included, 'f', 1), figures.value(QStringLiteral("mean_nn_ms")));
    QCOMPARE(QString::number(sum / 1000.0, 'f', 3), figures.value(QStringLiteral("analysed_s")));

    // A range: the pages in it only; refusals.
    Run ranged = cli(m_dir, base + QStringList{QStringLiteral("--from"), figures.value(QStringLiteral("window_start")).left(19),
                                               QStringLiteral("--to"),
                                               QDateTime::fromString(figures.value(QStringLiteral("window_start")).left(19),
                                                                     QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                                   .addSecs(60)
                                                   .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                               QStringLiteral("--csv"), csv});
    QVERIFY2(ranged.code == 0, qPrintable(ranged.err));
    // The value on the first printed line must be below the whole record's beat count, because the
    // window covers only part of the record.
    QVERIFY(lines(ranged.out).first().section(QLatin1Char('\t'), 1).toInt() <
            printed.value(QStringLiteral("beats")).toInt());
    // Leaving out --csv is a usage error (2); record 9, which does not exist, is a runtime failure
    // (1).
    QCOMPARE(cli(m_dir, base).code, 2); // no --csv
    QCOMPARE(cli(m_dir, {QStringLiteral("record"), QStringLiteral("hrv"), QStringLiteral("--id"),
                         QStringLiteral("GH-78"), QStringLiteral("--cure"), QStringLiteral("9"), QStringLiteral("--csv"),
                         csv})
                 .code,
             1);
    // The CSV's parent directory does not exist, so writing fails with code 1 and a message on
    // stderr.
    Run unwritable = cli(m_dir, base + QStringList{QStringLiteral("--csv"),
                                                   m_tmp.filePath(QStringLiteral("no-such-dir/hrv.csv"))});
    QCOMPARE(unwritable.code, 1);
    QVERIFY(!unwritable.err.isEmpty());
}

// Builds a main with a QCoreApplication and no GUI; the .moc include after it is needed because
// the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TstCliRecords)
#include "tst_cli_records.moc"
