/*
 * Turns one record table entry into the column texts of a line in the record dialog's list. The
 * mode name comes only for modes 1 to 5, looked up under a key that depends on the scan's family.
 * An entry without data stops after its number and mode. Otherwise the start time, identification,
 * device letter and heart rate are filled, and a result text is added for modes 1 and 2 when the
 * result code lies in 0 to 16.
 */
#include "import/ui/recordlisttexts.h"

#include "common/datetimes.h"
#include "settings/languagepack.h"

namespace mirvale {

namespace {

constexpr int kSecondsPerPage = 30;
constexpr int kLastResultCode = 16;

bool isKnownMode(int mode)
{
    return mode >= 1 && mode <= 5;
}

} // namespace

RecordListTexts recordListTexts(const RecordTableEntry &entry, RecordFamily runFamily, const LanguagePack &lang,
                                const QString &dateFormat)
{
    RecordListTexts t;
    const bool typeB = runFamily == RecordFamily::TypeB;
    t.number = QString::number(entry.number);
    if (isKnownMode(entry.mode))
        t.modeName = lang.numbered(typeB ? QStringLiteral("CZLModeB") : QStringLiteral("CZLMode"), entry.mode);
    if (!entry.hasData)
        return t;
    // The page count uses integer division: 3600 seconds shows 120, and 95 seconds shows 3, with
    // the remainder dropped.
    t.startTime = formatDateTime(entry.start, dateFormat + QStringLiteral("   HH:MM:SS")) + QStringLiteral("   ") +
                  QString::number(entry.lengthSeconds / kSecondsPerPage);
    if (entry.spo2Flag == 1)
        t.startTime += QStringLiteral("   SpO2");
    t.identification = entry.identificationText();
    // The letter follows the run's family, not the entry's own, so every line of one scan shows
    // the same letter.
    t.device = typeB ? QStringLiteral("B") : QStringLiteral("D");
    t.heartRate = QString::number(entry.heartRate);
    if ((entry.mode == 1 || entry.mode == 2) && entry.resultCode >= 0 && entry.resultCode <= kLastResultCode)
        t.result = lang.numbered(QStringLiteral("Vpc_Type_30sAll"), entry.resultCode);
    return t;
}

} // namespace mirvale
