#pragma once

#include "common/expected.h"
#include "common/programdir.h"
#include "records/recordrow.h"
#include "store/database.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace mirvale {

// The record files of the patients and the rows that describe them, kept together: a record is
// registered as one unit (the row and its file both exist afterwards, or neither does).
class RecordRegistry
{
public:
    RecordRegistry(Database &db, const ProgramDir &dir) : m_db(db), m_dir(dir) {}

    // "select Max(CureNo) from CureInfo_Table where IndexNo=:tmpNo" plus one (1 without records).
    int nextCureNo(int indexNo);
    // The start date "yyyyMMdd", a hyphen and the record number.
    static QString tFileName(const QDateTime &start, int cureNo);
    // ECGData/<CaseID>/<TFileName>.dat, or empty when the case ID could leave ECGData.
    QString recordFilePath(const QString &caseId, const QString &tFileName) const;
    static bool isSafeCaseId(const QString &caseId);

    // Gives the row the next CureNo and its TFileName, inserts it and copies `sourceFile` to the
    // record file (through a temporary file renamed into place). An existing file is never
    // replaced: when the name is taken by a file without a row, the next free CureNo is used. On any failure nothing is
    // left behind: the row is rolled back and the partial copy removed. Returns the row as
    // stored, or nothing with the reason in *error.
    std::optional<CureRow> registerRecord(const QString &caseId, CureRow row, const QString &sourceFile,
                                          QString *error);

    // One record of a registration: its row (CureNo and TFileName are given here) and the
    // file to copy. A scratch file that is only deleted afterwards, never written again, is
    // taken over instead: the record file becomes another name of it (no bytes copied, where
    // the file system allows).
    struct NewRecord
    {
        CureRow row;
        QString sourceFile;
        bool takeOverSource = false;
    };
    // Registers the records of one patient together, each numbered and named in order as
    // registerRecord() does. Their files are written under temporary names and flushed to disk
    // at once, then renamed into place, and all rows are committed in one transaction after
    // that. A record that cannot be registered (its source unreadable, its file not written) is
    // left out with its reason; the others go on. A crash at any moment leaves every committed
    // row with its complete file; the files of rows that were not committed are removed by
    // finishInterrupted(). One result per record, in order.
    std::vector<Expected<CureRow>> registerRecords(const QString &caseId, const std::vector<NewRecord> &records);

    // Completes what a registration or deletion cut short (a crash, a power cut): files written
    // for rows that were never committed, and files of rows that were deleted, are removed.
    // Runs at the start of every registration; the program runs it when it opens its
    // directory for writing. False with the reason in lastError() when the database could not
    // be asked (then nothing is removed).
    bool finishInterrupted();

    // Rows of the patient with exactly this start (IndexStar), or also record type and mode
    // (IndexStarReal0).
    bool hasRecordStartingAt(int indexNo, const QDateTime &start);
    // The starts of all the patient's rows, in their stored text form (toDbText).
    Expected<QSet<QString>> recordStarts(int indexNo);
    std::optional<CureRow> findLive(int indexNo, const QDateTime &start, int recordType, int mode);
    std::optional<CureRow> find(int indexNo, int cureNo);

    // Deletes every row with the key (IndexNo, CureNo), duplicates included, and each row's
    // record file when present. A file that cannot be deleted is left behind; the rows go all
    // the same. Returns the number of rows deleted.
    int deleteRecord(int indexNo, int cureNo, const QString &caseId);
    // Deletes the patient's live 30-second rows (record type 1, mode 1) with any of these
    // starts, with their record files (the live-record replacement). Returns the number of
    // rows deleted.
    int deleteLiveRecords(int indexNo, const QList<QDateTime> &starts, const QString &caseId);
    int deleteLiveRecords(int indexNo, const QDateTime &start, const QString &caseId)
    {
        return deleteLiveRecords(indexNo, QList<QDateTime>{start}, caseId);
    }

    QString lastError() const { return m_error; }

private:
    // Deletes the rows in one transaction and then their files.
    int deleteRowsWithFiles(const QList<CureRow> &rows, const QString &caseId, const std::function<bool()> &deleteRows);
    QString journalPath() const;

    Database &m_db;
    ProgramDir m_dir;
    QString m_error;
};

} // namespace mirvale
