// Starts the real programs in their own program directories: the headless smoke start of the
// main window, the single-instance lock, the working directories, the quit hand-over, the end
// on the system's requests (SIGTERM, SIGINT, SIGHUP) and a killed Mirvale's Tethra.
#include "common/fileutil.h"
#include "common/inifile.h"
#include "common/localclose.h"
#include "common/programdir.h"
#include "common/writerlock.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace mirvale;

namespace {

// Runs the built programs as child processes, each in a fresh temporary program directory passed
// with --home. It checks what they leave on disk, on standard error and in local sockets. start
// prepares every GUI run the same way: offscreen display, unattended messages, an English locale
// and a TMPDIR inside m_tmp. That way the lock files and sockets of Mirvale and its link server
// Tethra land where the test can inspect them. kTethra is the name Tethra listens under, and its
// socket and lock appear under that name in m_tmp.
const QString kTethra = QStringLiteral("Wireless Device");

// A failed check here returns from this helper only. The content defaults to one byte for files
// whose presence alone matters.
void writeFile(const QString &path, const QByteArray &content = QByteArray("x"))
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file reads as empty, so comparisons against it fail instead of
    // raising an error.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void installLanguages(const ProgramDir &dir)
{
    // Copies the three language files from the source tree into the program's lan folder.
    QVERIFY(ensureDirectory(dir.lan()));
    for (const char *name : {"Chinese.ini", "English.ini", "Tw.ini"})
        QVERIFY(
            QFile::copy(QStringLiteral(MIRVALE_LAN_DIR "/") + QLatin1String(name), dir.lanFile(QLatin1String(name))));
}

// The link server program as installed beside Mirvale (lan/tethra); Mirvale starts its copy.
bool installTethra(const ProgramDir &dir)
{
    const QString target = dir.lanFile(QStringLiteral("tethra"));
    // Copied to lan/tethra with the owner execute bit, so Mirvale can start this copy.
    return QFile::copy(QStringLiteral(TETHRA_EXE), target) &&
           QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QStringList lockFiles(const QStringList &dirs)
{
    QStringList out;
    for (const QString &d : dirs)
        for (const QString &name : QDir(d).entryList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden))
            out << QDir(d).filePath(name);
    return out;
}

} // namespace

class TstStartup : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp; // the lock file lives here, not in the machine's temp directory

    QProcess *start(const ProgramDir &dir, const QStringList &extra)
    {
        auto *p = new QProcess(this);
        // Starts from this process's environment, which already holds the TMPDIR and
        // TETHRA_SIMULATE set in initTestCase.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("MIRVALE_UNATTENDED"), QStringLiteral("1"));
        env.insert(QStringLiteral("TMPDIR"), m_tmp.path());
        // The English locale is why the smoke test expects English messages and lan to fall back
        // to 2.
        env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
        p->setProcessEnvironment(env);
        // Not waited on here; the test object owns the process, and each test waits for it or
        // kills it as it needs.
        p->start(QStringLiteral(MIRVALE_EXE), QStringList{QStringLiteral("--home"), dir.root()} + extra);
        return p;
    }

private slots:
    void initTestCase();
    void smokeStartShowsMainWindowAndQuits();
    void secondInstanceIsRefused();
    void quitTellsRunningLinkServerToClose();
    void quitSignalEndsMirvaleAndTethra_data();
    void quitSignalEndsMirvaleAndTethra();
    void killedMirvaleTakesTethraAlong();
    void cliInit();
    void cliInitRefusesForeignDatabase();
};

void TstStartup::initTestCase()
{
    // Set for this process too, so QLocalServer and the paths the test checks use the same temp
    // folder as the children.
    qputenv("TMPDIR", m_tmp.path().toUtf8());
    // The Tethra that Mirvale starts finds a simulated recorder.
    const QString script = m_tmp.filePath(QStringLiteral("devices.txt"));
    // The script gives the simulated search its delays and one device with a name and PIN.
    writeFile(script, "discovery-ms 100\nopen-ms 50\n"
                      "device 00:80:25:00:00:01 name=\"lorimex wireless:0042\" pin=1234\n");
    qputenv("TETHRA_SIMULATE", script.toUtf8());
}

