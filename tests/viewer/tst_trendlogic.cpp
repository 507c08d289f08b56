// The trend series of a record file read from its page headers, the read-out rule of the trend
// charts, the heart-rate variability of a window, and the event list's order and export.
#include "common/datetimes.h"
#include "viewer/arrexport.h"
#include "viewer/trendseries.h"
#include "viewerfixture.h"

#include <QtTest>

using namespace mirvale;
using namespace mirvale::test;

namespace {

// Fixed start time written into page 0's header; every expected time below is measured from it.
const QDateTime kStart(QDate(2024, 3, 5), QTime(9, 15, 0));
// One second as a fraction of a day, because times here are day counts from toDayCount. For
// example, 30 s is 30 × kSecond ≈ 0.000347.
constexpr double kSecond = 1.0 / 86400.0;

// Page k holds six heart-rate trend values 60+10k+i, so page 0 gives 60..65 and page 2 gives
// 80..85. It also holds 30 SpO2 samples all equal to 90+k, and pulse rates 70..99 that repeat on
// every page. The distinct values let each test tell which page and slot a number came from.
PagePlan trendPage(int k)
{
    PagePlan p;
    p.beats = regularBeats(50, 150);
    for (int i = 0; i < 6; ++i)
        p.trend[static_cast<size_t>(i)] = static_cast<quint8>(60 + 10 * k + i);
    for (int i = 0; i < 30; ++i) {
        p.spo2[static_cast<size_t>(i)] = static_cast<quint8>(90 + k);
        p.pulseRate[static_cast<size_t>(i)] = static_cast<quint8>(70 + i);
    }
    return p;
}

// Pages are concatenated with header times 30 s apart from kStart. An empty path means the write
// failed, which callers check.
QString writeRecord(const QTemporaryDir &dir, int mode, const std::vector<PagePlan> &pages, const QString &name)
{
    QByteArray bytes;
    for (size_t k = 0; k < pages.size(); ++k)
        bytes += makePage(mode, kStart.addSecs(30 * static_cast<qint64>(k)), pages[k]);
    const QString path = dir.filePath(name);
    return writeBytes(path, bytes) ? path : QString();
}

} // namespace

