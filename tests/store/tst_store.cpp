/*
 * Tests the storage layer. DataModule start-up prepares the program's directories and brings the
 * SQLite database up to the schema defined in code, migrating older tables while keeping their
 * rows. Further tests cover Database's table helpers, its direct row cursor with bound values, the
 * backup-directory setting kept in an ini file, and RowInserter. Each test works in its own
 * temporary home directory. The schema actually built is compared as text, table by table with
 * column types and index names, against the TableDef list. Older databases are laid down through a
 * separate Qt SQL connection, which is closed and removed before DataModule opens the same file.
 */
#include "common/fileutil.h"
#include "store/datamodule.h"
#include "store/schemaupdate.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirvale;

namespace {

// The schema as SQLite describes it: table -> "name TYPE, ..." and index -> "table(fields)".
QStringList describeSchema(Database &db)
{
    QStringList out;
    // sqlite_master lists every table in the file, so any table left over, such as a half-built
    // copy, makes the schema comparison fail.
    const auto tables = db.rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"));
    for (const Row &t : tables) {
        const QString name = t.value(QStringLiteral("name")).toString();
        QStringList cols;
        for (const FieldDef &f : db.fields(name))
            cols << f.name + QLatin1Char(' ') + sqlType(f);
        out << name + QStringLiteral(": ") + cols.join(QStringLiteral(", "));
        // expectedSchema sorts index names, so the comparison matches only if indexNames lists the
        // same names in sorted order.
        for (const QString &index : db.indexNames(name))
            out << QStringLiteral("  index ") + index;
    }
    return out;
}

// Builds the same text from the code's TableDef list; using sqlType on both sides keeps the
// declared types in the same spelling.
QStringList expectedSchema()
{
    QStringList out;
    std::vector<const TableDef *> tables = schema::allTables();
    // Sorted by name to line up with the ORDER BY name in describeSchema.
    std::sort(tables.begin(), tables.end(), [](const TableDef *a, const TableDef *b) { return a->name < b->name; });
    for (const TableDef *t : tables) {
        QStringList cols;
        for (const FieldDef &f : t->fields)
            cols << f.name + QLatin1Char(' ') + sqlType(f);
        out << t->name + QStringLiteral(": ") + cols.join(QStringLiteral(", "));
        QStringList indexes;
        for (const IndexDef &i : t->indexes)
            indexes << i.name;
        indexes.sort();
        for (const QString &i : indexes)
            out << QStringLiteral("  index ") + i;
    }
    return out;
}

void runSql(const QString &file, const QStringList &statements)
{
    {
        // The connection lives in the inner scope so every handle to it is destroyed before
        // removeDatabase, which Qt requires before it will drop the named connection cleanly.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery q(db);
        for (const QString &s : statements)
            QVERIFY2(q.exec(s), qPrintable(s));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
}

} // namespace

class TstStore : public QObject
{
    Q_OBJECT

private slots:
    void freshStartCreatesDirectoriesAndSchema();
    void secondStartOnlyRecreatesTemporaryTables();
    void olderDatabaseIsMigratedWithRowsIntact();
    void versionTypeWidth_data();
    void versionTypeWidth();
    void failedMigrationStepLeavesTableUntouched();
    void foreignFileIsNeverTouched();
    void backupDirectory_data();
    void backupDirectory();
    void tableOperations();
    void rowsReadStraightGiveTheQueryValues_data();
    void rowsReadStraightGiveTheQueryValues();
    void rowsReadStraightTakeBoundValues();
    void insertedRowsThroughOneStatement();
};

void TstStore::freshStartCreatesDirectoriesAndSchema()
{
    QTemporaryDir home;
    ProgramDir dir(home.path());
    // The three directories are made by hand so that files can be placed in them before start-up.
    QVERIFY(ensureDirectory(dir.temp()) && ensureDirectory(dir.tmpda()) && ensureDirectory(dir.tempEsk()));
    for (const QString &f : {dir.temp() + QStringLiteral("/old.txt"), dir.tmpda() + QStringLiteral("/1.ECG"),
                             dir.tempEsk() + QStringLiteral("/keep.txt")}) {
        // Opening for writing creates an empty file, and the QFile closes when it goes out of
        // scope on each pass.
        QFile file(f);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    DataModule dm(dir);
    QString error;
    // Start-up must create the listed directories and the database file. It also empties temp and
    // tmpda, while the file in tempEsk survives, as the checks below show.
    QCOMPARE(dm.startUp(&error), DataModule::Status::Ok);
    for (const QString &d : {dir.lan(), dir.temp(), dir.ecgData(), dir.tmpda(), dir.pic()})
        QVERIFY2(QFileInfo(d).isDir(), qPrintable(d));
    QVERIFY(!QFileInfo::exists(dir.temp() + QStringLiteral("/old.txt")));
    QVERIFY(!QFileInfo::exists(dir.tmpda() + QStringLiteral("/1.ECG")));
    QVERIFY(QFileInfo::exists(dir.tempEsk() + QStringLiteral("/keep.txt")));
    QVERIFY(QFileInfo::exists(dir.database()));
    QCOMPARE(describeSchema(dm.db()), expectedSchema());
    // The temporary record list's indexes carry the table's name; the others keep theirs.
    QVERIFY(dm.db().indexNames(QStringLiteral("CureInfo_tmp")).contains(QStringLiteral("CureInfo_tmp_IndexStar")));
    QVERIFY(dm.db().indexNames(QStringLiteral("CureInfo_Table")).contains(QStringLiteral("IndexStar")));
}

void TstStore::secondStartOnlyRecreatesTemporaryTables()
{
    QTemporaryDir home;
    ProgramDir dir(home.path());
    {
        DataModule dm(dir);
        QCOMPARE(dm.startUp(nullptr), DataModule::Status::Ok);
        Database &db = dm.db();
        QVERIFY(db.exec(QStringLiteral("INSERT INTO Patient_Table (Indexno, CaseID, Name) VALUES (1, 'A1', 'Ann')")));
        QVERIFY(db.exec(QStringLiteral("INSERT INTO CurePrt_tmp (ItemNo, Hr) VALUES (1, 70)")));
        QVERIFY(db.exec(QStringLiteral("INSERT INTO EventInfo_Table (IndexNo, EventNo) VALUES (1, 2)")));
        // Each of the four tables gets one row; the replace changes the column only in
        // CureInfo_tmp's statement, which takes CureNo in place of ItemNo.
        for (const char *t : {"CureInfo_tmp", "ECGR_tmp", "Arr_tmp", "TotArr_tmp"})
            QVERIFY(db.exec(
                QStringLiteral("INSERT INTO %1 (ItemNo) VALUES (5)")
                    .arg(QLatin1String(t))
                    .replace(QStringLiteral("CureInfo_tmp (ItemNo)"), QStringLiteral("CureInfo_tmp (CureNo)"))));
    }
    DataModule dm(dir);
    QCOMPARE(dm.startUp(nullptr), DataModule::Status::Ok);
    Database &db = dm.db();
    // lastSchemaStatements holds what the second start ran; every statement must concern one of
    // the four recreated tables.
    for (const QString &s : dm.lastSchemaStatements()) {
        const bool temporary = s.contains(QLatin1String("CureInfo_tmp")) || s.contains(QLatin1String("ECGR_tmp")) ||
                               s.contains(QLatin1String("Arr_tmp")) || s.contains(QLatin1String("TotArr_tmp"));
        QVERIFY2(temporary, qPrintable(s));
    }
    for (const char *t : {"CureInfo_tmp", "ECGR_tmp", "Arr_tmp", "TotArr_tmp"})
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(t))).toInt(), 0);
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM Patient_Table")).toInt(), 1);
    // CurePrt_tmp keeps its row despite its suffix, because only the four named tables are
    // recreated and emptied.
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM CurePrt_tmp")).toInt(), 1);
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM EventInfo_Table")).toInt(), 1);
}

