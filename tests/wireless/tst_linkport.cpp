// The port hand-over files as Mirvale reads and writes them, and the reception log.
#include "common/inifile.h"
#include "simulatorprocess.h"
#include "wireless/linkfiles.h"
#include "wireless/receptionlog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirvale;
using wirelesstest::FakePort;

namespace {

// Creates the parent directories first, so a file can be written into a fresh temporary home where
// the target folder does not exist yet. Returns true only if the open succeeds and every byte is
// written. WriteOnly truncates any existing file.
bool writeText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// A file that cannot be opened reads as an empty array, so a missing file and an empty file
// compare the same.
QByteArray readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Each slot whose name ends in _data builds the rows that the slot of the same name without that
// suffix fetches. Each test works in its own QTemporaryDir, which is removed when it goes out of
// scope.
class TstLinkPort : public QObject
{
    Q_OBJECT

private slots:
    void readsPortFromLinkFiles_data();
    void readsPortFromLinkFiles();
    void serialDevices_data();
    void serialDevices();
    void publishedPortNeedsAPort();
    void devComIniKeepsOtherKeys();
    void receptionLogRotates();
    void receptionLogCapsEachFile();
};

void TstLinkPort::readsPortFromLinkFiles_data()
{
    QTest::addColumn<QByteArray>("devIni");    // "-": no file; "@" stands for the pty
    QTest::addColumn<QByteArray>("devComIni"); // the same
    // Passed to readLinkPort as its second argument. In the rows with a missing COM key, 0 gives a
    // message about "no COM entry", while 1 falls back to COM1 and reports that.
    QTest::addColumn<int>("comDefault");
    QTest::addColumn<int>("source"); // LinkPortChoice::Source
    QTest::addColumn<bool>("hasPort");
    QTest::addColumn<QString>("ignoredPart");

    // A valid dev.ini with a [System] section and CRLF line ends. Because COM is "@", any row that
    // uses this text resolves to the pseudo-terminal.
    const QByteArray good = "[System]\r\nDEVICE=lorimex wireless:0042\r\nCOM=@\r\n";
    // The rows expect source 1 whenever dev.ini exists, even when its port is rejected, 2 when
    // only devCom.ini exists, and 0 when neither does.
    QTest::newRow("dev.ini names the port") << good << QByteArray("-") << 1 << 1 << true << QString();
    // The COM entry in devCom.ini would be rejected, but it is never used because dev.ini already
    // names a port.
    QTest::newRow("dev.ini wins over devCom.ini")
        << good << QByteArray("[System]\r\nCOM=/dev/null\r\n") << 1 << 1 << true << QString();
    QTest::newRow("devCom.ini when dev.ini is missing") << QByteArray("-") << good << 0 << 2 << true << QString();
    // ignoredPart is empty here, so the test does not inspect the ignored list.
    QTest::newRow("neither file") << QByteArray("-") << QByteArray("-") << 1 << 0 << false << QString();
    QTest::newRow("missing COM, search default 0")
        << QByteArray("[System]\r\nDEVICE=x\r\n") << QByteArray("-") << 0 << 1 << false << "no COM entry";
    // With comDefault 1, a missing COM key falls back to COM1. That name is not a device on this
    // platform, so the port is refused and the message names COM1.
    QTest::newRow("missing COM, reception default COM1 is no device here")
        << QByteArray("[System]\r\nDEVICE=x\r\n") << QByteArray("-") << 1 << 1 << false << "COM1";
    QTest::newRow("COM=0") << QByteArray("[System]\r\nCOM=0\r\n") << QByteArray("-") << 1 << 1 << false
                           << "names no port";
    // An unreadable value must be refused with a message containing "ignored", not passed on as a
    // path.
    QTest::newRow("garbage value") << QByteArray("[System]\r\nCOM=\x01\xfe;rm -rf\r\n") << QByteArray("-") << 1 << 1
                                   << false << "ignored";
    QTest::newRow("not a character device") << QByteArray("[System]\r\nCOM=/etc/passwd\r\n") << QByteArray("-") << 1
                                            << 1 << false << "not a character device";
    // /dev/null passes the character-device test, so this row shows the check goes further and
    // asks whether the device is serial.
    QTest::newRow("a device that is no serial port")
        << QByteArray("[System]\r\nCOM=/dev/null\r\n") << QByteArray("-") << 1 << 1 << false << "not a serial device";
    QTest::newRow("a path that does not exist")
        << QByteArray("[System]\r\nCOM=/dev/ttyNOPE9\r\n") << QByteArray("-") << 1 << 1 << false << "does not exist";
    // Section and key names match regardless of case.
    QTest::newRow("section and key in other case")
        << QByteArray("[system]\r\ncom=@\r\ndevice=d\r\n") << QByteArray("-") << 1 << 1 << true << QString();
    // A file of control bytes and broken brackets must load as a file without a COM entry rather
    // than fail, so the source is still 1.
    QTest::newRow("binary garbage file") << QByteArray("\x00\x01\x02\xff\xfe[[[==") << QByteArray("-") << 0 << 1
                                         << false << "no COM entry";
}

void TstLinkPort::readsPortFromLinkFiles()
{
    QFETCH(QByteArray, devIni);
    QFETCH(QByteArray, devComIni);
    QFETCH(int, comDefault);
    QFETCH(int, source);
    QFETCH(bool, hasPort);
    QFETCH(QString, ignoredPart);

    QTemporaryDir home;
    const ProgramDir dir(home.path());
    // The silent fake port supplies a real pseudo-terminal path, which isSerialDevice accepts (see
    // the "pseudo-terminal" row of serialDevices). The test stops if the path is empty, because
    // the rows depend on it.
    FakePort pty(FakePort::Behaviour::Silent);
    QVERIFY(!pty.device().isEmpty());
    // replace works in place, so it runs on a copy. Every '@' becomes the pty path in the local
    // 8-bit encoding before the file is written.
    if (devIni != "-")
        QVERIFY(writeText(linkfiles::devIni(dir), QByteArray(devIni).replace('@', pty.device().toLocal8Bit())));
    if (devComIni != "-")
        QVERIFY(writeText(linkfiles::devComIni(dir), QByteArray(devComIni).replace('@', pty.device().toLocal8Bit())));

    const LinkPortChoice choice = linkfiles::readLinkPort(dir, comDefault);
    QCOMPARE(static_cast<int>(choice.source), source);
    QCOMPARE(choice.hasPort(), hasPort);
    // On success the port must be exactly the pty path, and no message may have been recorded.
    if (hasPort) {
        QCOMPARE(choice.port, pty.device());
        QVERIFY(choice.ignored.isEmpty());
    } else if (!ignoredPart.isEmpty()) {
        QCOMPARE(choice.ignored.size(), 1);
        QVERIFY2(choice.ignored.front().contains(ignoredPart), qPrintable(choice.ignored.front()));
    }
}

void TstLinkPort::serialDevices_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("serial");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("directory") << QStringLiteral("/dev") << false;
    QTest::newRow("null device") << QStringLiteral("/dev/null") << false;
    QTest::newRow("unknown COM name") << QStringLiteral("COM77") << false;
    QTest::newRow("pseudo-terminal") << QStringLiteral("@") << true;
}

