#pragma once

#include "common/expected.h"
#include "common/programdir.h"

#include <QString>
#include <optional>

namespace mirvale {

// Where a PostgreSQL clinic archive lives: postgresql://USER@HOST:PORT/DB. There is never a
// password here: libpq takes it from the user's ~/.pgpass (or the file PGPASSFILE names).
struct ArchiveServer
{
    QString user;
    QString host;
    int port = 5432;
    QString database;

    // Reads "postgresql://USER@HOST[:PORT]/DB" (the scheme "postgres" too). A URL with a
    // password, query options or anything else beyond these parts is refused with the reason.
    static Expected<ArchiveServer> parse(const QString &url);
    QString url() const;
};

// Which archive the program directory uses: its own SQLite database (the default, when
// archive.ini is absent), or a clinic archive on a PostgreSQL server with the record store
// directory every workstation mounts.
struct ArchiveChoice
{
    enum class Engine { LocalSqlite, PostgreSql };
    Engine engine = Engine::LocalSqlite;
    ArchiveServer server;  // PostgreSql only
    QString storePath;     // PostgreSql only: absolute

    bool isClinicArchive() const { return engine == Engine::PostgreSql; }

    // archive.ini in the program directory.
    static QString filePath(const ProgramDir &dir);
    // The choice written there; the local database when there is no file. A file that cannot
    // be read or holds an unknown engine or a malformed server is an error, never the local
    // database: a workstation set up for the clinic archive must not quietly work on its own.
    static Expected<ArchiveChoice> read(const ProgramDir &dir);
    // Writes the choice atomically; for the local database the file is removed.
    std::optional<Error> write(const ProgramDir &dir) const;
};

// The record store directory of a clinic archive: it must exist, be a directory and take a
// new file (tried with a probe file that is removed again). The absolute path, or the reason.
Expected<QString> checkStoreDirectory(const QString &path);

} // namespace mirvale
