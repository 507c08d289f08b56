// One writer per program directory: real mirvale-cli processes on one directory, and a second
// process that holds the writer lock the way the window does.
#include "cli/clihome.h"
#include "cli/clirun.h"
#include "common/fileutil.h"
#include "common/programdir.h"
#include "common/writerlock.h"
#include "store/database.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstring>

using namespace mirvale;
using namespace mirvale::test;

namespace {

// This test program started again as "--hold-lock DIR": takes the writer lock of DIR, prints
// "held" and keeps it until its standard input closes or it is killed.
int holdLock(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The program directory comes from argv[2]; main calls this only when argc is 3, so argv[2]
    // exists.
    WriterLock lock{ProgramDir(QString::fromLocal8Bit(argv[2]))};
    QString error;
    // On failure the reason goes to standard error and the exit code is 1, which startHolder sees
    // as a missing "held" line.
    if (!lock.acquire(0, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // The flush matters because standard output is a pipe to the parent. Without it "held" could
    // stay buffered, and startHolder's waitForReadyRead would time out while the lock is in fact
    // held.
    std::printf("held\n");
    std::fflush(stdout);
    // Blocks in fread until the parent closes its write channel (end of file). Only then does the
    // function return with 0, so the lock lasts exactly as long as the parent wants.
    char buffer[64];
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
    }
    return 0;
}

} // namespace

// Shows that one writer at a time works on a program directory. Writers are refused with a message
// naming the lock's holder and its process ID, while reading commands still run. Helper processes
// of this same executable hold the lock from outside.
class TstWriterLock : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;

