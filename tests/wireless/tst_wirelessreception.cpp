// One reception end to end without a window: the port taken from the link files, the recorder
// simulator on a pseudo-terminal, records registered in a real SQLite file, the watchdog, and
// the port pulled in the middle of a live stream.
#include "assemblyfixture.h"
#include "common/inifile.h"
#include "simulatorprocess.h"
#include "wireless/linkfiles.h"
#include "wireless/wirelessreception.h"

#include <QSignalSpy>
#include <QtTest>

using namespace mirvale;
using wirelesstest::AssemblyFixture;
using wirelesstest::FakePort;
using wirelesstest::Simulator;
using AKind = AssemblyEvent::Kind;
using Result = WirelessReception::StartResult;

namespace {

// Test fixture around one WirelessReception. Every signal it emits is recorded into the lists and
// the counter below, so the tests can poll them with QTRY macros. The members dir, dm, lang,
// patient and rows() come from AssemblyFixture.
struct Station : AssemblyFixture
{
    // The base class is initialised before any member, so dir, dm.db() and lang are ready when the
    // reception is built.
    WirelessReception reception{dir, dm.db(), lang};
    // Every assemblyEvent, in arrival order; seen() counts the events in it.
    std::vector<AssemblyEvent> received;
    // The reason text of each portLost and of each endRequested signal, one entry per emission.
    QStringList lost;
    QStringList ends;
    // A sum of byte sizes, not of samples; in liveStreamFromPublishedPort each live sample takes
    // two bytes.
    qint64 sampleBytes = 0;

