/*
 * Tests SpO2 and pulse-rate event detection, the analysed-time and window computations, the report
 * and label texts, and the handling of event thresholds in the settings file and dialog. Helpers
 * build a series at a fixed step from one start day count, expand compact (value, count) runs into
 * readings, and run analyseSpo2Events over the whole series with the missingKeyEventThresholds
 * values. The tests then compare event indices, counts, markers, rows, statistics and formatted
 * strings. Threshold tests write a para.ini into a temporary directory and check loading,
 * replacement of out-of-range values, saving, the text filters and the range checks. Each `_data`
 * slot declares columns and rows that its partner slot reads with QFETCH.
 */
#include "common/datetimes.h"
#include "spo2/eventthresholds.h"
#include "spo2/spo2analysis.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <limits>

using namespace mirvale;

// Registering these vector types lets QTest::addColumn and QFETCH carry them as table cells.
Q_DECLARE_METATYPE(std::vector<int>)
Q_DECLARE_METATYPE(std::vector<Spo2Event>)

namespace {

// All series times and window bounds are this day count plus seconds / 86400, so tests can talk in
// whole seconds from sample 0.
double startDay()
{
    return toDayCount(QDateTime(QDate(2026, 3, 14), QTime(8, 0, 0)));
}

// Samples every `stepSeconds` seconds from 14 March 2026 08:00:00.
Spo2Series makeSeries(const std::vector<int> &spo2, const std::vector<int> &pr, double stepSeconds = 1)
{
    // The three vectors get one entry per SpO2 reading. Pulse rate falls back to 70 past the end
    // of `pr`, so passing `{}` gives a steady 70 bpm. With step 5, sample 3 sits at 15 s.
    Spo2Series s;
    const double t0 = startDay();
    for (size_t i = 0; i < spo2.size(); ++i) {
        s.times.push_back(t0 + static_cast<double>(i) * stepSeconds / 86400.0);
        s.spo2.push_back(spo2[i]);
        s.pulseRate.push_back(i < pr.size() ? pr[i] : 70);
    }
    return s;
}

// Expands (value, count) pairs in order: {{97, 1}, {90, 3}} gives 97, 90, 90, 90. The indices in
// every expected event are positions in this concatenation.
std::vector<int> runs(std::initializer_list<std::pair<int, int>> parts)
{
    std::vector<int> v;
    for (const auto &[value, count] : parts)
        v.insert(v.end(), static_cast<size_t>(count), value);
    return v;
}

// Each test gets its own copy, so levelCount can change eventlevel without touching the other
// tests.
EventThresholds standardThresholds()
{
    EventThresholds t = missingKeyEventThresholds(); // drop 6, time 8, change 6, time 8, level 88
    return t;
}

// The upper bound lies one second past the last reading. A reading exactly at the upper bound
// falls outside the window (see windowBoundsOnWholeMilliseconds), so without that extra second the
// last reading would be dropped.
Spo2Analysis analyseAll(const Spo2Series &s, const EventThresholds &t = standardThresholds())
{
    return analyseSpo2Events(s, s.times.front(), s.times.back() + 1.0 / 86400.0, t);
}

// Reduces events to their start indices so a whole list can be checked with one QCOMPARE.
std::vector<int> starts(const std::vector<Spo2Event> &events)
{
    std::vector<int> v;
    for (const Spo2Event &e : events)
        v.push_back(e.start);
    return v;
}

// Only the four indices are set; the desaturation checks compare this against the analysis's
// events with Spo2Event's operator==.
Spo2Event ev(int start, int startNew, int end, int endNew)
{
    Spo2Event e;
    e.start = start;
    e.startNew = startNew;
    e.end = end;
    e.endNew = endNew;
    return e;
}

} // namespace

// Each private slot is one test case. A slot with a `_data` partner runs once per row that partner
// adds.
class TstSpo2Events : public QObject
{
    Q_OBJECT

private slots:
    void desaturation_data();
    void desaturation();
    void pulseRate_data();
    void pulseRate();
    void eventWithoutPulseRateHasNoRow();
    void levelCount_data();
    void levelCount();
    void analysedTime_data();
    void analysedTime();
    void shortWindowChangesNothing_data();
    void shortWindowChangesNothing();
    void windowFollowsAxisRange();
    void windowBoundsOnWholeMilliseconds_data();
    void windowBoundsOnWholeMilliseconds();
    void missingReadingsMakeNoEvent();
    void statisticsAndLabels();
    void diagnosticFiles();
    void badThresholdsDoNotCrash();

    // The remaining slots exercise threshold loading, filtering, checking and saving rather than
    // the event scan.
    void thresholdsFromIni();
    void thresholdsOutOfRange_data();
    void thresholdsOutOfRange();
    void thresholdTexts_data();
    void thresholdTexts();
    void thresholdsSaved();
    void thresholdRanges_data();
    void thresholdRanges();
};

