// The trend pages of the main window: the heart-rate trend with its statistics and variability,
// the event chart with the event list, totals and the list window, the SpO2 and pulse-rate
// trends with the event strips, the range boxes, scroll bars, cursors and the jump to the ECG,
// the event settings dialog, and screenshots of what a user sees.
#include "common/backgroundjob.h"
#include "common/datetimes.h"
#include "common/fileutil.h"
#include "common/inifile.h"
#include "settings/ui/messages.h"
#include "shell/windowtestutil.h"
#include "spo2/ui/tform_eventset.h"
#include "viewer/ui/hrvexportui.h"
#include "viewer/ui/pagebar.h"
#include "viewer/ui/recordviewer.h"
#include "viewer/ui/spo2scoringbox.h"
#include "viewer/ui/tform_arr.h"
#include "viewer/ui/trendchart.h"
#include "viewer/spo2eventrun.h"
#include "viewer/ui/eventtrendpage.h"
#include "viewer/ui/hrtrendpage.h"
#include "viewer/ui/spo2trendpage.h"
#include "viewer/ui/trendpages.h"
#include "viewerfixture.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QValueAxis>
#include <QtTest>

using namespace mirvale;
using namespace mirvale::test;

namespace {

const QDateTime kStart(QDate(2024, 3, 5), QTime(9, 15, 0));
constexpr double kSecond = 1.0 / 86400.0;

// SpO2 97 with a fall to 89 at seconds 100-135 and to 85 at 400-430; pulse rate 70 with a rise
// to 88 at seconds 300-320.
int spo2At(int s)
{
    if (s >= 100 && s <= 135)
        return 89;
    if (s >= 400 && s <= 430)
        return 85;
    return 97;
}
int prAt(int s)
{
    return s >= 300 && s <= 320 ? 88 : 70;
}

PagePlan trendPage(int k, bool spo2)
{
    PagePlan p;
    p.beats = regularBeats(40 + (k % 5) * 7, 120);
    p.heartRate = static_cast<quint8>(72 + k % 6);
    p.leadCode = 1;
    p.beats[3].code = 1;
    p.beats[3].flagged = true;
    p.beats[9].code = static_cast<quint8>(k % 3 == 0 ? 3 : 7);
    p.beats[9].flagged = true;
    p.beats[9].heartRate = static_cast<quint8>(90 + k);
    for (int i = 0; i < 6; ++i)
        p.trend[static_cast<size_t>(i)] = static_cast<quint8>(k == 2 && i == 1 ? 0 : 68 + (k * 6 + i) % 17);
    if (spo2)
        for (int i = 0; i < 30; ++i) {
            p.spo2[static_cast<size_t>(i)] = static_cast<quint8>(spo2At(30 * k + i));
            p.pulseRate[static_cast<size_t>(i)] = static_cast<quint8>(prAt(30 * k + i));
        }
    return p;
}

} // namespace

class TstTrendPages : public QObject
{
    Q_OBJECT

private:
    static bool addRecord(ShellFixture &fx, int cureNo, int mode, int family, int pages, bool spo2)
    {
        RecordRow r = recordRow(cureNo, 1, kStart.addSecs(3600 * cureNo), 30 * pages, mode, family);
        r.fileName = QStringLiteral("rec-%1").arg(cureNo);
        r.spo2 = spo2 ? 1 : 0;
        QByteArray bytes;
        const QDateTime start = r.start;
        for (int k = 0; k < pages; ++k) {
            PagePlan plan = trendPage(k, spo2);
            plan.family = family;
            bytes += makePage(mode, start.addSecs(30 * k), plan);
        }
        return fx.addRecord(r) && writeBytes(fx.ctx->dir.patientDir(QStringLiteral("P-1")) + QLatin1Char('/') +
                                                 r.fileName + QStringLiteral(".dat"),
                                             bytes);
    }

    static bool prepare(ShellFixture &fx, int language)
    {
        if (!fx.start(language))
            return false;
        PatientRow a;
        a.indexNo = 1;
        a.caseId = QStringLiteral("P-1");
        a.name = QStringLiteral("Ann");
        return fx.addPatient(a) && addRecord(fx, 1, 5, 13, 20, true) && addRecord(fx, 2, 5, 11, 4, false) &&
               addRecord(fx, 3, 1, 13, 1, false);
    }

    static QTreeWidgetItem *recordNode(TForm_Main &w, int cureNo)
    {
        QTreeWidgetItem *patient = opened(patientNode(w, QStringLiteral("P-1")));
        for (int i = 0; patient && i < patient->childCount(); ++i)
            if (TForm_Main::recordOf(patient->child(i)).CureNo == cureNo)
                return patient->child(i);
        return nullptr;
    }

    static bool openRecord(TForm_Main &w, int cureNo)
    {
        if (!selectNode(w, recordNode(w, cureNo)))
            return false;
        return settled(w);
    }

