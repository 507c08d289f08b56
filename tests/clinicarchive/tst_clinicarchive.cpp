// The clinic archive on a real PostgreSQL server: a throw-away cluster started on loopback for
// the test case, reached through Qt's QPSQL driver with the password from a libpq pass file.
// mirvale-cli connects a program directory to it, shows its status and disconnects; the schema
// is created once on an empty database, its version guards every opening, and only
// `archive upgrade` changes it, after backing up the rows.
#include "cli/clihome.h"
#include "cli/clirun.h"
#include "clinicarchive/pgcluster.h"
#include "store/archivechoice.h"
#include "store/archiveschema.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using namespace mirvale;
using namespace mirvale::test;

namespace {

// The reason of a failed result, empty for a value (for messages that are built either way).
template <typename T> QString reasonOf(const Expected<T> &result)
{
    return result ? QString() : result.error().message;
}

} // namespace

class TstClinicArchive : public QObject
{
    Q_OBJECT

private:
    PgCluster m_server;
    QTemporaryDir m_tmp;
    int m_databases = 0;

    RunOptions withPassFile() const { return RunOptions().withEnv(QStringLiteral("PGPASSFILE"), m_server.passFile()); }
    // A database of its own for a test, and a program directory connected to it.
    QString newDatabase();
    ProgramDir connectedHome(const QString &db);
    QString store(const QString &name = QStringLiteral("store"));

private slots:
    void initTestCase();
    void passFileGivesThePassword();
    void connectStatusDisconnect();
    void connectRefused_data();
    void connectRefused();
    void newerSchemaRefused();
    void upgradeBacksUpRowsFirst();
    void localDatabaseOfNewerSchemaRefused();
    void patientsOnBothEngines_data();
    void patientsOnBothEngines();
    void windowRefusesWhatItCannotUse();
};

void TstClinicArchive::initTestCase()
{
    if (PgCluster::binDir().isEmpty())
        QSKIP("PostgreSQL server programs missing (/usr/lib/postgresql/*/bin): scripts/install-deps.sh installs "
              "postgresql");
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
}

QString TstClinicArchive::newDatabase()
{
    const QString name = QStringLiteral("archive%1").arg(++m_databases);
    QString error;
    if (!m_server.createDatabase(name, &error))
        QTest::qFail(qPrintable(error), __FILE__, __LINE__);
    return name;
}

QString TstClinicArchive::store(const QString &name)
{
    const QString path = m_tmp.filePath(name);
    QDir().mkpath(path);
    return path;
}

ProgramDir TstClinicArchive::connectedHome(const QString &db)
{
    const ProgramDir home = freshHome(m_tmp);
    const Run r = cli(home, {"archive", "connect", m_server.url(db), "--store", store(QStringLiteral("store-") + db)},
                      withPassFile());
    if (r.code != 0)
        QTest::qFail(qPrintable(r.what()), __FILE__, __LINE__);
    return home;
}

// The driver connects without a password of its own: libpq takes it from the pass file, and
// without one the server refuses the connection.
void TstClinicArchive::passFileGivesThePassword()
{
    QVERIFY2(QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")),
             "Qt's PostgreSQL driver is missing: scripts/install-deps.sh installs libqt6sql6-psql");
    for (const bool withPassFile : {true, false}) {
        if (withPassFile)
            qputenv("PGPASSFILE", QFile::encodeName(m_server.passFile()));
        else
            qputenv("PGPASSFILE", QFile::encodeName(m_tmp.filePath(QStringLiteral("no-such-pgpass"))));
        bool opened = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("probe"));
            db.setHostName(m_server.host());
            db.setPort(m_server.port());
            db.setUserName(m_server.user());
            db.setDatabaseName(m_server.database());
            opened = db.open();
            if (opened) {
                QSqlQuery q(db);
                QVERIFY(q.exec(QStringLiteral("SELECT current_user")) && q.next());
                QCOMPARE(q.value(0).toString(), m_server.user());
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("probe"));
        QCOMPARE(opened, withPassFile);
    }
    qunsetenv("PGPASSFILE");
}

