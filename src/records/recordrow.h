#pragma once

#include "records/recordunits.h"
#include "store/database.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace mirvale {

// A measurement record's row of CureInfo_Table. The optional fields are NULL in the table when
// empty; CLTime is the length in seconds.
struct CureRow
{
    int CureNo = 0;
    int IndexNo = 0;
    QDateTime StarTime;
    int CLTime = 0;
    int Mode = 0;
    QString ModeName;
    int JH_reNo = 0;
    QString JH_re;
    int Hr = 0;
    QString TFileName;
    int DeviceType = 0;
    std::optional<QString> VersionType; // empty optional: NULL
    std::optional<int> Spo2Idx;
    QString Memo;
    std::optional<int> FilterMode;
    std::optional<int> RecordType;

    RecordFamily family() const { return recordFamily(DeviceType); }
    int lengthSeconds() const { return CLTime; }
    int pageCount() const { return pageCountOfSeconds(CLTime); }
    // The stored values with NULL read as 0 or empty, as every display takes them.
    QString version() const { return VersionType.value_or(QString()); }
    int spo2Index() const { return Spo2Idx.value_or(0); }
    bool hasSpo2() const { return spo2Index() >= 1; }
    int filterMode() const { return FilterMode.value_or(0); }
    int recordType() const { return RecordType.value_or(0); }
    bool isLive() const { return recordType() == 1; }

    Row toRow() const;
    static CureRow fromRow(const Row &row);
};

} // namespace mirvale
