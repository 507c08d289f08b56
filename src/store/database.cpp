/*
 * Runs the program's statements on one named Qt SQL connection, which is either a local SQLite
 * file (open) or a clinic archive's PostgreSQL server (openServer), and makes both engines give
 * the same answers. open or openServer sets m_engine. Every later call reaches the connection by
 * name through handle(), binds named parameters through prepare and toStorage, and reads rows back
 * through readRow. On the server, readRow turns date-times into the schema's texts and gives
 * column names the schema's spellings. forEachRow on SQLite skips QSqlQuery and steps a raw
 * sqlite3 statement under a RowCursor. Each failure leaves its reason in m_lastError, which the
 * Expected and optional<Error> calls also return.
 */
#include "store/database.h"

#include "common/datetimes.h"
#include "store/archiveschema.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <limits>
#include <sqlite3.h>

namespace mirvale {

// Only the name is kept; no connection is registered with Qt until open or openServer.
Database::Database(const QString &connectionName) : m_connectionName(connectionName) {}

Database::~Database()
{
    // Removes the named connection from Qt's registry, so another Database can later use the same
    // name.
    close();
}

QSqlDatabase Database::handle() const
{
    // The false keeps this lookup from opening a closed connection as a side effect.
    return QSqlDatabase::database(m_connectionName, false);
}

bool Database::isOpen() const
{
    // The name is checked first because before open, or after close, no connection of that name is
    // registered.
    return QSqlDatabase::contains(m_connectionName) && handle().isOpen();
}

bool Database::looksLikeSqliteFile(const QString &filePath)
{
    QFile f(filePath);
    // A file that exists but cannot be read counts as not SQLite, so open reports NotADatabase for
    // it rather than trying to connect.
    if (!f.open(QIODevice::ReadOnly))
        return false;
    if (f.size() == 0)
        return true; // SQLite takes an empty file as an empty database
    // Compares the first 16 bytes, the trailing NUL included; a file shorter than that reads fewer
    // bytes and fails the comparison.
    return f.read(16) == QByteArray("SQLite format 3\0", 16);
}

Database::OpenResult Database::open(const QString &filePath)
{
    // The old connection is removed first, so addDatabase below registers the name afresh.
    close();
    m_filePath = filePath;
    m_lastError.clear();
    m_engine = Engine::Sqlite;
    // Only an existing file is checked; a missing path goes on, and SQLite creates the file.
    if (QFileInfo::exists(filePath) && !looksLikeSqliteFile(filePath)) {
        m_lastError = QStringLiteral("%1 is not a database file of this program").arg(filePath);
        return OpenResult::NotADatabase;
    }
    {
        // Kept inside a block so that this copy of the handle is gone before close() may call
        // removeDatabase, which Qt wants done with no copies of the connection alive.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        db.setDatabaseName(filePath);
        // Another process's statement holding the database (a reader's snapshot being set up, a
        // writer's commit) is waited for instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
        if (!db.open()) {
            m_lastError = db.lastError().text();
            return OpenResult::CannotConnect;
        }
    }
    // A readable file that SQLite still refuses (damaged header) is reported, not replaced.
    if (!exec(QStringLiteral("PRAGMA foreign_keys = OFF")) ||
        !scalar(QStringLiteral("PRAGMA schema_version")).isValid()) {
        const QString error = m_lastError;
        close();
        m_lastError = error;
        return OpenResult::NotADatabase;
    }
    // Write-ahead logging: readers keep reading their snapshot while a writer writes, and a
    // writer never waits for a reader. The log and its index (Info.abs-wal, Info.abs-shm) live
    // beside the database; a crash leaves the log, which the next open replays.
    exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    // Under WAL, NORMAL syncs at checkpoints instead of at each commit: after a power loss the
    // last commits can be lost, but the file stays consistent.
    exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    return OpenResult::Ok;
}

Database::OpenResult Database::openServer(const ArchiveServer &server)
{
    close();
    // The server's url takes the place of the file path, so filePath() names the archive on either
    // engine.
    m_filePath = server.url();
    m_lastError.clear();
    m_engine = Engine::PostgreSql;
    // Checked before addDatabase, so that no connection with a missing driver gets registered
    // under the name.
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        m_lastError = QStringLiteral("Qt's PostgreSQL driver (QPSQL) is not installed: install libqt6sql6-psql");
        return OpenResult::CannotConnect;
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connectionName);
        db.setHostName(server.host);
        db.setPort(server.port);
        db.setUserName(server.user);
        db.setDatabaseName(server.database);
        // A server that does not answer is given up after a while instead of holding the program.
        db.setConnectOptions(QStringLiteral("connect_timeout=15;application_name=mirvale"));
        if (!db.open()) {
            m_lastError = QStringLiteral("cannot connect to the clinic archive %1: %2")
                              .arg(server.url(), db.lastError().text().trimmed());
            // The local copy of the handle is dropped before close() removes the connection by
            // name.
            db = QSqlDatabase();
            close();
            return OpenResult::CannotConnect;
        }
    }
    // Texts travel as UTF-8; date-times are compared and sorted as the schema stores them.
    if (!exec(QStringLiteral("SET client_encoding TO 'UTF8'"))) {
        const QString error = m_lastError;
        close();
        m_lastError = error;
        return OpenResult::CannotConnect;
    }
    return OpenResult::Ok;
}

