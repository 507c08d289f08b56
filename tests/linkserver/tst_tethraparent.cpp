// Tethra ends with the program that started it: the watch over the parent process (its id and
// start time, a reused id, an ended but unreaped parent), the link server quitting through it,
// and the tethra program itself - ended with its killed parent, ended cleanly by SIGTERM,
// SIGINT and SIGHUP, and kept running when started by hand.
#include "common/inifile.h"
#include "common/localclose.h"
#include "linkfixture.h"
#include "linkserver/parentwatch.h"

#include <QDir>
#include <QProcess>

#include <csignal>

using namespace mirvale;
using namespace mirvale::linkserver;
using namespace mirvale::linkserver::test;

namespace {

const QString kTitle = QStringLiteral("Wireless Device");
const QByteArray kGood = "device 00:80:25:00:00:01 name=\"lorimex wireless:0042\" pin=1234\n";

// A parent whose answers the test writes.
struct FakeParent
{
    ParentWatch::Process now{true, 1000};
    int looks = 0;
    ParentWatch::Probe probe()
    {
        return [this](qint64) {
            ++looks;
            return now;
        };
    }
};

} // namespace

class TstTethraParent : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void watch_data();
    void watch();
    void systemProbeFollowsRealProcess();
    void systemProbeSeesUnreapedProcessAsEnded();
    void serverQuitsWhenParentEnds();
    void serverWithoutParentKeepsRunning();
    void tethraEndsWithKilledParent();
    void tethraEndsCleanlyOnSignal_data();
    void tethraEndsCleanlyOnSignal();
    void cleanup();

private:
    // A program directory holding the tethra program and a device script; the lan of a
    // Mirvale that is not there.
    bool layHome(QTemporaryDir &home, QString *script);
    bool tethraEnded(const QString &root);

    QTemporaryDir m_private;
    QStringList m_homes;
};

void TstTethraParent::initTestCase()
{
    QVERIFY(m_private.isValid());
    // Lock files and local sockets of this test live apart from every other program's.
    qputenv("TMPDIR", m_private.path().toLocal8Bit());
    qunsetenv("TETHRA_SIMULATE");
}

// A Tethra left running by a failed check is told to quit.
void TstTethraParent::cleanup()
{
    for (const QString &root : std::as_const(m_homes))
        IniFile::writeBool(root + QStringLiteral("/BTD_quit.ini"), QStringLiteral("BDT"), QStringLiteral("close_flag"),
                           true);
    if (!m_homes.isEmpty()) {
        sendLocalCloseRequest(kTitle, 3);
        QTRY_VERIFY_WITH_TIMEOUT(!localServerListening(kTitle), 5000);
    }
    m_homes.clear();
}

void TstTethraParent::watch_data()
{
    // What the system says of the parent at the first look and at the later ones.
    QTest::addColumn<qint64>("pid");
    QTest::addColumn<bool>("firstRunning");
    QTest::addColumn<bool>("laterRunning");
    QTest::addColumn<quint64>("laterStart");
    QTest::addColumn<bool>("gone");
    QTest::newRow("nothing watched") << qint64(0) << false << false << quint64(0) << false;
    QTest::newRow("still running") << qint64(4242) << true << true << quint64(1000) << false;
    QTest::newRow("ended") << qint64(4242) << true << false << quint64(0) << true;
    QTest::newRow("id taken by another process") << qint64(4242) << true << true << quint64(2000) << true;
    QTest::newRow("ended before the first look") << qint64(4242) << false << true << quint64(1000) << true;
}

void TstTethraParent::watch()
{
    QFETCH(qint64, pid);
    QFETCH(bool, firstRunning);
    QFETCH(bool, laterRunning);
    QFETCH(quint64, laterStart);
    QFETCH(bool, gone);
    FakeParent parent;
    parent.now = {firstRunning, 1000};
    ParentWatch watch(pid, parent.probe());
    QCOMPARE(watch.watching(), pid > 0);
    QCOMPARE(parent.looks, pid > 0 ? 1 : 0);
    parent.now = {laterRunning, laterStart};
    QCOMPARE(watch.parentGone(), gone);
    QCOMPARE(watch.parentGone(), gone);
    // An ended parent stays ended, whatever the id shows later.
    parent.now = {true, 1000};
    QCOMPARE(watch.parentGone(), gone);
}

