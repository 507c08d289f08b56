#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace mirvale {

// The thresholds of the desaturation (SE) and pulse-rate (PE) event detection, kept in section
// "parameter" of lan/para.ini.
struct EventThresholds
{
    int spo2drop = 0;   // minimum SpO2 fall below the base sample, percent points
    int spo2time = 0;   // the fall must last longer than this, seconds
    int prchange = 0;   // minimum pulse-rate difference from the base sample, bpm
    int prtime = 0;     // the difference must last longer than this, seconds
    int eventtime = 0;  // read and kept; no rule uses it
    int eventcnt = 0;   // read and kept; no rule uses it
    int eventlevel = 0; // SpO2 reference level of the statistics, percent

    bool operator==(const EventThresholds &other) const;
    bool operator!=(const EventThresholds &other) const { return !(*this == other); }
};

inline constexpr const char *kEventSection = "parameter";

// The values taken for keys missing from an existing para.ini.
EventThresholds missingKeyEventThresholds();
// The values of the settings dialog's default button (the SE pair differs from the above).
EventThresholds dialogDefaultEventThresholds();

// Reads the seven keys of para.ini into *thresholds, missing keys taking the values above.
// A threshold outside the range the settings dialog takes (1 to 10000, the level 1 to 100) is
// replaced by the value of a missing key, with a line in the log; *replaced (when given) gets
// "key=value" of each value replaced, for a notice to the user.
// A missing file reads nothing: *thresholds keeps what it held and false is returned.
bool loadEventThresholds(const QString &paraIniPath, EventThresholds *thresholds, QStringList *replaced = nullptr);

// Replaces the thresholds outside the settings dialog's ranges as loadEventThresholds does;
// "key=value" of each value replaced.
QStringList replaceOutOfRangeThresholds(EventThresholds *thresholds);

// The typing filter of the settings edits, applied on every change of an edit's text: a text
// with any character outside 0-9, or longer than maxLength, becomes empty.
inline constexpr int kThresholdEditLength = 4; // the four threshold edits
inline constexpr int kLevelEditLength = 2;     // the reference level edit
inline constexpr int kDropEditTypedLength = 2; // the SpO2 fall edit takes two typed characters
QString filterThresholdText(const QString &text, int maxLength);

// The check on OK: an empty edit, or one whose number is above the maximum, counts as 0.
inline constexpr int kThresholdMaximum = 10000;
inline constexpr int kLevelMaximum = 100;
int checkedThresholdValue(const QString &text, int maximum);

// The five edit texts of the settings dialog.
struct EventSettingsTexts
{
    QString drop;
    QString sd;
    QString change;
    QString pd;
    QString level;

    bool operator==(const EventSettingsTexts &other) const;
};

// The texts the dialog shows for the thresholds: decimal numbers put through the typing filter,
// an edit left empty showing "0".
EventSettingsTexts settingsTextsFor(const EventThresholds &thresholds);
// The thresholds OK stores for the texts; eventtime and eventcnt are taken from `kept`.
EventThresholds checkedThresholds(const EventSettingsTexts &texts, const EventThresholds &kept);

// The five edits of the settings dialog, in their order on the pages.
enum class ThresholdField { Drop, Sd, Change, Pd, Level };
// The largest value an edit takes: 10000 for the four thresholds, 100 for the level.
int thresholdMaximum(ThresholdField field);
// The first edit whose text is not a number from 1 to its maximum (an empty edit or 0 counts
// as out of range: a threshold of 0 would make every wobble an event), or none.
std::optional<ThresholdField> outOfRangeThreshold(const EventSettingsTexts &texts);

// The result of storing the thresholds.
enum class SaveThresholdsResult { Saved, NoFile, Failed };

// Writes spo2drop, spo2time, prchange, prtime and eventlevel into an existing para.ini, keeping
// every other line. A missing file is left missing (NoFile); a failed write is Failed with the
// reason in *error and the file as it was.
SaveThresholdsResult saveEventThresholds(const QString &paraIniPath, const EventThresholds &thresholds,
                                         QString *error = nullptr);

// The banner of a settings page: first, the fall (or change), second, the time, third, joined
// by single spaces.
QString eventBannerText(const QString &first, const QString &amount, const QString &second, const QString &duration,
                        const QString &third);

} // namespace mirvale
