// What goes into each report, from records written page by page into a real program directory,
// and the preview's rules that need no window.
#include "common/datetimes.h"
#include "records/displaytexts.h"
#include "reportfixture.h"
#include "reports/previewrules.h"
#include "reports/reportcontent.h"
#include "reports/reportsource.h"
#include "spo2/spo2store.h"
#include "viewer/recordopening.h"

#include <QtTest>
#include <cmath>

using namespace mirvale;
using namespace mirvale::test;

// Each slot builds its own ReportFixture with only the records it needs, unlike the CLI test,
// which shares one.
class TstReportContent : public QObject
{
    Q_OBJECT

private:
    // Opens the record and prepares the report. If either step fails, it logs the message and
    // returns an empty ReportContent, so that the caller's next comparison fails with the reason
    // already in the log.
    ReportContent prepared(ReportFixture &f, ReportKind kind, int cure, int page = 1)
    {
        const Expected<ViewerResults> v = f.open(cure, page);
        if (!v) {
            qWarning() << v.error().message;
            return {};
        }
        auto r = prepareReport(kind, *v, f.environment());
        if (!r) {
            qWarning() << r.error().message;
            return {};
        }
        return *r;
    }

private slots:
    // The lists match multiplying by 1.2 or 0.8 and rounding, with limits 500 and 10. For example,
    // 144 × 1.2 = 172.8 gives 173, 432 × 1.2 = 518 is held at 500, and 11 × 0.8 = 8.8 is held at
    // 10. Each list ends with one repeat to show that the limit sticks.
    void zoomSteps_data()
    {
        QTest::addColumn<bool>("in");
        QTest::addColumn<QList<int>>("steps");
        QTest::newRow("in") << true << QList<int>{120, 144, 173, 208, 250, 300, 360, 432, 500, 500};
        QTest::newRow("out") << false << QList<int>{80, 64, 51, 41, 33, 26, 21, 17, 14, 11, 10, 10};
    }
    void zoomSteps()
    {
        QFETCH(bool, in);
        QFETCH(QList<int>, steps);
        int zoom = 100;
        QList<int> seen;
        for (int i = 0; i < steps.size(); ++i) {
            zoom = in ? zoomInPercent(zoom) : zoomOutPercent(zoom);
            seen << zoom;
        }
        QCOMPARE(seen, steps);
    }

    // Page stepping wraps around at both ends, and a one-page report stays on page 1. pagesText
    // gives "current/total" and is empty when there is only one page.
    void navigation()
    {
        QCOMPARE(nextPage(3, 3), 1);
        QCOMPARE(nextPage(1, 3), 2);
        QCOMPARE(previousPage(1, 3), 3);
        QCOMPARE(previousPage(2, 3), 1);
        QCOMPARE(nextPage(1, 1), 1);
        QCOMPARE(pagesText(1, 1), QString());
        QCOMPARE(pagesText(2, 5), QStringLiteral("2/5"));
    }

