#pragma once

#include "records/recordregistry.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

namespace mirvale {

class LanguagePack;

// The backup file name of a record: family prefix, patient, start, pages, marks, extension
// (devD_AB-12_20110312_080509_3_S.ESK).
QString backupFileName(const CureRow &record, const QString &caseId);

struct BackupCounts
{
    int copied = 0;
    int skipped = 0; // a backup of that name exists already
    // Copies that failed (disk full, a record file missing, empty or unreadable): one text each
    // naming the file.
    // They are neither copied nor skipped, and no partial file stays behind.
    QStringList failures;
};

// Copies the records (CureNo of the patient) to the backup directory, each with the sidecar of
// its row (backupsidecar.h); a backup whose sidecar cannot be written is removed again and
// reported as a failure. Rows that are not found are passed over without counting; existing
// backups are never overwritten.
BackupCounts backupRecords(RecordRegistry &registry, int indexNo, const QString &caseId, const QList<int> &cureNos,
                           const QString &backupDir);

// The result box text of a backup.
QString backupResultText(const BackupCounts &counts, const LanguagePack &lang);

// Values read from the first block of a backup file.
struct TECGHead
{
    int Mode = 0;
    QDateTime StartTime;
    int Length = 0; // seconds: blocks x 30
    int JH_reNo = 0;
    int Hr = 0;
    QString Text1; // left empty by the restore
    QString Text2;
};

struct RestoreHeader
{
    TECGHead head;
    int deviceType = 0;
    int recordType = 0;
    int filterMode = 0;
    int spo2Idx = 0;
    QString version;
    int blocks = 0;
};

// Decodes the first block of a backup file of `blocks` blocks, clamping the date and time
// fields, with the start shift of continuous "1.2" type D records.
RestoreHeader decodeRestoreHeader(const QByteArray &firstBlock, bool threeLead, int blocks);

enum class RestoreOutcome {
    Restored,
    Existing, // the patient has a record with that start already
    Skipped,  // vanished, another extension, another family: not counted
    Refused,  // not a record (too short, partial block, impossible header): reported
    Failed,   // registration failed (disk, database): reported
};

struct RestoreFileResult
{
    QString path;
    RestoreOutcome outcome = RestoreOutcome::Skipped;
    QString message; // for Refused and Failed
};

struct RestoreCounts
{
    int restored = 0;
    int existing = 0;
    QList<RestoreFileResult> files;
};

// Restores backup files (full paths) under the patient. Each file stands alone: a file that
// is refused or fails is reported and the others are still handled. A valid sidecar beside a
// file gives the restored row the values it had when backed up (remark, record type, texts);
// without one, or with a damaged one (logged, never used in part), the row comes from the file.
RestoreCounts restoreFiles(RecordRegistry &registry, const LanguagePack &lang, int indexNo, const QString &caseId,
                           const QStringList &paths, const std::function<void(const QString &)> &progress = {});

QString restoreResultText(const RestoreCounts &counts, const LanguagePack &lang);
// The restore question: restoreWarn ( n ) and the first ten names, "..." after the tenth.
QString restoreQuestionText(const QStringList &names, const LanguagePack &lang);

} // namespace mirvale
