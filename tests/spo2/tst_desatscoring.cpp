#include "common/datetimes.h"
#include "spo2/desatscoring.h"
#include "spo2/eventthresholds.h"
#include "spo2/spo2analysis.h"

#include <QtTest>

using namespace mirvale;

namespace {

constexpr double kSecond = 1.0 / 86400.0;

double startDay()
{
    return toDayCount(QDateTime(QDate(2026, 3, 14), QTime(23, 0, 0)));
}

// Readings of `count` seconds at `value` each, one a second.
std::vector<int> runs(std::initializer_list<std::pair<int, int>> parts)
{
    std::vector<int> v;
    for (const auto &[value, count] : parts)
        v.insert(v.end(), static_cast<size_t>(count), value);
    return v;
}

std::vector<double> secondsFromStart(size_t n)
{
    std::vector<double> t;
    for (size_t i = 0; i < n; ++i)
        t.push_back(startDay() + static_cast<double>(i) * kSecond);
    return t;
}

DesatScoring score(const std::vector<int> &spo2)
{
    const std::vector<double> t = secondsFromStart(spo2.size());
    return scoreDesaturations(t.data(), spo2.data(), static_cast<int>(spo2.size()));
}

// Three dips from a baseline of 97 %, 20 s apart: to 91 % and to 89 % falling one point every
// 4 s, then to 86 % falling within 2 s; 60 s of 97 % at the end.
std::vector<int> threeDips()
{
    return runs({{97, 150}, {96, 4}, {95, 4}, {94, 4}, {93, 4}, {92, 4}, {91, 6}, {94, 1}, {97, 20},
                 {96, 4}, {95, 4}, {94, 4}, {93, 4}, {92, 4}, {91, 4}, {90, 4}, {89, 6}, {93, 1}, {97, 20},
                 {93, 1}, {89, 1}, {86, 24}, {90, 1}, {94, 1}, {97, 60}});
}

} // namespace

class TstDesatScoring : public QObject
{
    Q_OBJECT

private slots:
    void events_data();
    void events();
    void figures();
    void invalidReadings();
    void endedByMaximum();
    void gapEndsEvent();
    void threeDipExample();
    void texts();
};

// Each row is worked by hand: the baseline is the mean of the preceding 120 s of valid readings.
void TstDesatScoring::events_data()
{
    QTest::addColumn<std::vector<int>>("spo2");
    QTest::addColumn<int>("events3");
    QTest::addColumn<int>("events4");
    QTest::addColumn<int>("firstStart"); // first reading of the first 3 % event, -1 without
    QTest::addColumn<double>("firstDuration");

    // Baseline 97: 93 is 4 below for 10 readings = 10 s, counted by both rules.
    QTest::newRow("fall of 10 s counts") << runs({{97, 130}, {93, 10}, {97, 30}}) << 1 << 1 << 130 << 10.0;
    QTest::newRow("fall of 9 s does not") << runs({{97, 130}, {93, 9}, {97, 30}}) << 0 << 0 << -1 << 0.0;
    // 94 is 3 below 97: the 3 % rule only.
    QTest::newRow("fall of 3 points") << runs({{97, 130}, {94, 20}, {97, 30}}) << 1 << 0 << 130 << 20.0;
    // 95 is not yet within 1 % of 97 (>= 96): the event runs on through it, 8 + 5 s.
    QTest::newRow("not recovered at 95") << runs({{97, 130}, {92, 8}, {95, 5}, {97, 30}}) << 1 << 1 << 130
                                         << 13.0;
    // 96 is within 1 %: the event ends after 8 s.
    QTest::newRow("recovered at 96") << runs({{97, 130}, {92, 8}, {96, 5}, {97, 30}}) << 0 << 0 << -1 << 0.0;
    // One point a minute from 97 down to 88: the baseline trails the reading by 0.5 to 1.5
    // points, never 3.
    QTest::newRow("slow fall") << runs({{97, 120}, {96, 60}, {95, 60}, {94, 60}, {93, 60}, {92, 60}, {91, 60},
                                        {90, 60}, {89, 60}, {88, 60}})
                               << 0 << 0 << -1 << 0.0;
    // The baseline drifts from 97 to 94 in steps of 100 s; at the dip (reading 400) it is
    // (20 x 95 + 100 x 94) / 120 = 94.17: 91 is 3.17 below (3 % only), 90 is 4.17 below (both).
    QTest::newRow("drifting baseline, dip to 91")
        << runs({{97, 100}, {96, 100}, {95, 100}, {94, 100}, {91, 15}, {94, 30}}) << 1 << 0 << 400 << 15.0;
    QTest::newRow("drifting baseline, dip to 90")
        << runs({{97, 100}, {96, 100}, {95, 100}, {94, 100}, {90, 15}, {94, 30}}) << 1 << 1 << 400 << 15.0;
    // Invalid readings take no part in the baseline: 30 s of 0 before the dip leave it at 97.
    QTest::newRow("invalid run in the baseline")
        << runs({{97, 60}, {0, 30}, {97, 60}, {93, 12}, {97, 20}}) << 1 << 1 << 150 << 12.0;
    // An invalid run ends an event: 6 s, three invalid readings, 6 s is no event of 10 s. After
    // the run the baseline is (111 x 97 + 6 x 93) / 117 = 96.79: 93 starts a 3 % event of 6 s.
    QTest::newRow("invalid run inside a dip")
        << runs({{97, 130}, {93, 6}, {0, 3}, {93, 6}, {97, 30}}) << 0 << 0 << -1 << 0.0;
    // No baseline before the first valid reading: a window that starts low has no event there.
    QTest::newRow("no baseline at the start") << runs({{90, 30}, {97, 30}}) << 0 << 0 << -1 << 0.0;
    // Three dips of 16, 22 and 29 s: three events by either rule.
    QTest::newRow("three dips") << threeDips() << 3 << 3 << -1 << 0.0;
}