// Each row gives the SpO2 readings, the seconds between them and the expected events in order.
// With the standard thresholds the first row reads 97, 95, 95, 90 × 4. Base 0 at 97 first reaches
// 90, a fall of 7, at index 3 (startNew). The last 90 is at index 6 (end).
void TstSpo2Events::desaturation_data()
{
    QTest::addColumn<std::vector<int>>("spo2");
    QTest::addColumn<double>("step");
    QTest::addColumn<std::vector<Spo2Event>>("events");

    // Falls reached within three samples are not rejected for time, even when the samples are
    // far apart; from the fourth sample on a fall not yet reached after spo2time rejects the base.
    QTest::newRow("reached at the third sample, 5 s apart")
        << runs({{97, 1}, {95, 2}, {90, 4}, {97, 10}}) << 5.0 << std::vector<Spo2Event>{ev(0, 3, 6, 0)};
    // Here 90 is first reached at index 5, 25 s after the base. That is past spo2time and beyond
    // the third sample, so no event.
    QTest::newRow("reached at the fifth sample, 5 s apart")
        << runs({{97, 1}, {95, 4}, {90, 4}, {97, 10}}) << 5.0 << std::vector<Spo2Event>{};
    // The same shape at 1 s steps reaches 90 at 5 s, within spo2time. The event runs from base 0
    // through the last 90 at index 14.
    QTest::newRow("reached at the fifth sample, 1 s apart")
        << runs({{97, 1}, {95, 4}, {90, 10}, {97, 10}}) << 1.0 << std::vector<Spo2Event>{ev(0, 5, 14, 0)};
    // A sample equal to the base rejects it; the next bases are tried.
    QTest::newRow("sample equal to the base")
        << runs({{97, 1}, {95, 1}, {97, 1}, {90, 12}, {97, 10}}) << 1.0 << std::vector<Spo2Event>{ev(2, 3, 14, 0)};
    // A 96 after the 95 is still below the base 97, so base 0 survives. The event starts there,
    // with startNew 3 at the first 90.
    QTest::newRow("samples below the base")
        << runs({{97, 1}, {95, 1}, {96, 1}, {90, 12}, {97, 10}}) << 1.0 << std::vector<Spo2Event>{ev(0, 3, 14, 0)};
    // A fall of exactly spo2drop qualifies, one less does not.
    QTest::newRow("fall of exactly spo2drop")
        << runs({{97, 1}, {91, 15}, {97, 10}}) << 1.0 << std::vector<Spo2Event>{ev(0, 1, 15, 0)};
    // 97 to 92 is a fall of 5, one less than spo2drop 6.
    QTest::newRow("fall one short") << runs({{97, 1}, {92, 15}, {97, 10}}) << 1.0 << std::vector<Spo2Event>{};
    // The fall must hold longer than spo2time: 8 s do not, 9 s do.
    QTest::newRow("held 8 s") << runs({{97, 1}, {90, 8}, {97, 10}}) << 1.0 << std::vector<Spo2Event>{};
    // The 90 readings sit at indices 1 to 9, so the event ends at index 9.
    QTest::newRow("held 9 s") << runs({{97, 1}, {90, 9}, {97, 10}}) << 1.0 << std::vector<Spo2Event>{ev(0, 1, 9, 0)};
    // A missing reading during the fall or the hold ends it.
    QTest::newRow("missing reading in the hold")
        << runs({{97, 1}, {90, 4}, {0, 1}, {90, 8}, {97, 10}}) << 1.0 << std::vector<Spo2Event>{};
    // Up to 48 s the whole desaturation is skipped; beyond, the scan resumes after the
    // qualifying sample, a deeper fall starts a second event and the first one's end is refined
    // up to it.
    QTest::newRow("48 s skipped as a whole")
        << runs({{97, 1}, {90, 48}, {97, 10}}) << 1.0 << std::vector<Spo2Event>{ev(0, 1, 48, 0)};
    // The 90 readings run from index 1 to 49, more than 48 s. The end is index 9, startNew plus
    // spo2time (1 + 8), and endNew 49 refines it to the last low reading.
    QTest::newRow("49 s resumes after the qualifying sample")
        << runs({{97, 1}, {90, 49}, {97, 10}}) << 1.0 << std::vector<Spo2Event>{ev(0, 1, 9, 49)};
    // The 90 readings sit at indices 1 to 19 and the 83 readings at 20 to 50. The second event
    // takes the last 90 (index 19) as its base, and the first event's refined end stops at 18,
    // just before it.
    QTest::newRow("deeper fall inside a long one") << runs({{97, 1}, {90, 19}, {83, 31}, {97, 10}}) << 1.0
                                                   << std::vector<Spo2Event>{ev(0, 1, 9, 18), ev(19, 20, 50, 0)};
    // With the 83 readings only through index 39, the whole desaturation lasts 39 s, within 48 s.
    // It is skipped as one event with no second event.
    QTest::newRow("deeper fall inside a short one")
        << runs({{97, 1}, {90, 19}, {83, 20}, {97, 10}}) << 1.0 << std::vector<Spo2Event>{ev(0, 1, 39, 0)};
    // An event reaching the end of the window ends at the last sample.
    QTest::newRow("to the end of the window")
        << runs({{97, 5}, {90, 20}}) << 1.0 << std::vector<Spo2Event>{ev(4, 5, 24, 0)};
}

// Pulse rate stays at 70, so only the SpO2 series varies between rows.
void TstSpo2Events::desaturation()
{
    QFETCH(std::vector<int>, spo2);
    QFETCH(double, step);
    QFETCH(std::vector<Spo2Event>, events);
    const Spo2Series s = makeSeries(spo2, {}, step);
    const Spo2Analysis r = analyseAll(s);
    QVERIFY(r.analysed);
    // Checking the count first keeps the indexing of seEvents below within range. QFAIL then
    // prints all four indices of both events.
    QCOMPARE(r.seCount(), static_cast<int>(events.size()));
    for (size_t k = 0; k < events.size(); ++k) {
        const Spo2Event &got = r.seEvents[k];
        const Spo2Event &want = events[k];
        if (!(got == want))
            QFAIL(qPrintable(QStringLiteral("event %1: got %2/%3/%4/%5, expected %6/%7/%8/%9")
                                 .arg(k + 1)
                                 .arg(got.start)
                                 .arg(got.startNew)
                                 .arg(got.end)
                                 .arg(got.endNew)
                                 .arg(want.start)
                                 .arg(want.startNew)
                                 .arg(want.end)
                                 .arg(want.endNew)));
    }
    // Each event has exactly one marker.
    QCOMPARE(static_cast<int>(r.seMarkers.size()), r.seCount());
}

