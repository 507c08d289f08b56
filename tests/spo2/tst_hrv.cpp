#include "spo2/hrv.h"

#include <QtTest>
#include <cmath>

using namespace mirvale;

namespace {

// A beat of a hand-made series: page number, sample index within the page, flagged or not.
struct Beat
{
    int page;
    int sample;
    bool flagged;
};

// One page of words per entry of pageStarts (seconds from the first page), with the beats
// marked; every other word is the baseline.
struct Pages
{
    std::vector<std::vector<quint16>> words;
    std::vector<HrvPage> pages;
};

Pages makePages(const std::vector<double> &pageStarts, const std::vector<Beat> &beats)
{
    Pages p;
    for (size_t i = 0; i < pageStarts.size(); ++i)
        p.words.emplace_back(4500, static_cast<quint16>(512));
    for (const Beat &b : beats)
        p.words[static_cast<size_t>(b.page)][static_cast<size_t>(b.sample)] = b.flagged ? 0xC000 | 600 : 0x8000 | 700;
    const double t0 = 46095.25;
    for (size_t i = 0; i < pageStarts.size(); ++i) {
        HrvPage page;
        page.startTime = t0 + pageStarts[i] / 86400.0;
        page.words = p.words[i].data();
        page.wordCount = static_cast<int>(p.words[i].size());
        p.pages.push_back(page);
    }
    return p;
}

} // namespace

Q_DECLARE_METATYPE(std::vector<Beat>)
Q_DECLARE_METATYPE(std::vector<double>)

class TstHrv : public QObject
{
    Q_OBJECT

private slots:
    void figures_data();
    void figures();
    void threeLeadPagesUseTheFirstLead();
    void beatList();
};

void TstHrv::figures_data()
{
    QTest::addColumn<std::vector<double>>("pageStarts");
    QTest::addColumn<std::vector<Beat>>("beats");
    QTest::addColumn<int>("nnCount");
    QTest::addColumn<int>("differenceCount");
    QTest::addColumn<double>("meanNn");
    QTest::addColumn<double>("sdnn");
    QTest::addColumn<double>("rmssd");
    QTest::addColumn<double>("pnn50");

    // 150 samples per second: 120 samples = 800 ms, 135 = 900 ms, 105 = 700 ms.
    // NN 800, 800, 900, 700, 800: mean 800; deviations 0, 0, 100, -100, 0 -> SDNN sqrt(20000 / 4);
    // differences 0, 100, -200, 100 -> RMSSD sqrt(60000 / 4), 3 of 4 above 50 ms.
    QTest::newRow("steady with one long and one short")
        << std::vector<double>{0} << std::vector<Beat>{{0, 0, false},   {0, 120, false}, {0, 240, false},
                                                       {0, 375, false}, {0, 480, false}, {0, 600, false}}
        << 5 << 4 << 800.0 << std::sqrt(5000.0) << std::sqrt(15000.0) << 75.0;
    // A flagged beat takes both its intervals out: NN 800, 700, 800 (the last two sharing a beat):
    // mean 2300 / 3; SDNN sqrt(6666.67 / 2); one difference of 100.
    QTest::newRow("flagged beat") << std::vector<double>{0}
                                  << std::vector<Beat>{{0, 0, false},   {0, 120, false}, {0, 240, true},
                                                       {0, 375, false}, {0, 480, false}, {0, 600, false}}
                                  << 3 << 1 << 2300.0 / 3 << std::sqrt(20000.0 / 3 / 2) << 100.0 << 100.0;
    // Limits: 300 ms (45 samples) and 2000 ms (300 samples) are kept.
    QTest::newRow("300 and 2000 ms kept")
        << std::vector<double>{0} << std::vector<Beat>{{0, 0, false}, {0, 45, false}, {0, 345, false}} << 2 << 1
        << 1150.0 << std::sqrt(2 * 850.0 * 850.0) << 1700.0 << 100.0;
    // 44 samples (293 ms) and 301 samples (2007 ms) are not.
    QTest::newRow("outside 300-2000 ms") << std::vector<double>{0}
                                         << std::vector<Beat>{{0, 0, false}, {0, 44, false}, {0, 345, false}} << 0 << 0
                                         << 0.0 << 0.0 << 0.0 << 0.0;
    // An interval out of range breaks the run of successive differences.
    QTest::newRow("long pause between two intervals")
        << std::vector<double>{0}
        << std::vector<Beat>{{0, 30, false}, {0, 150, false}, {0, 600, false}, {0, 720, false}} << 2 << 0 << 800.0
        << 0.0 << 0.0 << 0.0;
    // Pages that follow each other: the interval across the page boundary counts.
    QTest::newRow("across contiguous pages")
        << std::vector<double>{0, 30} << std::vector<Beat>{{0, 4380, false}, {1, 0, false}, {1, 120, false}} << 2 << 1
        << 800.0 << 0.0 << 0.0 << 0.0;
    // A gap between the pages: that interval is left out.
    QTest::newRow("across a page gap") << std::vector<double>{0, 40}
                                       << std::vector<Beat>{{0, 4380, false}, {1, 0, false}, {1, 120, false}} << 1 << 0
                                       << 800.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("no beats") << std::vector<double>{0, 30} << std::vector<Beat>{} << 0 << 0 << 0.0 << 0.0 << 0.0
                              << 0.0;
}

