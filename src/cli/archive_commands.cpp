/*
 * Implements the archive subcommands of mirvale-cli: connect, status, disconnect and upgrade. Each
 * checks its arguments first through refuseArguments and returns 2 for usage errors, 1 for
 * failures and 0 for success. Connect, disconnect and upgrade take the writer lock before their
 * real work and hold it until they return. Connect checks the store and the server, creates the
 * tables of an empty archive and refuses a newer schema before writing the ArchiveChoice;
 * disconnect writes a default choice and reports the local database; status and upgrade read the
 * stored choice and act on the local SQLite file or on the clinic server accordingly.
 */
#include "cli/archive_commands.h"

#include "cli/commands.h"
#include "cli/session.h"
#include "store/archivechoice.h"
#include "store/archiveschema.h"
#include "store/database.h"

#include <QDir>
#include <QFileInfo>

namespace mirvale {

namespace {

// The connection a command opens to look at a clinic archive.
const QString kConnection = QStringLiteral("archive_cli");

// True when refused, with the reason already written: unknown options are reported first, then a
// wrong positional count; too few is always reported as the missing URL, since connect is the only
// command that takes one.
bool refuseArguments(const CliArgs &args, const QStringList &known, int positional, QTextStream &err)
{
    const QStringList unknown = args.unknown(known);
    if (!unknown.isEmpty()) {
        err << "mirvale-cli: unknown option " << unknown.join(QLatin1Char(' ')) << "\n";
        return true;
    }
    if (args.positional().size() != positional) {
        if (args.positional().size() > positional)
            err << "mirvale-cli: unexpected argument " << args.positional().mid(positional).join(QLatin1Char(' '))
                << "\n";
        else
            err << "mirvale-cli: the archive's URL is missing: postgresql://USER@HOST:PORT/DB\n";
        return true;
    }
    return false;
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

int cliArchiveConnect(const ProgramDir &dir, const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    const CliArgs args(arguments);
    // The archive's URL is the one positional argument; --store is the only option.
    if (refuseArguments(args, {QStringLiteral("store")}, 1, err))
        return 2;
    bool storeGiven = false;
    const QString store = args.option(QStringLiteral("store"), &storeGiven);
    if (!storeGiven) {
        err << "mirvale-cli: --store PATH is missing: the record store directory every workstation mounts\n";
        return 2;
    }
    const auto server = ArchiveServer::parse(args.positional().first());
    if (!server) {
        err << "mirvale-cli: " << server.error().message << "\n";
        return 2;
    }
    // The lock is taken before the store is checked and the server touched, and lives until the
    // function returns; failing to get it returns 1 with no message added here.
    const auto lock = takeWriterLock(dir, err);
    if (!lock)
        return 1;
    const auto storePath = checkStoreDirectory(store);
    if (!storePath) {
        err << "mirvale-cli: " << storePath.error().message << "\n";
        return 1;
    }
    int version = 0;
    {
        Database db(kConnection);
        if (db.openServer(*server) != Database::OpenResult::Ok) {
            err << "mirvale-cli: " << db.lastError() << "\n";
            return 1;
        }
        ArchiveSchema schema(db);
        auto status = schema.status();
        if (!status) {
            err << "mirvale-cli: cannot read the clinic archive's schema: " << status.error().message << "\n";
            return 1;
        }
        // An empty archive gets its tables, then its status is read again so the version printed
        // and stored is the one just created.
        if (status->state == ArchiveSchema::State::Empty) {
            if (const auto failed = schema.create()) {
                err << "mirvale-cli: cannot create the clinic archive's tables: " << failed->message << "\n";
                return 1;
            }
            status = schema.status();
            if (!status) {
                err << "mirvale-cli: " << status.error().message << "\n";
                return 1;
            }
            out << "created the clinic archive's tables (schema version " << status->version << ")\n";
        }
        // Also applies after creation: a newer schema is refused and no choice is written.
        if (status->state == ArchiveSchema::State::Newer) {
            err << "mirvale-cli: " << ArchiveSchema::refusal(*status)->message << "\n";
            return 1;
        }
        version = status->version;
        // An older schema only warns: connect still succeeds and stores the choice.
        if (status->state == ArchiveSchema::State::Older)
            err << "mirvale-cli: warning: " << ArchiveSchema::refusal(*status)->message << "\n";
    }
    ArchiveChoice choice;
    choice.engine = ArchiveChoice::Engine::PostgreSql;
    choice.server = *server;
    choice.storePath = *storePath;
    if (const auto failed = choice.write(dir)) {
        err << "mirvale-cli: " << failed->message << "\n";
        return 1;
    }
    out << "connected: " << server->url() << " (schema version " << version << "), record store "
        << native(*storePath) << "\n";
    return 0;
}

int cliArchiveStatus(const ProgramDir &dir, const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    const CliArgs args(arguments);
    if (refuseArguments(args, {}, 0, err))
        return 2;
    const auto choice = ArchiveChoice::read(dir);
    if (!choice) {
        err << "mirvale-cli: " << choice.error().message << "\n";
        return 1;
    }
    if (!choice->isClinicArchive()) {
        out << "engine: sqlite\n"
            << "database: " << native(dir.database()) << "\n";
        // Without the database file no connection is opened, and the command still succeeds.
        if (!QFileInfo::exists(dir.database())) {
            out << "schema version: none (no database yet)\n";
            return 0;
        }
        Database db(kConnection);
        if (db.open(dir.database()) != Database::OpenResult::Ok) {
            err << "mirvale-cli: " << db.lastError() << "\n";
            return 1;
        }
        // SQLite's user_version holds the local schema version.
        out << "schema version: " << db.scalar(QStringLiteral("PRAGMA user_version")).toInt() << "\n";
        return 0;
    }
    out << "engine: postgresql\n"
        << "server: " << choice->server.url() << "\n"
        << "record store: " << native(choice->storePath) << "\n";
    Database db(kConnection);
    if (db.openServer(choice->server) != Database::OpenResult::Ok) {
        err << "mirvale-cli: " << db.lastError() << "\n";
        return 1;
    }
    ArchiveSchema schema(db);
    const auto status = schema.status();
    if (!status) {
        err << "mirvale-cli: cannot read the clinic archive's schema: " << status.error().message << "\n";
        return 1;
    }
    out << "schema version: " << status->version << "\n";
    // Both an older and a newer schema yield a refusal, so status exits with 1 for either, after
    // printing the version.
    if (const auto refused = ArchiveSchema::refusal(*status)) {
        err << "mirvale-cli: " << refused->message << "\n";
        return 1;
    }
    return 0;
}

int cliArchiveDisconnect(const ProgramDir &dir, const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    const CliArgs args(arguments);
    if (refuseArguments(args, {}, 0, err))
        return 2;
    const auto lock = takeWriterLock(dir, err);
    if (!lock)
        return 1;
    // A default-constructed choice is written, which the message below reports as the local
    // database.
    if (const auto failed = ArchiveChoice{}.write(dir)) {
        err << "mirvale-cli: " << failed->message << "\n";
        return 1;
    }
    out << "using the local database " << native(dir.database()) << "\n";
    return 0;
}

int cliArchiveUpgrade(const ProgramDir &dir, const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    const CliArgs args(arguments);
    if (refuseArguments(args, {QStringLiteral("backup")}, 0, err))
        return 2;
    bool backupGiven = false;
    QString backupDir = args.option(QStringLiteral("backup"), &backupGiven);
    // Without --backup the rows go to ArchiveBackup under the program directory.
    if (!backupGiven)
        backupDir = dir.path(QStringLiteral("ArchiveBackup"));
    const auto lock = takeWriterLock(dir, err);
    if (!lock)
        return 1;
    const auto choice = ArchiveChoice::read(dir);
    if (!choice) {
        err << "mirvale-cli: " << choice.error().message << "\n";
        return 1;
    }
    if (!choice->isClinicArchive()) {
        out << "the local database is brought to the current schema whenever it is opened: nothing to upgrade\n";
        return 0;
    }
    Database db(kConnection);
    if (db.openServer(choice->server) != Database::OpenResult::Ok) {
        err << "mirvale-cli: " << db.lastError() << "\n";
        return 1;
    }
    ArchiveSchema schema(db);
    // Read before upgrading so the message can name the old version; an unreadable schema stops
    // here.
    const auto before = schema.status();
    if (!before) {
        err << "mirvale-cli: cannot read the clinic archive's schema: " << before.error().message << "\n";
        return 1;
    }
    const auto backup = schema.upgrade(backupDir);
    if (!backup) {
        err << "mirvale-cli: " << backup.error().message << "\n";
        return 1;
    }
    // An empty backup path means no upgrade was needed.
    if (backup->isEmpty()) {
        out << "schema version " << kArchiveSchemaVersion << " is current: nothing to upgrade\n";
        return 0;
    }
    out << "upgraded the clinic archive from schema version " << before->version << " to " << kArchiveSchemaVersion
        << "; its rows were backed up to " << native(*backup) << "\n";
    return 0;
}

} // namespace mirvale
