/*
 * Tests the trend view's windowing helpers. These parse range menu texts into spans, and scroll a
 * TrendWindow, whose position sets where the window starts. They also pick a position that keeps a
 * cursor or time in view, map times to plot columns, find the ECG page and sample for a time, and
 * summarise heart-rate values. A record is a count of 30-second pages from the fixed kT0, and the
 * span from a range text is applied with setSpan before any scrolling. All times are fractions of
 * a day, and the seconds helper turns them back into rounded seconds for exact comparison.
 */
#include "spo2/trendwindow.h"

#include <QtTest>
#include <cmath>

using namespace mirvale;

namespace {

// One second as a fraction of a day, the unit all window times use.
constexpr double kSec = 1.0 / 86400.0;
const double kT0 = 46095.25; // 14 March 2026 06:00
const QString kMin = QStringLiteral(" min");
const QString kHour = QStringLiteral(" h");
const QString kAll = QStringLiteral("All");

// The window starts as the whole record, pages × 30 s long, and is then narrowed to the parsed
// span; a text that does not parse leaves the whole record in view.
TrendWindow windowFor(int pages, const QString &rangeText)
{
    TrendWindow w = TrendWindow::whole(kT0, kT0 + pages * 30 * kSec);
    const std::optional<double> span = trendSpanForText(rangeText, kMin, kHour, kAll, w.wholeMin, w.wholeMax);
    if (span)
        w.setSpan(*span);
    return w;
}

// Rounding to the millisecond turns values such as 14.9999999 s back into 15, so QCOMPARE on
// doubles matches exactly.
double seconds(double days)
{
    return std::round(days * 86400.0 * 1000.0) / 1000.0;
}

} // namespace

class TstTrendWindow : public QObject
{
    Q_OBJECT

private slots:
    void rangeItemsParseBack();
    void spans_data();
    void spans();
    void scrolling();
    void cursorStaysInView_data();
    void cursorStaysInView();
    void timeBroughtIntoView();
    void pixels_data();
    void pixels();
    void jumpToEcg_data();
    void jumpToEcg();
    void heartRateStatistics();
};

void TstTrendWindow::rangeItemsParseBack()
{
    // The list holds seven fixed lengths followed by the all item, and each fixed item must parse
    // back to its minutes × 60 seconds.
    const QStringList items = trendRangeItems(QStringLiteral("分钟"), QStringLiteral("小时"), QStringLiteral("全部"));
    QCOMPARE(items.size(), 8);
    QCOMPARE(items.first(), QStringLiteral("1分钟"));
    QCOMPARE(items.last(), QStringLiteral("全部"));
    const std::vector<double> minutes{1, 5, 15, 30, 60, 120, 180};
    for (int i = 0; i < 7; ++i) {
        const std::optional<double> span =
            trendSpanForText(items[i], QStringLiteral("分钟"), QStringLiteral("小时"), QStringLiteral("全部"), 0, 1);
        QVERIFY(span);
        QCOMPARE(seconds(*span), minutes[static_cast<size_t>(i)] * 60);
    }
    // The all item has no fixed length and yields the length of the record passed in, here
    // wholeMax − wholeMin = 0.5 days.
    QCOMPARE(*trendSpanForText(items.last(), QStringLiteral("分钟"), QStringLiteral("小时"), QStringLiteral("全部"),
                               kT0, kT0 + 0.5),
             0.5);
    // A bare number with no unit suffix parses to no span.
    QVERIFY(!trendSpanForText(QStringLiteral("5"), kMin, kHour, kAll, 0, 1));
}

void TstTrendWindow::spans_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<QString>("range");
    QTest::addColumn<double>("stepSeconds");
    QTest::addColumn<int>("scrollMaximum");
    QTest::addColumn<double>("endSeconds");

    // 20 pages = 10 minutes; 5 minutes: step 15 s, trunc(300 / 15) + 1 = 21, no remainder.
    QTest::newRow("20 pages, 5 minutes") << 20 << "5 min" << 15.0 << 21 << 300.0;
    // 2 minutes, 1 minute: step max(3 s, 5 s) = 5 s, 60 / 5 + 1 = 13.
    QTest::newRow("2 minutes, 1 minute") << 4 << "1 min" << 5.0 << 13 << 60.0;
    // 3 hours on a 10-minute record: the whole record, scroll maximum 1.
    QTest::newRow("10 minutes, 3 hours") << 20 << "3 h" << 540.0 << 1 << 600.0;
    // With the whole record in view there is nothing to scroll, so the maximum is 1 whatever the
    // step.
    QTest::newRow("10 minutes, all") << 20 << "All" << 30.0 << 1 << 600.0;
    // 101 pages, 15 minutes: step 45 s, 2130 / 45 = 47.3: 47 + 1, and one more for the rest.
    QTest::newRow("101 pages, 15 minutes") << 101 << "15 min" << 45.0 << 49 << 900.0;
    // A record shorter than the window.
    QTest::newRow("1 page, 1 minute") << 1 << "1 min" << 5.0 << 1 << 30.0;
}

