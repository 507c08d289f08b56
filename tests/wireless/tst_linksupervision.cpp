// Mirvale's supervision of the link server: a running link server is asked to close on each
// Timer_end tick, then the working copy is started and Timer_chkBt waits for a published port.
#include "common/fileutil.h"
#include "common/inifile.h"
#include "common/localclose.h"
#include "simulatorprocess.h"
#include "wireless/linkfiles.h"
#include "wireless/linkserversupervisor.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirvale;
using wirelesstest::FakePort;

// Most slots drive the supervisor on its own timers and wait with QTRY. stateTransitions instead
// calls the tick methods by hand.
class TstLinkSupervision : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void runningServerIsClosedThenPortAwaited();
    void serverThatNeverClosesIsLeftAfterThreeTicks();
    void workingCopyIsRefreshedAndStarted();
    void stateTransitions_data();
    void stateTransitions();

private:
    // This member outlives every test function, so the TMPDIR set from it stays valid for the
    // whole run.
    QTemporaryDir m_private;
};

void TstLinkSupervision::initTestCase()
{
    // Local sockets of this test live apart from every other program's.
    QVERIFY(m_private.isValid());
    // initTestCase runs before any slot, so every local socket in these tests is created under
    // this private directory.
    qputenv("TMPDIR", m_private.path().toLocal8Bit());
}

void TstLinkSupervision::runningServerIsClosedThenPortAwaited()
{
    QTemporaryDir home;
    const ProgramDir dir(home.path());
    QVERIFY(ensureDirectory(dir.lan()));
    const QString name = QStringLiteral("Wireless Device supervision");
    // The listener stands in for a running link server under the same name the supervisor is
    // given.
    CloseRequestListener server;
    QVERIFY(server.listen(name));
    int closeRequests = 0;
    // The first request stops the listener, so the next Timer_end tick finds no server running.
    connect(&server, &CloseRequestListener::closeRequested, [&] {
        ++closeRequests;
        server.stop();
    });

    LinkServerSupervisor supervisor(dir);
    // The name must be set before start, because the supervisor looks for a running server under
    // it.
    supervisor.setServerName(name);
    QSignalSpy enabled(&supervisor, &LinkServerSupervisor::controlsEnabledChanged);
    QSignalSpy published(&supervisor, &LinkServerSupervisor::portPublished);
    supervisor.start();
    QTRY_COMPARE_WITH_TIMEOUT(closeRequests, 1, 5000);
    // The next tick finds none running: controls off until a port is published.
    QTRY_COMPARE_WITH_TIMEOUT(enabled.size(), 1, 5000);
    // The first and only change so far switches the controls off.
    QCOMPARE(enabled.front().front().toBool(), false);
    QVERIFY(!supervisor.controlsEnabled());

    // A port of 0 leaves them off.
    QVERIFY(IniFile::writeInt(linkfiles::devIni(dir), "System", "COM", 0));
    // Waits one check interval plus a margin, so at least one check tick reads COM=0.
    QTest::qWait(LinkServerSupervisor::kCheckIntervalMs + 500);
    QVERIFY(!supervisor.controlsEnabled());
    FakePort pty(FakePort::Behaviour::Silent);
    QVERIFY(IniFile::write(linkfiles::devIni(dir), "System", "COM", pty.device()));
    QVERIFY(IniFile::write(linkfiles::devIni(dir), "System", "DEVICE", "lorimex wireless:0042"));
    // Once dev.ini names the pty, a check tick enables the controls and publishes the port
    // together with the DEVICE value.
    QTRY_VERIFY_WITH_TIMEOUT(supervisor.controlsEnabled(), 5000);
    QCOMPARE(published.size(), 1);
    QCOMPARE(published.front().at(0).toString(), pty.device());
    QCOMPARE(published.front().at(1).toString(), QStringLiteral("lorimex wireless:0042"));
    // Still exactly one close request, because after the listener stopped no later tick asked
    // again.
    QCOMPARE(closeRequests, 1);
}

void TstLinkSupervision::serverThatNeverClosesIsLeftAfterThreeTicks()
{
    QTemporaryDir home;
    const ProgramDir dir(home.path());
    const QString name = QStringLiteral("Wireless Device stubborn");
    CloseRequestListener server;
    QVERIFY(server.listen(name));
    int closeRequests = 0;
    // This server never stops, so every Timer_end tick finds it running.
    connect(&server, &CloseRequestListener::closeRequested, [&] { ++closeRequests; });
    LinkServerSupervisor supervisor(dir);
    supervisor.setServerName(name);
    QSignalSpy started(&supervisor, &LinkServerSupervisor::serverStarted);
    supervisor.start();
    // Waits longer than four Timer_end intervals, yet the requests must stop at kEndTicks.
    QTest::qWait(4 * LinkServerSupervisor::kEndIntervalMs + 500);
    QCOMPARE(closeRequests, LinkServerSupervisor::kEndTicks);
    QCOMPARE(supervisor.endTicks(), LinkServerSupervisor::kEndTicks);
    QCOMPARE(started.size(), 0); // no second server next to the one that runs
}

