// mirvale-cli backup and restore keep a record's own values (its remark above all) through
// backup, deletion and restore, on a real program directory with a generated storage.
#include "cli/clirun.h"
#include "common/datetimes.h"
#include "common/fileutil.h"
#include "records/recordrow.h"
#include "store/database.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirvale;
using namespace mirvale::test;

namespace {

// Opens the program's database under the connection name "check" and reads every CureInfo_Table
// row ordered by IndexNo and then CureNo; a database that does not open gives an empty list, so
// the caller's size check fails rather than the test crashing.
QList<CureRow> storedRows(const ProgramDir &dir)
{
    Database db(QStringLiteral("check"));
    if (db.open(dir.database()) != Database::OpenResult::Ok)
        return {};
    QList<CureRow> rows;
    for (const Row &row : db.rows(QStringLiteral("select * from CureInfo_Table order by IndexNo, CureNo")))
        rows << CureRow::fromRow(row);
    return rows;
}

// Writes the remark into the Memo column of the row with the given CureNo; true only when the
// database opens and the update statement runs.
bool setRemark(const ProgramDir &dir, int cureNo, const QString &remark)
{
    Database db(QStringLiteral("remark"));
    return db.open(dir.database()) == Database::OpenResult::Ok &&
           db.exec(QStringLiteral("update CureInfo_Table set Memo=:m where CureNo=:c"),
                   {{QStringLiteral("m"), remark}, {QStringLiteral("c"), cureNo}});
}

// Everything a restore gives a row, numbering aside.
QStringList restoredValues(CureRow r)
{
    // CureNo and TFileName are blanked on both sides so that rows compare only on the values a
    // restore is expected to carry over.
    r.CureNo = 0;
    r.TFileName.clear();
    const Row row = r.toRow();
    QStringList values;
    for (auto it = row.cbegin(); it != row.cend(); ++it)
        values << it.key() + QLatin1Char('=') + (it.value().isNull() ? QStringLiteral("NULL") : it.value().toString());
    return values;
}

} // namespace

class TstArchiveCli : public QObject
{
    Q_OBJECT

private slots:
    void remarkSurvivesBackupDeleteRestore();
};

void TstArchiveCli::remarkSurvivesBackupDeleteRestore()
{
    QTemporaryDir tmp;
    const ProgramDir dir(tmp.filePath(QStringLiteral("home")));
    QVERIFY(ensureDirectory(dir.lan()));
    QVERIFY(QFile::copy(QStringLiteral(MIRVALE_LAN_DIR "/English.ini"), dir.lanFile(QStringLiteral("English.ini"))));
    QCOMPARE(cli(dir, {QStringLiteral("init")}).code, 0);
    Run run = cli(dir, {QStringLiteral("patient"), QStringLiteral("add"), QStringLiteral("--id"),
                        QStringLiteral("AB-12"), QStringLiteral("--name"), QStringLiteral("Ann")});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    const QString storage = tmp.filePath(QStringLiteral("storage"));
    // Two records, so the generated storage gives exactly the cure numbers 1 and 2 that the backup
    // and delete steps below name.
    run = cli(dir, {QStringLiteral("make-storage"), QStringLiteral("--family"), QStringLiteral("D"),
                    QStringLiteral("--version"), QStringLiteral("2.1"), QStringLiteral("--modes"),
                    QStringLiteral("5,1"), QStringLiteral("--records"), QStringLiteral("2"), QStringLiteral("--pages"),
                    QStringLiteral("3"), storage});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    run = cli(dir, {QStringLiteral("import"), QStringLiteral("--id"), QStringLiteral("AB-12"), storage});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    // The remark mixes non-ASCII text, a full-width comma, double quotes and a newline, so the
    // final comparison shows each of them came back unchanged.
    const QString remark = QStringLiteral("胸闷，\"夜间\"加重\n次日复查");
    // Cure 1 is expected to be the first row, because storedRows orders by IndexNo and then
    // CureNo.
    QVERIFY(setRemark(dir, 1, remark));
    const QList<CureRow> before = storedRows(dir);
    QCOMPARE(before.size(), 2);
    QCOMPARE(before.first().Memo, remark);

    const QString backups = tmp.filePath(QStringLiteral("backups"));
    QVERIFY(ensureDirectory(backups));
    run = cli(dir, {QStringLiteral("backup"), QStringLiteral("--id"), QStringLiteral("AB-12"), QStringLiteral("--cure"),
                    QStringLiteral("1,2"), QStringLiteral("--dir"), backups});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(run.out, QStringLiteral("copied\t2\nskipped\t0\n"));
    // Only the backup files themselves are matched here; each of them must have a sidecar with the
    // same name plus ".json".
    const QStringList backupFiles =
        QDir(backups).entryList({QStringLiteral("*.ESK"), QStringLiteral("*.EMK")}, QDir::Files, QDir::Name);
    QCOMPARE(backupFiles.size(), 2);
    for (const QString &name : backupFiles)
        QVERIFY2(QFileInfo::exists(QDir(backups).filePath(name + QStringLiteral(".json"))), qPrintable(name));

    run = cli(dir, {QStringLiteral("record"), QStringLiteral("delete"), QStringLiteral("--id"), QStringLiteral("AB-12"),
                    QStringLiteral("--cure"), QStringLiteral("1,2")});
    QCOMPARE(run.out, QStringLiteral("deleted\t2\nrecords\t0\n"));

    // The whole backup directory, sidecars included, as a shell's "*" gives it: the sidecars are
    // passed over and do not make the restore fail.
    QStringList paths;
    for (const QString &name : QDir(backups).entryList(QDir::Files, QDir::Name))
        paths << QDir(backups).filePath(name);
    // Four files: the two backups and their two sidecars.
    QCOMPARE(paths.size(), 4);
    run = cli(dir, QStringList{QStringLiteral("restore"), QStringLiteral("--id"), QStringLiteral("AB-12")} + paths);
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(run.out, QStringLiteral("restored\t2\nexisting\t0\n"));

    QList<CureRow> after = storedRows(dir);
    QCOMPARE(after.size(), 2);
    // Restored in the order of the backup names, not of the original numbers.
    std::sort(after.begin(), after.end(), [](const CureRow &a, const CureRow &b) { return a.StarTime < b.StarTime; });
    QList<CureRow> expected = before;
    std::sort(expected.begin(), expected.end(),
              [](const CureRow &a, const CureRow &b) { return a.StarTime < b.StarTime; });
    for (int i = 0; i < after.size(); ++i)
        QCOMPARE(restoredValues(after.at(i)), restoredValues(expected.at(i)));
    // This checks the remark by itself, so a failure here points at the remark and not at some
    // other column.
    QVERIFY(std::any_of(after.cbegin(), after.cend(), [&](const CureRow &r) { return r.Memo == remark; }));
}

// QTEST_GUILESS_MAIN runs the test without creating a GUI application.
QTEST_GUILESS_MAIN(TstArchiveCli)
#include "tst_archive_cli.moc"
