// Every failure of a command is an exit code naming the file, and leaves no output behind: a full
// disk (a file-size limit on a real mirvale-cli process, or a fault injected into the file layer
// of the commands run in this process), record files that are missing or empty, and ranges that
// hold no reading.
#include "cli/clihome.h"
#include "cli/clirun.h"
#include "cli/commands.h"
#include "common/fileutil.h"
#include "common/programdir.h"
#include "store/database.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

using namespace mirvale;
using namespace mirvale::test;

namespace {

// Files of a directory, hidden ones (temporary files) included.
QStringList filesIn(const QString &dir)
{
    // The listing is sorted by name so that before and after listings compare directly.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Empty lines are dropped, so a trailing newline adds no entry when output lines are counted.
QStringList lines(const QString &text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The record file of record `cure` of the patient, from its row.
QString recordFileOf(const ProgramDir &dir, const QString &caseId, int cure)
{
    // If the database does not open, an empty path is returned and the caller's checks on the file
    // fail.
    Database db(QStringLiteral("record-file"));
    if (db.open(dir.database()) != Database::OpenResult::Ok)
        return QString();
    const QVariant name = db.scalar(QStringLiteral("select TFileName from CureInfo_Table where CureNo=%1").arg(cure));
    return dir.patientDir(caseId) + QLatin1Char('/') + name.toString() + QStringLiteral(".dat");
}

} // namespace

class TstFailureCodes : public QObject
{
    Q_OBJECT

private:
    // Holds every program directory, storage and output directory the tests create.
    QTemporaryDir m_tmp;

    // A program directory with the patient AB-12 and `records` records of `pages` pages each
    // (SpO2 records of mode 5 and records of mode 1 by turns).
    ProgramDir homeWithRecords(int records, int pages)
    {
        const ProgramDir dir = freshHome(m_tmp, HomeSetup::Initialised,
                                         {{QStringLiteral("patient"), QStringLiteral("add"), QStringLiteral("--id"),
                                           QStringLiteral("AB-12"), QStringLiteral("--name"), QStringLiteral("Ann")}});
        const QString storage = m_tmp.filePath(QStringLiteral("storage-%1").arg(QFileInfo(dir.root()).fileName()));
        const Run made = cli(dir, {QStringLiteral("make-storage"), QStringLiteral("--family"), QStringLiteral("D"),
                                   QStringLiteral("--version"), QStringLiteral("2.1"), QStringLiteral("--modes"),
                                   QStringLiteral("5,1"), QStringLiteral("--records"), QString::number(records),
                                   QStringLiteral("--pages"), QString::number(pages), storage});
        [&] { QVERIFY2(made.code == 0, qPrintable(made.what())); }();
        const Run imported = cli(dir, {QStringLiteral("import"), QStringLiteral("--id"), QStringLiteral("AB-12"), storage});
        [&] { QVERIFY2(imported.code == 0, qPrintable(imported.what())); }();
        return dir;
    }

    // Runs a command in this process, as mirvale-cli would.
    static int runHere(const ProgramDir &dir, const QStringList &args, QString *errText)
    {
        QString outText;
        QTextStream out(&outText);
        QTextStream err(errText);
        const int code = runCli(QStringList{QStringLiteral("mirvale-cli")} + cliArgs(dir, args),
                                QCoreApplication::applicationDirPath(), out, err);
        err.flush();
        return code;
    }

private slots:
    // Each _data slot supplies the rows of the slot with the same name.
    void fileSizeLimit_data();
    void fileSizeLimit();
    void injectedFullDisk_data();
    void injectedFullDisk();
    void backupOfBadRecordFile_data();
    void backupOfBadRecordFile();
    void noPictureOfAFailedView_data();
    void noPictureOfAFailedView();
    void exportAllOrNothing_data();
    void exportAllOrNothing();
    void eventRanges_data();
    void eventRanges();
};

void TstFailureCodes::fileSizeLimit_data()
{
    // A record of 200 pages: its EDF file and its SpO2 report files are larger than the limit,
    // the database and its log stay below it.
    QTest::addColumn<QString>("command");
    // Bytes: 200 * 1024 = 204800 for the EDF export, 160 * 1024 = 163840 for the events report.
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("named"); // the file the message names
    QTest::newRow("export edf") << "export-edf" << qint64(200 * 1024) << ".edf";
    QTest::newRow("record events") << "events" << qint64(160 * 1024) << "reportPE.csv";
}

void TstFailureCodes::fileSizeLimit()
{
    QFETCH(QString, command);
    QFETCH(qint64, limit);
    QFETCH(QString, named);
    // Each row gets its own home with one record of 200 pages.
    const ProgramDir dir = homeWithRecords(1, 200);
    const QString outDir = m_tmp.filePath(QStringLiteral("out-") + command);
    QVERIFY(ensureDirectory(outDir));
    QStringList args;
    QString watched; // the directory that must hold nothing of the failed command
    if (command == QLatin1String("export-edf")) {
        args = {QStringLiteral("export"), QStringLiteral("--id"),     QStringLiteral("AB-12"),
                QStringLiteral("--cure"), QStringLiteral("1"),        QStringLiteral("--format"),
                QStringLiteral("edf"),    QStringLiteral("--out"),    outDir};
        watched = outDir;
    } else {
        args = {QStringLiteral("record"), QStringLiteral("events"), QStringLiteral("--id"), QStringLiteral("AB-12"),
                QStringLiteral("--cure"), QStringLiteral("1")};
        // Events writes its report files into the program's temp directory.
        watched = dir.temp();
    }
    const QStringList before = filesIn(watched);
    // The real process runs under a file-size limit. The error text expected for it is "File too
    // large", the standard text for EFBIG.
    const Run r = cli(dir, args, RunOptions().withFileSizeLimit(limit));
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(named) && r.err.contains(QStringLiteral("File too large")), qPrintable(r.err));
    // The message must carry the actual cause, not a generic unknown error.
    QVERIFY2(!r.err.contains(QStringLiteral("Unknown error")), qPrintable(r.err));
    QCOMPARE(filesIn(watched), before);
    // With room, the same command succeeds.
    QCOMPARE(cli(dir, args).code, 0);
    QVERIFY(filesIn(watched).join(QLatin1Char(' ')).contains(named));
}

void TstFailureCodes::injectedFullDisk_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("named");
    QTest::newRow("record view picture") << "png" << "page.png";
    // Only paths containing "_part002.scp" fail, so any write to a path without it goes through.
    QTest::newRow("export scp") << "export-scp" << "_part002.scp";
    QTest::newRow("export edf") << "export-edf" << ".edf";
    QTest::newRow("record events") << "events" << "reportSE.csv";
}