// connect writes archive.ini (no password anywhere) after creating the tables on the empty
// database; status names the engine, the server, the store and the version; disconnect goes
// back to the local database.
void TstClinicArchive::connectStatusDisconnect()
{
    const QString db = newDatabase();
    const ProgramDir home = freshHome(m_tmp);
    Run r = cli(home, {"archive", "status"});
    QVERIFY2(r.code == 0, qPrintable(r.what()));
    QCOMPARE(r.out, QStringLiteral("engine: sqlite\ndatabase: %1\nschema version: %2\n")
                        .arg(home.database())
                        .arg(kArchiveSchemaVersion));

    r = cli(home, {"archive", "connect", m_server.url(db), "--store", store()}, withPassFile());
    QVERIFY2(r.code == 0, qPrintable(r.what()));
    QVERIFY2(r.out.contains(QStringLiteral("created the clinic archive's tables (schema version %1)")
                                .arg(kArchiveSchemaVersion)),
             qPrintable(r.out));
    const QByteArray ini = contentOf(ArchiveChoice::filePath(home));
    QVERIFY2(ini.contains(m_server.url(db).toUtf8()), ini.constData());
    QVERIFY(!ini.contains(m_server.password().toUtf8()));
    QVERIFY(!(r.out + r.err).contains(m_server.password()));

    r = cli(home, {"archive", "status"}, withPassFile());
    QVERIFY2(r.code == 0, qPrintable(r.what()));
    QCOMPARE(r.out, QStringLiteral("engine: postgresql\nserver: %1\nrecord store: %2\nschema version: %3\n")
                        .arg(m_server.url(db), store())
                        .arg(kArchiveSchemaVersion));

    // The shared tables with the columns of the schema, their text keys indexed without case;
    // the viewer's scratch tables are not on the server.
    const auto tables = m_server.psql(db, QStringLiteral("SELECT table_name FROM information_schema.tables WHERE "
                                                         "table_schema = 'public' ORDER BY table_name"));
    QVERIFY2(tables, qPrintable(reasonOf(tables)));
    QCOMPARE(*tables, QStringLiteral("cureinfo_table\nmirvale_schema\npatient_table\n"));
    const auto columns = m_server.psql(
        db, QStringLiteral("SELECT column_name || ' ' || data_type || coalesce('(' || character_maximum_length || ')', "
                           "'') FROM information_schema.columns WHERE table_name = 'patient_table' ORDER BY "
                           "ordinal_position"));
    QVERIFY2(columns, qPrintable(reasonOf(columns)));
    QCOMPARE(*columns, QStringLiteral("indexno integer\ncaseid character varying(30)\nname character varying(30)\n"
                                      "sex integer\nsexn character varying(12)\nage double precision\n"
                                      "blood character varying(5)\nphone character varying(15)\n"
                                      "height double precision\nweight double precision\nmemo character varying(200)\n"));
    const auto starTime = m_server.psql(db, QStringLiteral("SELECT data_type FROM information_schema.columns WHERE "
                                                           "table_name = 'cureinfo_table' AND column_name = 'startime'"));
    QVERIFY(starTime);
    QCOMPARE(*starTime, QStringLiteral("timestamp without time zone\n"));
    const auto caseIndex = m_server.psql(db, QStringLiteral("SELECT indexdef FROM pg_indexes WHERE indexname = 'caseid'"));
    QVERIFY(caseIndex);
    QVERIFY2(caseIndex->contains(QLatin1String("lower((caseid)::text)")), qPrintable(*caseIndex));

    // Connecting a second workstation finds the tables made and leaves them as they are.
    const ProgramDir second = freshHome(m_tmp);
    r = cli(second, {"archive", "connect", m_server.url(db), "--store", store()}, withPassFile());
    QVERIFY2(r.code == 0, qPrintable(r.what()));
    QVERIFY(!r.out.contains(QLatin1String("created")));
    const auto versions = m_server.psql(db, QStringLiteral("SELECT count(*) FROM mirvale_schema"));
    QVERIFY(versions);
    QCOMPARE(*versions, QStringLiteral("1\n"));

    r = cli(home, {"archive", "disconnect"});
    QVERIFY2(r.code == 0, qPrintable(r.what()));
    QVERIFY(!QFileInfo::exists(ArchiveChoice::filePath(home)));
    r = cli(home, {"archive", "status"});
    QVERIFY2(r.code == 0, qPrintable(r.what()));
    QVERIFY(r.out.startsWith(QLatin1String("engine: sqlite\n")));
    r = cli(home, {"patient", "list"});
    QVERIFY2(r.code == 0, qPrintable(r.what()));
}