class TstTrendLogic : public QObject
{
    Q_OBJECT

private slots:
    // Mode 5 is the single-lead case and mode 3 the three-lead case. With version "1.2", the
    // expected record start lies 30 s before the header time.
    void seriesFromHeaders_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("shiftSeconds");
        QTest::newRow("single-lead") << 5 << "2.21" << 0;
        QTest::newRow("three-lead") << 3 << "2.21" << 0;
        QTest::newRow("version 1.2 starts 30 s earlier") << 5 << "1.2" << -30;
    }
    void seriesFromHeaders()
    {
        QFETCH(int, mode);
        QFETCH(QString, version);
        QFETCH(int, shiftSeconds);
        QTemporaryDir dir;
        const QString path = writeRecord(dir, mode, {trendPage(0), trendPage(1), trendPage(2)}, "r.dat");
        QVERIFY(!path.isEmpty());
        const Expected<TrendSeries> t = loadTrendSeries(path, mode, version, true);
        QVERIFY2(t, t ? "" : qPrintable(t.error().message));
        // Every expected time is built on this shifted start, so one check covers all three rows.
        const double t0 = toDayCount(kStart.addSecs(shiftSeconds));
        QCOMPARE(t->pageCount, 3);
        QVERIFY(std::fabs(t->recordStart - t0) < 1e-9);
        // Three pages of 30 s each make the whole record end 90 s after the start.
        QVERIFY(std::fabs(t->wholeMax() - (t0 + 90 * kSecond)) < 1e-9);
        // 3 pages × 6 trend values = 18 heart-rate points.
        QCOMPARE(t->hrTimes.size(), size_t(18));
        QCOMPARE(t->hrValues[0], 60.0);
        // Index 7 is page 1, slot 1: 60 + 10 + 1 = 71.
        QCOMPARE(t->hrValues[7], 71.0);
        // Trend points lie 5 s apart, so index 7 sits at 35 s.
        QVERIFY(std::fabs(t->hrTimes[7] - (t0 + 35 * kSecond)) < 1e-9);
        // One SpO2 sample a second: 3 × 30 = 90.
        QCOMPARE(t->spo2.times.size(), size_t(90));
        // Index 89 is on page 2, whose SpO2 is 90 + 2.
        QCOMPARE(t->spo2.spo2[89], 92.0);
        // Index 31 is page 1, slot 1, so pulse rate 70 + 1.
        QCOMPARE(t->spo2.pulseRate[31], 71.0);
        QVERIFY(std::fabs(t->spo2.times[61] - (t0 + 61 * kSecond)) < 1e-9);
        // The last header read is page 2's: 60 + 20 + 0 = 80.
        QCOMPARE(int(t->lastHeader.trend[0]), 80);
        // Without SpO2 only the heart rate is read.
        const Expected<TrendSeries> plain = loadTrendSeries(path, mode, version, false);
        QVERIFY(plain);
        QVERIFY(plain->spo2.times.empty());
        QCOMPARE(plain->hrValues.size(), size_t(18));
    }

    // Only page 0's time is read: the pages after it lie 30 s apart whatever their headers say.
    void laterPageTimesAreNotRead()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("r.dat");
        QVERIFY(writeBytes(path, makePage(5, kStart, trendPage(0)) + makePage(5, kStart.addSecs(30), trendPage(1)) +
                                     makePage(5, kStart.addSecs(45), trendPage(2))));
        // Page 2's header claims +45 s, but the checks below expect 60 s for its first points.
        const Expected<TrendSeries> t = loadTrendSeries(path, 5, "2.21", true);
        QVERIFY(t);
        const double t0 = toDayCount(kStart);
        // SpO2 index 61 is page 2, slot 1, at 61 s, not 61 + 15.
        QVERIFY(std::fabs(t->spo2.times[61] - (t0 + 61 * kSecond)) < 1e-9);
        // Trend index 12 is page 2's first point: 12 × 5 s = 60 s.
        QVERIFY(std::fabs(t->hrTimes[12] - (t0 + 60 * kSecond)) < 1e-9);
        QCOMPARE(t->spo2.spo2[61], 92.0);
    }

    void damagedFilesRefused()
    {
        QTemporaryDir dir;
        // A missing file is refused.
        QVERIFY(!loadTrendSeries(dir.filePath("none.dat"), 5, "2.21", true));
        const QString shortFile = dir.filePath("short.dat");
        // 100 zero bytes make a file that is refused even in a valid mode.
        QVERIFY(writeBytes(shortFile, QByteArray(100, '\0')));
        const Expected<TrendSeries> s = loadTrendSeries(shortFile, 5, "2.21", true);
        QVERIFY(!s);
        // The error message names the file so the user can see which record failed.
        QVERIFY(s.error().message.contains("short.dat"));
        // Mode 0 is refused as well.
        QVERIFY(!loadTrendSeries(shortFile, 0, "2.21", true));
        // hrvOfWindow reports a missing file instead of returning empty figures.
        QVERIFY(!hrvOfWindow(dir.filePath("none.dat"), 5, 0, 0, 1));
    }

    // from and to are in seconds and scaled by kSecond in readout(); tolerance is passed unscaled.
    // Only values above 0 count as shown.
    void readout_data()
    {
        // Points at 0, 5, 10 and 30 s with values 70, 0, 0, 80.
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<double>("tolerance");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("shown");
        // The window holds point 1 only, whose value 0 is not shown.
        QTest::newRow("on a point") << 4.5 << 5.5 << 6.0 << 1 << false;
        QTest::newRow("walks to a positive point") << 4.5 << 10.5 << 6.0 << 2 << false;
        QTest::newRow("first positive") << -0.5 << 10.5 << 6.0 << 0 << true;
        // Between 5 s and 10 s with tolerance 6, the next point (index 2) is taken.
        QTest::newRow("between close points takes the next") << 6.0 << 7.0 << 6.0 << 2 << false;
        // The 20 s gap between 10 s and 30 s exceeds tolerance 6, so nothing is read.
        QTest::newRow("between far points none") << 15.0 << 16.0 << 6.0 << -1 << false;
        // A tolerance of 20 spans that gap and picks point 3, value 80.
        QTest::newRow("far points within a wide tolerance") << 15.0 << 16.0 << 20.0 << 3 << true;
        QTest::newRow("after the last point none") << 31.0 << 32.0 << 6.0 << -1 << false;
        QTest::newRow("before the first point none") << -3.0 << -2.0 << 6.0 << -1 << false;
    }
    void readout()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(double, tolerance);
        QFETCH(int, index);
        QFETCH(bool, shown);
        const std::vector<double> times{0, 5 * kSecond, 10 * kSecond, 30 * kSecond};
        const std::vector<double> values{70, 0, 0, 80};
        const TrendReadout r = trendReadout(times, from * kSecond, to * kSecond, tolerance,
                                            [&](int i) { return values[static_cast<size_t>(i)] > 0; });
        QCOMPARE(r.index, index);
        QCOMPARE(r.shown, shown);
        // A reading of 0 or below shows as "--".
        QCOMPARE(trendValueText(0), QStringLiteral("--"));
        // 72.5 shows as 72.
        QCOMPARE(trendValueText(72.5), QStringLiteral("72"));
        QCOMPARE(trendValueText(-3), QStringLiteral("--"));
    }

    void displayPoints()
    {
        // 100 points a second apart; values 50 except a dip to 10 at 33 and a peak of 90 at 66.
        std::vector<double> times;
        std::vector<double> values;
        for (int i = 0; i < 100; ++i) {
            times.push_back(i * kSecond);
            values.push_back(i == 33 ? 10 : i == 66 ? 90 : 50);
        }
        // Few points a column: every point of the window and one on each side.
        std::vector<int> shown = trendDisplayIndexes(times, values, 10.5 * kSecond, 20.5 * kSecond, 100);
        // Points 11..20 lie inside 10.5..20.5 s; 10 and 21 are the neighbours kept on each side,
        // making 12.
        QCOMPARE(shown.front(), 10);
        QCOMPARE(shown.back(), 21);
        QCOMPARE(shown.size(), size_t(12));
        // Many points a column: first, lowest, highest and last of each column, in time order.
        shown = trendDisplayIndexes(times, values, 0, 99 * kSecond, 4);
        QVERIFY(shown.size() <= 4 * 4 + 2);
        QVERIFY(std::is_sorted(shown.begin(), shown.end()));
        // The dip and the peak survive thinning as column minimum and maximum.
        QVERIFY(std::find(shown.begin(), shown.end(), 33) != shown.end());
        QVERIFY(std::find(shown.begin(), shown.end(), 66) != shown.end());
        QCOMPARE(shown.front(), 0);
        QCOMPARE(shown.back(), 99);
        // Empty series give no indexes.
        QVERIFY(trendDisplayIndexes({}, {}, 0, 1, 10).empty());
    }

    void hrvOfTheWindow()
    {
        // A beat every 150 samples (1 s) on three pages; the 12th beat of page 2 is flagged.
        QTemporaryDir dir;
        PagePlan flagged = trendPage(1);
        // Beat 11 of the middle page is flagged; intervals on both sides of it are dropped.
        flagged.beats[11].flagged = true;
        const QString path = writeRecord(dir, 5, {trendPage(0), flagged, trendPage(2)}, "h.dat");
        const double t0 = toDayCount(kStart);
        // The arguments are the record start, then the window's start and end.
        const Expected<HrvFigures> whole = hrvOfWindow(path, 5, t0, t0, t0 + 90 * kSecond);
        QVERIFY(whole);
        // 90 beats, 89 intervals, two of them touch the flagged beat.
        QCOMPARE(whole->nnCount, 87);
        // All intervals are 1 s, so the mean is 1000 ms and every spread figure is 0.
        QCOMPARE(whole->meanNn, 1000.0);
        QCOMPARE(whole->sdnn, 0.0);
        QCOMPARE(whole->rmssd, 0.0);
        QCOMPARE(whole->pnn50, 0.0);
        // A window inside page 3 takes that page only.
        const Expected<HrvFigures> last = hrvOfWindow(path, 5, t0, t0 + 65 * kSecond, t0 + 70 * kSecond);
        QVERIFY(last);
        QCOMPARE(last->nnCount, 29);
        // A window past the record takes nothing.
        const Expected<HrvFigures> none = hrvOfWindow(path, 5, t0, t0 + 200 * kSecond, t0 + 300 * kSecond);
        QVERIFY(none);
        QCOMPARE(none->nnCount, 0);
        // Three-lead pages count the first lead's marks.
        const QString three = writeRecord(dir, 3, {trendPage(0), trendPage(1)}, "t.dat");
        // Two three-lead pages give 60 beats and 59 intervals.
        const Expected<HrvFigures> t = hrvOfWindow(three, 3, t0, t0, t0 + 60 * kSecond);
        QVERIFY(t);
        QCOMPARE(t->nnCount, 59);
    }

    void exportLines_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("line");
        // The header starts with a space, and every field, including the last, ends with a comma.
        QTest::newRow("page and heart rate") << QStringList{"PageNo", "Hr"} << " Page,HR,"
                                             << "3,75,";
        // The date is reformatted with the given pattern, and the time is followed by a space. As
        // the first field it has no leading space.
        QTest::newRow("time first") << QStringList{"RbTime", "PageNo"} << " Time,Page,"
                                    << "2024/03/05 09:16:07 ,3,";
        // After another field, the time gains a leading space too.
        QTest::newRow("time inside") << QStringList{"PageNo", "RbTime", "ResultM"} << " Page,Time,Event,"
                                     << "3, 2024/03/05 09:16:07 ,PVC,";
    }
    void exportLines()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, header);
        QFETCH(QString, line);
        const QMap<QString, QString> titles{{"PageNo", "Page"}, {"RbTime", "Time"}, {"Hr", "HR"}, {"ResultM", "Event"}};
        const QMap<QString, QVariant> values{
            {"PageNo", 3}, {"RbTime", "2024-03-05 09:16:07"}, {"Hr", 75}, {"ResultM", "PVC"}};
        std::vector<ArrColumn> columns;
        std::vector<QVariant> row;
        for (const QString &f : fields) {
            columns.push_back({f, titles.value(f)});
            row.push_back(values.value(f));
        }
        QCOMPARE(arrExportHeader(columns), header);
        QCOMPARE(arrExportLine(columns, row, QStringLiteral("yyyy/MM/dd")), line);
    }

    void ordering()
    {
        ArrOrder o;
        // The default order is by RbTime.
        QCOMPARE(o.field, QStringLiteral("RbTime"));
        // A new field starts ascending; clicking the same field again toggles the direction.
        o = o.clicked("Hr");
        QVERIFY(o.ascending);
        o = o.clicked("Hr");
        QVERIFY(!o.ascending);
        o = o.clicked("Hr");
        QVERIFY(o.ascending);
        o = o.clicked("PageNo");
        QVERIFY(o.ascending);
        QVERIFY(o.statement(arrGridFields()).contains("order by PageNo Asc"));
        // A name that is not a column of the grid never reaches the statement.
        ArrOrder bad;
        bad.field = QStringLiteral("Hr; drop table Arr_tmp");
        // An unknown field falls back to the default RbTime ascending order.
        QVERIFY(bad.statement(arrGridFields()).contains("order by RbTime Asc"));
    }

    void exportFile()
    {
        ShellFixture f;
        QVERIFY(f.start(LanguagePack::English));
        Database &db = f.ctx->db();
        const int hrs[] = {75, 90, 60};
        for (int i = 0; i < 3; ++i)
            QVERIFY(db.exec(QStringLiteral("insert into Arr_tmp (PageNo, ItemNo, RbTime, RWave, RWave_val, Re, Hr, "
                                           "ST, QRS, ResultM) values (:p, :i, :t, 10, 0, 1, :h, 50, 9, 'PVC')"),
                            {{"p", i + 1}, {"i", 2}, {"t", toDbText(kStart.addSecs(30 * i + 4))}, {"h", hrs[i]}}));
        const std::vector<ArrColumn> columns{{"PageNo", "Page"}, {"Hr", "HR"}};
        ArrOrder order;
        // The first click is ascending and the second descending, so the expected page order is 2,
        // 1, 3.
        order = order.clicked("Hr").clicked("Hr"); // descending heart rates
        const QString path = f.home.filePath("events.csv");
        // The result counts the data lines written, not counting the header.
        const Expected<int> written = exportArrList(db, columns, order, "yyyy/MM/dd", path);
        QVERIFY(written);
        QCOMPARE(*written, 3);
        QCOMPARE(readBytes(path), QByteArray(" Page,HR,\n2,90,\n1,75,\n3,60,\n"));
        // A failed write leaves the old file and says why.
        setWriteFaultHook([](const QString &, qint64, WriteStage) { return ENOSPC; });
        const Expected<int> failed = exportArrList(db, columns, ArrOrder(), "yyyy/MM/dd", path);
        setWriteFaultHook(nullptr);
        QVERIFY(!failed);
        QVERIFY(failed.error().message.contains("events.csv"));
        // The earlier file content is unchanged after the failed export.
        QCOMPARE(readBytes(path), QByteArray(" Page,HR,\n2,90,\n1,75,\n3,60,\n"));
    }
};

// The tests create no widgets, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(TstTrendLogic)
#include "tst_trendlogic.moc"