void Database::close()
{
    // With nothing registered this returns at once, so open, openServer and the destructor can all
    // call it freely.
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

// Turns dates and times into the schema's fixed texts before binding: an invalid QDateTime, QTime
// or QDate becomes NULL, and a QDate is stored as the date-time text of its start of day. Any
// other kind of value passes through unchanged.
QVariant Database::toStorage(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return value.toDateTime().isValid() ? QVariant(toDbText(value.toDateTime())) : QVariant();
    case QMetaType::QTime:
        return value.toTime().isValid() ? QVariant(value.toTime().toString(QLatin1String(kDbTimeFormat))) : QVariant();
    case QMetaType::QDate:
        return value.toDate().isValid() ? QVariant(toDbText(value.toDate().startOfDay())) : QVariant();
    default:
        return value;
    }
}

// On failure the reason ends with the SQL text in brackets, as in every error message of this
// file.
bool Database::prepare(QSqlQuery &query, const QString &sql, const QVariantMap &params)
{
    if (!query.prepare(sql)) {
        m_lastError = query.lastError().text() + QStringLiteral(" [") + sql + QLatin1Char(']');
        return false;
    }
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        // A key may be given with or without its colon: "n" and ":n" both bind the placeholder :n.
        const QString name = it.key().startsWith(QLatin1Char(':')) ? it.key() : QLatin1Char(':') + it.key();
        query.bindValue(name, toStorage(it.value()));
    }
    return true;
}

bool Database::exec(const QString &sql, const QVariantMap &params)
{
    QSqlQuery query(handle());
    // Without parameters the text runs at once, with no separate prepare step.
    if (params.isEmpty()) {
        if (!query.exec(sql)) {
            m_lastError = query.lastError().text() + QStringLiteral(" [") + sql + QLatin1Char(']');
            return false;
        }
        return true;
    }
    if (!prepare(query, sql, params))
        return false;
    if (!query.exec()) {
        m_lastError = query.lastError().text() + QStringLiteral(" [") + sql + QLatin1Char(']');
        return false;
    }
    return true;
}

std::optional<QSqlQuery> Database::select(const QString &sql, const QVariantMap &params)
{
    QSqlQuery query(handle());
    // Forward-only: the rows are read once, in order, so Qt does not need to keep earlier rows.
    query.setForwardOnly(true);
    if (!prepare(query, sql, params))
        return std::nullopt;
    if (!query.exec()) {
        m_lastError = query.lastError().text() + QStringLiteral(" [") + sql + QLatin1Char(']');
        return std::nullopt;
    }
    return query;
}

// A NULL date-time or time read from the server becomes an untyped invalid QVariant, the way a
// NULL reads locally; a NULL of any other kind keeps its type. A non-null date-time or time
// becomes the schema's text.
QVariant Database::fromServer(const QVariant &value)
{
    if (value.isNull())
        return value.typeId() == QMetaType::QDateTime || value.typeId() == QMetaType::QTime ? QVariant() : value;
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return toDbText(value.toDateTime());
    case QMetaType::QTime:
        return value.toTime().toString(QLatin1String(kDbTimeFormat));
    default:
        return value;
    }
}

