// The recorder link end to end: the simulator plays a recorder on one end of a pseudo-terminal,
// Mirvale's protocol, assembly and registration run on the other end through QSerialPort.

#include "assemblyfixture.h"
#include "import/importscan.h"
#include "import/pageblock.h"
#include "import/recordfile.h"
#include "simulatorprocess.h"
#include "storagegen/storagegen.h"
#include "wireless/recorderport.h"

#include <QFileInfo>
#include <QProcess>
#include <QtTest>

using namespace mirvale;
using wirelesstest::AssemblyFixture;
using wirelesstest::Simulator;
using wirelesstest::simulatorPath;
using AKind = AssemblyEvent::Kind;
namespace pe = mirvale::protocolevent;

namespace {

// The fixture plus a port driving the protocol on the simulator's device.
struct Link : AssemblyFixture
{
    Simulator simulator;
    // The port is built on the fixture's protocol, so bytes read from the device go into that
    // protocol, and the packets it queues are what `flush` writes.
    RecorderPort port{protocol};

    // Returns false when the simulator does not start or the device does not open; the port's
    // error is logged in the second case. The assembly is attached before the port opens. The
    // version query is queued and flushed right after `start`, so it is on the line before the
    // test begins waiting.
    bool open(const QStringList &steps, const QStringList &options = {})
    {
        if (!simulator.start(steps, options))
            return false;
        protocol.setWallClock({});
        assembly->setWallClock({});
        port.setAssembly(assembly.get());
        QString error;
        if (!port.open(simulator.device, &error)) {
            qWarning() << error;
            return false;
        }
        protocol.start(port.nowMs());
        protocol.queueVersionQuery();
        port.flush();
        return true;
    }
    // Polls every 20 ms with `qWait`, which keeps the event loop running so the port goes on
    // reading while the simulator runs. Succeeds only if the process has ended within `timeoutMs`
    // and its exit code is 0.
    bool finished(int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (simulator.process.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs)
            QTest::qWait(20);
        return simulator.process.state() == QProcess::NotRunning && simulator.process.exitCode() == 0;
    }
    // `readAll` empties the process buffer, so the text is kept here. A later call then returns
    // everything read so far, not only the new part.
    QString output;
    QString simulatorOutput()
    {
        output += QString::fromLocal8Bit(simulator.process.readAll());
        return output;
    }
    // Counts the fixture's recorded protocol events whose variant holds `Event`.
    template <class Event> int eventCount() const
    {
        int n = 0;
        for (const auto &e : events)
            n += std::holds_alternative<Event>(e) ? 1 : 0;
        return n;
    }
};

} // namespace

class TstWirelessLink : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void storedMeasurementEqualsStorageImport_data();
    void storedMeasurementEqualsStorageImport();
    void liveTypeB95Seconds();
    void typeDMeasurement();
    void versionClockBatteryAndTestValue();
    void simulatorRefusesBadScripts_data();
    void simulatorRefusesBadScripts();
};

// Every test starts the simulator binary, so its absence fails the run at once, with the path it
// looked for.
void TstWirelessLink::initTestCase()
{
    QVERIFY2(QFileInfo::exists(simulatorPath()), qPrintable(simulatorPath()));
}

// `how` is appended to the stored step after the file path, and `options` are extra simulator
// arguments placed before `--linger`.
void TstWirelessLink::storedMeasurementEqualsStorageImport_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("send mode 1, damaged and lost packets") << QStringLiteral("damage=3+20,lose=7") << QStringList();
    QTest::newRow("without send mode, a damaged packet") << QStringLiteral("plain,damage=4") << QStringList();
    QTest::newRow("noise between packets") << QStringLiteral("chunk=150") << QStringList{"--noise", "12"};
}