// Each row gives the pulse-rate readings and the expected start and end index of each event. SpO2
// is held at 97 in every row.
void TstSpo2Events::pulseRate_data()
{
    QTest::addColumn<std::vector<int>>("pr");
    QTest::addColumn<std::vector<int>>("starts");
    QTest::addColumn<std::vector<int>>("ends");

    // Up to 60 s the whole change is skipped; beyond, the next base is the event's start + 4.
    QTest::newRow("60 s skipped as a whole")
        << runs({{70, 1}, {80, 60}, {70, 20}}) << std::vector<int>{0} << std::vector<int>{60};
    // The 80 readings run from index 1 to 61, past 60 s, so the next base is 0 + 4 = 4. The first
    // event's end is 3, one before that base. The second event starts at the last 80 (index 61),
    // and the return to 70 holds through index 81.
    QTest::newRow("61 s: next base start + 4")
        << runs({{70, 1}, {80, 61}, {70, 20}}) << std::vector<int>{0, 61} << std::vector<int>{3, 81};
    // The change must last longer than prtime, and be at least prchange.
    QTest::newRow("change of 5 bpm") << runs({{70, 1}, {75, 20}, {70, 10}}) << std::vector<int>{} << std::vector<int>{};
    QTest::newRow("held 8 s") << runs({{70, 1}, {80, 8}, {70, 8}}) << std::vector<int>{} << std::vector<int>{};
    // The 80 readings at indices 1 to 9 last 9 s, longer than prtime 8. The event ends at the last
    // 80.
    QTest::newRow("held 9 s") << runs({{70, 1}, {80, 9}, {70, 8}}) << std::vector<int>{0} << std::vector<int>{9};
    // The return is a change from a base as well.
    QTest::newRow("back after 8 s, then 9 s steady")
        << runs({{70, 1}, {80, 8}, {70, 9}}) << std::vector<int>{8} << std::vector<int>{17};
    // A change spread over two samples is measured from the second sample.
    QTest::newRow("change over two samples")
        << runs({{70, 1}, {73, 1}, {80, 9}, {70, 10}}) << std::vector<int>{0} << std::vector<int>{10};
    // The reading 0 at index 0 cannot serve as a base, and the 80 readings after it never change.
    // No event results.
    QTest::newRow("no reading at the base") << runs({{0, 1}, {80, 20}}) << std::vector<int>{} << std::vector<int>{};
}

// With SpO2 constant at 97 only pulse events occur. Each of them has endNew 0.
void TstSpo2Events::pulseRate()
{
    QFETCH(std::vector<int>, pr);
    QFETCH(std::vector<int>, starts);
    QFETCH(std::vector<int>, ends);
    const Spo2Series s = makeSeries(std::vector<int>(pr.size(), 97), pr);
    const Spo2Analysis r = analyseAll(s);
    QVERIFY(r.analysed);
    // The `::` is needed because the local `starts` from QFETCH hides the helper function.
    QCOMPARE(::starts(r.peEvents), starts);
    std::vector<int> gotEnds;
    for (const Spo2Event &e : r.peEvents) {
        gotEnds.push_back(e.end);
        QCOMPARE(e.endNew, 0);
    }
    QCOMPARE(gotEnds, ends);
    // Each pulse event has exactly one marker.
    QCOMPARE(static_cast<int>(r.peMarkers.size()), r.peCount());
}

// Two identical desaturations: base 0 with 90 at indices 1 to 15, and base 26 with 90 at 27 to 41.
// pr[0] = 0 leaves the first event without a pulse rate at its start. pr[5] = 65 lies inside the
// first event and must not reach the only row. pr[30] = 82 raises the second event's prHi.
void TstSpo2Events::eventWithoutPulseRateHasNoRow()
{
    const std::vector<int> spo2 = runs({{97, 1}, {90, 15}, {97, 10}, {97, 1}, {90, 15}, {97, 10}});
    std::vector<int> pr(spo2.size(), 70);
    pr[0] = 0;
    pr[5] = 65;
    pr[30] = 82;
    const Spo2Analysis r = analyseAll(makeSeries(spo2, pr));
    QCOMPARE(r.seCount(), 2);
    QCOMPARE(static_cast<int>(r.seMarkers.size()), 2);
    // Neither event's lowest reading, 90, is below eventlevel 88.
    QCOMPARE(r.seLevelCount, 0);
    // The first event has no pulse rate at its start: counted, marked, but no row; the rows keep
    // the event numbers.
    QCOMPARE(static_cast<int>(r.rows.size()), 1);
    const Spo2EventRow &row = r.rows.front();
    QCOMPARE(row.eventNo, 2);
    QCOMPARE(row.onset, 97);
    QCOMPARE(row.low, 90);
    QCOMPARE(row.prLo, 70);
    QCOMPARE(row.prHi, 82);
    QCOMPARE(row.startTime, r.seMarkers[1]);
    // The row spans indices 26 to 41, 15 s. Duration is the same span in day units.
    QCOMPARE(qRound((row.finishTime - row.startTime) * 86400), 15);
    QCOMPARE(row.duration, row.finishTime - row.startTime);
}

// An event counts toward the level only when its lowest reading is strictly below eventlevel: 87 <
// 88 counts, while 88 against 88 and 87 against 87 do not.
void TstSpo2Events::levelCount_data()
{
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("eventlevel");
    QTest::addColumn<int>("count");
    QTest::newRow("lowest 87, level 88") << 87 << 88 << 1;
    QTest::newRow("lowest 88, level 88") << 88 << 88 << 0;
    QTest::newRow("lowest 87, level 87") << 87 << 87 << 0;
}