namespace {

// The server folds the names of columns to lower case: a row read from it takes the schema's
// spellings back, so that callers look values up by the same names on both engines. A name
// spelt differently in two tables (Patient_Table's Indexno, the record tables' IndexNo) is
// given under each spelling.
QStringList schemaSpellings(const QString &name)
{
    // Built once, on first use, from every table of the schema: each lower-case name maps to every
    // distinct spelling the schema uses, for example "indexno" to both Indexno and IndexNo.
    static const QHash<QString, QStringList> names = [] {
        QHash<QString, QStringList> h;
        for (const TableDef *t : schema::allTables())
            for (const FieldDef &f : t->fields)
                if (!h[f.name.toLower()].contains(f.name))
                    h[f.name.toLower()] << f.name;
        return h;
    }();
    const auto it = names.constFind(name);
    // A column name that no table has, such as an alias in a select, is returned as the server
    // gave it.
    return it == names.cend() ? QStringList{name} : *it;
}

// Locally the names and values are taken as SQLite gives them. On the server each value is
// converted once, then stored under every schema spelling of its column.
Row readRow(const QSqlQuery &query, bool server)
{
    const QSqlRecord rec = query.record();
    Row row;
    for (int i = 0; i < rec.count(); ++i) {
        if (!server) {
            row.insert(rec.fieldName(i), rec.value(i));
            continue;
        }
        const QVariant value = Database::fromServer(rec.value(i));
        for (const QString &name : schemaSpellings(rec.fieldName(i)))
            row.insert(name, value);
    }
    return row;
}

} // namespace

Expected<QList<Row>> Database::fetch(const QString &sql, const QVariantMap &params)
{
    auto query = select(sql, params);
    if (!query)
        return Error{m_lastError};
    QList<Row> out;
    // Each row is converted as it is read, so on the server the values already come back in the
    // local forms.
    while (query->next())
        out << readRow(*query, isServer());
    // A statement can also fail while its rows are read.
    if (query->lastError().isValid()) {
        m_lastError = query->lastError().text() + QStringLiteral(" [") + sql + QLatin1Char(']');
        return Error{m_lastError};
    }
    return out;
}

QList<Row> Database::rows(const QString &sql, const QVariantMap &params)
{
    // On failure this returns an empty list; the reason stays in lastError(), where fetch put it.
    return fetch(sql, params).valueOr({});
}

QVariant Database::scalar(const QString &sql, const QVariantMap &params)
{
    auto query = select(sql, params);
    // A failing statement and a result with no rows both give an invalid QVariant; only the
    // failure sets lastError().
    if (!query || !query->next())
        return QVariant();
    return isServer() ? fromServer(query->value(0)) : query->value(0);
}

namespace {

bool isBusy(const QSqlError &error)
{
    // SQLite's extended result codes keep the primary code in the low byte, so
    // SQLITE_BUSY_SNAPSHOT counts as SQLITE_BUSY. An error code that is not a number reads as 0,
    // which is not busy.
    const int code = error.nativeErrorCode().toInt() & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

} // namespace

bool Database::beginTransaction()
{
    // A transaction takes the write lock when it begins (IMMEDIATE), where a busy database is
    // waited for. A deferred one would read first and could then find, at its first write, that
    // another connection had committed since: SQLite fails that write at once, without waiting.
    // When the wait runs out (a long writer elsewhere), the transaction is tried again.
    if (isServer()) {
        // The server orders concurrent transactions itself: rows are locked as they are written.
        if (handle().transaction())
            return true;
        m_lastError = handle().lastError().text();
        return false;
    }
    QSqlError error;
    // Each attempt can already wait up to kBusyTimeoutMs through the busy timeout, so a database
    // that stays busy fails after about 3 × 10 s = 30 s.
    for (int attempt = 0; attempt < kBusyAttempts; ++attempt) {
        QSqlQuery query(handle());
        if (query.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return true;
        error = query.lastError();
        // Any error other than busy or locked ends the attempts at once.
        if (!isBusy(error))
            break;
    }
    m_lastError = error.text();
    return false;
}

bool Database::commit()
{
    // A commit that finds the database busy keeps its transaction open: it is tried again.
    for (int attempt = 0; attempt < kBusyAttempts; ++attempt) {
        // A commit that fails as busy leaves the transaction open on SQLite, so the same commit
        // can be tried again.
        if (handle().commit())
            return true;
        if (!isBusy(handle().lastError()))
            break;
    }
    m_lastError = handle().lastError().text();
    return false;
}

bool Database::rollback()
{
    // The driver's result is returned as it is; a failed rollback does not set lastError().
    return handle().rollback();
}

bool Database::tableExists(const QString &table)
{
    // The server folds unquoted names to lower case, so the table is looked up in the current
    // schema without regard to case, just as NOCASE does locally.
    if (isServer())
        return scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = "
                                     "current_schema() AND lower(table_name) = lower(:n)"),
                      {{QStringLiteral("n"), table}})
                   .toInt() > 0;
    return scalar(
               QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = :n COLLATE NOCASE"),
               {{QStringLiteral("n"), table}})
               .toInt() > 0;
}