void TstClinicArchive::connectRefused_data()
{
    QTest::addColumn<QString>("url"); // {port}: the server's, {db}: a database of the test's own
    QTest::addColumn<QString>("storeAs"); // "store", "missing", "file"
    QTest::addColumn<bool>("passFile");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("password in the URL") << "postgresql://clinic:{password}@127.0.0.1:{port}/{db}" << "store" << true << 2
                                         << "must not hold a password: put it in ~/.pgpass";
    QTest::newRow("no such store") << "postgresql://clinic@127.0.0.1:{port}/{db}" << "missing" << true << 1
                                   << "does not exist";
    QTest::newRow("store is a file") << "postgresql://clinic@127.0.0.1:{port}/{db}" << "file" << true << 1
                                     << "is not a directory";
    QTest::newRow("no password") << "postgresql://clinic@127.0.0.1:{port}/{db}" << "store" << false << 1
                                 << "cannot connect to the clinic archive";
    QTest::newRow("no such database") << "postgresql://clinic@127.0.0.1:{port}/nosuchdb" << "store" << true << 1
                                      << "cannot connect to the clinic archive";
    QTest::newRow("nothing listening") << "postgresql://clinic@127.0.0.1:1/{db}" << "store" << true << 1
                                       << "cannot connect to the clinic archive";
}

// A refused connect writes nothing: the program directory stays on its local database.
void TstClinicArchive::connectRefused()
{
    QFETCH(QString, url);
    QFETCH(QString, storeAs);
    QFETCH(bool, passFile);
    QFETCH(int, code);
    QFETCH(QString, message);
    const QString db = newDatabase();
    const ProgramDir home = freshHome(m_tmp);
    QString storePath = store();
    if (storeAs == QLatin1String("missing"))
        storePath = m_tmp.filePath(QStringLiteral("no-such-store"));
    if (storeAs == QLatin1String("file")) {
        storePath = m_tmp.filePath(QStringLiteral("store-file"));
        QVERIFY(writeFileAtomically(storePath, "x"));
    }
    const QString target = QString(url)
                               .replace(QLatin1String("{port}"), QString::number(m_server.port()))
                               .replace(QLatin1String("{db}"), db)
                               .replace(QLatin1String("{password}"), m_server.password());
    RunOptions options = passFile ? withPassFile()
                                  : RunOptions().withEnv(QStringLiteral("PGPASSFILE"),
                                                         m_tmp.filePath(QStringLiteral("no-such-pgpass")));
    const Run r = cli(home, {"archive", "connect", target, "--store", storePath}, options);
    QCOMPARE(r.code, code);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY(!(r.out + r.err).contains(m_server.password()));
    QVERIFY(!QFileInfo::exists(ArchiveChoice::filePath(home)));
    const Run status = cli(home, {"archive", "status"});
    QVERIFY(status.out.startsWith(QLatin1String("engine: sqlite\n")));
}