    // Connecting in the constructor means events emitted from the first begin() onwards are
    // already captured.
    Station()
    {
        QObject::connect(&reception, &WirelessReception::assemblyEvent,
                         [this](const AssemblyEvent &e) { received.push_back(e); });
        QObject::connect(&reception, &WirelessReception::portLost, [this](const QString &why) { lost << why; });
        QObject::connect(&reception, &WirelessReception::endRequested, [this](const QString &why) { ends << why; });
        QObject::connect(&reception, &WirelessReception::samplesArrived,
                         [this](const QByteArray &bytes) { sampleBytes += bytes.size(); });
    }
    int seen(AKind kind) const
    {
        return static_cast<int>(
            std::count_if(received.begin(), received.end(), [kind](const AssemblyEvent &e) { return e.kind == kind; }));
    }
    // Writes COM and DEVICE into the System section of the dev ini file, so that begin() without a
    // port finds them there. Because of &&, DEVICE is not written if writing COM fails, and false
    // is returned.
    bool publish(const QString &port)
    {
        return IniFile::write(linkfiles::devIni(dir), "System", "COM", port) &&
               IniFile::write(linkfiles::devIni(dir), "System", "DEVICE", "lorimex wireless:0042");
    }
    // Reads the reception's own log while it is open, otherwise 0.txt in the temp directory.
    // Returns an empty array if that file cannot be opened, so contains() checks then fail rather
    // than crash.
    QByteArray logText()
    {
        QFile f(reception.log().isOpen() ? reception.log().path() : dir.temp() + QStringLiteral("/0.txt"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace

class TstWirelessReception : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void liveStreamFromPublishedPort();
    void portPulledMidStreamKeepsWhatArrived();
    void startRefused_data();
    void startRefused();
    void watchdogReopensThenEnds();
    void testValueGoesToTheLog();
};

// Stops the whole run early when the simulator executable is missing, and reports the path that
// was checked.
void TstWirelessReception::initTestCase()
{
    QVERIFY2(QFileInfo::exists(wirelesstest::simulatorPath()), qPrintable(wirelesstest::simulatorPath()));
}

// The simulator waits for the version query and then streams 65 s of live type-B ECG at ten times
// real speed, with the filter flag set. --linger keeps the pseudo-terminal open for a minute after
// the last packet, so the reception does not see the port vanish.
void TstWirelessReception::liveStreamFromPublishedPort()
{
    Station st;
    Simulator recorder;
    QVERIFY(recorder.start({QStringLiteral("wait-query"), QStringLiteral("liveb:65,rate=10,filter")},
                           {"--linger", "60000"}));
    // The port is published before begin(), and begin() gets no port, so the name must be read
    // from the link files.
    QVERIFY(st.publish(recorder.device));
    const auto started = st.reception.begin(st.patient);
    QVERIFY2(started.ok(), qPrintable(started.message));
    QCOMPARE(st.reception.portName(), recorder.device);
    QCOMPARE(st.reception.deviceName(), QStringLiteral("lorimex wireless:0042"));
    QCOMPARE(st.reception.protocol().mode(), ReceptionMode::Waiting);

    QTRY_COMPARE_WITH_TIMEOUT(st.seen(AKind::RecordExtended), 1, 30000);
    QCOMPARE(st.seen(AKind::SegmentListed), 2);
    QCOMPARE(st.seen(AKind::RecordAdded), 1);
    // The five seconds after the second segment arrive, then the recorder falls silent.
    QTRY_COMPARE_WITH_TIMEOUT(st.reception.protocol().stats().liveDataPackets, 65 * 3, 10000); // 50 samples each
    QCOMPARE(st.reception.protocol().mode(), ReceptionMode::LiveB);
    // 195 packets × 100 bytes = 19500 bytes, which is 65 × 300.
    QVERIFY(st.sampleBytes >= 65 * 300);

    // Reception ended by the user: the open segment holding five seconds is kept.
    st.reception.end();
    QCOMPARE(st.seen(AKind::SegmentListed), 3);
    QCOMPARE(st.seen(AKind::SegmentLost), 0);
    const auto rows = st.rows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].value("CLTime").toInt(), 90);
    QCOMPARE(rows[0].value("RecordType").toInt(), 1);
    QCOMPARE(rows[0].value("FilterMode").toInt(), 1);
    QVERIFY(!st.reception.isActive());
    QVERIFY(!QFileInfo::exists(st.dir.temp() + QStringLiteral("/tmpDataWifi")));
    QVERIFY(st.logText().contains("record 1 added"));
    QVERIFY(st.logText().contains("the open live segment was kept"));
}

// With no --linger the simulator closes soon after its last packet, but the port is pulled well
// before that, while packets are still flowing.
void TstWirelessReception::portPulledMidStreamKeepsWhatArrived()
{
    Station st;
    Simulator recorder;
    QVERIFY(recorder.start({QStringLiteral("wait-query"), QStringLiteral("liveb:95,rate=10")}));
    const auto started = st.reception.begin(st.patient, recorder.device);
    QVERIFY2(started.ok(), qPrintable(started.message));
    QTRY_COMPARE_WITH_TIMEOUT(st.seen(AKind::RecordAdded), 1, 30000);
    const qint64 before = st.reception.protocol().stats().liveDataPackets;
    // Waits for more than five fresh live packets after the record was added, so the pull happens
    // mid-stream and not between segments.
    QTRY_VERIFY_WITH_TIMEOUT(st.reception.protocol().stats().liveDataPackets > before + 5, 10000);
    recorder.pull();

    QTRY_COMPARE_WITH_TIMEOUT(st.lost.size(), 1, 10000);
    QVERIFY(st.reception.portLostFlag());
    QVERIFY(!st.reception.portOpen());
    QVERIFY(st.reception.isActive()); // the monitor stays usable
    QCOMPARE(st.seen(AKind::SegmentListed), 2);
    QCOMPARE(st.seen(AKind::RecordExtended), 1);
    auto rows = st.rows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].value("CLTime").toInt(), 60);
    QVERIFY(st.logText().contains("port lost: "));

    // The watchdog tries the port again; it stays gone and nothing else changes.
    for (int i = 0; i <= WirelessReception::kReopenTicks; ++i)
        st.reception.Timer4Timer();
    QVERIFY(!st.reception.portOpen());
    // More than kSilenceTicks ticks would end a silent reception, but endRequested must not fire
    // once the port has been lost.
    for (int i = 0; i <= WirelessReception::kSilenceTicks; ++i)
        st.reception.Timer4Timer();
    QVERIFY(st.ends.isEmpty()); // after a loss only the user ends the reception
    st.reception.end();
    rows = st.rows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].value("CLTime").toInt(), 60);
    QCOMPARE(
        QFileInfo(st.dir.patientDir(st.patient.caseId) + "/" + rows[0].value("TFileName").toString() + ".dat").size(),
        2 * 10024);
}

