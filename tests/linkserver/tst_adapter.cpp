// The serial Bluetooth adapter path: command frames, the scan report, the receive buffer,
// and whole probes against a simulated adapter on real pseudo-terminals.
#include "common/crc.h"
#include "common/inifile.h"
#include "linkfixture.h"
#include "linkserver/adapterprotocol.h"
#include "linkserver/pseudoterminal.h"

#include <QSerialPort>
#include <QTimer>

using namespace mirvale;
using namespace mirvale::linkserver;
using namespace mirvale::linkserver::test;

namespace {

// The single name filter given to the report parser; every accepted line below carries this name
// or this name with a suffix.
const QString kFilter = QStringLiteral("lorimex wireless");

// The lead text is 14 characters, so a 17-character address puts 31 characters before the name
// marker; the rows below check that 30 characters, and 31 characters with a different lead, are
// both rejected.
QByteArray line(const QByteArray &address, const QByteArray &name)
{
    return "SPP: dev addr " + address + " public name =" + name + "\r\n";
}

// An adapter on the far side of a pseudo-terminal: it records the frames it gets and answers
// "SPP:setScan on" with its report, in parts 30 ms apart.
class SimulatedAdapter : public QObject
{
public:
    // An empty report gives no parts, so the adapter records frames but never answers a scan.
    explicit SimulatedAdapter(const QByteArray &report = QByteArray())
        : SimulatedAdapter(report.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{report})
    {}
    // A failed open only warns; tests check pty.isOpen() themselves where it matters.
    explicit SimulatedAdapter(const QList<QByteArray> &parts) : m_parts(parts)
    {
        QString error;
        if (!pty.open(&error))
            qWarning() << error;
        // The check runs on everything accumulated, so a scan-on frame split over several reads
        // still triggers the answer, and each later scan-on replays all parts again.
        connect(&pty, &PseudoTerminal::received, this, [this](const QByteArray &bytes) {
            received += bytes;
            if (!received.endsWith(adapterFrame(kCmdScanOn)))
                return;
            // Part i is written 30*i ms after the scan-on, e.g. 0, 30 and 60 ms for three parts,
            // in list order.
            for (int i = 0; i < m_parts.size(); ++i)
                QTimer::singleShot(30 * i, this, [this, i] { pty.write(m_parts.at(i)); });
        });
    }
    PseudoTerminal pty;
    QByteArray received;

private:
    QList<QByteArray> m_parts;
};

// Takes the number after the last slash, e.g. /dev/pts/7 gives 7; text that is not a number there
// gives 0.
int ptyNumber(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toInt();
}

} // namespace

class TstAdapter : public QObject
{
    Q_OBJECT

private slots:
    void frames_data();
    void frames();
    void report_data();
    void report();
    void reportListLimit();
    void bufferLimits();

    void probePublishesAdapterPort();
    void probeWithExcludedAndForeignLines();
    void probeSurvivesGarbageAndFloods();
    void probeOrderHighestFirstTwice();
    void probeStopsWhenDevIniExists();
    void cleanupTellsAdapter();
};

// Each frame is the command, CR LF and a zero byte, then one check byte; length is the whole
// frame.
void TstAdapter::frames_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("check");
    QTest::newRow("scan on") << kCmdScanOn << 18 << 0xFA;
    QTest::newRow("scan off") << kCmdScanOff << 19 << 0xAD;
    QTest::newRow("disconnect") << kCmdDisconnect << 19 << 0xE4;
}

void TstAdapter::frames()
{
    QFETCH(QByteArray, command);
    QFETCH(int, length);
    QFETCH(int, check);
    const QByteArray frame = adapterFrame(command);
    QCOMPARE(frame.size(), length);
    QCOMPARE(frame.left(command.size()), command);
    // The explicit size keeps the zero byte in the expected value; a plain literal would stop
    // before it.
    QCOMPARE(frame.mid(command.size(), 3), QByteArray("\r\n\0", 3));
    QCOMPARE(quint8(frame.back()), quint8(check));
    // The check byte is the CRC-8/MAXIM of every byte before it.
    QCOMPARE(crc8Maxim(frame.left(length - 1)), quint8(check));
}

