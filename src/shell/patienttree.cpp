/*
 * Reads patients and their records from the database into the plain structs the tree and the
 * record list use, and builds the texts and image indexes their nodes show. loadPatientTree reads
 * all patients and all records in two queries and groups the records by IndexNo in memory, while
 * patientRecords reads one patient's records alone. A record struct takes CaseID, Name, Age and
 * Sex from the patient passed in, not from the record row.
 */
#include "shell/patienttree.h"

#include "store/schema.h"

namespace mirvale {

QString numberText(const QVariant &value)
{
    // Both an invalid and a null variant give an empty string, so an empty database cell shows as
    // a blank field rather than 0.
    if (value.isNull() || !value.isValid())
        return QString();
    bool ok = false;
    const double d = value.toDouble(&ok);
    // A value that does not convert to a number, such as a text cell, is shown unchanged.
    if (!ok)
        return value.toString();
    // Format 'g' uses exponent form only for very large or very small values, and 15 significant
    // digits keep a typed decimal such as 62.3 as "62.3".
    return QString::number(d, 'g', 15);
}

TUserRec patientFromRow(const Row &row)
{
    TUserRec p;
    p.Indexno = row.value(QStringLiteral("Indexno")).toInt();
    p.CaseID = row.value(QStringLiteral("CaseID")).toString();
    p.Name = row.value(QStringLiteral("Name")).toString();
    p.Sex = row.value(QStringLiteral("Sex")).toInt();
    p.Blood = row.value(QStringLiteral("Blood")).toString();
    p.Age = numberText(row.value(QStringLiteral("Age")));
    p.Phone = row.value(QStringLiteral("Phone")).toString();
    p.Height = numberText(row.value(QStringLiteral("Height")));
    p.Weight = numberText(row.value(QStringLiteral("Weight")));
    p.Memo = row.value(QStringLiteral("Memo")).toString();
    return p;
}

TuserFileRec recordFromRow(const Row &row, const TUserRec &patient)
{
    TuserFileRec r;
    r.CureNo = row.value(QStringLiteral("CureNo")).toInt();
    r.IndexNo = row.value(QStringLiteral("IndexNo")).toInt();
    r.CaseID = patient.CaseID;
    r.Name = patient.Name;
    r.Age = patient.Age;
    r.Sex = patient.Sex;
    // StarTime is read as text and parsed by fromDbText; the other columns are read as their types
    // convert.
    r.StarTime = fromDbText(row.value(QStringLiteral("StarTime")).toString());
    r.CLTime = row.value(QStringLiteral("CLTime")).toInt();
    r.Mode = row.value(QStringLiteral("Mode")).toInt();
    r.JH_reNo = row.value(QStringLiteral("JH_reNo")).toInt();
    r.Hr = row.value(QStringLiteral("Hr")).toInt();
    r.TFileName = row.value(QStringLiteral("TFileName")).toString();
    r.DeviceType = row.value(QStringLiteral("DeviceType")).toInt();
    r.RecordType = row.value(QStringLiteral("RecordType")).toInt();
    r.FilterMode = row.value(QStringLiteral("FilterMode")).toInt();
    r.VersionType = row.value(QStringLiteral("VersionType")).toString();
    r.Spo2Idx = row.value(QStringLiteral("Spo2Idx")).toInt();
    r.Memo = row.value(QStringLiteral("Memo")).toString();
    return r;
}

std::vector<PatientBranch> loadPatientTree(Database &db)
{
    std::vector<PatientBranch> tree;
    const QList<Row> patients = db.rows(QStringLiteral("select * from Patient_Table order By Name ASC"));
    // With no patients the record table is not read at all.
    if (patients.isEmpty())
        return tree;
    // All records in one pass, grouped by patient in index order (IndexNo; StarTime).
    const QList<Row> records = db.rowsWithPrefix(schema::cureInfoTable(), QStringLiteral("IndexStar"), {});
    // The pointers point into records, which lives until the function returns, so they stay valid
    // while the branches are built.
    QHash<int, QList<const Row *>> byPatient;
    for (const Row &r : records)
        byPatient[r.value(QStringLiteral("IndexNo")).toInt()].append(&r);
    tree.reserve(static_cast<size_t>(patients.size()));
    for (const Row &row : patients) {
        PatientBranch branch;
        branch.patient = patientFromRow(row);
        // A patient with no records gets an empty list from value(), so its branch has no records.
        const QList<const Row *> own = byPatient.value(branch.patient.Indexno);
        // Each record becomes the first child in turn, so the newest comes first.
        for (auto it = own.crbegin(); it != own.crend(); ++it)
            branch.records.push_back(recordFromRow(**it, branch.patient));
        tree.push_back(std::move(branch));
    }
    return tree;
}

std::vector<TuserFileRec> patientRecords(Database &db, const TUserRec &patient)
{
    std::vector<TuserFileRec> records;
    // IndexNo is bound as a parameter; unlike loadPatientTree, the order comes from SQL,
    // descending by StarTime.
    const QList<Row> rows =
        db.rows(QStringLiteral("select * from CureInfo_Table WHERE IndexNo=:ino order By StarTime DESC"),
                {{QStringLiteral("ino"), patient.Indexno}});
    records.reserve(static_cast<size_t>(rows.size()));
    for (const Row &row : rows)
        records.push_back(recordFromRow(row, patient));
    return records;
}

int patientRecordCount(Database &db, int indexNo)
{
    // The count is taken in the database without reading the rows.
    return db
        .scalar(QStringLiteral("Select Count(*) from CureInfo_Table where IndexNo=:tmpNo"),
                {{QStringLiteral("tmpNo"), indexNo}})
        .toInt();
}

QString patientNodeText(const TUserRec &patient)
{
    // CaseID "0042" with an empty name gives "[0042] " with a trailing space.
    return QStringLiteral("[") + patient.CaseID + QStringLiteral("] ") + patient.Name;
}

QString recordTimeText(const TuserFileRec &record, const QString &dateFormat, QChar dateSeparator, QChar timeSeparator)
{
    // CLTime / 30 is integer division: 95 gives 3, and anything under 30 gives 0; the date part
    // follows dateFormat with the separators passed in.
    return formatDateTime(record.StarTime, dateFormat + QStringLiteral("   HH:MM:SS"), dateSeparator, timeSeparator) +
           QStringLiteral("   ") + QString::number(record.CLTime / 30);
}

QString recordNodeText(const TuserFileRec &record, const QString &dateFormat, QChar dateSeparator, QChar timeSeparator)
{
    QString text = recordTimeText(record, dateFormat, dateSeparator, timeSeparator);
    // The markers are added in this order, so a record with both ends in "  S  R".
    if (record.Spo2Idx == 1)
        text += QStringLiteral("  S");
    if (record.RecordType == 1)
        text += QStringLiteral("  R");
    return text;
}

QString recordNodeText(const TuserFileRec &record, const QString &dateFormat)
{
    return recordNodeText(record, dateFormat, systemDateSeparator(), systemTimeSeparator());
}

int recordImageIndex(int deviceType, int mode)
{
    // Entry mode - 1 of the device type's table is returned; for example device 11 with mode 3
    // gives typeB[2], which is 17.
    static const int typeD[5] = {16, 10, 18, 12, 20};
    static const int typeB[5] = {15, 10, 17, 12, 19};
    // Modes outside 1..5 would index past the tables, so they get the generic image before any
    // lookup.
    if (mode < 1 || mode > 5)
        return ImageGenericRecord;
    // Device types 13 and 0 share one table; any type other than 13, 0 and 11 gets the generic
    // image.
    if (deviceType == 13 || deviceType == 0)
        return typeD[mode - 1];
    if (deviceType == 11)
        return typeB[mode - 1];
    return ImageGenericRecord;
}

} // namespace mirvale
