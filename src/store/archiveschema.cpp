/*
 * Keeps the PostgreSQL clinic archive's shared tables at the version this program needs. The
 * mirvale_schema table records each version set. status reads the highest version and classifies
 * the archive as Empty, Older, Current or Newer, and refusal turns the unusable states into
 * messages. create and upgrade each open a transaction, take an advisory lock that lasts until it
 * ends, re-read the status and run the statements from statementsToCurrent. upgrade first requires
 * that no other connection is open and writes a JSON backup.
 */
#include "store/archiveschema.h"

#include "common/datetimes.h"
#include "common/fileutil.h"
#include "store/database.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlRecord>
#include <algorithm>

namespace mirvale {

namespace {

// Holds one row per create or upgrade; the current version is the largest one.
const QString kVersionTable = QStringLiteral("mirvale_schema");
// Held for the length of an upgrade's transaction, so that two upgrades never run at once.
constexpr qint64 kUpgradeLockKey = 0x4d7673;

// Text columns get case-folded index keys in postgresCreateIndexSql.
bool isText(FieldType type)
{
    return type == FieldType::String || type == FieldType::WideString;
}

} // namespace

// Both string kinds become VARCHAR of the field's size; an unknown type gives an empty string.
QString postgresType(const FieldDef &field)
{
    switch (field.type) {
    case FieldType::Integer:
        return QStringLiteral("INTEGER");
    case FieldType::Float:
        return QStringLiteral("DOUBLE PRECISION");
    case FieldType::DateTime:
        return QStringLiteral("TIMESTAMP(0)");
    case FieldType::Time:
        return QStringLiteral("TIME(0)");
    case FieldType::String:
    case FieldType::WideString:
        return QStringLiteral("VARCHAR(%1)").arg(field.size);
    case FieldType::Boolean:
        return QStringLiteral("BOOLEAN");
    }
    return QString();
}

// Maps a reported column type back to a FieldDef. "timestamp" is tested before "time" because it
// also starts with "time": "timestamp without time zone" gives DateTime, and "time without time
// zone" gives Time. Anything unmatched, such as "character varying", becomes String with
// maxLength; the other types keep size 0.
FieldDef fieldFromPostgres(const QString &name, const QString &dataType, int maxLength)
{
    const QString t = dataType.trimmed().toLower();
    FieldDef f{name, FieldType::String, 0};
    if (t == QLatin1String("integer") || t == QLatin1String("bigint") || t == QLatin1String("smallint"))
        f.type = FieldType::Integer;
    else if (t == QLatin1String("double precision") || t == QLatin1String("real") || t == QLatin1String("numeric"))
        f.type = FieldType::Float;
    else if (t.startsWith(QLatin1String("timestamp")))
        f.type = FieldType::DateTime;
    else if (t.startsWith(QLatin1String("time")))
        f.type = FieldType::Time;
    else if (t == QLatin1String("boolean"))
        f.type = FieldType::Boolean;
    else
        f.size = maxLength;
    return f;
}

// Columns carry only a name and a type: no keys, defaults or NOT NULL.
QString postgresCreateTableSql(const TableDef &table)
{
    QStringList columns;
    for (const FieldDef &f : table.fields)
        columns << QStringLiteral("%1 %2").arg(f.name, postgresType(f));
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(table.name, columns.join(QStringLiteral(", ")));
}

QString postgresCreateIndexSql(const TableDef &table, const IndexDef &index)
{
    QStringList keys;
    for (const QString &name : index.fields) {
        const FieldDef *f = table.field(name);
        // A text field is indexed as lower(name); a name missing from the table is used as it is.
        keys << (f && isText(f->type) ? QStringLiteral("lower(%1)").arg(name) : name);
    }
    return QStringLiteral("CREATE INDEX %1 ON %2 (%3)").arg(index.name, table.name, keys.join(QStringLiteral(", ")));
}

namespace schema {

// Only these tables are created, checked and backed up in the archive.
std::vector<const TableDef *> sharedTables()
{
    // EventInfo_Table holds the events of the record open in the viewer (each run empties it
    // first): scratch like the others, so it stays local too.
    return {&patientTable(), &cureInfoTable()};
}

} // namespace schema

Expected<ArchiveSchema::Status> ArchiveSchema::status()
{
    Status s;
    // MAX over an empty version table yields one NULL row, which toInt reads as 0.
    if (m_db.tableExists(kVersionTable)) {
        auto rows = m_db.fetch(QStringLiteral("SELECT MAX(version) FROM %1").arg(kVersionTable));
        if (!rows)
            return rows.error();
        s.version = rows->isEmpty() ? 0 : rows->first().first().toInt();
    } else {
        // Without a version table, any shared table means version 0, which is compared like any
        // other version; no shared table means Empty.
        bool any = false;
        for (const TableDef *t : schema::sharedTables())
            any = any || m_db.tableExists(t->name);
        if (!any)
            return s; // Empty
    }
    if (s.version < kArchiveSchemaVersion)
        s.state = State::Older;
    else if (s.version > kArchiveSchemaVersion)
        s.state = State::Newer;
    else
        s.state = State::Current;
    return s;
}

// Current gives no error; each of the three other states gives a message that says what to do.
std::optional<Error> ArchiveSchema::refusal(const Status &status)
{
    switch (status.state) {
    case State::Current:
        return std::nullopt;
    case State::Empty:
        return Error{QStringLiteral("the clinic archive holds no tables of this program yet: connect it with "
                                    "mirvale-cli archive connect, which creates them")};
    case State::Older:
        return Error{QStringLiteral("the clinic archive has schema version %1 and this program needs version %2: "
                                    "close the program on every workstation, then run mirvale-cli archive upgrade "
                                    "on one of them")
                         .arg(status.version)
                         .arg(kArchiveSchemaVersion)};
    case State::Newer:
        return Error{QStringLiteral("the clinic archive has schema version %1, newer than this program's version %2: "
                                    "it was upgraded by a newer program; install that version on this workstation "
                                    "(nothing was changed)")
                         .arg(status.version)
                         .arg(kArchiveSchemaVersion)};
    }
    return std::nullopt;
}

// Builds, without running them, the statements that bring the archive to kArchiveSchemaVersion:
// missing tables with all their indexes, missing columns matched case-insensitively, missing
// indexes, the version table if absent, and always one new version row. Existing columns are never
// dropped or retyped. It reads the live catalog, so it is called after the lock is held.
QStringList ArchiveSchema::statementsToCurrent()
{
    QStringList sql;
    for (const TableDef *t : schema::sharedTables()) {
        if (!m_db.tableExists(t->name)) {
            sql << postgresCreateTableSql(*t);
            for (const IndexDef &index : t->indexes)
                sql << postgresCreateIndexSql(*t, index);
            continue;
        }
        const std::vector<FieldDef> present = m_db.fields(t->name);
        for (const FieldDef &f : t->fields) {
            const bool found = std::any_of(present.begin(), present.end(), [&f](const FieldDef &p) {
                return p.name.compare(f.name, Qt::CaseInsensitive) == 0;
            });
            if (!found)
                sql << QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(t->name, f.name, postgresType(f));
        }
        const QStringList indexes = m_db.indexNames(t->name);
        for (const IndexDef &index : t->indexes)
            if (!indexes.contains(index.name, Qt::CaseInsensitive))
                sql << postgresCreateIndexSql(*t, index);
    }
    if (!m_db.tableExists(kVersionTable))
        sql << QStringLiteral("CREATE TABLE %1 (version INTEGER NOT NULL, changed_at TIMESTAMP(0) NOT NULL DEFAULT "
                              "LOCALTIMESTAMP(0), program VARCHAR(40))")
                   .arg(kVersionTable);
    // Appended on every call, even when nothing else is missing, so each run records its version
    // and program.
    sql << QStringLiteral("INSERT INTO %1 (version, program) VALUES (%2, 'mirvale %3')")
               .arg(kVersionTable)
               .arg(kArchiveSchemaVersion)
               .arg(QStringLiteral(MIRVALE_VERSION));
    return sql;
}

// pg_advisory_xact_lock holds until the transaction ends, so this needs an open transaction. A
// second caller blocks here until the first commits, then reads the status the first one left.
Expected<ArchiveSchema::Status> ArchiveSchema::lockedStatus()
{
    if (!m_db.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kUpgradeLockKey)))
        return Error{m_db.lastError()};
    return status();
}

