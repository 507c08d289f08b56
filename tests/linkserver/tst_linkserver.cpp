// The link server's radio path on the simulated kit: the cycle from idle to published and
// closed, every failure branch, the buttons, and quitting.
#include "common/inifile.h"
#include "linkfixture.h"
#include "linkserver/pseudoterminal.h"
#include "linkserver/systemkit.h"

#include <QSerialPort>

using namespace mirvale;
using namespace mirvale::linkserver;
using namespace mirvale::linkserver::test;
using State = LinkServer::State;

namespace {

// Script line for the simulated kit: one device whose name starts with "lorimex wireless" and
// which accepts pin 1234. Most tests expect the server to pair this device with "1234" and publish
// it.
const QByteArray kGood = "device 00:80:25:00:00:01 name=\"lorimex wireless:0042\" pin=1234\n";
// The same address in the form the server uses: wrapped in parentheses. It appears like this in
// dev.ini's ADDRESS, in the kit's pair and unpair calls, and in BTScanDev.ini.
const QString kGoodAddress = QStringLiteral("(00:80:25:00:00:01)");
// A device whose name does not match. It is still listed in the grid, where it becomes row 0 when
// scripted first, but the server never tries to pair it.
const QByteArray kPhone = "device 00:80:25:00:00:09 name=Phone\n";

// Reads one key of the [System] section of dev.ini under the fixture root. The tests use it to see
// what the server published.
QString devValue(const LinkFixture &f, const char *key)
{
    return IniFile::read(f.path(QStringLiteral("dev.ini")), QStringLiteral("System"), QLatin1String(key));
}

QStringList logLines(const LinkFixture &f)
{
    // The log uses CRLF line ends. SkipEmptyParts stops the final CRLF from adding an empty last
    // entry, so size() and last() give real lines.
    return QString::fromUtf8(readFile(f.server->logPath())).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// Matches on a prefix rather than the whole line, because many log lines end with a timestamp
// after "at : ".
bool hasLogLine(const LinkFixture &f, const QString &start)
{
    const QStringList lines = logLines(f);
    return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(start); });
}

} // namespace

// Each slot builds its own LinkFixture, so no test sees files, timers or database rows left by
// another.
class TstLinkServer : public QObject
{
    Q_OBJECT

private slots:
    void startClearsAndWrites();
    void standardPathToPublishedAndClosed();
    void publishedPortCarriesBytes();
    // Each *_data slot supplies rows to the slot of the same name without the suffix; QFETCH reads
    // the columns in the order they were added.
    void noRadio_data();
    void noRadio();
    void discoveryOutcomes_data();
    void discoveryOutcomes();
    void skippedCandidates_data();
    void skippedCandidates();
    void pinAnsweredThroughAuthenticator();
    void excludedAddressReadBeforeEveryDiscovery();
    void openRequestFailsTwice();
    void openAnswersWithError();
    void openTestFails();
    void portHeldElsewherePassesTest();
    void scanListsWithoutPairing();
    void pairAndPortOpenButtons();
    void pairAndOpenWaitsSixTicks();
    void quitFlagDuringDiscovery();
    void quitAfterPublication();
    void titleWithNumber();
    void systemKitWithoutRadio();
    void cycleDeadlines_data();
    void cycleDeadlines();
};