// The devIni column is the COM value to publish, with "-" meaning no file is written. An empty
// logPart skips the log check.
void TstWirelessReception::startRefused_data()
{
    QTest::addColumn<QString>("devIni"); // "-": none
    QTest::addColumn<QString>("port");   // given to begin()
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("logPart");
    QTest::newRow("no link file") << QStringLiteral("-") << QString() << int(Result::NoDevice) << QString();
    // An existing file that is not a serial device, given as the port name. The log is expected to
    // name it.
    QTest::newRow("dev.ini names no serial device")
        << QStringLiteral("/etc/hostname") << QString() << int(Result::NoDevice) << QStringLiteral("/etc/hostname");
    QTest::newRow("dev.ini with COM=0") << QStringLiteral("0") << QString() << int(Result::NoDevice)
                                        << QStringLiteral("names no port");
    QTest::newRow("a given port that does not open") << QStringLiteral("-") << QStringLiteral("/dev/ttyNOPE3")
                                                     << int(Result::OpenFailed) << QStringLiteral("port not opened");
}

// Each refused start must leave the reception inactive with a non-empty message. end() is also
// called after the refusal.
void TstWirelessReception::startRefused()
{
    QFETCH(QString, devIni);
    QFETCH(QString, port);
    QFETCH(int, result);
    QFETCH(QString, logPart);
    Station st;
    if (devIni != QLatin1String("-"))
        QVERIFY(st.publish(devIni));
    const auto started = st.reception.begin(st.patient, port);
    QCOMPARE(int(started.result), result);
    QVERIFY(!started.message.isEmpty());
    QVERIFY(!st.reception.isActive());
    if (!logPart.isEmpty())
        QVERIFY2(st.logText().contains(logPart.toUtf8()), st.logText().constData());
    st.reception.end();
}

// The fake port accepts bytes and never answers, so only the watchdog can act on it.
void TstWirelessReception::watchdogReopensThenEnds()
{
    Station st;
    FakePort silent(FakePort::Behaviour::Silent);
    QVERIFY(st.publish(silent.device()));
    QVERIFY(st.reception.begin(st.patient).ok());
    QTRY_VERIFY_WITH_TIMEOUT(silent.bytesSeen() >= 10, 5000); // the version query
    // After exactly kReopenTicks ticks the counter stands at kReopenTicks and the port has not yet
    // been touched.
    for (int i = 0; i < WirelessReception::kReopenTicks; ++i)
        st.reception.Timer4Timer();
    QCOMPARE(st.reception.watchdogTicks(), WirelessReception::kReopenTicks);
    st.reception.Timer4Timer(); // about 18 s without a byte: closed and opened again
    QCOMPARE(st.reception.watchdogTicks(), 0);
    QVERIFY(st.reception.portOpen());
    // Ticks until the silence counter passes kSilenceTicks, which must produce one endRequested.
    while (st.reception.silenceTicks() <= WirelessReception::kSilenceTicks)
        st.reception.Timer4Timer();
    QTRY_COMPARE(st.ends.size(), 1); // about two minutes: the reception ends
    st.reception.end();
}

// 4660 is 0x1234, so the log line is expected to show the two bytes as 12 and 34, followed by the
// decimal value.
void TstWirelessReception::testValueGoesToTheLog()
{
    Station st;
    Simulator recorder;
    QVERIFY(recorder.start({QStringLiteral("wait-query"), QStringLiteral("test:4660")}, {"--linger", "3000"}));
    QVERIFY(st.reception.begin(st.patient, recorder.device).ok());
    QTRY_VERIFY_WITH_TIMEOUT(st.logText().contains("\r\n12,34=4660\r\n"), 10000);
    st.reception.end();
}

// Runs the tests with a QCoreApplication-style main, without a GUI application.
QTEST_GUILESS_MAIN(TstWirelessReception)
#include "tst_wirelessreception.moc"
