#pragma once

#include "records/patientref.h"
#include "records/recordrow.h"
#include "store/database.h"

#include <QMetaType>
#include <QString>
#include <vector>

namespace mirvale {

// A patient as the tree and the patient pages show it: its Patient_Table row, numbers as text.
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

    PatientRef ref() const { return {Indexno, CaseID, Name}; }
};

// A record as the tree carries it: its CureInfo_Table row and the patient it belongs to.
struct TuserFileRec : CureRow
{
    QString CaseID;
    QString Name;
    QString Age;
    int Sex = 0;

    PatientRef patient() const { return {IndexNo, CaseID, Name}; }
};

// A patient of the tree and how many records it has; the records themselves are read when the
// patient's branch is first opened.
struct PatientBranch
{
    TUserRec patient;
    int recordCount = 0;
};

// A number as the database gives it, as text: 45 for 45.0, 170.5 for 170.5, empty for NULL.
QString numberText(const QVariant &value);

TUserRec patientFromRow(const Row &row);
TuserFileRec recordFromRow(const Row &row, const TUserRec &patient);

} // namespace mirvale

Q_DECLARE_METATYPE(mirvale::TUserRec)
Q_DECLARE_METATYPE(mirvale::TuserFileRec)