void TstSpo2Events::levelCount()
{
    QFETCH(int, low);
    QFETCH(int, eventlevel);
    QFETCH(int, count);
    EventThresholds t = standardThresholds();
    t.eventlevel = eventlevel;
    // The series falls to 90 for 5 s, then holds `low` for 10 s. That makes one event whose row
    // reports `low` as its lowest reading.
    const Spo2Analysis r = analyseAll(makeSeries(runs({{97, 1}, {90, 5}, {low, 10}, {97, 10}}), {}), t);
    QCOMPARE(r.seCount(), 1);
    QCOMPARE(r.rows.front().low, low);
    QCOMPARE(r.seLevelCount, count);
    QCOMPARE(r.labels.selevelCntVal, QString::number(count));
}

// Each row gives the reading times in seconds from startDay, the SpO2 readings and the expected
// analysed seconds. The figures fit this rule: sum the steps of at most 8 s, then add one second.
// No gap gives 19 + 1 = 20, an 8 s step gives 18 + 8 + 1 = 27, and a 9 s step drops out, giving 18
// + 1 = 19.
void TstSpo2Events::analysedTime_data()
{
    QTest::addColumn<std::vector<double>>("seconds");
    QTest::addColumn<std::vector<int>>("spo2");
    QTest::addColumn<double>("analysed");

    std::vector<double> even;
    for (int i = 0; i < 20; ++i)
        even.push_back(i);
    std::vector<double> gap8 = even;
    std::vector<double> gap9 = even;
    for (int i = 10; i < 20; ++i) {
        // Shifting the second half by 7 turns the step from index 9 to 10 into 8 s. The gap9 line
        // below makes it 9 s.
        gap8[static_cast<size_t>(i)] += 7;
        gap9[static_cast<size_t>(i)] += 8;
    }
    const std::vector<int> valid(20, 95);
    QTest::newRow("no gap") << even << valid << 20.0;
    QTest::newRow("gap of 8 s") << gap8 << valid << 27.0;
    QTest::newRow("gap of 9 s") << gap9 << valid << 19.0;

    // The rows with zero readings show each invalid reading removing one second from the total. A
    // series with nothing valid still yields 1 s, not 0.
    std::vector<int> leading = valid;
    leading[0] = leading[1] = 0;
    QTest::newRow("invalid run at the start") << even << leading << 18.0;
    std::vector<int> single = valid;
    single[5] = 0;
    QTest::newRow("one invalid sample") << even << single << 19.0;
    std::vector<int> inner = valid;
    inner[5] = inner[6] = inner[7] = 0;
    QTest::newRow("invalid run inside") << even << inner << 17.0;
    std::vector<int> trailing = valid;
    trailing[17] = trailing[18] = trailing[19] = 0;
    QTest::newRow("invalid run at the end") << even << trailing << 17.0;
    QTest::newRow("nothing valid") << even << std::vector<int>(20, 0) << 1.0;
}

void TstSpo2Events::analysedTime()
{
    QFETCH(std::vector<double>, seconds);
    QFETCH(std::vector<int>, spo2);
    QFETCH(double, analysed);
    std::vector<double> times;
    for (double s : seconds)
        times.push_back(startDay() + s / 86400.0);
    // The function takes raw arrays and a count and returns a day fraction.
    const double got = computeAnalysedTime(times.data(), spo2.data(), static_cast<int>(times.size()));
    // Comparing rounded milliseconds avoids exact floating comparison of a day fraction converted
    // back to seconds.
    QCOMPARE(qRound(got * 86400 * 1000), qRound(analysed * 1000));
}

// Ten readings leave the analysis undone while eleven run it. Constant 90 readings give no event
// either way.
void TstSpo2Events::shortWindowChangesNothing_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<bool>("analysed");
    QTest::newRow("10 samples") << 10 << false;
    QTest::newRow("11 samples") << 11 << true;
}

void TstSpo2Events::shortWindowChangesNothing()
{
    QFETCH(int, samples);
    QFETCH(bool, analysed);
    const Spo2Series s = makeSeries(std::vector<int>(static_cast<size_t>(samples), 90), {});
    const Spo2Analysis r = analyseAll(s);
    QCOMPARE(r.analysed, analysed);
    // When the analysis does not run, both reports and the duration label stay empty.
    QCOMPARE(spo2DiagnosticFiles(r).reportSE.isEmpty(), !analysed);
    QCOMPARE(spo2DiagnosticFiles(r).reportPE.isEmpty(), !analysed);
    QCOMPARE(r.labels.durationV.isEmpty(), !analysed);
    QCOMPARE(r.seCount(), 0);
    QVERIFY(r.rows.empty());
}

// Readings are 97 at indices 0 to 59, 90 at 60 to 79, and 97 at 80 to 99.
void TstSpo2Events::windowFollowsAxisRange()
{
    // 100 samples; a desaturation at 60..80 only counts while it is inside the window.
    const Spo2Series s = makeSeries(runs({{97, 60}, {90, 20}, {97, 20}}), {});
    const double t0 = s.times.front();
    const double sec = 1.0 / 86400.0;
    // Indices 10 to 50 exclude the fall at 60, so no event is found.
    Spo2Analysis r = analyseSpo2Events(s, s.times[10], s.times[50], standardThresholds());
    QCOMPARE(r.windowStart, 10);
    QCOMPARE(r.windowEnd, 50);
    QCOMPARE(r.seCount(), 0);
    // The upper bound lies past the last reading, so windowEnd stops at the series size, 100.
    r = analyseSpo2Events(s, s.times[50], t0 + 200 * sec, standardThresholds());
    QCOMPARE(r.windowStart, 50);
    QCOMPARE(r.windowEnd, 100);
    QCOMPARE(r.seCount(), 1);
    // Event indices count from the window start: reading 59 is 59 - 50 = 9. The marker holds the
    // absolute time of reading 59.
    QCOMPARE(r.seEvents.front().start, 9);
    QCOMPARE(r.seMarkers.front(), s.times[59]);
    // No point at or after the minimum: the previous start is kept.
    r = analyseSpo2Events(s, t0 + 500 * sec, t0 + 600 * sec, standardThresholds(), 40);
    QCOMPARE(r.windowStart, 40);
    QCOMPARE(r.seCount(), 1);
}

