// Mirvale and Tethra together: Mirvale lays down the working copy lan/tethra_t and starts it;
// Tethra, on a simulated kit, publishes a pseudo-terminal port in dev.ini; Mirvale enables its
// wireless controls; quitting Mirvale ends Tethra, which removes what it published.
#include "common/inifile.h"
#include "common/localclose.h"
#include "settings/ui/messages.h"
#include "shell/shellfixture.h"
#include "shell/ui/tform_main.h"
#include "shell/windowtestutil.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirvale;
using namespace mirvale::test;

namespace {

const QString kTitle = QStringLiteral("Wireless Device");

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TstTethraJoint : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void mirvaleStartsAndEndsTethra();
    void tethraLeftOverIsReplaced();
    void cleanup();

private:
    bool layTethra(ShellFixture &fx);

    QTemporaryDir m_private;
    QString m_lan;
};

void TstTethraJoint::initTestCase()
{
    Messages::setUnattended(true); // the exit question says Yes
    QVERIFY(m_private.isValid());
    // Lock files and local sockets of this test live apart from every other program's, and the
    // Tethra that Mirvale starts inherits both settings.
    qputenv("TMPDIR", m_private.path().toLocal8Bit());
    const QString script = m_private.filePath(QStringLiteral("devices.txt"));
    QFile f(script);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("discovery-ms 200\nopen-ms 100\n"
            "device 00:80:25:00:00:09 name=Phone\n"
            "device 00:80:25:00:00:01 name=\"lorimex wireless:0042\" pin=1234\n");
    f.close();
    qputenv("TETHRA_SIMULATE", script.toLocal8Bit());
}

bool TstTethraJoint::layTethra(ShellFixture &fx)
{
    m_lan = fx.ctx->dir.lan();
    const QString target = fx.ctx->dir.lanFile(QStringLiteral("tethra"));
    if (!QFile::copy(QStringLiteral(TETHRA_EXE), target))
        return false;
    return QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A Tethra left running by a failed check is told to quit before its directory goes.
void TstTethraJoint::cleanup()
{
    if (m_lan.isEmpty())
        return;
    IniFile::writeBool(m_lan + QStringLiteral("/BTD_quit.ini"), QStringLiteral("BDT"), QStringLiteral("close_flag"),
                       true);
    sendLocalCloseRequest(kTitle, 3);
    QTRY_VERIFY_WITH_TIMEOUT(!localServerListening(kTitle), 5000);
    m_lan.clear();
}

void TstTethraJoint::mirvaleStartsAndEndsTethra()
{
    ShellFixture fx;
    QVERIFY(fx.start(2));
    QVERIFY(layTethra(fx));
    const QString devIni = fx.ctx->dir.lanFile(QStringLiteral("dev.ini"));

    auto window = showMainWindow(*fx.ctx);
    QVERIFY(window);
    QVERIFY(QFile::exists(fx.ctx->dir.lanFile(QStringLiteral("tethra_t"))));
    QVERIFY(!window->action(QStringLiteral("TBtn_DrawWifi"))->isEnabled() ||
            !QFile::exists(devIni)); // nothing published yet

    // Timer_end starts the copy; Tethra discovers, pairs, opens, tests and publishes.
    QTRY_VERIFY_WITH_TIMEOUT(localServerListening(kTitle), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(devIni), 15000);
    const QString port = IniFile::read(devIni, QStringLiteral("System"), QStringLiteral("COM"));
    QVERIFY(port.startsWith(QStringLiteral("/dev/")));
    QCOMPARE(IniFile::read(devIni, QStringLiteral("System"), QStringLiteral("DEVICE")),
             QStringLiteral("lorimex wireless:0042"));
    QTRY_VERIFY_WITH_TIMEOUT(window->action(QStringLiteral("TBtn_DrawWifi"))->isEnabled(), 5000);
    QVERIFY(window->action(QStringLiteral("N_Wifi"))->isEnabled());
    QVERIFY(window->findChild<QCheckBox *>(QStringLiteral("CheckBox1"))->isEnabled());

    // The published port is one Mirvale can open.
    {
        QSerialPort serial(port);
        QVERIFY2(serial.open(QIODevice::ReadWrite), qPrintable(serial.errorString()));
    }

    // Quitting Mirvale ends Tethra, which deletes dev.ini and the quit flag.
    QVERIFY(window->close());
    QTRY_VERIFY_WITH_TIMEOUT(!localServerListening(kTitle), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(devIni), 3000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(fx.ctx->dir.lanFile(QStringLiteral("BTD_quit.ini"))), 3000);
    const QByteArray log = readAll(fx.ctx->dir.lanFile(QStringLiteral("temp/tmp0.txt")));
    QVERIFY(log.contains(" , standard BT End at : "));
    QTRY_VERIFY(readAll(fx.ctx->dir.lanFile(QStringLiteral("temp/tmp0.txt"))).endsWith("destroy file \r\n"));
    m_lan.clear();
}

void TstTethraJoint::tethraLeftOverIsReplaced()
{
    ShellFixture fx;
    QVERIFY(fx.start(2));
    QVERIFY(layTethra(fx));
    // A Tethra of an earlier run is still there when Mirvale starts.
    const QString copy = fx.ctx->dir.lanFile(QStringLiteral("tethra_t"));
    QVERIFY(QFile::copy(fx.ctx->dir.lanFile(QStringLiteral("tethra")), copy));
    QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qint64 pid = 0;
    QVERIFY(QProcess::startDetached(copy, {}, m_lan, &pid));
    QTRY_VERIFY_WITH_TIMEOUT(localServerListening(kTitle), 10000);

    auto window = showMainWindow(*fx.ctx);
    QVERIFY(window);
    // The old one quits; a fresh one starts from the new copy and publishes.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(fx.ctx->dir.lanFile(QStringLiteral("temp/tmp1.txt"))), 15000);
    QVERIFY(readAll(fx.ctx->dir.lanFile(QStringLiteral("temp/tmp0.txt"))).endsWith("destroy file \r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(window->action(QStringLiteral("TBtn_DrawWifi"))->isEnabled(), 15000);
    QVERIFY(window->close());
    QTRY_VERIFY_WITH_TIMEOUT(!localServerListening(kTitle), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(fx.ctx->dir.lanFile(QStringLiteral("dev.ini"))), 3000);
    m_lan.clear();
}

QTEST_MAIN(TstTethraJoint)
#include "tst_tethrajoint.moc"
