#include "records/recordqueries.h"

#include "common/datetimes.h"
#include "records/columns.h"
#include "store/schema.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

namespace mirvale {

namespace {

Expected<int> countOf(Database &db, const QString &sql, const QVariantMap &params = {})
{
    const QVariant n = db.scalar(sql, params);
    bool ok = false;
    const int value = n.toInt(&ok);
    if (!n.isValid() || !ok)
        return Error{db.lastError()};
    return value;
}

// Runs a select and hands each row to `read` by column index (the archive can hold a hundred
// thousand records: no map per row).
template <typename Read> std::optional<Error> forEachRow(Database &db, const QString &sql, Read read)
{
    std::optional<QSqlQuery> query = db.select(sql);
    if (!query)
        return Error{db.lastError()};
    while (query->next())
        read(*query);
    if (query->lastError().isValid())
        return Error{query->lastError().text() + QStringLiteral(" [") + sql + QLatin1Char(']')};
    return std::nullopt;
}

std::optional<int> optionalInt(const QVariant &v)
{
    return v.isNull() ? std::nullopt : std::optional<int>(v.toInt());
}

} // namespace

Expected<std::vector<PatientBranch>> loadPatientTree(Database &db)
{
    std::vector<PatientBranch> tree;
    QHash<int, size_t> branchOf;
    const auto patientsFailed = forEachRow(
        db,
        QStringLiteral("select Indexno, CaseID, Name, Sex, Blood, Age, Phone, Height, Weight, Memo from Patient_Table "
                       "order By Name ASC"),
        [&](const QSqlQuery &q) {
            PatientBranch branch;
            TUserRec &p = branch.patient;
            p.Indexno = q.value(0).toInt();
            p.CaseID = q.value(1).toString();
            p.Name = q.value(2).toString();
            p.Sex = q.value(3).toInt();
            p.Blood = q.value(4).toString();
            p.Age = numberText(q.value(5));
            p.Phone = q.value(6).toString();
            p.Height = numberText(q.value(7));
            p.Weight = numberText(q.value(8));
            p.Memo = q.value(9).toString();
            branchOf.insert(p.Indexno, tree.size());
            tree.push_back(std::move(branch));
        });
    if (patientsFailed)
        return *patientsFailed;
    if (tree.empty())
        return tree;
    // All records in one pass in the order of the index IndexStar (IndexNo; StarTime), so that
    // the database needs no sort; each patient's records are turned newest first afterwards.
    const auto recordsFailed = forEachRow(
        db,
        QStringLiteral("select IndexNo, CureNo, StarTime, CLTime, Mode, ModeName, JH_reNo, JH_re, Hr, TFileName, "
                       "DeviceType, VersionType, Spo2Idx, Memo, FilterMode, RecordType from CureInfo_Table "
                       "order by IndexNo ASC, StarTime ASC, rowid ASC"),
        [&](const QSqlQuery &q) {
            const auto at = branchOf.constFind(q.value(0).toInt());
            if (at == branchOf.cend())
                return;
            PatientBranch &branch = tree[*at];
            TuserFileRec r;
            r.IndexNo = q.value(0).toInt();
            r.CureNo = q.value(1).toInt();
            r.StarTime = fromDbText(q.value(2).toString());
            r.CLTime = q.value(3).toInt();
            r.Mode = q.value(4).toInt();
            r.ModeName = q.value(5).toString();
            r.JH_reNo = q.value(6).toInt();
            r.JH_re = q.value(7).toString();
            r.Hr = q.value(8).toInt();
            r.TFileName = q.value(9).toString();
            r.DeviceType = q.value(10).toInt();
            if (!q.value(11).isNull())
                r.VersionType = q.value(11).toString();
            r.Spo2Idx = optionalInt(q.value(12));
            r.Memo = q.value(13).toString();
            r.FilterMode = optionalInt(q.value(14));
            r.RecordType = optionalInt(q.value(15));
            r.CaseID = branch.patient.CaseID;
            r.Name = branch.patient.Name;
            r.Age = branch.patient.Age;
            r.Sex = branch.patient.Sex;
            branch.records.push_back(std::move(r));
        });
    if (recordsFailed)
        return *recordsFailed;
    for (PatientBranch &branch : tree)
        std::reverse(branch.records.begin(), branch.records.end());
    return tree;
}

Expected<std::vector<TuserFileRec>> patientRecords(Database &db, const TUserRec &patient)
{
    const Expected<QList<Row>> rows =
        db.fetch(QStringLiteral("select * from CureInfo_Table WHERE IndexNo=:ino order By StarTime DESC"),
                 {{QStringLiteral("ino"), patient.Indexno}});
    if (!rows)
        return rows.error();
    std::vector<TuserFileRec> records;
    records.reserve(static_cast<size_t>(rows->size()));
    for (const Row &row : *rows)
        records.push_back(recordFromRow(row, patient));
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