void TstHrv::figures()
{
    QFETCH(std::vector<double>, pageStarts);
    QFETCH(std::vector<Beat>, beats);
    QFETCH(int, nnCount);
    QFETCH(int, differenceCount);
    QFETCH(double, meanNn);
    QFETCH(double, sdnn);
    QFETCH(double, rmssd);
    QFETCH(double, pnn50);
    const Pages p = makePages(pageStarts, beats);
    const HrvFigures f = computeHrv(p.pages);
    QCOMPARE(f.nnCount, nnCount);
    QCOMPARE(f.differenceCount, differenceCount);
    QVERIFY2(std::fabs(f.meanNn - meanNn) < 1e-6, qPrintable(QString::number(f.meanNn)));
    QVERIFY2(std::fabs(f.sdnn - sdnn) < 1e-6, qPrintable(QString::number(f.sdnn)));
    QVERIFY2(std::fabs(f.rmssd - rmssd) < 1e-6, qPrintable(QString::number(f.rmssd)));
    QVERIFY2(std::fabs(f.pnn50 - pnn50) < 1e-6, qPrintable(QString::number(f.pnn50)));
    QCOMPARE(f.hasMean(), nnCount > 0);
    QCOMPARE(f.hasSdnn(), nnCount > 1);
    QCOMPARE(f.hasDifferences(), differenceCount > 0);
}

void TstHrv::threeLeadPagesUseTheFirstLead()
{
    std::vector<quint16> words(4500 * 3, 512);
    words[0] = 0x8000 | 700;
    words[120 * 3] = 0x8000 | 700;
    words[200 * 3 + 1] = 0x8000 | 700; // second lead: not a beat of the first
    words[240 * 3] = 0x8000 | 700;
    HrvPage page;
    page.startTime = 46095.25;
    page.words = words.data();
    page.wordCount = static_cast<int>(words.size());
    page.stride = 3;
    const HrvFigures f = computeHrv({page});
    QCOMPARE(f.nnCount, 2);
    QCOMPARE(f.meanNn, 800.0);
}

void TstHrv::beatList()
{
    // Every beat with its interval and why it is in the figures or not; the figures are those of
    // the included intervals.
    Pages p = makePages({0, 30, 90}, {{0, 0, false},     // first beat
                                      {0, 150, false},   // 1000 ms
                                      {0, 180, false},   // 200 ms: too short
                                      {0, 480, true},    // flagged (2000 ms)
                                      {0, 630, false},   // after the flagged beat (1000 ms)
                                      {0, 750, false},   // 800 ms
                                      {0, 1200, false},  // 3000 ms: too long
                                      {0, 4380, false},  // 21200 ms: too long
                                      {1, 0, false},     // 800 ms across contiguous pages
                                      {2, 100, false},   // after the page gap
                                      {2, 400, false}}); // after missing data (below)
    std::fill(p.words[2].begin() + 200, p.words[2].begin() + 230, quint16(0)); // a fill run of 30 words
    const HrvAnalysis a = analyseHrv(p.pages);
    const std::vector<std::pair<HrvBeatStatus, double>> expected{
        {HrvBeatStatus::FirstBeat, -1},         {HrvBeatStatus::Included, 1000},
        {HrvBeatStatus::IntervalTooShort, 200}, {HrvBeatStatus::Flagged, 2000},
        {HrvBeatStatus::PreviousFlagged, 1000}, {HrvBeatStatus::Included, 800},
        {HrvBeatStatus::IntervalTooLong, 3000}, {HrvBeatStatus::IntervalTooLong, 21200},
        {HrvBeatStatus::Included, 800},         {HrvBeatStatus::AfterPageGap, -1},
        {HrvBeatStatus::AfterMissingData, -1}};
    QCOMPARE(a.beats.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        QCOMPARE(a.beats[i].status, expected[i].first);
        QCOMPARE(a.beats[i].hasRr, expected[i].second >= 0);
        if (expected[i].second >= 0)
            QCOMPARE(a.beats[i].rrMs, expected[i].second);
    }
    QVERIFY(a.beats[3].flagged);
    QVERIFY(!a.beats[4].flagged);
    // Times: the page's start plus the sample at 150 a second.
    QCOMPARE(qRound64((a.beats[9].time - p.pages[2].startTime) * 86400000.0), qint64(667));
    QCOMPARE(qRound64((a.beats[8].time - p.pages[0].startTime) * 86400000.0), qint64(30000));
    QCOMPARE(a.figures.nnCount, 3);
    QCOMPARE(a.figures.meanNn, 2600.0 / 3);
    QCOMPARE(a.nnSeconds, 2.6);
    const HrvFigures alone = computeHrv(p.pages);
    QCOMPARE(alone.nnCount, a.figures.nnCount);
    QCOMPARE(alone.sdnn, a.figures.sdnn);
    QCOMPARE(QString::fromLatin1(hrvBeatReason(HrvBeatStatus::AfterPageGap)), QStringLiteral("after a page gap"));
}

QTEST_GUILESS_MAIN(TstHrv)
#include "tst_hrv.moc"