void TstFailureCodes::injectedFullDisk()
{
    QFETCH(QString, command);
    QFETCH(QString, named);
    const ProgramDir dir = homeWithRecords(1, 20);
    const QString outDir = m_tmp.filePath(QStringLiteral("injected-") + command);
    QVERIFY(ensureDirectory(outDir));
    QStringList args;
    QString watched = outDir;
    const QStringList whole{QStringLiteral("--id"), QStringLiteral("AB-12"), QStringLiteral("--cure"),
                            QStringLiteral("1")};
    if (command == QLatin1String("png")) {
        args = QStringList{QStringLiteral("record"), QStringLiteral("view")} + whole +
               QStringList{QStringLiteral("--png"), QDir(outDir).filePath(QStringLiteral("page.png"))};
    } else if (command.startsWith(QLatin1String("export"))) {
        args = QStringList{QStringLiteral("export")} + whole +
               QStringList{QStringLiteral("--format"), command.mid(7), QStringLiteral("--out"), outDir};
    } else {
        args = QStringList{QStringLiteral("record"), QStringLiteral("events")} + whole;
        watched = dir.temp();
    }
    const QStringList before = filesIn(watched);
    // ENOSPC is returned for writes to paths containing `named` past offset 1000, or at the sync
    // stage; 0 (no fault) otherwise. A write at offset 500 to a ".edf" file passes and one at 1200
    // fails. A file of under 1000 bytes still fails when synced.
    setWriteFaultHook([named](const QString &path, qint64 offset, WriteStage stage) {
        return path.contains(named) && (stage == WriteStage::Sync || offset > 1000) ? ENOSPC : 0;
    });
    QString err;
    const int code = runHere(dir, args, &err);
    // The hook is cleared before any check can end the function early, so it never stays set for
    // later tests.
    setWriteFaultHook({});
    QCOMPARE(code, 1);
    // ENOSPC must be reported as a full disk, with the file's name, and not as an unknown error or
    // a cancellation.
    QVERIFY2(err.contains(named) && err.contains(QStringLiteral("the disk is full")), qPrintable(err));
    QVERIFY2(!err.contains(QStringLiteral("Unknown error")) && !err.contains(QStringLiteral("canceled")),
             qPrintable(err));
    QCOMPARE(filesIn(watched), before);
}