    // Starts this executable in --hold-lock mode on the directory. It waits up to 30 seconds for
    // its first line and requires "held", so once this returns without a failure the lock is
    // taken.
    void startHolder(QProcess &holder, const ProgramDir &dir)
    {
        holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-lock"), dir.root()});
        QVERIFY(holder.waitForReadyRead(30000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
    }

    // Every row has its record file, whole pages of its mode, as many as its length says; no
    // file of the patient directory is without a row; no start is registered twice.
    void checkConsistent(const ProgramDir &dir, const QString &caseId, int expectedRecords)
    {
        // Opens the database under a separate connection name and cross-checks the rows against
        // the patient directory.
        Database db(QStringLiteral("check"));
        QCOMPARE(db.open(dir.database()), Database::OpenResult::Ok);
        const QList<Row> rows = db.rows(QStringLiteral("select * from CureInfo_Table order by CureNo"));
        QCOMPARE(rows.size(), expectedRecords);
        QSet<QString> starts;
        QSet<QString> files;
        for (const Row &r : rows) {
            const QString start = r.value(QStringLiteral("StarTime")).toString();
            // Two rows with the same StarTime would mean one recording was registered twice.
            QVERIFY2(!starts.contains(start), qPrintable(start));
            starts.insert(start);
            const QString name = r.value(QStringLiteral("TFileName")).toString() + QStringLiteral(".dat");
            files.insert(name);
            const int mode = r.value(QStringLiteral("Mode")).toInt();
            // Modes 2 and 3 use 28024-byte pages, all others 10024.
            const qint64 block = (mode == 2 || mode == 3) ? 28024 : 10024;
            // Modes 1, 2 and 4 are one page long; the rest have one page per 30 units of CLTime.
            // For example, mode 3 with CLTime 180 gives 28024 × 6 = 168144 bytes, mode 5 with
            // CLTime 180 gives 10024 × 6 = 60144, and mode 1 gives 10024.
            const qint64 pages =
                (mode == 1 || mode == 2 || mode == 4) ? 1 : r.value(QStringLiteral("CLTime")).toInt() / 30;
            QCOMPARE(QFileInfo(dir.patientDir(caseId) + QLatin1Char('/') + name).size(), block * pages);
        }
        const QStringList onDisk = QDir(dir.patientDir(caseId)).entryList(QDir::Files);
        // A file on disk with no row, or a row with no file, makes the sets differ. Row file names
        // were already checked for uniqueness through StarTime and the set.
        QCOMPARE(QSet<QString>(onDisk.begin(), onDisk.end()), files);
    }

private slots:
    void twoImportsAtOnce();
    void heldLockRefusesWritersOnly();
    void staleLockIsTakenOver();
    void deleteWaitsForImport();
    void windowHoldsTheLock();
};

// Two imports of the same 60-record storage start back to back on one patient. Either both
// succeed, with the later one adding only what is missing (for example 60 then 0, reporting the
// rest as present), or one is refused by the lock.
void TstWriterLock::twoImportsAtOnce()
{
    const ProgramDir dir = freshHome(m_tmp, HomeSetup::LanguageFile);
    QCOMPARE(cli(dir, {QStringLiteral("init")}).code, 0);
    QCOMPARE(cli(dir, {QStringLiteral("patient"), QStringLiteral("add"), QStringLiteral("--id"),
                       QStringLiteral("AB-12"), QStringLiteral("--name"), QStringLiteral("Ann")})
                 .code,
             0);
    const QString storage = m_tmp.filePath(QStringLiteral("big"));
    const int records = 60;
    const Run made = cli(dir, {QStringLiteral("make-storage"), QStringLiteral("--family"), QStringLiteral("D"),
                               QStringLiteral("--version"), QStringLiteral("2.0"), QStringLiteral("--modes"),
                               QStringLiteral("1,3,5"), QStringLiteral("--pages"), QStringLiteral("6"),
                               QStringLiteral("--records"), QString::number(records), storage});
    QVERIFY2(made.code == 0, qPrintable(made.err));

    QProcess first;
    QProcess second;
    const QStringList import{QStringLiteral("import"), QStringLiteral("--id"), QStringLiteral("AB-12"), storage};
    startCli(first, dir, import);
    startCli(second, dir, import);
    const Run a = finish(first, 240000);
    const Run b = finish(second, 240000);
    // Each either did all of its work or refused before touching anything, naming the holder.
    int added = 0;
    for (const Run &r : {a, b}) {
        if (r.code == 0) {
            QVERIFY2(r.out.startsWith(QStringLiteral("added\t")), qPrintable(r.out));
            // The count is the second tab-separated field of "added\tN\t…".
            added += r.out.section(QLatin1Char('\t'), 1, 1).toInt();
            QVERIFY2(r.out.contains(QStringLiteral("present\t")), qPrintable(r.out));
        } else {
            QCOMPARE(r.code, 1);
            // A refusal must name mirvale-cli as the holder and give its process ID, and it must
            // print nothing on standard output.
            QVERIFY2(r.err.contains(QStringLiteral("is in use by mirvale-cli (process ")), qPrintable(r.err));
            QVERIFY(r.out.isEmpty());
        }
    }
    // The two cannot both be refused: the lock goes to whichever came first.
    QVERIFY2(a.code == 0 || b.code == 0, qPrintable(a.err + b.err));
    // The sum across both runs must equal the storage's 60 records, so no record was added twice
    // and none was lost.
    QCOMPARE(added, records);
    checkConsistent(dir, QStringLiteral("AB-12"), records);
}

// While a separate process holds the lock, every writing command fails with the holder's name and
// process ID. Reading commands succeed, and writing works again once the holder lets go.
void TstWriterLock::heldLockRefusesWritersOnly()
{
    const ProgramDir dir = freshHome(m_tmp, HomeSetup::LanguageFile);
    QCOMPARE(cli(dir, {QStringLiteral("init")}).code, 0);
    QCOMPARE(cli(dir, {QStringLiteral("patient"), QStringLiteral("add"), QStringLiteral("--id"),
                       QStringLiteral("AB-12"), QStringLiteral("--name"), QStringLiteral("Ann")})
                 .code,
             0);
    const QString storage = m_tmp.filePath(QStringLiteral("small"));
    QCOMPARE(cli(dir, {QStringLiteral("make-storage"), QStringLiteral("--records"), QStringLiteral("2"), storage}).code,
             0);

    QProcess holder;
    startHolder(holder, dir);
    // The holder is this test program, so its name is tst_writerlock. The string stops after the
    // process ID so that any text that follows in the message still matches.
    const QString holderText = QStringLiteral("in use by tst_writerlock (process %1").arg(holder.processId());
    // Covers each writing command, including ones given inputs such as x.ESK or /dev/null as a
    // port. Every one of them must fail with the lock message, not with an error of its own.
    const QList<QStringList> writers = {
        {QStringLiteral("init")},
        {QStringLiteral("patient"), QStringLiteral("add"), QStringLiteral("--id"), QStringLiteral("CD-34"),
         QStringLiteral("--name"), QStringLiteral("Carl")},
        {QStringLiteral("patient"), QStringLiteral("delete"), QStringLiteral("--id"), QStringLiteral("AB-12")},
        {QStringLiteral("import"), QStringLiteral("--id"), QStringLiteral("AB-12"), storage},
        {QStringLiteral("scan"), storage},
        {QStringLiteral("scp2txt"), storage},
        {QStringLiteral("record"), QStringLiteral("delete"), QStringLiteral("--id"), QStringLiteral("AB-12"),
         QStringLiteral("--cure"), QStringLiteral("1")},
        {QStringLiteral("restore"), QStringLiteral("--id"), QStringLiteral("AB-12"),
         storage + QStringLiteral("/x.ESK")},
        {QStringLiteral("receive"), QStringLiteral("--id"), QStringLiteral("AB-12"), QStringLiteral("--port"),
         QStringLiteral("/dev/null")},
    };
    for (const QStringList &args : writers) {
        const Run r = cli(dir, args);
        QVERIFY2(r.code == 1, qPrintable(args.join(QLatin1Char(' ')) + QStringLiteral(": ") + r.out + r.err));
        QVERIFY2(r.err.contains(holderText), qPrintable(r.err));
    }
    // Nothing was written meanwhile.
    QVERIFY(QFileInfo::exists(dir.patientDir(QStringLiteral("AB-12"))));
    QVERIFY(!QFileInfo::exists(dir.patientDir(QStringLiteral("CD-34"))));
    // tmpda holds scratch files during writes, so an empty tmpda shows no refused command began
    // its work there.
    QVERIFY(QDir(dir.tmpda()).entryList(QDir::Files).isEmpty());

    // Readers need no lock.
    const Run patients = cli(dir, {QStringLiteral("patient"), QStringLiteral("list")});
    QCOMPARE(patients.code, 0);
    QVERIFY(patients.out.contains(QStringLiteral("AB-12")));
    QCOMPARE(cli(dir, {QStringLiteral("record"), QStringLiteral("list")}).code, 0);

    // Closing stdin ends holdLock's read loop and the holder exits 0. After that the same import
    // succeeds and its two records pass the consistency check.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(30000));
    QCOMPARE(holder.exitCode(), 0);
    QCOMPARE(cli(dir, {QStringLiteral("import"), QStringLiteral("--id"), QStringLiteral("AB-12"), storage}).code, 0);
    checkConsistent(dir, QStringLiteral("AB-12"), 2);
}

// Killing the holder skips any unlocking, so the lock file remains. init must still succeed, take
// the lock over and remove the file when it finishes.
void TstWriterLock::staleLockIsTakenOver()
{
    const ProgramDir dir = freshHome(m_tmp, HomeSetup::LanguageFile);
    QProcess holder;
    startHolder(holder, dir);
    QVERIFY(QFileInfo::exists(WriterLock::lockFilePath(dir)));
    holder.kill(); // gone without unlocking: the lock file stays behind
    QVERIFY(holder.waitForFinished(30000));
    QVERIFY(QFileInfo::exists(WriterLock::lockFilePath(dir)));
    const Run init = cli(dir, {QStringLiteral("init")});
    QVERIFY2(init.code == 0, qPrintable(init.err));
    // Released again at the end of the command.
    QVERIFY(!QFileInfo::exists(WriterLock::lockFilePath(dir)));
}

// The import gets a 100 ms head start. Which of the two gets the lock depends on timing, so both
// outcomes are accepted, each with its own checks.
void TstWriterLock::deleteWaitsForImport()
{
    // A patient delete started while an import runs on that patient either waits for it or is
    // refused: it never reports success while the import goes on writing the patient's rows.
    const ProgramDir dir = freshHome(m_tmp, HomeSetup::LanguageFile);
    QCOMPARE(cli(dir, {QStringLiteral("init")}).code, 0);
    QCOMPARE(cli(dir, {QStringLiteral("patient"), QStringLiteral("add"), QStringLiteral("--id"),
                       QStringLiteral("AB-12"), QStringLiteral("--name"), QStringLiteral("Ann")})
                 .code,
             0);
    QCOMPARE(cli(dir, {QStringLiteral("patient"), QStringLiteral("add"), QStringLiteral("--id"),
                       QStringLiteral("CD-34"), QStringLiteral("--name"), QStringLiteral("Carl")})
                 .code,
             0);
    const QString storage = m_tmp.filePath(QStringLiteral("forDelete"));
    const int records = 60;
    QCOMPARE(cli(dir, {QStringLiteral("make-storage"), QStringLiteral("--family"), QStringLiteral("B"),
                       QStringLiteral("--pages"), QStringLiteral("6"), QStringLiteral("--records"),
                       QString::number(records), storage})
                 .code,
             0);
    QProcess import;
    startCli(import, dir, {QStringLiteral("import"), QStringLiteral("--id"), QStringLiteral("AB-12"), storage});
    QVERIFY(import.waitForStarted());
    QTest::qWait(100);
    const Run removed = cli(
        dir, {QStringLiteral("patient"), QStringLiteral("delete"), QStringLiteral("--id"), QStringLiteral("AB-12")});
    const Run imported = finish(import, 240000);
    Database db(QStringLiteral("check"));
    QCOMPARE(db.open(dir.database()), Database::OpenResult::Ok);
    // The count covers all patients; CD-34 never receives records, so zero means nothing of AB-12
    // is left.
    const int rowsLeft = db.scalar(QStringLiteral("select count(*) from CureInfo_Table")).toInt();
    const bool patientLeft =
        db.findByKey(schema::patientTable(), QStringLiteral("CaseID"), {QStringLiteral("AB-12")}).has_value();
    if (removed.code == 0) {
        // The delete came after the import (or the import found no patient): nothing of AB-12 stays.
        QVERIFY(!patientLeft);
        QCOMPARE(rowsLeft, 0);
        QVERIFY(!QFileInfo::exists(dir.patientDir(QStringLiteral("AB-12"))));
    } else {
        QVERIFY2(removed.err.contains(QStringLiteral("is in use by mirvale-cli")), qPrintable(removed.err));
        QVERIFY2(imported.code == 0, qPrintable(imported.err));
        QVERIFY(patientLeft);
        checkConsistent(dir, QStringLiteral("AB-12"), records);
    }
}

// The program under MIRVALE_EXE runs headless with MIRVALE_UNATTENDED set. It gets the same
// directory arguments as the command-line tool through cliArgs.
void TstWriterLock::windowHoldsTheLock()
{
    const ProgramDir dir = freshHome(m_tmp, HomeSetup::LanguageFile);
    QCOMPARE(cli(dir, {QStringLiteral("init")}).code, 0);
    const RunOptions windowOptions = RunOptions()
                                         .withEnv(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"))
                                         .withEnv(QStringLiteral("MIRVALE_UNATTENDED"), QStringLiteral("1"))
                                         // its own single-instance lock
                                         .withEnv(QStringLiteral("TMPDIR"), m_tmp.path());
    auto startWindow = [&](QProcess &p, const QStringList &extra) {
        start(p, QStringLiteral(MIRVALE_EXE), cliArgs(dir, extra), windowOptions);
    };

    // A command-line writer at work: the window does not start on the directory.
    {
        QProcess holder;
        startHolder(holder, dir);
        // A scratch file is placed in tmpda before the window starts. The window must refuse the
        // held directory without clearing that file.
        QVERIFY(ensureDirectory(dir.tmpda()));
        QFile scratch(dir.tmpda() + QStringLiteral("/1.ECG"));
        QVERIFY(scratch.open(QIODevice::WriteOnly) && scratch.write("scratch") > 0);
        scratch.close();
        QProcess window;
        startWindow(window, {QStringLiteral("--quit-after-show")});
        const Run r = finish(window, 240000);
        // The window exits 1, and its message names this test program and the holder's process ID.
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("is in use by tst_writerlock (process %1").arg(holder.processId())),
                 qPrintable(r.err));
        QVERIFY(QFileInfo::exists(dir.tmpda() + QStringLiteral("/1.ECG"))); // its scratch files untouched
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(30000));
    }