// The rows show windowStart is the first reading at or after `from`, and windowEnd is the first
// reading at or after `to`, excluded. A bound 1 ms past a reading moves the index on by one.
void TstSpo2Events::windowBoundsOnWholeMilliseconds_data()
{
    // Bounds as milliseconds after the first reading; readings every second.
    QTest::addColumn<int>("fromMs");
    QTest::addColumn<int>("toMs");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::newRow("both on readings") << 19000 << 300000 << 19 << 300;
    QTest::newRow("start just before a reading") << 18999 << 300000 << 19 << 300;
    QTest::newRow("start just after a reading") << 19001 << 300000 << 20 << 300;
    QTest::newRow("end just before a reading") << 19000 << 299999 << 19 << 300;
    QTest::newRow("end just after a reading") << 19000 << 300001 << 19 << 301;
}

void TstSpo2Events::windowBoundsOnWholeMilliseconds()
{
    QFETCH(int, fromMs);
    QFETCH(int, toMs);
    QFETCH(int, start);
    QFETCH(int, end);
    // Readings from 28 February 2015 23:57:40, one a second, their times summed up in day counts
    // as the trend series does; the bounds come from date-times as the user gives them. The
    // reading at 00:02:40 lands a few picoseconds before that bound as a day count.
    const QDateTime first(QDate(2015, 2, 28), QTime(23, 57, 40));
    Spo2Series s;
    for (int i = 0; i < 600; ++i) {
        s.times.push_back(toDayCount(first) + i / 86400.0);
        s.spo2.push_back(97);
        s.pulseRate.push_back(70);
    }
    // The bounds come from date-time arithmetic while the reading times are summed increments, so
    // the equal-bound rows test agreement across the two computations.
    const double from = toDayCount(first.addMSecs(fromMs));
    const double to = toDayCount(first.addMSecs(toMs));
    const Spo2Analysis r = analyseSpo2Events(s, from, to, standardThresholds());
    QCOMPARE(r.windowStart, start);
    QCOMPARE(r.windowEnd, end);
    QVERIFY(r.analysed);
    // The window's own sample copy holds exactly the readings between the two indices.
    QCOMPARE(static_cast<int>(r.samples->times.size()), end - start);
    QCOMPARE(r.labels.durationV, durationLabelText((end - start) / 86400.0));
    // spo2PointsBetween must count the same readings as the window.
    QCOMPARE(spo2PointsBetween(s.times, from, to), end - start);
}

// The same series serves as SpO2 and pulse rate, so prMin is 97 as well. This shows zero readings
// are left out of minima and averages.
void TstSpo2Events::missingReadingsMakeNoEvent()
{
    // Readings of 0 are never a fall and never an event, neither SE nor PE.
    const std::vector<int> zeros = runs({{97, 5}, {0, 30}, {97, 5}});
    const Spo2Analysis r = analyseAll(makeSeries(zeros, zeros));
    QCOMPARE(r.seCount(), 0);
    QCOMPARE(r.peCount(), 0);
    QCOMPARE(r.statistics.spo2Min, 97);
    QCOMPARE(r.statistics.prMin, 97);
    QCOMPARE(r.statistics.spo2Avg, 97);
    // All readings missing: statistics stay 0, no division by zero.
    const std::vector<int> none(30, 0);
    // Thirty readings are enough for the analysis to run, even with none of them valid.
    const Spo2Analysis empty = analyseAll(makeSeries(none, none));
    QVERIFY(empty.analysed);
    QCOMPARE(empty.statistics.spo2Avg, 0);
    QCOMPARE(empty.statistics.prAvg, 0);
    QCOMPARE(empty.statistics.percentBelowLevel, 0.0);
    QCOMPARE(empty.odi, 0.0);
    // The ODI label keeps two decimals even for zero.
    QCOMPARE(empty.labels.odiVal, QStringLiteral("0.00"));
}

