/*
 * Prepares the working directories below the program directory, opens either the local database or
 * a clinic archive, and loads the backup directory setting. startUp runs these in a fixed order:
 * prepareDirectories, then openDatabase, then loadBackupDir, stopping at the first step that does
 * not return Ok. openDatabase records the archive choice in m_archive. It then either hands over
 * to openClinicArchive or checks the local file before opening it and updating its schema. Every
 * step reports failure through a Status value and, when the caller passes a non-null pointer, a
 * message in *error.
 */
#include "store/datamodule.h"

#include "common/fileutil.h"
#include "common/inifile.h"
#include "store/archiveschema.h"
#include "store/networkfs.h"
#include "store/schemaupdate.h"

#include <QDir>
#include <QFileInfo>

namespace mirvale {

DataModule::DataModule(const ProgramDir &dir) : m_dir(dir) {}

// Temp and Tmpda are in both lists. They are deleted first and then recreated empty by the second
// loop, so swapping the loops would leave them missing. The first path that fails ends the call,
// and later paths are not tried.
DataModule::Status DataModule::prepareDirectories(QString *error)
{
    for (const QString &scratch : {m_dir.temp(), m_dir.tmpda()}) {
        if (!removeTree(scratch)) {
            if (error)
                *error = QStringLiteral("Cannot delete %1").arg(QDir::toNativeSeparators(scratch));
            return Status::CleanFailed;
        }
    }
    for (const QString &path : {m_dir.ecgData(), m_dir.lan(), m_dir.temp(), m_dir.tmpda(), m_dir.pic()}) {
        if (!ensureDirectory(path)) {
            if (error)
                *error = QStringLiteral("创建") + QDir::toNativeSeparators(path) + QStringLiteral("失败！");
            return Status::DirectoryFailed;
        }
    }
    return Status::Ok;
}

DataModule::Status DataModule::openDatabase(QString *error)
{
    // The read result either holds the choice or carries an error whose message is passed on
    // unchanged.
    const auto choice = ArchiveChoice::read(m_dir);
    if (!choice) {
        if (error)
            *error = choice.error().message;
        return Status::ArchiveUnavailable;
    }
    // The choice is stored before any branch, so archive() reports it even when the open below
    // fails.
    m_archive = *choice;
    // A clinic archive skips the network check, the empty-file check and the local schema update.
    // m_schemaStatements keeps whatever it held before.
    if (m_archive.isClinicArchive())
        return openClinicArchive(error);
    // This check comes before m_db.open, so nothing is opened or created on a network share.
    if (const auto mount = networkMountOf(m_dir.ecgData())) {
        if (error)
            *error = QStringLiteral("%1 lies on a network file system (%2 mounted on %3): the local database there "
                                    "can be damaged when several workstations use it. To share patients and records "
                                    "between workstations, connect a clinic archive (mirvale-cli archive connect); "
                                    "otherwise keep the program directory on a local disk")
                         .arg(QDir::toNativeSeparators(m_dir.ecgData()), mount->fsType,
                              QDir::toNativeSeparators(mount->mountPoint));
        return Status::OnNetworkFileSystem;
    }
    // An empty database file beside patient directories is a lost database, not a new one:
    // the records are still there, and a new database would let new records overwrite them.
    const QFileInfo file(m_dir.database());
    // A missing file passes this check and goes on to m_db.open. Only a file that exists with zero
    // bytes is weighed against the patient directories.
    if (file.exists() && file.size() == 0) {
        // The names are sorted, and the message lists at most five of them. With seven directories
        // it shows the first five followed by ", ...".
        const QStringList patients = QDir(m_dir.ecgData()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        if (!patients.isEmpty()) {
            if (error)
                *error = QStringLiteral("%1 is empty while %2 holds %3 patient directories (%4): their records are "
                                        "still there; put the database back from a copy, or move %2 aside to start "
                                        "with a new one")
                             .arg(QDir::toNativeSeparators(m_dir.database()), QDir::toNativeSeparators(m_dir.ecgData()))
                             .arg(patients.size())
                             .arg(patients.mid(0, 5).join(QStringLiteral(", ")) +
                                  (patients.size() > 5 ? QStringLiteral(", ...") : QString()));
            return Status::EmptyDatabaseWithData;
        }
    }
    switch (m_db.open(m_dir.database())) {
    case Database::OpenResult::Ok:
        break;
    case Database::OpenResult::NotADatabase:
        if (error)
            *error = m_db.lastError();
        return Status::NotADatabase;
    case Database::OpenResult::CannotConnect:
        if (error)
            *error = m_db.lastError();
        return Status::CannotConnect;
    }
    SchemaUpdate update(m_db);
    QString reason;
    const bool ok = update.run(&reason);
    // The statements are kept whether or not the update succeeds, so lastSchemaStatements can be
    // read after a SchemaFailed result too.
    m_schemaStatements = update.statements();
    if (!ok) {
        if (error)
            *error = reason;
        return Status::SchemaFailed;
    }
    return Status::Ok;
}

DataModule::Status DataModule::openClinicArchive(QString *error)
{
    if (m_db.openServer(m_archive.server) != Database::OpenResult::Ok) {
        if (error)
            *error = m_db.lastError();
        return Status::ArchiveUnavailable;
    }
    ArchiveSchema schema(m_db);
    const auto status = schema.status();
    // The refusals are checked in order: an unreadable schema first, then ArchiveSchema's refusal
    // of the version it read, and only for an accepted schema the caller's lack of clinic archive
    // support.
    std::optional<Error> refused;
    if (!status)
        refused = Error{QStringLiteral("cannot read the clinic archive's schema: ") + status.error().message};
    else
        refused = ArchiveSchema::refusal(*status);
    if (!refused && !m_clinicArchiveSupported)
        refused = Error{QStringLiteral("this program directory uses the clinic archive %1 (archive.ini), which this "
                                       "command does not work on yet; mirvale-cli archive disconnect goes back to "
                                       "the local database")
                            .arg(m_archive.server.url())};
    if (refused) {
        // The server connection is closed on every refusal, so m_db is not left open on an archive
        // that was rejected.
        m_db.close();
        if (error)
            *error = refused->message;
        return Status::ArchiveUnavailable;
    }
    return Status::Ok;
}

DataModule::Status DataModule::startUp(QString *error)
{
    Status status = prepareDirectories(error);
    if (status != Status::Ok)
        return status;
    status = openDatabase(error);
    if (status != Status::Ok)
        return status;
    // loadBackupDir cannot fail and runs only after the database opened. Any earlier failure
    // leaves *error holding that step's message.
    loadBackupDir();
    return Status::Ok;
}

void DataModule::close()
{
    m_db.close();
}

QString DataModule::defaultBackupDir()
{
    return QDir::homePath();
}

void DataModule::loadBackupDir()
{
    const QString file = m_dir.backupIni();
    if (QFileInfo::exists(file)) {
        // The stored value is trimmed. A value that names no existing directory is cleared, and
        // the default then replaces it. When devBk.ini is missing, any earlier value of
        // m_backupDir is kept.
        m_backupDir = IniFile::read(file, QStringLiteral("Path"), QStringLiteral("BKpath")).trimmed();
        if (!m_backupDir.isEmpty() && !QFileInfo(m_backupDir).isDir())
            m_backupDir.clear();
    }
    if (m_backupDir.isEmpty())
        m_backupDir = defaultBackupDir();
}

bool DataModule::saveBackupDir(const QString &path)
{
    // The member changes before the write and stays changed if the write fails. The path is not
    // checked to be a directory here.
    m_backupDir = path;
    return IniFile::write(m_dir.backupIni(), QStringLiteral("Path"), QStringLiteral("BKpath"), path);
}

} // namespace mirvale