void TstStartup::smokeStartShowsMainWindowAndQuits()
{
    QTemporaryDir home;
    ProgramDir dir(home.path());
    installLanguages(dir);
    // Leftovers planted before the start. The program must empty temp and tmpda but keep tempEsk,
    // delete both device ini files, move testmirvale aside, and correct para.ini.
    QVERIFY(ensureDirectory(dir.temp()) && ensureDirectory(dir.tmpda()) && ensureDirectory(dir.tempEsk()));
    writeFile(dir.temp() + QStringLiteral("/readme.txt"));
    writeFile(dir.tmpda() + QStringLiteral("/1.ECG"));
    writeFile(dir.tempEsk() + QStringLiteral("/keep.txt"));
    writeFile(dir.lanFile(QStringLiteral("dev.ini")), "[System]\r\nCOM=3\r\n");
    writeFile(dir.lanFile(QStringLiteral("devCom.ini")));
    writeFile(dir.path(QStringLiteral("testmirvale")), "updater");
    writeFile(dir.lanFile(QStringLiteral("para.ini")), "[parameter]\r\nlan=4\r\nother=kept\r\n");

    // --quit-after-show closes right after the main window appears, so the whole start and quit
    // run without a user.
    QProcess *p = start(dir, {QStringLiteral("--quit-after-show")});
    QVERIFY(p->waitForFinished(60000));
    const QString err = QString::fromUtf8(p->readAllStandardError());
    QCOMPARE(p->exitStatus(), QProcess::NormalExit);
    QVERIFY2(p->exitCode() == 0, qPrintable(err));
    // The exit question was asked in the language of the system (English here).
    QVERIFY2(err.contains(QLatin1String("[message]")) && err.contains(QLatin1String("exit")), qPrintable(err));

    // The start creates every working directory and the database.
    for (const QString &d : {dir.lan(), dir.temp(), dir.ecgData(), dir.tmpda(), dir.pic(), dir.tempEsk()})
        QVERIFY2(QFileInfo(d).isDir(), qPrintable(d));
    QVERIFY(QFileInfo::exists(dir.database()));
    QVERIFY(!QFileInfo::exists(dir.temp() + QStringLiteral("/readme.txt")));
    QVERIFY(!QFileInfo::exists(dir.tmpda() + QStringLiteral("/1.ECG")));
    QVERIFY(QFileInfo::exists(dir.tempEsk() + QStringLiteral("/keep.txt")));
    QVERIFY(!QFileInfo::exists(dir.lanFile(QStringLiteral("dev.ini"))));
    QVERIFY(!QFileInfo::exists(dir.lanFile(QStringLiteral("devCom.ini"))));
    // The testmirvale content is found under the _t name, unchanged.
    QCOMPARE(readFile(dir.path(QStringLiteral("testmirvale_t"))), QByteArray("updater"));
    QVERIFY(IniFile::readBool(dir.lanFile(QStringLiteral("BTD_quit.ini")), QStringLiteral("BDT"),
                              QStringLiteral("close_flag")));
    // lan = 4 falls back to the system language and is written back; other keys stay.
    QCOMPARE(IniFile::readInt(dir.paraIni(), QStringLiteral("parameter"), QStringLiteral("lan")), 2);
    QCOMPARE(IniFile::read(dir.paraIni(), QStringLiteral("parameter"), QStringLiteral("other")),
             QStringLiteral("kept"));
    QCOMPARE(IniFile::read(dir.paraIni(), QStringLiteral("parameter"), QStringLiteral("ver")),
             QStringLiteral("5.6.0.0"));
}

void TstStartup::secondInstanceIsRefused()
{
    QTemporaryDir home1, home2;
    ProgramDir first(home1.path()), second(home2.path());
    installLanguages(first);
    installLanguages(second);
    // The homes differ but TMPDIR is shared, and the single-instance lock lives there, so the
    // second copy is refused although its own program directory is free.
    QProcess *running = start(first, {});
    QVERIFY(running->waitForStarted());
    // Wait until the first copy has its database.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(first.database()), 30000);
    // A short pause so the first copy finishes writing before its database is captured for the
    // unchanged check.
    QTest::qWait(500);
    const QByteArray dbBefore = readFile(first.database());

    QProcess *refused = start(second, {QStringLiteral("--quit-after-show")});
    QVERIFY(refused->waitForFinished(30000));
    const QString err = QString::fromUtf8(refused->readAllStandardError());
    QVERIFY2(err.contains(QLatin1String("Mirvale: ")) && err.contains(QLatin1String("already running")),
             qPrintable(err));
    QVERIFY(!QFileInfo::exists(second.database())); // the second copy stopped before its data module
    QCOMPARE(running->state(), QProcess::Running);
    // The refused start must not have touched the running copy's database.
    QCOMPARE(readFile(first.database()), dbBefore);
    running->kill();
    running->waitForFinished();
}

