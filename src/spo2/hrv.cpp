/*
 * Turns the sample words of consecutive pages into beats and time-domain heart-rate-variability
 * figures in one pass. analyseHrv walks the pages in order and keeps the previous R wave's
 * position within the current gap-free stretch, so each interval is measured in whole samples and
 * then converted to milliseconds. Page gaps and fill runs break that chain, so no interval spans
 * them. Every beat gets a status that says why its interval is or is not among the NN intervals.
 * computeHrv and hrvBeatReason are thin views on that result.
 */
#include "spo2/hrv.h"

#include <cmath>

namespace mirvale {

namespace {

// Bit 15 marks an R wave; only words with it set are beats, whatever their other bits hold.
constexpr quint16 kRWave = 0x8000;
// Bit 14 on an R-wave word flags the beat: its own interval and the next one are measured but kept
// out of the figures.
constexpr quint16 kFlagged = 0x4000;
// A run of zero words this long is fill: time a live recorder did not deliver, no signal.
constexpr int kFillRunSamples = 25;

} // namespace

HrvAnalysis analyseHrv(const std::vector<HrvPage> &pages)
{
    HrvAnalysis result;
    HrvFigures &f = result.figures;
    std::vector<double> intervals;
    // A successive difference needs two intervals that share a beat.
    std::vector<double> differences;

    bool havePrevious = false;
    // Why there is no beat before the next one.
    HrvBeatStatus noPrevious = HrvBeatStatus::FirstBeat;
    bool previousFlagged = false;
    qint64 previousSample = 0; // in samples since the start of the current gap-free stretch
    qint64 stretchOffset = 0;  // samples of the stretch before the current page
    bool previousIntervalTaken = false;
    double previousInterval = 0;
    int zeroRun = 0;

    for (size_t p = 0; p < pages.size(); ++p) {
        const HrvPage &page = pages[p];
        // A stride of 0 or less counts as 1. Integer division drops trailing words that do not
        // make a whole sample, so stride 3 with 10 words gives 3 samples, read at words 0, 3 and
        // 6.
        const int stride = page.stride > 0 ? page.stride : 1;
        const int samples = page.wordCount / stride;
        if (p > 0) {
            const HrvPage &before = pages[p - 1];
            const int beforeSamples = before.wordCount / (before.stride > 0 ? before.stride : 1);
            const double expected = static_cast<double>(beforeSamples) / kHrvSamplesPerSecond;
            const double actual = (page.startTime - before.startTime) * 86400.0;
            // The previous page should last its sample count at 150 per second, and start times
            // are in days, hence the 86400. For example, 4500 samples give 30 s, so a start 30.4 s
            // later continues the stretch while 31.5 s later is a gap.
            if (std::fabs(actual - expected) > kHrvPageToleranceSeconds) {
                // The reason changes only when a beat was waiting; otherwise the earlier reason
                // (first beat or missing data) stays for the next beat.
                if (havePrevious)
                    noPrevious = HrvBeatStatus::AfterPageGap;
                havePrevious = false; // no interval crosses a gap
                previousIntervalTaken = false;
                // Positions restart at 0 after a gap; they cannot mix with earlier ones because
                // havePrevious is false.
                stretchOffset = 0;
            } else {
                // A contiguous page shifts positions by the previous page's sample count, so
                // intervals across the page boundary stay exact in samples.
                stretchOffset += beforeSamples;
            }
        }
        for (int i = 0; i < samples; ++i) {
            const quint16 word = page.words[static_cast<size_t>(i) * static_cast<size_t>(stride)];
            if (word == 0) {
                // The chain breaks once, on the 25th consecutive zero word; the count carries over
                // page boundaries, and further zeros only lengthen the run.
                if (++zeroRun == kFillRunSamples) {
                    if (havePrevious)
                        noPrevious = HrvBeatStatus::AfterMissingData;
                    havePrevious = false; // no interval crosses missing data
                    previousIntervalTaken = false;
                }
                continue;
            }
            // Any non-zero word, R wave or not, ends a fill run.
            zeroRun = 0;
            if (!(word & kRWave))
                continue;
            const bool flagged = (word & kFlagged) != 0;
            const qint64 sample = stretchOffset + i;
            HrvBeat beat;
            beat.time = page.startTime + static_cast<double>(i) / kHrvSamplesPerSecond / 86400.0;
            beat.flagged = flagged;
            bool taken = false;
            double interval = 0;
            if (!havePrevious) {
                beat.status = noPrevious;
            } else {
                beat.hasRr = true;
                // The interval in ms comes from the sample distance: 120 samples at 150 per second
                // give 800 ms.
                beat.rrMs = static_cast<double>(sample - previousSample) * 1000.0 / kHrvSamplesPerSecond;
                if (flagged) {
                    beat.status = HrvBeatStatus::Flagged;
                } else if (previousFlagged) {
                    beat.status = HrvBeatStatus::PreviousFlagged;
                } else {
                    interval = beat.rrMs;
                    // Both bounds are inclusive, so intervals of exactly 300 and 2000 ms are
                    // taken.
                    taken = interval >= kHrvMinIntervalMs && interval <= kHrvMaxIntervalMs;
                    beat.status = taken                          ? HrvBeatStatus::Included
                                  : interval < kHrvMinIntervalMs ? HrvBeatStatus::IntervalTooShort
                                                                 : HrvBeatStatus::IntervalTooLong;
                }
            }
            result.beats.push_back(beat);
            if (taken) {
                intervals.push_back(interval);
                result.nnSeconds += interval / 1000.0;
                // A difference needs this interval and the previous one both taken. For example,
                // 800 then 860 ms gives +60 ms, while a rejected interval in between breaks the
                // pair.
                if (previousIntervalTaken)
                    differences.push_back(interval - previousInterval);
            }
            previousIntervalTaken = taken;
            // The interval is remembered even when not taken; previousIntervalTaken keeps it from
            // forming a difference.
            previousInterval = interval;
            havePrevious = true;
            previousFlagged = flagged;
            previousSample = sample;
        }
    }

    f.nnCount = static_cast<int>(intervals.size());
    f.differenceCount = static_cast<int>(differences.size());
    if (f.nnCount > 0) {
        double sum = 0;
        for (double v : intervals)
            sum += v;
        f.meanNn = sum / f.nnCount;
    }
    if (f.nnCount > 1) {
        double squares = 0;
        for (double v : intervals)
            squares += (v - f.meanNn) * (v - f.meanNn);
        // Sample standard deviation, dividing by n − 1.
        f.sdnn = std::sqrt(squares / (f.nnCount - 1));
    }
    if (f.differenceCount > 0) {
        double squares = 0;
        int above = 0;
        for (double d : differences) {
            squares += d * d;
            // The test is strictly above 50 ms. With intervals 800, 860 and 790, the differences
            // +60 and −70 both count, so pnn50 is 100 and rmssd is sqrt((3600+4900)/2) ≈ 65.2 ms.
            if (std::fabs(d) > 50.0)
                ++above;
        }
        f.rmssd = std::sqrt(squares / f.differenceCount);
        f.pnn50 = 100.0 * above / f.differenceCount;
    }
    return result;
}

HrvFigures computeHrv(const std::vector<HrvPage> &pages)
{
    return analyseHrv(pages).figures;
}

const char *hrvBeatReason(HrvBeatStatus status)
{
    switch (status) {
    case HrvBeatStatus::Included:
        return "included";
    case HrvBeatStatus::FirstBeat:
        return "first beat";
    case HrvBeatStatus::AfterPageGap:
        return "after a page gap";
    case HrvBeatStatus::AfterMissingData:
        return "after missing data";
    case HrvBeatStatus::Flagged:
        return "flagged beat";
    case HrvBeatStatus::PreviousFlagged:
        return "previous beat flagged";
    case HrvBeatStatus::IntervalTooShort:
        return "interval under 300 ms";
    case HrvBeatStatus::IntervalTooLong:
        return "interval over 2000 ms";
    }
    // Reached only for a value outside the listed statuses.
    return "";
}

} // namespace mirvale
