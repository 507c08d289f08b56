#pragma once

#include "spo2/desatscoring.h"
#include "spo2/eventthresholds.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace mirvale {

// The SpO2 and pulse-rate series of a record as the trend page holds them: one point per
// second, x a date-time in days, y the reading (0: no valid reading). All three have the
// same length.
struct Spo2Series
{
    std::vector<double> times;
    std::vector<double> spo2;
    std::vector<double> pulseRate;
};

// One event as sample indexes into the analysed window. A refined index of 0 is not set.
struct Spo2Event
{
    int start = 0;
    int startNew = 0;
    int end = 0;
    int endNew = 0;

    bool operator==(const Spo2Event &o) const
    {
        return start == o.start && startNew == o.startNew && end == o.end && endNew == o.endNew;
    }
};

// One row of EventInfo_Table without the patient's index number and name.
struct Spo2EventRow
{
    int eventNo = 0;
    double startTime = 0;  // date-time
    double finishTime = 0; // date-time
    double duration = 0;   // days, stored as a time of day
    int onset = 0;
    int low = 0;
    int prLo = 0;
    int prHi = 0;
};

struct Spo2Statistics
{
    int spo2Max = 0;
    int spo2Min = 0;
    int spo2Avg = 0;
    int prMax = 0;
    int prMin = 0;
    int prAvg = 0;
    double percentBelowLevel = 0;
};

// The texts of the result labels.
struct Spo2Labels
{
    QString spo2MaxVal;
    QString spo2MinVal;
    QString spo2AvgVal;
    QString prMaxVal;
    QString prMinVal;
    QString prAvgVal;
    QString spo2levelPctVal;
    QString durationV;
    QString analysedV;
    QString odiVal;
    QString seCntVal;
    QString peCntVal;
    QString selevelCntVal;
};

// The samples of the analysed window as the analysis takes them: readings rounded to whole numbers.
struct Spo2WindowSamples
{
    std::vector<double> times;
    std::vector<int> spo2;
    std::vector<int> pulseRate;
};

// Everything one run of the analysis produces.
struct Spo2Analysis
{
    // The window's first point and its end (one past the last point) in the series.
    int windowStart = 0;
    int windowEnd = 0;
    // False when the window held 10 samples or fewer: then the counts are 0, there are no
    // markers, and the labels, files and table keep what the previous run left.
    bool analysed = false;

    Spo2Statistics statistics;
    std::vector<Spo2Event> seEvents;
    std::vector<Spo2Event> peEvents;
    std::vector<double> seMarkers; // times of the SE starts, for the SE strip
    std::vector<double> peMarkers;
    int seLevelCount = 0;
    double seTotal = 0; // days
    double peTotal = 0; // days
    double totalDuration = 0;
    double analysedDuration = 0;
    double odi = 0;
    // The same window scored by the common 3 % and 4 % rules, beside the recorder's figures.
    DesatScoring scoring;
    std::vector<Spo2EventRow> rows;
    Spo2Labels labels;
    // What the diagnostic files are written from: the thresholds in force (hand-edited values
    // clamped) and the window's samples, shared so that a copy of the result costs nothing.
    EventThresholds thresholds;
    std::shared_ptr<const Spo2WindowSamples> samples;

    int seCount() const { return static_cast<int>(seEvents.size()); }
    int peCount() const { return static_cast<int>(peEvents.size()); }
};

// The two diagnostic files of a run, complete: lines ending in CR LF, plain ASCII.
struct Spo2DiagnosticFiles
{
    QByteArray reportSE;
    QByteArray reportPE;
};

// The points of the visible window [axisMin, axisMax] of a series: from the first point at or
// after axisMin (previousWindowStart when there is none) to the first point at or after axisMax,
// or to the end when the last point is not after axisMax. Times are compared on whole
// milliseconds, so that the rounding of day counts cannot move a point across a bound.
struct Spo2WindowRange
{
    int start = 0;
    int end = 0; // one past the last point
};
Spo2WindowRange spo2WindowRange(const std::vector<double> &times, int pointCount, double axisMin, double axisMax,
                                int previousWindowStart);

// How many points of a series lie in [from, to), compared on whole milliseconds.
int spo2PointsBetween(const std::vector<double> &times, double from, double to);

// Finds the SE and PE events of the visible window [axisMin, axisMax] of the series (see
// spo2WindowRange). previousWindowStart is the window start of the previous run, kept when no
// point lies at or after axisMin.
Spo2Analysis analyseSpo2Events(const Spo2Series &series, double axisMin, double axisMax,
                               const EventThresholds &thresholds, int previousWindowStart = 0);

// The diagnostic files of a run; empty for a run that analysed nothing. Apart from the analysis,
// so that the several megabytes of lines of a whole record are formatted off the window thread.
Spo2DiagnosticFiles spo2DiagnosticFiles(const Spo2Analysis &analysis);

// The analysed duration of the samples (days): the whole duration less gaps of 9 seconds or
// more between valid readings, the gaps before invalid readings and the stretches of invalid
// readings.
double computeAnalysedTime(const double *times, const int *spo2, int sampleCount);

// Labels of the reference level: prefix0 and prefix1 are the language texts around the level.
QString spo2LevelLabelText(const QString &text0, int eventlevel, const QString &text1);

// "D  HH:MM:SS" of a duration in days.
QString durationLabelText(double days);

// The lines of a diagnostic file, without their CR LF.
QStringList reportLines(const QByteArray &report);

} // namespace mirvale
