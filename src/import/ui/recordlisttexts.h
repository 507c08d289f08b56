#pragma once

#include "import/scpreader.h"
#include "import/storage.h"

#include <QString>

namespace mirvale {

class LanguagePack;

// The texts of one line of the record dialog's list, one per column.
struct RecordListTexts
{
    QString number;         // "选择": the record number (the item caption)
    QString startTime;      // "测量时间": DATE + "   HH:MM:SS", "   ", pages, "   SpO2" with SpO2 data
    QString identification; // "病历号": the recorder's identification text
    QString modeName;       // "测量模式": by the run's family
    QString device;         // "设备": "D" or "B"
    QString heartRate;      // "心率值"
    QString result;         // "分析结果": 30-second modes 1 and 2 only
};

// `runFamily` is the family of the scan (its last record); `dateFormat` the user's date format.
// A record without pages shows its number and mode only.
RecordListTexts recordListTexts(const RecordTableEntry &entry, RecordFamily runFamily, const LanguagePack &lang,
                                const QString &dateFormat);

} // namespace mirvale
