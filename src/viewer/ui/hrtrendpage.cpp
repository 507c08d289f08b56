/*
 * Shows a record's heart-rate trend on one chart driven by a TrendNavigator. Around it are the
 * value at the cursor, statistics of the window in view, heart-rate variability figures and a grid
 * of which classes the record holds. showSeries loads a series and resets the navigator. Each
 * later window move calls refreshStatistics, which computes maximum, minimum and average directly
 * and starts a background job whose result fills the four variability labels. The page does not
 * own the series: it keeps only the pointer showSeries was given, and stop cancels the running
 * job.
 */
#include "viewer/ui/hrtrendpage.h"

#include "common/backgroundjob.h"
#include "records/appcontext.h"
#include "viewer/arrexport.h"
#include "viewer/trendseries.h"
#include "viewer/ui/hrvexportui.h"
#include "viewer/ui/recordviewer.h"
#include "viewer/ui/trendchart.h"
#include "viewer/ui/trendnavigator.h"
#include "viewer/ui/trendwidgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QXYSeries>
#include <algorithm>

namespace mirvale {

namespace {

// For example figureText(812.4, 0, " ms") gives "812 ms".
QString figureText(double value, int decimals, const char *unit)
{
    return QString::number(value, 'f', decimals) + QLatin1String(unit);
}

} // namespace

HeartRateTrendPage::HeartRateTrendPage(AppContext &ctx, RecordViewer *viewer, QTabWidget *pages, QWidget *parent)
    : QWidget(parent), m_ctx(ctx), m_viewer(viewer)
{
    setObjectName(QStringLiteral("HeartRateTrendPage"));
    // One job serves all variability runs: a new start makes the running one stale (see startHrv),
    // and stop cancels it.
    m_hrvJob = new BackgroundJob(this, QStringLiteral("hrvJob"));
    buildControls();
    // The navigator calls readout with a time span around the cursor; readout labels the heart
    // rate found there and returns a time.
    m_nav->setReadout([this](double from, double to) { return readout(from, to); });
    // Every window move recomputes the statistics and so restarts the variability job.
    connect(m_nav, &TrendNavigator::windowMoved, this, [this] { refreshStatistics(); });
    connect(m_nav, &TrendNavigator::jumpRequested, this,
            [this, pages](double time) { trendui::jumpToEcg(m_viewer, pages, time); });
    applyTexts();
}

HeartRateTrendPage::~HeartRateTrendPage() = default;

void HeartRateTrendPage::buildControls()
{
    using namespace trendui;
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    m_nav = new TrendNavigator(m_ctx.lang, this,
                               {"cboRangeHR", "BitBtn_HRZoomIn", "BitBtn_HRZoomOut", "scrbRangeHR", "HR"});
    QWidget *top = m_nav->rangeRow();
    QHBoxLayout *h = m_nav->rangeLayout();
    m_time = label(top, QStringLiteral("lbl_trendTimeValue"));
    m_time->setMinimumWidth(170);
    h->addWidget(m_time);
    h->addWidget(label(top, QStringLiteral("lblTrendHrT"), QStringLiteral("HR:")));
    m_heartRate = valueLabel(top, QStringLiteral("lbl_TrendHr"));
    h->addWidget(m_heartRate);
    h->addStretch(1);
    col->addWidget(top);

    m_chart = new TrendChartView(QStringLiteral("trend_chart"), TrendChartView::SeriesKind::Line,
                                 QColor(0x00, 0x80, 0x80), 2, this);
    m_chart->setValueRange(25, 255, 9);
    // Dynamic ticks anchored at 25 every 25 put grid lines at 25, 50, ... up to 250 inside the
    // range set above.
    m_chart->AxisY->setTickType(QValueAxis::TicksDynamic);
    m_chart->AxisY->setTickAnchor(25);
    m_chart->AxisY->setTickInterval(25);
    m_chart->Series->setObjectName(QStringLiteral("trend_series_hr"));
    m_nav->setCharts({m_chart});
    col->addWidget(m_chart, 1);
    col->addWidget(m_nav->scrollBar());

    auto *bottom = new QHBoxLayout;
    auto *stats = new QGridLayout;
    stats->setHorizontalSpacing(8);
    // Each figure's label name is also its placeholder caption until applyTexts. Its value label
    // is the name plus "Val", for example lblSDNN and lblSDNNVal.
    const std::pair<const char *, QLabel **> figures[] = {{"lblHrMax", &m_max},     {"lblHrMin", &m_min},
                                                          {"lblHrAvg", &m_average}, {"lblMeanNN", &m_meanNn},
                                                          {"lblSDNN", &m_sdnn},     {"lblRMSSD", &m_rmssd},
                                                          {"lblPNN50", &m_pnn50}};
    int r = 0;
    stats->addWidget(label(this, QStringLiteral("lblHrStat"), QStringLiteral("Heart rate (bpm)")), r++, 0, 1, 2);
    for (const auto &[name, target] : figures) {
        // The variability title goes in just before the first variability figure. Rows run:
        // heart-rate title, three heart-rate figures, variability title, four variability figures,
        // then the button.
        if (QLatin1String(name) == QLatin1String("lblMeanNN"))
            stats->addWidget(label(this, QStringLiteral("lblHrvTitle"), QStringLiteral("Heart-rate variability")),
                             r++, 0, 1, 2);
        stats->addWidget(label(this, QLatin1String(name), QLatin1String(name)), r, 0);
        *target = valueLabel(this, QLatin1String(name) + QStringLiteral("Val"));
        stats->addWidget(*target, r++, 1);
    }
    m_export = new QPushButton(QStringLiteral("Export HRV..."), this);
    m_export->setObjectName(QStringLiteral("btnHrvExport"));
    m_export->setAutoDefault(false);
    stats->addWidget(m_export, r++, 0, 1, 2);
    connect(m_export, &QPushButton::clicked, this,
            [this] { exportHrvWithDialog(window(), m_ctx, hrvExportWindow()); });
    // The stretch on the row after the button keeps the figures packed at the top.
    stats->setRowStretch(r, 1);
    bottom->addLayout(stats);
    bottom->addSpacing(12);
    // Two name/answer column pairs with a narrow gap column (index 2) between them. The fixed
    // height fits nine 20-pixel rows plus 4 pixels, which is 184.
    m_presence = new QTableWidget(9, 5, this);
    m_presence->setObjectName(QStringLiteral("RzSG_ARR"));
    m_presence->horizontalHeader()->hide();
    m_presence->verticalHeader()->hide();
    m_presence->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_presence->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_presence->verticalHeader()->setDefaultSectionSize(20);
    const int widths[] = {322, 49, 16, 332, 52};
    for (int c = 0; c < 5; ++c)
        m_presence->setColumnWidth(c, widths[c]);
    m_presence->setFixedHeight(9 * 20 + 4);
    m_presence->setMinimumWidth(200);
    bottom->addWidget(m_presence, 1);
    col->addLayout(bottom);
}

void HeartRateTrendPage::applyTexts()
{
    m_nav->applyTexts();
    trendui::applyLabelTexts(this, m_ctx.lang);
    // Without a language file the button keeps its built-in caption.
    if (m_ctx.lang.hasFile())
        m_export->setText(m_ctx.lang.text(trendui::section(), QStringLiteral("btnHrvExport")));
    // The grid's texts come from the language, so the grid is rebuilt whenever a record is open.
    if (m_viewer->view().isOpen())
        fillPresenceGrid();
}

const TrendWindow &HeartRateTrendPage::timeWindow() const
{
    return m_nav->window();
}

double HeartRateTrendPage::cursorTime() const
{
    return m_nav->cursorTime();
}

HrvExportWindow HeartRateTrendPage::hrvExportWindow() const
{
    const RecordView &v = m_viewer->view();
    // An empty window has no record file, which exportHrvWithDialog turns away.
    if (!m_series || !v.isOpen())
        return {};
    return {v.recordFile, v.mode, m_series->recordStart, m_nav->window().start, m_nav->window().end};
}

void HeartRateTrendPage::stop()
{
    m_hrvJob->cancel();
}

void HeartRateTrendPage::showSeries(const TrendSeries *series, bool typeB)
{
    // The running variability job is cancelled and the last figures dropped before the series
    // changes, so neither the job nor lastHrv can carry over from the old record.
    stop();
    m_hrv.reset();
    m_typeB = typeB;
    m_series = series;
    // The navigator is held not ready and the chart is cleared and frozen during the change. Both
    // come back at the end only when a series is given.
    m_nav->setReady(false);
    // The cursor moves only over loaded trends.
    m_chart->setCursorVisible(false);
    m_chart->setDragEnabled(false);
    m_chart->clearPoints();
    // Without a series the page stays blank apart from the grid's titles.
    if (!series) {
        fillPresenceGrid();
        return;
    }
    m_chart->setClockOffset(trendui::clockOffsetAt(series->recordStart));
    m_nav->reset(series->wholeMin(), series->wholeMax());
    // When there are no heart-rate times, the first point falls back to the start of the whole
    // span.
    m_nav->setFirstPoint(series->hrTimes.empty() ? series->wholeMin() : series->hrTimes.front());
    m_chart->setPoints(series->hrTimes, series->hrValues);
    m_time->setText(trendui::dateTimeText(m_ctx.dates.display, series->wholeMin()));
    m_heartRate->setText(series->hrValues.empty() ? QStringLiteral("--") : trendValueText(series->hrValues.front()));
    // The cursor is placed at the left edge before it is made visible and draggable.
    m_chart->cursorToLeftEdge();
    m_chart->setCursorVisible(true);
    m_chart->setDragEnabled(true);
    m_nav->setReady(true);
    fillPresenceGrid();
    refreshStatistics();
}

void HeartRateTrendPage::activated()
{
    if (!m_series || !m_viewer->view().isOpen())
        return;
    // A cursor time of 0 counts as unset and puts the cursor at the start of the whole span.
    cursorToTime(m_nav->cursorTime() ? m_nav->cursorTime() : m_nav->window().wholeMin);
}

void HeartRateTrendPage::cursorToTime(double time)
{
    m_nav->cursorToTime(time);
    refreshStatistics();
}

double HeartRateTrendPage::readout(double from, double to)
{
    // With no series, or no usable sample, the midpoint of the span is returned; for example from
    // 100 to 110 gives 105.
    double time = (from + to) / 2;
    if (!m_series)
        return time;
    const std::vector<double> &values = m_series->hrValues;
    // Only samples with a heart rate above zero count; a zero value is treated as no reading.
    const TrendReadout r = trendReadout(m_series->hrTimes, from, to, 6,
                                        [&values](int i) { return values[static_cast<size_t>(i)] > 0; });
    m_heartRate->setText(r.index >= 0 ? trendValueText(values[static_cast<size_t>(r.index)]) : QStringLiteral("--"));
    // On a hit the returned time is the sample's own time, not the midpoint, and the value label
    // shows that sample.
    if (r.index >= 0)
        time = m_series->hrTimes[static_cast<size_t>(r.index)];
    m_time->setText(trendui::dateTimeText(m_ctx.dates.display, time));
    return time;
}

void HeartRateTrendPage::fillPresenceGrid()
{
    const LanguagePack &lang = m_ctx.lang;
    // clearContents removes the items but keeps the nine rows and five columns.
    m_presence->clearContents();
    const auto set = [this](int row, int col, const QString &text) {
        m_presence->setItem(row, col, new QTableWidgetItem(text));
    };
    set(0, 0, lang.text(QStringLiteral("ArrTitle")));
    set(0, 3, lang.text(QStringLiteral("ArrTitle")));
    set(0, 1, lang.text(QStringLiteral("ArrYesNo")));
    set(0, 4, lang.text(QStringLiteral("ArrYesNo")));
    // With no series or a record of no pages, only the title row is filled.
    if (!m_series || m_series->pageCount == 0)
        return;
    // presentTypes gives one flag per class code 0..20; each row shows the class name text (key
    // plus code) and Yes or No from that flag.
    const std::array<bool, 21> present = presentTypes(m_series->lastHeader, m_typeB);
    const auto row = [&](int r, int col, int code, const QString &key) {
        set(r, col, lang.text(key + QString::number(code)));
        set(r, col + 1,
            lang.text(present[static_cast<size_t>(code)] ? QStringLiteral("stYes") : QStringLiteral("stNo")));
    };
    // Type B lists codes 1..8 on the left and 9..16 on the right, both under the "Vpc_Type_30sAll"
    // keys.
    if (m_typeB) {
        for (int r = 1; r <= 8; ++r) {
            row(r, 0, r, QStringLiteral("Vpc_Type_30sAll"));
            row(r, 3, r + 8, QStringLiteral("Vpc_Type_30sAll"));
        }
    } else {
        for (int r = 1; r <= 6; ++r)
            row(r, 0, r, QStringLiteral("Vpc_Type_LXall"));
        // Otherwise the left pair holds codes 1..6 and the right pair codes 7, 14, 15, 19 and 20
        // in rows 1..5.
        const int right[] = {7, 14, 15, 19, 20};
        for (int r = 1; r <= 5; ++r)
            row(r, 3, right[r - 1], QStringLiteral("Vpc_Type_LXall"));
    }
}

void HeartRateTrendPage::refreshStatistics()
{
    if (!m_series)
        return;
    const std::vector<double> &t = m_series->hrTimes;
    const double start = m_nav->window().start;
    const double end = m_nav->window().end;
    // first is the first time at or after start and last the last time at or before end. The 1e-9
    // margin keeps a sample lying exactly on an edge. For example, times {0, 10, 20, 30} with
    // window 10..20 give first 1 and last 2.
    const int first = static_cast<int>(std::lower_bound(t.begin(), t.end(), start - 1e-9) - t.begin());
    const int last = static_cast<int>(std::upper_bound(t.begin(), t.end(), end + 1e-9) - t.begin()) - 1;
    const TrendStatistics s = trendStatistics(m_series->hrValues, first, last);
    m_max->setText(QString::number(s.maximum));
    m_min->setText(QString::number(s.minimum));
    m_average->setText(QString::number(s.average));
    // Every statistics refresh also restarts the variability job for the same window.
    startHrv();
}

void HeartRateTrendPage::startHrv()
{
    const RecordView &v = m_viewer->view();
    if (!m_series || !v.isOpen())
        return;
    // "..." marks figures being computed; "--" replaces them when the job fails or a figure has no
    // value.
    for (QLabel *l : {m_meanNn, m_sdnn, m_rmssd, m_pnn50})
        l->setText(QStringLiteral("..."));
    // The job's inputs are copied into locals first, so the background lambda reads no page or
    // navigator state.
    const QString path = v.recordFile;
    const int mode = v.mode;
    const double recordStart = m_series->recordStart;
    const double start = m_nav->window().start;
    const double end = m_nav->window().end;
    // A figure of an older window is never shown: a new start makes the running one stale.
    m_hrvJob->start<Expected<HrvFigures>>(
        [=](const JobControl &) { return hrvOfWindow(path, mode, recordStart, start, end); },
        [this](Expected<HrvFigures> result) {
            // A failed run shows "--" everywhere and leaves m_hrv as it was.
            if (!result) {
                for (QLabel *l : {m_meanNn, m_sdnn, m_rmssd, m_pnn50})
                    l->setText(QStringLiteral("--"));
                return;
            }
            const HrvFigures &f = *result;
            // A successful run is kept for lastHrv before the labels are filled.
            m_hrv = f;
            m_meanNn->setText(f.hasMean() ? figureText(f.meanNn, 0, " ms") : QStringLiteral("--"));
            m_sdnn->setText(f.hasSdnn() ? figureText(f.sdnn, 1, " ms") : QStringLiteral("--"));
            // RMSSD and pNN50 both need successive beat differences, so one check guards both.
            m_rmssd->setText(f.hasDifferences() ? figureText(f.rmssd, 1, " ms") : QStringLiteral("--"));
            m_pnn50->setText(f.hasDifferences() ? figureText(f.pnn50, 1, " %") : QStringLiteral("--"));
        });
}

} // namespace mirvale