std::vector<FieldDef> Database::fields(const QString &table)
{
    std::vector<FieldDef> out;
    if (isServer()) {
        auto query = select(QStringLiteral("SELECT column_name, data_type, character_maximum_length FROM "
                                           "information_schema.columns WHERE table_schema = current_schema() AND "
                                           "lower(table_name) = lower(:t) ORDER BY ordinal_position"),
                            {{QStringLiteral("t"), table}});
        // character_maximum_length is NULL for columns that are not text, and it reads as 0 here.
        // A failing select gives an empty list, the same as a table with no columns.
        if (query)
            while (query->next())
                out.push_back(fieldFromPostgres(query->value(0).toString(), query->value(1).toString(),
                                                query->value(2).toInt()));
        return out;
    }
    // pragma_table_info takes the table name as a bound value.
    auto query = select(QStringLiteral("SELECT name, type FROM pragma_table_info(:t) ORDER BY cid"),
                        {{QStringLiteral("t"), table}});
    if (!query)
        return out;
    while (query->next())
        out.push_back(fieldFromSql(query->value(0).toString(), query->value(1).toString()));
    return out;
}

QStringList Database::indexNames(const QString &table)
{
    QStringList names;
    if (isServer()) {
        // Lists the indexes in the current schema, ordered by name; the comparison ignores case,
        // as in tableExists.
        auto query = select(QStringLiteral("SELECT indexname FROM pg_indexes WHERE schemaname = current_schema() AND "
                                           "lower(tablename) = lower(:t) ORDER BY indexname"),
                            {{QStringLiteral("t"), table}});
        if (query)
            while (query->next())
                names << query->value(0).toString();
        return names;
    }
    auto query =
        select(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = :t COLLATE NOCASE "
                              "ORDER BY name"),
               {{QStringLiteral("t"), table}});
    if (query)
        while (query->next())
            names << query->value(0).toString();
    return names;
}

namespace {

// Text keys compare without case: COLLATE NOCASE locally, lower() on the server (where the
// index is on lower(key)).
QString keyCondition(const TableDef &table, const IndexDef &index, int count, bool server)
{
    // Covers the first `count` fields of the index, with placeholders :k0, :k1, … in the order the
    // callers bind them. For example, an index on (Indexno, Date) with count 1 gives "Indexno =
    // :k0 COLLATE NOCASE" locally. A field the table lacks counts as not text.
    QStringList parts;
    for (int i = 0; i < count; ++i) {
        const QString &name = index.fields.at(i);
        const FieldDef *f = table.field(name);
        const bool text = f && (f->type == FieldType::String || f->type == FieldType::WideString);
        if (text && server)
            parts << QStringLiteral("lower(%1) = lower(CAST(:k%2 AS TEXT))").arg(name).arg(i);
        else
            parts << QStringLiteral("%1 = :k%2%3").arg(name).arg(i).arg(text ? QStringLiteral(" COLLATE NOCASE")
                                                                              : QString());
    }
    return parts.join(QStringLiteral(" AND "));
}

} // namespace

QList<Row> Database::rowsWithPrefix(const TableDef &table, const QString &indexHandle, const QVariantList &prefix,
                                    Qt::SortOrder order)
{
    return fetchWithPrefix(table, indexHandle, prefix, order).valueOr({});
}

