#pragma once

#include "records/appcontext.h"
#include "spo2/eventthresholds.h"
#include "spo2/spo2analysis.h"
#include "spo2/trendwindow.h"
#include "viewer/arrexport.h"
#include "viewer/trendseries.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QScrollBar;
class QSqlQueryModel;
class QTabWidget;
class QTableView;
class QTableWidget;
class QThread;

namespace mirvale {

class GridLayoutSnapshot;
class RecordViewer;
class TFormArr;
class TrendChartView;
class Spo2ScoringBox;
struct HrvExportWindow;

// The three trend pages of a multi-page record: the heart-rate trend with its statistics, the
// heart-rate variability and the presence grid (Tab_HR), the event chart with the event list
// and the totals (Tab_ARR), and the SpO2 and pulse-rate trends with the desaturation and
// pulse-rate event strips (Tab_Spo2). Each page has its range box, zoom buttons, scroll bar,
// a cursor line with read-outs, and the right-click jump to the ECG page. The arithmetic and
// the analysis live in the logic libraries; this class only holds the widgets.
class TrendPages : public QObject
{
    Q_OBJECT

public:
    TrendPages(AppContext &ctx, RecordViewer *viewer, QWidget *tabHr, QWidget *tabArr, QWidget *tabSpo2,
               QTabWidget *pages);
    ~TrendPages() override;

    void applyTexts();
    // The trend page control changed its page.
    void pageActivated(QWidget *page);
    // The event settings were stored: analyse now when the SpO2 page is visible, else when it
    // is next shown.
    void eventSettingsSaved();

    // One page's range box, zoom buttons, scroll bar and window.
    struct Page
    {
        QComboBox *range = nullptr;
        QPushButton *zoomIn = nullptr;
        QPushButton *zoomOut = nullptr;
        QScrollBar *scroll = nullptr;
        std::vector<TrendChartView *> charts; // the first carries the cursor that counts
        TrendWindow window;
        double cursorTime = 0;
        bool suspended = false;
    };

    // Tab_HR
    TrendChartView *trend_chart = nullptr;
    QLabel *lbl_trendTimeValue = nullptr;
    QLabel *lbl_TrendHr = nullptr;
    QLabel *lblHrMaxVal = nullptr;
    QLabel *lblHrMinVal = nullptr;
    QLabel *lblHrAvgVal = nullptr;
    QLabel *lblMeanNnVal = nullptr;
    QLabel *lblSdnnVal = nullptr;
    QLabel *lblRmssdVal = nullptr;
    QLabel *lblPnn50Val = nullptr;
    QPushButton *btnHrvExport = nullptr;
    QTableWidget *RzSG_ARR = nullptr;
    // Tab_ARR
    TrendChartView *event_chart = nullptr;
    QLabel *lblEventTime = nullptr;
    QLabel *lblEventVal = nullptr;
    QFrame *Panel10 = nullptr;
    std::vector<QLabel *> nameLabels;  // 1..16 at index 0..15
    std::vector<QLabel *> countLabels; // 1..16
    QPushButton *Panel_ArrT = nullptr;
    QTableView *DBGrid_Arr = nullptr;
    QSqlQueryModel *Qry_Arr = nullptr;
    // Tab_Spo2
    TrendChartView *Chart1 = nullptr;
    TrendChartView *Chart2 = nullptr;
    TrendChartView *Chart4 = nullptr;
    TrendChartView *Chart5 = nullptr;
    QLabel *lblTrendTime = nullptr;
    QLabel *lblTrendSpo2 = nullptr;
    QLabel *lblTrendPr = nullptr;
    QLabel *lblSpo2MaxVal = nullptr;
    QLabel *lblSpo2MinVal = nullptr;
    QLabel *lblSpo2AvgVal = nullptr;
    QLabel *lblPrMaxVal = nullptr;
    QLabel *lblPrMinVal = nullptr;
    QLabel *lblPrAvgVal = nullptr;
    QLabel *lblSpo2levelPct = nullptr;
    QLabel *lblSpo2levelPctVal = nullptr;
    QLabel *lblSelevelCnt = nullptr;
    QLabel *lblSelevelCntVal = nullptr;
    QLabel *lblDurationV = nullptr;
    QLabel *lblAnalysedV = nullptr;
    QLabel *lblODIval = nullptr;
    QLabel *lblSeCntVal = nullptr;
    QLabel *lblPeCntVal = nullptr;
    QLabel *lblThresholdNotice = nullptr;
    Spo2ScoringBox *scoringBox = nullptr;
    QPushButton *btnSpo2Desc = nullptr;

