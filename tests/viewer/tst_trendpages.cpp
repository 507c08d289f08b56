// The trend pages of the main window: the heart-rate trend with its statistics and variability,
// the event chart with the event list, totals and the list window, the SpO2 and pulse-rate
// trends with the event strips, the range boxes, scroll bars, cursors and the jump to the ECG,
// the event settings dialog, and screenshots of what a user sees.
#include "common/datetimes.h"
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
        return w.viewer()->waitForScan() && w.trends()->waitForHrv() && w.trends()->waitForReports();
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
        QCOMPARE(t->trend_chart->pointCount(), 120);
        QCOMPARE(t->Chart1->pointCount(), 600);
        QCOMPARE(t->Chart2->pointCount(), 600);
        // The whole record in view, the last range item chosen, the scroll bar at 1 of 1.
        for (TrendPages::Page *p : {&t->hrPage, &t->evPage, &t->spo2Page}) {
            QCOMPARE(p->range->currentIndex(), p->range->count() - 1);
            QCOMPARE(p->range->currentText(), QStringLiteral("All"));
            QCOMPARE(p->scroll->maximum(), 1);
        }
        QVERIFY(std::fabs(t->trend_chart->windowStart() - t0(1)) < 1e-9);
        QVERIFY(std::fabs(t->trend_chart->windowEnd() - (t0(1) + 600 * kSecond)) < 1e-9);
        QCOMPARE(t->lbl_TrendHr->text(), QStringLiteral("68"));
        // The statistics of the visible points (a 0 reading counts as the minimum).
        QCOMPARE(t->lblHrMinVal->text(), QStringLiteral("0"));
        QCOMPARE(t->lblHrMaxVal->text(), QStringLiteral("84"));
        QVERIFY(t->lastHrv());
        QVERIFY(t->lastHrv()->nnCount > 0);
        QVERIFY(t->lblMeanNnVal->text().endsWith(QStringLiteral(" ms")));
        QVERIFY(t->lastHrv()->meanNn > 700 && t->lastHrv()->meanNn < 820);
        // The events of the whole record: two desaturations (the second below 88) and one
        // pulse-rate event, each SE with a table row and a marker.
        QVERIFY(t->lastAnalysis());
        QCOMPARE(t->lastAnalysis()->seCount(), 2);
        QCOMPARE(t->lastAnalysis()->peCount(), 1);
        QCOMPARE(t->lblSeCntVal->text(), QStringLiteral("2"));
        QCOMPARE(t->lblPeCntVal->text(), QStringLiteral("1"));
        QCOMPARE(t->lblSelevelCntVal->text(), QStringLiteral("1"));
        // Beside them the figures of the common scoring rules, of the same window.
        const DesatScoring &scoring = t->lastAnalysis()->scoring;
        QVERIFY(scoring.scored);
        QVERIFY(scoring.events4.size() <= scoring.events3.size());
        const DesatScoringTexts texts = desatScoringTexts(scoring);
        QCOMPARE(t->scoringBox->lblOdi3Val->text(), texts.odi3);
        QCOMPARE(t->scoringBox->lblOdi4Val->text(), texts.odi4);
        QCOMPARE(t->scoringBox->lblT90Val->text(), texts.t90);
        QCOMPARE(t->scoringBox->lblNadirVal->text(), t->lblSpo2MinVal->text() + QStringLiteral(" %"));
        QCOMPARE(t->scoringBox->lblSpo2MeanVal->text(), texts.mean);
        QCOMPARE(t->Chart4->pointCount(), 2);
        QCOMPARE(t->Chart5->pointCount(), 1);
        QCOMPARE(count(fx, QStringLiteral("EventInfo_Table")), 2);
        QCOMPARE(fx.ctx->db().scalar(QStringLiteral("select Low from EventInfo_Table where EventNo=2")).toInt(), 85);
        QVERIFY(QFile::exists(fx.ctx->dir.temp() + QStringLiteral("/reportSE.csv")));
        QVERIFY(QFile::exists(fx.ctx->dir.temp() + QStringLiteral("/reportPE.csv")));
        QVERIFY(t->btnSpo2Desc->isEnabled());
        // The presence grid names the classes.
        QCOMPARE(t->RzSG_ARR->item(0, 0)->text(), fx.ctx->lang.text(QStringLiteral("ArrTitle")));
        QCOMPARE(t->RzSG_ARR->item(1, 0)->text(), fx.ctx->lang.text(QStringLiteral("Vpc_Type_LXall1")));
        QVERIFY(t->RzSG_ARR->item(1, 1));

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
        TrendPages *t = w->trends();
        showPage(*w, "Tab_HR");
        QVERIFY(t->waitForHrv());
        QVERIFY(t->lastHrv());
        QVERIFY(t->btnHrvExport->isVisible());
        // The window in view, written through the checked write; ".csv" added to a bare name.
        QTemporaryDir out;
        const int beats = exportHrvTo(w.get(), *fx.ctx, t->hrvExportWindow(), out.filePath(QStringLiteral("hrv")));
        QVERIFY(beats > 0);
        QFile file(out.filePath(QStringLiteral("hrv.csv")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        // The figures are those the page shows, from the same computation.
        const HrvFigures &f = *t->lastHrv();
        QCOMPARE(lines.at(2), QStringLiteral("beats,%1").arg(beats));
        QCOMPARE(lines.at(3), QStringLiteral("nn_intervals,%1").arg(f.nnCount));
        QCOMPARE(lines.at(5), QStringLiteral("mean_nn_ms,") + QString::number(f.meanNn, 'f', 1));
        QCOMPARE(t->lblMeanNnVal->text(), QString::number(f.meanNn, 'f', 0) + QStringLiteral(" ms"));
        QCOMPARE(lines.at(10), QStringLiteral("time,rr_ms,class,included,reason"));
        QCOMPARE(lines.size(), 11 + beats + 1);
        int included = 0;
        for (int i = 11; i < 11 + beats; ++i)
            included += lines.at(i).split(QLatin1Char(',')).at(3) == QLatin1String("yes");
        QCOMPARE(included, f.nnCount);
        // A narrower window exports its own pages only.
        t->hrPage.range->setCurrentIndex(1); // 5 minutes
        QVERIFY(t->waitForHrv());
        const int fewer = exportHrvTo(w.get(), *fx.ctx, t->hrvExportWindow(), out.filePath(QStringLiteral("five.csv")));
        QVERIFY(fewer > 0 && fewer < beats);
        // A file that cannot be written is reported, and nothing is left.
        Messages::clearHistory();
        QCOMPARE(exportHrvTo(w.get(), *fx.ctx, t->hrvExportWindow(), out.filePath(QStringLiteral("none/x.csv"))), -1);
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
        bool told = false;
        for (const Messages::Shown &m : Messages::history())
            told = told || (m.text.startsWith(QStringLiteral("创建")) && m.text.endsWith(QStringLiteral("失败！")));
        QVERIFY(told);
        // The statistics are shown; the table is not touched.
        QCOMPARE(w->trends()->lblSeCntVal->text(), QStringLiteral("2"));
        QCOMPARE(count(fx, QStringLiteral("EventInfo_Table")), 0);
        QVERIFY(!w->trends()->btnSpo2Desc->isEnabled());
    }

    void rangeScrollAndZoom()
    {
        ShellFixture fx;
        QVERIFY(prepare(fx, LanguagePack::English));
        auto w = showMainWindow(*fx.ctx);
        QVERIFY(w);
        QVERIFY(openRecord(*w, 1));
        showPage(*w, "Tab_HR");
        TrendPages *t = w->trends();
        // 20 pages at 5 minutes: step 15 s, scroll maximum 21.
        t->hrPage.range->setCurrentIndex(1);
        QCOMPARE(t->hrPage.range->currentText(), QStringLiteral("5min"));
        QVERIFY(std::fabs(t->hrPage.window.step * 86400 - 15) < 1e-6);
        QCOMPARE(t->hrPage.window.scrollMaximum, 21);
        QCOMPARE(t->hrPage.scroll->maximum(), 21);
        QVERIFY(std::fabs((t->trend_chart->windowEnd() - t->trend_chart->windowStart()) * 86400 - 300) < 1e-3);
        // Only the axis moved: the series keeps its points.
        QCOMPARE(t->trend_chart->pointCount(), 120);
        t->hrPage.scroll->setValue(3);
        QVERIFY(std::fabs((t->trend_chart->windowStart() - t0(1)) * 86400 - 30) < 1e-3);
        QVERIFY(t->waitForHrv());
        // Zoom in to one minute, out to fifteen: the scroll maximum follows.
        t->hrPage.zoomIn->click();
        QCOMPARE(t->hrPage.range->currentIndex(), 0);
        QVERIFY(std::fabs(t->hrPage.window.step * 86400 - 5) < 1e-6);
        t->hrPage.zoomIn->click();
        QCOMPARE(t->hrPage.range->currentIndex(), 0);
        t->hrPage.zoomOut->click();
        t->hrPage.zoomOut->click();
        QCOMPARE(t->hrPage.range->currentIndex(), 2);
        QCOMPARE(t->hrPage.scroll->maximum(), 1);
        // Three hours on a ten-minute record show all of it.
        t->hrPage.range->setCurrentIndex(6);
        QVERIFY(std::fabs((t->trend_chart->windowEnd() - t->trend_chart->windowStart()) * 86400 - 600) < 1e-3);
        QVERIFY(t->waitForHrv());

        // The SpO2 page: a narrower window analyses only its samples.
        showPage(*w, "Tab_Spo2");
        const int runs = t->analysisRuns();
        t->spo2Page.range->setCurrentIndex(1);
        QCOMPARE(t->analysisRuns(), runs + 1);
        QVERIFY(std::fabs((t->Chart2->windowEnd() - t->Chart2->windowStart()) * 86400 - 300) < 1e-3);
        QCOMPARE(t->Chart4->windowStart(), t->Chart1->windowStart());
        QCOMPARE(t->lastAnalysis()->seCount(), 1);
        QCOMPARE(count(fx, QStringLiteral("EventInfo_Table")), 1);
        QCOMPARE(t->lblDurationV->text(), QStringLiteral("0  00:05:00"));
        // A user's scroll analyses the new window.
        t->scrollChange(t->spo2Page, true);
        t->spo2Page.scroll->setValue(t->spo2Page.scroll->maximum());
        t->scrollChange(t->spo2Page, true);
        QCOMPARE(t->lastAnalysis()->seCount(), 1);
        QCOMPARE(fx.ctx->db().scalar(QStringLiteral("select Low from EventInfo_Table")).toInt(), 85);
    }

    void cursorReadoutAndJump()
    {
        ShellFixture fx;
        QVERIFY(prepare(fx, LanguagePack::English));
        auto w = showMainWindow(*fx.ctx);
        QVERIFY(w);
        QVERIFY(openRecord(*w, 1));
        showPage(*w, "Tab_HR");
        TrendPages *t = w->trends();
        TrendChartView *c = t->trend_chart;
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
        QVERIFY(std::fabs(t->hrPage.cursorTime - released) < 1e-9);
        // The cursor cannot leave the plot area.
        c->setCursorX(area.right + 50);
        QCOMPARE(c->cursorX(), area.right);
        // Cursor to a time: the 0 reading at 65 s shows "--" only when nothing else is near.
        t->cursorToTime(t->hrPage, t0(1) + 70 * kSecond);
        QCOMPARE(t->lbl_TrendHr->text(), QString::number(68 + (2 * 6 + 2) % 17));
        QVERIFY(t->lbl_trendTimeValue->text().endsWith(QStringLiteral("10:16:10")));
        // The right click jumps to the ECG page of the cursor's time.
        t->cursorToTime(t->hrPage, t0(1) + 95 * kSecond);
        QTest::mouseClick(c->viewport(), Qt::RightButton, {}, QPoint(area.left + 5, y));
        QCOMPARE(pages(*w)->currentWidget()->objectName(), QStringLiteral("Tab_ECG"));
        QCOMPARE(w->viewer()->Panel8->position(), 4);
        QCOMPARE(w->viewer()->view().currentPage, 4);
        QVERIFY(w->viewer()->selection());

        // The SpO2 page: its four lines move together and read both values.
        showPage(*w, "Tab_Spo2");
        t->cursorToTime(t->spo2Page, t0(1) + 110 * kSecond);
        QCOMPARE(t->lblTrendSpo2->text(), QStringLiteral("89"));
        QCOMPARE(t->lblTrendPr->text(), QStringLiteral("70"));
        QCOMPARE(t->Chart2->cursorX(), t->Chart1->cursorX());
        QCOMPARE(t->Chart4->cursorX(), t->Chart1->cursorX());
        t->jumpToEcg(t->spo2Page);
        QCOMPARE(w->viewer()->Panel8->position(), 4);
    }

    void eventPageAndListWindow()
    {
        ShellFixture fx;
        QVERIFY(prepare(fx, LanguagePack::English));
        auto w = showMainWindow(*fx.ctx);
        QVERIFY(w);
        QVERIFY(openRecord(*w, 1));
        TrendPages *t = w->trends();
        showPage(*w, "Tab_ARR");
        const int rows = count(fx, QStringLiteral("Arr_tmp"));
        QCOMPARE(rows, 40);
        QCOMPARE(t->Qry_Arr->rowCount(), rows);
        QCOMPARE(t->event_chart->pointCount(), 40);
        QCOMPARE(t->event_chart->AxisY->max(), 11.0);
        // Totals: class 1 twenty times, in red.
        QCOMPARE(t->countLabels[0]->text(), QStringLiteral("20"));
        QVERIFY(t->nameLabels[0]->text().startsWith(QStringLiteral(" 1.  ")));
        QVERIFY(!t->nameLabels[12]->isVisible());
        // Sorting by a title: ascending, then descending.
        t->arrTitleClicked(3);
        QCOMPARE(t->Qry_Arr->record(0).value("Hr").toInt(), 72);
        t->arrTitleClicked(3);
        QCOMPARE(t->Qry_Arr->record(0).value("Hr").toInt(), 109);
        t->arrTitleClicked(1);
        // An event row moves the event cursor to its time and shows its value.
        t->selectEventRow(5, true);
        const QDateTime rowTime = fromDbText(t->Qry_Arr->record(5).value("RbTime").toString());
        QVERIFY(std::fabs(t->evPage.cursorTime - toDayCount(rowTime)) < 1e-9);
        QCOMPARE(t->lblEventVal->text(), t->Qry_Arr->record(5).value("Re").toString());
        // The grid follows the cursor to that row.
        QCOMPARE(t->DBGrid_Arr->currentIndex().row(), 5);
        // A class label selects the first event of the class.
        t->selectClass(1);
        QCOMPARE(t->DBGrid_Arr->currentIndex().row(), 0);
        t->selectClass(12);
        QCOMPARE(t->lblEventVal->text(), QStringLiteral("--"));

        // The event grid's layout is kept in tempESK; a dragged column goes back.
        QVERIFY(QFile::exists(fx.ctx->dir.tempEsk() + QStringLiteral("/DBGrid_Arr.txt")));
        t->DBGrid_Arr->horizontalHeader()->moveSection(0, 2);
        QCOMPARE(t->DBGrid_Arr->horizontalHeader()->visualIndex(0), 0);

        // The list window shares the rows and exports them.
        t->Panel_ArrT->click();
        TFormArr *list = t->arrWindow();
        QVERIFY(list);
        QVERIFY(list->isVisible());
        QCOMPARE(list->lblArrCount->text(), QString::number(rows));
        QCOMPARE(list->DBGrid_Arr->model(), t->Qry_Arr);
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
        QCOMPARE(t->event_chart->AxisY->max(), 16.0);
        QVERIFY(t->nameLabels[12]->isVisibleTo(t->Panel10));
        QVERIFY(openRecord(*w, 1));
        QCOMPARE(t->event_chart->AxisY->max(), 11.0);

        // Another language renames the totals without a new scan.
        QVERIFY(IniFile::writeInt(fx.ctx->dir.paraIni(), QStringLiteral("parameter"), QStringLiteral("lan"),
                                  LanguagePack::Chinese));
        QVERIFY(fx.ctx->lang.load(fx.ctx->dir));
        w->applyLanguage();
        QCOMPARE(t->nameLabels[0]->text(),
                 QStringLiteral(" 1.  ") + fx.ctx->lang.text(QStringLiteral("Vpc_Type_LXall1")));
        QCOMPARE(t->hrPage.range->itemText(7),
                 fx.ctx->lang.text(QStringLiteral("Form_main"), QStringLiteral("str_All")));

        // A double click on an event row shows its beat on the ECG page.
        showPage(*w, "Tab_ARR");
        t->selectEventRow(7, true);
        t->eventRowDoubleClicked(7);
        QCOMPARE(pages(*w)->currentWidget()->objectName(), QStringLiteral("Tab_ECG"));
        QCOMPARE(w->viewer()->view().currentPage, t->Qry_Arr->record(7).value("PageNo").toInt());
        // Without the cell click just before it, nothing happens.
        showPage(*w, "Tab_ARR");
        t->arrTitleClicked(0);
        t->eventRowDoubleClicked(2);
        QCOMPARE(pages(*w)->currentWidget()->objectName(), QStringLiteral("Tab_ARR"));
    }

    void eventSettings()
    {
        ShellFixture fx;
        QVERIFY(prepare(fx, LanguagePack::English));
        auto w = showMainWindow(*fx.ctx);
        QVERIFY(w);
        QVERIFY(openRecord(*w, 1));
        TrendPages *t = w->trends();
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
        const int runs = t->analysisRuns();
        t->eventSettingsSaved();
        QVERIFY(t->spo2SettingsChanged());
        QCOMPARE(t->analysisRuns(), runs);
        showPage(*w, "Tab_Spo2");
        QCOMPARE(t->analysisRuns(), runs + 1);
        QVERIFY(!t->spo2SettingsChanged());
        // A fall of 10 is now needed: only the fall to 85 counts.
        QCOMPARE(t->lastAnalysis()->seCount(), 1);
        QVERIFY(t->lblSpo2levelPct->text().contains(QStringLiteral(" 90 ")));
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
        TrendPages *t = w->trends();
        showPage(*w, "Tab_HR");
        t->cursorToTime(t->hrPage, t0(1) + 200 * kSecond);
        QVERIFY(t->waitForHrv());
        QVERIFY(w->grab().save(screenshotDir() + QStringLiteral("/trend-hr-%1.png").arg(suffix)));
        showPage(*w, "Tab_ARR");
        t->selectEventRow(6, true);
        QVERIFY(w->grab().save(screenshotDir() + QStringLiteral("/trend-events-%1.png").arg(suffix)));
        showPage(*w, "Tab_Spo2");
        t->cursorToTime(t->spo2Page, t0(1) + 120 * kSecond);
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