void TstStore::olderDatabaseIsMigratedWithRowsIntact()
{
    QTemporaryDir home;
    ProgramDir dir(home.path());
    QVERIFY(ensureDirectory(dir.ecgData()));
    // The old layout has Hight where the schema has Height, and it stores Age, Height and Weight
    // as text. Its CureInfo_Table lacks VersionType, Spo2Idx, FilterMode and RecordType. After
    // start-up the schema must match expectedSchema exactly.
    runSql(dir.database(),
           {QStringLiteral(
                "CREATE TABLE Patient_Table (Indexno INTEGER, CaseID NVARCHAR(30), Name NVARCHAR(30), Sex INTEGER, "
                "SexN VARCHAR(12), Age VARCHAR(10), Blood VARCHAR(5), Phone VARCHAR(15), Hight VARCHAR(10), "
                "Weight VARCHAR(10), Memo VARCHAR(200))"),
            QStringLiteral(
                "INSERT INTO Patient_Table VALUES (1, 'P1', '王芳', 1, '女', '45', 'A', '555', '170.5', '60', 'memo')"),
            QStringLiteral(
                "INSERT INTO Patient_Table VALUES (2, 'P2', 'Bo', 2, 'M', '', NULL, NULL, ' 180 ', '82.25', NULL)"),
            QStringLiteral(
                "CREATE TABLE CureInfo_Table (CureNo INTEGER, IndexNo INTEGER, StarTime DATETIME, CLTime INTEGER, "
                "Mode INTEGER, ModeName VARCHAR(20), JH_reNo INTEGER, JH_re VARCHAR(80), Hr INTEGER, "
                "TFileName VARCHAR(20), DeviceType INTEGER, Memo VARCHAR(200))"),
            QStringLiteral("INSERT INTO CureInfo_Table VALUES (1, 1, '2011-03-12 08:05:09', 600, 5, 'm', 0, 'ok', 72, "
                           "'20110312-1', 13, 'note')"),
            QStringLiteral("CREATE TABLE CureInfo_tmp (CureNo INTEGER)"),
            QStringLiteral("INSERT INTO CureInfo_tmp VALUES (9)")});
    DataModule dm(dir);
    QString error;
    QCOMPARE(dm.startUp(&error), DataModule::Status::Ok);
    Database &db = dm.db();
    QCOMPARE(describeSchema(db), expectedSchema());
    const QList<Row> patients = db.rows(QStringLiteral("SELECT * FROM Patient_Table ORDER BY Indexno"));
    QCOMPARE(patients.size(), 2);
    QCOMPARE(patients[0].value(QStringLiteral("Name")).toString(), QStringLiteral("王芳"));
    // Migrated text becomes numbers: '45' reads as 45.0, the renamed Hight value carries over as
    // Height 170.5, and ' 180 ' with spaces becomes 180.
    QCOMPARE(patients[0].value(QStringLiteral("Age")).toDouble(), 45.0);
    QCOMPARE(patients[0].value(QStringLiteral("Height")).toDouble(), 170.5);
    QCOMPARE(patients[0].value(QStringLiteral("Weight")).toDouble(), 60.0);
    QCOMPARE(patients[0].value(QStringLiteral("Memo")).toString(), QStringLiteral("memo"));
    // An empty Age string becomes NULL rather than 0.
    QVERIFY(patients[1].value(QStringLiteral("Age")).isNull());
    QCOMPARE(patients[1].value(QStringLiteral("Height")).toDouble(), 180.0);
    QCOMPARE(patients[1].value(QStringLiteral("Weight")).toDouble(), 82.25);
    const QList<Row> records = db.rows(QStringLiteral("SELECT * FROM CureInfo_Table"));
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0].value(QStringLiteral("StarTime")).toString(), QStringLiteral("2011-03-12 08:05:09"));
    QCOMPARE(records[0].value(QStringLiteral("TFileName")).toString(), QStringLiteral("20110312-1"));
    QCOMPARE(records[0].value(QStringLiteral("Memo")).toString(), QStringLiteral("note"));
    QCOMPARE(records[0].value(QStringLiteral("DeviceType")).toInt(), 13);
    // A column added by the migration is NULL in existing rows.
    QVERIFY(records[0].value(QStringLiteral("RecordType")).isNull());
    // CureInfo_tmp is one of the recreated tables, so its old row is gone.
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM CureInfo_tmp")).toInt(), 0);
}