void TstAdapter::report_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("listed");

    const QByteArray a = "00:80:25:11:22:33";
    const QByteArray b = "00:80:25:44:55:66";
    QTest::newRow("one line") << line(a, "lorimex wireless") << QString::fromLatin1(a) << kFilter << 1;
    QTest::newRow("serial number") << line(a, "lorimex wireless:0042") << QString::fromLatin1(a)
                                   << QStringLiteral("lorimex wireless:0042") << 1;
    // When several lines pass, the result follows the last one, while all of them are listed.
    QTest::newRow("last accepted wins") << line(a, "lorimex wireless:1") + line(b, "lorimex wireless:2")
                                        << QString::fromLatin1(b) << QStringLiteral("lorimex wireless:2") << 2;
    // A foreign name after an accepted line neither replaces the result nor enters the list.
    QTest::newRow("foreign after accepted")
        << line(a, "lorimex wireless") + line(b, "Phone") << QString::fromLatin1(a) << kFilter << 1;
    QTest::newRow("30 characters before the marker")
        << QByteArray("SPP: dev addr 0:80:25:11:22:33 public name =lorimex wireless\r\n") << QString() << QString()
        << 0;
    // The marker position alone is not enough; the lead text must match as well.
    QTest::newRow("31 characters, other lead")
        << QByteArray("SPP: dev adr  00:80:25:11:22:33 public name =lorimex wireless\r\n") << QString() << QString()
        << 0;
    // A malformed line does not stop the parser from taking later lines.
    QTest::newRow("short line then good")
        << QByteArray("SPP: x public name =lorimex wireless\r\n") + line(b, "lorimex wireless")
        << QString::fromLatin1(b) << kFilter << 1;
    // Without the closing CR LF the line is not taken at all.
    QTest::newRow("name not ended") << QByteArray("SPP: dev addr 00:80:25:11:22:33 public name =lorimex wireless")
                                    << QString() << QString() << 0;
    QTest::newRow("empty name") << line(a, "") << QString() << QString() << 0;
    QTest::newRow("letter in front") << line(a, "Xlorimex wireless") << QString() << QString() << 0;
    // The same address reported twice is listed only once.
    QTest::newRow("duplicate listed once")
        << line(a, "lorimex wireless") + line(a, "lorimex wireless") << QString::fromLatin1(a) << kFilter << 1;
    // The second address is on the exclusion list passed to the parser, so its line is skipped
    // although its name matches, and the first line stays the result.
    QTest::newRow("excluded") << line(a, "lorimex wireless:1") + line("00:80:25:00:00:0E", "lorimex wireless:2")
                              << QString::fromLatin1(a) << QStringLiteral("lorimex wireless:1") << 1;
    QTest::newRow("noise around") << QByteArray("\x01\xff garbage\r\n") + line(a, "lorimex wireless") + "\x00\x13tail"
                                  << QString::fromLatin1(a) << kFilter << 1;
    QTest::newRow("address with blank") << line("00:80 25:11:22:3", "lorimex wireless") << QString() << QString() << 0;
}

void TstAdapter::report()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, address);
    QFETCH(QString, name);
    QFETCH(int, listed);
    // Only the excluded row uses this one-address exclusion list; for the other rows it matches
    // nothing.
    const AdapterReport r = parseAdapterReport(text, {kFilter}, {QStringLiteral("00:80:25:00:00:0E")});
    QCOMPARE(r.result.address, address);
    QCOMPARE(r.result.name, name);
    QCOMPARE(r.list.size(), listed);
}

// Sixty accepted lines with addresses ending 00 to 59: the list stops at kMaxAdapterList, yet the
// result still follows the last line, so the result keeps changing after the list is full.
void TstAdapter::reportListLimit()
{
    QByteArray text;
    for (int i = 0; i < 60; ++i)
        text += line(QStringLiteral("00:80:25:00:00:%1").arg(i, 2, 10, QLatin1Char('0')).toLatin1(),
                     "lorimex wireless:" + QByteArray::number(i));
    const AdapterReport r = parseAdapterReport(text, {kFilter}, {});
    QCOMPARE(r.list.size(), kMaxAdapterList);
    QCOMPARE(r.result.name, QStringLiteral("lorimex wireless:59"));
}

