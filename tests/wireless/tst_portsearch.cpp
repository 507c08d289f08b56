// The port search over real pseudo-terminals: silent ports, ports answering garbage, ports that
// do not open, and the recorder simulator among them.
#include "common/inifile.h"
#include "simulatorprocess.h"
#include "wireless/linkfiles.h"
#include "wireless/portsearch.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirvale;
using wirelesstest::FakePort;
using wirelesstest::Simulator;

namespace {

// Simulator script for a recorder that answers: it waits for the query and then sleeps 30 s, so
// the port stays open while the search ends.
const QStringList kAnswering = {QStringLiteral("wait-query"), QStringLiteral("sleep:30000")};

// Holds one search over a temporary program directory and records each signal it emits; members
// are initialised in declaration order, so home must precede dir and dir must precede search.
struct SearchRun
{
    QTemporaryDir home;
    ProgramDir dir{home.path()};
    PortSearch search{dir};
    // given is what the port lister returns; givenUp, lines and found collect candidateGivenUp,
    // diagnostic and found in order of emission.
    QStringList given;
    QStringList givenUp;
    QStringList lines;
    QString found;
    bool failed = false;

    SearchRun()
    {
        QDir().mkpath(dir.lan());
        // The lister reads given when called, so tests fill given after construction and before
        // start().
        search.setPortLister([this] { return given; });
        QObject::connect(&search, &PortSearch::candidateGivenUp,
                         [this](const QString &port, const QString &) { givenUp << port; });
        QObject::connect(&search, &PortSearch::diagnostic, [this](const QString &line) { lines << line; });
        QObject::connect(&search, &PortSearch::found, [this](const QString &port, const QString &) { found = port; });
        QObject::connect(&search, &PortSearch::failed, [this] { failed = true; });
    }
    // A cancelled search sets neither found nor failed, so done() stays false after cancel(), as
    // cancelStopsAtOnce checks.
    bool done() const { return !found.isEmpty() || failed; }
};

} // namespace

class TstPortSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void findsTheRecorderAmongSeveralPorts();
    void everyPortTriedWithoutAnswer();
    void linkFilePortComesFirst();
    void garbageInLinkFileIsNotTried();
    void cancelStopsAtOnce();
    void backgroundOpenTest();
    void stateTransitions_data();
    void stateTransitions();
};

void TstPortSearch::initTestCase()
{
    // Tests that start the simulator need the executable; the failure message names the expected
    // path.
    QVERIFY2(QFileInfo::exists(wirelesstest::simulatorPath()), qPrintable(wirelesstest::simulatorPath()));
}

void TstPortSearch::findsTheRecorderAmongSeveralPorts()
{
    FakePort silent(FakePort::Behaviour::Silent);
    FakePort garbage(FakePort::Behaviour::Garbage);
    Simulator recorder;
    QVERIFY(recorder.start(kAnswering));
    SearchRun run;
    // A path that does not exist, a silent port, a port answering garbage and the recorder, in
    // that order, so the recorder is reached only after three give-ups.
    run.given = {QStringLiteral("/dev/ttyNOPE0"), silent.device(), garbage.device(), recorder.device};
    run.search.start();
    // With no link file, the candidates are exactly the lister's list in its order.
    QCOMPARE(run.search.candidates(), run.given);
    QTRY_VERIFY_WITH_TIMEOUT(run.done(), 30000);
    QCOMPARE(run.found, recorder.device);
    QCOMPARE(run.givenUp, (QStringList{QStringLiteral("/dev/ttyNOPE0"), silent.device(), garbage.device()}));
    // Both quiet ports were asked, the garbage was no answer, the recorder's version was.
    QVERIFY(silent.bytesSeen() >= 20);
    QVERIFY(garbage.bytesSeen() >= 20);
    QVERIFY(!run.lines.isEmpty());
    // The first diagnostic line is the recorder's version answer written out in hex.
    QVERIFY2(run.lines.front().startsWith(QLatin1String("Ver 01 02 03 04 21 00 ")), qPrintable(run.lines.front()));
    // The search stops running once a port is found.
    QVERIFY(!run.search.isRunning());
    // The port is remembered for the next reception.
    QCOMPARE(IniFile::read(linkfiles::devComIni(run.dir), "System", "COM"), recorder.device);
    // readLinkPort with argument 1 returns the same port that was written to the link file.
    QCOMPARE(linkfiles::readLinkPort(run.dir, 1).port, recorder.device);
}