// Checks what start() alone does, before any timer tick can move the cycle.
void TstLinkServer::startClearsAndWrites()
{
    LinkFixture f;
    QVERIFY(f.root.isValid());
    // The next four files look like leftovers of an earlier run. start() must delete the first
    // three. It must read the excluded address from BTaddrErr.ini and write it to the log.
    writeFile(f.path(QStringLiteral("dev.ini")), "[System]\r\nCOM=3\r\n");
    writeFile(f.path(QStringLiteral("devBDE.ini")), "[System]\r\nCOM=3\r\n");
    writeFile(f.path(QStringLiteral("BTD_quit.ini")), "[BDT]\r\nclose_flag=1\r\n");
    writeFile(f.path(QStringLiteral("BTaddrErr.ini")), "[System]\r\nADDR_ERR0=(00:80:25:00:00:07)\r\n");
    QVERIFY(f.start(kGood, [] {
        LinkTimings t = fastTimings();
        t.timer1Ms = 100000; // nothing moves on its own in this test
        return t;
    }()));
    QVERIFY(!QFile::exists(f.path(QStringLiteral("dev.ini"))));
    QVERIFY(!QFile::exists(f.path(QStringLiteral("devBDE.ini"))));
    QVERIFY(!QFile::exists(f.path(QStringLiteral("BTD_quit.ini")))); // a flag of an earlier run
    // The default of -1 tells a missing key apart from a written 0. Both the scan list and the BDE
    // list must be rewritten with a count of 0.
    QCOMPARE(IniFile::readInt(f.path(QStringLiteral("BTScanDev.ini")), QStringLiteral("Scan"),
                              QStringLiteral("scan_cnt"), -1),
             0);
    QCOMPARE(
        IniFile::readInt(f.path(QStringLiteral("BTbdeDev.ini")), QStringLiteral("BDE"), QStringLiteral("BDE_cnt"), -1),
        0);
    // Timer1, which drives the cycle, and Timer_quit, which watches for the quit flag, run from
    // start. TimerV40 does not.
    QVERIFY(f.server->timer(QStringLiteral("Timer1"))->isActive());
    QVERIFY(f.server->timer(QStringLiteral("Timer_quit"))->isActive());
    QVERIFY(!f.server->timer(QStringLiteral("TimerV40"))->isActive());
    const QStringList lines = logLines(f);
    // Exactly two lines: the start stamp, then the excluded address. Its key is lower-cased in the
    // log as "addr_err0".
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(0).startsWith(QStringLiteral("Program Start at : ")));
    QCOMPARE(lines.at(1), QStringLiteral("addr_err0 : (00:80:25:00:00:07)"));
    // The log lives in the temp folder under the root, as tmp0.txt.
    QVERIFY(f.server->logPath().endsWith(QStringLiteral("temp/tmp0.txt")));
}

