#include "records/patientrecords.h"

#include "records/columns.h"

namespace mirvale {

QString numberText(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return QString();
    if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int) {
        // A whole number as 'g' with 15 digits writes it: its digits, while it has no more.
        const qint64 n = value.toLongLong();
        if (n > -1000000000000000LL && n < 1000000000000000LL)
            return QString::number(n);
    }
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (!ok)
        return value.toString();
    // A whole number (a height of 170.0) is written as 'g' with 15 digits writes it, without
    // the slow exact formatting of a fraction.
    if (d > -1e15 && d < 1e15 && d == double(qint64(d)))
        return QString::number(qint64(d));
    return QString::number(d, 'g', 15);
}

TUserRec patientFromRow(const Row &row)
{
    TUserRec p;
    p.Indexno = row.value(col::Indexno).toInt();
    p.CaseID = row.value(col::CaseID).toString();
    p.Name = row.value(col::Name).toString();
    p.Sex = row.value(col::Sex).toInt();
    p.Blood = row.value(col::Blood).toString();
    p.Age = numberText(row.value(col::Age));
    p.Phone = row.value(col::Phone).toString();
    p.Height = numberText(row.value(col::Height));
    p.Weight = numberText(row.value(col::Weight));
    p.Memo = row.value(col::Memo).toString();
    return p;
}

TuserFileRec recordFromRow(const Row &row, const TUserRec &patient)
{
    TuserFileRec r;
    static_cast<CureRow &>(r) = CureRow::fromRow(row);
    r.CaseID = patient.CaseID;
    r.Name = patient.Name;
    r.Age = patient.Age;
    r.Sex = patient.Sex;
    return r;
}

} // namespace mirvale