void TstStore::versionTypeWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("narrower") << 8;
    QTest::newRow("wider") << 40;
}

// Whether the old VersionType column is narrower (8) or wider (40) than the schema's 12, start-up
// rebuilds it to VARCHAR(12) and the stored value survives.
void TstStore::versionTypeWidth()
{
    QFETCH(int, width);
    QTemporaryDir home;
    ProgramDir dir(home.path());
    QVERIFY(ensureDirectory(dir.ecgData()));
    runSql(dir.database(),
           {QStringLiteral(
                "CREATE TABLE CureInfo_Table (CureNo INTEGER, IndexNo INTEGER, StarTime DATETIME, CLTime INTEGER, "
                "Mode INTEGER, ModeName VARCHAR(20), JH_reNo INTEGER, JH_re VARCHAR(80), Hr INTEGER, "
                "TFileName VARCHAR(20), DeviceType INTEGER, VersionType VARCHAR(%1), Spo2Idx INTEGER, "
                "Memo VARCHAR(200), FilterMode INTEGER, RecordType INTEGER)")
                .arg(width),
            QStringLiteral("INSERT INTO CureInfo_Table (CureNo, IndexNo, VersionType) VALUES (3, 4, '1.2')")});
    DataModule dm(dir);
    QCOMPARE(dm.startUp(nullptr), DataModule::Status::Ok);
    QCOMPARE(sqlType(*schema::cureInfoTable().field(QStringLiteral("VersionType"))), QStringLiteral("VARCHAR(12)"));
    const auto fields = dm.db().fields(QStringLiteral("CureInfo_Table"));
    // Index 11 is where VersionType sits in the column list declared above, counting CureNo as 0.
    QCOMPARE(fields.at(11).size, 12);
    QCOMPARE(dm.db().scalar(QStringLiteral("SELECT VersionType FROM CureInfo_Table WHERE CureNo = 3")).toString(),
             QStringLiteral("1.2"));
}

