#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace mirvale {

// The visible time window of a trend page: the record's whole range, the width of the window
// (span), the scroll step and the scroll bar's maximum and position. Times are day counts.
// The charts only take the window's start and end; everything here is arithmetic.
inline constexpr double kTrendMinimumStepSeconds = 5;
inline constexpr double kTrendPageSeconds = 30;

// The step of the scroll bar: a twentieth of the span, at least five seconds.
double trendScrollStep(double span);

// The span chosen by a range text ("5" followed by the minutes unit, "2" followed by the hours
// unit, or the text for the whole record); none for any other text.
std::optional<double> trendSpanForText(const QString &text, const QString &minuteUnit, const QString &hourUnit,
                                       const QString &allText, double wholeMin, double wholeMax);

// The items of the range boxes, narrowest first, the whole record last.
QStringList trendRangeItems(const QString &minuteUnit, const QString &hourUnit, const QString &allText);

struct TrendWindow
{
    double wholeMin = 0;
    double wholeMax = 0;
    double span = 0;
    double step = 0;
    double start = 0;
    double end = 0;
    int scrollMaximum = 1;
    int scrollPosition = 1;

    // The whole record in view, as after loading.
    static TrendWindow whole(double wholeMin, double wholeMax);

    // A new span: the step follows it, the window starts at the record's start, the scroll
    // maximum counts the steps the window can move, the position goes back to 1.
    void setSpan(double newSpan);
    // The scroll position that keeps the cursor well inside the window after setSpan (the
    // current position when the scroll bar cannot move or no position fits).
    int positionKeepingCursor(double cursorTime) const;
    // Moves the window to a scroll position (clamped to 1 .. scrollMaximum).
    void scrollTo(int position);
    // The scroll position that brings a time into view, measured from the first point of the
    // series; the current position when the time is in view already or none fits.
    int positionShowing(double time, double firstPointTime) const;

    bool contains(double time) const { return time >= start && time <= end; }
};

// The pixel column of a time in a plot area from `left` to `right`, timeAt converting a column to
// its time: the left edge when the edge's time is at or after the time, the right edge when that
// edge's time is not after it, else the first column whose time is at or after it, found by
// halving (at most maxHalvings times) and a final scan.
int trendCursorPixel(int left, int right, double time, const std::function<double(int)> &timeAt, int maxHalvings = 50);

// A plot area whose columns map evenly onto the window.
struct TrendPlotArea
{
    int left = 0;
    int right = 0;
    double start = 0;
    double end = 0;

    double timeAt(int x) const;
    int pixelFor(double time) const;
};

// Where the jump to the ECG at a time lands: the page (1 .. pageCount) and, within it, the sample
// under the time (at most 4499) and the start of the one-second box half a second before it.
struct EcgJumpTarget
{
    int page = 1;
    int sample = 0;
    int boxStart = 0;
};
EcgJumpTarget ecgJumpTarget(double recordStart, int pageCount, double time);

// Minimum, maximum and rounded average of the visible heart-rate values (each rounded first);
// minimum starts from the first value, maximum from 0.
struct TrendStatistics
{
    int minimum = 0;
    int maximum = 0;
    int average = 0;
};
TrendStatistics trendStatistics(const std::vector<double> &values, int first, int last);

} // namespace mirvale