void TstDesatScoring::events()
{
    QFETCH(std::vector<int>, spo2);
    QFETCH(int, events3);
    QFETCH(int, events4);
    QFETCH(int, firstStart);
    QFETCH(double, firstDuration);
    const DesatScoring s = score(spo2);
    QCOMPARE(static_cast<int>(s.events3.size()), events3);
    QCOMPARE(static_cast<int>(s.events4.size()), events4);
    if (firstStart >= 0) {
        QCOMPARE(s.events3.front().first, firstStart);
        QCOMPARE(s.events3.front().durationSeconds, firstDuration);
    }
}

void TstDesatScoring::figures()
{
    // The slow fall: 660 readings, 120 of them below 90 (89 and 88).
    const std::vector<int> spo2 = runs(
        {{97, 120}, {96, 60}, {95, 60}, {94, 60}, {93, 60}, {92, 60}, {91, 60}, {90, 60}, {89, 60}, {88, 60}});
    const DesatScoring s = score(spo2);
    QVERIFY(s.scored);
    QCOMPARE(s.analysedSeconds, 660.0);
    QCOMPARE(s.t90Seconds, 120.0);
    QCOMPARE(qRound(s.t90Percent * 100), 1818); // 120 / 660
    QCOMPARE(s.nadir, 88);
    // (120 x 97 + 60 x (96 + ... + 88)) / 660 = 61320 / 660
    QCOMPARE(qRound(s.meanSpo2 * 1000), 92909);
    QCOMPARE(s.odi3, 0.0);
    // 90 itself is not below 90.
    const DesatScoring at90 = score(runs({{97, 60}, {90, 60}}));
    QCOMPARE(at90.t90Seconds, 0.0);
}

void TstDesatScoring::invalidReadings()
{
    // 152 valid readings and 30 invalid ones: the analysed time is 152 s, as the recorder's
    // analysis counts it; the mean, the nadir and T90 see only the valid readings.
    const std::vector<int> spo2 = runs({{97, 60}, {0, 30}, {97, 60}, {88, 12}, {97, 20}});
    const DesatScoring s = score(spo2);
    const std::vector<double> t = secondsFromStart(spo2.size());
    QCOMPARE(qRound(s.analysedSeconds * 1000),
             qRound(computeAnalysedTime(t.data(), spo2.data(), static_cast<int>(spo2.size())) * 86400000.0));
    QCOMPARE(qRound(s.analysedSeconds), 152);
    QCOMPARE(s.nadir, 88);
    QCOMPARE(s.t90Seconds, 12.0);
    QCOMPARE(qRound(s.meanSpo2 * 1000), qRound((140 * 97 + 12 * 88) / 152.0 * 1000));
    QCOMPARE(s.events4.size(), size_t(1));
    QCOMPARE(qRound(s.odi4 * 100), qRound(3600.0 / 152 * 100)); // one event in 152 s
    // Nothing valid: nothing scored.
    const DesatScoring none = score(runs({{0, 40}}));
    QVERIFY(!none.scored);
    QCOMPARE(desatScoringTexts(none).odi3, QStringLiteral("--"));
}

void TstDesatScoring::endedByMaximum()
{
    // 300 s at 90: one event that ends after the maximum of 120 s; the baseline of the readings
    // after it is 90, so no second event starts.
    const DesatScoring s = score(runs({{97, 130}, {90, 300}, {97, 30}}));
    QCOMPARE(s.events3.size(), size_t(1));
    QCOMPARE(s.events3.front().durationSeconds, 120.0);
    QVERIFY(s.events3.front().endedByMaximum);
    QCOMPARE(s.events3.front().nadir, 90);
}