    Page hrPage;
    Page evPage;
    Page spo2Page;

    bool trendsLoaded() const { return m_loaded; }
    const TrendSeries &series() const { return m_series; }
    const std::optional<Spo2Analysis> &lastAnalysis() const { return m_analysis; }
    const std::optional<HrvFigures> &lastHrv() const { return m_hrv; }
    const EventThresholds &thresholds() const { return m_thresholds; }
    // Closes the arrhythmia list window when it is open.
    void closeArrWindow();
    int analysisRuns() const { return m_analysisRuns; }
    bool spo2SettingsChanged() const { return m_spo2SettingsChanged; }
    const ArrOrder &arrOrder() const { return m_arrOrder; }
    TFormArr *arrWindow() const;
    // The heart-rate page's window for the variability export.
    HrvExportWindow hrvExportWindow() const;
    GridLayoutSnapshot *arrLayout() const;

    // The handlers, public for the window tests.
    void rangeChange(Page &page);
    void scrollChange(Page &page, bool userScroll);
    void zoom(Page &page, bool in);
    void cursorReleased(Page &page, int x);
    void cursorToTime(Page &page, double time, int eventValue = 0);
    void jumpToEcg(const Page &page);
    void AnalyseSpo2Events();
    void selectEventRow(int modelRow, bool fromCell);
    void eventRowDoubleClicked(int modelRow);
    void selectClass(int cls);
    void arrTitleClicked(int column);
    void Panel_ArrTClick();
    // Blocks until the heart-rate variability of the window is in (tests, benchmark).
    bool waitForHrv(int timeoutMs = 30000);
    // Blocks until the diagnostic files of the last analysis are written.
    bool waitForReports(int timeoutMs = 30000);

signals:
    void desaturationReportRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildHrPage(QWidget *tab);
    void buildArrPage(QWidget *tab);
    void buildSpo2Page(QWidget *tab);
    QWidget *buildRangeRow(QWidget *tab, Page &page, const QString &prefix);
    void wirePage(Page &page);
    void recordOpened();
    void eventsScanned();
    void LoadTrends();
    void resetEventChart();
    void fillPresenceGrid();
    void reloadArr();
    void layoutTotals();
    void applyWindow(Page &page);
    double readoutAt(Page &page, double windowStart, double windowEnd);
    double readoutAtPixel(Page &page, int x);
    void refreshStatistics();
    void startHrv();
    void stopHrv();
    void highlightClass(int cls);
    void showAnalysisLabels(const Spo2Labels &labels);
    void writeReportsInBackground(const QString &tempDir);
    QString dateTimeText(double days) const;
    bool isPageShown(QWidget *tab) const;

    AppContext &m_ctx;
    RecordViewer *m_viewer;
    QTabWidget *m_pages;
    QWidget *m_tabHr;
    QWidget *m_tabArr;
    QWidget *m_tabSpo2;
    TrendSeries m_series;
    bool m_loaded = false;
    bool m_hasSpo2 = false;
    bool m_typeB = false;
    EventThresholds m_thresholds;
    std::optional<Spo2Analysis> m_analysis;
    int m_previousWindowStart = 0;
    int m_analysisRuns = 0;
    bool m_spo2SettingsChanged = false;
    std::vector<double> m_eventTimes;
    std::vector<double> m_eventValues;
    ArrOrder m_arrOrder;
    bool m_cellClick = false;
    std::optional<HrvFigures> m_hrv;
    QThread *m_hrvThread = nullptr;
    QThread *m_reportThread = nullptr;
    int m_hrvSerial = 0;
    QPointer<TFormArr> m_arrWindow;
    // The event grid's viewport, compared without calling into the grid (it may be going).
    QObject *m_arrViewport = nullptr;
    std::unique_ptr<GridLayoutSnapshot> m_arrLayout;
};

} // namespace mirvale
