#pragma once

#include "common/datetimes.h"
#include "store/database.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <vector>

namespace mirvale {

// Data of a patient node.
struct TUserRec
{
    int Indexno = 0;
    QString CaseID;
    QString Name;
    int Sex = 0;
    QString Blood;
    QString Age;
    QString Phone;
    QString Height;
    QString Weight;
    QString Memo;
};

// Data of a record node.
struct TuserFileRec
{
    int CureNo = 0;
    int IndexNo = 0;
    QString CaseID;
    QString Name;
    QString Age;
    int Sex = 0;
    QDateTime StarTime;
    int CLTime = 0;
    int Mode = 0;
    int JH_reNo = 0;
    int Hr = 0;
    QString TFileName;
    int DeviceType = 0;
    int RecordType = 0;
    int FilterMode = 0;
    QString VersionType;
    int Spo2Idx = 0;
    QString Memo;
};

struct PatientBranch
{
    TUserRec patient;
    std::vector<TuserFileRec> records; // newest first
};

// A number as the database gives it, as text: 45 for 45.0, 170.5 for 170.5, empty for NULL.
QString numberText(const QVariant &value);

TUserRec patientFromRow(const Row &row);
TuserFileRec recordFromRow(const Row &row, const TUserRec &patient);

// Patients by name, each with its records newest first.
std::vector<PatientBranch> loadPatientTree(Database &db);

// The records of one patient, newest first, as the patient's record list shows them.
std::vector<TuserFileRec> patientRecords(Database &db, const TUserRec &patient);
// The number of records of the patient with this Indexno.
int patientRecordCount(Database &db, int indexNo);

QString patientNodeText(const TUserRec &patient);
// DATE + "   HH:MM:SS" + "   " + pages, then "  S" for SpO2 data and "  R" for a live record.
QString recordNodeText(const TuserFileRec &record, const QString &dateFormat, QChar dateSeparator, QChar timeSeparator);
QString recordNodeText(const TuserFileRec &record, const QString &dateFormat);
// The start time as the tree and the record list show it: DATE + "   HH:MM:SS" + "   " + pages.
QString recordTimeText(const TuserFileRec &record, const QString &dateFormat, QChar dateSeparator, QChar timeSeparator);

// Image indexes of the tree's image list.
enum TreeImage {
    ImagePatient = 0,
    ImagePatientSelected = 2,
    ImageGenericRecord = 3,
};
int recordImageIndex(int deviceType, int mode);

// Which node a rebuild selects: the top node, the last patient added, the current patient when
// a reselect request is pending (Keep), or the current patient in any case (Current).
enum class TreeSelection { First, Last, Keep, Current };

} // namespace mirvale

Q_DECLARE_METATYPE(mirvale::TUserRec)
Q_DECLARE_METATYPE(mirvale::TuserFileRec)