// The out parameter receives a reason only when the port is refused, so an empty reason must go
// with true, and a non-empty reason with false.
void TstLinkPort::serialDevices()
{
    QFETCH(QString, port);
    QFETCH(bool, serial);
    FakePort pty(FakePort::Behaviour::Silent);
    // The "@" row can only be filled in at run time, once the pty exists.
    if (port == QLatin1String("@"))
        port = pty.device();
    QString why;
    QCOMPARE(linkfiles::isSerialDevice(port, &why), serial);
    QCOMPARE(why.isEmpty(), serial);
}

// Timer_chkBt enables the wireless controls only for a published serial port.
void TstLinkPort::publishedPortNeedsAPort()
{
    QTemporaryDir home;
    const ProgramDir dir(home.path());
    FakePort pty(FakePort::Behaviour::Silent);
    // The lan directory is created first, so the empty result below comes from dev.ini being
    // absent, not from a missing folder.
    QVERIFY(QDir().mkpath(dir.lan()));
    QVERIFY(linkfiles::publishedPort(dir).isEmpty());
    // COM=0 counts as no port, so nothing is published.
    QVERIFY(IniFile::writeInt(linkfiles::devIni(dir), "System", "COM", 0));
    QVERIFY(linkfiles::publishedPort(dir).isEmpty());
    // devCom.ini is Mirvale's own: it never enables the controls.
    QVERIFY(QFile::remove(linkfiles::devIni(dir)));
    QVERIFY(linkfiles::writeDevComIni(dir, "d", pty.device()));
    QVERIFY(linkfiles::publishedPort(dir).isEmpty());
    // COM and DEVICE are written in two separate calls. The second write must keep the first key,
    // or the published port would come back empty.
    QVERIFY(IniFile::write(linkfiles::devIni(dir), "System", "COM", pty.device()));
    QVERIFY(IniFile::write(linkfiles::devIni(dir), "System", "DEVICE", "rec 7"));
    QString device;
    // The optional out parameter receives the DEVICE value from dev.ini together with the port.
    QCOMPARE(linkfiles::publishedPort(dir, &device), pty.device());
    QCOMPARE(device, QStringLiteral("rec 7"));
}

void TstLinkPort::devComIniKeepsOtherKeys()
{
    QTemporaryDir home;
    const ProgramDir dir(home.path());
    // The starting file has an old COM value, an extra key and a second section. All of them
    // except COM must survive the rewrite.
    QVERIFY(writeText(linkfiles::devComIni(dir), "[System]\r\nCOM=5\r\nOther=keep\r\n[More]\r\nx=1\r\n"));
    QVERIFY(linkfiles::writeDevComIni(dir, QStringLiteral("rec"), QStringLiteral("/dev/pts/9")));
    IniFile ini(linkfiles::devComIni(dir));
    QVERIFY(ini.load());
    QCOMPARE(ini.value("System", "COM"), QStringLiteral("/dev/pts/9"));
    QCOMPARE(ini.value("System", "DEVICE"), QStringLiteral("rec"));
    QCOMPARE(ini.value("System", "Other"), QStringLiteral("keep"));
    QCOMPARE(ini.value("More", "x"), QStringLiteral("1"));
}