void TstLinkServer::standardPathToPublishedAndClosed()
{
    LinkFixture f;
    // The non-matching phone comes first, so the server has to pass over it and pair the second
    // device.
    QVERIFY(f.start(kPhone + kGood));
    QTRY_COMPARE(f.server->state(), State::Published);
    // The full cycle in order. Each state appears once because nothing failed.
    QCOMPARE(f.stateHistory(), (QList<State>{State::Discovering, State::Pairing, State::Opening, State::Testing,
                                             State::Settling, State::Published}));
    // The kit hands out a pseudo-terminal, so the published port is a path under /dev/.
    const QString port = f.kit->assignedPort();
    QVERIFY(port.startsWith(QStringLiteral("/dev/")));
    QCOMPARE(devValue(f, "DEVICE"), QStringLiteral("lorimex wireless:0042"));
    QCOMPARE(devValue(f, "COM"), port);
    QCOMPARE(devValue(f, "ADDRESS"), kGoodAddress);
    // LinkState 1 in BTaddr.ini marks the link as published.
    QCOMPARE(
        IniFile::readInt(f.path(QStringLiteral("BTaddr.ini")), QStringLiteral("System"), QStringLiteral("LinkState")),
        1);
    QCOMPARE(f.server->trayIcon(), int(LinkServer::TrayPublished));
    QCOMPARE(f.server->status(),
             f.server->texts().text(TethraTexts::StPublished, QStringLiteral("lorimex wireless:0042"),
                                    QStringLiteral("00:80:25:00:00:01"), port));
    // Timer1 stops on publication, so no further discovery starts while the link is up.
    QVERIFY(!f.server->timer(QStringLiteral("Timer1"))->isActive());
    // Only the matching device gets a pair call; the phone at ...:09 must not.
    QVERIFY(f.kit->calls().contains(QStringLiteral("pair ") + kGoodAddress + QStringLiteral(" 1234")));
    QVERIFY(!f.kit->calls().contains(QStringLiteral("pair (00:80:25:00:00:09) 1234")));

    // Both discovered devices are in the database. ItemNo counts from 1, so the second row has
    // ItemNo 2.
    const QList<Row> rows = f.db->devices();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).value(QStringLiteral("DevName")).toString(), QStringLiteral("Phone"));
    QCOMPARE(rows.at(1).value(QStringLiteral("ItemNo")).toInt(), 2);
    QCOMPARE(rows.at(1).value(QStringLiteral("Address")).toString(), kGoodAddress);
    QCOMPARE(rows.at(1).value(QStringLiteral("Paired")).toBool(), true);
    QCOMPARE(rows.at(1).value(QStringLiteral("Com")).toString(), port);
    // The scan list holds only the matching device: a count of 1, with its address under Address0.
    QCOMPARE(
        IniFile::readInt(f.path(QStringLiteral("BTScanDev.ini")), QStringLiteral("Scan"), QStringLiteral("scan_cnt")),
        1);
    QCOMPARE(IniFile::read(f.path(QStringLiteral("BTScanDev.ini")), QStringLiteral("Scan"), QStringLiteral("Address0")),
             kGoodAddress);
    // These three log prefixes mark the open, the successful port test, and the end of the
    // standard path.
    QVERIFY(hasLogLine(f, QStringLiteral("timer2, Port open at : ")));
    QVERIFY(hasLogLine(f, QStringLiteral("Port ") + port + QStringLiteral(" after open OK at : ")));
    QVERIFY(hasLogLine(f, QStringLiteral("addr_cnt  = 1 COM: ") + port + QStringLiteral(" , lorimex wireless:0042 , ") +
                              kGoodAddress + QStringLiteral(" , standard BT End at : ")));

    // The port goes away: dev.ini goes with it and nothing more happens until Start.
    f.kit->dropPort();
    // dropPort moves the server to Closed at once. That is why a plain QCOMPARE is used here
    // rather than QTRY.
    QCOMPARE(f.server->state(), State::Closed);
    QVERIFY(!QFile::exists(f.path(QStringLiteral("dev.ini"))));
    QCOMPARE(f.server->status(),
             f.server->texts().text(TethraTexts::StPortClosed, QStringLiteral("00:80:25:00:00:01")));
    QVERIFY(hasLogLine(f, kGoodAddress + QStringLiteral(" Port Destroyed...")));
    // The device row is reset: Paired false and Com null.
    const Row row = f.db->devices().at(1);
    QCOMPARE(row.value(QStringLiteral("Paired")).toBool(), false);
    QVERIFY(row.value(QStringLiteral("Com")).isNull());
    // After 200 ms the state is still Closed: no timer restarts the cycle by itself.
    // linkPublished() stays true after the drop.
    QTest::qWait(200);
    QCOMPARE(f.server->state(), State::Closed);
    QVERIFY(f.server->linkPublished());

    // Start returns to Idle at once and unpairs the previous device. The cycle then runs again to
    // a new publication, which makes two discoveries across the test.
    f.server->btnStartClick();
    QCOMPARE(f.server->state(), State::Idle);
    QVERIFY(f.kit->calls().contains(QStringLiteral("unpair ") + kGoodAddress));
    QTRY_COMPARE(f.server->state(), State::Published);
    QCOMPARE(devValue(f, "COM"), f.kit->assignedPort());
    QCOMPARE(f.server->discoveryCount(), 2);
}

void TstLinkServer::publishedPortCarriesBytes()
{
    LinkFixture f;
    QVERIFY(f.start(kGood));
    QTRY_COMPARE(f.server->state(), State::Published);
    QSerialPort port(devValue(f, "COM"));
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    // The spy is attached before the write, so the received emission cannot be missed.
    QSignalSpy received(f.kit->portTerminal(), &PseudoTerminal::received);
    port.write("\xA5\x01\x02", 3);
    QVERIFY(port.waitForBytesWritten(1000));
    QTRY_VERIFY(!received.isEmpty());
    QCOMPARE(received.first().first().toByteArray(), QByteArray("\xA5\x01\x02", 3));
    f.kit->portTerminal()->write("ok");
    // If the bytes are not yet buffered after an event pass, waitForReadyRead gives the port up to
    // 50 ms more on each poll.
    QTRY_VERIFY(port.bytesAvailable() >= 2 || port.waitForReadyRead(50));
    QCOMPARE(port.readAll(), QByteArray("ok"));
}