void TstLinkSupervision::workingCopyIsRefreshedAndStarted()
{
    QTemporaryDir home;
    const ProgramDir dir(home.path());
    QVERIFY(ensureDirectory(dir.lan()));
    LinkServerSupervisor supervisor(dir);
    supervisor.setServerName(QStringLiteral("Wireless Device copy"));
    // A small program standing in for the link server: it leaves a mark in its directory.
    QFile program(supervisor.serverProgram());
    QVERIFY(program.open(QIODevice::WriteOnly));
    // The script writes started.txt next to itself through dirname "$0", so the file shows which
    // directory the started copy lives in.
    program.write("#!/bin/sh\necho started > \"$(dirname \"$0\")/started.txt\"\n");
    program.close();
    QVERIFY(program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QSignalSpy started(&supervisor, &LinkServerSupervisor::serverStarted);
    supervisor.start();
    // start() has already made the executable working copy when it returns, before any tick.
    QVERIFY(QFileInfo(supervisor.serverCopy()).isExecutable());
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 6000);
    QCOMPARE(started.front().front().toBool(), true);
    // started.txt appears in the lan directory, so the copy that runs is the one placed there.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dir.lanFile(QStringLiteral("started.txt"))), 5000);
}

void TstLinkSupervision::stateTransitions_data()
{
    // Ticks driven by hand: "run" and "none" are Timer_end ticks finding a link server running
    // or not, "check@<ms>" a Timer_chkBt tick at that time, "com:0" and "com:pty" what the link
    // server writes to dev.ini meanwhile. `controls` lists what the window was told, in order.
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<LinkServerSupervisor::State>("state");
    QTest::addColumn<QString>("controls");
    QTest::addColumn<int>("endTicks");
    QTest::addColumn<int>("published");
    using S = LinkServerSupervisor::State;
    QTest::newRow("none running: working copy started, port awaited")
        << QStringList{"none"} << S::AwaitingPort << "0" << 1 << 0;
    QTest::newRow("closed after the first request") << QStringList{"run", "none"} << S::AwaitingPort << "0" << 2 << 0;
    QTest::newRow("closed at the third tick")
        << QStringList{"run", "run", "none"} << S::AwaitingPort << "0" << 3 << 0;
    QTest::newRow("never closes: left running, nothing started")
        << QStringList{"run", "run", "run", "none", "check@9000"} << S::ServerLeftRunning << "" << 3 << 0;
    QTest::newRow("port 0 keeps the controls off")
        << QStringList{"none", "com:0", "check@2000", "check@4000"} << S::AwaitingPort << "0" << 1 << 0;
    QTest::newRow("published port enables the controls")
        << QStringList{"none", "check@2000", "com:pty", "check@4000", "check@6000"} << S::PortPublished << "0,1" << 1
        << 1;
    // Deadline is 10000 and end ticks are stamped 0. The check at 9999 leaves the controls off,
    // while the one at exactly 10000 turns them on and the state becomes PortOverdue.
    QTest::newRow("deadline gives the controls back")
        << QStringList{"none", "check@2000", "check@9999", "check@10000", "check@12000"} << S::PortOverdue << "0,1"
        << 1 << 0;
    // A port found after the deadline still moves the state to PortPublished. No second "1" is
    // sent, because the controls are already on.
    QTest::newRow("port published after the deadline is still taken")
        << QStringList{"none", "check@10000", "com:pty", "check@12000", "check@14000"} << S::PortPublished << "0,1"
        << 1 << 1;
    // Check ticks before any Timer_end tick are ignored, so the state stays ClosingServer and
    // nothing is told.
    QTest::newRow("check ticks before Timer_end changed nothing")
        << QStringList{"check@2000", "com:pty", "check@4000"} << S::ClosingServer << "" << 0 << 0;
}

void TstLinkSupervision::stateTransitions()
{
    QFETCH(QStringList, events);
    QFETCH(LinkServerSupervisor::State, state);
    QFETCH(QString, controls);
    QFETCH(int, endTicks);
    QFETCH(int, published);

    QTemporaryDir home;
    const ProgramDir dir(home.path());
    QVERIFY(ensureDirectory(dir.lan()));
    FakePort pty(FakePort::Behaviour::Silent);
    LinkServerSupervisor supervisor(dir);
    supervisor.setServerName(QStringLiteral("Wireless Device table"));
    supervisor.setPortDeadlineMs(10000);
    QStringList told;
    connect(&supervisor, &LinkServerSupervisor::controlsEnabledChanged,
            [&](bool enabled) { told << QString::number(int(enabled)); });
    QSignalSpy publishedSpy(&supervisor, &LinkServerSupervisor::portPublished);
    supervisor.start(); // its timers never fire here: the ticks below are driven by hand
    QCOMPARE(supervisor.state(), LinkServerSupervisor::State::ClosingServer);
    for (const QString &event : events) {
        if (event == QLatin1String("run") || event == QLatin1String("none")) {
            // Every end tick is given time 0, so the check times in the rows count in milliseconds
            // from that tick.
            supervisor.endTick(event == QLatin1String("run"), 0);
        } else if (event.startsWith(QLatin1String("check@"))) {
            // mid(6) drops "check@" and leaves the tick time in milliseconds.
            supervisor.checkTick(event.mid(6).toLongLong());
        } else if (event == QLatin1String("com:0")) {
            QVERIFY(IniFile::writeInt(linkfiles::devIni(dir), "System", "COM", 0));
        } else {
            // Any other event is "com:pty", which writes the pty path as COM.
            QVERIFY(IniFile::write(linkfiles::devIni(dir), "System", "COM", pty.device()));
        }
    }
    QCOMPARE(supervisor.state(), state);
    QCOMPARE(told.join(QLatin1Char(',')), controls);
    QCOMPARE(supervisor.endTicks(), endTicks);
    QCOMPARE(publishedSpy.size(), published);
    if (published)
        QCOMPARE(supervisor.publishedPort(), pty.device());
    // Stops the supervisor before the fake port and the temporary directory are destroyed.
    supervisor.stop();
}

QTEST_GUILESS_MAIN(TstLinkSupervision)
#include "tst_linksupervision.moc"