    // The event scan, the variability and the SpO2 files of the open record are done.
    static bool settled(TForm_Main &w)
    {
        auto *hrv = w.findChild<BackgroundJob *>(QStringLiteral("hrvJob"));
        auto *files = w.findChild<BackgroundJob *>(QStringLiteral("spo2FilesJob"));
        return hrv && files && QTest::qWaitFor([&] { return !w.viewer()->scanRunning() && !hrv->isBusy() && !files->isBusy(); }, 30000);
    }
    static bool hrvShown(TForm_Main &w) { return settled(w) && w.trends()->heartRatePage()->lastHrv().has_value(); }

    template <typename T> static T *at(TForm_Main &w, const char *name) { return child<T>(&w, name); }
    static QLabel *text(TForm_Main &w, const char *name) { return child<QLabel>(&w, name); }
    static TrendChartView *chart(TForm_Main &w, const char *name) { return child<TrendChartView>(&w, name); }
    static QTableView *eventGrid(TForm_Main &w)
    {
        return child<QTableView>(child<QWidget>(&w, "Tab_ARR"), "DBGrid_Arr");
    }

    static QTabWidget *pages(TForm_Main &w) { return child<QTabWidget>(&w, "PageControl3"); }
    static void showPage(TForm_Main &w, const char *name)
    {
        pages(w)->setCurrentWidget(child<QWidget>(&w, name));
        QTest::qWait(30); // the charts' layout
    }

    static int count(ShellFixture &fx, const QString &table)
    {
        return fx.ctx->db().scalar(QStringLiteral("select count(*) from ") + table).toInt();
    }

    static double t0(int cureNo) { return toDayCount(kStart.addSecs(3600 * cureNo)); }

private slots:
    void initTestCase() { Messages::setUnattended(true); }

    void trendsOfAnSpo2Record()
    {
        ShellFixture fx;
        QVERIFY(prepare(fx, LanguagePack::English));
        auto w = showMainWindow(*fx.ctx);
        QVERIFY(w);
        QVERIFY(openRecord(*w, 1));
        TrendPages *t = w->trends();
        QTabWidget *pc = pages(*w);
        for (const char *name : {"Tab_HR", "Tab_ARR", "Tab_Spo2"})
            QVERIFY(pc->isTabVisible(pc->indexOf(child<QWidget>(w.get(), name))));
        QVERIFY(t->trendsLoaded());
        QCOMPARE(chart(*w, "trend_chart")->pointCount(), 120);
        QCOMPARE(chart(*w, "Chart1")->pointCount(), 600);
        QCOMPARE(chart(*w, "Chart2")->pointCount(), 600);
        // The whole record in view, the last range item chosen, the scroll bar at 1 of 1.
        for (const auto &[range, scroll] : {std::pair{"cboRangeHR", "scrbRangeHR"}, std::pair{"cboRangeEV", "scrbRangeEV"},
                                            std::pair{"cboRange", "scrbRange"}}) {
            auto *box = at<QComboBox>(*w, range);
            QCOMPARE(box->currentIndex(), box->count() - 1);
            QCOMPARE(box->currentText(), QStringLiteral("All"));
            QCOMPARE(at<QScrollBar>(*w, scroll)->maximum(), 1);
        }
        QVERIFY(std::fabs(chart(*w, "trend_chart")->windowStart() - t0(1)) < 1e-9);
        QVERIFY(std::fabs(chart(*w, "trend_chart")->windowEnd() - (t0(1) + 600 * kSecond)) < 1e-9);
        QCOMPARE(text(*w, "lbl_TrendHr")->text(), QStringLiteral("68"));
        // The statistics of the visible points (a 0 reading counts as the minimum).
        QCOMPARE(text(*w, "lblHrMinVal")->text(), QStringLiteral("0"));
        QCOMPARE(text(*w, "lblHrMaxVal")->text(), QStringLiteral("84"));
        const std::optional<HrvFigures> &hrv = t->heartRatePage()->lastHrv();
        QVERIFY(hrv);
        QVERIFY(hrv->nnCount > 0);
        QVERIFY(text(*w, "lblMeanNNVal")->text().endsWith(QStringLiteral(" ms")));
        QVERIFY(hrv->meanNn > 700 && hrv->meanNn < 820);
        // The events of the whole record: two desaturations (the second below 88) and one
        // pulse-rate event, each SE with a table row and a marker.
        QVERIFY(t->lastAnalysis());
        QCOMPARE(t->lastAnalysis()->seCount(), 2);
        QCOMPARE(t->lastAnalysis()->peCount(), 1);
        QCOMPARE(text(*w, "lblSeCntVal")->text(), QStringLiteral("2"));
        QCOMPARE(text(*w, "lblPeCntVal")->text(), QStringLiteral("1"));
        QCOMPARE(text(*w, "lblSelevelCntVal")->text(), QStringLiteral("1"));
        // Beside them the figures of the common scoring rules, of the same window.
        const DesatScoring &scoring = t->lastAnalysis()->scoring;
        QVERIFY(scoring.scored);
        QVERIFY(scoring.events4.size() <= scoring.events3.size());
        const DesatScoringTexts texts = desatScoringTexts(scoring);
        auto *box = w->findChild<Spo2ScoringBox *>();
        QVERIFY(box);
        QCOMPARE(box->lblOdi3Val->text(), texts.odi3);
        QCOMPARE(box->lblOdi4Val->text(), texts.odi4);
        QCOMPARE(box->lblT90Val->text(), texts.t90);
        QCOMPARE(box->lblNadirVal->text(), text(*w, "lblSpo2MinVal")->text() + QStringLiteral(" %"));
        QCOMPARE(box->lblSpo2MeanVal->text(), texts.mean);
        QCOMPARE(chart(*w, "Chart4")->pointCount(), 2);
        QCOMPARE(chart(*w, "Chart5")->pointCount(), 1);
        QCOMPARE(count(fx, QStringLiteral("EventInfo_Table")), 2);
        QCOMPARE(fx.ctx->db().scalar(QStringLiteral("select Low from EventInfo_Table where EventNo=2")).toInt(), 85);
        QVERIFY(QFile::exists(fx.ctx->dir.temp() + QStringLiteral("/reportSE.csv")));
        QVERIFY(QFile::exists(fx.ctx->dir.temp() + QStringLiteral("/reportPE.csv")));
        QVERIFY(at<QPushButton>(*w, "btnSpo2Desc")->isEnabled());
        // The presence grid names the classes.
        auto *presence = at<QTableWidget>(*w, "RzSG_ARR");
        QCOMPARE(presence->item(0, 0)->text(), fx.ctx->lang.text(QStringLiteral("ArrTitle")));
        QCOMPARE(presence->item(1, 0)->text(), fx.ctx->lang.text(QStringLiteral("Vpc_Type_LXall1")));
        QVERIFY(presence->item(1, 1));

        // A single-page record hides the trend pages.
        QVERIFY(openRecord(*w, 3));
        QVERIFY(!pc->isTabVisible(pc->indexOf(child<QWidget>(w.get(), "Tab_HR"))));
        QVERIFY(!t->trendsLoaded());
    }