void TstAdapter::bufferLimits()
{
    AdapterBuffer b;
    // prepareFor takes the size of the coming read and reports whether it can be collected; on an
    // empty buffer 2001 is accepted.
    QVERIFY(b.prepareFor(2001));
    // 1801 + 200 = 2001 bytes, one past the trim threshold, with the tail made of 'z' so the part
    // that stays is recognisable.
    b.append(QByteArray(1801, 'a') + QByteArray(200, 'z'));
    b.trim();
    QCOMPARE(b.data(), QByteArray(200, 'z')); // past 2000 bytes only the last 200 stay

    b.clear();
    b.append(QByteArray(1500, 'x'));
    b.trim();
    // 1500 bytes is under the threshold, so trim leaves the content as it is.
    QCOMPARE(b.size(), 1500);
    QVERIFY(b.prepareFor(1499)); // 2999: kept
    QCOMPARE(b.size(), 1500);
    QVERIFY(b.prepareFor(1500)); // 3000: cleared first
    QCOMPARE(b.size(), 0);
    QVERIFY(b.prepareFor(3000));
    QVERIFY(!b.prepareFor(3001)); // one read larger than that is not collected
    // append caps the content by itself, so 5000 bytes leave exactly kCapacity without a trim.
    b.append(QByteArray(5000, 'y'));
    QCOMPARE(b.size(), AdapterBuffer::kCapacity);
}

void TstAdapter::probePublishesAdapterPort()
{
    SimulatedAdapter adapter(line("00:80:25:11:22:33", "lorimex wireless:0042"));
    QVERIFY(adapter.pty.isOpen());
    LinkFixture f;
    writeFile(f.path(QStringLiteral("BTD.ini")), "[BDT]\r\nDevName=lorimex wireless\r\nPrpass=1234\r\nSPP=1\r\n");
    // With the kit reporting Bluetooth off, the server runs the adapter probe on TimerV40, as the
    // check after the next line shows.
    QVERIFY(f.start("bluetooth off\n"));
    const QString port = adapter.pty.slavePath();
    // Replacing the port lister after start limits the probe to the one pseudo-terminal; the
    // lambda holds its own copy of the path.
    f.server->adapter()->setPortLister([port] { return QStringList{port}; });
    QVERIFY(f.server->timer(QStringLiteral("TimerV40"))->isActive());

    QTRY_VERIFY(f.server->linkPublished());
    // Disconnect, stop the scan, start it; once the device is reported, stop it (and stop it
    // once more on publishing).
    QTRY_COMPARE(adapter.received, adapterFrame(kCmdDisconnect) + adapterFrame(kCmdScanOff) + adapterFrame(kCmdScanOn) +
                                       adapterFrame(kCmdScanOff) + adapterFrame(kCmdScanOff));
    const QString dev = f.path(QStringLiteral("dev.ini"));
    QCOMPARE(IniFile::read(dev, QStringLiteral("System"), QStringLiteral("COM")), port);
    QCOMPARE(IniFile::read(dev, QStringLiteral("System"), QStringLiteral("DEVICE")),
             QStringLiteral("lorimex wireless:0042"));
    QCOMPARE(IniFile::read(dev, QStringLiteral("System"), QStringLiteral("ADDRESS")),
             QStringLiteral("00:80:25:11:22:33"));
    // devBDE.ini gets exactly the bytes written to dev.ini.
    QCOMPARE(readFile(f.path(QStringLiteral("devBDE.ini"))), readFile(dev));
    const QString bde = f.path(QStringLiteral("BTbdeDev.ini"));
    QCOMPARE(IniFile::readInt(bde, QStringLiteral("BDE"), QStringLiteral("BDE_cnt")), 1);
    QCOMPARE(IniFile::read(bde, QStringLiteral("BDE"), QStringLiteral("Address0")),
             QStringLiteral("00:80:25:11:22:33"));
    QCOMPARE(f.server->status(),
             f.server->texts().text(TethraTexts::StAdapterPublished, QStringLiteral("lorimex wireless:0042"),
                                    QStringLiteral("00:80:25:11:22:33"), port));
    QCOMPARE(f.server->trayIcon(), int(LinkServer::TrayPublished));
    // After publishing, the port is closed and both timers stop; TimerV40 may stop a little later,
    // so it is awaited rather than checked at once.
    QVERIFY(!f.server->adapter()->isPortOpen());
    QTRY_VERIFY(!f.server->timer(QStringLiteral("TimerV40"))->isActive());
    QVERIFY(!f.server->timer(QStringLiteral("Timer1"))->isActive());
    // The log line joins port, device name and address with " , " and ends in a fixed text
    // followed by the time.
    QVERIFY(readFile(f.server->logPath())
                .contains((QStringLiteral("COM: ") + port +
                           QStringLiteral(" , lorimex wireless:0042 , 00:80:25:11:22:33 , BDE BT open at : "))
                              .toUtf8()));
}

