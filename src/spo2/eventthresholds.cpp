/*
 * Loads, checks and saves the SpO2 and pulse-rate event thresholds kept in one section of
 * para.ini, and converts them to and from the texts of the event settings dialog. Loading takes
 * each key with a fallback from missingKeyEventThresholds, then puts any checked value outside
 * 1..its maximum back to that fallback. The dialog texts are filtered to digits and checked
 * against the same maxima. Saving needs the file to exist already and writes five of the seven
 * values; eventtime and eventcnt are read but neither range-checked nor written.
 */
#include "spo2/eventthresholds.h"

#include "common/inifile.h"

#include <QFileInfo>

namespace mirvale {

namespace {

// Built once from the shared constant, so every read and write uses the same section name.
const QString kSection = QString::fromLatin1(kEventSection);

} // namespace

bool EventThresholds::operator==(const EventThresholds &o) const
{
    // All seven fields take part, including eventtime and eventcnt, which the settings texts do
    // not carry.
    return spo2drop == o.spo2drop && spo2time == o.spo2time && prchange == o.prchange && prtime == o.prtime &&
           eventtime == o.eventtime && eventcnt == o.eventcnt && eventlevel == o.eventlevel;
}

bool EventSettingsTexts::operator==(const EventSettingsTexts &o) const
{
    return drop == o.drop && sd == o.sd && change == o.change && pd == o.pd && level == o.level;
}

// Used both for a key missing from the file and for a value out of range; these differ from the
// dialog's defaults only in spo2drop and spo2time.
EventThresholds missingKeyEventThresholds()
{
    EventThresholds t;
    t.spo2drop = 6;
    t.spo2time = 8;
    t.prchange = 6;
    t.prtime = 8;
    t.eventtime = 1;
    t.eventcnt = 5;
    t.eventlevel = 88;
    return t;
}

// Starts from the missing-key values, so only the fall and its duration differ: 4 and 10 here
// against 6 and 8.
EventThresholds dialogDefaultEventThresholds()
{
    EventThresholds t = missingKeyEventThresholds();
    t.spo2drop = 4;
    t.spo2time = 10;
    return t;
}

bool loadEventThresholds(const QString &paraIniPath, EventThresholds *thresholds, QStringList *replaced)
{
    // A missing or unreadable file gives false and leaves *thresholds as the caller had it.
    if (!QFileInfo(paraIniPath).isFile())
        return false;
    IniFile ini(paraIniPath);
    if (!ini.load())
        return false;
    const EventThresholds d = missingKeyEventThresholds();
    EventThresholds t;
    t.spo2drop = ini.intValue(kSection, QStringLiteral("spo2drop"), d.spo2drop);
    t.spo2time = ini.intValue(kSection, QStringLiteral("spo2time"), d.spo2time);
    t.prchange = ini.intValue(kSection, QStringLiteral("prchange"), d.prchange);
    t.prtime = ini.intValue(kSection, QStringLiteral("prtime"), d.prtime);
    t.eventtime = ini.intValue(kSection, QStringLiteral("eventtime"), d.eventtime);
    t.eventcnt = ini.intValue(kSection, QStringLiteral("eventcnt"), d.eventcnt);
    t.eventlevel = ini.intValue(kSection, QStringLiteral("eventlevel"), d.eventlevel);
    // Only five fields are range-checked; eventtime and eventcnt pass through as read.
    const QStringList changed = replaceOutOfRangeThresholds(&t);
    if (!changed.isEmpty())
        qWarning("%s: event thresholds outside their ranges replaced by the defaults: %s",
                 qUtf8Printable(paraIniPath), qUtf8Printable(changed.join(QStringLiteral(", "))));
    // The list is assigned even when it is empty, so an earlier list in the caller's variable is
    // cleared.
    if (replaced)
        *replaced = changed;
    *thresholds = t;
    return true;
}

QStringList replaceOutOfRangeThresholds(EventThresholds *t)
{
    const EventThresholds d = missingKeyEventThresholds();
    // Each entry points into *t, so the loop rewrites the caller's values in place; eventlevel is
    // checked against its own maximum.
    const struct
    {
        const char *key;
        int *value;
        int fallback;
        int maximum;
    } fields[] = {{"spo2drop", &t->spo2drop, d.spo2drop, kThresholdMaximum},
                  {"spo2time", &t->spo2time, d.spo2time, kThresholdMaximum},
                  {"prchange", &t->prchange, d.prchange, kThresholdMaximum},
                  {"prtime", &t->prtime, d.prtime, kThresholdMaximum},
                  {"eventlevel", &t->eventlevel, d.eventlevel, kLevelMaximum}};
    QStringList replaced;
    for (const auto &f : fields) {
        if (*f.value >= 1 && *f.value <= f.maximum)
            continue;
        // Records the value before it is replaced, e.g. "spo2drop=0" for a zero in the file.
        replaced << QStringLiteral("%1=%2").arg(QLatin1String(f.key)).arg(*f.value);
        *f.value = f.fallback;
    }
    return replaced;
}

QString filterThresholdText(const QString &text, int maxLength)
{
    // Any non-digit, including a sign or a space, empties the text, so "-5" and "12a" both give an
    // empty string; an empty text stays empty.
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return QString();
    }
    // maxLength counts characters: with a length of 2, "100" is rejected.
    if (text.size() > maxLength)
        return QString();
    return text;
}