void TstStartup::quitTellsRunningLinkServerToClose()
{
    QTemporaryDir home;
    ProgramDir dir(home.path());
    installLanguages(dir);
    // A stand-in link server listening under its window title.
    QLocalServer::removeServer(QStringLiteral("Wireless Device"));
    QLocalServer server;
    QVERIFY(server.listen(QStringLiteral("Wireless Device")));
    int closeRequests = 0;
    connect(&server, &QLocalServer::newConnection, this, [&] {
        while (QLocalSocket *s = server.nextPendingConnection()) {
            // One read may hold several requests, so every "close\n" in it is counted.
            connect(s, &QLocalSocket::readyRead, this, [&, s] { closeRequests += s->readAll().count("close\n"); });
        }
    });
    QProcess *p = start(dir, {QStringLiteral("--quit-after-show")});
    QTRY_VERIFY_WITH_TIMEOUT(p->state() == QProcess::NotRunning, 60000);
    // Lets queued readyRead signals be delivered before the count is read.
    QTest::qWait(200);
    QCOMPARE(p->exitCode(), 0);
    // One request at main-window creation, three at quitting.
    QCOMPARE(closeRequests, 4);
    QVERIFY(IniFile::readBool(dir.lanFile(QStringLiteral("BTD_quit.ini")), QStringLiteral("BDT"),
                              QStringLiteral("close_flag")));
}

void TstStartup::quitSignalEndsMirvaleAndTethra_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM (logout)") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TstStartup::quitSignalEndsMirvaleAndTethra()
{
    QFETCH(int, signalNumber);
    QTemporaryDir home;
    ProgramDir dir(home.path());
    installLanguages(dir);
    QVERIFY(installTethra(dir));
    QProcess *p = start(dir, {});
    QVERIFY(p->waitForStarted());
    // Timer_end starts Tethra, which publishes the simulated recorder's port.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dir.lanFile(QStringLiteral("dev.ini"))), 60000);
    QVERIFY(localServerListening(kTethra));
    QVERIFY(QFileInfo::exists(WriterLock::lockFilePath(dir)));
    // Scratch files of the main window, removed by its close.
    writeFile(dir.tempEsk() + QStringLiteral("/DBGrid_ECGR.txt"));
    writeFile(dir.tempEsk() + QStringLiteral("/DBGrid_Arr.txt"));

    // Sent straight to Mirvale's process id. A normal exit with code 0 shows that each of these
    // signals is handled as a quit.
    QCOMPARE(::kill(p->processId(), signalNumber), 0);
    QVERIFY(p->waitForFinished(30000));
    const QString err = QString::fromUtf8(p->readAllStandardError());
    QCOMPARE(p->exitStatus(), QProcess::NormalExit);
    QVERIFY2(p->exitCode() == 0, qPrintable(err));
    // Nothing was asked.
    const QString question = IniFile::read(dir.lanFile(QStringLiteral("English.ini")), QStringLiteral("Ver_def"),
                                           QStringLiteral("exitWarn"));
    QVERIFY(!question.isEmpty());
    QVERIFY2(!err.contains(question), qPrintable(err));
    QVERIFY(!QFileInfo::exists(dir.tempEsk() + QStringLiteral("/DBGrid_ECGR.txt")));
    QVERIFY(!QFileInfo::exists(dir.tempEsk() + QStringLiteral("/DBGrid_Arr.txt")));
    // A database with no journal or WAL file beside it shows the database was closed.
    QVERIFY(QFileInfo::exists(dir.database()));
    QVERIFY(!QFileInfo::exists(dir.database() + QStringLiteral("-journal")));
    QVERIFY(!QFileInfo::exists(dir.database() + QStringLiteral("-wal")));

    // Tethra was asked to close and has ended, after its own clean-up.
    QTRY_VERIFY_WITH_TIMEOUT(!localServerListening(kTethra), 15000);
    const QString log = dir.lanFile(QStringLiteral("temp/tmp0.txt"));
    // The closing log line shows Tethra ran its own clean-up. The absent parent-gone line tells
    // this ordered close apart from the killed case below.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(log).endsWith("destroy file \r\n"), 15000);
    QVERIFY(!readFile(log).contains(" that started this program has ended"));
    QVERIFY(!QFileInfo::exists(dir.lanFile(QStringLiteral("dev.ini"))));
    QVERIFY(!QFileInfo::exists(dir.lanFile(QStringLiteral("BTD_quit.ini"))));
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(m_tmp.filePath(kTethra)), 15000);
    // Neither program left a lock behind.
    QTRY_VERIFY_WITH_TIMEOUT(lockFiles({m_tmp.path(), dir.root(), dir.lan()}).isEmpty(), 15000);
    const QStringList locks = lockFiles({m_tmp.path(), dir.root(), dir.lan()});
    QVERIFY2(locks.isEmpty(), qPrintable(locks.join(QLatin1Char(' '))));
}