// Of the four lines only the third passes: the first address is excluded through BTaddrErr.ini,
// the second name is foreign, the fourth has a letter before the filter.
void TstAdapter::probeWithExcludedAndForeignLines()
{
    SimulatedAdapter adapter(line("00:80:25:00:00:0E", "lorimex wireless:1") + line("00:80:25:11:22:44", "Phone") +
                             line("00:80:25:11:22:55", "lorimex wireless") +
                             line("00:80:25:11:22:66", "Xlorimex wireless"));
    LinkFixture f;
    writeFile(f.path(QStringLiteral("BTD.ini")), "[BDT]\r\nDevName=lorimex wireless\r\nSPP=1\r\n");
    writeFile(f.path(QStringLiteral("BTaddrErr.ini")), "[System]\r\nADDR_ERR0=00:80:25:00:00:0E\r\n");
    QVERIFY(f.start("bluetooth off\n"));
    const QString port = adapter.pty.slavePath();
    f.server->adapter()->setPortLister([port] { return QStringList{port}; });
    QTRY_VERIFY(f.server->linkPublished());
    QCOMPARE(IniFile::read(f.path(QStringLiteral("dev.ini")), QStringLiteral("System"), QStringLiteral("ADDRESS")),
             QStringLiteral("00:80:25:11:22:55"));
    // Excluded and rejected lines are kept out of the adapter list, so it holds the single
    // accepted device.
    QCOMPARE(f.server->adapter()->adapterList().size(), 1);
}

void TstAdapter::probeSurvivesGarbageAndFloods()
{
    // 2600 bytes of noise without a report, a flood larger than the buffer, then the report:
    // the buffer keeps its bounds and the report is still read.
    QByteArray noise;
    // Deterministic bytes from (i*37 + 11) mod 251, e.g. 11, 48 and 85 for i = 0, 1 and 2, never
    // reaching 251.
    for (int i = 0; i < 2600; ++i)
        noise += char((i * 37 + 11) % 251);
    SimulatedAdapter adapter(
        QList<QByteArray>{noise, QByteArray(3500, 'Z'), line("00:80:25:11:22:33", "lorimex wireless")});
    LinkFixture f;
    writeFile(f.path(QStringLiteral("BTD.ini")), "[BDT]\r\nDevName=lorimex wireless\r\nSPP=1\r\n");
    LinkTimings t = fastTimings();
    // A longer probe window so the three parts, written 0, 30 and 60 ms after the scan-on, all
    // fall into one probe together with the large reads.
    t.adapter.probeMs = 1500;
    QVERIFY(f.start("bluetooth off\n", t));
    const QString port = adapter.pty.slavePath();
    f.server->adapter()->setPortLister([port] { return QStringList{port}; });
    int largest = 0;
    // Samples the buffer size on every read of the adapter's serial port, to check afterwards that
    // it never passed kCapacity.
    connect(f.server->adapter()->findChild<QSerialPort *>(), &QSerialPort::readyRead, this,
            [&] { largest = std::max(largest, f.server->adapter()->buffer().size()); });
    QTRY_VERIFY_WITH_TIMEOUT(f.server->linkPublished(), 6000);
    QVERIFY(largest <= AdapterBuffer::kCapacity);
    QCOMPARE(IniFile::read(f.path(QStringLiteral("dev.ini")), QStringLiteral("System"), QStringLiteral("COM")), port);
}