    // The window running: writing commands are refused, reading ones work.
    QProcess window;
    startWindow(window, {});
    QVERIFY(window.waitForStarted());
    // Polls for up to 30 seconds, since the window takes the lock some time after its process has
    // started.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(WriterLock::lockFilePath(dir)), 30000);
    const Run add = cli(dir, {QStringLiteral("patient"), QStringLiteral("add"), QStringLiteral("--id"),
                              QStringLiteral("AB-12"), QStringLiteral("--name"), QStringLiteral("Ann")});
    QCOMPARE(add.code, 1);
    // The refusal must carry the window's own process ID, so the window, not a leftover, holds the
    // lock.
    QVERIFY2(add.err.contains(QStringLiteral("(process %1").arg(window.processId())), qPrintable(add.err));
    QCOMPARE(cli(dir, {QStringLiteral("patient"), QStringLiteral("list")}).code, 0);
    // The window is killed without unlocking, as in staleLockIsTakenOver, and the following add
    // must take the leftover lock over.
    window.kill();
    QVERIFY(window.waitForFinished(30000));
    QCOMPARE(cli(dir, {QStringLiteral("patient"), QStringLiteral("add"), QStringLiteral("--id"),
                       QStringLiteral("AB-12"), QStringLiteral("--name"), QStringLiteral("Ann")})
                 .code,
             0);
}

// In --hold-lock mode (exactly three arguments) the program returns before this QCoreApplication
// is made, because holdLock makes its own.
int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--hold-lock") == 0)
        return holdLock(argc, argv);
    QCoreApplication app(argc, argv);
    TstWriterLock test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_writerlock.moc"
