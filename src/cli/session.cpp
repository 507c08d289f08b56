/*
 * Prepares what every command needs on the program directory. CliSession::open takes the writer
 * lock first for writing commands, loads the language pack with built-in English as the fallback,
 * makes sure the data and scratch directories exist, and opens the database. It then either points
 * the record store at a clinic archive or, for a local writer, finishes interrupted registrations.
 * Each failure prints one line to err and yields no session. patient looks up a case ID, and
 * parseNumberList parses the comma lists the commands take.
 */
#include "cli/session.h"

#include "common/fileutil.h"
#include "patients/patientstore.h"
#include "records/recordregistry.h"

#include <QDir>

namespace mirvale {

std::unique_ptr<WriterLock> takeWriterLock(const ProgramDir &dir, QTextStream &err)
{
    auto lock = std::make_unique<WriterLock>(dir);
    QString error;
    // The wait is bounded by kDefaultWaitMs; on failure the lock object is destroyed and nullptr
    // is returned.
    if (!lock->acquire(WriterLock::kDefaultWaitMs, &error)) {
        err << "mirvale-cli: " << error << "\n";
        return nullptr;
    }
    return lock;
}

std::unique_ptr<CliSession> CliSession::open(const ProgramDir &dir, QTextStream &err, CliAccess access,
                                             CliArchiveUse use)
{
    auto session = std::make_unique<CliSession>();
    // The lock comes first, before the language, the directories or the database are touched.
    if (access == CliAccess::Write) {
        session->lock = takeWriterLock(dir, err);
        if (!session->lock)
            return nullptr;
    }
    session->dir = dir;
    QString error;
    if (!session->lang.load(dir, &error)) {
        err << "mirvale-cli: " << error << "\n";
        return nullptr;
    }
    session->lang.fallBackToBuiltInEnglish();
    for (const QString &path : {dir.ecgData(), dir.tmpda(), dir.tempEsk()}) {
        if (!ensureDirectory(path)) {
            err << "mirvale-cli: cannot create " << QDir::toNativeSeparators(path) << "\n";
            return nullptr;
        }
    }
    session->data = std::make_unique<DataModule>(dir);
    session->data->setClinicArchiveSupported(use == CliArchiveUse::ClinicArchiveToo);
    // Each status has its own message; NotADatabase also names the database path and says the file
    // was left unchanged.
    switch (session->data->openDatabase(&error)) {
    case DataModule::Status::Ok:
        break;
    case DataModule::Status::NotADatabase:
        err << "mirvale-cli: " << QDir::toNativeSeparators(dir.database())
            << " is not a database this program can open; it was left unchanged (" << error << ")\n";
        return nullptr;
    case DataModule::Status::EmptyDatabaseWithData:
    case DataModule::Status::OnNetworkFileSystem:
    case DataModule::Status::ArchiveUnavailable:
        err << "mirvale-cli: " << error << "\n";
        return nullptr;
    default:
        err << "mirvale-cli: cannot open the database: " << error << "\n";
        return nullptr;
    }
    session->data->loadBackupDir();
    // On a clinic archive the session returns here, before any interrupted work is finished, even
    // for writers.
    if (session->data->archive().isClinicArchive()) {
        // The record store is shared: a registration journal there could be another
        // workstation's registration in progress, so none is finished here.
        session->dir.setRecordStore(session->data->archive().storePath);
        return session;
    }
    if (access == CliAccess::Write) {
        // Files of a registration or deletion cut short by a crash go before anything else.
        RecordRegistry registry(session->db(), dir);
        if (!registry.finishInterrupted()) {
            err << "mirvale-cli: " << registry.lastError() << "\n";
            return nullptr;
        }
    }
    return session;
}

std::optional<CliSession::Patient> CliSession::patient(const QString &caseId, QTextStream &err)
{
    const auto row = PatientStore(db(), dir).byCaseId(caseId);
    if (!row) {
        err << "mirvale-cli: no patient with the ID " << caseId << "\n";
        return std::nullopt;
    }
    // Indexno is the key the commands pass on as indexNo; the stored CaseID is returned rather
    // than the caseId given.
    return Patient{row->value(QStringLiteral("Indexno")).toInt(), row->value(QStringLiteral("CaseID")).toString(),
                   row->value(QStringLiteral("Name")).toString()};
}

bool parseNumberList(const QString &text, QList<int> *numbers)
{
    numbers->clear();
    // Empty parts are skipped and each part is trimmed, so " 1, ,2 " gives {1, 2}; "1,x" gives
    // false, and so do "" and "," because the list stays empty; on false, numbers may still hold
    // the values parsed before the bad part.
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        if (!ok)
            return false;
        numbers->append(n);
    }
    return !numbers->isEmpty();
}

} // namespace mirvale
