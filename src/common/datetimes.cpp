/*
 * Converts between QDateTime and day counts since 30 December 1899 through whole milliseconds
 * rounded half to even, so both directions agree. It splits milliseconds into calendar fields by
 * arithmetic alone and turns raw recorder fields into a valid date-time. It also formats with the
 * settings' pattern letters and separators, and reads the database text form by trying the fixed
 * layout first and the general parsers after.
 */
#include "common/datetimes.h"

#include <QLocale>
#include <cmath>

namespace mirvale {
namespace {

const QDate kEpoch(1899, 12, 30);

} // namespace

double toDayCount(const QDateTime &dateTime)
{
    // Six in the evening of the day after the epoch is 1 + 0.75 = 1.75.
    const qint64 days = kEpoch.daysTo(dateTime.date());
    const double fraction = dateTime.time().msecsSinceStartOfDay() / static_cast<double>(kMsPerDay);
    // Before the epoch the fraction still counts forward from midnight: -1.25 is 29 Dec 06:00.
    return days >= 0 ? days + fraction : days - fraction;
}

QDateTime fromDayCount(double days)
{
    const qint64 ms = dayCountMs(days);
    // Integer division truncates toward zero, so a negative remainder is moved into the day
    // before: -64 800 000 ms gives offset 0 and remainder -64 800 000, corrected to offset -1 and
    // 21 600 000 ms, 06:00 on the day before the epoch.
    qint64 dayOffset = ms / kMsPerDay;
    qint64 msOfDay = ms % kMsPerDay;
    if (msOfDay < 0) {
        msOfDay += kMsPerDay;
        --dayOffset;
    }
    return QDateTime(kEpoch.addDays(dayOffset), QTime::fromMSecsSinceStartOfDay(static_cast<int>(msOfDay)));
}

qint64 roundHalfEven(double value)
{
    const double floorValue = std::floor(value);
    const double diff = value - floorValue;
    qint64 result = static_cast<qint64>(floorValue);
    // The parity test holds below zero too, since an odd negative floor leaves a remainder of -1
    // rather than 1.
    if (diff > 0.5 || (diff == 0.5 && (result % 2) != 0))
        ++result;
    return result;
}

qint64 dayCountMs(double days)
{
    if (days >= 0)
        return roundHalfEven(days * static_cast<double>(kMsPerDay));
    const double whole = std::trunc(days);
    // Whole days and the forward fraction are kept apart: -1.25 gives -86 400 000 plus a quarter
    // day of 21 600 000, so -64 800 000 ms.
    return static_cast<qint64>(whole) * kMsPerDay + roundHalfEven((whole - days) * static_cast<double>(kMsPerDay));
}

double dayCountFromMs(double ms)
{
    return ms / static_cast<double>(kMsPerDay);
}

CivilDateTime civilDateTime(qint64 msSinceEpoch)
{
    qint64 dayNumber = msSinceEpoch / kMsPerDay;
    qint64 msOfDay = msSinceEpoch % kMsPerDay;
    // Floor division, as in fromDayCount, so the time of day is never negative.
    if (msOfDay < 0) {
        msOfDay += kMsPerDay;
        --dayNumber;
    }
    // Days since 1 March of year 0 (proleptic Gregorian), counted in 400-year eras.
    const qint64 daysSinceMarch0 = dayNumber - kUnixEpochDayCount + 719468;
    // Floor division into eras of 146097 days, the length of 400 Gregorian years, which stays
    // correct for days before year 0.
    const qint64 era = (daysSinceMarch0 >= 0 ? daysSinceMarch0 : daysSinceMarch0 - 146096) / 146097;
    const qint64 dayOfEra = daysSinceMarch0 - era * 146097;
    // Removes the leap days inside the era so that dividing by 365 gives the year within it,
    // 0..399.
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March, 0..11; starting the year in March puts the leap day last, so the
    // month lengths follow a fixed pattern.
    const qint64 monthFromMarch = (5 * dayOfYear + 2) / 153;
    CivilDateTime c;
    c.day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    c.month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    // January and February, months 10 and 11 of the March-based year, belong to the next calendar
    // year.
    c.year = static_cast<int>(yearOfEra + era * 400 + (c.month <= 2 ? 1 : 0));
    const qint64 seconds = msOfDay / 1000;
    c.hour = static_cast<int>(seconds / 3600);
    c.minute = static_cast<int>(seconds / 60 % 60);
    c.second = static_cast<int>(seconds % 60);
    c.millisecond = static_cast<int>(msOfDay % 1000);
    return c;
}

RawDateTime clampedDateTime(RawDateTime raw)
{
    if (raw.year > 4095)
        raw.year = 4095;
    if (raw.year <= 0)
        raw.year = 1;
    if (raw.month > 12)
        raw.month = 12;
    if (raw.month <= 0)
        raw.month = 1;
    if (raw.day > 31)
        raw.day = 31;
    if (raw.day <= 0)
        raw.day = 1;
    if (raw.hour > 23 || raw.hour < 0)
        raw.hour = 0;
    if (raw.minute > 59 || raw.minute < 0)
        raw.minute = 0;
    if (raw.second > 59 || raw.second < 0)
        raw.second = 0;
    return raw;
}

QDateTime madeValid(const RawDateTime &raw, bool *dateFallback)
{
    const RawDateTime c = clampedDateTime(raw);
    QDate date(c.year, c.month, c.day);
    // Clamping keeps each field in range but not their combination: day 31 of a 30-day month, or
    // 29 February outside a leap year, still fails here.
    const bool fallback = !date.isValid();
    if (fallback)
        date = QDate(2000, 1, 1);
    if (dateFallback)
        *dateFallback = fallback;
    return QDateTime(date, QTime(c.hour, c.minute, c.second));
}

QChar systemDateSeparator()
{
    const QString f = QLocale::system().dateFormat(QLocale::ShortFormat);
    // The first character that is not a letter, space or quote is the separator, so "dd.MM.yyyy"
    // gives '.'; a format without one falls back to '/' (':' for times).
    for (const QChar ch : f)
        if (!ch.isLetter() && !ch.isSpace() && ch != QLatin1Char('\''))
            return ch;
    return QLatin1Char('/');
}

QChar systemTimeSeparator()
{
    const QString f = QLocale::system().timeFormat(QLocale::ShortFormat);
    for (const QChar ch : f)
        if (!ch.isLetter() && !ch.isSpace() && ch != QLatin1Char('\''))
            return ch;
    return QLatin1Char(':');
}

QString formatDateTime(const QDateTime &dateTime, const QString &pattern, QChar dateSeparator, QChar timeSeparator)
{
    const QDate d = dateTime.date();
    const QTime t = dateTime.time();
    QString out;
    bool afterHour = false;
    int i = 0;
    auto run = [&](QChar c) {
        int n = 0;
        // Counts how many characters from i repeat the same letter, ignoring case, so "YYYY" reads
        // like "yyyy".
        while (i + n < pattern.size() && pattern.at(i + n).toLower() == c.toLower())
            ++n;
        return n;
    };
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    while (i < pattern.size()) {
        const QChar ch = pattern.at(i);
        const QChar lower = ch.toLower();
        if (lower == QLatin1Char('y')) {
            const int n = run(ch);
            // Three or more y give the four-digit year, one or two the last two digits.
            out += n >= 3 ? QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0')) : two(d.year() % 100);
            i += n;
        } else if (lower == QLatin1Char('m')) {
            // Month, unless it follows an hour: then minutes.
            const int n = run(ch);
            const int v = afterHour ? t.minute() : d.month();
            out += n >= 2 ? two(v) : QString::number(v);
            i += n;
        } else if (lower == QLatin1Char('d')) {
            const int n = run(ch);
            out += n >= 2 ? two(d.day()) : QString::number(d.day());
            i += n;
        } else if (lower == QLatin1Char('h')) {
            const int n = run(ch);
            out += n >= 2 ? two(t.hour()) : QString::number(t.hour());
            afterHour = true;
            i += n;
            // Skips the reset at the end of the loop so the next letters can still be minutes.
            continue;
        } else if (lower == QLatin1Char('s')) {
            const int n = run(ch);
            out += n >= 2 ? two(t.second()) : QString::number(t.second());
            i += n;
        } else if (lower == QLatin1Char('z')) {
            const int n = run(ch);
            out += n >= 3 ? QStringLiteral("%1").arg(t.msec(), 3, 10, QLatin1Char('0')) : QString::number(t.msec());
            i += n;
        } else if (ch == QLatin1Char('/')) {
            out += dateSeparator;
            ++i;
        } else if (ch == QLatin1Char(':')) {
            out += timeSeparator;
            ++i;
            continue; // a separator keeps "mm" after an hour a minute
        } else {
            out += ch;
            ++i;
            // Spaces keep the hour context as ':' does: in "hh mm" and "hh:mm" the m letters are
            // minutes, while in "yyyy/MM/dd hh:mm" the first MM, with no hour before it, is the
            // month.
            if (!ch.isSpace())
                afterHour = false;
            continue;
        }
        if (lower != QLatin1Char('h'))
            afterHour = false;
    }
    return out;
}

QString formatDateTime(const QDateTime &dateTime, const QString &pattern)
{
    return formatDateTime(dateTime, pattern, systemDateSeparator(), systemTimeSeparator());
}

bool DateFormats::applyIndex(int formatIndex)
{
    switch (formatIndex) {
    case 0:
        display = print = QStringLiteral("yyyy/MM/dd");
        monthDay = QStringLiteral("MM/dd");
        break;
    case 1:
        display = print = QStringLiteral("MM/dd/yyyy");
        monthDay = QStringLiteral("MM/dd");
        break;
    case 2:
        display = print = QStringLiteral("dd/MM/yyyy");
        monthDay = QStringLiteral("dd/MM");
        break;
    default:
        return false;
    }
    index = formatIndex;
    return true;
}

QString toDbText(const QDateTime &dateTime)
{
    // An invalid date-time is stored as an empty text.
    return dateTime.isValid() ? dateTime.toString(QLatin1String(kDbDateTimeFormat)) : QString();
}

namespace {

// "yyyy-MM-dd HH:mm:ss" read digit by digit: the stored form, read for every record of the
// archive, without the general parser.
QDateTime fromStoredForm(const QString &text)
{
    // Only the exact 19-character layout takes this path; any other text goes to the Qt parsers in
    // fromDbText.
    if (text.size() != 19 || text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-') ||
        text.at(10) != QLatin1Char(' ') || text.at(13) != QLatin1Char(':') || text.at(16) != QLatin1Char(':'))
        return QDateTime();
    auto number = [&text](int from, int digits, bool *ok) {
        int value = 0;
        for (int i = from; i < from + digits; ++i) {
            const char16_t c = text.at(i).unicode();
            if (c < u'0' || c > u'9') {
                *ok = false;
                return 0;
            }
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    bool ok = true;
    // A non-digit clears ok; a field out of range, such as month 13, fails the validity checks
    // below.
    const QDate date(number(0, 4, &ok), number(5, 2, &ok), number(8, 2, &ok));
    const QTime time(number(11, 2, &ok), number(14, 2, &ok), number(17, 2, &ok));
    if (!ok || !date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time);
}

} // namespace

QDateTime fromDbText(const QString &text)
{
    QDateTime dt = fromStoredForm(text);
    // Text the fast path refuses is tried with the same format through Qt, then as ISO 8601; an
    // invalid result means no form matched.
    if (!dt.isValid())
        dt = QDateTime::fromString(text, QLatin1String(kDbDateTimeFormat));
    if (!dt.isValid())
        dt = QDateTime::fromString(text, Qt::ISODate);
    return dt;
}

} // namespace mirvale