void TstStore::failedMigrationStepLeavesTableUntouched()
{
    QTemporaryDir home;
    ProgramDir dir(home.path());
    QVERIFY(ensureDirectory(dir.ecgData()));
    // A view in the way of the rebuild makes the step fail half-way.
    runSql(dir.database(),
           {QStringLiteral(
                "CREATE TABLE Patient_Table (Indexno INTEGER, CaseID NVARCHAR(30), Name NVARCHAR(30), Sex INTEGER, "
                "SexN VARCHAR(12), Age VARCHAR(10), Blood VARCHAR(5), Phone VARCHAR(15), Height VARCHAR(10), "
                "Weight VARCHAR(10), Memo VARCHAR(200))"),
            QStringLiteral("INSERT INTO Patient_Table (Indexno, CaseID, Age) VALUES (1, 'X', '33')"),
            QStringLiteral("CREATE VIEW Patient_Table_rebuild AS SELECT 1")});
    DataModule dm(dir);
    QString error;
    // Start-up reports SchemaFailed instead of Ok and fills the error text passed in.
    QCOMPARE(dm.startUp(&error), DataModule::Status::SchemaFailed);
    QVERIFY(!error.isEmpty());
    const auto fields = dm.db().fields(QStringLiteral("Patient_Table"));
    // Index 5 is Age in the column list declared above.
    QCOMPARE(fields.at(5).type, FieldType::String); // Age still text: the step was rolled back
    QCOMPARE(dm.db().scalar(QStringLiteral("SELECT Age FROM Patient_Table")).toString(), QStringLiteral("33"));
}

void TstStore::foreignFileIsNeverTouched()
{
    QTemporaryDir home;
    ProgramDir dir(home.path());
    QVERIFY(ensureDirectory(dir.ecgData()));
    // Content that is not an SQLite file at the database path must make start-up stop.
    const QByteArray content = QByteArray("ABSDB file of an old installation").repeated(100);
    {
        QFile f(dir.database());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    DataModule dm(dir);
    QString error;
    // Start-up stops with NotADatabase and names the file in the error. The bytes read back
    // afterwards show nothing was written to it.
    QCOMPARE(dm.startUp(&error), DataModule::Status::NotADatabase);
    QVERIFY(error.contains(QLatin1String("Info.abs")));
    QFile f(dir.database());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), content);
}

void TstStore::backupDirectory_data()
{
    QTest::addColumn<QString>("iniText");
    QTest::addColumn<bool>("expectStored");
    QTest::newRow("no file") << QString() << false;
    // The %1 is replaced by a directory that exists; a missing file, a missing directory and an
    // empty value all fall back to defaultBackupDir.
    QTest::newRow("existing dir") << QStringLiteral("[Path]\r\nBKpath=%1\r\n") << true;
    QTest::newRow("missing dir") << QStringLiteral("[Path]\r\nBKpath=/no/such/dir/here\r\n") << false;
    QTest::newRow("empty") << QStringLiteral("[path]\r\nbkpath=\r\n") << false;
}

