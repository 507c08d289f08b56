#pragma once

#include "common/expected.h"
#include "store/archivechoice.h"
#include "store/schema.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace mirvale {

// One row as column name -> value. A QVariantMap keeps its keys sorted, not in the table's
// column order: look values up by name (the column constants of records/columns.h).
using Row = QVariantMap;

// One row of a select read straight from SQLite by column index: no QVariant is made for a
// value of the column's usual kind. Values convert as QSqlQuery::value() and QVariant convert
// them (an integer column read as text gives its digits, a NULL gives 0 or an empty text).
// On a clinic archive's server the row comes from a QSqlQuery instead, with the values in the
// same forms (date-times and times as the schema's texts).
class RowCursor
{
public:
    explicit RowCursor(void *statement) : m_stmt(statement) {}
    explicit RowCursor(const QSqlQuery *query) : m_query(query) {}
    bool isNull(int column) const;
    int integer(int column) const;
    QString text(int column) const;
    // The value as QSqlQuery::value() gives it.
    QVariant value(int column) const;

private:
    void *m_stmt = nullptr;
    const QSqlQuery *m_query = nullptr;
};

// The program's database: one SQLite file under a named connection, and the operations that
// the rest of the program runs on it. Values are always bound as parameters; QDateTime and
// QTime values are stored in the fixed text forms of the schema.
class Database
{
public:
    explicit Database(const QString &connectionName = QStringLiteral("absDB_main"));
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // How long a statement waits for another connection that holds the database, and how often
    // a transaction that still finds it busy then is tried again.
    static constexpr int kBusyTimeoutMs = 10000;
    static constexpr int kBusyAttempts = 3;

    enum class OpenResult { Ok, NotADatabase, CannotConnect };
    // Opens (creating when missing) the file. A file that exists and is not a SQLite
    // database is never touched: NotADatabase.
    OpenResult open(const QString &filePath);
    // Connects to a clinic archive's PostgreSQL server (Qt's QPSQL driver). No password is
    // handed over: libpq reads it from ~/.pgpass or the file PGPASSFILE names.
    OpenResult openServer(const ArchiveServer &server);
    void close();
    bool isOpen() const;

    enum class Engine { Sqlite, PostgreSql };
    Engine engine() const { return m_engine; }
    bool isServer() const { return m_engine == Engine::PostgreSql; }
    QString filePath() const { return m_filePath; }
    QString lastError() const { return m_lastError; }
    QSqlDatabase handle() const;
    QString connectionName() const { return m_connectionName; }

    static bool looksLikeSqliteFile(const QString &filePath);

    // Statements with named parameters (":name" in the text, "name" or ":name" as map key).
    bool exec(const QString &sql, const QVariantMap &params = {});
    std::optional<QSqlQuery> select(const QString &sql, const QVariantMap &params = {});
    // The rows of a select, or the reason it failed.
    Expected<QList<Row>> fetch(const QString &sql, const QVariantMap &params = {});
    // The rows, or none with the reason in lastError(): for checks of a state already known.
    QList<Row> rows(const QString &sql, const QVariantMap &params = {});
    // Runs a select without parameters and hands each row to `read`, straight from SQLite (for
    // selects of many rows). The reason when it failed.
    std::optional<Error> forEachRow(const QString &sql, const std::function<void(const RowCursor &)> &read);
    // The same with the values bound to the statement's ? placeholders in order (integers,
    // numbers, texts or NULL; any other kind of value is refused before the statement runs).
    std::optional<Error> forEachRow(const QString &sql, const QVariantList &params,
                                    const std::function<void(const RowCursor &)> &read);
    // First column of the first row (a Max or a Count); an invalid QVariant when there is none.
    QVariant scalar(const QString &sql, const QVariantMap &params = {});

    // A transaction holds the write lock from its start (BEGIN IMMEDIATE), so that readers and
    // writers of other processes never make it fail halfway; a busy database is waited for.
    bool beginTransaction();
    bool commit();
    bool rollback();

    // Introspection for the migrations.
    bool tableExists(const QString &table);
    std::vector<FieldDef> fields(const QString &table);
    QStringList indexNames(const QString &table);

    // Table operations keyed on the schema's indexes.
    // Rows whose leading index fields equal `prefix`, in index order.
    Expected<QList<Row>> fetchWithPrefix(const TableDef &table, const QString &indexHandle, const QVariantList &prefix,
                                         Qt::SortOrder order = Qt::AscendingOrder);
    // The same, with none and the reason in lastError() on failure.
    QList<Row> rowsWithPrefix(const TableDef &table, const QString &indexHandle, const QVariantList &prefix,
                              Qt::SortOrder order = Qt::AscendingOrder);
    // The first row with the full key of the index.
    std::optional<Row> findByKey(const TableDef &table, const QString &indexHandle, const QVariantList &key);
    bool insert(const TableDef &table, const Row &values);
    // Sets `values` on every row matching `where` (column -> value, all equal).
    bool update(const TableDef &table, const Row &values, const Row &where);
    bool remove(const TableDef &table, const Row &where);

    static QVariant toStorage(const QVariant &value);
    // A value read from the server in the form the local database gives it: date-times and
    // times as the schema's texts.
    static QVariant fromServer(const QVariant &value);

private:
    bool prepare(QSqlQuery &query, const QString &sql, const QVariantMap &params);

    QString m_connectionName;
    QString m_filePath;
    QString m_lastError;
    Engine m_engine = Engine::Sqlite;
};

// Inserts many rows into one table through one prepared statement (prepared again only when a
// row names other columns than the one before).
class RowInserter
{
public:
    RowInserter(Database &db, const TableDef &table) : m_db(db), m_table(table) {}
    bool insert(const Row &values);
    QString lastError() const { return m_error; }

private:
    Database &m_db;
    const TableDef &m_table;
    std::optional<QSqlQuery> m_query;
    QStringList m_names;
    QString m_error;
};

// Rolls back unless committed.
class Transaction
{
public:
    explicit Transaction(Database &db) : m_db(db), m_active(db.beginTransaction()) {}
    ~Transaction()
    {
        if (m_active)
            m_db.rollback();
    }
    bool isActive() const { return m_active; }
    bool commit()
    {
        if (!m_active)
            return false;
        m_active = false;
        return m_db.commit();
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

private:
    Database &m_db;
    bool m_active;
};

} // namespace mirvale
