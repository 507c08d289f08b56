/*
 * Does the arithmetic behind the trend page's time window, with times as day counts. A range-box
 * text maps to a span. TrendWindow turns a span into a scroll step and a scroll-bar maximum, then
 * moves the window by position. Further helpers map a time to a pixel column or to an ECG page and
 * sample, and reduce the visible values to minimum, maximum and average. TrendWindow::whole or
 * setSpan must set span and step before scrollTo and the position helpers run, since all of them
 * read both.
 */
#include "spo2/trendwindow.h"

#include "common/datetimes.h"

#include <algorithm>
#include <cmath>

namespace mirvale {

namespace {

constexpr double kSecondsPerDay = 86400.0;
// Window arithmetic happens in seconds; steps that divide the range exactly must not gain an
// extra scroll position from floating-point noise.
constexpr double kNoiseSeconds = 1e-6;

// Reads only the digits at the start of the trimmed text, so "15" followed by a unit gives 15.
// Text without a leading digit, or with too many digits for an int, gives 0.
int leadingNumber(const QString &text)
{
    const QString trimmed = text.trimmed();
    int i = 0;
    while (i < trimmed.size() && trimmed.at(i).isDigit())
        ++i;
    bool ok = false;
    const int n = trimmed.left(i).toInt(&ok);
    return ok ? n : 0;
}

} // namespace

// A one-hour span gives 180 s. A one-minute span gives 3 s, which is raised to 5 s.
double trendScrollStep(double span)
{
    return std::max(span / 20.0, kTrendMinimumStepSeconds / kSecondsPerDay);
}

std::optional<double> trendSpanForText(const QString &text, const QString &minuteUnit, const QString &hourUnit,
                                       const QString &allText, double wholeMin, double wholeMax)
{
    // The tests run in order: whole record, then minutes, then hours. A text that contains several
    // of these takes the first match, and an empty unit never matches.
    if (!allText.isEmpty() && text.contains(allText))
        return wholeMax - wholeMin;
    if (!minuteUnit.isEmpty() && text.contains(minuteUnit))
        return leadingNumber(text) / 1440.0;
    if (!hourUnit.isEmpty() && text.contains(hourUnit))
        return leadingNumber(text) / 24.0;
    return std::nullopt;
}

QStringList trendRangeItems(const QString &minuteUnit, const QString &hourUnit, const QString &allText)
{
    QStringList items;
    for (int n : {1, 5, 15, 30})
        items << QString::number(n) + minuteUnit;
    for (int n : {1, 2, 3})
        items << QString::number(n) + hourUnit;
    items << allText;
    return items;
}

TrendWindow TrendWindow::whole(double wholeMin, double wholeMax)
{
    TrendWindow w;
    w.wholeMin = wholeMin;
    w.wholeMax = wholeMax;
    w.span = wholeMax - wholeMin;
    w.step = trendScrollStep(w.span);
    w.start = wholeMin;
    w.end = wholeMax;
    // A maximum of 1 means the scroll bar cannot move.
    w.scrollMaximum = 1;
    w.scrollPosition = 1;
    return w;
}

void TrendWindow::setSpan(double newSpan)
{
    span = newSpan;
    step = trendScrollStep(span);
    start = wholeMin;
    end = start + span;
    if (end >= wholeMax) {
        end = wholeMax;
        scrollMaximum = 1;
    } else {
        // Worked example: the record is 3600 s and the span 900 s, so the step is 45 s and rest is
        // 2700 s. That gives g = 60 and a maximum of 61. The noise term keeps a quotient such as
        // 59.9999 from truncating to 59. If rest were 2710 s, the extra 10 s would add a 62nd
        // position.
        const double rest = (wholeMax - wholeMin - span) * kSecondsPerDay;
        const double stepSeconds = step * kSecondsPerDay;
        const int g = static_cast<int>(std::trunc(rest / stepSeconds + kNoiseSeconds));
        scrollMaximum = g + 1;
        if (rest > g * stepSeconds + kNoiseSeconds)
            ++scrollMaximum;
    }
    scrollPosition = 1;
}

int TrendWindow::positionKeepingCursor(double cursorTime) const
{
    if (scrollMaximum <= 1)
        return scrollPosition;
    double lo = 0;
    double hi = 0;
    // This branch depends on the span. For a span over 25 s, span/step exceeds 5 and the cursor
    // must fall in the 30 %–71 % band of a candidate window. For 25 s or less, the step is held at
    // 5 s and the wider 20 %–82 % band applies.
    if (span / step > 5) {
        lo = span * 3 / 10;
        hi = span * 7.1 / 10;
    } else {
        lo = span / 5;
        hi = span * 4.1 / 5;
    }
    // Both searches run from the last position down, so the latest window that fits wins. The
    // second search accepts the cursor anywhere inside the window.
    for (int k = scrollMaximum - 1; k >= 0; --k) {
        if (wholeMin + lo + k * step <= cursorTime && cursorTime <= wholeMin + hi + k * step)
            return k + 1;
    }
    for (int k = scrollMaximum - 1; k >= 0; --k) {
        if (wholeMin + k * step <= cursorTime && cursorTime <= wholeMin + span + k * step)
            return k + 1;
    }
    return scrollPosition;
}

void TrendWindow::scrollTo(int position)
{
    scrollPosition = std::clamp(position, 1, std::max(1, scrollMaximum));
    // The window's end is capped at wholeMax and its start pulled back by span. The final position
    // can therefore move less than a full step, as with position 62 in the example above.
    end = std::min(wholeMin + (scrollPosition - 1) * step + span, wholeMax);
    start = std::max(end - span, wholeMin);
}

int TrendWindow::positionShowing(double time, double firstPointTime) const
{
    if (contains(time))
        return scrollPosition;
    // Offsets here count from firstPointTime rather than wholeMin, and a match at p = 0 is clamped
    // to position 1.
    for (int p = scrollMaximum; p >= 0; --p) {
        if (firstPointTime + span / 5 + p * step <= time && time <= firstPointTime + span * 4 / 5 + p * step)
            return std::clamp(p, 1, std::max(1, scrollMaximum));
    }
    for (int p = scrollMaximum; p >= 0; --p) {
        if (firstPointTime + p * step <= time && time <= firstPointTime + span + p * step)
            return std::clamp(p, 1, std::max(1, scrollMaximum));
    }
    return scrollPosition;
}

int trendCursorPixel(int left, int right, double time, const std::function<double(int)> &timeAt, int maxHalvings)
{
    if (right <= left || timeAt(left) >= time)
        return left;
    // The negation also sends a NaN time from timeAt to the right edge.
    if (!(timeAt(right) > time))
        return right;
    int lo = left;
    int hi = right;
    for (int halving = 0; halving < maxHalvings && hi - lo > 1; ++halving) {
        const int mid = lo + (hi - lo) / 2;
        if (timeAt(mid) >= time)
            hi = mid;
        else
            lo = mid;
    }
    // The scan finishes what halving left when maxHalvings ran out before the columns met.
    for (int x = lo; x <= hi; ++x) {
        if (timeAt(x) >= time)
            return x;
    }
    return hi;
}

double TrendPlotArea::timeAt(int x) const
{
    // A zero-width or inverted area returns start, which avoids dividing by zero.
    if (right <= left)
        return start;
    return start + (end - start) * static_cast<double>(x - left) / static_cast<double>(right - left);
}

int TrendPlotArea::pixelFor(double time) const
{
    return trendCursorPixel(left, right, time, [this](int x) { return timeAt(x); });
}

EcgJumpTarget ecgJumpTarget(double recordStart, int pageCount, double time)
{
    EcgJumpTarget target;
    const double page = kTrendPageSeconds / kSecondsPerDay;
    // When no page holds the time, the target is the last page, or page 1 when pageCount is 0 or
    // less.
    target.page = std::max(1, pageCount);
    for (int k = 1; k <= pageCount; ++k) {
        if (recordStart + (k - 1) * page <= time && time < recordStart + k * page) {
            target.page = k;
            break;
        }
    }
    const double pageStart = recordStart + (target.page - 1) * page;
    // The sample is the fraction of the page multiplied by 4499. For example, 6 s into a 30 s page
    // gives 0.2 × 4499 = 899.8, which rounds to 900, and a box start of 825.
    const qint64 f = roundHalfEven((time - pageStart) / page * 4499.0);
    target.sample = static_cast<int>(std::clamp<qint64>(f, 0, 4499));
    target.boxStart = std::max(target.sample - 75, 0);
    return target;
}

TrendStatistics trendStatistics(const std::vector<double> &values, int first, int last)
{
    TrendStatistics s;
    // Out-of-range bounds are clamped to the vector's indexes. An empty or inverted range returns
    // all zeros.
    first = std::max(first, 0);
    last = std::min(last, static_cast<int>(values.size()) - 1);
    if (first > last)
        return s;
    s.minimum = static_cast<int>(roundHalfEven(values[static_cast<size_t>(first)]));
    qint64 sum = 0;
    for (int i = first; i <= last; ++i) {
        const int v = static_cast<int>(roundHalfEven(values[static_cast<size_t>(i)]));
        s.minimum = std::min(s.minimum, v);
        s.maximum = std::max(s.maximum, v);
        sum += v;
    }
    // The sum is kept in qint64 and the average rounded half-even, so the values 60 and 61 average
    // 60.5 and give 60.
    s.average = static_cast<int>(roundHalfEven(static_cast<double>(sum) / (last - first + 1)));
    return s;
}

} // namespace mirvale