Expected<QList<Row>> Database::fetchWithPrefix(const TableDef &table, const QString &indexHandle,
                                               const QVariantList &prefix, Qt::SortOrder order)
{
    const IndexDef *index = table.index(indexHandle);
    // A prefix longer than the index is refused. An empty prefix is allowed and gives every row of
    // the table in index order.
    if (!index || prefix.size() > index->fields.size()) {
        m_lastError = QStringLiteral("%1 has no index %2 of %3 fields").arg(table.name, indexHandle).arg(prefix.size());
        return Error{m_lastError};
    }
    QVariantMap params;
    for (int i = 0; i < prefix.size(); ++i)
        params.insert(QStringLiteral("k%1").arg(i), prefix.at(i));
    QStringList orderBy;
    // Every field of the index is ordered, not only the prefix fields, and the chosen direction
    // applies to all of them.
    for (const QString &f : index->fields)
        orderBy << f + (order == Qt::AscendingOrder ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(table.fieldNames().join(QStringLiteral(", ")), table.name);
    if (!prefix.isEmpty())
        sql += QStringLiteral(" WHERE ") + keyCondition(table, *index, prefix.size(), isServer());
    // Rows of equal keys in the order they were written (the server keeps no such order).
    sql += QStringLiteral(" ORDER BY ") + orderBy.join(QStringLiteral(", ")) +
           (isServer() ? QString() : QStringLiteral(", rowid ASC"));
    return fetch(sql, params);
}

std::optional<Row> Database::findByKey(const TableDef &table, const QString &indexHandle, const QVariantList &key)
{
    const IndexDef *index = table.index(indexHandle);
    // Only a full key is accepted: the number of values must equal the number of index fields.
    if (!index || key.size() != index->fields.size())
        return std::nullopt;
    QVariantMap params;
    for (int i = 0; i < key.size(); ++i)
        params.insert(QStringLiteral("k%1").arg(i), key.at(i));
    // Locally, ORDER BY rowid makes LIMIT 1 give the earliest row written with that key; the
    // server query gives no order, so which of several matching rows comes back is not fixed.
    const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3%4 LIMIT 1")
                            .arg(table.fieldNames().join(QStringLiteral(", ")), table.name,
                                 keyCondition(table, *index, key.size(), isServer()),
                                 isServer() ? QString() : QStringLiteral(" ORDER BY rowid"));
    auto query = select(sql, params);
    if (!query || !query->next())
        return std::nullopt;
    return readRow(*query, isServer());
}

bool Database::insert(const TableDef &table, const Row &values)
{
    QStringList names, holders;
    QVariantMap params;
    int i = 0;
    // Only the columns the row names go into the statement, in the table's field order. Keys that
    // are not fields of the table are dropped, and columns the row omits take their defaults.
    for (const FieldDef &f : table.fields) {
        const auto it = values.find(f.name);
        if (it == values.end())
            continue;
        names << f.name;
        holders << QStringLiteral(":v%1").arg(i);
        params.insert(QStringLiteral("v%1").arg(i), it.value());
        ++i;
    }
    return exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                    .arg(table.name, names.join(QStringLiteral(", ")), holders.join(QStringLiteral(", "))),
                params);
}

namespace {

sqlite3_stmt *statementOf(void *stmt)
{
    // RowCursor keeps the statement as void *; this turns it back into the SQLite type.
    return static_cast<sqlite3_stmt *>(stmt);
}

} // namespace

bool RowCursor::isNull(int column) const
{
    // m_query is set only by the constructor that takes a QSqlQuery, which is the server branch of
    // forEachRow.
    if (m_query)
        return m_query->isNull(column);
    return sqlite3_column_type(statementOf(m_stmt), column) == SQLITE_NULL;
}

QVariant RowCursor::value(int column) const
{
    if (m_query)
        return Database::fromServer(m_query->value(column));
    sqlite3_stmt *stmt = statementOf(m_stmt);
    // The case follows the storage class of the value in this row, not the column's declared type,
    // since SQLite may keep different kinds of value in one column.
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, column));
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, column)),
                          sqlite3_column_bytes(stmt, column));
    default:
        return text(column);
    }
}

int RowCursor::integer(int column) const
{
    if (m_query)
        return m_query->value(column).toInt();
    sqlite3_stmt *stmt = statementOf(m_stmt);
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: {
        const sqlite3_int64 v = sqlite3_column_int64(stmt, column);
        // Only values inside int's range are cast directly; larger ones go through QVariant's
        // conversion instead.
        if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
            return int(v);
        return value(column).toInt();
    }
    case SQLITE_NULL:
        // A NULL reads as 0, as QVariant's toInt gives it.
        return 0;
    default:
        return value(column).toInt();
    }
}

QString RowCursor::text(int column) const
{
    if (m_query)
        return value(column).toString();
    sqlite3_stmt *stmt = statementOf(m_stmt);
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_TEXT: {
        // Taken in UTF-8, as a database made here keeps them, so SQLite makes no copy of its own.
        const auto *chars = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
        // The byte count is taken after sqlite3_column_text, so it is the length of the UTF-8
        // text.
        return QString::fromUtf8(chars, sqlite3_column_bytes(stmt, column));
    }
    case SQLITE_NULL:
        return QString();
    default:
        // An integer, number or blob is read as text through QVariant: an integer 42 gives "42".
        return value(column).toString();
    }
}

