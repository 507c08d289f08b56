#include "records/recordqueries.h"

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
    if (!n.isValid() || !ok)
        return Error{db.lastError()};
    return value;
}

} // namespace

Expected<std::vector<PatientBranch>> loadPatientTree(Database &db)
{
    const Expected<QList<Row>> patients = db.fetch(QStringLiteral("select * from Patient_Table order By Name ASC"));
    if (!patients)
        return patients.error();
    std::vector<PatientBranch> tree;
    if (patients->isEmpty())
        return tree;
    // All records in one pass, grouped by patient in index order (IndexNo; StarTime).
    const Expected<QList<Row>> records = db.fetchWithPrefix(schema::cureInfoTable(), QStringLiteral("IndexStar"), {});
    if (!records)
        return records.error();
    QHash<int, QList<const Row *>> byPatient;
    for (const Row &r : *records)
        byPatient[r.value(col::IndexNo).toInt()].append(&r);
    tree.reserve(static_cast<size_t>(patients->size()));
    for (const Row &row : *patients) {
        PatientBranch branch;
        branch.patient = patientFromRow(row);
        const QList<const Row *> own = byPatient.value(branch.patient.Indexno);
        // Each record becomes the first child in turn, so the newest comes first.
        for (auto it = own.crbegin(); it != own.crend(); ++it)
            branch.records.push_back(recordFromRow(**it, branch.patient));
        tree.push_back(std::move(branch));
    }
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
