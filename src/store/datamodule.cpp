#include "store/datamodule.h"

#include "common/fileutil.h"
#include "common/inifile.h"
#include "store/schemaupdate.h"

#include <QDir>
#include <QFileInfo>

namespace mirvale {

DataModule::DataModule(const ProgramDir &dir) : m_dir(dir) {}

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
    // An empty database file beside patient directories is a lost database, not a new one:
    // the records are still there, and a new database would let new records overwrite them.
    const QFileInfo file(m_dir.database());
    if (file.exists() && file.size() == 0) {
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
    m_schemaStatements = update.statements();
    if (!ok) {
        if (error)
            *error = reason;
        return Status::SchemaFailed;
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
        m_backupDir = IniFile::read(file, QStringLiteral("Path"), QStringLiteral("BKpath")).trimmed();
        if (!m_backupDir.isEmpty() && !QFileInfo(m_backupDir).isDir())
            m_backupDir.clear();
    }
    if (m_backupDir.isEmpty())
        m_backupDir = defaultBackupDir();
}

bool DataModule::saveBackupDir(const QString &path)
{
    m_backupDir = path;
    return IniFile::write(m_dir.backupIni(), QStringLiteral("Path"), QStringLiteral("BKpath"), path);
}

} // namespace mirvale
