#include "spo2/desatscoring.h"

#include "spo2/spo2analysis.h"

#include <algorithm>
#include <cmath>

namespace mirvale {

namespace {

constexpr double kSecondsPerDay = 86400.0;
// Floating-point noise of day counts, well below the one-second steps of the readings.
constexpr double kNoiseSeconds = 0.1;
// Gaps that the analysed time leaves out: an event does not run across them.
constexpr double kGapSeconds = 9.0;

inline double secondsBetween(double later, double earlier)
{
    return (later - earlier) * kSecondsPerDay;
}

// Day counts carry noise in their last digits: durations are kept to the millisecond.
inline double toMilliseconds(double seconds)
{
    return std::round(seconds * 1000.0) / 1000.0;
}

} // namespace

std::vector<DesatEvent> findDesaturations(const double *times, const int *spo2, int n, const DesatRule &rule)
{
    std::vector<DesatEvent> events;
    // The baseline window holds the valid readings [lo, added) with times in [t - baseline, t).
    int lo = 0;
    int added = 0;
    double sum = 0;
    int count = 0;
    int i = 0;
    while (i < n) {
        for (; added < i; ++added)
            if (spo2[added] > 0) {
                sum += spo2[added];
                ++count;
            }
        for (; lo < added && secondsBetween(times[i], times[lo]) > rule.baselineSeconds + kNoiseSeconds; ++lo)
            if (spo2[lo] > 0) {
                sum -= spo2[lo];
                --count;
            }
        if (spo2[i] <= 0 || count == 0) {
            ++i;
            continue;
        }
        const double baseline = sum / count;
        if (spo2[i] > baseline - rule.dropPercent + 1e-9) {
            ++i;
            continue;
        }
        DesatEvent e;
        e.first = i;
        e.last = i;
        e.baseline = baseline;
        e.nadir = spo2[i];
        int k = i + 1;
        for (; k < n; ++k) {
            if (spo2[k] <= 0 || secondsBetween(times[k], times[k - 1]) >= kGapSeconds - kNoiseSeconds)
                break;
            if (spo2[k] >= baseline - rule.recoveryPercent - 1e-9)
                break;
            if (secondsBetween(times[k], times[i]) + 1.0 > rule.maxDurationSeconds + kNoiseSeconds) {
                e.endedByMaximum = true;
                break;
            }
            e.last = k;
            e.nadir = std::min(e.nadir, spo2[k]);
        }
        e.durationSeconds = toMilliseconds(secondsBetween(times[e.last], times[e.first]) + 1.0);
        if (e.durationSeconds + kNoiseSeconds >= rule.minDurationSeconds)
            events.push_back(e);
        i = k;
    }
    return events;
}

DesatScoring scoreDesaturations(const double *times, const int *spo2, int n)
{
    DesatScoring s;
    qint64 sum = 0;
    int valid = 0;
    int below90 = 0;
    for (int i = 0; i < n; ++i) {
        const int v = spo2[i];
        if (v <= 0)
            continue;
        s.nadir = valid == 0 ? v : std::min(s.nadir, v);
        sum += v;
        ++valid;
        if (v < 90)
            ++below90;
    }
    if (valid == 0)
        return s;
    s.scored = true;
    s.meanSpo2 = static_cast<double>(sum) / valid;
    s.analysedSeconds = toMilliseconds(computeAnalysedTime(times, spo2, n) * kSecondsPerDay);
    DesatRule rule3;
    rule3.dropPercent = 3;
    DesatRule rule4;
    rule4.dropPercent = 4;
    s.events3 = findDesaturations(times, spo2, n, rule3);
    s.events4 = findDesaturations(times, spo2, n, rule4);
    s.t90Seconds = below90;
    if (s.analysedSeconds > 0) {
        const double hours = s.analysedSeconds / 3600.0;
        s.odi3 = static_cast<double>(s.events3.size()) / hours;
        s.odi4 = static_cast<double>(s.events4.size()) / hours;
        s.t90Percent = std::min(100.0, s.t90Seconds / s.analysedSeconds * 100.0);
    }
    return s;
}

DesatScoringTexts desatScoringTexts(const DesatScoring &s)
{
    DesatScoringTexts t;
    if (!s.scored) {
        t.odi3 = t.odi4 = t.t90 = t.nadir = t.mean = QStringLiteral("--");
        return t;
    }
    const auto odi = [&](double perHour, size_t count) {
        return QString::number(perHour, 'f', 1) + QStringLiteral(" /h (") + QString::number(count) +
               QLatin1Char(')');
    };
    t.odi3 = odi(s.odi3, s.events3.size());
    t.odi4 = odi(s.odi4, s.events4.size());
    t.t90 = QString::number(s.t90Seconds / 60.0, 'f', 1) + QStringLiteral(" min (") +
            QString::number(s.t90Percent, 'f', 1) + QStringLiteral(" %)");
    t.nadir = QString::number(s.nadir) + QStringLiteral(" %");
    t.mean = QString::number(s.meanSpo2, 'f', 1) + QStringLiteral(" %");
    return t;
}

} // namespace mirvale