void TstTethraParent::systemProbeFollowsRealProcess()
{
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    QVERIFY(sleeper.waitForStarted());
    const ParentWatch::Process first = ParentWatch::probeSystem(sleeper.processId());
    QVERIFY(first.running);
    ParentWatch watch(sleeper.processId());
    QVERIFY(!watch.parentGone());
    QCOMPARE(ParentWatch::probeSystem(sleeper.processId()).startTime, first.startTime);
    ::kill(sleeper.processId(), SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(watch.parentGone(), 10000);
    QTRY_COMPARE(sleeper.state(), QProcess::NotRunning);
    QVERIFY(ParentWatch::probeSystem(QCoreApplication::applicationPid()).running);
}

void TstTethraParent::systemProbeSeesUnreapedProcessAsEnded()
{
    if (!QFile::exists(QStringLiteral("/proc/self/stat")))
        QSKIP("the system has no /proc to tell an ended process that is not reaped yet");
    // The shell's child ends a moment after the shell has become a program that never reaps it.
    QProcess holder;
    holder.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 1 & echo $!; exec sleep 60")});
    QVERIFY(holder.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine(), 10000);
    const qint64 child = holder.readLine().trimmed().toLongLong();
    QVERIFY(child > 0);
    QTRY_VERIFY_WITH_TIMEOUT(
        QFile::exists(QStringLiteral("/proc/%1/stat").arg(child)) && !ParentWatch::probeSystem(child).running, 10000);
    QVERIFY(ParentWatch(child).parentGone());
    holder.kill();
    holder.waitForFinished();
}

void TstTethraParent::serverQuitsWhenParentEnds()
{
    LinkFixture f;
    FakeParent parent;
    // The fixture starts the server; the watch is set before that, as Tethra's start does.
    QString error;
    const auto script = SimScript::parse(QString::fromUtf8("discovery-ms 5\nopen-ms 5\n" + kGood), &error);
    QVERIFY(script);
    f.db = std::make_unique<BtDatabase>(QStringLiteral("parenttest"));
    QCOMPARE(f.db->create(f.path(QStringLiteral("temp")), &error), BtDatabase::Status::Ok);
    f.kit = std::make_unique<SimulatedKit>(*script);
    f.server = std::make_unique<LinkServer>(f.root.path(), f.kit.get(), f.db.get(), fastTimings());
    f.server->watchParent(4242, parent.probe());
    QVERIFY(f.server->start(&error));
    QSignalSpy quit(f.server.get(), &LinkServer::quitRequested);
    QTRY_COMPARE(f.server->state(), LinkServer::State::Published);
    QVERIFY(QFile::exists(f.path(QStringLiteral("dev.ini"))));
    QVERIFY(quit.isEmpty());

    parent.now.running = false;
    QTRY_COMPARE(quit.size(), 1);
    QVERIFY(f.server->cleanupDone());
    QVERIFY(!QFile::exists(f.path(QStringLiteral("dev.ini"))));
    QVERIFY(!QFile::exists(f.path(QStringLiteral("temp/DBGrid_btx.txt"))));
    QVERIFY(f.kit->calls().contains(QStringLiteral("unpair (00:80:25:00:00:01)")));
    const QByteArray log = readFile(f.server->logPath());
    QVERIFY(log.contains("Started by process 4242"));
    QVERIFY(log.contains("Process 4242 that started this program has ended at : "));
    QVERIFY(log.endsWith("destroy file \r\n"));
}

void TstTethraParent::serverWithoutParentKeepsRunning()
{
    LinkFixture f;
    QVERIFY(f.start(kGood));
    QVERIFY(!f.server->parentWatch().watching());
    QSignalSpy quit(f.server.get(), &LinkServer::quitRequested);
    QTRY_COMPARE(f.server->state(), LinkServer::State::Published);
    // The quit timer has looked many times by now (20 ms here) and found no reason to end.
    QVERIFY(f.server->timer(QStringLiteral("Timer_quit"))->isActive());
    QVERIFY(quit.isEmpty());
    QVERIFY(!f.server->quitting());
}

bool TstTethraParent::layHome(QTemporaryDir &home, QString *script)
{
    if (!home.isValid())
        return false;
    const QString program = home.filePath(QStringLiteral("tethra"));
    if (!QFile::copy(QStringLiteral(TETHRA_EXE), program) ||
        !QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    *script = home.filePath(QStringLiteral("devices.txt"));
    writeFile(*script, "discovery-ms 100\nopen-ms 50\n" + kGood);
    m_homes << home.path();
    return true;
}

// No Tethra answers, its lock and socket are gone, and its clean-up has run.
bool TstTethraParent::tethraEnded(const QString &root)
{
    const QDir tmp(m_private.path());
    return !localServerListening(kTitle) && !tmp.exists(kTitle + QStringLiteral(".lock")) && !tmp.exists(kTitle) &&
           !QFile::exists(root + QStringLiteral("/dev.ini")) &&
           readFile(root + QStringLiteral("/temp/tmp0.txt")).endsWith("destroy file \r\n");
}

void TstTethraParent::tethraEndsWithKilledParent()
{
    QTemporaryDir home;
    QString script;
    QVERIFY(layHome(home, &script));
    // A Mirvale-like parent: it starts Tethra with its own process id and waits for it.
    QProcess parent;
    parent.setStandardOutputFile(QProcess::nullDevice());
    parent.setStandardErrorFile(QProcess::nullDevice());
    parent.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), QStringLiteral("\"$0\" --home \"$1\" --simulate \"$2\" --parent $$ & wait"),
                  home.filePath(QStringLiteral("tethra")), home.path(), script});
    QVERIFY(parent.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(localServerListening(kTitle), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.filePath(QStringLiteral("dev.ini"))), 15000);

    ::kill(parent.processId(), SIGKILL);
    QVERIFY(parent.waitForFinished());
    QTRY_VERIFY_WITH_TIMEOUT(tethraEnded(home.path()), 15000);
    const QByteArray log = readFile(home.filePath(QStringLiteral("temp/tmp0.txt")));
    QVERIFY(log.contains(" that started this program has ended at : "));
    m_homes.clear();
}

