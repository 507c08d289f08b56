#pragma once

#include "store/database.h"

#include <QString>
#include <QStringList>

namespace mirvale {

// Brings the database to the current schema: creates missing tables, migrates older
// persistent tables (each step in its own transaction, rows kept), and re-creates the
// temporary tables empty, and records the schema version in the file's header (PRAGMA
// user_version). A file of a newer schema version is refused untouched. Returns false with the
// reason in *error on the first failure.
class SchemaUpdate
{
public:
    explicit SchemaUpdate(Database &db) : m_db(db) {}

    bool run(QString *error);

    // The statements that changed the schema during the last run (for tests and logs).
    QStringList statements() const { return m_statements; }

private:
    bool updatePatientTable();
    bool updateCureInfoTable();
    bool createIfAbsent(const TableDef &table);
    bool recreate(const TableDef &table);
    bool addMissingIndexes(const TableDef &table);
    bool conforms(const TableDef &table);
    bool rebuild(const TableDef &table);
    bool step(const QStringList &sql);
    bool stampVersion();

    Database &m_db;
    QStringList m_statements;
    QString m_error;
};

} // namespace mirvale