void TstStore::backupDirectory()
{
    QFETCH(QString, iniText);
    QFETCH(bool, expectStored);
    QTemporaryDir home;
    ProgramDir dir(home.path());
    const QString target = home.filePath(QStringLiteral("backups"));
    QVERIFY(ensureDirectory(target));
    if (!iniText.isNull()) {
        QFile f(dir.backupIni());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Only the row that carries %1 gets the real directory put in; the others are written as
        // they stand.
        f.write((iniText.contains(QLatin1String("%1")) ? iniText.arg(target) : iniText).toUtf8());
    }
    DataModule dm(dir);
    dm.loadBackupDir();
    QCOMPARE(dm.backupDir(), expectStored ? target : DataModule::defaultBackupDir());
    // In every row, saving the target and loading it into a fresh DataModule must give it back,
    // even where no ini file existed before.
    QVERIFY(dm.saveBackupDir(target));
    DataModule again(dir);
    again.loadBackupDir();
    QCOMPARE(again.backupDir(), target);
}

void TstStore::tableOperations()
{
    QTemporaryDir home;
    DataModule dm{ProgramDir(home.path())};
    QCOMPARE(dm.startUp(nullptr), DataModule::Status::Ok);
    Database &db = dm.db();
    const TableDef &cure = schema::cureInfoTable();
    const QDateTime t0(QDate(2011, 3, 12), QTime(8, 5, 9));
    // CureNo i + 1 starts 600 i seconds before t0, so CureNo 3 is the earliest, 20 minutes before.
    for (int i = 0; i < 3; ++i)
        QVERIFY(db.insert(cure, {{QStringLiteral("CureNo"), i + 1},
                                 {QStringLiteral("IndexNo"), 7},
                                 {QStringLiteral("StarTime"), t0.addSecs(-600 * i)},
                                 {QStringLiteral("RecordType"), 0},
                                 {QStringLiteral("Mode"), 5}}));
    // A row for another IndexNo that shares CureNo 1 and t0 must be left out of the IndexNo 7
    // queries.
    QVERIFY(db.insert(
        cure, {{QStringLiteral("CureNo"), 1}, {QStringLiteral("IndexNo"), 8}, {QStringLiteral("StarTime"), t0}}));

    // The values match the leading fields of the named index, here IndexNo = 7. Rows come back by
    // start time, ascending by default, and Qt::DescendingOrder reverses them.
    const QList<Row> ofSeven = db.rowsWithPrefix(cure, QStringLiteral("IndexStar"), {7});
    QCOMPARE(ofSeven.size(), 3);
    QCOMPARE(ofSeven.first().value(QStringLiteral("CureNo")).toInt(), 3); // oldest first
    QCOMPARE(ofSeven.first().value(QStringLiteral("StarTime")).toString(), QStringLiteral("2011-03-12 07:45:09"));
    QCOMPARE(db.rowsWithPrefix(cure, QStringLiteral("IndexStar"), {7}, Qt::DescendingOrder)
                 .first()
                 .value(QStringLiteral("CureNo"))
                 .toInt(),
             1);

    // The key values are matched in the order of the index's fields; changing only the third value
    // to 1 finds nothing.
    const auto found = db.findByKey(cure, QStringLiteral("IndexStarReal0"), {7, t0, 0, 5});
    QVERIFY(found);
    QCOMPARE(found->value(QStringLiteral("CureNo")).toInt(), 1);
    QVERIFY(!db.findByKey(cure, QStringLiteral("IndexStarReal0"), {7, t0, 1, 5}));

    // Named placeholders take their values from the map, keyed without the colon.
    QCOMPARE(db.scalar(QStringLiteral("select Max(CureNo) from CureInfo_Table where IndexNo=:no"),
                       {{QStringLiteral("no"), 7}})
                 .toInt(),
             3);
    // The second map holds the values to set, and the third selects the rows. The quote and
    // percent sign in the memo text must reach the column unchanged.
    QVERIFY(db.update(cure, {{QStringLiteral("Memo"), QStringLiteral("it's 100%")}},
                      {{QStringLiteral("IndexNo"), 7}, {QStringLiteral("CureNo"), 2}}));
    QCOMPARE(db.scalar(QStringLiteral("select Memo from CureInfo_Table where CureNo=2 and IndexNo=7")).toString(),
             QStringLiteral("it's 100%"));
    // Removing by IndexNo alone deletes all three IndexNo 7 rows, leaving only the IndexNo 8 row.
    QVERIFY(db.remove(cure, {{QStringLiteral("IndexNo"), 7}}));
    QCOMPARE(db.scalar(QStringLiteral("select Count(*) from CureInfo_Table")).toInt(), 1);

    // Case-insensitive look-up on a text key.
    QVERIFY(db.insert(schema::patientTable(),
                      {{QStringLiteral("Indexno"), 1}, {QStringLiteral("CaseID"), QStringLiteral("AB-12")}}));
    QVERIFY(db.findByKey(schema::patientTable(), QStringLiteral("CaseID"), {QStringLiteral("ab-12")}));
    // A failing statement returns false, and lastError carries the database's message, which names
    // the missing table.
    QVERIFY(!db.exec(QStringLiteral("select * from NoSuchTable")));
    QVERIFY(db.lastError().contains(QLatin1String("NoSuchTable")));
}