void TstTethraParent::tethraEndsCleanlyOnSignal_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TstTethraParent::tethraEndsCleanlyOnSignal()
{
    QFETCH(int, signalNumber);
    QTemporaryDir home;
    QString script;
    QVERIFY(layHome(home, &script));
    // Started by hand, without a parent to follow: it publishes and keeps running.
    QProcess tethra;
    tethra.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tethra.start(home.filePath(QStringLiteral("tethra")),
                 {QStringLiteral("--home"), home.path(), QStringLiteral("--simulate"), script});
    QVERIFY(tethra.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.filePath(QStringLiteral("dev.ini"))), 15000);
    QVERIFY(localServerListening(kTitle));
    QCOMPARE(tethra.state(), QProcess::Running);
    QVERIFY(!readFile(home.filePath(QStringLiteral("temp/tmp0.txt"))).contains("Started by process"));

    ::kill(tethra.processId(), signalNumber);
    QVERIFY(tethra.waitForFinished(15000));
    QCOMPARE(tethra.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tethra.exitCode(), 0);
    QVERIFY(tethraEnded(home.path()));
    QVERIFY(readFile(home.filePath(QStringLiteral("temp/tmp0.txt")))
                .contains(QStringLiteral("Signal %1 received at : ").arg(signalNumber).toUtf8()));
    m_homes.clear();
}

QTEST_GUILESS_MAIN(TstTethraParent)
#include "tst_tethraparent.moc"