void TstLinkPort::receptionLogRotates()
{
    QTemporaryDir home;
    const ProgramDir dir(home.path());
    ReceptionLog log;
    // Opening in an empty temporary folder starts with 0.txt.
    QVERIFY(log.open(dir));
    QCOMPARE(QFileInfo(log.path()).fileName(), QStringLiteral("0.txt"));
    // plainLine writes the text unchanged followed by CRLF. line() puts something before the text,
    // separated by a space, so only the end of that line is checked.
    QVERIFY(log.plainLine(QStringLiteral("12,34=4660")));
    QVERIFY(log.line(QStringLiteral("port lost")));
    const QByteArray text = readText(log.path());
    QVERIFY(text.startsWith("12,34=4660\r\n"));
    QVERIFY(text.endsWith(" port lost\r\n"));

    // Five existing files: 0.txt is lost, the others move down, 4.txt is truncated and reused.
    for (int k = 0; k < 5; ++k)
        QVERIFY(writeText(dir.temp() + QStringLiteral("/%1.txt").arg(k), QByteArray::number(k)));
    // Before this open, k.txt holds just the digit k. Afterwards 0.txt holds "1", 3.txt holds "4",
    // and the log writes to 4.txt.
    QVERIFY(log.open(dir));
    QCOMPARE(QFileInfo(log.path()).fileName(), QStringLiteral("4.txt"));
    for (int k = 0; k < 4; ++k)
        QCOMPARE(readText(dir.temp() + QStringLiteral("/%1.txt").arg(k)), QByteArray::number(k + 1));
    // The reused last file starts empty, so the digit "4" it held moved to 3.txt and is not
    // duplicated.
    QCOMPARE(readText(log.path()), QByteArray());
    log.close();
    // After close, writing reports failure instead of reopening the file.
    QVERIFY(!log.plainLine(QStringLiteral("after close")));
}

// A flood of lines fills each file up to its cap and moves on by the rotation rule: never more
// than the five files, none above the cap, the newest lines in 4.txt and the oldest lost.
void TstLinkPort::receptionLogCapsEachFile()
{
    QTemporaryDir home;
    const ProgramDir dir(home.path());
    ReceptionLog log;
    // Lowers the per-file cap so that a few hundred lines span several files.
    log.setMaxFileBytes(1000);
    QVERIFY(log.open(dir));
    const int lines = 200; // 20 bytes a line: 50 lines a file, four files' worth of lines
    for (int n = 0; n < lines; ++n)
        QVERIFY(log.plainLine(QStringLiteral("line %1").arg(n, 12, 10, QLatin1Char('0'))));
    // After the first 200 lines the log is still in 3.txt, and 4.txt has not been created.
    QCOMPARE(QFileInfo(log.path()).fileName(), QStringLiteral("3.txt"));
    QVERIFY(!QFileInfo::exists(dir.temp() + QStringLiteral("/4.txt")));
    // 400 more lines run past five files' worth, so rotation must drop the oldest lines.
    for (int n = lines; n < 3 * lines; ++n)
        QVERIFY(log.plainLine(QStringLiteral("line %1").arg(n, 12, 10, QLatin1Char('0'))));
    // Once all five files exist, the log stays at 4.txt and older content moves down.
    QCOMPARE(QFileInfo(log.path()).fileName(), QStringLiteral("4.txt"));
    QStringList all;
    for (int k = 0; k < ReceptionLog::kFiles; ++k) {
        const QByteArray text = readText(dir.temp() + QStringLiteral("/%1.txt").arg(k));
        QVERIFY2(text.size() <= 1000, qPrintable(QString::number(text.size())));
        QVERIFY(!text.isEmpty());
        // SkipEmptyParts drops the empty piece after each file's final CRLF, so only real lines
        // are joined.
        all += QString::fromLatin1(text).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    // No file beyond the kFiles .txt files may exist in the temporary folder.
    QCOMPARE(QDir(dir.temp()).entryList({QStringLiteral("*.txt")}, QDir::Files).size(), ReceptionLog::kFiles);
    // The lines kept are the newest, in order, without a hole.
    QCOMPARE(all.last(), QStringLiteral("line %1").arg(3 * lines - 1, 12, 10, QLatin1Char('0')));
    // Read from 0.txt through 4.txt, each number must be one more than the previous one, so
    // rotation neither reorders nor skips lines.
    for (int i = 1; i < all.size(); ++i)
        QCOMPARE(all.at(i).mid(5).toInt(), all.at(i - 1).mid(5).toInt() + 1);
    QVERIFY(all.size() >= 4 * 50);
}

// The test runs without a GUI application object.
QTEST_GUILESS_MAIN(TstLinkPort)
#include "tst_linkport.moc"