// An archive that a newer program has upgraded is refused by every opening, with the versions
// named, and nothing in it is changed.
void TstClinicArchive::newerSchemaRefused()
{
    const QString db = newDatabase();
    const ProgramDir home = connectedHome(db);
    const int newer = kArchiveSchemaVersion + 1;
    QVERIFY(m_server.psql(db, QStringLiteral("INSERT INTO mirvale_schema (version) VALUES (%1)").arg(newer)));
    const QString expected = QStringLiteral("the clinic archive has schema version %1, newer than this program's "
                                            "version %2")
                                 .arg(newer)
                                 .arg(kArchiveSchemaVersion);
    Run r = cli(home, {"archive", "status"}, withPassFile());
    QCOMPARE(r.code, 1);
    QVERIFY2(r.out.contains(QStringLiteral("schema version: %1\n").arg(newer)), qPrintable(r.out));
    QVERIFY2(r.err.contains(expected), qPrintable(r.err));
    for (const QStringList &args : QList<QStringList>{{"archive", "upgrade"}, {"patient", "list"}}) {
        r = cli(home, args, withPassFile());
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(expected), qPrintable(r.what()));
    }
    const ProgramDir other = freshHome(m_tmp);
    r = cli(other, {"archive", "connect", m_server.url(db), "--store", store()}, withPassFile());
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(expected), qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(ArchiveChoice::filePath(other)));
    const auto versions = m_server.psql(db, QStringLiteral("SELECT max(version) FROM mirvale_schema"));
    QVERIFY(versions);
    QCOMPARE(*versions, QStringLiteral("%1\n").arg(newer));
}

// An archive of an older schema (here one made before the version table, without a column and
// an index of today's) is refused until `archive upgrade`, which will not run while another
// workstation is connected, and which writes every row to a backup file before it changes
// anything.
void TstClinicArchive::upgradeBacksUpRowsFirst()
{
    const QString db = newDatabase();
    const ProgramDir home = connectedHome(db);
    QVERIFY(m_server.psql(db, QStringLiteral("DROP TABLE mirvale_schema; DROP INDEX indexstar; "
                                             "ALTER TABLE cureinfo_table DROP COLUMN recordtype; "
                                             "INSERT INTO patient_table (indexno, caseid, name, age) "
                                             "VALUES (7, 'PX-7', 'Ada Ward', 41.5)")));
    Run r = cli(home, {"archive", "status"}, withPassFile());
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("the clinic archive has schema version 0 and this program needs version %1: "
                                           "close the program on every workstation, then run mirvale-cli archive "
                                           "upgrade")
                                .arg(kArchiveSchemaVersion)),
             qPrintable(r.err));
    r = cli(home, {"patient", "list"}, withPassFile());
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QLatin1String("archive upgrade")), qPrintable(r.err));

    const QString backupDir = m_tmp.filePath(QStringLiteral("backup-") + db);
    {
        // Another workstation's connection.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("workstation"));
        other.setHostName(m_server.host());
        other.setPort(m_server.port());
        other.setUserName(m_server.user());
        other.setDatabaseName(db);
        qputenv("PGPASSFILE", QFile::encodeName(m_server.passFile()));
        QVERIFY2(other.open(), qPrintable(other.lastError().text()));
        r = cli(home, {"archive", "upgrade", "--backup", backupDir}, withPassFile());
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QLatin1String("1 other connection(s) to the clinic archive are open")), qPrintable(r.err));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("workstation"));
    qunsetenv("PGPASSFILE");
    QVERIFY(!QFileInfo::exists(backupDir));

    // The server may take a moment to end the closed session's process.
    for (int i = 0; i < 100; ++i) {
        r = cli(home, {"archive", "upgrade", "--backup", backupDir}, withPassFile());
        if (r.code == 0 || !r.err.contains(QLatin1String("other connection")))
            break;
        QTest::qWait(100);
    }
    QVERIFY2(r.code == 0, qPrintable(r.what()));
    QVERIFY2(r.out.startsWith(QStringLiteral("upgraded the clinic archive from schema version 0 to %1; its rows were "
                                             "backed up to ")
                                  .arg(kArchiveSchemaVersion)),
             qPrintable(r.out));
    const QStringList backups = QDir(backupDir).entryList({QStringLiteral("archive-backup-v0-*.json")}, QDir::Files);
    QCOMPARE(backups.size(), 1);
    const QJsonObject backup = QJsonDocument::fromJson(contentOf(QDir(backupDir).filePath(backups.first()))).object();
    QCOMPARE(backup.value(QStringLiteral("schemaVersion")).toInt(), 0);
    const QJsonObject patients = backup.value(QStringLiteral("tables")).toObject().value(QStringLiteral("Patient_Table")).toObject();
    QCOMPARE(patients.value(QStringLiteral("rows")).toArray().size(), 1);
    const QJsonArray columns = patients.value(QStringLiteral("columns")).toArray();
    const QJsonArray row = patients.value(QStringLiteral("rows")).toArray().first().toArray();
    QCOMPARE(row.at(columns.toVariantList().indexOf(QStringLiteral("caseid"))).toString(), QStringLiteral("PX-7"));
    QCOMPARE(row.at(columns.toVariantList().indexOf(QStringLiteral("age"))).toDouble(), 41.5);

    r = cli(home, {"archive", "status"}, withPassFile());
    QVERIFY2(r.code == 0, qPrintable(r.what()));
    QVERIFY(r.out.endsWith(QStringLiteral("schema version: %1\n").arg(kArchiveSchemaVersion)));
    const auto restored = m_server.psql(
        db, QStringLiteral("SELECT (SELECT count(*) FROM pg_indexes WHERE indexname = 'indexstar') || ' ' || "
                           "(SELECT data_type FROM information_schema.columns WHERE table_name = 'cureinfo_table' AND "
                           "column_name = 'recordtype')"));
    QVERIFY2(restored, qPrintable(reasonOf(restored)));
    QCOMPARE(*restored, QStringLiteral("1 integer\n"));
    const auto kept = m_server.psql(db, QStringLiteral("SELECT caseid FROM patient_table"));
    QVERIFY(kept);
    QCOMPARE(*kept, QStringLiteral("PX-7\n"));
    r = cli(home, {"archive", "upgrade", "--backup", backupDir}, withPassFile());
    QVERIFY2(r.code == 0, qPrintable(r.what()));
    QCOMPARE(r.out, QStringLiteral("schema version %1 is current: nothing to upgrade\n").arg(kArchiveSchemaVersion));
}