// The same generated storage is received over the link and imported from disk. The received `.dat`
// file must equal the imported `.ECG` byte for byte, and the start time must match.
void TstWirelessLink::storedMeasurementEqualsStorageImport()
{
    QFETCH(QString, how);
    QFETCH(QStringList, options);
    Link link;
    // A recorder storage with one continuous record of one file.
    storagegen::StorageOptions storageOptions;
    // One record of one page in mode 5. The fixed seed gives the same storage content on every
    // run.
    storageOptions.family = RecordFamily::TypeB;
    storageOptions.modes = {5};
    storageOptions.records = 1;
    storageOptions.pages = 1;
    storageOptions.seed = 11;
    const QString root = link.home.filePath(QStringLiteral("storage"));
    const auto storage = storagegen::generateStorage(root, storageOptions);
    QVERIFY2(storage.ok, qPrintable(storage.error));
    const QString scp = storage.filePath(1);

    QVERIFY(link.open({QStringLiteral("wait-query"), QStringLiteral("stored:%1,%2").arg(scp, how)},
                      options + QStringList{"--linger", "4000"}));
    // `QTRY` keeps processing events for up to 30 s, which is how the port's reads reach the
    // protocol and assembly.
    QTRY_VERIFY_WITH_TIMEOUT(link.count(AKind::StoredImported) == 1, 30000);
    QCOMPARE(link.protocol.mode(), ReceptionMode::Waiting); // listening again
    QVERIFY2(link.finished(15000), qPrintable(link.simulatorOutput()));

    const auto rows = link.rows();
    QCOMPARE(rows.size(), 1);
    // The received file is found through the database row: the patient's directory, then the
    // `TFileName` column plus `.dat`.
    const QString received =
        link.dir.patientDir(link.patient.caseId) + "/" + rows[0].value("TFileName").toString() + ".dat";
    // The same file imported from the storage.
    QTemporaryDir other;
    const ProgramDir otherDir(other.path());
    const ScanResult scan = runImportScan(otherDir, root);
    QVERIFY2(scan.status.ok(), qPrintable(scan.status.message()));
    QFile expected(otherDir.tmpda() + "/1.ECG");
    QFile actual(received);
    QVERIFY(expected.open(QIODevice::ReadOnly));
    QVERIFY(actual.open(QIODevice::ReadOnly));
    const QByteArray expectedBytes = expected.readAll();
    // One page, so the expected file is exactly one single-lead block.
    QCOMPARE(expectedBytes.size(), kSingleLeadBlockSize);
    QCOMPARE(actual.readAll(), expectedBytes);
    QCOMPARE(rows[0].value("StarTime").toString(), toDbText(scan.read.records.at(0).start));
}

// After the simulator exits, the assembly must hold three segment entries: one record added, then
// extended twice, with 285 live data packets and none lost.
void TstWirelessLink::liveTypeB95Seconds()
{
    Link link;
    QVERIFY(link.open({QStringLiteral("wait-query"), QStringLiteral("liveb:95,rate=25,pause=40:1200,filter")},
                      {"--linger", "500"}));
    QVERIFY2(link.finished(60000), qPrintable(link.simulatorOutput()));
    QTRY_COMPARE_WITH_TIMEOUT(link.assembly->segmentEntries(), 3, 5000);
    // Lets the last reads still in the port reach the protocol before the clock is moved.
    QTest::qWait(300);
    // The recorder has stopped: thirty seconds later the stream ends.
    link.protocol.advance(link.port.nowMs() + 31000);
    QCOMPARE(link.protocol.mode(), ReceptionMode::Idle);
    QCOMPARE(link.eventCount<pe::CloseRequested>(), 1);
    QCOMPARE(link.count(AKind::RecordAdded), 1);
    QCOMPARE(link.count(AKind::RecordExtended), 2);
    QCOMPARE(link.count(AKind::SegmentLost), 0);
    QVERIFY(link.protocol.stats().gapFillBytes > 0); // the pause was filled
    QCOMPARE(link.protocol.stats().liveNumberGaps, 0);
    QCOMPARE(link.protocol.stats().liveDataPackets, 285);
    const auto rows = link.rows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].value("CLTime").toInt(), 90);
    QCOMPARE(rows[0].value("RecordType").toInt(), 1);
    QCOMPARE(rows[0].value("Mode").toInt(), 5);
    QCOMPARE(rows[0].value("FilterMode").toInt(), 1);
    // Three pages of single-lead block size in the live file, one for each segment entry counted
    // above.
    QCOMPARE(recordfile::pageCount(link.assembly->currentLiveFile(), kSingleLeadBlockSize), 3);
    link.assembly->endReception();
    // Ending the reception removes the segment area from disk.
    QVERIFY(!QFileInfo::exists(link.assembly->segmentArea()));
}