void TstLinkServer::noRadio_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("status"); // a TethraTexts::Id, -1 for none
    // Each script starts with a radio-state line ahead of kGood. A status of -1 means the window's
    // status must stay an empty string.
    QTest::newRow("no radio") << QByteArray("bluetooth off\n") << int(TethraTexts::StNoBluetooth);
    QTest::newRow("no stack") << QByteArray("stack off\n") << int(TethraTexts::StNoStack);
    QTest::newRow("radio of unknown stack") << QByteArray("radio 7\n") << -1;
}

void TstLinkServer::noRadio()
{
    QFETCH(QByteArray, script);
    QFETCH(int, status);
    LinkFixture f;
    QVERIFY(f.start(script + kGood));
    // Every row ends on the no-Bluetooth tray icon, including the unknown stack.
    QTRY_COMPARE(f.server->trayIcon(), int(LinkServer::TrayNoBluetooth));
    QCOMPARE(f.server->status(), status < 0 ? QString() : f.server->texts().text(TethraTexts::Id(status)));
    if (status >= 0) // the detail behind the sentence is in the log
        QVERIFY(hasLogLine(f, QStringLiteral("Bluetooth kit: simulated")));
    // Even though kGood follows in the script, after 150 ms no state change has been recorded.
    // Timer1 keeps polling, no discovery is busy and nothing is published.
    QTest::qWait(150);
    QCOMPARE(f.server->state(), State::Idle);
    QVERIFY(f.states->isEmpty());
    QVERIFY(f.server->timer(QStringLiteral("Timer1"))->isActive()); // it keeps checking
    QVERIFY(!f.server->discoveryBusy());
    QVERIFY(!QFile::exists(f.path(QStringLiteral("dev.ini"))));
}

void TstLinkServer::discoveryOutcomes_data()
{
    QTest::addColumn<QByteArray>("outcome");
    QTest::addColumn<int>("statusId");
    QTest::newRow("error") << QByteArray("discovery error\n") << int(TethraTexts::StSearchError);
    QTest::newRow("nothing") << QByteArray("discovery empty\n") << int(TethraTexts::StNothingFound);
}

void TstLinkServer::discoveryOutcomes()
{
    QFETCH(QByteArray, outcome);
    QFETCH(int, statusId);
    LinkFixture f;
    QVERIFY(f.start(outcome + kGood));
    QSignalSpy texts(f.server.get(), &LinkServer::statusChanged);
    QTRY_COMPARE(f.server->state(), State::Published);
    const QString status = f.server->texts().text(TethraTexts::Id(statusId));
    bool seen = false;
    // Later status texts overwrite the failure text, so every emitted text is scanned for it
    // rather than reading the current status.
    for (const auto &args : texts)
        seen = seen || args.at(0).toString() == status;
    QVERIFY(seen);
    QCOMPARE(f.stateHistory().mid(0, 3), (QList<State>{State::Discovering, State::Idle, State::Discovering}));
    QCOMPARE(f.server->discoveryCount(), 2);
}

// Each row scripts a faulty "lorimex wireless" device ahead of kGood. pairTried says whether a
// pair with 1234 was attempted. pairedRow says whether the faulty device's row, row 0, ends up
// paired.
void TstLinkServer::skippedCandidates_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<bool>("pairTried");
    QTest::addColumn<QString>("refused"); // "name|address" of a device no port could be prepared for
    QTest::addColumn<bool>("pairedRow");
    // The device wants 9999 while the server offers 1234. The pair fails and is followed by an
    // unpair.
    QTest::newRow("PIN refused") << QByteArray("device 00:80:25:00:00:05 name=\"lorimex wireless\" pin=9999\n") << true
                                 << QString() << false;
    // The device disappears during pairing; it is treated like a refused pair.
    QTest::newRow("gone while pairing") << QByteArray(
                                               "device 00:80:25:00:00:05 name=\"lorimex wireless:1\" vanish=pair\n")
                                        << true << QString() << false;
    // Pairing succeeds but no port can be prepared. The status names the device, and its row stays
    // paired. No unpair is checked for this row.
    QTest::newRow("no serial port service")
        << QByteArray("device 00:80:25:00:00:05 name=\"lorimex wireless:1\" prepare=error\n") << true
        << QStringLiteral("lorimex wireless:1|00:80:25:00:00:05") << true;
    // If the name cannot be read, the device is passed over without any pair attempt.
    QTest::newRow("name not readable") << QByteArray(
                                              "device 00:80:25:00:00:05 name=\"lorimex wireless\" name-read=fail\n")
                                       << false << QString() << false;
    // The prefix must stand at the very start of the name: one extra leading letter means no pair
    // attempt.
    QTest::newRow("letter in front") << QByteArray("device 00:80:25:00:00:05 name=\"Xlorimex wireless\"\n") << false
                                     << QString() << false;
}