void TstFailureCodes::backupOfBadRecordFile_data()
{
    QTest::addColumn<bool>("removed"); // the record file removed, else emptied
    QTest::newRow("missing record file") << true;
    QTest::newRow("empty record file") << false;
}

void TstFailureCodes::backupOfBadRecordFile()
{
    QFETCH(bool, removed);
    // Two records of three pages each; only record 2's file is damaged.
    const ProgramDir dir = homeWithRecords(2, 3);
    const QString file = recordFileOf(dir, QStringLiteral("AB-12"), 2);
    QVERIFY2(QFileInfo::exists(file), qPrintable(file));
    if (removed) {
        QVERIFY(QFile::remove(file));
    } else {
        QFile f(file);
        // Opening with Truncate empties the file; it closes when `f` leaves scope.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    const QString backupDir = m_tmp.filePath(QStringLiteral("backup-%1").arg(removed));
    QVERIFY(ensureDirectory(backupDir));
    const Run r = cli(dir, {QStringLiteral("backup"), QStringLiteral("--id"), QStringLiteral("AB-12"),
                            QStringLiteral("--cure"), QStringLiteral("1,2"), QStringLiteral("--dir"), backupDir});
    QCOMPARE(r.code, 1);
    // The exit code is 1, yet the output reports record 1 as copied and 0 skipped: the undamaged
    // record is still backed up.
    QCOMPARE(r.out, QStringLiteral("copied\t1\nskipped\t0\n"));
    QVERIFY2(r.err.contains(QFileInfo(file).fileName()) &&
                 r.err.contains(removed ? QStringLiteral("missing") : QStringLiteral("empty")),
             qPrintable(r.err));
    // The backup of record 1 with its sidecar; nothing of record 2, no empty file.
    const QStringList files = filesIn(backupDir);
    // Record 1's backup and its sidecar, each checked to be non-empty.
    QCOMPARE(files.size(), 2);
    for (const QString &f : files)
        QVERIFY(QFileInfo(QDir(backupDir).filePath(f)).size() > 0);
}

void TstFailureCodes::noPictureOfAFailedView_data()
{
    QTest::addColumn<bool>("removed"); // the record file removed, else emptied
    QTest::newRow("missing record file") << true;
    QTest::newRow("empty record file") << false;
}

void TstFailureCodes::noPictureOfAFailedView()
{
    QFETCH(bool, removed);
    const ProgramDir dir = homeWithRecords(1, 3);
    const QString file = recordFileOf(dir, QStringLiteral("AB-12"), 1);
    const QString outDir = m_tmp.filePath(QStringLiteral("view-%1").arg(removed));
    QVERIFY(ensureDirectory(outDir));
    const QStringList args{QStringLiteral("record"), QStringLiteral("view"), QStringLiteral("--id"),
                           QStringLiteral("AB-12"),  QStringLiteral("--cure"), QStringLiteral("1"),
                           QStringLiteral("--png"),  QDir(outDir).filePath(QStringLiteral("page.png"))};
    // The first run proves these arguments produce page.png. It is then removed so the failing run
    // starts with an empty directory.
    QCOMPARE(cli(dir, args).code, 0);
    QCOMPARE(filesIn(outDir), QStringList{QStringLiteral("page.png")});
    QVERIFY(QFile::remove(QDir(outDir).filePath(QStringLiteral("page.png"))));
    if (removed) {
        QVERIFY(QFile::remove(file));
    } else {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    const Run r = cli(dir, args);
    QCOMPARE(r.code, 1);
    QVERIFY(!r.err.isEmpty());
    // The failed view leaves no picture and no other file, hidden ones included.
    QCOMPARE(filesIn(outDir), QStringList());
}

void TstFailureCodes::exportAllOrNothing_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("cures");
    QTest::addColumn<QString>("named");
    // Record 3's file is removed in every row. "1,9" asks for a record that does not exist, and
    // "3,1" puts the missing file first.
    QTest::newRow("edf, second file missing") << "edf" << "1,3" << "missing";
    QTest::newRow("scp, second file missing") << "scp" << "1,3" << "missing";
    QTest::newRow("edf, no such record") << "edf" << "1,9" << "no record 9";
    QTest::newRow("scp, first file missing") << "scp" << "3,1" << "missing";
}

void TstFailureCodes::exportAllOrNothing()
{
    QFETCH(QString, format);
    QFETCH(QString, cures);
    QFETCH(QString, named);
    const ProgramDir dir = homeWithRecords(3, 10);
    QVERIFY(QFile::remove(recordFileOf(dir, QStringLiteral("AB-12"), 3)));
    // Commas become dashes in the directory name: "edf" and "1,3" give "export-edf-1-3".
    const QString outDir = m_tmp.filePath(QStringLiteral("export-%1-%2").arg(format, QString(cures).replace(',', '-')));
    QVERIFY(ensureDirectory(outDir));
    const Run r = cli(dir, {QStringLiteral("export"), QStringLiteral("--id"), QStringLiteral("AB-12"),
                            QStringLiteral("--cure"), cures, QStringLiteral("--format"), format,
                            QStringLiteral("--out"), outDir});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(named), qPrintable(r.err));
    QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
    // A failed export leaves no file at all, not even one of the records that could be read.
    QCOMPARE(filesIn(outDir), QStringList());
    // The records that are there export together.
    const Run good = cli(dir, {QStringLiteral("export"), QStringLiteral("--id"), QStringLiteral("AB-12"),
                               QStringLiteral("--cure"), QStringLiteral("1,2"), QStringLiteral("--format"), format,
                               QStringLiteral("--out"), outDir});
    // The good run writes into the same directory, which the failed run left empty, so every file
    // found comes from it.
    QVERIFY2(good.code == 0, qPrintable(good.what()));
    // Each output line stands for one file written.
    QCOMPARE(filesIn(outDir).size(), lines(good.out).size());
    QVERIFY(lines(good.out).size() >= 2);
    // No name starting with '.' may remain, so no hidden temporary file survives a successful
    // export.
    for (const QString &f : filesIn(outDir))
        QVERIFY2(!f.startsWith(QLatin1Char('.')), qPrintable(f));
}

