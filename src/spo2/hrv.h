#pragma once

#include <QtGlobal>
#include <vector>

namespace mirvale {

// The sample words of one page for the heart-rate variability: 150 words per second, bit 15
// an R wave, bits 15 and 14 together a flagged beat. Three-lead pages pass stride 3 so that
// only the first lead's words count.
struct HrvPage
{
    double startTime = 0; // date-time of the page's first sample
    const quint16 *words = nullptr;
    int wordCount = 0;
    int stride = 1;
};

// Time-domain figures over the NN intervals: intervals between consecutive unflagged beats,
// leaving out intervals that cross a page gap and those outside 300-2000 ms.
struct HrvFigures
{
    int nnCount = 0;         // NN intervals taken
    int differenceCount = 0; // successive differences (two NN intervals sharing a beat)
    double meanNn = 0;       // ms; 0 without intervals
    double sdnn = 0;         // ms, sample standard deviation; 0 with fewer than two intervals
    double rmssd = 0;        // ms; 0 without differences
    double pnn50 = 0;        // percent of differences above 50 ms; 0 without differences

    bool hasMean() const { return nnCount > 0; }
    bool hasSdnn() const { return nnCount > 1; }
    bool hasDifferences() const { return differenceCount > 0; }
};

inline constexpr int kHrvSamplesPerSecond = 150;
inline constexpr double kHrvMinIntervalMs = 300;
inline constexpr double kHrvMaxIntervalMs = 2000;
// Pages follow each other without a gap when the next starts 30 s after the previous one,
// within this tolerance.
inline constexpr double kHrvPageToleranceSeconds = 1.0;

// Why a beat's interval (from the beat before it) is in the figures or not.
enum class HrvBeatStatus {
    Included,
    FirstBeat,         // no beat before it in the pages
    AfterPageGap,      // the beat before it lies across a gap between pages
    AfterMissingData,  // a fill run (no signal) lies between it and the beat before
    Flagged,           // the beat itself is flagged
    PreviousFlagged,   // the beat before it is flagged
    IntervalTooShort,  // under 300 ms
    IntervalTooLong    // over 2000 ms
};

// One R wave of the pages with its interval from the beat before it.
struct HrvBeat
{
    double time = 0;    // date-time of the R wave
    double rrMs = 0;    // interval from the beat before it; 0 when it has none (first beat, gap, fill)
    bool hasRr = false; // an interval was measured
    bool flagged = false;
    HrvBeatStatus status = HrvBeatStatus::FirstBeat;
};

// The figures and the beats they come from; nnSeconds is the time the intervals taken cover.
struct HrvAnalysis
{
    HrvFigures figures;
    std::vector<HrvBeat> beats;
    double nnSeconds = 0;
};

HrvAnalysis analyseHrv(const std::vector<HrvPage> &pages);
// The figures alone.
HrvFigures computeHrv(const std::vector<HrvPage> &pages);

// A fixed English word for the status ("included", "first beat", ...), for files.
const char *hrvBeatReason(HrvBeatStatus status);

} // namespace mirvale