void TstLinkServer::skippedCandidates()
{
    QFETCH(QByteArray, first);
    QFETCH(bool, pairTried);
    QFETCH(QString, refused);
    QFETCH(bool, pairedRow);
    LinkFixture f;
    // In every row kGood is published within the same discovery (discoveryCount stays 1). A
    // skipped candidate hands over to the next device in the list, not to a new discovery.
    QVERIFY(f.start(first + kGood));
    QSignalSpy texts(f.server.get(), &LinkServer::statusChanged);
    QTRY_COMPARE(f.server->state(), State::Published);
    QCOMPARE(devValue(f, "ADDRESS"), kGoodAddress);
    const QString bad = QStringLiteral("(00:80:25:00:00:05)");
    QCOMPARE(f.kit->calls().contains(QStringLiteral("pair ") + bad + QStringLiteral(" 1234")), pairTried);
    if (pairTried && refused.isEmpty())
        QVERIFY(f.kit->calls().contains(QStringLiteral("unpair ") + bad));
    if (!refused.isEmpty()) {
        // The refused column holds name|address. They fill the port-prepare text, with the address
        // bare, without parentheses.
        const QString status =
            f.server->texts().text(TethraTexts::StPortPrepareError, refused.section(QLatin1Char('|'), 0, 0),
                                   refused.section(QLatin1Char('|'), 1));
        bool seen = false;
        for (const auto &args : texts)
            seen = seen || args.at(0).toString() == status;
        QVERIFY(seen);
    }
    QCOMPARE(f.db->devices().at(0).value(QStringLiteral("Paired")).toBool(), pairedRow);
    QCOMPARE(f.server->discoveryCount(), 1);
}

void TstLinkServer::pinAnsweredThroughAuthenticator()
{
    LinkFixture f;
    QVERIFY(f.start("device 00:80:25:00:00:01 name=\"lorimex wireless\" pin=1234 pin-request=1\n"));
    QTRY_COMPARE(f.server->state(), State::Published);
    QVERIFY(f.kit->calls().contains(QStringLiteral("answer ") + kGoodAddress + QStringLiteral(" 1234")));
    QCOMPARE(f.db->devices().at(0).value(QStringLiteral("Paired")).toBool(), true);
}

void TstLinkServer::excludedAddressReadBeforeEveryDiscovery()
{
    LinkFixture f;
    writeFile(f.path(QStringLiteral("BTaddrErr.ini")), "[System]\r\nADDR_ERR0=(00:80:25:00:00:01)\r\n");
    LinkTimings t = fastTimings();
    t.timer1Ms = 400;
    QVERIFY(f.start(kGood, t));
    QTRY_COMPARE(f.server->discoveryCount(), 1);
    // Once the first discovery is over, the excluded device has not been paired.
    QVERIFY(!f.kit->calls().contains(QStringLiteral("pair ") + kGoodAddress + QStringLiteral(" 1234")));
    // Listed in the grid and in the scan list, never paired.
    QCOMPARE(f.db->devices().size(), 1);
    QCOMPARE(
        IniFile::readInt(f.path(QStringLiteral("BTScanDev.ini")), QStringLiteral("Scan"), QStringLiteral("scan_cnt")),
        1);
    QVERIFY(!QFile::exists(f.path(QStringLiteral("dev.ini"))));
    // The edit counts from the next discovery on, without a restart.
    QFile::remove(f.path(QStringLiteral("BTaddrErr.ini")));
    QTRY_COMPARE(f.server->state(), State::Published);
}