void TstFailureCodes::eventRanges_data()
{
    // Seconds from the record start (the record runs 600 s).
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("code");
    QTest::newRow("inside") << 60 << 180 << 0;
    QTest::newRow("before the record") << -7200 << -3600 << 1;
    QTest::newRow("after the record") << 3600 << 7200 << 1;
    QTest::newRow("ends before it begins") << 300 << 100 << 1;
    // Only the last 5 seconds lie inside the record, too few readings for a report.
    QTest::newRow("last 5 seconds and after") << 595 << 7200 << 1;
}

void TstFailureCodes::eventRanges()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, code);
    // Built on the first row and shared by all rows of this slot. An empty root means it is not
    // built yet.
    static ProgramDir dir;
    if (dir.root().isEmpty())
        dir = homeWithRecords(1, 20);
    // The record's start is the third tab-separated field (index 2) of the first line of `record
    // list`.
    const QString startText =
        lines(cli(dir, {QStringLiteral("record"), QStringLiteral("list"), QStringLiteral("--id"), QStringLiteral("AB-12")})
                  .out)
            .value(0)
            .section(QLatin1Char('\t'), 2, 2);
    const QDateTime start = QDateTime::fromString(startText, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY2(start.isValid(), qPrintable(startText));
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // Removes a report left by an earlier row, so the failing rows can check that the command
    // wrote none.
    QFile::remove(QDir(dir.temp()).filePath(QStringLiteral("reportSE.csv")));
    const Run r = cli(dir, {QStringLiteral("record"), QStringLiteral("events"), QStringLiteral("--id"),
                            QStringLiteral("AB-12"), QStringLiteral("--cure"), QStringLiteral("1"),
                            QStringLiteral("--from"), start.addSecs(from).toString(format), QStringLiteral("--to"),
                            start.addSecs(to).toString(format)});
    QCOMPARE(r.code, code);
    if (code == 0) {
        // The eighth output line gives the duration: 180 − 60 = 120 s, shown as 00:02:00.
        QVERIFY(lines(r.out).value(7).startsWith(QStringLiteral("lblDurationV\t0  00:02:00")));
    } else {
        // Every failing row, whatever its cause, must be reported as holding 10 readings or fewer.
        QVERIFY2(r.err.contains(QStringLiteral("10 readings or fewer")), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        QVERIFY(!QFile::exists(QDir(dir.temp()).filePath(QStringLiteral("reportSE.csv"))));
    }
}

int main(int argc, char **argv)
{
    // A QGuiApplication is created, rather than a GUI-less one, so the commands that runHere runs
    // in this process, such as record view with --png, run under a GUI application object.
    QGuiApplication app(argc, argv);
    TstFailureCodes test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_failurecodes.moc"
