#pragma once

#include "common/programdir.h"
#include "records/recordrow.h"
#include "store/database.h"

#include <QDateTime>
#include <QString>
#include <optional>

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

    // Rows of the patient with exactly this start (IndexStar), or also record type and mode
    // (IndexStarReal0).
    bool hasRecordStartingAt(int indexNo, const QDateTime &start);
    std::optional<CureRow> findLive(int indexNo, const QDateTime &start, int recordType, int mode);
    std::optional<CureRow> find(int indexNo, int cureNo);

    // Deletes every row with the key (IndexNo, CureNo), duplicates included, and each row's
    // record file when present. A file that cannot be deleted is left behind; the rows go all
    // the same. Returns the number of rows deleted.
    int deleteRecord(int indexNo, int cureNo, const QString &caseId);
    // Deletes one row found by start, record type and mode (the live-record replacement).
    int deleteLiveRecords(int indexNo, const QDateTime &start, const QString &caseId);

    QString lastError() const { return m_error; }

private:
    Database &m_db;
    ProgramDir m_dir;
    QString m_error;
};

} // namespace mirvale