void TstLinkServer::openRequestFailsTwice()
{
    LinkFixture f;
    QVERIFY(f.start("device 00:80:25:00:00:01 name=\"lorimex wireless\" open=error\n"));
    QTRY_VERIFY(f.server->discoveryCount() >= 2);
    const QStringList lines = logLines(f);
    QCOMPARE(lines.count(QStringLiteral("timer2, Port open error.")) >= 2, true);
    QCOMPARE(f.kit->calls().count(QStringLiteral("open port")) >= 2, true);
    const QList<State> h = f.stateHistory();
    // After a failed open the cycle goes straight from Opening to Idle, skipping Testing, and then
    // discovers again.
    QCOMPARE(h.mid(0, 5),
             (QList<State>{State::Discovering, State::Pairing, State::Opening, State::Idle, State::Discovering}));
    QVERIFY(!QFile::exists(f.path(QStringLiteral("dev.ini"))));
}

void TstLinkServer::openAnswersWithError()
{
    LinkFixture f;
    QVERIFY(f.start("device 00:80:25:00:00:01 name=\"lorimex wireless\" open=fail\n"));
    QTRY_VERIFY(f.server->discoveryCount() >= 2);
    QCOMPARE(f.stateHistory().mid(0, 5),
             (QList<State>{State::Discovering, State::Pairing, State::Opening, State::Idle, State::Discovering}));
    QVERIFY(!QFile::exists(f.path(QStringLiteral("dev.ini"))));
}

void TstLinkServer::openTestFails()
{
    LinkFixture f;
    QVERIFY(f.start("device 00:80:25:00:00:01 name=\"lorimex wireless\" open=broken\n"));
    QTRY_VERIFY(f.server->discoveryCount() >= 2);
    QCOMPARE(f.stateHistory().mid(0, 6), (QList<State>{State::Discovering, State::Pairing, State::Opening,
                                                       State::Testing, State::Idle, State::Discovering}));
    QVERIFY(hasLogLine(f, QStringLiteral("Port /dev/pts/simulated-gone after open ERROR at : ")));
    QVERIFY(f.kit->calls().contains(QStringLiteral("close port")));
    QVERIFY(!QFile::exists(f.path(QStringLiteral("dev.ini"))));
}

void TstLinkServer::portHeldElsewherePassesTest()
{
    LinkFixture f;
    QVERIFY(f.start("device 00:80:25:00:00:01 name=\"lorimex wireless\" open=busy\n"));
    QTRY_COMPARE(f.server->state(), State::Published);
    QCOMPARE(testOpenPort(devValue(f, "COM")), PortTestResult::AlreadyOpen);
}

void TstLinkServer::scanListsWithoutPairing()
{
    LinkFixture f;
    LinkTimings t = fastTimings();
    t.timer1Ms = 100000;
    QVERIFY(f.start(kPhone + kGood, t));
    f.server->btnScanClick();
    QVERIFY(!f.server->timer(QStringLiteral("Timer1"))->isActive());
    QTRY_COMPARE(f.db->devices().size(), 2);
    QTRY_COMPARE(f.server->discoveryCount(), 1);
    QVERIFY(f.server->scanOnly());
    // The grid shows both devices but the scan list keeps only the matching one.
    QCOMPARE(f.server->scanList().size(), 1);
    // Searching the joined calls for "pair (" also catches "unpair (", so neither kind of call was
    // made.
    QVERIFY(!f.kit->calls().join(QLatin1Char('\n')).contains(QStringLiteral("pair (")));
    QVERIFY(!f.server->timer(QStringLiteral("Timer2"))->isActive());
    // After 100 ms there is still only the one discovery: a scan does not restart the cycle.
    QTest::qWait(100);
    QCOMPARE(f.server->discoveryCount(), 1);
}

void TstLinkServer::pairAndPortOpenButtons()
{
    LinkFixture f;
    LinkTimings t = fastTimings();
    t.timer1Ms = 100000;
    QVERIFY(f.start(kPhone + kGood, t));
    f.server->btnScanClick();
    QTRY_COMPARE(f.server->discoveredDevices().size(), 2);
    // Selection counts grid rows from 1, so 2 is kGood. Pair takes effect before the click
    // returns, which is why a plain QCOMPARE is enough.
    f.server->setSelectedItem(2);
    f.server->btnPairClick();
    QCOMPARE(f.db->devices().at(1).value(QStringLiteral("Paired")).toBool(), true);
    f.server->btnPortOpenClick();
    QTRY_COMPARE(f.server->state(), State::Published);
    QCOMPARE(devValue(f, "DEVICE"), QStringLiteral("lorimex wireless:0042"));

    // Without a row nothing happens.
    f.server->setSelectedItem(0);
    f.server->btnPairClick();
    f.server->btnPortOpenClick();
    QCOMPARE(f.server->state(), State::Published);
}