// The local database keeps its schema version too: a file that a newer program wrote is
// refused untouched, and one of this version opens as before.
void TstClinicArchive::localDatabaseOfNewerSchemaRefused()
{
    const ProgramDir home = freshHome(m_tmp, HomeSetup::Initialised, {{"patient", "add", "--id", "L-1", "--name", "Local"}});
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("local"));
        db.setDatabaseName(home.database());
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("PRAGMA user_version")) && q.next());
        QCOMPARE(q.value(0).toInt(), kArchiveSchemaVersion);
        QVERIFY(q.exec(QStringLiteral("PRAGMA user_version = %1").arg(kArchiveSchemaVersion + 1)));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("local"));
    const QByteArray before = contentOf(home.database());
    for (const QStringList &args : QList<QStringList>{{"patient", "list"}, {"init"}}) {
        const Run r = cli(home, args);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("the database has schema version %1, newer than this program's version %2")
                                    .arg(kArchiveSchemaVersion + 1)
                                    .arg(kArchiveSchemaVersion)),
                 qPrintable(r.err));
    }
    QCOMPARE(contentOf(home.database()), before);
}

void TstClinicArchive::patientsOnBothEngines_data()
{
    QTest::addColumn<bool>("clinicArchive");
    QTest::newRow("local database") << false;
    QTest::newRow("clinic archive") << true;
}

