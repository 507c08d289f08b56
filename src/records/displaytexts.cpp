/*
 * Turns patient and record rows into the texts that the tree, the record list and the description
 * memo show, and computes the body-mass index. Every record text builds on one start-time text:
 * recordTimeText adds the page count to it, and recordNodeText adds marks after that. Codes are
 * looked up in the language pack, and a code outside its range gives an empty text, so the list
 * and the description can place the result without their own checks. The caller supplies the date
 * pattern and separators; the two-argument recordNodeText uses the system's separators.
 */
#include "records/displaytexts.h"

#include "settings/languagepack.h"

namespace mirvale {

namespace {

// Used by the tree, the list and the description: the caller's date pattern, three blanks and a
// fixed time pattern, with both separators passed on to formatDateTime.
QString timeText(const TuserFileRec &record, const QString &dateFormat, QChar dateSeparator, QChar timeSeparator)
{
    return formatDateTime(record.StarTime, dateFormat + QStringLiteral("   HH:MM:SS"), dateSeparator, timeSeparator);
}

// Caption and value with one blank between them, so the titHr text and 72 become that text, a
// blank and 72.
QString joined(const QString &caption, const QString &value)
{
    return caption + QLatin1Char(' ') + value;
}

} // namespace

QString patientNodeText(const TUserRec &patient)
{
    // The case ID in brackets, a blank, then the name: case ID A17 gives "[A17] " followed by the
    // name.
    return QStringLiteral("[") + patient.CaseID + QStringLiteral("] ") + patient.Name;
}

QString recordTimeText(const TuserFileRec &record, const QString &dateFormat, QChar dateSeparator, QChar timeSeparator)
{
    // Three blanks separate the time from the number that pageCount() reports.
    return timeText(record, dateFormat, dateSeparator, timeSeparator) + QStringLiteral("   ") +
           QString::number(record.pageCount());
}

QString recordNodeText(const TuserFileRec &record, const QString &dateFormat, QChar dateSeparator, QChar timeSeparator)
{
    QString text = recordTimeText(record, dateFormat, dateSeparator, timeSeparator);
    // Only an SpO2 index equal to 1 adds the S mark; any other index adds nothing.
    if (record.spo2Index() == 1)
        text += QStringLiteral("  S");
    // Both marks can appear, S first: a live record with SpO2 index 1 ends in "  S  R".
    if (record.isLive())
        text += QStringLiteral("  R");
    return text;
}

QString recordNodeText(const TuserFileRec &record, const QString &dateFormat)
{
    // For callers without separators of their own, this uses the system's date and time
    // separators.
    return recordNodeText(record, dateFormat, systemDateSeparator(), systemTimeSeparator());
}

QString modeNameText(const LanguagePack &lang, int deviceType, int mode)
{
    // A mode outside 1..5, such as 0 or 6, gives an empty text before the family is consulted.
    if (mode < 1 || mode > 5)
        return QString();
    // The device type's family picks the table: TypeD uses CZLMode and TypeB uses CZLModeB. A
    // device of no family gives an empty text even for a valid mode.
    switch (recordFamily(deviceType)) {
    case RecordFamily::TypeD:
        return lang.numbered(QStringLiteral("CZLMode"), mode);
    case RecordFamily::TypeB:
        return lang.numbered(QStringLiteral("CZLModeB"), mode);
    case RecordFamily::None:
        break;
    }
    return QString();
}

QString filterNameText(const LanguagePack &lang, int filterMode)
{
    // Only filter modes 0 and 1 have names; any other value gives an empty text.
    if (filterMode < 0 || filterMode > 1)
        return QString();
    return lang.numbered(QStringLiteral("filterName"), filterMode);
}

QString resultText(const LanguagePack &lang, int resultCode)
{
    // Codes 0..16 are looked up in Vpc_Type_30sAll; any other value, such as -1, gives an empty
    // text.
    if (resultCode < 0 || resultCode > 16)
        return QString();
    return lang.numbered(QStringLiteral("Vpc_Type_30sAll"), resultCode);
}

QStringList recordListSubItems(const TuserFileRec &record, const LanguagePack &lang, const QString &dateFormat,
                               QChar dateSeparator, QChar timeSeparator)
{
    const RecordFamily family = recordFamily(record.DeviceType);
    const bool typeB = family == RecordFamily::TypeB;
    QStringList items;
    items << QString::number(record.CureNo);
    items << recordTimeText(record, dateFormat, dateSeparator, timeSeparator);
    items << modeNameText(lang, record.DeviceType, record.Mode);
    // The filter and live columns stay empty for every family except TypeB, so each row still has
    // twelve items and the columns line up.
    items << (typeB ? filterNameText(lang, record.filterMode()) : QString());
    items << (typeB && record.isLive() ? lang.text(QStringLiteral("stYes")) : QString());
    items << QLatin1String(familyLetter(record.DeviceType));
    items << record.version();
    items << (record.hasSpo2() ? lang.text(QStringLiteral("stYes")) : QString());
    // A heart rate appears only for mode 1; every other mode shows "--", even when Hr holds a
    // value.
    items << (record.Mode == 1 ? QString::number(record.Hr) : QStringLiteral("--"));
    // Modes 3 and 5 leave the result empty. Any other mode looks up its code, so a code outside
    // 0..16 also gives an empty cell.
    items << (record.Mode == 3 || record.Mode == 5 ? QString() : resultText(lang, record.JH_reNo));
    items << record.TFileName;
    items << QString::number(record.Mode);
    return items;
}

QStringList recordDescriptionLines(const TuserFileRec &record, const QString &patientCaption, const LanguagePack &lang,
                                   const QString &dateFormat, QChar dateSeparator, QChar timeSeparator)
{
    const RecordFamily family = recordFamily(record.DeviceType);
    QStringList lines;
    lines << patientCaption;
    lines << joined(lang.text(QStringLiteral("titRecTime")),
                    timeText(record, dateFormat, dateSeparator, timeSeparator));
    // CLTime counts seconds and is split into minutes and the remainder: 135 gives the titPeriod
    // text and 2, the titMm text and 15, and then the titSs text.
    lines << joined(lang.text(QStringLiteral("titPeriod")), QString::number(record.CLTime / 60)) + QLatin1Char(' ') +
                 joined(lang.text(QStringLiteral("titMm")), QString::number(record.CLTime % 60)) + QLatin1Char(' ') +
                 lang.text(QStringLiteral("titSs"));
    // The mode line appears only for a known family. The heart-rate and result lines appear only
    // for modes 1, 2 and 4.
    if (family != RecordFamily::None)
        lines << joined(lang.text(QStringLiteral("titMode")), modeNameText(lang, record.DeviceType, record.Mode));
    if (record.Mode == 1 || record.Mode == 2 || record.Mode == 4) {
        lines << joined(lang.text(QStringLiteral("titHr")), QString::number(record.Hr));
        lines << joined(lang.text(QStringLiteral("titAnalysis")), resultText(lang, record.JH_reNo));
    }
    // An empty line separates the measurement lines from the device lines.
    lines << QString();
    if (family == RecordFamily::TypeD) {
        lines << joined(lang.text(QStringLiteral("titHardVer")), record.version());
        lines << joined(lang.text(QStringLiteral("titSpo2")),
                        lang.text(record.hasSpo2() ? QStringLiteral("stYes") : QStringLiteral("stNo")));
        lines << lang.text(QStringLiteral("titDevice")) + QStringLiteral(" KV-12D / Varnel 7D");
    } else if (family == RecordFamily::TypeB) {
        // The filter byte of the page header: only its low byte counts.
        lines << joined(lang.text(QStringLiteral("titFilter")), filterNameText(lang, record.filterMode() & 0xFF));
        if (record.isLive())
            lines << lang.text(QStringLiteral("titRealTime"));
        lines << lang.text(QStringLiteral("titDevice")) + QStringLiteral(" KV-12B / Varnel 7B");
    }
    return lines;
}

double bodyMassIndex(const QString &heightCm, const QString &weightKg)
{
    bool heightOk = false;
    bool weightOk = false;
    const double height = heightCm.trimmed().toDouble(&heightOk);
    const double weight = weightKg.trimmed().toDouble(&weightOk);
    // An empty or non-numeric text, or a height or weight of 0 or less, gives -1, and bmiText then
    // shows nothing.
    if (!heightOk || !weightOk || height <= 0 || weight <= 0)
        return -1;
    const double metres = height / 100.0;
    // Rounded to tenths: 170 and 65 give 65 / 2.89 = 22.49..., which times 10 is 224.9; this
    // rounds to 225, so the result is 22.5.
    return roundHalfEven(weight / (metres * metres) * 10.0) / 10.0;
}

QString bmiText(const QString &heightCm, const QString &weightKg)
{
    const double bmi = bodyMassIndex(heightCm, weightKg);
    if (bmi < 0)
        return QString();
    // %5.1f pads to five characters: 22.5 gives "BMI = 22.5", and 8.3 gives "BMI =  8.3".
    return QStringLiteral("BMI =") + QString::asprintf("%5.1f", bmi);
}

QString recordCountText(const LanguagePack &lang, int count)
{
    return QStringLiteral("  ") + lang.text(QStringLiteral("lblTotal")) + QLatin1Char(' ') + QString::number(count);
}

} // namespace mirvale
