// mirvale-cli receive against the recorder simulator over a pseudo-terminal: a live type-B
// stream (with a pause that is filled, and with noise and damaged packets), a type-D
// measurement, a stored measurement, SIGTERM in the middle of a stream, and the refusals.
#include "cli/clihome.h"
#include "cli/clirun.h"
#include "common/fileutil.h"
#include "common/lebytes.h"
#include "import/importscan.h"
#include "import/pageblock.h"
#include "import/scpreader.h"
#include "import/storage.h"
#include "recsim/recsim.h"
#include "storagegen/storagegen.h"
#include "store/database.h"
#include "store/schema.h"
#include "wireless/segmentscp.h"
#include "wireless/simulatorprocess.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace mirvale;
using namespace mirvale::test;
using wirelesstest::Simulator;

namespace {

QStringList lines(const QString &text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The sample area of the page that a live segment of these bytes becomes, through the same
// file form the recorder link writes.
QByteArray expectedPageSamples(const QByteArray &segmentBytes, bool liveB)
{
    QTemporaryDir work;
    const QString storage = work.filePath(QStringLiteral("s"));
    ensureDirectory(storage + QStringLiteral("/ECG_0"));
    ensureDirectory(work.filePath(QStringLiteral("t")));
    SegmentScpFields fields;
    fields.start = QDateTime(QDate(2026, 1, 1), QTime(8, 0));
    fields.liveB = liveB;
    QFile scp(storage + QStringLiteral("/ECG_0/1.scp"));
    if (!scp.open(QIODevice::WriteOnly))
        return {};
    scp.write(buildSegmentScp(segmentBytes, fields));
    scp.close();
    StorageIndex index;
    index.family = RecordFamily::TypeB;
    index.filesPerDir = kTypeBDefaultFilesPerDir;
    index.records.push_back({1, 1, 1});
    ScpReader reader(work.filePath(QStringLiteral("t")));
    const ReadOutcome read = reader.readRecords(index, storage);
    if (!read.status.ok())
        return {};
    return contentOf(work.filePath(QStringLiteral("t/1.ECG"))).mid(kPageHeaderSize, kSingleLeadSampleBytes);
}

} // namespace

class TstCliReceive : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    int m_patients = 0;

    // A fresh program directory with one patient; returns its directory.
    ProgramDir freshHome(const QString &caseId)
    {
        const ProgramDir dir = test::freshHome(m_tmp);
        ++m_patients;
        if (QTest::currentTestFailed())
            return dir;
        Database db(QStringLiteral("fixture%1").arg(m_patients));
        if (db.open(dir.database()) != Database::OpenResult::Ok)
            return dir;
        db.insert(
            schema::patientTable(),
            {{QStringLiteral("Indexno"), 1}, {QStringLiteral("CaseID"), caseId}, {QStringLiteral("Name"), caseId}});
        ensureDirectory(dir.patientDir(caseId));
        return dir;
    }
    QList<Row> rows(const ProgramDir &dir)
    {
        Database db(QStringLiteral("reader%1").arg(m_patients));
        if (db.open(dir.database()) != Database::OpenResult::Ok)
            return {};
        return db.rows(QStringLiteral("select * from CureInfo_Table order by CureNo"));
    }
    QByteArray recordFile(const ProgramDir &dir, const QString &caseId, const Row &row)
    {
        return contentOf(dir.patientDir(caseId) + QLatin1Char('/') + row.value(QStringLiteral("TFileName")).toString() +
                         QStringLiteral(".dat"));
    }

private slots:
    void initTestCase();
    void liveTypeB_data();
    void liveTypeB();
    void liveTimingKeepsWhatWasMeasured_data();
    void liveTimingKeepsWhatWasMeasured();
    void typeDMeasurement();
    void storedMeasurement();
    void storedMeasurementKeptWhatever_data();
    void storedMeasurementKeptWhatever();
    void storedTypeDFileRefusedWithTheReason();
    void fullDiskFailsAndRowsMatchFiles_data();
    void fullDiskFailsAndRowsMatchFiles();
    void sigtermMidStreamLeavesAConsistentRecord();
    void idleSecondsEndTheRun();
    void refusals_data();
    void refusals();
};

