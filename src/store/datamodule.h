#pragma once

#include "common/programdir.h"
#include "store/archivechoice.h"
#include "store/database.h"

#include <QString>

namespace mirvale {

// The data module: the working directories below the program directory, the database and its
// schema, and the backup directory setting.
class DataModule
{
public:
    explicit DataModule(const ProgramDir &dir);

    // EmptyDatabaseWithData: Info.abs is an empty file while ECGData holds patient directories;
    // nothing is started afresh over them.
    enum class Status {
        Ok,
        DirectoryFailed,
        CleanFailed,
        NotADatabase,
        CannotConnect,
        SchemaFailed,
        EmptyDatabaseWithData,
        OnNetworkFileSystem, // the local database would lie on a network file system: refused
        ArchiveUnavailable   // the clinic archive cannot be used (unreachable, other schema version)
    };

    // Deletes Temp and Tmpda with their contents, then creates ECGData, lan, Temp, Tmpda and
    // PIC when missing. On failure *error holds the text to show ("创建" + path + "失败！" for
    // a directory that cannot be created).
    Status prepareDirectories(QString *error);

    // Opens or creates ECGData/Info.abs and brings it to the current schema. ECGData on a
    // network file system is refused (OnNetworkFileSystem): SQLite's locks do not hold there,
    // and the clinic archive is the way to share. When archive.ini names a clinic archive, it
    // is opened instead where the caller supports it (setClinicArchiveSupported), and refused
    // with the reason otherwise; its schema must be this program's version.
    Status openDatabase(QString *error);
    void setClinicArchiveSupported(bool supported) { m_clinicArchiveSupported = supported; }
    // The archive in use after openDatabase.
    const ArchiveChoice &archive() const { return m_archive; }

    // Both of the above, then the backup directory: the whole start-up without windows.
    Status startUp(QString *error);

    void close();

    Database &db() { return m_db; }
    const ProgramDir &dir() const { return m_dir; }

    // Backup directory: devBk.ini, section Path, key BKpath. A stored directory that does not
    // exist reads as empty; empty becomes the user's home directory.
    QString backupDir() const { return m_backupDir; }
    void loadBackupDir();
    bool saveBackupDir(const QString &path);
    static QString defaultBackupDir();

    QStringList lastSchemaStatements() const { return m_schemaStatements; }

private:
    Status openClinicArchive(QString *error);

    ProgramDir m_dir;
    Database m_db;
    QString m_backupDir;
    QStringList m_schemaStatements;
    ArchiveChoice m_archive;
    bool m_clinicArchiveSupported = false;
};

} // namespace mirvale