void TstLinkServer::pairAndOpenWaitsSixTicks()
{
    LinkFixture f;
    LinkTimings t = fastTimings();
    t.timer1Ms = 100000;
    QVERIFY(f.start(kGood, t));
    f.server->btnScanClick();
    QTRY_COMPARE(f.server->discoveredDevices().size(), 1);
    f.server->setSelectedItem(1);
    f.server->btnPairOpenClick();
    QCOMPARE(f.server->status(), QStringLiteral(" "));
    QVERIFY(f.server->timer(QStringLiteral("Timer3"))->isActive());
    QTRY_COMPARE(f.server->state(), State::Published);
    QVERIFY(!f.server->timer(QStringLiteral("Timer3"))->isActive());
}

void TstLinkServer::quitFlagDuringDiscovery()
{
    LinkFixture f;
    QVERIFY(f.start("discovery-ms 100000\n" + kGood));
    QSignalSpy quit(f.server.get(), &LinkServer::quitRequested);
    QTRY_COMPARE(f.server->state(), State::Discovering);
    writeFile(f.path(QStringLiteral("BTD_quit.ini")), "[BDT]\r\nclose_flag=1\r\n");
    // Timer_quit picks up close_flag=1. It emits quitRequested once and runs cleanup: the flag
    // file and dev.ini are removed, "destroy file " is the last log line, "unload" is the last kit
    // call, and all five timers are stopped.
    QTRY_COMPARE(quit.size(), 1);
    QVERIFY(f.server->cleanupDone());
    QVERIFY(!QFile::exists(f.path(QStringLiteral("BTD_quit.ini"))));
    QVERIFY(!QFile::exists(f.path(QStringLiteral("dev.ini"))));
    QCOMPARE(logLines(f).last(), QStringLiteral("destroy file "));
    QCOMPARE(f.kit->calls().last(), QStringLiteral("unload"));
    for (const char *name : {"Timer1", "Timer2", "Timer3", "Timer4", "Timer_quit"})
        QVERIFY(!f.server->timer(QLatin1String(name))->isActive());
    // A second cleanup does no work: the log still has one "destroy file " line.
    f.server->cleanup(); // once only
    QCOMPARE(logLines(f).count(QStringLiteral("destroy file ")), 1);
}

void TstLinkServer::quitAfterPublication()
{
    LinkFixture f;
    QVERIFY(f.start(kGood));
    QTRY_COMPARE(f.server->state(), State::Published);
    QVERIFY(QFile::exists(f.path(QStringLiteral("dev.ini"))));
    // Cleanup after publication removes dev.ini and releases the kit's port. It ends with close
    // port, unpair and unload, in that order.
    f.server->cleanup();
    QVERIFY(!QFile::exists(f.path(QStringLiteral("dev.ini"))));
    QVERIFY(f.kit->assignedPort().isEmpty());
    const QStringList calls = f.kit->calls();
    QCOMPARE(calls.mid(calls.size() - 3),
             (QStringList{QStringLiteral("close port"), QStringLiteral("unpair ") + kGoodAddress,
                          QStringLiteral("unload")}));
    // The rows keep their state at exit.
    QCOMPARE(f.db->devices().at(0).value(QStringLiteral("Paired")).toBool(), true);
}

void TstLinkServer::titleWithNumber()
{
    LinkFixture f;
    writeFile(f.path(QStringLiteral("BTD.ini")),
              "[BDT]\r\nDevName=lorimex wireless\r\nPrpass=1234\r\n[AppW]\r\nAppName=Wireless Device\r\nAppNum=2\r\n");
    QVERIFY(f.start(kGood));
    QCOMPARE(f.server->appTitle(), QStringLiteral("Wireless Device_2"));
    QTRY_COMPARE(f.server->state(), State::Published);
}

