#pragma once

#include <QDateTime>
#include <QString>

namespace mirvale {

// Date-times as day counts since 30 December 1899, the time of day as the fraction.
double toDayCount(const QDateTime &dateTime);
QDateTime fromDayCount(double days);

// Rounds to the nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
qint64 roundHalfEven(double value);

inline constexpr qint64 kMsPerDay = 86400000;
// The day count of 1 January 1970 00:00, where QDateTime's milliseconds since the epoch start.
inline constexpr qint64 kUnixEpochDayCount = 25569;

// A day count as whole milliseconds since 30 December 1899 00:00, rounded halves to even. Times
// compared on these cannot cross a bound by the rounding noise of a day count. Before the epoch
// the fraction counts forward from midnight as in toDayCount: -1.25 is 29 December 1899 06:00.
qint64 dayCountMs(double days);
// The day count of milliseconds since 30 December 1899 00:00 (at or after the epoch).
double dayCountFromMs(double ms);

// A date and time as a recorder writes it: fields may be out of range.
struct RawDateTime
{
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The calendar fields of milliseconds since 30 December 1899 00:00 (negative before it), worked
// out without QDateTime, for long lists of times; every field in its range.
struct CivilDateTime : RawDateTime
{
    int millisecond = 0;
};
CivilDateTime civilDateTime(qint64 msSinceEpoch);

// Clamps the fields as page headers are made valid: year 0 -> 1, above 4095 -> 4095,
// month/day 0 -> 1, above 12/31 -> 12/31, hour above 23, minute or second above 59 -> 0.
RawDateTime clampedDateTime(RawDateTime raw);

// The clamped date-time; when no date can be formed (31 April, 30 February) the date becomes
// 1 January 2000 and the clamped time is kept. *dateFallback tells whether that happened.
QDateTime madeValid(const RawDateTime &raw, bool *dateFallback = nullptr);

// Formats with the settings' pattern letters: "yyyy" year, "MM" (or "mm") month, "dd" day,
// "hh"/"HH" hour (24 h), "mm"/"MM" right after an hour minutes, "ss"/"SS" seconds, "zzz"
// milliseconds; "/" becomes the date separator and ":" the time separator.
QString formatDateTime(const QDateTime &dateTime, const QString &pattern, QChar dateSeparator, QChar timeSeparator);
// The same with the system's separators.
QString formatDateTime(const QDateTime &dateTime, const QString &pattern);

QChar systemDateSeparator();
QChar systemTimeSeparator();

// The three date formats of the settings, chosen together by one index 0..2.
struct DateFormats
{
    int index = 0;
    QString display = QStringLiteral("yyyy/MM/dd");
    QString print = QStringLiteral("yyyy/MM/dd");
    QString monthDay = QStringLiteral("MM/dd");

    // Sets all three from the table for index 0, 1 or 2; another index changes nothing.
    bool applyIndex(int formatIndex);
};

// The stored text form of the database's date-time and time fields.
inline constexpr const char *kDbDateTimeFormat = "yyyy-MM-dd HH:mm:ss";
inline constexpr const char *kDbTimeFormat = "HH:mm:ss";
QString toDbText(const QDateTime &dateTime);
QDateTime fromDbText(const QString &text);

} // namespace mirvale