void TstStore::rowsReadStraightGiveTheQueryValues_data()
{
    QTest::addColumn<QString>("literal");
    // The column in the test has no declared type, so SQLite keeps each literal in its own storage
    // class: integer, real, text, null or blob.
    QTest::newRow("integer") << "42";
    QTest::newRow("negative") << "-7";
    QTest::newRow("large integer") << "5000000000";
    QTest::newRow("whole real") << "30.0";
    QTest::newRow("real") << "12.5";
    QTest::newRow("digits as text") << "'12'";
    QTest::newRow("text") << "'abc'";
    QTest::newRow("digits and letters") << "'12abc'";
    QTest::newRow("empty text") << "''";
    QTest::newRow("non-Latin text") << QStringLiteral("'张三 😀'");
    QTest::newRow("null") << "NULL";
    QTest::newRow("blob") << "x'41424300'";
}

// Values read by column index straight from SQLite convert as the query's values convert.
void TstStore::rowsReadStraightGiveTheQueryValues()
{
    QFETCH(QString, literal);
    QTemporaryDir home;
    Database db(QStringLiteral("cursor"));
    QCOMPARE(db.open(home.filePath(QStringLiteral("c.db"))), Database::OpenResult::Ok);
    QVERIFY(db.exec(QStringLiteral("create table t (v)")));
    QVERIFY(db.exec(QStringLiteral("insert into t values (%1)").arg(literal)));
    auto query = db.select(QStringLiteral("select v from t"));
    QVERIFY(query && query->next());
    // The value read through the Qt query is the reference, and each RowCursor accessor must agree
    // with the matching QVariant conversion.
    const QVariant expected = query->value(0);
    int rows = 0;
    const auto failed = db.forEachRow(QStringLiteral("select v from t"), [&](const RowCursor &row) {
        ++rows;
        QCOMPARE(row.isNull(0), expected.isNull());
        QCOMPARE(row.integer(0), expected.toInt());
        QCOMPARE(row.text(0), expected.toString());
        // A null is checked only with isNull, so the variant types of two nulls are not compared.
        if (expected.isNull())
            QVERIFY(row.value(0).isNull());
        else
            QCOMPARE(row.value(0), expected);
    });
    // forEachRow gives back nothing on success, and on failure an error whose message comes from
    // the database.
    QVERIFY(!failed);
    QCOMPARE(rows, 1);
    // A statement the database refuses comes back as the reason.
    const auto refused = db.forEachRow(QStringLiteral("select nothing from nowhere"), [](const RowCursor &) {});
    QVERIFY(refused);
    QVERIFY(refused->message.contains(QLatin1String("nowhere")));
}

