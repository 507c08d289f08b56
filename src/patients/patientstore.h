#pragma once

#include "common/programdir.h"
#include "patients/patientrules.h"
#include "store/database.h"

#include <QString>
#include <optional>

namespace mirvale {

class DataModule;
class LanguagePack;

// The patients in the database and their directories below ECGData. Every change keeps the
// two consistent: a saved patient always has its directory, a deleted one leaves no rows.
class PatientStore
{
public:
    PatientStore(Database &db, const ProgramDir &dir) : m_db(db), m_dir(dir) {}

    // "select Max(Indexno) from Patient_Table" plus 1; 1 for an empty table.
    int nextIndexNo();
    // The number of patients; nullopt when the database cannot tell.
    std::optional<int> count();
    Expected<QList<Row>> all(); // by Indexno
    std::optional<Row> byIndexNo(int indexNo);
    std::optional<Row> byCaseId(const QString &caseId);

    // The patient's directory, or an empty text for a case ID that cannot name one.
    QString directoryOf(const QString &caseId) const;

    enum class Status { Ok, IdExists, InvalidId, NotFound, DatabaseFailed, DirectoryFailed };
    struct Result
    {
        Status status = Status::Ok;
        int indexNo = 0;
        QString error;   // for DatabaseFailed / DirectoryFailed: the text to show
        QString warning; // a leftover that could not be cleaned away after a successful change
        bool ok() const { return status == Status::Ok; }
    };

    // Inserts a new patient under `indexNo` (the key the editor was given; a key that is taken
    // by now, or 0, gets the next free one) and creates its directory. The row and the
    // directory come together: when the directory cannot be made the insert is rolled back and
    // the error is "Create " + path + " fail!".
    Result create(const PatientValues &values, int indexNo = 0);
    // Updates Sex, SexN, Age, Blood, Phone, Height, Weight and Memo; CaseID and Name stay.
    Result update(int indexNo, const PatientValues &values);
    // Deletes the patient's directory, its CureInfo_Table rows and its row. The directory is
    // first moved aside, so a directory that cannot be removed leaves the patient whole.
    Result remove(int indexNo);

    // After the last patient went: replaces ECGData by a fresh directory with an empty
    // database. Refused (false) unless the database positively holds no patient and no record.
    // The old directory is only removed once the new database is open; on failure it is put back.
    static bool resetDataDirectory(DataModule &data, QString *error);

    // Refills CureInfo_tmp with the display rows of the patient's records (by CureNo), with
    // the conversions of the record list. Returns the number of rows, or -1 on failure.
    int refillRecordList(int indexNo, const LanguagePack &lang);

private:
    Database &m_db;
    ProgramDir m_dir;
};

} // namespace mirvale