// patient add and patient list give the same on both engines: the editor's rules, IDs that
// differ only in case refused as existing, every column read back in the same form; on the
// clinic archive the rows are on the server and the patient's directory in the record store.
void TstClinicArchive::patientsOnBothEngines()
{
    QFETCH(bool, clinicArchive);
    const QString db = clinicArchive ? newDatabase() : QString();
    const ProgramDir home = clinicArchive ? connectedHome(db) : freshHome(m_tmp);
    const RunOptions options = withPassFile();
    Run r = cli(home, {"patient", "add", "--id", "px-1", "--name", "Ann Lee", "--sex", "1", "--age", "41.5", "--blood",
                       "A+", "--phone", "555-0100", "--height", "170.24", "--weight", "60", "--memo", "first visit"},
                options);
    QVERIFY2(r.code == 0, qPrintable(r.what()));
    QCOMPARE(r.out, QStringLiteral("1\tPX-1\n"));
    r = cli(home, {"patient", "add", "--id", "PX-2", "--name", "Bo Ng"}, options);
    QVERIFY2(r.code == 0, qPrintable(r.what()));
    QCOMPARE(r.out, QStringLiteral("2\tPX-2\n"));
    r = cli(home, {"patient", "add", "--id", "Px-1", "--name", "Someone Else"}, options);
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QLatin1String("This patient ID already exists")), qPrintable(r.err));
    r = cli(home, {"patient", "list"}, options);
    QVERIFY2(r.code == 0, qPrintable(r.what()));
    QCOMPARE(r.out, QStringLiteral("1\tPX-1\tAnn Lee\t1\tFemale\t41.5\tA+\t555-0100\t170.2\t60\tfirst visit\n"
                                   "2\tPX-2\tBo Ng\t0\t\t\t\t\t\t\t\n"));
    const QString recordStore = clinicArchive ? m_tmp.filePath(QStringLiteral("store-") + db) : home.ecgData();
    QVERIFY(QFileInfo(recordStore + QStringLiteral("/PX-1")).isDir());
    QVERIFY(QFileInfo(recordStore + QStringLiteral("/PX-2")).isDir());
    if (clinicArchive) {
        QVERIFY(!QFileInfo::exists(home.ecgData() + QStringLiteral("/PX-1")));
        const auto rows = m_server.psql(db, QStringLiteral("SELECT indexno, caseid, name, age FROM patient_table "
                                                           "ORDER BY indexno"));
        QVERIFY2(rows, qPrintable(reasonOf(rows)));
        QCOMPARE(*rows, QStringLiteral("1\tPX-1\tAnn Lee\t41.5\n2\tPX-2\tBo Ng\t\n"));
        // The local database is left as it was.
        r = cli(home, {"archive", "disconnect"});
        QVERIFY2(r.code == 0, qPrintable(r.what()));
        r = cli(home, {"patient", "list"});
        QVERIFY2(r.code == 0, qPrintable(r.what()));
        QCOMPARE(r.out, QString());
    }
}

// The window does not start on an archive it cannot use: it says so in the user's language,
// with the reason, and ends; the archive is left as it was.
void TstClinicArchive::windowRefusesWhatItCannotUse()
{
    const QString db = newDatabase();
    const ProgramDir home = connectedHome(db);
    const RunOptions window = withPassFile()
                                  .withEnv(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"))
                                  .withEnv(QStringLiteral("MIRVALE_UNATTENDED"), QStringLiteral("1"))
                                  .withEnv(QStringLiteral("TMPDIR"), m_tmp.path())
                                  .withTimeout(240000);
    // Newer: refused with the versions named.
    QVERIFY(m_server.psql(db, QStringLiteral("INSERT INTO mirvale_schema (version) VALUES (%1)")
                                  .arg(kArchiveSchemaVersion + 1)));
    Run r = run(QStringLiteral(MIRVALE_EXE), cliArgs(home, {"--quit-after-show"}), window);
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QLatin1String("The clinic archive cannot be used. Mirvale will close.")), qPrintable(r.err));
    QVERIFY2(r.err.contains(QLatin1String("newer than this program's version")), qPrintable(r.err));
    // Of this version: the window does not work on a clinic archive yet.
    QVERIFY(m_server.psql(db, QStringLiteral("DELETE FROM mirvale_schema WHERE version > %1").arg(kArchiveSchemaVersion)));
    r = run(QStringLiteral(MIRVALE_EXE), cliArgs(home, {"--quit-after-show"}), window);
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QLatin1String("The clinic archive cannot be used. Mirvale will close.")), qPrintable(r.err));
    QVERIFY2(r.err.contains(QLatin1String("archive disconnect")), qPrintable(r.err));
    const auto versions = m_server.psql(db, QStringLiteral("SELECT count(*) FROM mirvale_schema"));
    QVERIFY(versions);
    QCOMPARE(*versions, QStringLiteral("1\n"));
}

QTEST_GUILESS_MAIN(TstClinicArchive)
#include "tst_clinicarchive.moc"