void TstPortSearch::everyPortTriedWithoutAnswer()
{
    FakePort silent(FakePort::Behaviour::Silent);
    FakePort garbage(FakePort::Behaviour::Garbage);
    SearchRun run;
    run.given = {garbage.device(), silent.device()};
    run.search.start();
    QTRY_VERIFY_WITH_TIMEOUT(run.done(), 30000);
    // The search fails only after every candidate was given up, and then writes no link file.
    QVERIFY(run.failed);
    QCOMPARE(run.givenUp, run.given);
    // Garbage never counts as an answer, so no diagnostic line appears.
    QVERIFY(run.lines.isEmpty());
    QVERIFY(!QFileInfo::exists(linkfiles::devComIni(run.dir)));

    // No port at all: the search ends at its first step.
    SearchRun none;
    // With an empty list, the first step already fails.
    none.search.start();
    QTRY_VERIFY_WITH_TIMEOUT(none.failed, 5000);
}

void TstPortSearch::linkFilePortComesFirst()
{
    FakePort silent(FakePort::Behaviour::Silent);
    Simulator recorder;
    QVERIFY(recorder.start(kAnswering));
    SearchRun run;
    // The link file names the recorder and its device; its port is tried before the lister's
    // ports.
    QVERIFY(IniFile::write(linkfiles::devIni(run.dir), "System", "COM", recorder.device));
    QVERIFY(IniFile::write(linkfiles::devIni(run.dir), "System", "DEVICE", "lorimex wireless:0042"));
    run.given = {silent.device(), recorder.device}; // listed again: tried once
    run.search.start();
    // The recorder appears once, ahead of the silent port, although the lister also returns it.
    QCOMPARE(run.search.candidates(), (QStringList{recorder.device, silent.device()}));
    QTRY_VERIFY_WITH_TIMEOUT(run.done(), 20000);
    QCOMPARE(run.found, recorder.device);
    // The recorder answered first, so no candidate was given up.
    QVERIFY(run.givenUp.isEmpty());
    // The device text is taken from the link file and saved along with the found port.
    QCOMPARE(run.search.foundDevice(), QStringLiteral("lorimex wireless:0042"));
    QCOMPARE(IniFile::read(linkfiles::devComIni(run.dir), "System", "DEVICE"), QStringLiteral("lorimex wireless:0042"));
}

void TstPortSearch::garbageInLinkFileIsNotTried()
{
    FakePort silent(FakePort::Behaviour::Silent);
    SearchRun run;
    // /dev/null is left out of the candidates, and exactly one note names it.
    QVERIFY(IniFile::write(linkfiles::devIni(run.dir), "System", "COM", "/dev/null"));
    QStringList notes;
    QObject::connect(&run.search, &PortSearch::note, [&](const QString &line) { notes << line; });
    run.given = {silent.device()};
    run.search.start();
    QCOMPARE(run.search.candidates(), run.given);
    QCOMPARE(notes.size(), 1);
    QVERIFY2(notes.front().contains(QLatin1String("/dev/null")), qPrintable(notes.front()));
    // The silent port would keep the search running, so it is cancelled before the fixtures go.
    run.search.cancel();
}