    void hrvExportOfTheWindow()
    {
        ShellFixture fx;
        QVERIFY(prepare(fx, LanguagePack::English));
        auto w = showMainWindow(*fx.ctx);
        QVERIFY(w);
        QVERIFY(openRecord(*w, 1));
        HeartRateTrendPage *hr = w->trends()->heartRatePage();
        showPage(*w, "Tab_HR");
        QVERIFY(hrvShown(*w));
        QVERIFY(at<QPushButton>(*w, "btnHrvExport")->isVisible());
        // The window in view, written through the checked write; ".csv" added to a bare name.
        QTemporaryDir out;
        const int beats = exportHrvTo(w.get(), *fx.ctx, hr->hrvExportWindow(), out.filePath(QStringLiteral("hrv")));
        QVERIFY(beats > 0);
        QFile file(out.filePath(QStringLiteral("hrv.csv")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        // The figures are those the page shows, from the same computation.
        const HrvFigures &f = *hr->lastHrv();
        QCOMPARE(lines.at(2), QStringLiteral("beats,%1").arg(beats));
        QCOMPARE(lines.at(3), QStringLiteral("nn_intervals,%1").arg(f.nnCount));
        QCOMPARE(lines.at(5), QStringLiteral("mean_nn_ms,") + QString::number(f.meanNn, 'f', 1));
        QCOMPARE(text(*w, "lblMeanNNVal")->text(), QString::number(f.meanNn, 'f', 0) + QStringLiteral(" ms"));
        QCOMPARE(lines.at(10), QStringLiteral("time,rr_ms,class,included,reason"));
        QCOMPARE(lines.size(), 11 + beats + 1);
        int included = 0;
        for (int i = 11; i < 11 + beats; ++i)
            included += lines.at(i).split(QLatin1Char(',')).at(3) == QLatin1String("yes");
        QCOMPARE(included, f.nnCount);
        // A narrower window exports its own pages only.
        at<QComboBox>(*w, "cboRangeHR")->setCurrentIndex(1); // 5 minutes
        QVERIFY(hrvShown(*w));
        const int fewer = exportHrvTo(w.get(), *fx.ctx, hr->hrvExportWindow(), out.filePath(QStringLiteral("five.csv")));
        QVERIFY(fewer > 0 && fewer < beats);
        // A file that cannot be written is reported, and nothing is left.
        Messages::clearHistory();
        QCOMPARE(exportHrvTo(w.get(), *fx.ctx, hr->hrvExportWindow(), out.filePath(QStringLiteral("none/x.csv"))), -1);
        QVERIFY(!Messages::history().isEmpty());
        QVERIFY(!QFile::exists(out.filePath(QStringLiteral("none/x.csv"))));
    }

    void tempDirectoryCannotBeMade()
    {
        ShellFixture fx;
        QVERIFY(prepare(fx, LanguagePack::English));
        // A file where the temp directory belongs.
        QDir().rmdir(fx.ctx->dir.temp());
        QVERIFY(writeBytes(fx.ctx->dir.temp(), "not a directory"));
        auto w = showMainWindow(*fx.ctx);
        QVERIFY(w);
        Messages::clearHistory();
        QVERIFY(openRecord(*w, 1));
        const auto told = [] {
            int n = 0;
            for (const Messages::Shown &m : Messages::history())
                n += m.text.startsWith(QStringLiteral("创建")) && m.text.endsWith(QStringLiteral("失败！"));
            return n;
        };
        QCOMPARE(told(), 1);
        // The statistics are shown; the table is not touched.
        QCOMPARE(text(*w, "lblSeCntVal")->text(), QStringLiteral("2"));
        QCOMPARE(count(fx, QStringLiteral("EventInfo_Table")), 0);
        QVERIFY(!at<QPushButton>(*w, "btnSpo2Desc")->isEnabled());
        // Going back to the page, or a cursor move in the same window, does not ask again.
        showPage(*w, "Tab_HR");
        showPage(*w, "Tab_Spo2");
        w->trends()->spo2Page()->cursorToTime(t0(1) + 110 * kSecond);
        QCOMPARE(told(), 1);
    }

    void rangeScrollAndZoom()
    {
        ShellFixture fx;
        QVERIFY(prepare(fx, LanguagePack::English));
        auto w = showMainWindow(*fx.ctx);
        QVERIFY(w);
        QVERIFY(openRecord(*w, 1));
        showPage(*w, "Tab_HR");
        HeartRateTrendPage *hr = w->trends()->heartRatePage();
        auto *range = at<QComboBox>(*w, "cboRangeHR");
        auto *scroll = at<QScrollBar>(*w, "scrbRangeHR");
        TrendChartView *c = chart(*w, "trend_chart");
        // 20 pages at 5 minutes: step 15 s, scroll maximum 21.
        range->setCurrentIndex(1);
        QCOMPARE(range->currentText(), QStringLiteral("5min"));
        QVERIFY(std::fabs(hr->timeWindow().step * 86400 - 15) < 1e-6);
        QCOMPARE(hr->timeWindow().scrollMaximum, 21);
        QCOMPARE(scroll->maximum(), 21);
        QVERIFY(std::fabs((c->windowEnd() - c->windowStart()) * 86400 - 300) < 1e-3);
        // Only the axis moved: the series keeps its points.
        QCOMPARE(c->pointCount(), 120);
        scroll->setValue(3);
        QVERIFY(std::fabs((c->windowStart() - t0(1)) * 86400 - 30) < 1e-3);
        QVERIFY(hrvShown(*w));
        // Zoom in to one minute, out to fifteen: the scroll maximum follows.
        at<QPushButton>(*w, "BitBtn_HRZoomIn")->click();
        QCOMPARE(range->currentIndex(), 0);
        QVERIFY(std::fabs(hr->timeWindow().step * 86400 - 5) < 1e-6);
        at<QPushButton>(*w, "BitBtn_HRZoomIn")->click();
        QCOMPARE(range->currentIndex(), 0);
        at<QPushButton>(*w, "BitBtn_HRZoomOut")->click();
        at<QPushButton>(*w, "BitBtn_HRZoomOut")->click();
        QCOMPARE(range->currentIndex(), 2);
        QCOMPARE(scroll->maximum(), 1);
        // Three hours on a ten-minute record show all of it.
        range->setCurrentIndex(6);
        QVERIFY(std::fabs((c->windowEnd() - c->windowStart()) * 86400 - 600) < 1e-3);
        QVERIFY(hrvShown(*w));

        // The SpO2 page: a narrower window analyses only its samples.
        showPage(*w, "Tab_Spo2");
        const Spo2EventRun &run = w->trends()->spo2Page()->eventRun();
        const int runs = run.runs();
        at<QComboBox>(*w, "cboRange")->setCurrentIndex(1);
        QCOMPARE(run.runs(), runs + 1);
        QVERIFY(std::fabs((chart(*w, "Chart2")->windowEnd() - chart(*w, "Chart2")->windowStart()) * 86400 - 300) < 1e-3);
        QCOMPARE(chart(*w, "Chart4")->windowStart(), chart(*w, "Chart1")->windowStart());
        QCOMPARE(w->trends()->lastAnalysis()->seCount(), 1);
        QCOMPARE(count(fx, QStringLiteral("EventInfo_Table")), 1);
        QCOMPARE(text(*w, "lblDurationV")->text(), QStringLiteral("0  00:05:00"));
        // A user's scroll to the end analyses the new window.
        auto *spo2Scroll = at<QScrollBar>(*w, "scrbRange");
        spo2Scroll->triggerAction(QAbstractSlider::SliderToMaximum);
        QCOMPARE(spo2Scroll->value(), spo2Scroll->maximum());
        QCOMPARE(run.runs(), runs + 2);
        QCOMPARE(w->trends()->lastAnalysis()->seCount(), 1);
        QCOMPARE(fx.ctx->db().scalar(QStringLiteral("select Low from EventInfo_Table")).toInt(), 85);
        QVERIFY(settled(*w));
    }

    // A cursor move or a return to the SpO2 page in the same window neither reads para.ini,
    // nor analyses, nor writes the table or the files again; a new window does all of it.
    void cursorMovesCostNoAnalysis()
    {
        ShellFixture fx;
        QVERIFY(prepare(fx, LanguagePack::English));
        auto w = showMainWindow(*fx.ctx);
        QVERIFY(w);
        QVERIFY(openRecord(*w, 1));
        showPage(*w, "Tab_Spo2");
        Spo2TrendPage *page = w->trends()->spo2Page();
        const int runs = page->eventRun().runs();
        const QString se = fx.ctx->dir.temp() + QStringLiteral("/reportSE.csv");
        QVERIFY(QFile::remove(se));
        QVERIFY(fx.ctx->db().exec(QStringLiteral("delete from EventInfo_Table")));
        // Settings written behind the program's back are not read on a cursor move.
        QVERIFY(IniFile::writeInt(fx.ctx->dir.paraIni(), QStringLiteral("parameter"), QStringLiteral("spo2drop"), 10));
        for (int s : {50, 110, 410}) {
            page->cursorToTime(t0(1) + s * kSecond);
            TrendChartView *c = chart(*w, "Chart1");
            const TrendPlotArea area = c->plotArea();
            const int y = c->height() / 2;
            QTest::mousePress(c->viewport(), Qt::LeftButton, {}, QPoint(area.left + 10, y));
            QTest::mouseMove(c->viewport(), QPoint(area.left + 60, y));
            QTest::mouseRelease(c->viewport(), Qt::LeftButton, {}, QPoint(area.left + 60, y));
        }
        showPage(*w, "Tab_HR");
        showPage(*w, "Tab_Spo2");
        QVERIFY(settled(*w));
        QCOMPARE(page->eventRun().runs(), runs);
        QCOMPARE(count(fx, QStringLiteral("EventInfo_Table")), 0);
        QVERIFY(!QFile::exists(se));
        QCOMPARE(w->trends()->lastAnalysis()->seCount(), 2);
        // A new window is analysed with the thresholds read when the record was opened.
        at<QComboBox>(*w, "cboRange")->setCurrentIndex(1);
        QCOMPARE(page->eventRun().runs(), runs + 1);
        QCOMPARE(w->trends()->thresholds().spo2drop, 6);
        QCOMPARE(count(fx, QStringLiteral("EventInfo_Table")), 1);
        QVERIFY(settled(*w));
        QVERIFY(QFile::exists(se));
        // Many windows in a row: the files on disk are those of the last one.
        auto *scroll = at<QScrollBar>(*w, "scrbRange");
        for (int i = 0; i < 8; ++i)
            scroll->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QVERIFY(settled(*w));
        QCOMPARE(readBytes(se), spo2DiagnosticFiles(*w->trends()->lastAnalysis()).reportSE);
    }

    // The SpO2 events of a record are stored under the record's own patient, whichever patient
    // the tree showed before.
    void spo2EventsUnderTheRecordsPatient()
    {
        ShellFixture fx;
        QVERIFY(prepare(fx, LanguagePack::English));
        PatientRow b;
        b.indexNo = 2;
        b.caseId = QStringLiteral("P-2");
        b.name = QStringLiteral("Bea");
        QVERIFY(fx.addPatient(b));
        RecordRow r = recordRow(9, 2, kStart, 30 * 4, 5, 13);
        r.fileName = QStringLiteral("rec-9");
        r.spo2 = 1;
        QByteArray bytes;
        for (int k = 0; k < 4; ++k) {
            PagePlan plan = trendPage(k + 3, true);
            plan.family = 13;
            bytes += makePage(5, kStart.addSecs(30 * k), plan);
        }
        QVERIFY(fx.addRecord(r));
        QVERIFY(ensureDirectory(fx.ctx->dir.patientDir(QStringLiteral("P-2"))));
        QVERIFY(writeBytes(fx.ctx->dir.patientDir(QStringLiteral("P-2")) + QStringLiteral("/rec-9.dat"), bytes));
        auto w = showMainWindow(*fx.ctx);
        QVERIFY(w);
        QVERIFY(openRecord(*w, 1));
        QTreeWidgetItem *other = opened(patientNode(*w, QStringLiteral("P-2")));
        QVERIFY(other && other->childCount() == 1);
        fx.ctx->patient.indexNo = 1;
        fx.ctx->patient.name = QStringLiteral("Ann");
        QVERIFY(selectNode(*w, other->child(0)));
        QVERIFY(settled(*w));
        QVERIFY(count(fx, QStringLiteral("EventInfo_Table")) > 0);
        QCOMPARE(fx.ctx->db().scalar(QStringLiteral("select count(*) from EventInfo_Table where indexNo<>2")).toInt(), 0);
        QCOMPARE(fx.ctx->db().scalar(QStringLiteral("select max(Name) from EventInfo_Table")).toString(),
                 QStringLiteral("Bea"));
    }

    void cursorReadoutAndJump()
    {
        ShellFixture fx;
        QVERIFY(prepare(fx, LanguagePack::English));
        auto w = showMainWindow(*fx.ctx);
        QVERIFY(w);
        QVERIFY(openRecord(*w, 1));
        showPage(*w, "Tab_HR");
        HeartRateTrendPage *hr = w->trends()->heartRatePage();
        TrendChartView *c = chart(*w, "trend_chart");
        const TrendPlotArea area = c->plotArea();
        QVERIFY(area.right - area.left > 200);
        // Dragging the cursor reads the point under it; the release keeps its time.
        const int y = static_cast<int>(c->height() / 2);
        QTest::mousePress(c->viewport(), Qt::LeftButton, {}, QPoint(area.left + 10, y));
        QVERIFY(c->dragging());
        QTest::mouseMove(c->viewport(), QPoint(area.left + 100, y));
        QTest::mouseRelease(c->viewport(), Qt::LeftButton, {}, QPoint(area.left + 100, y));
        QVERIFY(!c->dragging());
        QCOMPARE(c->cursorX(), area.left + 100);
        const double released = c->timeAt(area.left + 100);
        QVERIFY(std::fabs(hr->cursorTime() - released) < 1e-9);
        // The cursor cannot leave the plot area.
        c->setCursorX(area.right + 50);
        QCOMPARE(c->cursorX(), area.right);
        // Cursor to a time: the 0 reading at 65 s shows "--" only when nothing else is near.
        hr->cursorToTime(t0(1) + 70 * kSecond);
        QCOMPARE(text(*w, "lbl_TrendHr")->text(), QString::number(68 + (2 * 6 + 2) % 17));
        QVERIFY(text(*w, "lbl_trendTimeValue")->text().endsWith(QStringLiteral("10:16:10")));
        // The right click jumps to the ECG page of the cursor's time.
        hr->cursorToTime(t0(1) + 95 * kSecond);
        QTest::mouseClick(c->viewport(), Qt::RightButton, {}, QPoint(area.left + 5, y));
        QCOMPARE(pages(*w)->currentWidget()->objectName(), QStringLiteral("Tab_ECG"));
        QCOMPARE(w->viewer()->Panel8->position(), 4);
        QCOMPARE(w->viewer()->view().currentPage, 4);
        QVERIFY(w->viewer()->selection());

        // The SpO2 page: its four lines move together and read both values.
        showPage(*w, "Tab_Spo2");
        w->trends()->spo2Page()->cursorToTime(t0(1) + 110 * kSecond);
        QCOMPARE(text(*w, "lblTrendSpo2")->text(), QStringLiteral("89"));
        QCOMPARE(text(*w, "lblTrendPr")->text(), QStringLiteral("70"));
        TrendChartView *spo2 = chart(*w, "Chart1");
        QCOMPARE(chart(*w, "Chart2")->cursorX(), spo2->cursorX());
        QCOMPARE(chart(*w, "Chart4")->cursorX(), spo2->cursorX());
        QTest::mouseClick(chart(*w, "Chart2")->viewport(), Qt::RightButton, {},
                          QPoint(spo2->plotArea().left + 5, chart(*w, "Chart2")->height() / 2));
        QCOMPARE(pages(*w)->currentWidget()->objectName(), QStringLiteral("Tab_ECG"));
        QCOMPARE(w->viewer()->Panel8->position(), 4);
    }

    void eventPageAndListWindow()
    {
        ShellFixture fx;
        QVERIFY(prepare(fx, LanguagePack::English));
        auto w = showMainWindow(*fx.ctx);
        QVERIFY(w);
        QVERIFY(openRecord(*w, 1));
        EventTrendPage *events = w->trends()->eventPage();
        QSqlQueryModel *rowsModel = events->eventRows();
        QTableView *grid = eventGrid(*w);
        showPage(*w, "Tab_ARR");
        const int rows = count(fx, QStringLiteral("Arr_tmp"));
        QCOMPARE(rows, 40);
        QCOMPARE(rowsModel->rowCount(), rows);
        QCOMPARE(grid->model(), rowsModel);
        TrendChartView *eventChart = chart(*w, "event_chart");
        QCOMPARE(eventChart->pointCount(), 40);
        QCOMPARE(eventChart->AxisY->max(), 11.0);
        // Totals: class 1 twenty times, in red.
        QCOMPARE(text(*w, "lblArrCount1")->text(), QStringLiteral("20"));
        QVERIFY(text(*w, "lblArrName1")->text().startsWith(QStringLiteral(" 1.  ")));
        QVERIFY(!text(*w, "lblArrName13")->isVisible());
        // Sorting by a title: ascending, then descending.
        events->sortByColumn(3);
        QCOMPARE(rowsModel->record(0).value("Hr").toInt(), 72);
        events->sortByColumn(3);
        QCOMPARE(rowsModel->record(0).value("Hr").toInt(), 109);
        events->sortByColumn(1);
        // An event row moves the event cursor to its time and shows its value.
        events->selectEventRow(5, true);
        const QDateTime rowTime = fromDbText(rowsModel->record(5).value("RbTime").toString());
        QVERIFY(std::fabs(events->cursorTime() - toDayCount(rowTime)) < 1e-9);
        QCOMPARE(text(*w, "lblEventVal")->text(), rowsModel->record(5).value("Re").toString());
        // The grid follows the cursor to that row.
        QCOMPARE(grid->currentIndex().row(), 5);
        // A class label selects the first event of the class.
        events->selectClass(1);
        QCOMPARE(grid->currentIndex().row(), 0);
        events->selectClass(12);
        QCOMPARE(text(*w, "lblEventVal")->text(), QStringLiteral("--"));

        // The event grid's layout is kept in tempESK; a dragged column goes back.
        QVERIFY(QFile::exists(fx.ctx->dir.tempEsk() + QStringLiteral("/DBGrid_Arr.txt")));
        grid->horizontalHeader()->moveSection(0, 2);
        QCOMPARE(grid->horizontalHeader()->visualIndex(0), 0);

        // The list window shares the rows and exports them.
        at<QPushButton>(*w, "Panel_ArrT")->click();
        TFormArr *list = events->listWindow();
        QVERIFY(list);
        QVERIFY(list->isVisible());
        QCOMPARE(list->lblArrCount->text(), QString::number(rows));
        QCOMPARE(list->DBGrid_Arr->model(), rowsModel);
        QVERIFY(QFile::exists(list->layoutFile()));
        list->DBGrid_Arr->setColumnHidden(1, true);
        list->DBGrid_Arr->setColumnHidden(2, true);
        list->DBGrid_Arr->setColumnHidden(4, true);
        list->DBGrid_Arr->setColumnHidden(5, true);
        const QString chosen = fx.home.filePath(QStringLiteral("events.csv"));
        QCOMPARE(list->exportTo(chosen), rows);
        const QList<QByteArray> lines = readBytes(chosen + QStringLiteral(".csv")).split('\n');
        QCOMPARE(lines.value(0), QByteArray(" Page,HR,"));
        QCOMPARE(lines.value(1), QByteArray("1,72,"));
        QCOMPARE(lines.size(), rows + 2);
        // A second export over it asks first; No keeps the file.
        Messages::setAnswerer([](const Messages::Shown &) { return QMessageBox::No; });
        QCOMPARE(list->exportTo(chosen), -1);
        Messages::setAnswerer(nullptr);
        QCOMPARE(list->exportTo(chosen), rows);
        // Dragging a column puts it back.
        list->DBGrid_Arr->setColumnHidden(1, false);
        list->DBGrid_Arr->horizontalHeader()->moveSection(0, 3);
        QCOMPARE(list->DBGrid_Arr->horizontalHeader()->visualIndex(0), 0);
        QVERIFY(list->grab().save(screenshotDir() + QStringLiteral("/arrlist-en.png")));
        // Another record closes it and its layout file goes.
        QVERIFY(openRecord(*w, 2));
        QVERIFY(!list->isVisible());
        QVERIFY(!QFile::exists(list->layoutFile()));
        // A type B record takes the event axis up to 16, a type D one back to 11.
        QCOMPARE(eventChart->AxisY->max(), 16.0);
        QVERIFY(text(*w, "lblArrName13")->isVisibleTo(at<QFrame>(*w, "Panel10")));
        QVERIFY(openRecord(*w, 1));
        QCOMPARE(eventChart->AxisY->max(), 11.0);

        // Another language renames the totals without a new scan.
        QVERIFY(IniFile::writeInt(fx.ctx->dir.paraIni(), QStringLiteral("parameter"), QStringLiteral("lan"),
                                  LanguagePack::Chinese));
        QVERIFY(fx.ctx->lang.load(fx.ctx->dir));
        w->applyLanguage();
        QCOMPARE(text(*w, "lblArrName1")->text(),
                 QStringLiteral(" 1.  ") + fx.ctx->lang.text(QStringLiteral("Vpc_Type_LXall1")));
        QCOMPARE(at<QComboBox>(*w, "cboRangeHR")->itemText(7),
                 fx.ctx->lang.text(QStringLiteral("Form_main"), QStringLiteral("str_All")));

        // A double click on an event row shows its beat on the ECG page.
        showPage(*w, "Tab_ARR");
        events->selectEventRow(7, true);
        events->eventRowDoubleClicked(7);
        QCOMPARE(pages(*w)->currentWidget()->objectName(), QStringLiteral("Tab_ECG"));
        QCOMPARE(w->viewer()->view().currentPage, rowsModel->record(7).value("PageNo").toInt());
        // Without the cell click just before it, nothing happens.
        showPage(*w, "Tab_ARR");
        events->sortByColumn(0);
        events->eventRowDoubleClicked(2);
        QCOMPARE(pages(*w)->currentWidget()->objectName(), QStringLiteral("Tab_ARR"));
    }

    void eventSettings()
    {
        ShellFixture fx;
        QVERIFY(prepare(fx, LanguagePack::English));
        auto w = showMainWindow(*fx.ctx);
        QVERIFY(w);
        QVERIFY(openRecord(*w, 1));
        Spo2TrendPage *spo2 = w->trends()->spo2Page();
        const QByteArray paraBefore = readBytes(fx.ctx->dir.paraIni());
        TFormEventset dialog(*fx.ctx, w.get());
        dialog.show();
        QCOMPARE(dialog.Edit_drop->text(), QStringLiteral("6"));
        QCOMPARE(dialog.Edit_level->text(), QStringLiteral("88"));
        QVERIFY(dialog.Label7->text().contains(QStringLiteral(" 6 ")));
        // Typing a letter empties the edit; a fifth digit too.
        QTest::keyClicks(dialog.Edit_sd, QStringLiteral("a"));
        QCOMPARE(dialog.Edit_sd->text(), QString());
        dialog.Edit_change->setText(QStringLiteral("12345"));
        QCOMPARE(dialog.Edit_change->text(), QString());
        // OK refuses the empty edits with the window's message and stores nothing.
        Messages::clearHistory();
        dialog.Btn_okClick();
        QVERIFY(dialog.isVisible());
        QCOMPARE(Messages::history().size(), 1);
        QVERIFY(Messages::history().first().text.startsWith(fx.ctx->lang.text(QStringLiteral("evtRange"))));
        QCOMPARE(dialog.PageControl1->currentWidget(), dialog.TabSheet1);
        QCOMPARE(readBytes(fx.ctx->dir.paraIni()), paraBefore);
        // Defaults, then Cancel: the shown values come back and nothing is written.
        dialog.Btn_defaultClick();
        QCOMPARE(dialog.Edit_drop->text(), QStringLiteral("4"));
        QCOMPARE(dialog.Edit_sd->text(), QStringLiteral("10"));
        dialog.Btn_cancelClick();
        QCOMPARE(dialog.Edit_drop->text(), QStringLiteral("6"));
        QCOMPARE(readBytes(fx.ctx->dir.paraIni()), paraBefore);
        // OK with sound values stores them.
        dialog.show();
        dialog.Edit_drop->setText(QStringLiteral("10"));
        dialog.Edit_level->setText(QStringLiteral("90"));
        dialog.Btn_okClick();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(IniFile::readInt(fx.ctx->dir.paraIni(), QStringLiteral("parameter"), QStringLiteral("spo2drop"), 0),
                 10);
        QCOMPARE(IniFile::readInt(fx.ctx->dir.paraIni(), QStringLiteral("parameter"), QStringLiteral("eventlevel"), 0),
                 90);
        // The SpO2 page is hidden: the analysis waits for it.
        showPage(*w, "Tab_HR");
        const int runs = spo2->eventRun().runs();
        w->trends()->eventSettingsSaved();
        QVERIFY(spo2->settingsPending());
        QCOMPARE(spo2->eventRun().runs(), runs);
        showPage(*w, "Tab_Spo2");
        QCOMPARE(spo2->eventRun().runs(), runs + 1);
        QVERIFY(!spo2->settingsPending());
        // A fall of 10 is now needed: only the fall to 85 counts.
        QCOMPARE(w->trends()->lastAnalysis()->seCount(), 1);
        QVERIFY(text(*w, "lblSpo2levelPct")->text().contains(QStringLiteral(" 90 ")));
    }

    void screenshots_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("English") << int(LanguagePack::English) << "en";
        QTest::newRow("Chinese") << int(LanguagePack::Chinese) << "zh";
        QTest::newRow("Traditional") << int(LanguagePack::Traditional) << "tw";
    }
    void screenshots()
    {
        QFETCH(int, language);
        QFETCH(QString, suffix);
        ShellFixture fx;
        QVERIFY(prepare(fx, language));
        auto w = showMainWindow(*fx.ctx);
        QVERIFY(w);
        QVERIFY(openRecord(*w, 1));
        showPage(*w, "Tab_HR");
        w->trends()->heartRatePage()->cursorToTime(t0(1) + 200 * kSecond);
        QVERIFY(hrvShown(*w));
        QVERIFY(w->grab().save(screenshotDir() + QStringLiteral("/trend-hr-%1.png").arg(suffix)));
        showPage(*w, "Tab_ARR");
        w->trends()->eventPage()->selectEventRow(6, true);
        QVERIFY(w->grab().save(screenshotDir() + QStringLiteral("/trend-events-%1.png").arg(suffix)));
        showPage(*w, "Tab_Spo2");
        w->trends()->spo2Page()->cursorToTime(t0(1) + 120 * kSecond);
        QVERIFY(w->grab().save(screenshotDir() + QStringLiteral("/trend-spo2-%1.png").arg(suffix)));
        // Every caption shows its whole text.
        for (QLabel *l : w->findChildren<QLabel *>()) {
            if (!l->isVisible() || l->text().isEmpty() || l->wordWrap())
                continue;
            if (!l->parentWidget() || !child<QWidget>(w.get(), "Tab_Spo2")->isAncestorOf(l))
                continue;
            QVERIFY2(l->width() >= l->sizeHint().width(), qPrintable(l->objectName() + ": " + l->text()));
        }
        TFormEventset dialog(*fx.ctx, w.get());
        dialog.show();
        QVERIFY(dialog.grab().save(screenshotDir() + QStringLiteral("/eventset-%1.png").arg(suffix)));
        for (QLabel *l : dialog.findChildren<QLabel *>())
            if (l->isVisible() && !l->wordWrap())
                QVERIFY2(l->width() >= l->sizeHint().width(), qPrintable(l->objectName()));
        QVERIFY(dialog.width() <= 1280 && dialog.height() <= 768);
    }
};

QTEST_MAIN(TstTrendPages)
#include "tst_trendpages.moc"