int checkedThresholdValue(const QString &text, int maximum)
{
    // Empty, non-numeric, negative or too-large texts all give 0. Parsing as long long lets values
    // beyond the int range be compared before the cast.
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok, 10);
    if (!ok || v < 0 || v > maximum)
        return 0;
    return static_cast<int>(v);
}

EventSettingsTexts settingsTextsFor(const EventThresholds &t)
{
    auto text = [](int value, int maxLength) {
        const QString filtered = filterThresholdText(QString::number(value), maxLength);
        // A value too long for its edit field, or a negative one, is shown as "0" instead of a
        // cut-off number.
        return filtered.isEmpty() ? QStringLiteral("0") : filtered;
    };
    EventSettingsTexts texts;
    texts.drop = text(t.spo2drop, kThresholdEditLength);
    texts.sd = text(t.spo2time, kThresholdEditLength);
    texts.change = text(t.prchange, kThresholdEditLength);
    texts.pd = text(t.prtime, kThresholdEditLength);
    texts.level = text(t.eventlevel, kLevelEditLength);
    return texts;
}

EventThresholds checkedThresholds(const EventSettingsTexts &texts, const EventThresholds &kept)
{
    // Starts from kept, so eventtime and eventcnt pass through unchanged; a text that fails the
    // check becomes 0, which is outside the 1.. range that outOfRangeThreshold accepts.
    EventThresholds t = kept;
    t.spo2drop = checkedThresholdValue(texts.drop, kThresholdMaximum);
    t.spo2time = checkedThresholdValue(texts.sd, kThresholdMaximum);
    t.prchange = checkedThresholdValue(texts.change, kThresholdMaximum);
    t.prtime = checkedThresholdValue(texts.pd, kThresholdMaximum);
    t.eventlevel = checkedThresholdValue(texts.level, kLevelMaximum);
    return t;
}

int thresholdMaximum(ThresholdField field)
{
    return field == ThresholdField::Level ? kLevelMaximum : kThresholdMaximum;
}

std::optional<ThresholdField> outOfRangeThreshold(const EventSettingsTexts &texts)
{
    // Checked in this order, and the first failing field is returned; an empty text fails because
    // toLongLong then reports failure.
    const std::pair<ThresholdField, const QString *> fields[] = {{ThresholdField::Drop, &texts.drop},
                                                                 {ThresholdField::Sd, &texts.sd},
                                                                 {ThresholdField::Change, &texts.change},
                                                                 {ThresholdField::Pd, &texts.pd},
                                                                 {ThresholdField::Level, &texts.level}};
    for (const auto &[field, text] : fields) {
        bool ok = false;
        const qlonglong v = text->toLongLong(&ok, 10);
        if (!ok || v < 1 || v > thresholdMaximum(field))
            return field;
    }
    return std::nullopt;
}

SaveThresholdsResult saveEventThresholds(const QString &paraIniPath, const EventThresholds &t, QString *error)
{
    // A missing para.ini is reported as NoFile, apart from Failed, and is not created.
    if (!QFileInfo(paraIniPath).isFile())
        return SaveThresholdsResult::NoFile;
    IniFile ini(paraIniPath);
    if (!ini.load()) {
        if (error)
            *error = QStringLiteral("%1 cannot be read").arg(paraIniPath);
        return SaveThresholdsResult::Failed;
    }
    // Only these five keys are written; eventtime and eventcnt are left as the file holds them.
    ini.setInt(kSection, QStringLiteral("spo2drop"), t.spo2drop);
    ini.setInt(kSection, QStringLiteral("spo2time"), t.spo2time);
    ini.setInt(kSection, QStringLiteral("prchange"), t.prchange);
    ini.setInt(kSection, QStringLiteral("prtime"), t.prtime);
    ini.setInt(kSection, QStringLiteral("eventlevel"), t.eventlevel);
    if (!ini.save(error))
        return SaveThresholdsResult::Failed;
    return SaveThresholdsResult::Saved;
}

QString eventBannerText(const QString &first, const QString &amount, const QString &second, const QString &duration,
                        const QString &third)
{
    // Parts are joined with single spaces in the given order, so an empty part leaves two spaces
    // in a row.
    return first + QLatin1Char(' ') + amount + QLatin1Char(' ') + second + QLatin1Char(' ') + duration +
           QLatin1Char(' ') + third;
}

} // namespace mirvale