void TstAdapter::probeOrderHighestFirstTwice()
{
    // Neither adapter answers a scan, so the probe keeps moving through the ports.
    SimulatedAdapter one, two;
    QVERIFY(one.pty.isOpen() && two.pty.isOpen());
    // Ports are compared by number and not as text, since /dev/pts/10 would sort before /dev/pts/9
    // as a string.
    const bool oneLow = ptyNumber(one.pty.slavePath()) < ptyNumber(two.pty.slavePath());
    SimulatedAdapter &low = oneLow ? one : two;
    SimulatedAdapter &high = oneLow ? two : one;
    LinkFixture f;
    writeFile(f.path(QStringLiteral("BTD.ini")), "[BDT]\r\nDevName=lorimex wireless\r\nSPP=1\r\n");
    LinkTimings t = fastTimings();
    t.adapter.probeMs = 250;
    QVERIFY(f.start("bluetooth off\n", t));
    QStringList probed;
    connect(f.server->adapter(), &AdapterPath::probing, this, [&](const QString &port) { probed << port; });
    const QString lowPort = low.pty.slavePath();
    const QString highPort = high.pty.slavePath();
    // Listed in the other order: the probe goes by number.
    f.server->adapter()->setPortLister([&] { return QStringList{highPort, lowPort}; });
    QTRY_VERIFY_WITH_TIMEOUT(probed.size() >= 6, 5000);
    // Each port is probed twice in a row, highest number first, and after the lowest the cycle
    // starts again at the highest.
    QCOMPARE(probed.mid(0, 6), (QStringList{highPort, highPort, lowPort, lowPort, highPort, highPort}));
    // portItems lists the ports by ascending number, whatever order the lister gave.
    QCOMPARE(f.server->adapter()->portItems(), (QStringList{lowPort, highPort}));
    const QByteArray probe = adapterFrame(kCmdDisconnect) + adapterFrame(kCmdScanOff) + adapterFrame(kCmdScanOn);
    QTRY_VERIFY(low.received.size() >= 2 * probe.size());
    // Each probe of the low port sends disconnect, scan off and scan on, so two probes give that
    // sequence twice.
    QCOMPARE(low.received.left(2 * probe.size()), probe.repeated(2));
}

void TstAdapter::probeStopsWhenDevIniExists()
{
    SimulatedAdapter adapter;
    LinkFixture f;
    writeFile(f.path(QStringLiteral("BTD.ini")), "[BDT]\r\nDevName=lorimex wireless\r\nSPP=1\r\n");
    QVERIFY(f.start("bluetooth off\n"));
    const QString port = adapter.pty.slavePath();
    f.server->adapter()->setPortLister([port] { return QStringList{port}; });
    // Waits until the probe has reached the adapter before dev.ini appears.
    QTRY_VERIFY(!adapter.received.isEmpty());
    // A dev.ini written by someone else during the probe ends it: TimerV40 stops and the port
    // closes, with nothing published.
    writeFile(f.path(QStringLiteral("dev.ini")), "[System]\r\nCOM=/dev/rfcomm0\r\n");
    QTRY_VERIFY(!f.server->timer(QStringLiteral("TimerV40"))->isActive());
    QVERIFY(!f.server->adapter()->isPortOpen());
    QVERIFY(!f.server->linkPublished());
}

void TstAdapter::cleanupTellsAdapter()
{
    SimulatedAdapter adapter;
    LinkFixture f;
    writeFile(f.path(QStringLiteral("BTD.ini")), "[BDT]\r\nDevName=lorimex wireless\r\nSPP=1\r\n");
    LinkTimings t = fastTimings();
    t.adapter.probeMs = 400;
    QVERIFY(f.start("bluetooth off\n", t));
    const QString port = adapter.pty.slavePath();
    f.server->adapter()->setPortLister([port] { return QStringList{port}; });
    const QByteArray probe = adapterFrame(kCmdDisconnect) + adapterFrame(kCmdScanOff) + adapterFrame(kCmdScanOn);
    // The exact comparison means cleanup is called while the first probe, with its three frames,
    // is still running.
    QTRY_COMPARE(adapter.received, probe);
    f.server->cleanup();
    // cleanup sends disconnect and scan off to the adapter before closing the port.
    QTRY_COMPARE(adapter.received, probe + adapterFrame(kCmdDisconnect) + adapterFrame(kCmdScanOff));
    QVERIFY(!f.server->adapter()->isPortOpen());
    QVERIFY(!f.server->timer(QStringLiteral("TimerV40"))->isActive());
}

QTEST_GUILESS_MAIN(TstAdapter)
#include "tst_adapter.moc"
