#pragma once

#include <QString>
#include <vector>

namespace mirvale {

// Desaturation scoring by the common sleep-medicine rules, reported beside the recorder's own
// event rule (which stays as it is). Readings of 0 or less are invalid and take no part, exactly
// as in the recorder's analysis; the analysed time is that analysis' analysed duration.
//
// The rule, for a fall of `dropPercent` (3 or 4):
// - baseline at a reading: the mean of the valid readings of the preceding `baselineSeconds`
//   (120 s) of the same window, the reading itself not included; no baseline (and so no event)
//   before the window holds a valid reading;
// - an event starts at the first valid reading at or below baseline - dropPercent; that
//   baseline holds for the whole event;
// - it ends before the first reading that is back within `recoveryPercent` (1 %) of the
//   baseline (reading >= baseline - 1), that is invalid, or that follows a gap of 9 s or more
//   (the gaps the analysed time leaves out); and at the latest when it has lasted
//   `maxDurationSeconds` (120 s);
// - its duration is from its first to its last reading, plus one second (one reading a
//   second), and it counts when that is at least `minDurationSeconds` (10 s);
// - the scan goes on at the reading that ended the event.
struct DesatRule
{
    int dropPercent = 3;
    double baselineSeconds = 120;
    double minDurationSeconds = 10;
    double maxDurationSeconds = 120;
    int recoveryPercent = 1;
};

struct DesatEvent
{
    int first = 0; // reading indexes into the window
    int last = 0;
    double baseline = 0;
    int nadir = 0;
    double durationSeconds = 0;
    bool endedByMaximum = false;
};

// The desaturations of the readings (times as day counts, increasing) by the rule.
std::vector<DesatEvent> findDesaturations(const double *times, const int *spo2, int sampleCount, const DesatRule &rule);

struct DesatScoring
{
    bool scored = false; // at least one valid reading
    double analysedSeconds = 0;
    std::vector<DesatEvent> events3;
    std::vector<DesatEvent> events4;
    double odi3 = 0; // events an hour of analysed time; 0 without analysed time
    double odi4 = 0;
    double t90Seconds = 0; // valid readings below 90 %, one second each
    double t90Percent = 0; // of the analysed time
    int nadir = 0;         // lowest valid reading
    double meanSpo2 = 0;   // mean of the valid readings
};

DesatScoring scoreDesaturations(const double *times, const int *spo2, int sampleCount);

// The texts of the figures, the same on the SpO2 page, in the SpO2 report and on the command
// line: "18.0 /h (3)", "1.5 min (2.5 %)", "86 %", "95.2 %"; "--" without valid readings.
struct DesatScoringTexts
{
    QString odi3;
    QString odi4;
    QString t90;
    QString nadir;
    QString mean;
};
DesatScoringTexts desatScoringTexts(const DesatScoring &s);

} // namespace mirvale