    // Trailing ".jpg" suffixes in any mix of case are all removed and one lowercase ".jpg" is
    // added. Any other extension is kept and gets ".jpg" after it.
    void jpegName_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("saved");
        QTest::newRow("doubled") << "/pic/report.JPG.jpg"
                                 << "/pic/report.jpg";
        QTest::newRow("plain") << "/pic/report"
                               << "/pic/report.jpg";
        QTest::newRow("mixed case repeated") << "a.jpg.Jpg.jPG"
                                             << "a.jpg";
        QTest::newRow("other extension kept") << "scan.png"
                                              << "scan.png.jpg";
    }
    void jpegName()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, saved);
        QCOMPARE(jpegFileName(chosen), saved);
    }

    // The values fit 15 single-lead pages or 3 three-lead pages per printed page: 15 gives 1 and
    // 16 gives 2, while 6 three-lead pages give 2.
    void expectedPages_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<bool>("threeLead");
        QTest::addColumn<int>("expected");
        QTest::newRow("7 single-lead") << 7 << false << 1;
        QTest::newRow("15 single-lead") << 15 << false << 1;
        QTest::newRow("16 single-lead") << 16 << false << 2;
        QTest::newRow("6 three-lead") << 6 << true << 2;
        QTest::newRow("1 three-lead") << 1 << true << 1;
    }
    void expectedPages()
    {
        QFETCH(int, pages);
        QFETCH(bool, threeLead);
        QFETCH(int, expected);
        QCOMPARE(allPagesExpectedPages(pages, threeLead), expected);
    }

    // 30 events fill one printed page, so 31 need 2 and 61 need 3.
    void desaturationPages()
    {
        QCOMPARE(desaturationExpectedPages(30), 1);
        QCOMPARE(desaturationExpectedPages(31), 2);
        QCOMPARE(desaturationExpectedPages(61), 3);
    }

    // 65 / 1.70² = 22.49, which is shown as "BMI = 22.5". A height of 0 or a weight that is not a
    // number leaves the label empty.
    void patientHeader_data()
    {
        QTest::addColumn<QString>("height");
        QTest::addColumn<QString>("weight");
        QTest::addColumn<QString>("bmi");
        QTest::newRow("both given") << "170"
                                    << "65"
                                    << "BMI = 22.5";
        QTest::newRow("height 0") << "0"
                                  << "65"
                                  << "";
        QTest::newRow("weight not a number") << "170"
                                             << "heavy"
                                             << "";
    }
    void patientHeader()
    {
        QFETCH(QString, height);
        QFETCH(QString, weight);
        QFETCH(QString, bmi);
        ReportFixture f;
        // The height and weight from the data row are stored with the patient before the report is
        // prepared.
        QVERIFY(f.startWithPatient(2, height, weight));
        const int cure = f.addPagedRecord(1, 1);
        const ReportContent r = prepared(f, ReportKind::WavePage, cure);
        QCOMPARE(r.text(QStringLiteral("lblBMI")), bmi);
        QCOMPARE(r.text(QStringLiteral("QRLab_Caseno")), QStringLiteral("P-1"));
        QCOMPARE(r.text(QStringLiteral("QRLab_Name")), QStringLiteral("Ann Lee"));
        // Sex 1 is shown with the "sexF" text.
        QCOMPARE(r.text(QStringLiteral("QRLab_Sex")), f.ctx->lang.text(QStringLiteral("sexF")));
        QCOMPARE(r.text(QStringLiteral("QRLab_Age")), QStringLiteral("54"));
        // The print time comes from environment().now, whose time is 03:04:05.
        QVERIFY(r.text(QStringLiteral("QRLab_PrTime")).endsWith(QStringLiteral("  03:04:05")));
        // Compared as a literal, so this title depends on the language that startWithPatient(2)
        // selects.
        QCOMPARE(r.text(QStringLiteral("QRLabel1")), QStringLiteral("ECG Waveform Record"));
    }

    // Three-lead modes 3 and 2 give three rows, each labelled "Page i of 3 ". Single-lead mode 5
    // gives one unlabelled row whose three strips are offsets 0, 1500 and 3000 into the samples.
    void wavePageRows_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("pageTexts");
        QTest::addColumn<QList<int>>("offsets");
        QTest::newRow("three-lead continuous")
            << 3 << 3 << QStringList{"Page 1 of 3 ", "Page 2 of 3 ", "Page 3 of 3 "} << QList<int>{0, 0, 0};
        QTest::newRow("three-lead 30 s") << 2 << 3 << QStringList{"Page 1 of 3 ", "Page 2 of 3 ", "Page 3 of 3 "}
                                         << QList<int>{0, 0, 0};
        QTest::newRow("single-lead") << 5 << 1 << QStringList{""} << QList<int>{0, 1500, 3000};
    }
    void wavePageRows()
    {
        QFETCH(int, mode);
        QFETCH(int, rows);
        QFETCH(QStringList, pageTexts);
        QFETCH(QList<int>, offsets);
        ReportFixture f;
        QVERIFY(f.startWithPatient(2));
        // Mode 2 gets a one-page record opened at page 1. The others get 4 pages and are opened at
        // page 2, which is why pageStart below is 30 s after the record start.
        const int cure = f.addPagedRecord(mode, mode == 2 ? 1 : 4);
        const ReportContent r = prepared(f, ReportKind::WavePage, cure, mode == 2 ? 1 : 2);
        QCOMPARE(static_cast<int>(r.rows.size()), rows);
        QCOMPARE(r.expectedPages, rows);
        for (int i = 0; i < rows; ++i) {
            const ReportRow &row = r.rows[static_cast<size_t>(i)];
            QCOMPARE(row.texts.value(QStringLiteral("lblPage")), pageTexts[i]);
            QCOMPARE(static_cast<int>(row.strips.size()), 3);
            for (int k = 0; k < 3; ++k) {
                QCOMPARE(static_cast<int>(row.strips[static_cast<size_t>(k)].samples.size()), 1500);
                // In three-lead rows all three strips share the row's offset, i × 1500.
                // Single-lead strips take the offsets from the data row.
                const int expectedOffset = rows == 3 ? i * 1500 : offsets[k];
                QCOMPARE(row.strips[static_cast<size_t>(k)].rowOffset, expectedOffset);
            }
            // Each printed page starts 10 seconds after the previous one, from the page shown.
            const QDateTime pageStart = kReportStart.addSecs(mode == 2 ? 0 : 30);
            QVERIFY2(row.texts.value(QStringLiteral("QRDB_KSTime"))
                         .endsWith(pageStart.addSecs(10LL * i).toString(QStringLiteral("HH:mm:ss"))),
                     qPrintable(row.texts.value(QStringLiteral("QRDB_KSTime"))));
        }
        const bool threeLead = rows == 3;
        // Only three-lead reports fill this label, with " II".
        QCOMPARE(r.text(QStringLiteral("QRLabel12")), threeLead ? QStringLiteral(" II") : QString());
        // Three-lead continuous and single-lead continuous records print no result line.
        QCOMPARE(r.text(QStringLiteral("QRLab_rus")).isEmpty(), mode != 2);
        QCOMPARE(r.text(QStringLiteral("QRLabel8")).isEmpty(), mode != 2);
    }

    void wavePageLeadAndLiveRecord()
    {
        ReportFixture f;
        QVERIFY(f.startWithPatient(2));
        // The second record is family 11 with RecordType 1, meaning live. Its lead label, QRLabel7
        // and heart rate are all left empty.
        const int typeD = f.addPagedRecord(5, 2);
        const int liveB = f.addPagedRecord(5, 2, 11, false, 1);
        const ReportContent d = prepared(f, ReportKind::WavePage, typeD);
        QCOMPARE(d.text(QStringLiteral("QRLabel11")), QStringLiteral("V"));
        // The heart rate is taken from the first page header, which the fixture sets to 70 + 0 %
        // 10 = 70.
        QCOMPARE(d.text(QStringLiteral("QRLab_Hr")), QStringLiteral("70"));
        const ReportContent b = prepared(f, ReportKind::WavePage, liveB);
        QCOMPARE(b.text(QStringLiteral("QRLabel11")), QString());
        QCOMPARE(b.text(QStringLiteral("QRLabel7")), QString());
        QCOMPARE(b.text(QStringLiteral("QRLab_Hr")), QString());
    }

    // Every record page becomes one row, but the printed page count follows allPagesExpectedPages.
    // Each row carries the page's number, its start (30 s per page after the record start) and its
    // header heart rate, 70 + i % 10.
    void allPagesRows_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("strips");
        QTest::newRow("7 single-lead pages") << 5 << 7 << 1 << 1;
        QTest::newRow("16 single-lead pages") << 5 << 16 << 2 << 1;
        QTest::newRow("mode 3, 6 pages") << 3 << 6 << 2 << 3;
        QTest::newRow("mode 2, one page") << 2 << 1 << 1 << 3;
    }
    void allPagesRows()
    {
        QFETCH(int, mode);
        QFETCH(int, pages);
        QFETCH(int, expected);
        QFETCH(int, strips);
        ReportFixture f;
        QVERIFY(f.startWithPatient(2));
        const int cure = f.addPagedRecord(mode, pages);
        const ReportContent r = prepared(f, ReportKind::AllPages, cure);
        QCOMPARE(static_cast<int>(r.rows.size()), pages);
        QCOMPARE(r.expectedPages, expected);
        for (int i = 0; i < pages; ++i) {
            const ReportRow &row = r.rows[static_cast<size_t>(i)];
            QCOMPARE(row.texts.value(QStringLiteral("QRDBitemNo")), QString::number(i + 1));
            QCOMPARE(row.texts.value(QStringLiteral("QRDB_KSTime2")),
                     kReportStart.addSecs(30LL * i).toString(QStringLiteral("HH:mm:ss")));
            QCOMPARE(row.texts.value(QStringLiteral("QRDBHr")), QString::number(70 + i % 10));
            QCOMPARE(static_cast<int>(row.strips.size()), strips);
            // Each strip holds a whole page: 4500 samples, against the 1500 of one waveform-page
            // strip.
            QCOMPARE(static_cast<int>(row.strips.front().samples.size()), 4500);
        }
        // QRLabel13 is empty exactly when the rows have one strip, that is, for single-lead
        // records.
        QCOMPARE(r.text(QStringLiteral("QRLabel13")).isEmpty(), strips == 1);
    }

    // For a live family 11 record, the rows have no QRDBHr key at all, not an empty value.
    void allPagesLiveRecordHasNoHeartRate()
    {
        ReportFixture f;
        QVERIFY(f.startWithPatient(2));
        const int cure = f.addPagedRecord(5, 3, 11, false, 1);
        const ReportContent r = prepared(f, ReportKind::AllPages, cure);
        QCOMPARE(static_cast<int>(r.rows.size()), 3);
        QCOMPARE(r.text(QStringLiteral("QRLabel7")), QString());
        for (const ReportRow &row : r.rows)
            QVERIFY(!row.texts.contains(QStringLiteral("QRDBHr")));
    }

    void missingRecordFileIsRefused()
    {
        ReportFixture f;
        QVERIFY(f.startWithPatient(2));
        // withFile false writes the row but not the file, so opening fails and the message names
        // the missing "rec-1.dat".
        const int cure = f.addPagedRecord(5, 3, 13, false, 0, false);
        const Expected<ViewerResults> v = f.open(cure);
        QVERIFY(!v);
        QVERIFY2(v.error().message.contains(QStringLiteral("rec-1.dat")), qPrintable(v.error().message));
    }

    void spo2ReportsNeedSpo2Data()
    {
        ReportFixture f;
        QVERIFY(f.startWithPatient(2));
        const int plain = f.addPagedRecord(5, 3);
        const Expected<ViewerResults> v = f.open(plain);
        QVERIFY(v);
        // Both SpO2 kinds are refused with ReportRefusal::NoSpo2, so a caller can tell this case
        // apart from other failures.
        for (const ReportKind kind : {ReportKind::Spo2, ReportKind::Desaturation}) {
            const auto r = prepareReport(kind, *v, f.environment());
            QVERIFY(!r);
            QCOMPARE(r.error().refusal, ReportRefusal::NoSpo2);
        }
    }

    void desaturationReportNeedsEvents()
    {
        ReportFixture f;
        QVERIFY(f.startWithPatient(2));
        // SpO2 data with dips turned off: every reading is 97, so there is no desaturation event.
        // The desaturation report is refused with NoEvents and the "noSpo2E" text.
        const int flat = f.addPagedRecord(5, 3, 13, true, 0, true, false);
        const Expected<ViewerResults> v = f.open(flat);
        QVERIFY(v);
        QVERIFY(v->spo2Page);
        const auto r = prepareReport(ReportKind::Desaturation, *v, f.environment());
        QVERIFY(!r);
        QCOMPARE(r.error().refusal, ReportRefusal::NoEvents);
        QCOMPARE(r.error().message, f.ctx->lang.text(QStringLiteral("noSpo2E")));
        // The SpO2 report itself is made: the record has SpO2 data.
        QVERIFY(prepareReport(ReportKind::Spo2, *v, f.environment()));
    }

    void desaturationRows()
    {
        ReportFixture f;
        QVERIFY(f.startWithPatient(2));
        // One dip per page over 31 pages gives 31 event rows and two printed pages.
        const int cure = f.addPagedRecord(5, 31, 13, true);
        const ReportContent r = prepared(f, ReportKind::Desaturation, cure);
        QCOMPARE(static_cast<int>(r.rows.size()), 31);
        QCOMPARE(r.expectedPages, 2);
        const ReportRow &first = r.rows.front();
        QCOMPARE(first.texts.value(QStringLiteral("QdbNo")), QStringLiteral("1"));
        // The readings at seconds 10 to 21 of each page are 88, so the lowest value is 88.
        QCOMPARE(first.texts.value(QStringLiteral("QdbLow")), QStringLiteral("88"));
        // The event starts at its base reading, the last 97 % before the fall.
        QVERIFY2(first.texts.value(QStringLiteral("QdbStart")).endsWith(QStringLiteral(" 09:15:09")),
                 qPrintable(first.texts.value(QStringLiteral("QdbStart"))));
        // Only the length of the duration text is checked here, eight characters.
        QCOMPARE(first.texts.value(QStringLiteral("QdbDuration")).size(), 8);
        // The total is 31 pages × 30 s = 930 s, shown as "00:15:30" after the day count 0.
        QCOMPARE(r.text(QStringLiteral("QRLab_TDuration")), QStringLiteral("0  00:15:30"));
    }

    void spo2Statistics()
    {
        ReportFixture f;
        QVERIFY(f.startWithPatient(2));
        // Four SpO2 pages, each with one dip from 97 to 88 and a pulse of 70.
        const int cure = f.addPagedRecord(5, 4, 13, true);
        const ReportContent r = prepared(f, ReportKind::Spo2, cure);
        QCOMPARE(r.text(QStringLiteral("lblSpo2MaxVal")), QStringLiteral("97"));
        QCOMPARE(r.text(QStringLiteral("lblSpo2MinVal")), QStringLiteral("88"));
        QCOMPARE(r.text(QStringLiteral("lblSeCntVal")), QStringLiteral("4"));
        QCOMPARE(r.text(QStringLiteral("lblPrAvgVal")), QStringLiteral("70"));
        QVERIFY(r.text(QStringLiteral("QRLab_Se")).contains(QStringLiteral(" 6 ")));
        QVERIFY(r.text(QStringLiteral("lblSpo2levelPct")).contains(QStringLiteral(" 88 ")));
        // The line of the common scoring rules, labelled by its rule, with the same nadir.
        const QString scoring = r.text(QStringLiteral("QRLab_Scoring"));
        QVERIFY2(scoring.startsWith(f.ctx->lang.text(QStringLiteral("Form_repSpo2"), QStringLiteral("QRLab_Scoring"))),
                 qPrintable(scoring));
        QVERIFY2(scoring.contains(QStringLiteral("ODI 3 %: ")) && scoring.contains(QStringLiteral("ODI 4 %: ")) &&
                     scoring.contains(QStringLiteral(" /h (")) && scoring.contains(QStringLiteral("Nadir: 88 %")),
                 qPrintable(scoring));
        for (int i = 0; i < 4; ++i)
            QVERIFY(r.charts[static_cast<size_t>(i)].has_value());
        // One SpO2 reading per second over 4 pages × 30 s gives 120 chart values. The desaturation
        // chart has one mark per event, 4 in all.
        QCOMPARE(r.charts[0]->y.size(), size_t(120));
        QCOMPARE(r.charts[2]->x.size(), size_t(4)); // one desaturation mark per page
    }

    void spo2TimesAsTheTrendPageHasThem_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("shiftSeconds");
        // Only the version changes between the rows. For "1.2" the fixture dates the row by its
        // last page, yet the expected record start is 30 s before the first page's time.
        QTest::newRow("2.21") << "2.21" << 0;
        QTest::newRow("1.2: the record starts 30 s before its first page's time") << "1.2" << -30;
    }

    // The SpO2 series of a report has the trend page's times: from the record start T0.
    void spo2TimesAsTheTrendPageHasThem()
    {
        QFETCH(QString, version);
        QFETCH(int, shiftSeconds);
        ReportFixture f;
        QVERIFY(f.startWithPatient(2));
        const int cure = f.addPagedRecord(5, 4, 13, true, 0, true, true, version);
        const Expected<ViewerResults> v = f.open(cure);
        QVERIFY2(v, qPrintable(v ? QString() : v.error().message));
        // toDayCount gives time as days, so one second is 1/86400. The tolerance of 1e-9 days is
        // about 86 µs.
        const double t0 = toDayCount(kReportStart.addSecs(shiftSeconds));
        QVERIFY(std::fabs(v->recordStart - t0) < 1e-9);
        QCOMPARE(v->spo2.times.size(), size_t(120));
        QVERIFY(std::fabs(v->spo2.times.front() - t0) < 1e-9);
        // The SpO2 window ends 120 readings of one second each after T0.
        QVERIFY(std::fabs(v->spo2Window.end - (t0 + 120.0 / 86400.0)) < 1e-9);
        // The first desaturation starts at its base reading, second 9 of the first page.
        QVERIFY(!v->eventRows.empty());
        // The base reading of the first event is second 9, the last 97 before the readings of 88
        // that start at second 10.
        QVERIFY(std::fabs(v->eventRows.front().startTime - (t0 + 9.0 / 86400.0)) < 1e-9);
    }

    // A report asked for from the window prints the trend windows in view and the SpO2 page's
    // own analysis of its window; EventInfo_Table stays as that analysis left it.
    void spo2ReportPrintsTheWindowInView()
    {
        ReportFixture f;
        QVERIFY(f.startWithPatient(2));
        const int cure = f.addPagedRecord(5, 4, 13, true);
        const Expected<ViewerResults> whole = f.open(cure);
        QVERIFY2(whole, qPrintable(whole ? QString() : whole.error().message));
        QCOMPARE(whole->analysis.seCount(), 4);

        // Trend times are in days, so this is one second in the same unit.
        const double second = 1.0 / 86400.0;
        const double first = whole->spo2.times.front();
        ShownTrends shown;
        // Limits the heart-rate and SpO2 windows to the first 60 s, which is two pages and
        // therefore two of the four dips.
        shown.heartRateWindow = TrendWindow::whole(whole->recordStart, whole->recordStart + 60 * second);
        shown.eventWindow = whole->eventWindow;
        shown.spo2Window = TrendWindow::whole(first, first + 60 * second);
        shown.thresholds = whole->thresholds;
        shown.analysis = analyseSpo2Events(whole->spo2, first, first + 60 * second, shown.thresholds);
        QCOMPARE(shown.analysis->seCount(), 2);
        // Stores the window's two events in EventInfo_Table for patient 1, as the SpO2 page's own
        // analysis would.
        QVERIFY(storeSpo2Events(f.ctx->db(), 1, QStringLiteral("Ann Lee"), shown.analysis->rows));

        const TUserRec patient = whole->patient;
        const OpenedRecord opened = openRecord(f.ctx->db(), f.ctx->dir, f.ctx->lang, whole->record,
                                               patientNodeText(patient), f.ctx->dates.display);
        // viewerResultsOf builds results from the shown trends rather than the whole record, so
        // the windows, analysis and event rows must all match shown.
        const Expected<ViewerResults> v =
            viewerResultsOf(f.ctx->db(), f.ctx->dir, whole->record, opened, whole->scan, shown);
        QVERIFY2(v, qPrintable(v ? QString() : v.error().message));
        QCOMPARE(v->analysis.seCount(), 2);
        QCOMPARE(v->spo2Window.end, shown.spo2Window.end);
        QCOMPARE(v->heartRateWindow.end, shown.heartRateWindow.end);
        QCOMPARE(v->eventRows.size(), size_t(2));
        const auto r = prepareReport(ReportKind::Spo2, *v, f.environment());
        QVERIFY(r);
        // Both reports use the window's analysis: an event count of 2 and two desaturation rows,
        // not 4.
        QCOMPARE(r->text(QStringLiteral("lblSeCntVal")), QStringLiteral("2"));
        const auto desat = prepareReport(ReportKind::Desaturation, *v, f.environment());
        QVERIFY(desat);
        QCOMPARE(desat->rows.size(), size_t(2));
    }

    void analysisFigures()
    {
        ReportFixture f;
        QVERIFY(f.startWithPatient(2));
        const int cure = f.addPagedRecord(5, 3);
        // Three pages with no SpO2: only the heart-rate trend and the page findings feed the
        // analysis.
        const ReportContent r = prepared(f, ReportKind::Analysis, cure);
        // Trend readings 70 + (k + i) % 8 over pages 0..2: from 70 to 77.
        QCOMPARE(r.text(QStringLiteral("lblHrMinVal")), QStringLiteral("70"));
        QCOMPARE(r.text(QStringLiteral("lblHrMaxVal")), QStringLiteral("77"));
        QCOMPARE(r.text(QStringLiteral("QRLabel15")), f.ctx->lang.text(QStringLiteral("Vpc_Type_LXall1")));
        QCOMPARE(r.text(QStringLiteral("QRLabel33")), f.ctx->lang.text(QStringLiteral("stNo")));
        QCOMPARE(r.text(QStringLiteral("QRLabel24")), f.ctx->lang.text(QStringLiteral("Vpc_Type_LXall7")));
        QVERIFY(r.charts[0]);
        // Three pages with six trend readings each give 18 chart values.
        QCOMPARE(r.charts[0]->y.size(), size_t(18));
        // The end time is the 09:15:00 start plus 3 × 30 s.
        QVERIFY(r.text(QStringLiteral("qrlEndTime")).endsWith(QStringLiteral("09:16:30")));
    }

    void eventCounts()
    {
        ReportFixture f;
        QVERIFY(f.startWithPatient(2));
        // The fixture flags a code-1 beat on every page where k % 3 == 0. Of six pages, those are
        // k = 0 and 3, so the count is 2 and the chart has two x values.
        const int cure = f.addPagedRecord(5, 6); // a finding of code 1 on pages 1 and 4
        const ReportContent r = prepared(f, ReportKind::Events, cure);
        QCOMPARE(r.text(QStringLiteral("evCount1")), QStringLiteral("2"));
        QCOMPARE(r.text(QStringLiteral("evCount2")), QStringLiteral("0"));
        QVERIFY(r.text(QStringLiteral("evName1")).startsWith(QStringLiteral(" 1.  ")));
        // For family 13 records, rows 12 to 16 of the event list have neither a name nor a count.
        QCOMPARE(r.text(QStringLiteral("evName12")), QString()); // type D: rows 12 to 16 empty
        QCOMPARE(r.text(QStringLiteral("evCount16")), QString());
        QVERIFY(r.charts[0]);
        QCOMPARE(r.charts[0]->yMax, 11.0);
        QCOMPARE(r.charts[0]->x.size(), size_t(2));
    }
};

// Runs the slots without a GUI application object.
QTEST_GUILESS_MAIN(TstReportContent)
#include "tst_reportcontent.moc"