void TstLinkServer::systemKitWithoutRadio()
{
    QTemporaryDir root;
    BtDatabase db(QStringLiteral("systemkit"));
    QString error;
    QCOMPARE(db.create(root.filePath(QStringLiteral("temp")), &error), BtDatabase::Status::Ok);
    std::unique_ptr<BluetoothKit> kit = createSystemKit();
    LinkServer server(root.path(), kit.get(), &db, fastTimings());
    QVERIFY(server.start(&error));
    // The check comes after start(), so start() must succeed with or without a radio.
    if (kit->bluetoothUsable())
        QSKIP("this machine has a usable Bluetooth radio");
    QVERIFY(kit->description().startsWith(QStringLiteral("Bluetooth kit: ")));
    QTRY_COMPARE(server.trayIcon(), int(LinkServer::TrayNoBluetooth));
    // The status is one of the two fixed sentences. The kit's description, which begins "Bluetooth
    // kit: ", goes only to the log.
    QVERIFY(server.status() == server.texts().text(TethraTexts::StNoBluetooth) ||
            server.status() == server.texts().text(TethraTexts::StNoStack));
    // The kit's own words go to the log, not to the window.
    QVERIFY(readFile(server.logPath()).contains(kit->description().toUtf8()));
    QVERIFY(!server.status().contains(QStringLiteral("BlueZ")));
    // Timer1 keeps polling for a radio, as it does with the simulated kit.
    QVERIFY(server.timer(QStringLiteral("Timer1"))->isActive());
    server.cleanup();
}

void TstLinkServer::cycleDeadlines_data()
{
    // A kit that never completes a discovery or never answers an open request: the cycle gives
    // up at its deadline and returns to idle. A kit still busy with its discovery refuses the
    // next one (the cycle stays idle and asks again); after an unanswered open request a new
    // discovery starts.
    QTest::addColumn<QByteArray>("script");
    // history is the expected prefix of state changes, logLines are log prefixes that must appear,
    // and published says whether dev.ini exists at the end.
    QTest::addColumn<QList<State>>("history");
    QTest::addColumn<QStringList>("logLines");
    QTest::addColumn<bool>("published");
    QTest::newRow("discovery never completes")
        << QByteArray("discovery-ms 600000\n" + kGood) << QList<State>{State::Discovering, State::Idle}
        << QStringList{"discovery not complete after 0.2 s", "discovery not started: a discovery is running"}
        << false;
    QTest::newRow("open request never answered")
        << QByteArray("open-ms 600000\n" + kGood)
        << QList<State>{State::Discovering, State::Pairing, State::Opening, State::Idle, State::Discovering}
        << QStringList{"timer2, no answer to the open request after 0.2 s"} << false;
    QTest::newRow("a kit that answers in time publishes")
        << kGood
        << QList<State>{State::Discovering, State::Pairing, State::Opening, State::Testing, State::Settling,
                        State::Published}
        << QStringList{} << true;
}

void TstLinkServer::cycleDeadlines()
{
    QFETCH(QByteArray, script);
    QFETCH(QList<State>, history);
    QFETCH(QStringList, logLines);
    QFETCH(bool, published);
    LinkFixture f;
    // Both deadlines are cut to 200 ms, far below the scripted 600 s delays, so each deadline
    // fires well within the 10 s wait.
    LinkTimings t = fastTimings();
    t.discoveryDeadlineMs = 200;
    t.openDeadlineMs = 200;
    QVERIFY(f.start(script, t));
    // The wait is for at least as many state changes as the row expects; only that prefix is
    // compared, since later cycles may add more.
    QTRY_VERIFY_WITH_TIMEOUT(f.stateHistory().size() >= history.size(), 10000);
    QCOMPARE(f.stateHistory().mid(0, history.size()), history);
    for (const QString &line : logLines)
        QTRY_VERIFY_WITH_TIMEOUT(hasLogLine(f, line), 5000);
    // In the third row the history ends at Published, so dev.ini already exists by the time this
    // check runs.
    QCOMPARE(QFile::exists(f.path(QStringLiteral("dev.ini"))), published);
}

// The tests need no GUI. QTRY_* and qWait run the event loop that drives the server's timers.
QTEST_GUILESS_MAIN(TstLinkServer)
#include "tst_linkserver.moc"
