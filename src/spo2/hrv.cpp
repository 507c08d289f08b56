#include "spo2/hrv.h"

#include <cmath>

namespace mirvale {

namespace {

constexpr quint16 kRWave = 0x8000;
constexpr quint16 kFlagged = 0x4000;
// A run of zero words this long is fill: time a live recorder did not deliver, no signal.
constexpr int kFillRunSamples = 25;

} // namespace

HrvFigures computeHrv(const std::vector<HrvPage> &pages)
{
    HrvFigures f;
    std::vector<double> intervals;
    // A successive difference needs two intervals that share a beat.
    std::vector<double> differences;

    bool havePrevious = false;
    bool previousFlagged = false;
    qint64 previousSample = 0; // in samples since the start of the current gap-free stretch
    qint64 stretchOffset = 0;  // samples of the stretch before the current page
    bool previousIntervalTaken = false;
    double previousInterval = 0;
    int zeroRun = 0;

    for (size_t p = 0; p < pages.size(); ++p) {
        const HrvPage &page = pages[p];
        const int stride = page.stride > 0 ? page.stride : 1;
        const int samples = page.wordCount / stride;
        if (p > 0) {
            const HrvPage &before = pages[p - 1];
            const int beforeSamples = before.wordCount / (before.stride > 0 ? before.stride : 1);
            const double expected = static_cast<double>(beforeSamples) / kHrvSamplesPerSecond;
            const double actual = (page.startTime - before.startTime) * 86400.0;
            if (std::fabs(actual - expected) > kHrvPageToleranceSeconds) {
                havePrevious = false; // no interval crosses a gap
                previousIntervalTaken = false;
                stretchOffset = 0;
            } else {
                stretchOffset += beforeSamples;
            }
        }
        for (int i = 0; i < samples; ++i) {
            const quint16 word = page.words[static_cast<size_t>(i) * static_cast<size_t>(stride)];
            if (word == 0) {
                if (++zeroRun == kFillRunSamples) {
                    havePrevious = false; // no interval crosses missing data
                    previousIntervalTaken = false;
                }
                continue;
            }
            zeroRun = 0;
            if (!(word & kRWave))
                continue;
            const bool flagged = (word & kFlagged) != 0;
            const qint64 sample = stretchOffset + i;
            bool taken = false;
            double interval = 0;
            if (havePrevious && !flagged && !previousFlagged) {
                interval = static_cast<double>(sample - previousSample) * 1000.0 / kHrvSamplesPerSecond;
                taken = interval >= kHrvMinIntervalMs && interval <= kHrvMaxIntervalMs;
            }
            if (taken) {
                intervals.push_back(interval);
                if (previousIntervalTaken)
                    differences.push_back(interval - previousInterval);
            }
            previousIntervalTaken = taken;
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
        f.sdnn = std::sqrt(squares / (f.nnCount - 1));
    }
    if (f.differenceCount > 0) {
        double squares = 0;
        int above = 0;
        for (double d : differences) {
            squares += d * d;
            if (std::fabs(d) > 50.0)
                ++above;
        }
        f.rmssd = std::sqrt(squares / f.differenceCount);
        f.pnn50 = 100.0 * above / f.differenceCount;
    }
    return f;
}

} // namespace mirvale