// There are 26 SpO2 readings and 21 valid pulse readings, since the five zero pulse readings are
// left out of the pulse statistics.
void TstSpo2Events::statisticsAndLabels()
{
    const std::vector<int> spo2 = runs({{97, 1}, {90, 15}, {97, 5}, {85, 5}});
    std::vector<int> pr = runs({{70, 1}, {72, 15}, {0, 5}, {66, 5}});
    const Spo2Analysis r = analyseAll(makeSeries(spo2, pr));
    const Spo2Statistics &st = r.statistics;
    QCOMPARE(st.spo2Max, 97);
    QCOMPARE(st.spo2Min, 85);
    QCOMPARE(st.spo2Avg, 91); // (6 * 97 + 15 * 90 + 5 * 85) / 26 = 90.65
    QCOMPARE(st.prMax, 72);
    QCOMPARE(st.prMin, 66);
    QCOMPARE(st.prAvg, 70);                                        // (70 + 15 * 72 + 5 * 66) / 21 = 70.48
    // Five 85 readings of 26 are below 88: 5 / 26 = 19.23 %. The label carries two trailing
    // spaces.
    QCOMPARE(r.labels.spo2levelPctVal, QStringLiteral("19.23  ")); // 5 of 26 below 88
    QCOMPARE(r.labels.durationV, QStringLiteral("0  00:00:26"));
    QCOMPARE(r.labels.analysedV, QStringLiteral("0  00:00:26"));
    QCOMPARE(r.seCount(), 1);
    // The figure fits one event per hour of the analysed time: 3600 / 26 = 138.46.
    QCOMPARE(r.labels.odiVal, QStringLiteral("138.46")); // 1 event in 26 s
    QCOMPARE(r.labels.seCntVal, QStringLiteral("1"));
    QCOMPARE(r.labels.peCntVal, QString::number(r.peCount()));
    QCOMPARE(spo2LevelLabelText(QStringLiteral("Time <"), 88, QStringLiteral("%")), QStringLiteral("Time < 88 % :"));
    // 1.5 days plus 61 s prints as day count, two spaces, then hh:mm:ss.
    QCOMPARE(durationLabelText(1.5 + 61.0 / 86400), QStringLiteral("1  12:01:01"));
}

// SpO2 has 90 at indices 1 to 15. Pulse is 80 at indices 3 to 12, giving a pulse event with base
// 2.
void TstSpo2Events::diagnosticFiles()
{
    const std::vector<int> spo2 = runs({{97, 1}, {90, 15}, {97, 10}});
    std::vector<int> pr = runs({{70, 3}, {80, 10}, {70, 13}});
    const Spo2Analysis r = analyseAll(makeSeries(spo2, pr));
    QCOMPARE(r.seCount(), 1);
    QCOMPARE(r.seEvents.front(), ev(0, 1, 15, 0));
    QCOMPARE(r.peCount(), 1);
    QCOMPARE(r.peEvents.front(), ev(2, 3, 12, 0));

    QVERIFY(spo2DiagnosticFiles(r).reportSE.endsWith("\r\n"));
    const QStringList se = reportLines(spo2DiagnosticFiles(r).reportSE);
    // Each report has one line per reading plus four more. Reading k is at line k + 3, so se[4] is
    // reading 1 and se[18] is reading 15.
    QCOMPARE(se.size(), 26 + 4);
    QCOMPARE(se[0], QStringLiteral("prtime = 8s , prChange = 6 , spo2time = 8s , spo2Drop = 6"));
    QCOMPARE(se[1], QStringLiteral("time , Spo2 , Pr , Delta , Event"));
    QCOMPARE(se[2], QStringLiteral(" SeCnt = 1"));
    QCOMPARE(se[3], QStringLiteral(" 03/14/2026 08:00:00 , 97 , 70,")); // sample 0 is never marked
    // The delta is the change from the base: 90 - 97 = -7.
    QCOMPARE(se[4], QStringLiteral(" 03/14/2026 08:00:01 , 90 , 70,-7 , 1 event_start_new"));
    QCOMPARE(se[5], QStringLiteral(" 03/14/2026 08:00:02 , 90 , 70,"));
    QCOMPARE(se[18], QStringLiteral(" 03/14/2026 08:00:15 , 90 , 70, , 1 event_end"));
    QCOMPARE(se[19], QStringLiteral(" 03/14/2026 08:00:16 , 97 , 70,"));
    QCOMPARE(se.last(), QStringLiteral("#  1899/12/30 00:00:16")); // 15 s and one sample step

    const QStringList pe = reportLines(spo2DiagnosticFiles(r).reportPE);
    QCOMPARE(pe.size(), 26 + 4);
    // The pulse report's header writes the times without the `s` suffix used in the SpO2 report's
    // header.
    QCOMPARE(pe[0], QStringLiteral("prtime = 8 , prChange = 6 , spo2time = 8 , spo2Drop = 6"));
    QCOMPARE(pe[1], QStringLiteral("time , Spo2 , Pr , Delta , Event"));
    QCOMPARE(pe[2], QStringLiteral(" PeCnt = 1"));
    QCOMPARE(pe[5], QStringLiteral(" 03/14/2026 08:00:02 , 90 , 70, , 1 pevent_start"));
    QCOMPARE(pe[6], QStringLiteral(" 03/14/2026 08:00:03 , 90 , 80,10 , 1 pevent_start_new"));
    QCOMPARE(pe[15], QStringLiteral(" 03/14/2026 08:00:12 , 90 , 80, , 1 pevent_end"));
    // The return from 80 to 70 is printed as 10, not -10.
    QCOMPARE(pe[16], QStringLiteral(" 03/14/2026 08:00:13 , 90 , 70,10"));
    QCOMPARE(pe.last(), QStringLiteral("  1899/12/30 00:00:10"));

    // The PE delta starts at the third sample row.
    std::vector<int> alternating;
    for (int i = 0; i < 20; ++i)
        alternating.push_back(i % 2 ? 80 : 70);
    // Pulse alternates between 70 and 80 every second, so nothing holds long enough for an event.
    // Reading 1 still shows no delta, though it differs from reading 0 by 10, while reading 2
    // shows one.
    const Spo2Analysis early = analyseAll(makeSeries(std::vector<int>(20, 97), alternating));
    QCOMPARE(early.peCount(), 0);
    const QStringList earlyPe = reportLines(spo2DiagnosticFiles(early).reportPE);
    QCOMPARE(earlyPe[4], QStringLiteral(" 03/14/2026 08:00:01 , 97 , 80,"));
    QCOMPARE(earlyPe[5], QStringLiteral(" 03/14/2026 08:00:02 , 97 , 70,10"));
}

