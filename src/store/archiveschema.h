#pragma once

#include "common/expected.h"
#include "store/schema.h"

#include <QString>
#include <optional>
#include <vector>

namespace mirvale {

class Database;

// The schema version this program reads and writes. A clinic archive keeps its version in the
// table mirvale_schema (one row per change, the highest version in force); an archive made
// before that table existed reads as version 0.
constexpr int kArchiveSchemaVersion = 1;

// The column type on PostgreSQL that stands for a field type, mapped here once: INTEGER,
// DOUBLE PRECISION, TIMESTAMP(0), TIME(0), VARCHAR(n) for both kinds of text (the server
// keeps every text in UTF-8), BOOLEAN.
QString postgresType(const FieldDef &field);
// Reads a column of information_schema.columns back into a field definition.
FieldDef fieldFromPostgres(const QString &name, const QString &dataType, int maxLength);
QString postgresCreateTableSql(const TableDef &table);
// Text keys compare without case, as in the local database: the index is on lower(key).
QString postgresCreateIndexSql(const TableDef &table, const IndexDef &index);

namespace schema {
// The tables a clinic archive shares between workstations. The viewer's scratch tables stay in
// a local SQLite file on each workstation.
std::vector<const TableDef *> sharedTables();
} // namespace schema

// The schema of a clinic archive on its server: its version, its creation on an empty
// database, and the upgrade that `mirvale-cli archive upgrade` runs.
class ArchiveSchema
{
public:
    explicit ArchiveSchema(Database &db) : m_db(db) {}

    enum class State {
        Empty,   // no table of the program yet
        Older,   // an older schema: to be upgraded with mirvale-cli archive upgrade
        Current, // this program's schema
        Newer    // written by a newer program: this one must not touch it
    };
    struct Status
    {
        State state = State::Empty;
        int version = 0;
    };
    Expected<Status> status();

    // The text that refuses an archive in another state than Current; nothing for Current.
    static std::optional<Error> refusal(const Status &status);

    // Creates every shared table, its indexes and the version row in one transaction, on an
    // archive that holds none of them yet.
    std::optional<Error> create();

    // Brings an older archive to this program's schema. First every row of the shared tables
    // is written to a backup file in `backupDir` (archive-backup-v<old>-<time>.json); then the
    // tables are changed and the new version recorded, all in one transaction that holds the
    // version table locked, so that two upgrades never run at once. Refused while other
    // connections to the archive are open (other workstations). The backup file's path, or the
    // reason; on failure the archive is as it was.
    Expected<QString> upgrade(const QString &backupDir);

    // Connections to the archive's database other than this one.
    Expected<int> otherConnections();

private:
    // The archive's state read under the transaction's lock that creation and upgrades take.
    Expected<Status> lockedStatus();
    QStringList statementsToCurrent();
    Expected<QString> writeBackup(const QString &backupDir, int version);

    Database &m_db;
};

} // namespace mirvale
