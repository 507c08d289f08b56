/*
 * Runs the read-only statements behind the patient tree, the record lists and the counts, and
 * returns each failure as an Error rather than an empty result. loadPatientTree reads every
 * patient in name order and then adds the record counts to the branches through a hash from
 * Indexno to position in the vector. patientRecords fills full record rows for one patient and
 * copies that patient's identity into each row. The three count functions share countOf, which
 * treats a missing or non-numeric scalar as a database failure.
 */
#include "records/recordqueries.h"

#include "common/datetimes.h"
#include "records/columns.h"
#include "store/schema.h"

#include <QHash>

namespace mirvale {

namespace {

Expected<int> countOf(Database &db, const QString &sql, const QVariantMap &params = {})
{
    const QVariant n = db.scalar(sql, params);
    bool ok = false;
    const int value = n.toInt(&ok);
    // An invalid result and a value that does not convert to int both count as failures and carry
    // the database's last error; a count of 0 is a valid result.
    if (!n.isValid() || !ok)
        return Error{db.lastError()};
    return value;
}

std::optional<int> optionalInt(const RowCursor &row, int column)
{
    // A NULL column becomes an empty optional, so a missing SpO2 index, filter mode or record type
    // stays distinct from 0.
    return row.isNull(column) ? std::nullopt : std::optional<int>(row.integer(column));
}

} // namespace

Expected<std::vector<PatientBranch>> loadPatientTree(Database &db)
{
    // Ten thousand patients: every row is read straight from SQLite, each value by its column
    // index. The records are only counted here.
    std::vector<PatientBranch> tree;
    // Holds positions, not pointers, because emplace_back may move the branches that are already
    // in the vector.
    QHash<int, size_t> branchOf;
    const auto patientsFailed = db.forEachRow(
        QStringLiteral("select Indexno, CaseID, Name, Sex, Blood, Age, Phone, Height, Weight, Memo from Patient_Table "
                       "order By Name ASC"),
        [&](const RowCursor &q) {
            PatientBranch &branch = tree.emplace_back();
            TUserRec &p = branch.patient;
            p.Indexno = q.integer(0);
            p.CaseID = q.text(1);
            p.Name = q.text(2);
            p.Sex = q.integer(3);
            p.Blood = q.text(4);
            p.Age = numberText(q.value(5));
            p.Phone = q.text(6);
            p.Height = numberText(q.value(7));
            p.Weight = numberText(q.value(8));
            p.Memo = q.text(9);
            branchOf.insert(p.Indexno, tree.size() - 1);
        });
    if (patientsFailed)
        return *patientsFailed;
    // With no patients, the count statement is never run.
    if (tree.empty())
        return tree;
    const auto countsFailed = db.forEachRow(
        QStringLiteral("select IndexNo, count(*) from CureInfo_Table group by IndexNo"), [&](const RowCursor &q) {
            const auto at = branchOf.constFind(q.integer(0));
            // Counts for an IndexNo that has no patient row are dropped; the rest are added to the
            // zero that each branch starts with.
            if (at != branchOf.cend())
                tree[*at].recordCount += q.integer(1);
        });
    if (countsFailed)
        return *countsFailed;
    return tree;
}

Expected<std::vector<TuserFileRec>> patientRecords(Database &db, const TUserRec &patient)
{
    // Along the index IndexStar (IndexNo; StarTime) read backwards: no sort.
    std::vector<TuserFileRec> records;
    const auto failed = db.forEachRow(
        QStringLiteral("select IndexNo, CureNo, StarTime, CLTime, Mode, ModeName, JH_reNo, JH_re, Hr, TFileName, "
                       "DeviceType, VersionType, Spo2Idx, Memo, FilterMode, RecordType from CureInfo_Table "
                       "where IndexNo = ? order by StarTime DESC, rowid DESC"),
        {patient.Indexno}, [&](const RowCursor &q) {
            TuserFileRec &r = records.emplace_back();
            r.IndexNo = q.integer(0);
            r.CureNo = q.integer(1);
            r.StarTime = fromDbText(q.text(2));
            r.CLTime = q.integer(3);
            r.Mode = q.integer(4);
            r.ModeName = q.text(5);
            r.JH_reNo = q.integer(6);
            r.JH_re = q.text(7);
            r.Hr = q.integer(8);
            r.TFileName = q.text(9);
            r.DeviceType = q.integer(10);
            // A NULL VersionType leaves the field as CureRow initialised it, instead of setting an
            // empty text.
            if (!q.isNull(11))
                r.VersionType = q.text(11);
            r.Spo2Idx = optionalInt(q, 12);
            r.Memo = q.text(13);
            r.FilterMode = optionalInt(q, 14);
            r.RecordType = optionalInt(q, 15);
            // The patient's ID, name, age and sex are copied from the argument into each record,
            // not read from CureInfo_Table.
            r.CaseID = patient.CaseID;
            r.Name = patient.Name;
            r.Age = patient.Age;
            r.Sex = patient.Sex;
        });
    if (failed)
        return *failed;
    return records;
}

Expected<int> patientRecordCount(Database &db, int indexNo)
{
    return countOf(db, QStringLiteral("Select Count(*) from CureInfo_Table where IndexNo=:tmpNo"),
                   {{QStringLiteral("tmpNo"), indexNo}});
}

Expected<int> patientCount(Database &db)
{
    return countOf(db, QStringLiteral("select count(*) from Patient_Table "));
}

Expected<int> recordCount(Database &db)
{
    return countOf(db, QStringLiteral("select count(*) from CureInfo_Table"));
}

} // namespace mirvale