// Every threshold, eventlevel included, gets the same value, from the int minimum to the int
// maximum. The analysis must still run and write a full 26 + 4 line SpO2 report.
void TstSpo2Events::badThresholdsDoNotCrash()
{
    const std::vector<int> spo2 = runs({{97, 1}, {90, 15}, {97, 10}});
    const std::vector<int> pr = runs({{70, 1}, {90, 15}, {70, 10}});
    for (int value : {std::numeric_limits<int>::min(), -5, -2, -1, 0, 1, 30, 10000, std::numeric_limits<int>::max()}) {
        EventThresholds t;
        t.spo2drop = t.spo2time = t.prchange = t.prtime = value;
        t.eventlevel = value;
        const Spo2Analysis r = analyseAll(makeSeries(spo2, pr), t);
        QVERIFY(r.analysed);
        QCOMPARE(reportLines(spo2DiagnosticFiles(r).reportSE).size(), 26 + 4);
    }
}

// With no file, loading reports failure and leaves the passed struct as it was.
void TstSpo2Events::thresholdsFromIni()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("para.ini"));
    EventThresholds t;
    t.spo2drop = 3;
    QVERIFY(!loadEventThresholds(path, &t));
    QCOMPARE(t.spo2drop, 3); // missing file: unchanged

    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[parameter]\r\nlanguage=English\r\nspo2drop=4\r\nprtime=12\r\neventlevel=90\r\n");
    f.close();
    // With the file present, the result equals missingKeyEventThresholds except for the three keys
    // in the file. The unrelated language key is ignored.
    QVERIFY(loadEventThresholds(path, &t));
    EventThresholds want = missingKeyEventThresholds();
    want.spo2drop = 4;
    want.prtime = 12;
    want.eventlevel = 90;
    QVERIFY(t == want);
}

// Each row gives the threshold lines written under [parameter], the key=value entries expected to
// be reported as replaced (in file order), and the resulting spo2drop and eventlevel. The rows
// show spo2drop accepted from 1 to 10000 and eventlevel up to 100. Values outside these ranges
// become 6 and 88, the missingKeyEventThresholds values.
void TstSpo2Events::thresholdsOutOfRange_data()
{
    QTest::addColumn<QByteArray>("lines");      // the parameter section's threshold lines
    QTest::addColumn<QStringList>("replaced"); // key=value of each value replaced
    QTest::addColumn<int>("spo2drop");
    QTest::addColumn<int>("eventlevel");
    QTest::newRow("in range") << QByteArray("spo2drop=3\r\neventlevel=90\r\n") << QStringList() << 3 << 90;
    QTest::newRow("largest") << QByteArray("spo2drop=10000\r\neventlevel=100\r\n") << QStringList() << 10000 << 100;
    QTest::newRow("negative drop") << QByteArray("spo2drop=-5\r\neventlevel=90\r\n") << QStringList{"spo2drop=-5"}
                                   << 6 << 90;
    QTest::newRow("zero drop") << QByteArray("spo2drop=0\r\n") << QStringList{"spo2drop=0"} << 6 << 88;
    QTest::newRow("drop above") << QByteArray("spo2drop=10001\r\n") << QStringList{"spo2drop=10001"} << 6 << 88;
    QTest::newRow("huge level") << QByteArray("spo2drop=4\r\neventlevel=2147483647\r\n")
                                << QStringList{"eventlevel=2147483647"} << 4 << 88;
    QTest::newRow("level above 100") << QByteArray("eventlevel=101\r\n") << QStringList{"eventlevel=101"} << 6 << 88;
    QTest::newRow("times and change") << QByteArray("spo2time=-1\r\nprchange=0\r\nprtime=99999\r\n")
                                      << QStringList{"spo2time=-1", "prchange=0", "prtime=99999"} << 6 << 88;
}

void TstSpo2Events::thresholdsOutOfRange()
{
    QFETCH(QByteArray, lines);
    QFETCH(QStringList, replaced);
    QFETCH(int, spo2drop);
    QFETCH(int, eventlevel);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("para.ini"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[parameter]\r\nlanguage=English\r\n" + lines);
    f.close();
    EventThresholds t;
    QStringList changed;
    // The range warning is declared as expected only for rows that replace something.
    if (!replaced.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("outside their ranges replaced")));
    QVERIFY(loadEventThresholds(path, &t, &changed));
    QCOMPARE(changed, replaced);
    QCOMPARE(t.spo2drop, spo2drop);
    QCOMPARE(t.eventlevel, eventlevel);
    // Every threshold in use is one the settings dialog would take.
    QVERIFY(!outOfRangeThreshold(settingsTextsFor(t)) || t.eventlevel == 100);
    const EventThresholds d = missingKeyEventThresholds();
    // Replaced times and change also fall back to the missingKeyEventThresholds values.
    for (const QString &r : replaced) {
        if (r.startsWith(QLatin1String("spo2time")))
            QCOMPARE(t.spo2time, d.spo2time);
        if (r.startsWith(QLatin1String("prchange")))
            QCOMPARE(t.prchange, d.prchange);
        if (r.startsWith(QLatin1String("prtime")))
            QCOMPARE(t.prtime, d.prtime);
    }
}

// The rows show typed text kept only when it is all digits and no longer than maxLength, and
// emptied otherwise. kThresholdEditLength admits 4 digits and kLevelEditLength admits 2.
void TstSpo2Events::thresholdTexts_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QString>("kept");
    QTest::newRow("digits") << "10" << kThresholdEditLength << "10";
    QTest::newRow("letter") << "1a" << kThresholdEditLength << "";
    QTest::newRow("minus") << "-3" << kThresholdEditLength << "";
    QTest::newRow("four digits") << "9999" << kThresholdEditLength << "9999";
    QTest::newRow("fifth digit") << "99999" << kThresholdEditLength << "";
    QTest::newRow("level two digits") << "99" << kLevelEditLength << "99";
    QTest::newRow("level third digit") << "100" << kLevelEditLength << "";
}