std::optional<Error> ArchiveSchema::create()
{
    // Each early return skips tx.commit(), so none of the statements is committed.
    Transaction tx(m_db);
    if (!tx.isActive())
        return Error{m_db.lastError()};
    auto s = lockedStatus();
    if (!s)
        return s.error();
    if (s->state != State::Empty)
        return refusal(*s); // another workstation created it meanwhile: nothing when current
    for (const QString &statement : statementsToCurrent())
        if (!m_db.exec(statement))
            return Error{m_db.lastError()};
    if (!tx.commit())
        return Error{m_db.lastError()};
    return std::nullopt;
}

Expected<int> ArchiveSchema::otherConnections()
{
    // Counts client sessions on this database other than this one; backend_type excludes
    // background processes.
    auto rows = m_db.fetch(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() "
                                          "AND pid <> pg_backend_pid() AND backend_type = 'client backend'"));
    if (!rows)
        return rows.error();
    return rows->isEmpty() ? 0 : rows->first().first().toInt();
}

// Writes every shared table that exists as column names and row arrays. NULL becomes JSON null,
// date-times go through toDbText and times go through kDbTimeFormat.
Expected<QString> ArchiveSchema::writeBackup(const QString &backupDir, int version)
{
    if (!ensureDirectory(backupDir))
        return Error{QStringLiteral("cannot create the backup directory %1").arg(QDir::toNativeSeparators(backupDir))};
    QJsonObject tables;
    for (const TableDef *t : schema::sharedTables()) {
        if (!m_db.tableExists(t->name))
            continue;
        auto query = m_db.select(QStringLiteral("SELECT * FROM %1").arg(t->name));
        if (!query)
            return Error{m_db.lastError()};
        QJsonArray columns;
        const QSqlRecord rec = query->record();
        for (int i = 0; i < rec.count(); ++i)
            columns << rec.fieldName(i);
        QJsonArray rows;
        while (query->next()) {
            QJsonArray row;
            for (int i = 0; i < rec.count(); ++i) {
                const QVariant v = query->value(i);
                if (v.isNull())
                    row << QJsonValue();
                else if (v.typeId() == QMetaType::QDateTime)
                    row << toDbText(v.toDateTime());
                else if (v.typeId() == QMetaType::QTime)
                    row << v.toTime().toString(QLatin1String(kDbTimeFormat));
                else
                    row << QJsonValue::fromVariant(v);
            }
            rows << row;
        }
        tables.insert(t->name, QJsonObject{{QStringLiteral("columns"), columns}, {QStringLiteral("rows"), rows}});
    }
    const QJsonObject doc{{QStringLiteral("archive"), m_db.filePath()},
                          {QStringLiteral("schemaVersion"), version},
                          {QStringLiteral("taken"), toDbText(QDateTime::currentDateTime())},
                          {QStringLiteral("tables"), tables}};
    // The version and the time down to milliseconds name the file, so two backups of one version
    // rarely share a name.
    const QString path = QDir(backupDir).filePath(
        QStringLiteral("archive-backup-v%1-%2.json")
            .arg(version)
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"))));
    QString error;
    if (!writeFileAtomically(path, QJsonDocument(doc).toJson(QJsonDocument::Compact), &error))
        return Error{error};
    return path;
}

Expected<QString> ArchiveSchema::upgrade(const QString &backupDir)
{
    // Checked before the transaction: while other sessions are open, the upgrade is refused
    // outright.
    auto others = otherConnections();
    if (!others)
        return others.error();
    if (*others > 0)
        return Error{QStringLiteral("%1 other connection(s) to the clinic archive are open: close the program on "
                                    "every other workstation before the upgrade (nothing was changed)")
                         .arg(*others)};
    Transaction tx(m_db);
    if (!tx.isActive())
        return Error{m_db.lastError()};
    auto s = lockedStatus();
    if (!s)
        return s.error();
    // refusal returns an error for both Newer and Empty, so the dereference holds.
    if (s->state == State::Newer || s->state == State::Empty)
        return *refusal(*s);
    // An empty string means the archive is already current: no backup is taken and nothing
    // changes.
    if (s->state == State::Current)
        return QString();
    // Taken inside the locked transaction before any statement runs; if it fails, nothing is
    // executed.
    const auto backup = writeBackup(backupDir, s->version);
    if (!backup)
        return Error{QStringLiteral("the rows could not be backed up, so the archive was not upgraded: %1")
                         .arg(backup.error().message)};
    for (const QString &statement : statementsToCurrent())
        if (!m_db.exec(statement))
            return Error{m_db.lastError()};
    if (!tx.commit())
        return Error{m_db.lastError()};
    // On success, returns the path of the backup file.
    return *backup;
}

} // namespace mirvale
