// Record files that exist without a row are never replaced, and an empty database file beside
// patient directories is reported rather than started afresh: real mirvale-cli processes on a
// real program directory.
#include "cli/clihome.h"
#include "cli/clirun.h"
#include "common/fileutil.h"
#include "common/programdir.h"
#include "store/database.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirvale;
using namespace mirvale::test;

// Each test makes a fresh program directory inside the shared temporary directory and drives it
// only through separate mirvale-cli processes, then opens the database itself to check what they
// left behind.
class TstRecordFiles : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    // Builds a family B storage of single-mode records, placed under the temporary directory. On
    // success it returns the storage path; on failure it returns an empty string, which callers
    // test with isEmpty().
    QString makeStorage(const ProgramDir &dir, const QString &name, int records)
    {
        const QString storage = m_tmp.filePath(name);
        const Run made = cli(dir, {QStringLiteral("make-storage"), QStringLiteral("--family"), QStringLiteral("B"),
                                   QStringLiteral("--modes"), QStringLiteral("1"), QStringLiteral("--records"),
                                   QString::number(records), storage});
        return made.code == 0 ? storage : QString();
    }

private slots:
    void fileWithoutRowIsKept();
    void emptyDatabaseBesidePatients();
    void emptyDatabaseWithoutPatients();
};

// Files 1 and 3 are laid down before the patient exists, so the free numbers lie both between and
// after them. Three imported records must then land on 2, 4 and 5 rather than overwrite the old
// files.
void TstRecordFiles::fileWithoutRowIsKept()
{
    const ProgramDir dir = freshHome(m_tmp);
    // A patient directory that holds record files already (left by an earlier database) is
    // adopted by a new patient of that ID.
    const QString patientDir = dir.patientDir(QStringLiteral("AB-12"));
    QVERIFY(ensureDirectory(patientDir));
    const QString old1 = patientDir + QStringLiteral("/20240305-1.dat");
    const QString old3 = patientDir + QStringLiteral("/20240305-3.dat");
    for (const QString &f : {old1, old3}) {
        QFile file(f);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("an earlier record") > 0);
    }
    QCOMPARE(cli(dir, {QStringLiteral("patient"), QStringLiteral("add"), QStringLiteral("--id"),
                       QStringLiteral("AB-12"), QStringLiteral("--name"), QStringLiteral("Ann")})
                 .code,
             0);
    const QString storage = makeStorage(dir, QStringLiteral("storage1"), 3);
    QVERIFY(!storage.isEmpty());
    const Run imported = cli(dir, {QStringLiteral("import"), QStringLiteral("--id"), QStringLiteral("AB-12"), storage});
    QVERIFY2(imported.code == 0, qPrintable(imported.err));
    // The import prints "added", a tab, the count and a further tab-separated field; only the
    // count of 3 is pinned here.
    QVERIFY(imported.out.startsWith(QStringLiteral("added\t3\t")));
    // The earlier files are untouched; the new records took the free names.
    QCOMPARE(contentOf(old1), QByteArray("an earlier record"));
    QCOMPARE(contentOf(old3), QByteArray("an earlier record"));
    Database db(QStringLiteral("check"));
    QCOMPARE(db.open(dir.database()), Database::OpenResult::Ok);
    const QList<Row> rows = db.rows(QStringLiteral("select * from CureInfo_Table order by CureNo"));
    QCOMPARE(rows.size(), 3);
    QStringList names;
    for (const Row &r : rows) {
        const QString name = r.value(QStringLiteral("TFileName")).toString();
        // The file name's suffix must equal the row's CureNo, so the record number itself skipped
        // the taken names.
        QCOMPARE(name, QStringLiteral("20240305-%1").arg(r.value(QStringLiteral("CureNo")).toInt()));
        // 10024 bytes is one whole page of the mode-1 records that makeStorage asks for.
        QCOMPARE(QFileInfo(patientDir + QLatin1Char('/') + name + QStringLiteral(".dat")).size(), qint64(10024));
        names << name;
    }
    QCOMPARE(names,
             (QStringList{QStringLiteral("20240305-2"), QStringLiteral("20240305-4"), QStringLiteral("20240305-5")}));
}

// One record is imported first, so the patient directory is not empty when the database file is
// truncated to zero bytes.
void TstRecordFiles::emptyDatabaseBesidePatients()
{
    const ProgramDir dir = freshHome(m_tmp);
    QCOMPARE(cli(dir, {QStringLiteral("patient"), QStringLiteral("add"), QStringLiteral("--id"),
                       QStringLiteral("AB-12"), QStringLiteral("--name"), QStringLiteral("Ann")})
                 .code,
             0);
    const QString storage = makeStorage(dir, QStringLiteral("storage2"), 1);
    QCOMPARE(cli(dir, {QStringLiteral("import"), QStringLiteral("--id"), QStringLiteral("AB-12"), storage}).code, 0);
    const QStringList records = QDir(dir.patientDir(QStringLiteral("AB-12"))).entryList(QDir::Files);
    QCOMPARE(records.size(), 1);
    QVERIFY(QFile::resize(dir.database(), 0));

    const QList<QStringList> commands = {
        {QStringLiteral("init")},
        {QStringLiteral("patient"), QStringLiteral("add"), QStringLiteral("--id"), QStringLiteral("AB-12"),
         QStringLiteral("--name"), QStringLiteral("Ann")},
        {QStringLiteral("import"), QStringLiteral("--id"), QStringLiteral("AB-12"), storage},
        {QStringLiteral("patient"), QStringLiteral("list")},
    };
    // The list includes init, so even an explicit init must refuse. Each command must exit 1 and
    // name the empty file, the patient ID and the leftover data, rather than build a new schema
    // over it.
    for (const QStringList &args : commands) {
        const Run r = cli(dir, args);
        QVERIFY2(r.code == 1, qPrintable(args.join(QLatin1Char(' ')) + QStringLiteral(": ") + r.out));
        QVERIFY2(r.err.contains(QStringLiteral("is empty")) && r.err.contains(QStringLiteral("AB-12")) &&
                     r.err.contains(QStringLiteral("still there")),
                 qPrintable(r.err));
    }
    // Nothing was started afresh: the database file is still empty, the record still there.
    QCOMPARE(QFileInfo(dir.database()).size(), qint64(0));
    // Comparing the whole listing catches both a removed record and any file added by the refused
    // import.
    QCOMPARE(QDir(dir.patientDir(QStringLiteral("AB-12"))).entryList(QDir::Files), records);
}

void TstRecordFiles::emptyDatabaseWithoutPatients()
{
    // An empty file and no patient directory: a new database, as before.
    const ProgramDir dir = freshHome(m_tmp);
    // Same truncation as above, but no patient was ever added, so nothing on disk would be lost by
    // starting over.
    QVERIFY(QFile::resize(dir.database(), 0));
    const Run init = cli(dir, {QStringLiteral("init")});
    QVERIFY2(init.code == 0, qPrintable(init.err));
    // A non-zero size shows init wrote a new database into the empty file.
    QVERIFY(QFileInfo(dir.database()).size() > 0);
}

QTEST_GUILESS_MAIN(TstRecordFiles)
#include "tst_recordfiles.moc"