// Bound values pick the rows as they would through a query; values that do not fit the
// statement's placeholders are refused before it runs.
void TstStore::rowsReadStraightTakeBoundValues()
{
    QTemporaryDir home;
    Database db(QStringLiteral("bound"));
    QCOMPARE(db.open(home.filePath(QStringLiteral("b.db"))), Database::OpenResult::Ok);
    QVERIFY(db.exec(QStringLiteral("create table t (n integer, r real, s text)")));
    QVERIFY(db.exec(QStringLiteral("insert into t values (1, 1.5, '张三'), (2, 2.5, 'O''Neil; drop table t'), "
                                   "(3, NULL, NULL), (5000000000, 0, 'x')")));
    // Runs the filtered select with the bound values and returns the n column in order. When
    // forEachRow reports an error it returns {-1}, so a refusal compares like any other result.
    const auto picked = [&](const QString &where, const QVariantList &params) {
        QList<qint64> ns;
        const auto failed = db.forEachRow(QStringLiteral("select n from t where ") + where + QStringLiteral(" order by n"),
                                          params, [&](const RowCursor &row) { ns << row.value(0).toLongLong(); });
        return failed ? QList<qint64>{-1} : ns;
    };
    QCOMPARE(picked(QStringLiteral("n = ?"), {2}), QList<qint64>{2});
    // The value exceeds 32 bits, so it is bound as qint64 to reach the stored 64-bit integer.
    QCOMPARE(picked(QStringLiteral("n = ?"), {qint64(5000000000)}), QList<qint64>{5000000000});
    QCOMPARE(picked(QStringLiteral("r > ?"), {1.6}), QList<qint64>{2});
    QCOMPARE(picked(QStringLiteral("s = ?"), {QStringLiteral("张三")}), QList<qint64>{1});
    // The quote and semicolon are matched as plain text, and the table still exists for the checks
    // that follow.
    QCOMPARE(picked(QStringLiteral("s = ?"), {QStringLiteral("O'Neil; drop table t")}), QList<qint64>{2});
    // IS also matches NULL, so a null QVariant picks row 3, which = would never match.
    QCOMPARE(picked(QStringLiteral("s is ?"), {QVariant()}), QList<qint64>{3});
    QCOMPARE(picked(QStringLiteral("n > ? and n < ?"), {1, 4}), (QList<qint64>{2, 3}));
    // Too few, too many and values of another kind.
    QCOMPARE(picked(QStringLiteral("n > ? and n < ?"), {1}), QList<qint64>{-1});
    QCOMPARE(picked(QStringLiteral("n = ?"), {1, 2}), QList<qint64>{-1});
    QCOMPARE(picked(QStringLiteral("n = ?"), {QDate(2024, 1, 1)}), QList<qint64>{-1});
    // lastError holds the text of the latest refusal, here the rejected QDate.
    QVERIFY(db.lastError().contains(QLatin1String("parameters")));
    // A condition with no placeholders and an empty list returns all four rows.
    QCOMPARE(picked(QStringLiteral("1"), {}).size(), 4);
}

void TstStore::insertedRowsThroughOneStatement()
{
    QTemporaryDir home;
    ProgramDir dir(home.path());
    DataModule dm(dir);
    QCOMPARE(dm.startUp(nullptr), DataModule::Status::Ok);
    // Each insert takes a map of column to value for the patient table. Columns left out come back
    // NULL, as the first row's Name shows.
    RowInserter inserter(dm.db(), schema::patientTable());
    // Rows naming other columns than the one before are inserted as well.
    QVERIFY(inserter.insert({{QStringLiteral("Indexno"), 1}, {QStringLiteral("CaseID"), QStringLiteral("A")}}));
    QVERIFY(inserter.insert({{QStringLiteral("Indexno"), 2}, {QStringLiteral("CaseID"), QStringLiteral("B")}}));
    QVERIFY(inserter.insert({{QStringLiteral("Indexno"), 3},
                             {QStringLiteral("CaseID"), QStringLiteral("C")},
                             {QStringLiteral("Name"), QStringLiteral("Cy")}}));
    const QList<Row> rows =
        dm.db().rows(QStringLiteral("select Indexno, CaseID, Name from Patient_Table order by Indexno"));
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[1].value(QStringLiteral("CaseID")).toString(), QStringLiteral("B"));
    QCOMPARE(rows[2].value(QStringLiteral("Name")).toString(), QStringLiteral("Cy"));
    QVERIFY(rows[0].value(QStringLiteral("Name")).isNull());
}

QTEST_GUILESS_MAIN(TstStore)
#include "tst_store.moc"