void TstSpo2Events::thresholdTexts()
{
    QFETCH(QString, typed);
    QFETCH(int, maxLength);
    QFETCH(QString, kept);
    QCOMPARE(filterThresholdText(typed, maxLength), kept);
}

void TstSpo2Events::thresholdsSaved()
{
    // Checks on OK: empty or above the maximum counts as 0.
    QCOMPARE(checkedThresholdValue(QString(), kThresholdMaximum), 0);
    // The maximum itself is accepted; one above it counts as 0, like empty text.
    QCOMPARE(checkedThresholdValue(QStringLiteral("10000"), kThresholdMaximum), 10000);
    QCOMPARE(checkedThresholdValue(QStringLiteral("10001"), kThresholdMaximum), 0);
    QCOMPARE(checkedThresholdValue(QStringLiteral("100"), kLevelMaximum), 100);
    QCOMPARE(checkedThresholdValue(QStringLiteral("101"), kLevelMaximum), 0);

    // A stored level of 100 is emptied by the filter and shown as 0.
    EventThresholds stored = missingKeyEventThresholds();
    stored.eventlevel = 100;
    // A level of 100 has three digits, more than kLevelEditLength allows, so the filter empties it
    // and it is shown as "0".
    const EventSettingsTexts texts = settingsTextsFor(stored);
    QCOMPARE(texts.level, QStringLiteral("0"));
    QCOMPARE(texts.drop, QStringLiteral("6"));
    const EventThresholds checked = checkedThresholds(texts, stored);
    QCOMPARE(checked.eventlevel, 0);
    QCOMPARE(checked.eventtime, 1);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("para.ini"));
    // Saving when no file exists returns NoFile and creates nothing.
    QCOMPARE(saveEventThresholds(path, dialogDefaultEventThresholds()), SaveThresholdsResult::NoFile);
    QVERIFY(!QFile::exists(path));

    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[parameter]\r\nlanguage=English\r\neventtime=3\r\n");
    f.close();
    EventThresholds t = dialogDefaultEventThresholds();
    t.eventtime = 7; // never written
    QString error;
    // The file already holds eventtime=3 and a language line. The save writes the dialog values
    // and keeps those lines, so the reload finds eventtime 3, not the 7 set above.
    QCOMPARE(saveEventThresholds(path, t, &error), SaveThresholdsResult::Saved);
    EventThresholds back;
    QVERIFY(loadEventThresholds(path, &back));
    QCOMPARE(back.spo2drop, 4);
    QCOMPARE(back.spo2time, 10);
    QCOMPARE(back.prchange, 6);
    QCOMPARE(back.prtime, 8);
    QCOMPARE(back.eventlevel, 88);
    QCOMPARE(back.eventtime, 3);
    // Reopening the same QFile confirms the unrelated language key is still in the file after
    // saving.
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains("language=English"));
    // The banner joins its five parts with single spaces.
    QCOMPARE(eventBannerText("SE", "4", "% for", "10", "s"), QStringLiteral("SE 4 % for 10 s"));
}

// Edits are given in the order drop, sd, change, pd, level. The expected value is the
// ThresholdField of the refused edit, or -1 when all are accepted.
void TstSpo2Events::thresholdRanges_data()
{
    QTest::addColumn<QStringList>("edits"); // drop, sd, change, pd, level
    QTest::addColumn<int>("refused");       // the field refused, -1 for none
    QTest::newRow("defaults") << QStringList{"4", "10", "6", "8", "88"} << -1;
    QTest::newRow("largest") << QStringList{"10000", "10000", "10000", "10000", "100"} << -1;
    QTest::newRow("smallest") << QStringList{"1", "1", "1", "1", "1"} << -1;
    QTest::newRow("empty drop") << QStringList{"", "10", "6", "8", "88"} << int(ThresholdField::Drop);
    QTest::newRow("zero time") << QStringList{"4", "0", "6", "8", "88"} << int(ThresholdField::Sd);
    QTest::newRow("change above") << QStringList{"4", "10", "10001", "8", "88"} << int(ThresholdField::Change);
    QTest::newRow("pd not a number") << QStringList{"4", "10", "6", "x", "88"} << int(ThresholdField::Pd);
    QTest::newRow("level 0 (stored 100 shown as 0)")
        << QStringList{"4", "10", "6", "8", "0"} << int(ThresholdField::Level);
    QTest::newRow("level above") << QStringList{"4", "10", "6", "8", "101"} << int(ThresholdField::Level);
    // Both sd and pd are 0, and the check reports sd, the earlier field.
    QTest::newRow("first of two") << QStringList{"4", "0", "6", "0", "88"} << int(ThresholdField::Sd);
}

void TstSpo2Events::thresholdRanges()
{
    QFETCH(QStringList, edits);
    QFETCH(int, refused);
    const EventSettingsTexts texts{edits[0], edits[1], edits[2], edits[3], edits[4]};
    // The check returns the refused field, or no value when every edit is in range.
    const std::optional<ThresholdField> wrong = outOfRangeThreshold(texts);
    QCOMPARE(wrong ? int(*wrong) : -1, refused);
    // Level allows at most 100, and the other fields allow at most 10000.
    QCOMPARE(thresholdMaximum(ThresholdField::Level), 100);
    QCOMPARE(thresholdMaximum(ThresholdField::Pd), 10000);
}

QTEST_GUILESS_MAIN(TstSpo2Events)
#include "tst_spo2events.moc"