// Every new window sits at position 1 and starts at the record's start. It ends at the span's end
// or the record's end, whichever comes first: the 1-page, 1-minute case ends at 30 s.
void TstTrendWindow::spans()
{
    QFETCH(int, pages);
    QFETCH(QString, range);
    QFETCH(double, stepSeconds);
    QFETCH(int, scrollMaximum);
    QFETCH(double, endSeconds);
    const TrendWindow w = windowFor(pages, range);
    QCOMPARE(seconds(w.step), stepSeconds);
    QCOMPARE(w.scrollMaximum, scrollMaximum);
    QCOMPARE(w.scrollPosition, 1);
    QCOMPARE(w.start, kT0);
    QCOMPARE(seconds(w.end - kT0), endSeconds);
}

void TstTrendWindow::scrolling()
{
    TrendWindow w = windowFor(20, QStringLiteral("5 min"));
    // Position p starts (p − 1) × step after the record start: with a 15 s step, position 2 starts
    // at 15 s and position 21 at 300 s.
    w.scrollTo(2);
    QCOMPARE(seconds(w.start - kT0), 15.0);
    QCOMPARE(seconds(w.end - kT0), 315.0);
    w.scrollTo(21);
    QCOMPARE(seconds(w.start - kT0), 300.0);
    QCOMPARE(seconds(w.end - kT0), 600.0);
    w.scrollTo(99); // beyond the maximum: the last position
    QCOMPARE(w.scrollPosition, 21);
    QCOMPARE(seconds(w.end - kT0), 600.0);

    // The remainder position of an uneven record ends at the record's end.
    TrendWindow uneven = windowFor(101, QStringLiteral("15 min"));
    // The extra last position of an uneven record is placed so the window ends at the record's
    // end: 3030 − 900 = 2130 s, not 48 × 45 = 2160 s.
    uneven.scrollTo(uneven.scrollMaximum);
    QCOMPARE(seconds(uneven.end - kT0), 3030.0);
    QCOMPARE(seconds(uneven.start - kT0), 2130.0);
}

void TstTrendWindow::cursorStaysInView_data()
{
    QTest::addColumn<double>("cursorSeconds");
    QTest::addColumn<int>("position");
    // 10 minutes at 5 minutes: lo = 90 s, hi = 213 s; the highest k with
    // 90 + 15k <= cursor <= 213 + 15k gives position k + 1.
    QTest::newRow("near the start") << 100.0 << 1;
    QTest::newRow("middle") << 250.0 << 11;
    QTest::newRow("near the end") << 400.0 << 21;
    // At 0 s no k meets the lower bound, so the result falls back to position 1.
    QTest::newRow("at the start") << 0.0 << 1;
}

void TstTrendWindow::cursorStaysInView()
{
    QFETCH(double, cursorSeconds);
    QFETCH(int, position);
    const TrendWindow w = windowFor(20, QStringLiteral("5 min"));
    const double cursor = kT0 + cursorSeconds * kSec;
    // Besides the number itself, scrolling to the returned position and testing contains proves
    // the cursor really is inside the window.
    QCOMPARE(w.positionKeepingCursor(cursor), position);
    TrendWindow moved = w;
    moved.scrollTo(position);
    QVERIFY(moved.contains(cursor));
    // The whole record in view: nothing to scroll.
    QCOMPARE(windowFor(20, kAll).positionKeepingCursor(cursor), 1);
}

