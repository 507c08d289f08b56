/*
 * Converts a CureRow to and from the column-keyed Row used by the database layer. toRow puts each
 * field under its column, and fromRow reads them back. Empty optional fields are written as a null
 * QVariant, so those columns hold NULL, and a null or invalid value is read back as an empty
 * optional. Plain fields read a NULL as 0 or an empty string through toInt and toString. StarTime
 * is read from its stored text with fromDbText.
 */
#include "records/recordrow.h"

#include "common/datetimes.h"
#include "records/columns.h"

namespace mirvale {

namespace {

QVariant optionalValue(const std::optional<QString> &v)
{
    // A default QVariant is both null and invalid, which is what marks the column as NULL.
    return v ? QVariant(*v) : QVariant();
}
QVariant optionalValue(const std::optional<int> &v)
{
    return v ? QVariant(*v) : QVariant();
}

std::optional<int> optionalInt(const QVariant &v)
{
    // Both checks are needed: a typed null and a default-constructed invalid variant each mean
    // NULL. Without them, toInt would give 0 and the field would look set to 0.
    if (v.isNull() || !v.isValid())
        return std::nullopt;
    return v.toInt();
}

} // namespace

Row CureRow::toRow() const
{
    return {{col::CureNo, CureNo},
            {col::IndexNo, IndexNo},
            {col::StarTime, StarTime},
            {col::CLTime, CLTime},
            {col::Mode, Mode},
            {col::ModeName, ModeName},
            {col::JH_reNo, JH_reNo},
            {col::JH_re, JH_re},
            {col::Hr, Hr},
            {col::TFileName, TFileName},
            {col::DeviceType, DeviceType},
            {col::VersionType, optionalValue(VersionType)},
            {col::Spo2Idx, optionalValue(Spo2Idx)},
            {col::Memo, Memo},
            {col::FilterMode, optionalValue(FilterMode)},
            {col::RecordType, optionalValue(RecordType)}};
}

CureRow CureRow::fromRow(const Row &row)
{
    CureRow r;
    r.CureNo = row.value(col::CureNo).toInt();
    r.IndexNo = row.value(col::IndexNo).toInt();
    r.StarTime = fromDbText(row.value(col::StarTime).toString());
    r.CLTime = row.value(col::CLTime).toInt();
    r.Mode = row.value(col::Mode).toInt();
    r.ModeName = row.value(col::ModeName).toString();
    r.JH_reNo = row.value(col::JH_reNo).toInt();
    r.JH_re = row.value(col::JH_re).toString();
    r.Hr = row.value(col::Hr).toInt();
    r.TFileName = row.value(col::TFileName).toString();
    r.DeviceType = row.value(col::DeviceType).toInt();
    const QVariant version = row.value(col::VersionType);
    // The string optional gets the same rule inline, so a NULL version stays empty rather than
    // becoming an empty string that counts as set.
    if (!version.isNull() && version.isValid())
        r.VersionType = version.toString();
    r.Spo2Idx = optionalInt(row.value(col::Spo2Idx));
    r.Memo = row.value(col::Memo).toString();
    r.FilterMode = optionalInt(row.value(col::FilterMode));
    r.RecordType = optionalInt(row.value(col::RecordType));
    return r;
}

} // namespace mirvale