// The time, `hr` and `result` values in the `typed` step are checked against the row's `StarTime`,
// `Hr` and `JH_reNo` columns.
void TstWirelessLink::typeDMeasurement()
{
    Link link;
    QVERIFY(link.open({QStringLiteral("wait-query"),
                       QStringLiteral("typed:32,rate=20,prepare=4,hr=77,result=3,time=2025-11-30T10:20:30")},
                      {"--linger", "500"}));
    QVERIFY2(link.finished(30000), qPrintable(link.simulatorOutput()));
    QTRY_COMPARE_WITH_TIMEOUT(link.count(AKind::RecordAdded), 1, 5000);
    const auto rows = link.rows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].value("StarTime").toString(), QStringLiteral("2025-11-30 10:20:30"));
    QCOMPARE(rows[0].value("Hr").toInt(), 77);
    QCOMPARE(rows[0].value("JH_reNo").toInt(), 3);
    QCOMPARE(rows[0].value("RecordType").toInt(), 1);
    QCOMPARE(rows[0].value("Mode").toInt(), 1);
    QCOMPARE(link.eventCount<pe::TypeDResult>(), 1);
}

void TstWirelessLink::versionClockBatteryAndTestValue()
{
    Link link;
    QVERIFY(link.open({QStringLiteral("wait-query"), QStringLiteral("clock"), QStringLiteral("test:4660"),
                       QStringLiteral("sleep:1500")},
                      {"--version", "010203042100", "--battery", "2", "--linger", "300"}));
    QVERIFY2(link.finished(20000), qPrintable(link.simulatorOutput()));
    const QString output = link.simulatorOutput();
    // Only the year of the clock the simulator reports is compared with today's date.
    QVERIFY2(output.contains(QStringLiteral("clock: %1").arg(QDate::currentDate().year())), qPrintable(output));
    QTRY_COMPARE_WITH_TIMEOUT(link.protocol.softwareVersion(), QStringLiteral("1.2.3.4"), 3000);
    QCOMPARE(link.protocol.hardwareVersion(), QStringLiteral("2.1"));
    QVERIFY(link.protocol.deviceAnswered());
    bool testValue = false;
    // Any one test-value event with this text is enough; 4660 is the value in the `test:4660`
    // step.
    for (const auto &e : link.events)
        if (const auto *value = std::get_if<pe::TestValue>(&e))
            testValue = testValue || value->text == QStringLiteral("12,34=4660");
    QVERIFY(testValue);
    // The battery query went out a second after the start; the answer waits in the buffer in
    // this mode, as the waiting mode takes no battery answers.
    QVERIFY(output.contains(QStringLiteral("1 battery queries")) ||
            output.contains(QStringLiteral("2 battery queries")));
}

// Script and argument errors are expected to end with code 2. A stored file that is missing once
// the simulator runs ends with code 1.
void TstWirelessLink::simulatorRefusesBadScripts_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("unknown step") << QStringList{"--pty", "bogus:1"} << 2;
    QTest::newRow("zero rate") << QStringList{"--pty", "liveb:10,rate=0"} << 2;
    QTest::newRow("packet too large") << QStringList{"--pty", "stored:x.scp,chunk=300"} << 2;
    QTest::newRow("no device") << QStringList{"wait-query"} << 2;
    QTest::newRow("device missing") << QStringList{"--device", "/nonexistent/tty", "wait-query"} << 2;
    QTest::newRow("stored file missing") << QStringList{"--pty", "--linger", "0", "stored:/nonexistent.scp"} << 1;
}

// Runs the simulator alone, without a link. It must end within 10 s with the row's exit code and
// write something to standard error.
void TstWirelessLink::simulatorRefusesBadScripts()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QProcess process;
    process.start(simulatorPath(), args);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), exitCode);
    QVERIFY(!process.readAllStandardError().isEmpty());
}

QTEST_GUILESS_MAIN(TstWirelessLink)
#include "tst_wirelesslink.moc"