void TstDesatScoring::gapEndsEvent()
{
    // Readings every second, but a 10-s gap in the middle of a 12-reading dip: 6 + 6 readings,
    // neither part lasts 10 s.
    std::vector<int> spo2 = runs({{97, 130}, {92, 12}, {97, 30}});
    std::vector<double> t = secondsFromStart(spo2.size());
    for (size_t i = 136; i < t.size(); ++i)
        t[i] += 10 * kSecond;
    const DesatScoring s = scoreDesaturations(t.data(), spo2.data(), static_cast<int>(spo2.size()));
    QCOMPARE(s.events4.size(), size_t(0));
    // Without the gap the 12 s count.
    QCOMPARE(score(spo2).events4.size(), size_t(1));
}

void TstDesatScoring::threeDipExample()
{
    // The recorder's rule reads the three dips as one desaturation; the scoring rules as three.
    const std::vector<int> spo2 = threeDips();
    Spo2Series series;
    series.times = secondsFromStart(spo2.size());
    for (int v : spo2) {
        series.spo2.push_back(v);
        series.pulseRate.push_back(70);
    }
    EventThresholds dialogDefaults;
    dialogDefaults.spo2drop = 4;
    dialogDefaults.spo2time = 10;
    dialogDefaults.prchange = 6;
    dialogDefaults.prtime = 8;
    dialogDefaults.eventlevel = 88;
    for (const EventThresholds &t : {dialogDefaults, missingKeyEventThresholds()}) {
        const Spo2Analysis a =
            analyseSpo2Events(series, series.times.front(), series.times.back() + kSecond, t);
        QVERIFY(a.analysed);
        QCOMPARE(a.seCount(), 1);
        QCOMPARE(a.scoring.events3.size(), size_t(3));
        QCOMPARE(a.scoring.events4.size(), size_t(3));
        const DesatScoringTexts texts = desatScoringTexts(a.scoring);
        // 3 events in 340 s analysed; 31 readings below 90 (6 at 89, 1 at 89 and 24 at 86).
        QCOMPARE(texts.odi3, QStringLiteral("31.8 /h (3)"));
        QCOMPARE(texts.odi4, QStringLiteral("31.8 /h (3)"));
        QCOMPARE(texts.t90, QStringLiteral("0.5 min (9.1 %)"));
        QCOMPARE(texts.nadir, QStringLiteral("86 %"));
        QCOMPARE(texts.mean, QStringLiteral("95.4 %"));
    }
    const DesatScoring s = score(spo2);
    // The 4 % events start at the first reading 4 below the baseline and end before the first
    // reading within 1 % of it: 92 .. 94 of the first dip (11 s), 91 .. 93 of the second (15 s),
    // 89 .. 90 of the third (26 s), whose baseline is the mean of the 120 s before it.
    const std::vector<std::pair<double, int>> expected4{{11, 166}, {15, 217}, {26, 253}};
    for (size_t k = 0; k < 3; ++k) {
        QCOMPARE(s.events4[k].durationSeconds, expected4[k].first);
        QCOMPARE(s.events4[k].first, expected4[k].second);
    }
    // 120 s before reading 253: 57 readings of 97, the whole first and second dips and one 93.
    QCOMPARE(s.events4[2].baseline, (57 * 97 + 4 * (96 + 95 + 94 + 93 + 92) + 6 * 91 + 94 +
                                     4 * (96 + 95 + 94 + 93 + 92 + 91 + 90) + 6 * 89 + 93 + 93) /
                                        120.0);
    QCOMPARE(s.events3[0].durationSeconds, 15.0);
    QCOMPARE(s.events3[1].durationSeconds, 19.0);
    QCOMPARE(s.events3[2].durationSeconds, 26.0);
}

void TstDesatScoring::texts()
{
    const DesatScoringTexts t = desatScoringTexts(score(runs({{97, 130}, {93, 10}, {97, 40}})));
    QCOMPARE(t.odi3, QStringLiteral("20.0 /h (1)")); // one event in 180 s
    QCOMPARE(t.odi4, QStringLiteral("20.0 /h (1)"));
    QCOMPARE(t.t90, QStringLiteral("0.0 min (0.0 %)"));
    QCOMPARE(t.nadir, QStringLiteral("93 %"));
    QCOMPARE(t.mean, QStringLiteral("96.8 %")); // (170 x 97 + 10 x 93) / 180 = 96.78
}

QTEST_GUILESS_MAIN(TstDesatScoring)
#include "tst_desatscoring.moc"