void TstPortSearch::cancelStopsAtOnce()
{
    FakePort silent(FakePort::Behaviour::Silent);
    Simulator recorder;
    QVERIFY(recorder.start(kAnswering));
    SearchRun run;
    run.given = {silent.device(), recorder.device};
    QSignalSpy cancelled(&run.search, &PortSearch::cancelled);
    run.search.start();
    // Cancelled while the first port is waiting for its answer.
    QTRY_VERIFY_WITH_TIMEOUT(silent.bytesSeen() > 0, 10000);
    run.search.cancel();
    // cancelled is emitted within cancel(), so the spy sees it without waiting.
    QCOMPARE(cancelled.size(), 1);
    QVERIFY(!run.search.isRunning());
    // Three steps later nothing has moved on: no result, and the index still at the first
    // candidate.
    QTest::qWait(3 * PortSearch::kStepMs);
    QVERIFY(!run.done());
    QCOMPARE(run.search.currentIndex(), 1);
    // The port under test was closed: it can be opened again at once.
    QSerialPort again(silent.device());
    // If the port were still held, opening would fail, and the error string would appear in the
    // failure message.
    QVERIFY2(again.open(QIODevice::ReadWrite), qPrintable(again.errorString()));
}

void TstPortSearch::backgroundOpenTest()
{
    FakePort silent(FakePort::Behaviour::Silent);
    // Each result lands in a shared atomic that starts at 0, so the background test can write it
    // while the test waits.
    auto good = std::make_shared<std::atomic<int>>(0);
    auto bad = std::make_shared<std::atomic<int>>(0);
    startBackgroundOpenTest(silent.device(), good);
    startBackgroundOpenTest(QStringLiteral("/dev/ttyNOPE1"), bad);
    // Both are polled, since the open tests run in the background.
    QTRY_COMPARE_WITH_TIMEOUT(good->load(), int(PortSearch::ProbeOpened), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(bad->load(), int(PortSearch::ProbeFailed), 5000);
}

void TstPortSearch::stateTransitions_data()
{
    // Ticks driven by hand (the search's own timers are held): "step@<ms>" is a Timer_conn1
    // tick at that time, "tick" a Timer_OpenFCnt tick, "opened" and "openfailed" the end of the
    // candidate's open test, "answer" waits for the recorder's answer, "cancel" cancels.
    // Ports: "silent" a pseudo-terminal that never answers, "recorder" the recorder simulator.
    QTest::addColumn<QStringList>("ports");
    // index is currentIndex() after the last event; givenUp lists "name: reason" for each
    // candidate given up.
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<PortSearch::State>("state");
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("givenUp");
    using S = PortSearch::State;
    const QStringList silent{"silent"};
    // With no ports the search fails at once, and the index already reads 1.
    QTest::newRow("no port: fails at the first step") << QStringList{} << QStringList{"step@0"} << S::Failed << 1
                                                       << QStringList{};
    QTest::newRow("first step starts the open test")
        << silent << QStringList{"step@0", "step@800"} << S::OpenTest << 1 << QStringList{};
    QTest::newRow("open test fails: next candidate")
        << silent << QStringList{"step@0", "openfailed", "step@800"} << S::NextCandidate << 1
        << QStringList{"silent: cannot be opened"};
    // The deadline is 15 s after the first step: the step at 14999 ms still waits, the one at
    // 15000 ms gives up, and at 15800 ms no candidate is left, so the search fails with the index
    // at 2.
    QTest::newRow("open test never ends: given up at the deadline")
        << silent << QStringList{"step@0", "step@800", "step@14999", "step@15000", "step@15800"} << S::Failed << 2
        << QStringList{"silent: the open test did not end within 15 s"};
    // The "opened" result stored after the deadline is not used; the candidate stays given up.
    QTest::newRow("open test ends late: its result is not taken")
        << silent << QStringList{"step@0", "step@15000", "opened", "step@15800"} << S::Failed << 2
        << QStringList{"silent: the open test did not end within 15 s"};
    // While the search is asking, further steps and a single answer tick change nothing.
    QTest::newRow("steps while asking change nothing")
        << silent << QStringList{"step@0", "opened", "step@800", "step@1600", "step@2400", "tick"} << S::Asking << 1
        << QStringList{};
    // Two answer ticks with no answer give up the silent port, and the next step fails the search.
    QTest::newRow("silent port given up after two answer ticks")
        << silent << QStringList{"step@0", "opened", "step@800", "tick", "tick", "step@2400"} << S::Failed << 2
        << QStringList{"silent: no answer"};
    // The recorder is reached after the silent port is given up; its answer sets Answered, and the
    // step at 4800 ms turns that into Found.
    QTest::newRow("answer completes the search at the next step")
        << QStringList{"silent", "recorder"}
        << QStringList{"step@0", "opened", "step@800", "tick", "tick", "step@2400", "opened", "step@3200",
                       "answer", "tick", "tick", "step@4800"}
        << S::Found << 2 << QStringList{"silent: no answer"};
    QTest::newRow("cancel while asking") << silent << QStringList{"step@0", "opened", "step@800", "cancel", "tick"}
                                         << S::Cancelled << 1 << QStringList{};
}

void TstPortSearch::stateTransitions()
{
    QFETCH(QStringList, ports);
    QFETCH(QStringList, events);
    QFETCH(PortSearch::State, state);
    QFETCH(int, index);
    QFETCH(QStringList, givenUp);

    FakePort silent(FakePort::Behaviour::Silent);
    Simulator recorder;
    if (ports.contains(QLatin1String("recorder")))
        QVERIFY(recorder.start(kAnswering));
    // Maps device paths back to the row names, so the reasons can be compared with the table.
    const QMap<QString, QString> names{{silent.device(), QStringLiteral("silent")},
                                       {recorder.device, QStringLiteral("recorder")}};
    SearchRun run;
    for (const QString &port : ports)
        run.given << (port == QLatin1String("silent") ? silent.device() : recorder.device);
    QStringList why;
    connect(&run.search, &PortSearch::candidateGivenUp,
            [&](const QString &port, const QString &reason) { why << names.value(port) + QStringLiteral(": ") + reason; });
    std::shared_ptr<std::atomic<int>> probe;
    // The open test is replaced by one that only keeps the probe atomic, so the events "opened"
    // and "openfailed" decide its outcome.
    run.search.setOpenTest([&](const QString &, std::shared_ptr<std::atomic<int>> state) { probe = state; });
    // Stops every timer the search owns, so only ticks sent by hand move the state; it runs after
    // start() and after each event, since an event may start a timer.
    const auto hold = [&] {
        for (QTimer *timer : run.search.findChildren<QTimer *>())
            timer->stop();
    };
    run.search.start();
    hold();
    for (const QString &event : events) {
        if (event.startsWith(QLatin1String("step@"))) {
            // The text after "step@" is the time in milliseconds passed to the step.
            run.search.stepTick(event.mid(5).toLongLong());
        } else if (event == QLatin1String("tick")) {
            run.search.answerTick();
        } else if (event == QLatin1String("opened") || event == QLatin1String("openfailed")) {
            QVERIFY(probe);
            probe->store(event == QLatin1String("opened") ? PortSearch::ProbeOpened : PortSearch::ProbeFailed);
        } else if (event == QLatin1String("answer")) {
            // The real simulator answers over the port, so the event loop runs until the state is
            // Answered; timers started meanwhile are stopped by hold() afterwards.
            QTRY_COMPARE_WITH_TIMEOUT(run.search.state(), PortSearch::State::Answered, 10000);
        } else {
            run.search.cancel();
        }
        hold();
    }
    QCOMPARE(run.search.state(), state);
    QCOMPARE(run.search.currentIndex(), index);
    QCOMPARE(why, givenUp);
    // The search is running in every state except the three final ones.
    QCOMPARE(run.search.isRunning(), state != PortSearch::State::Found && state != PortSearch::State::Failed &&
                                         state != PortSearch::State::Cancelled);
    if (state == PortSearch::State::Found)
        QCOMPARE(run.found, recorder.device);
    // Stops any search still running before the ports close.
    run.search.cancel();
}

QTEST_GUILESS_MAIN(TstPortSearch)
#include "tst_portsearch.moc"