void TstCliReceive::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    QVERIFY2(QFileInfo::exists(wirelesstest::simulatorPath()), qPrintable(wirelesstest::simulatorPath()));
}

void TstCliReceive::liveTypeB_data()
{
    QTest::addColumn<QString>("stream");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("exactSamples"); // without pauses or losses the pages are what was sent
    QTest::newRow("plain") << QStringLiteral("liveb:65,rate=10,hr=80,end") << QStringList() << true;
    QTest::newRow("pause filled with gaps")
        << QStringLiteral("liveb:65,rate=10,pause=12:1500,end") << QStringList() << false;
    QTest::newRow("noise and damaged packets")
        << QStringLiteral("liveb:65,rate=10,damage=7+50,end") << QStringList{"--noise", "16", "--seed", "5"} << false;
}

void TstCliReceive::liveTypeB()
{
    QFETCH(QString, stream);
    QFETCH(QStringList, options);
    QFETCH(bool, exactSamples);
    const ProgramDir dir = freshHome(QStringLiteral("RX-1"));
    Simulator recorder;
    QVERIFY(recorder.start({QStringLiteral("wait-query"), stream}, options + QStringList{"--linger", "2000"}));
    const Run run = cli(dir, {QStringLiteral("receive"), QStringLiteral("--id"), QStringLiteral("rx-1"),
                              QStringLiteral("--port"), recorder.device});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    const QStringList printed = lines(run.out);
    QCOMPARE(printed.size(), 1);
    const QStringList fields = printed.front().split(QLatin1Char('\t'));
    QCOMPARE(fields.size(), 4);
    QCOMPARE(fields.at(0), QStringLiteral("1"));
    QCOMPARE(fields.at(2), QStringLiteral("5"));
    QCOMPARE(fields.at(3), QStringLiteral("90")); // two full segments and the one the end packet closed

    const auto table = rows(dir);
    QCOMPARE(table.size(), 1);
    QCOMPARE(table[0].value("RecordType").toInt(), 1);
    QCOMPARE(table[0].value("CLTime").toInt(), 90);
    QCOMPARE(fields.at(1), table[0].value("StarTime").toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    const QByteArray file = recordFile(dir, QStringLiteral("RX-1"), table[0]);
    QCOMPARE(file.size(), 3 * kSingleLeadBlockSize);
    if (exactSamples) {
        for (int page = 0; page < 3; ++page) {
            const int samples = page < 2 ? 4500 : 65 * 150 - 9000;
            const QByteArray sent = recsim::ecgBytes(page * 4500, samples, 80);
            QCOMPARE(file.mid(page * kSingleLeadBlockSize + kPageHeaderSize, kSingleLeadSampleBytes),
                     expectedPageSamples(sent, true));
        }
    }
    // The scratch areas are gone.
    QVERIFY(!QFileInfo::exists(dir.temp() + QStringLiteral("/tmpDataWifi")));
}

void TstCliReceive::liveTimingKeepsWhatWasMeasured_data()
{
    // Real-time streams: the receiving clock decides what is fill.
    QTest::addColumn<QString>("stream");
    QTest::addColumn<int>("sentSamples");
    QTest::addColumn<int>("pauseAt");      // sample before which the recorder paused, -1 none
    QTest::addColumn<int>("pauseSamples"); // how long it paused
    QTest::newRow("late data in bursts, no fill")
        << QStringLiteral("liveb:12,hr=80,hold=2:500,hold=4.5:2000,hold=8:1200,hold=10.5:800,end") << 1800 << -1 << 0;
    QTest::newRow("real pause of 4 s filled")
        << QStringLiteral("liveb:10,hr=80,pause=4:4000,end") << 1500 << 600 << 600;
    QTest::newRow("stream ends 2 s into a segment") << QStringLiteral("liveb:32,rate=4,hr=80,end") << 4800 << -1 << 0;
}

void TstCliReceive::liveTimingKeepsWhatWasMeasured()
{
    QFETCH(QString, stream);
    QFETCH(int, sentSamples);
    QFETCH(int, pauseAt);
    QFETCH(int, pauseSamples);
    constexpr int kUnit = 25; // one fill unit, in samples
    const ProgramDir dir = freshHome(QStringLiteral("RX-T"));
    Simulator recorder;
    QVERIFY(recorder.start({QStringLiteral("wait-query"), stream}, {"--linger", "2000"}));
    const Run run = cli(dir, {QStringLiteral("receive"), QStringLiteral("--id"), QStringLiteral("rx-t"),
                              QStringLiteral("--port"), recorder.device});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    const auto table = rows(dir);
    QCOMPARE(table.size(), 1);
    const QByteArray file = recordFile(dir, QStringLiteral("RX-T"), table[0]);
    const int pages = file.size() / kSingleLeadBlockSize;
    QCOMPARE(file.size() % kSingleLeadBlockSize, 0);
    QCOMPARE(table[0].value("CLTime").toInt(), pages * 30);

    // Every page's sample words after one another, and what the recorder's samples become.
    QByteArray kept;
    for (int p = 0; p < pages; ++p)
        kept += file.mid(p * kSingleLeadBlockSize + kPageHeaderSize, kSingleLeadSampleBytes);
    QByteArray expected;
    const QByteArray sent = recsim::ecgBytes(0, sentSamples, 80);
    for (int at = 0; at < sent.size(); at += 9000)
        expected += expectedPageSamples(sent.mid(at, 9000), true).left(qMin(9000, int(sent.size()) - at));
    QCOMPARE(expected.size(), sentSamples * 2);

    // Every run of fill in the record, for the messages below.
    QStringList runs;
    for (int i = 0; i < kept.size() / 2;) {
        int j = i;
        while (j < kept.size() / 2 && le::u16(kept, 2 * j) == 0)
            ++j;
        if (j > i)
            runs << QStringLiteral("%1+%2").arg(i).arg(j - i);
        i = j + 1;
    }
    const QByteArray found = runs.join(QLatin1Char(' ')).toLatin1();
    int fill = 0;
    if (pauseAt >= 0) {
        // One run of fill where the recorder paused, as long as the pause, give or take a unit.
        int start = 0;
        while (start < kept.size() / 2 && le::u16(kept, 2 * start) != 0)
            ++start;
        int end = start;
        while (end < kept.size() / 2 && le::u16(kept, 2 * end) == 0)
            ++end;
        QVERIFY2(qAbs(start - pauseAt) <= kUnit, qPrintable(QString::number(start)));
        fill = end - start;
        QCOMPARE(start % kUnit, 0);
        QVERIFY2(kept.left(2 * start) == expected.left(2 * start), found.constData());
        // On a loaded machine a read that comes late after the pause may leave one more unit of
        // fill a little later; the pause's fill in all stays its length, give or take a unit, and
        // the samples stay the recorder's, in order.
        QByteArray after = kept.mid(2 * end);
        int extra = 0;
        for (int i = 0; i < after.size() / 2 && extra == 0;) {
            int j = i;
            while (j < after.size() / 2 && le::u16(after, 2 * j) == 0)
                ++j;
            if (j > i && j - i <= kUnit && 2 * j < expected.size() - 2 * start) {
                extra = j - i;
                after.remove(2 * i, 2 * extra);
            }
            i = j + 1;
        }
        fill += extra;
        QVERIFY2(qAbs(fill - pauseSamples) <= kUnit, qPrintable(QString::number(fill) + QLatin1Char(' ') + found));
        QVERIFY2(after.left(expected.size() - 2 * start) == expected.mid(2 * start), found.constData());
    } else {
        // No fill: exactly the samples sent, in order.
        QVERIFY2(kept.left(expected.size()) == expected, found.constData());
    }
    // Whole pages, and no page without samples.
    const int used = sentSamples + fill;
    QCOMPARE(pages, (used + 4499) / 4500);
    QVERIFY(kept.mid(2 * used).count('\0') == kept.size() - 2 * used);
    // The last page records where the recorder's samples end.
    const PageHeader last = decodePageHeader(file.mid((pages - 1) * kSingleLeadBlockSize, kSingleLeadBlockSize));
    QCOMPARE(int(last.dataLength), 2 * (used - (pages - 1) * 4500));
}

void TstCliReceive::typeDMeasurement()
{
    const ProgramDir dir = freshHome(QStringLiteral("RX-2"));
    Simulator recorder;
    QVERIFY(recorder.start(
        {QStringLiteral("wait-query"), QStringLiteral("typed:30,rate=10,hr=66,result=3,time=2026-03-04T10:20:30")},
        {"--linger", "2000"}));
    const Run run = cli(dir, {QStringLiteral("receive"), QStringLiteral("--id"), QStringLiteral("RX-2"),
                              QStringLiteral("--port"), recorder.device});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    const QStringList printed = lines(run.out);
    QCOMPARE(printed.size(), 1);
    QVERIFY2(printed.front().startsWith(QStringLiteral("1\t2026-03-04 10:20:30\t")), qPrintable(printed.front()));
    QVERIFY(printed.front().endsWith(QStringLiteral("\t30")));
    const auto table = rows(dir);
    QCOMPARE(table.size(), 1);
    QCOMPARE(table[0].value("Hr").toInt(), 66);
    QCOMPARE(table[0].value("JH_reNo").toInt(), 3);
    QCOMPARE(recordFile(dir, QStringLiteral("RX-2"), table[0]).size(), kSingleLeadBlockSize);
}

void TstCliReceive::storedMeasurement()
{
    const ProgramDir dir = freshHome(QStringLiteral("RX-3"));
    storagegen::StorageOptions options;
    options.family = RecordFamily::TypeB;
    options.modes = {5};
    options.records = 1;
    options.pages = 1;
    options.seed = 7;
    const QString root = m_tmp.filePath(QStringLiteral("storage3"));
    const auto storage = storagegen::generateStorage(root, options);
    QVERIFY2(storage.ok, qPrintable(storage.error));
    Simulator recorder;
    QVERIFY(
        recorder.start({QStringLiteral("wait-query"), QStringLiteral("stored:%1,damage=2").arg(storage.filePath(1))},
                       {"--linger", "5000"}));
    const Run run = cli(dir, {QStringLiteral("receive"), QStringLiteral("--id"), QStringLiteral("RX-3"),
                              QStringLiteral("--port"), recorder.device});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(lines(run.out).size(), 1);
    // The record is the storage's record, byte for byte, as an import of the storage makes it.
    QTemporaryDir other;
    const ScanResult scan = runImportScan(ProgramDir(other.path()), root);
    QVERIFY2(scan.status.ok(), qPrintable(scan.status.message()));
    const auto table = rows(dir);
    QCOMPARE(table.size(), 1);
    QCOMPARE(recordFile(dir, QStringLiteral("RX-3"), table[0]),
             contentOf(other.path() + QStringLiteral("/Tmpda/1.ECG")));
    QCOMPARE(lines(run.out).front().section(QLatin1Char('\t'), 1, 1),
             scan.read.records.at(0).start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

// A measurement whose every packet was acknowledged is the link's: it is registered also when the
// port goes away at once after the last packet (the import would only start a second later),
// with more packets than packet numbers, and through line noise with damaged packets.
void TstCliReceive::storedMeasurementKeptWhatever_data()
{
    QTest::addColumn<QString>("stepOptions");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("port closed 0.8 s after the last packet") << QString() << QStringList{"--linger", "800"};
    QTest::newRow("port closed at once") << QString() << QStringList{"--linger", "0"};
    QTest::newRow("266 packets of 37 bytes, numbers wrap") << QStringLiteral(",chunk=37")
                                                          << QStringList{"--linger", "300"};
    QTest::newRow("noise and damaged packets")
        << QStringLiteral(",chunk=40,damage=3+100+240+250") << QStringList{"--linger", "300", "--noise", "16", "--seed", "9"};
}

void TstCliReceive::storedMeasurementKeptWhatever()
{
    QFETCH(QString, stepOptions);
    QFETCH(QStringList, options);
    const ProgramDir dir = freshHome(QStringLiteral("RX-7"));
    storagegen::StorageOptions storageOptions;
    storageOptions.family = RecordFamily::TypeB;
    storageOptions.modes = {5};
    storageOptions.records = 1;
    storageOptions.pages = 1;
    storageOptions.seed = 11;
    const QString root = m_tmp.filePath(QStringLiteral("storage7-%1").arg(m_patients));
    const auto storage = storagegen::generateStorage(root, storageOptions);
    QVERIFY2(storage.ok, qPrintable(storage.error));
    Simulator recorder;
    QVERIFY(recorder.start({QStringLiteral("wait-query"), QStringLiteral("stored:%1").arg(storage.filePath(1)) + stepOptions},
                           options));
    const Run run = cli(dir, {QStringLiteral("receive"), QStringLiteral("--id"), QStringLiteral("RX-7"),
                              QStringLiteral("--port"), recorder.device});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(lines(run.out).size(), 1);
    QTemporaryDir other;
    const ScanResult scan = runImportScan(ProgramDir(other.path()), root);
    QVERIFY2(scan.status.ok(), qPrintable(scan.status.message()));
    const auto table = rows(dir);
    QCOMPARE(table.size(), 1);
    QCOMPARE(recordFile(dir, QStringLiteral("RX-7"), table[0]),
             contentOf(other.path() + QStringLiteral("/Tmpda/1.ECG")));
}

// A type D storage file sent as a stored measurement is acknowledged (the recorder is done with
// it) and then refused with its reason: nothing registered, exit 1.
void TstCliReceive::storedTypeDFileRefusedWithTheReason()
{
    const ProgramDir dir = freshHome(QStringLiteral("RX-8"));
    storagegen::StorageOptions options;
    options.family = RecordFamily::TypeD;
    options.modes = {5};
    options.records = 1;
    options.pages = 1;
    options.seed = 7;
    const QString root = m_tmp.filePath(QStringLiteral("storage8"));
    const auto storage = storagegen::generateStorage(root, options);
    QVERIFY2(storage.ok, qPrintable(storage.error));
    QVERIFY(QFileInfo::exists(storage.filePath(0))); // type D files count from 0
    Simulator recorder;
    QVERIFY(recorder.start({QStringLiteral("wait-query"), QStringLiteral("stored:%1").arg(storage.filePath(0))},
                           {"--linger", "2000"}));
    const Run run = cli(dir, {QStringLiteral("receive"), QStringLiteral("--id"), QStringLiteral("RX-8"),
                              QStringLiteral("--port"), recorder.device});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(QStringLiteral("type D")), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
    QVERIFY(rows(dir).isEmpty());
}

// On a disk that fills up during a live stream, a segment that cannot be stored fails the run
// with its reason, and every row that stays counts exactly the pages of its record file.
void TstCliReceive::fullDiskFailsAndRowsMatchFiles_data()
{
    QTest::addColumn<QString>("stream");
    QTest::addColumn<int>("limitKiB");
    // Room for the database as it is and the scratch files, none for what registration adds.
    QTest::newRow("no room for the first record") << QStringLiteral("liveb:95,rate=10,end") << 60;
    // Room for the first segments; the database's log fills up while the record grows.
    QTest::newRow("the disk fills while the record grows") << QStringLiteral("liveb:155,rate=20,end") << 84;
}

void TstCliReceive::fullDiskFailsAndRowsMatchFiles()
{
    QFETCH(QString, stream);
    QFETCH(int, limitKiB);
    const ProgramDir dir = freshHome(QStringLiteral("RX-9"));
    Simulator recorder;
    QVERIFY(recorder.start({QStringLiteral("wait-query"), stream}, {"--linger", "2000"}));
    const Run run = cli(dir,
                        {QStringLiteral("receive"), QStringLiteral("--id"), QStringLiteral("RX-9"),
                         QStringLiteral("--port"), recorder.device},
                        RunOptions().withFileSizeLimit(qint64(limitKiB) * 1024));
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(QStringLiteral("not registered")) || run.err.contains(QStringLiteral("not added")),
             qPrintable(run.err));
    const auto table = rows(dir);
    QStringList files = QDir(dir.patientDir(QStringLiteral("RX-9"))).entryList({QStringLiteral("*.dat")}, QDir::Files);
    QCOMPARE(files.size(), table.size());
    for (const Row &row : table) {
        const QByteArray file = recordFile(dir, QStringLiteral("RX-9"), row);
        QCOMPARE(file.size(), row.value("CLTime").toInt() / 30 * kSingleLeadBlockSize);
    }
}

void TstCliReceive::sigtermMidStreamLeavesAConsistentRecord()
{
    const ProgramDir dir = freshHome(QStringLiteral("RX-4"));
    Simulator recorder;
    QVERIFY(recorder.start({QStringLiteral("wait-query"), QStringLiteral("liveb:120,rate=5")}));
    QProcess receiver;
    startCli(receiver, dir,
             {QStringLiteral("receive"), QStringLiteral("--id"), QStringLiteral("RX-4"), QStringLiteral("--port"),
              recorder.device});
    QVERIFY(receiver.waitForStarted(5000));
    // The first segment is registered after six seconds; then a few more seconds arrive.
    QTRY_VERIFY_WITH_TIMEOUT(rows(dir).size() == 1, 30000);
    QTest::qWait(2500);
    ::kill(static_cast<pid_t>(receiver.processId()), SIGTERM);
    const Run run = finish(receiver, 30000);
    QVERIFY2(run.code == 0, qPrintable(run.err));
    const auto table = rows(dir);
    QCOMPARE(table.size(), 1);
    const int seconds = table[0].value("CLTime").toInt();
    QCOMPARE(seconds, 60); // the first segment and the open one
    QCOMPARE(recordFile(dir, QStringLiteral("RX-4"), table[0]).size(), seconds / 30 * kSingleLeadBlockSize);
    QCOMPARE(
        lines(run.out),
        QStringList{QStringLiteral("1\t%1\t5\t60")
                        .arg(table[0].value("StarTime").toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))});
    QVERIFY(!QFileInfo::exists(dir.temp() + QStringLiteral("/tmpDataWifi")));
}

void TstCliReceive::idleSecondsEndTheRun()
{
    const ProgramDir dir = freshHome(QStringLiteral("RX-5"));
    Simulator recorder;
    QVERIFY(recorder.start({QStringLiteral("wait-query"), QStringLiteral("sleep:20000")}));
    QElapsedTimer clock;
    clock.start();
    const Run run =
        cli(dir, {QStringLiteral("receive"), QStringLiteral("--id"), QStringLiteral("RX-5"), QStringLiteral("--port"),
                  recorder.device, QStringLiteral("--seconds"), QStringLiteral("2")});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
    QVERIFY(clock.elapsed() < 15000);
    QVERIFY(rows(dir).isEmpty());
}

void TstCliReceive::refusals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown patient") << QStringList{"--id", "NOBODY", "--port", "/dev/null"} << 1
                                     << QStringLiteral("NOBODY");
    QTest::newRow("port cannot be opened")
        << QStringList{"--id", "RX-6", "--port", "/dev/ttyNOPE7"} << 1 << QStringLiteral("cannot be opened");
    QTest::newRow("no port") << QStringList{"--id", "RX-6"} << 2 << QStringLiteral("--port");
    QTest::newRow("bad seconds") << QStringList{"--id", "RX-6", "--port", "/dev/null", "--seconds", "x"} << 2
                                 << QStringLiteral("--seconds");
    QTest::newRow("unknown option") << QStringList{"--id", "RX-6", "--port", "/dev/null", "--baud", "9600"} << 2
                                    << QStringLiteral("--baud");
}

void TstCliReceive::refusals()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, message);
    const ProgramDir dir = freshHome(QStringLiteral("RX-6"));
    const Run run = cli(dir, QStringList{QStringLiteral("receive")} + args);
    QCOMPARE(run.code, code);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
    QVERIFY(rows(dir).isEmpty());
}

QTEST_GUILESS_MAIN(TstCliReceive)
#include "tst_cli_receive.moc"
