#pragma once

#include "common/expected.h"
#include "import/pageblock.h"
#include "import/recordfile.h"
#include "spo2/hrv.h"
#include "spo2/spo2analysis.h"

#include <QString>
#include <functional>
#include <vector>

namespace mirvale {

// The series of the trend pages of a multi-page record, read from the page headers alone: the
// heart rate every 5 seconds (six a page) and, for records with SpO2 data, the SpO2 and pulse
// rate every second (thirty a page). Times are day counts from the record's start T0 (the date
// and time of page 0, 30 s earlier for version texts beginning with "1.2").
struct TrendSeries
{
    double recordStart = 0;
    int pageCount = 0;
    std::vector<double> hrTimes;
    std::vector<double> hrValues;
    Spo2Series spo2; // empty without SpO2 data
    PageHeader lastHeader;

    double wholeMin() const { return recordStart; }
    double wholeMax() const;
};

// Reads the trends of a record file. A missing, empty or unreadable file is refused with its name.
Expected<TrendSeries> loadTrendSeries(const QString &path, int mode, const QString &version, bool withSpo2);
Expected<TrendSeries> loadTrendSeries(const RecordFile &file, const QString &version, bool withSpo2);

// The read-out of a trend chart at a time window [windowStart, windowEnd]: the first point at or
// after the start and the last at or before the end are the candidates; with none inside, the
// next point after the window counts when it lies at most `toleranceSeconds` after the point
// before it. The walk goes through the candidates and stops at the first point that `shows`
// (a positive reading); the last point walked is the read-out.
struct TrendReadout
{
    int index = -1;     // the point read, -1 with no candidate
    bool shown = false; // the point passed `shows`; otherwise the labels read "--"
};
TrendReadout trendReadout(const std::vector<double> &times, double windowStart, double windowEnd,
                          double toleranceSeconds, const std::function<bool(int)> &shows);

// The text of a read-out value: the rounded value, "--" for 0 or less.
QString trendValueText(double value);

// The points a line chart of `columns` pixel columns draws for the window [start, end]: every
// point of the window and one on each side; when there are more than four points a column, the
// first, lowest, highest and last point of each column, in time order, so that the drawn line
// looks the same while a whole record costs a few thousand points to draw instead of 100,000.
std::vector<int> trendDisplayIndexes(const std::vector<double> &times, const std::vector<double> &values, double start,
                                     double end, int columns);

// The heart-rate variability of the pages that lie in the window [start, end] (a page counts
// when any part of it is in view), from the R marks of the first lead.
Expected<HrvFigures> hrvOfWindow(const QString &path, int mode, double recordStart, double start, double end);
// The same window's figures with the beats they come from (what the HRV export writes).
Expected<HrvAnalysis> hrvAnalysisOfWindow(const QString &path, int mode, double recordStart, double start,
                                          double end);

} // namespace mirvale