void TstStartup::killedMirvaleTakesTethraAlong()
{
    QTemporaryDir home;
    ProgramDir dir(home.path());
    installLanguages(dir);
    QVERIFY(installTethra(dir));
    QProcess *p = start(dir, {});
    QVERIFY(p->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dir.lanFile(QStringLiteral("dev.ini"))), 60000);
    QVERIFY(localServerListening(kTethra));

    p->kill(); // SIGKILL: no clean-up of Mirvale's own
    QVERIFY(p->waitForFinished(30000));
    // A killed process reports CrashExit, unlike the signal cases, which end normally.
    QCOMPARE(p->exitStatus(), QProcess::CrashExit);
    // Tethra sees that the Mirvale that started it has gone and ends as its own quit does.
    QTRY_VERIFY_WITH_TIMEOUT(!localServerListening(kTethra), 15000);
    const QString log = dir.lanFile(QStringLiteral("temp/tmp0.txt"));
    QTRY_VERIFY_WITH_TIMEOUT(readFile(log).endsWith("destroy file \r\n"), 15000);
    // This time the log must contain the parent-gone line.
    QVERIFY(readFile(log).contains(" that started this program has ended at : "));
    QVERIFY(!QFileInfo::exists(dir.lanFile(QStringLiteral("dev.ini"))));
    // The lock and the socket go last, after the log's closing line.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(m_tmp.filePath(kTethra + QStringLiteral(".lock"))), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(m_tmp.filePath(kTethra)), 15000);
}

void TstStartup::cliInit()
{
    QTemporaryDir home;
    ProgramDir dir(home.path());
    QProcess p;
    // A plain QProcess with the inherited environment, given only --home and the init command.
    p.start(QStringLiteral(MIRVALE_CLI_EXE), {QStringLiteral("--home"), dir.root(), QStringLiteral("init")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    // init alone creates the same folders and database as a GUI start.
    for (const QString &d : {dir.lan(), dir.temp(), dir.ecgData(), dir.tmpda(), dir.pic(), dir.tempEsk()})
        QVERIFY2(QFileInfo(d).isDir(), qPrintable(d));
    QVERIFY(QFileInfo::exists(dir.database()));
}

void TstStartup::cliInitRefusesForeignDatabase()
{
    QTemporaryDir home;
    ProgramDir dir(home.path());
    QVERIFY(ensureDirectory(dir.ecgData()));
    // 4096 bytes of 'A' are not a database. init must refuse with exit code 1 and leave the file
    // unchanged byte for byte.
    writeFile(dir.database(), QByteArray(4096, 'A'));
    QProcess p;
    p.start(QStringLiteral(MIRVALE_CLI_EXE), {QStringLiteral("--home"), dir.root(), QStringLiteral("init")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains(QLatin1String("not a database")));
    QCOMPARE(readFile(dir.database()), QByteArray(4096, 'A'));
}

QTEST_GUILESS_MAIN(TstStartup)
#include "tst_startup.moc"