void TstTrendWindow::timeBroughtIntoView()
{
    TrendWindow w = windowFor(20, QStringLiteral("5 min"));
    const double inView = kT0 + 100 * kSec;
    // A time already visible keeps position 1; the second argument is the record start the
    // position is counted from.
    QCOMPARE(w.positionShowing(inView, kT0), 1);
    const double later = kT0 + 500 * kSec;
    const int p = w.positionShowing(later, kT0);
    w.scrollTo(p);
    QVERIFY(w.contains(later));
    QCOMPARE(p, 21); // 60 + 15p <= 500 <= 240 + 15p, highest p first, limited to the maximum
}

void TstTrendWindow::pixels_data()
{
    QTest::addColumn<double>("time");
    QTest::addColumn<int>("pixel");
    // Columns 40 .. 1040 over the times 0 .. 1000: one unit per column.
    QTest::newRow("before the window") << -5.0 << 40;
    QTest::newRow("left edge") << 0.0 << 40;
    QTest::newRow("inside") << 500.0 << 540;
    // Half a unit past column 540 gives 541, the first column whose time is not before the given
    // time, rather than rounding down.
    QTest::newRow("between two columns") << 500.5 << 541;
    QTest::newRow("right edge") << 1000.0 << 1040;
    QTest::newRow("after the window") << 2000.0 << 1040;
}

void TstTrendWindow::pixels()
{
    QFETCH(double, time);
    QFETCH(int, pixel);
    // The aggregate holds the left and right columns, then the times at those columns.
    const TrendPlotArea area{40, 1040, 0, 1000};
    QCOMPARE(area.pixelFor(time), pixel);
    // The returned column's own time is never earlier than the clamped time, so a cursor lands on
    // or just after it.
    QVERIFY(area.timeAt(pixel) >= std::clamp(time, 0.0, 1000.0));
    // Fewer halvings still end on the same column through the final scan.
    QCOMPARE(trendCursorPixel(
                 40, 1040, time, [&](int x) { return area.timeAt(x); }, 20),
             pixel);
}

void TstTrendWindow::jumpToEcg_data()
{
    QTest::addColumn<double>("timeSeconds");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("sample");
    QTest::addColumn<int>("boxStart");
    QTest::newRow("start") << 0.0 << 1 << 0 << 0;
    // Pages are 30 s long: 46 s lies 16 s into page 2, and boxStart is 75 samples before the
    // sample.
    QTest::newRow("inside page 2") << 46.0 << 2 << 2399 << 2324; // 16 / 30 x 4499 = 2399.47
    QTest::newRow("page boundary") << 60.0 << 3 << 0 << 0;
    // 599 s is 29 s into page 20: 29 / 30 × 4499 = 4349.03, giving sample 4349 and box 4274.
    QTest::newRow("last second") << 599.0 << 20 << 4349 << 4274;
    // A time past the record's end is held to the last page and its last sample, 4499.
    QTest::newRow("after the record") << 700.0 << 20 << 4499 << 4424;
}

void TstTrendWindow::jumpToEcg()
{
    QFETCH(double, timeSeconds);
    QFETCH(int, page);
    QFETCH(int, sample);
    QFETCH(int, boxStart);
    // The arguments are the record start, the page count (20, so 600 s) and the time to jump to.
    const EcgJumpTarget target = ecgJumpTarget(kT0, 20, kT0 + timeSeconds * kSec);
    QCOMPARE(target.page, page);
    QCOMPARE(target.sample, sample);
    QCOMPARE(target.boxStart, boxStart);
}

void TstTrendWindow::heartRateStatistics()
{
    const std::vector<double> values{70.4, 0, 81.5, 90, 200};
    // The last two arguments pick an inclusive index range, here values 0 to 3. A zero reading
    // counts toward the minimum and the average, and each value is rounded before averaging.
    const TrendStatistics s = trendStatistics(values, 0, 3);
    QCOMPARE(s.minimum, 0);
    QCOMPARE(s.maximum, 90);
    QCOMPARE(s.average, 60); // (70 + 0 + 82 + 90) / 4 = 60.5, to even
    // A range whose end comes before its start holds no values, and the average is then 0.
    const TrendStatistics none = trendStatistics(values, 3, 2);
    QCOMPARE(none.average, 0);
    // An end past the data is cut to the last index, so the range covers 90 and 200.
    const TrendStatistics clipped = trendStatistics(values, 3, 99);
    QCOMPARE(clipped.maximum, 200);
    QCOMPARE(clipped.minimum, 90);
}

QTEST_GUILESS_MAIN(TstTrendWindow)
#include "tst_trendwindow.moc"