namespace {

// Binds the values to the ? placeholders in order; false for a value of another kind.
bool bindAll(sqlite3_stmt *stmt, const QVariantList &params)
{
    for (int i = 0; i < params.size(); ++i) {
        const QVariant &v = params.at(i);
        // SQLite numbers its parameters from 1, so value i binds placeholder i + 1.
        const int at = i + 1;
        // The code starts as a failure, so any kind the switch does not list (QDateTime,
        // QByteArray, …) fails its bind. Values do not go through toStorage here.
        int rc = SQLITE_MISUSE;
        if (v.isNull()) {
            rc = sqlite3_bind_null(stmt, at);
        } else {
            switch (v.typeId()) {
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
                // A bool binds as the integer 0 or 1.
                rc = sqlite3_bind_int64(stmt, at, v.toLongLong());
                break;
            case QMetaType::Double:
                rc = sqlite3_bind_double(stmt, at, v.toDouble());
                break;
            case QMetaType::QString: {
                const QString text = v.toString();
                // The length is in bytes, two per QChar, so "abc" gives 6. SQLITE_TRANSIENT makes
                // SQLite copy the text, because the local QString ends at the break.
                rc = sqlite3_bind_text16(stmt, at, text.utf16(), int(text.size() * sizeof(QChar)), SQLITE_TRANSIENT);
                break;
            }
            default:
                break;
            }
        }
        if (rc != SQLITE_OK)
            return false;
    }
    return true;
}

} // namespace

std::optional<Error> Database::forEachRow(const QString &sql, const std::function<void(const RowCursor &)> &read)
{
    // The empty list means the statement must have no placeholders; the parameter count check
    // below refuses it otherwise.
    return forEachRow(sql, {}, read);
}

std::optional<Error> Database::forEachRow(const QString &sql, const QVariantList &params,
                                          const std::function<void(const RowCursor &)> &read)
{
    if (isServer()) {
        QSqlQuery query(handle());
        query.setForwardOnly(true);
        if (!query.prepare(sql)) {
            m_lastError = query.lastError().text() + QStringLiteral(" [") + sql + QLatin1Char(']');
            return Error{m_lastError};
        }
        // On the server the values are bound by position after toStorage, unlike the SQLite
        // branch, which takes them as they are.
        for (int i = 0; i < params.size(); ++i)
            query.bindValue(i, toStorage(params.at(i)));
        if (!query.exec()) {
            m_lastError = query.lastError().text() + QStringLiteral(" [") + sql + QLatin1Char(']');
            return Error{m_lastError};
        }
        const RowCursor cursor(&query);
        while (query.next())
            read(cursor);
        if (query.lastError().isValid()) {
            m_lastError = query.lastError().text() + QStringLiteral(" [") + sql + QLatin1Char(']');
            return Error{m_lastError};
        }
        return std::nullopt;
    }
    // The connection's own SQLite handle; the statement lives only for this call.
    const QVariant handleValue = handle().driver() ? handle().driver()->handle() : QVariant();
    sqlite3 *connection = nullptr;
    if (handleValue.isValid() && qstrcmp(handleValue.typeName(), "sqlite3*") == 0)
        connection = *static_cast<sqlite3 *const *>(handleValue.constData());
    if (!connection) {
        m_lastError = QStringLiteral("the database is not open");
        return Error{m_lastError};
    }
    sqlite3_stmt *stmt = nullptr;
    // Only the first statement of the text is compiled; anything after it is ignored.
    if (sqlite3_prepare16_v2(connection, sql.utf16(), int(sql.size() * sizeof(QChar)), &stmt, nullptr) != SQLITE_OK) {
        m_lastError = QString::fromUtf8(sqlite3_errmsg(connection)) + QStringLiteral(" [") + sql + QLatin1Char(']');
        // Finalizing a null statement does nothing, so this is harmless when preparing left none.
        sqlite3_finalize(stmt);
        return Error{m_lastError};
    }
    // The count is checked first, so both too few and too many values are refused before anything
    // is bound.
    if (sqlite3_bind_parameter_count(stmt) != params.size() || !bindAll(stmt, params)) {
        m_lastError = QStringLiteral("the values do not fit the statement's parameters [") + sql + QLatin1Char(']');
        sqlite3_finalize(stmt);
        return Error{m_lastError};
    }
    const RowCursor cursor(stmt);
    int step;
    // The cursor reads whichever row the statement is on at the moment, so `read` may use it only
    // during its own call.
    while ((step = sqlite3_step(stmt)) == SQLITE_ROW)
        read(cursor);
    std::optional<Error> failure;
    // SQLITE_DONE is the normal end of the rows; any other code, busy included, is reported with
    // SQLite's message.
    if (step != SQLITE_DONE) {
        m_lastError = QString::fromUtf8(sqlite3_errmsg(connection)) + QStringLiteral(" [") + sql + QLatin1Char(']');
        failure = Error{m_lastError};
    }
    // The statement is finalized on every path once it has been prepared, failures included.
    sqlite3_finalize(stmt);
    return failure;
}

