/*
 * Builds the trend series of a record from its page headers and provides the chart helpers that
 * read those series. loadTrendSeries places six heart-rate points 5 s apart on each page and, when
 * asked, thirty SpO2 and pulse points 1 s apart. All of these times are day counts measured from
 * page 0's start. trendReadout and trendDisplayIndexes binary-search these sorted time vectors;
 * trendDisplayIndexes thins a wide window to at most four points per pixel column.
 * hrvAnalysisOfWindow reopens the file, reads the sample areas of the pages the window touches and
 * passes them to analyseHrv.
 */
#include "viewer/trendseries.h"

#include "common/datetimes.h"
#include "common/fileutil.h"
#include "viewer/pageloader.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cmath>

namespace mirvale {

namespace {

// One second as a fraction of a day, the time unit of every series here.
constexpr double kSecond = 1.0 / 86400.0;
constexpr int kHrPerPage = 6;
constexpr int kSpo2PerPage = 30;

} // namespace

double TrendSeries::wholeMax() const
{
    return recordStart + pageCount * kPageSeconds * kSecond;
}

Expected<TrendSeries> loadTrendSeries(const QString &path, int mode, const QString &version, bool withSpo2)
{
    const Expected<RecordFile, RecordFileError> file = RecordFile::open(path, mode);
    if (!file)
        return Error{file.error().message};
    return loadTrendSeries(*file, version, withSpo2);
}

Expected<TrendSeries> loadTrendSeries(const RecordFile &file, const QString &version, bool withSpo2)
{
    const qint64 pages = file.pageCount();
    TrendSeries t;
    t.pageCount = static_cast<int>(pages);
    t.hrTimes.reserve(static_cast<size_t>(pages) * kHrPerPage);
    t.hrValues.reserve(static_cast<size_t>(pages) * kHrPerPage);
    if (withSpo2) {
        t.spo2.times.reserve(static_cast<size_t>(pages) * kSpo2PerPage);
        t.spo2.spo2.reserve(static_cast<size_t>(pages) * kSpo2PerPage);
        t.spo2.pulseRate.reserve(static_cast<size_t>(pages) * kSpo2PerPage);
    }
    // Only the 512-byte headers are read.
    for (int k = 0; k < pages; ++k) {
        const Expected<PageHeader> read = file.header(k);
        if (!read)
            return read.error();
        const PageHeader &h = *read;
        // Only page 0's header fixes the start; each later page is placed k page lengths after it,
        // not at its own header time.
        if (k == 0)
            t.recordStart = toDayCount(recordStartOf(h, version));
        const double pageStart = t.recordStart + static_cast<double>(k) * kPageSeconds * kSecond;
        for (int i = 0; i < kHrPerPage; ++i) {
            t.hrTimes.push_back(pageStart + 5.0 * i * kSecond);
            t.hrValues.push_back(h.trend[static_cast<size_t>(i)]);
        }
        if (withSpo2) {
            for (int i = 0; i < kSpo2PerPage; ++i) {
                t.spo2.times.push_back(pageStart + i * kSecond);
                // A reading above 100 % is no reading: it counts as invalid, as 0 does (the
                // record's opening names the page).
                const quint8 spo2 = h.spo2[static_cast<size_t>(i)];
                // Out-of-range readings are stored as 0, so later code sees one invalid value.
                t.spo2.spo2.push_back(spo2 > 100 ? 0 : spo2);
                t.spo2.pulseRate.push_back(h.pulseRate[static_cast<size_t>(i)]);
            }
        }
        // With zero pages the loop never runs and lastHeader stays default-constructed.
        if (k == pages - 1)
            t.lastHeader = h;
    }
    return t;
}

TrendReadout trendReadout(const std::vector<double> &times, double windowStart, double windowEnd,
                          double toleranceSeconds, const std::function<bool(int)> &shows)
{
    TrendReadout r;
    const int n = static_cast<int>(times.size());
    // first is the first point at or after windowStart; last is the last point at or before
    // windowEnd. Example: times 0, 5, 10 s and a window from 6 to 8 s give first 2 and last 1, so
    // no point lies inside. The gap 10 − 5 = 5 s is refused with tolerance 4 and accepted with
    // tolerance 5.
    const int first = static_cast<int>(std::lower_bound(times.begin(), times.end(), windowStart) - times.begin());
    const int last = static_cast<int>(std::upper_bound(times.begin(), times.end(), windowEnd) - times.begin()) - 1;
    int from = first;
    int to = last;
    if (first > last) {
        // No point inside: the next one counts when it is close enough to the one before it.
        if (first >= n || first == 0 ||
            (times[static_cast<size_t>(first)] - times[static_cast<size_t>(first - 1)]) * 86400.0 >
                toleranceSeconds + 1e-6)
            return r;
        from = to = first;
    }
    // If no candidate passes shows, the result keeps the last index walked with shown false.
    for (int i = from; i <= to; ++i) {
        r.index = i;
        r.shown = shows(i);
        if (r.shown)
            break;
    }
    return r;
}

std::vector<int> trendDisplayIndexes(const std::vector<double> &times, const std::vector<double> &values, double start,
                                     double end, int columns)
{
    std::vector<int> shown;
    const int n = static_cast<int>(std::min(times.size(), values.size()));
    if (n == 0)
        return shown;
    // first steps back one to take the point before the window, clamped to 0. last is the first
    // point after the window, clamped to n − 1.
    const int first =
        std::max(0, static_cast<int>(std::lower_bound(times.begin(), times.begin() + n, start) - times.begin()) - 1);
    const int last =
        std::min(n - 1, static_cast<int>(std::upper_bound(times.begin(), times.begin() + n, end) - times.begin()));
    const int count = last - first + 1;
    columns = std::max(1, columns);
    // With end not after start the column width would be zero or negative, so every point in range
    // is returned.
    if (count <= 4 * columns || !(end > start)) {
        shown.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            shown[static_cast<size_t>(i)] = first + i;
        return shown;
    }
    shown.reserve(static_cast<size_t>(4 * columns + 2));
    const double width = (end - start) / columns;
    int i = first;
    while (i <= last) {
        // Points are sorted, so each column's points are consecutive. The inner loop gathers them
        // and tracks the lowest and highest value.
        const int column = static_cast<int>(std::floor((times[static_cast<size_t>(i)] - start) / width));
        int j = i;
        int low = i;
        int high = i;
        while (j + 1 <= last &&
               static_cast<int>(std::floor((times[static_cast<size_t>(j + 1)] - start) / width)) == column) {
            ++j;
            if (values[static_cast<size_t>(j)] < values[static_cast<size_t>(low)])
                low = j;
            if (values[static_cast<size_t>(j)] > values[static_cast<size_t>(high)])
                high = j;
        }
        // The four picks are in ascending order (i ≤ min ≤ max ≤ j), so only adjacent duplicates
        // can occur. A column of one point yields {i,i,i,i} and adds i once.
        int picked[] = {i, std::min(low, high), std::max(low, high), j};
        for (int k : picked)
            if (shown.empty() || shown.back() != k)
                shown.push_back(k);
        i = j + 1;
    }
    return shown;
}

QString trendValueText(double value)
{
    // Rounds half to even before the test, e.g. 0.4 → 0 → "--" and 2.5 → 2.
    const qint64 v = roundHalfEven(value);
    return v <= 0 ? QStringLiteral("--") : QString::number(v);
}

Expected<HrvAnalysis> hrvAnalysisOfWindow(const QString &path, int mode, double recordStart, double start,
                                          double end)
{
    const Expected<RecordFile, RecordFileError> file = RecordFile::open(path, mode);
    if (!file)
        return Error{file.error().message};
    const qint64 pages = file->pageCount();
    const double page = kPageSeconds * kSecond;
    // firstPage is the page holding start, clamped to 0..pages. lastPage is ceil(end offset) − 1,
    // so a window ending exactly on a page boundary leaves out the next page; 1e-9 absorbs
    // rounding. Example: offsets 1.5 to 3.0 pages read pages 1 and 2. If first exceeds last,
    // nothing is read and analyseHrv gets an empty list.
    const qint64 firstPage =
        std::clamp<qint64>(static_cast<qint64>(std::floor((start - recordStart) / page)), 0, pages);
    const qint64 lastPage =
        std::clamp<qint64>(static_cast<qint64>(std::ceil((end - recordStart) / page - 1e-9)) - 1, -1, pages - 1);
    const int stride = file->threeLead() ? 3 : 1;
    std::vector<std::vector<quint16>> words;
    for (qint64 k = firstPage; k <= lastPage; ++k) {
        const Expected<QByteArray> area = file->sampleArea(static_cast<int>(k));
        if (!area)
            return area.error();
        std::vector<quint16> w(static_cast<size_t>(area->size() / 2));
        const auto *d = reinterpret_cast<const uchar *>(area->constData());
        // Little-endian 16-bit words; an odd trailing byte is dropped by size / 2.
        for (size_t i = 0; i < w.size(); ++i)
            w[i] = static_cast<quint16>(d[2 * i] | (d[2 * i + 1] << 8));
        words.push_back(std::move(w));
    }
    // HrvPage holds raw pointers into words, so every page is read first and words must outlive
    // the analyseHrv call.
    std::vector<HrvPage> hrvPages;
    for (size_t i = 0; i < words.size(); ++i)
        hrvPages.push_back({recordStart + static_cast<double>(firstPage + static_cast<qint64>(i)) * page,
                            words[i].data(), static_cast<int>(words[i].size()), stride});
    return analyseHrv(hrvPages);
}

Expected<HrvFigures> hrvOfWindow(const QString &path, int mode, double recordStart, double start, double end)
{
    const Expected<HrvAnalysis> analysis = hrvAnalysisOfWindow(path, mode, recordStart, start, end);
    if (!analysis)
        return analysis.error();
    return analysis->figures;
}

} // namespace mirvale
