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

HrvFigures computeHrv(const std::vector<HrvPage> &pages);

} // namespace mirvale
