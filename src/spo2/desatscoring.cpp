/*
 * Scores oxygen desaturations over a window of SpO2 readings. findDesaturations walks the readings
 * once with a sliding baseline window, and scoreDesaturations runs it for the 3 % and 4 % falls
 * and adds the mean, the nadir, the time below 90 % and the events per hour of the analysed time
 * from computeAnalysedTime. desatScoringTexts turns these figures into the shared display texts.
 * Times are day counts, so every difference is turned into seconds and compared with a
 * tenth-of-a-second allowance.
 */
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

// Two readings one second apart differ by 1/86400 of a day, which gives 1.0 s up to floating-point
// noise.
inline double secondsBetween(double later, double earlier)
{
    return (later - earlier) * kSecondsPerDay;
}

// Day counts carry noise in their last digits: durations are kept to the millisecond.
inline double toMilliseconds(double seconds)
{
    // For example, 10.0000000003 s becomes 10.0.
    return std::round(seconds * 1000.0) / 1000.0;
}

} // namespace

std::vector<DesatEvent> findDesaturations(const double *times, const int *spo2, int sampleCount, const DesatRule &rule)
{
    std::vector<DesatEvent> events;
    // The baseline window holds the valid readings [windowFirst, windowEnd) with times in
    // [t - baseline, t).
    int windowFirst = 0;
    // Both ends of the window only move forward with the scan, so each reading is added and
    // removed at most once and the walk stays linear.
    int windowEnd = 0;
    double windowSum = 0;
    int windowCount = 0;
    int sample = 0;
    while (sample < sampleCount) {
        // Adds readings up to but not including the current one, so the baseline never contains
        // the reading under test.
        for (; windowEnd < sample; ++windowEnd)
            if (spo2[windowEnd] > 0) {
                windowSum += spo2[windowEnd];
                ++windowCount;
            }
        // Drops readings more than baselineSeconds before the current time; a reading exactly 120
        // s back stays, within the 0.1 s allowance.
        for (; windowFirst < windowEnd &&
               secondsBetween(times[sample], times[windowFirst]) > rule.baselineSeconds + kNoiseSeconds;
             ++windowFirst)
            if (spo2[windowFirst] > 0) {
                windowSum -= spo2[windowFirst];
                --windowCount;
            }
        // An invalid reading, or one with no valid reading in the window behind it, cannot start
        // an event.
        if (spo2[sample] <= 0 || windowCount == 0) {
            ++sample;
            continue;
        }
        const double baseline = windowSum / windowCount;
        // With baseline 96 and the 3 % rule, a reading of 93 starts an event and 94 does not; the
        // 1e-9 lets a reading equal to the limit count despite rounding in the mean.
        if (spo2[sample] > baseline - rule.dropPercent + 1e-9) {
            ++sample;
            continue;
        }
        DesatEvent event;
        event.first = sample;
        event.last = sample;
        event.baseline = baseline;
        event.nadir = spo2[sample];
        int next = sample + 1;
        for (; next < sampleCount; ++next) {
            // A gap of 9 s or more ends the event at the reading before the gap, so an event never
            // spans time that the analysed time leaves out.
            if (spo2[next] <= 0 || secondsBetween(times[next], times[next - 1]) >= kGapSeconds - kNoiseSeconds)
                break;
            // With baseline 96 and recovery 1, a reading of 95 or above ends the event and is not
            // part of it.
            if (spo2[next] >= baseline - rule.recoveryPercent - 1e-9)
                break;
            // The +1 counts the last reading's own second. With readings a second apart, an event
            // starting at t takes the reading at t+119 s but stops before t+120 s, so it holds at
            // most 120 readings.
            if (secondsBetween(times[next], times[sample]) + 1.0 > rule.maxDurationSeconds + kNoiseSeconds) {
                event.endedByMaximum = true;
                break;
            }
            event.last = next;
            event.nadir = std::min(event.nadir, spo2[next]);
        }
        // First reading at t and last at t+9 s give 10 s, which meets the 10 s minimum; a single
        // reading gives 1 s.
        event.durationSeconds = toMilliseconds(secondsBetween(times[event.last], times[event.first]) + 1.0);
        if (event.durationSeconds + kNoiseSeconds >= rule.minDurationSeconds)
            events.push_back(event);
        // The scan resumes at the reading that ended the event, which may start the next event;
        // the baseline window catches up over the event's readings at the top of the loop.
        sample = next;
    }
    return events;
}

DesatScoring scoreDesaturations(const double *times, const int *spo2, int sampleCount)
{
    DesatScoring scoring;
    qint64 sum = 0;
    int valid = 0;
    int below90 = 0;
    for (int i = 0; i < sampleCount; ++i) {
        const int saturation = spo2[i];
        if (saturation <= 0)
            continue;
        // The nadir is taken from the first valid reading, so its starting value of 0 never wins.
        scoring.nadir = valid == 0 ? saturation : std::min(scoring.nadir, saturation);
        sum += saturation;
        ++valid;
        if (saturation < 90)
            ++below90;
    }
    if (valid == 0)
        return scoring;
    scoring.scored = true;
    scoring.meanSpo2 = static_cast<double>(sum) / valid;
    // computeAnalysedTime answers in days; the result is turned into seconds to the millisecond.
    scoring.analysedSeconds = toMilliseconds(computeAnalysedTime(times, spo2, sampleCount) * kSecondsPerDay);
    DesatRule rule3;
    rule3.dropPercent = 3;
    DesatRule rule4;
    rule4.dropPercent = 4;
    scoring.events3 = findDesaturations(times, spo2, sampleCount, rule3);
    scoring.events4 = findDesaturations(times, spo2, sampleCount, rule4);
    // T90 counts readings, not elapsed time: each valid reading below 90 is taken as one second,
    // whatever the spacing.
    scoring.t90Seconds = below90;
    // Without analysed time the rates and the T90 share stay 0 rather than dividing by zero. For
    // example, 3 events in 600 s is 1/6 hour, which gives 18.0 /h.
    if (scoring.analysedSeconds > 0) {
        const double hours = scoring.analysedSeconds / 3600.0;
        scoring.odi3 = static_cast<double>(scoring.events3.size()) / hours;
        scoring.odi4 = static_cast<double>(scoring.events4.size()) / hours;
        // Capped at 100 for when more readings fall below 90 than there are analysed seconds.
        scoring.t90Percent = std::min(100.0, scoring.t90Seconds / scoring.analysedSeconds * 100.0);
    }
    return scoring;
}

DesatScoringTexts desatScoringTexts(const DesatScoring &s)
{
    DesatScoringTexts t;
    if (!s.scored) {
        // Without a valid reading every figure shows "--" instead of zeros.
        t.odi3 = t.odi4 = t.t90 = t.nadir = t.mean = QStringLiteral("--");
        return t;
    }
    const auto odi = [&](double perHour, size_t count) {
        return QString::number(perHour, 'f', 1) + QStringLiteral(" /h (") + QString::number(count) +
               QLatin1Char(')');
    };
    t.odi3 = odi(s.odi3, s.events3.size());
    t.odi4 = odi(s.odi4, s.events4.size());
    // For example, 90 s below 90 within an hour of analysed time gives "1.5 min (2.5 %)".
    t.t90 = QString::number(s.t90Seconds / 60.0, 'f', 1) + QStringLiteral(" min (") +
            QString::number(s.t90Percent, 'f', 1) + QStringLiteral(" %)");
    t.nadir = QString::number(s.nadir) + QStringLiteral(" %");
    t.mean = QString::number(s.meanSpo2, 'f', 1) + QStringLiteral(" %");
    return t;
}

} // namespace mirvale