bool RowInserter::insert(const Row &values)
{
    QStringList names;
    QVariantList bound;
    // Columns follow the table's field order and values go through toStorage; keys that are not
    // fields of the table are skipped.
    for (const FieldDef &f : m_table.fields) {
        const auto it = values.find(f.name);
        if (it == values.end())
            continue;
        names << f.name;
        bound << Database::toStorage(it.value());
    }
    // The first row always prepares. A later row prepares again only when it names another column
    // list: rows naming (A, B) and then (A, B) share one statement, and a following row naming
    // only (A) prepares a new one.
    if (!m_query || names != m_names) {
        m_query.emplace(m_db.handle());
        const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(m_table.name, names.join(QStringLiteral(", ")),
                                     QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
        if (!m_query->prepare(sql)) {
            m_error = m_query->lastError().text() + QStringLiteral(" [") + sql + QLatin1Char(']');
            // Dropped, so that the next insert tries to prepare again instead of using a statement
            // that never prepared.
            m_query.reset();
            return false;
        }
        m_names = names;
    }
    for (int i = 0; i < bound.size(); ++i)
        m_query->bindValue(i, bound.at(i));
    if (!m_query->exec()) {
        // A failed row keeps the prepared statement for the next row; this message has no SQL text
        // attached.
        m_error = m_query->lastError().text();
        return false;
    }
    return true;
}

bool Database::update(const TableDef &table, const Row &values, const Row &where)
{
    QStringList sets, conds;
    QVariantMap params;
    int i = 0;
    // One counter runs through both loops, so every placeholder number is used only once. A column
    // the table lacks makes the whole update fail before any statement runs, and lastError() is
    // not set.
    for (auto it = values.cbegin(); it != values.cend(); ++it, ++i) {
        if (!table.field(it.key()))
            return false;
        sets << QStringLiteral("%1 = :v%2").arg(it.key()).arg(i);
        params.insert(QStringLiteral("v%1").arg(i), it.value());
    }
    for (auto it = where.cbegin(); it != where.cend(); ++it, ++i) {
        if (!table.field(it.key()))
            return false;
        conds << QStringLiteral("%1 = :w%2").arg(it.key()).arg(i);
        params.insert(QStringLiteral("w%1").arg(i), it.value());
    }
    // With nothing to set, no statement runs and the result is true.
    if (sets.isEmpty())
        return true;
    QString sql = QStringLiteral("UPDATE %1 SET %2").arg(table.name, sets.join(QStringLiteral(", ")));
    // An empty `where` updates every row of the table.
    if (!conds.isEmpty())
        sql += QStringLiteral(" WHERE ") + conds.join(QStringLiteral(" AND "));
    return exec(sql, params);
}

bool Database::remove(const TableDef &table, const Row &where)
{
    QStringList conds;
    QVariantMap params;
    int i = 0;
    for (auto it = where.cbegin(); it != where.cend(); ++it, ++i) {
        // As in update, a column the table lacks returns false before any statement runs.
        if (!table.field(it.key()))
            return false;
        conds << QStringLiteral("%1 = :w%2").arg(it.key()).arg(i);
        params.insert(QStringLiteral("w%1").arg(i), it.value());
    }
    QString sql = QStringLiteral("DELETE FROM %1").arg(table.name);
    // An empty `where` deletes every row of the table.
    if (!conds.isEmpty())
        sql += QStringLiteral(" WHERE ") + conds.join(QStringLiteral(" AND "));
    return exec(sql, params);
}

} // namespace mirvale
