/*
 * Shows a record's SpO2 and pulse-rate trends above SE and PE marker strips. A TrendNavigator
 * moves the time window across all four charts, and Spo2EventRun analyses the window in view; its
 * figures fill the side panel and the scoring box. showSeries resets the run and charts, sets the
 * navigator's range, plots the points and analyses. After that, the navigator's windowMoved signal
 * and the readout callback drive the updates. m_series is non-null only when the record has SpO2
 * readings, and analyse empties the strips without it. A settings change that arrives while the
 * page is hidden sets m_settingsPending, and activated analyses it later.
 */
#include "viewer/ui/spo2trendpage.h"

#include "records/appcontext.h"
#include "settings/ui/messages.h"
#include "viewer/spo2eventrun.h"
#include "viewer/trendseries.h"
#include "viewer/ui/recordviewer.h"
#include "viewer/ui/spo2scoringbox.h"
#include "viewer/ui/trendchart.h"
#include "viewer/ui/trendnavigator.h"
#include "viewer/ui/trendwidgets.h"

#include <QDateTimeAxis>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QXYSeries>

namespace mirvale {

Spo2TrendPage::Spo2TrendPage(AppContext &ctx, RecordViewer *viewer, QTabWidget *pages, QWidget *parent)
    : QWidget(parent), m_ctx(ctx), m_viewer(viewer)
{
    setObjectName(QStringLiteral("Spo2TrendPage"));
    m_run = new Spo2EventRun(ctx, this);
    // A failure reported by the run is shown as an error box over the page's window.
    connect(m_run, &Spo2EventRun::failed, this, [this](const QString &message) { Messages::error(window(), message); });
    buildControls();
    // The navigator hands over the span under the cursor; readout fills the time, SpO2 and PR
    // labels and returns the time it shows.
    m_nav->setReadout([this](double from, double to) { return readout(from, to); });
    // The SpO2 cursor keeps its own time over a range change; the window moved by a range
    // change or by the user is analysed.
    m_nav->setCursorFollowsReadout(false);
    // A chosen range is analysed only once points are plotted; before that, showSeries runs the
    // analysis itself after it plots them. A move that is neither of these two kinds does not
    // analyse.
    connect(m_nav, &TrendNavigator::windowMoved, this, [this](TrendNavigator::Move move) {
        if (move == TrendNavigator::Move::UserScroll ||
            (move == TrendNavigator::Move::RangeChosen && m_spo2Chart->pointCount() > 0))
            analyse();
    });
    // A jump request opens the ECG page at that time through the record viewer.
    connect(m_nav, &TrendNavigator::jumpRequested, this,
            [this, pages](double time) { trendui::jumpToEcg(m_viewer, pages, time); });
    applyTexts();
}

Spo2TrendPage::~Spo2TrendPage() = default;

void Spo2TrendPage::buildControls()
{
    using namespace trendui;
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *left = new QVBoxLayout;
    left->setSpacing(0);
    m_nav = new TrendNavigator(m_ctx.lang, this, {"cboRange", "BitBtn_prAZoomIn", "BitBtn_prAZoomOut", "scrbRange", ""});
    QWidget *top = m_nav->rangeRow();
    QHBoxLayout *h = m_nav->rangeLayout();
    m_time = label(top, QStringLiteral("lblTrendTime"));
    m_time->setMinimumWidth(170);
    h->addWidget(m_time);
    h->addWidget(label(top, QStringLiteral("lblTrendSpo2T"), QStringLiteral("SpO2:")));
    m_spo2 = valueLabel(top, QStringLiteral("lblTrendSpo2"));
    h->addWidget(m_spo2);
    h->addWidget(label(top, QStringLiteral("lblTrendPrT"), QStringLiteral("PR:")));
    m_pulseRate = valueLabel(top, QStringLiteral("lblTrendPr"));
    h->addWidget(m_pulseRate);
    h->addStretch(1);
    left->addWidget(top);
    m_spo2Chart =
        new TrendChartView(QStringLiteral("Chart1"), TrendChartView::SeriesKind::Line, QColor(0xE0, 0, 0), 3, this);
    m_spo2Chart->Series->setObjectName(QStringLiteral("ss_spo2"));
    m_spo2Chart->Series->setName(QStringLiteral("Spo2line"));
    m_spo2Chart->setValueRange(60, 101, 41);
    // With anchor 60 and interval 5, the SpO2 axis ticks at 60, 65, … 100.
    m_spo2Chart->AxisY->setTickType(QValueAxis::TicksDynamic);
    m_spo2Chart->AxisY->setTickAnchor(60);
    m_spo2Chart->AxisY->setTickInterval(5);
    m_spo2Chart->AxisY->setTitleText(QStringLiteral("SpO2 %"));
    m_seStrip =
        new TrendChartView(QStringLiteral("Chart4"), TrendChartView::SeriesKind::Markers, QColor(0, 0, 0xFF), 1, this);
    m_seStrip->Series->setObjectName(QStringLiteral("seline"));
    m_seStrip->Series->setName(QStringLiteral("SEline"));
    m_prChart =
        new TrendChartView(QStringLiteral("Chart2"), TrendChartView::SeriesKind::Line, QColor(0, 0xA0, 0), 3, this);
    m_prChart->Series->setObjectName(QStringLiteral("ss_pr"));
    m_prChart->Series->setName(QStringLiteral("prline"));
    m_prChart->setValueRange(25, 260, 5);
    m_prChart->AxisY->setTickType(QValueAxis::TicksDynamic);
    // Pulse-rate ticks fall at 50, 100, … 250 within the 25–260 range.
    m_prChart->AxisY->setTickAnchor(50);
    m_prChart->AxisY->setTickInterval(50);
    m_prChart->AxisY->setTitleText(QStringLiteral("PR bpm"));
    m_peStrip =
        new TrendChartView(QStringLiteral("Chart5"), TrendChartView::SeriesKind::Markers, QColor(0, 0, 0xFF), 1, this);
    m_peStrip->Series->setObjectName(QStringLiteral("peline"));
    m_peStrip->Series->setName(QStringLiteral("PEline"));
    // Both strips span 0–5 with no labels; showFigures places their markers at 2.5, halfway up.
    for (TrendChartView *strip : {m_seStrip, m_peStrip}) {
        strip->setValueRange(0, 5, 1);
        strip->AxisY->setLabelsVisible(false);
        strip->AxisY->setGridLineVisible(false);
        strip->AxisX->setLabelsVisible(false);
        strip->setSideText(strip == m_seStrip ? QStringLiteral("SE") : QStringLiteral("PE"));
        strip->setFixedHeight(44);
    }
    // The four charts share their plot columns, so that one cursor line runs through all.
    TrendChartView::alignPlotAreas({m_spo2Chart, m_prChart, m_seStrip, m_peStrip});
    left->addWidget(m_spo2Chart, 1);
    left->addWidget(m_seStrip);
    left->addWidget(m_prChart, 1);
    left->addWidget(m_peStrip);
    // These are the charts that showSeries later walks through m_nav->charts() to clear, offset,
    // enable and place cursors.
    m_nav->setCharts({m_spo2Chart, m_prChart, m_seStrip, m_peStrip});
    left->addWidget(m_nav->scrollBar());
    outer->addLayout(left, 1);

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel_spo2Stat"));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFixedWidth(250);
    auto *grid = new QGridLayout(panel);
    grid->setVerticalSpacing(3);
    // Caption name, read-out name, read-out.
    const std::tuple<const char *, const char *, QLabel **> values[] = {
        {"lblSpo2Max", "lblSpo2MaxVal", &m_spo2Max}, {"lblSpo2Min", "lblSpo2MinVal", &m_spo2Min},
        {"lblSpo2Avg", "lblSpo2AvgVal", &m_spo2Average}, {"lblPrMax", "lblPrMaxVal", &m_prMax},
        {"lblPrMin", "lblPrMinVal", &m_prMin},         {"lblPrAvg", "lblPrAvgVal", &m_prAverage},
        {"lblSeCnt", "lblSeCntVal", &m_seCount},       {"lblPeCnt", "lblPeCntVal", &m_peCount},
        {"lblODI", "lblODIval", &m_odi},               {"lblDuration", "lblDurationV", &m_duration},
        {"lblAnalysed", "lblAnalysedV", &m_analysed}};
    int r = 0;
    // Each caption uses its own name as text until a language file renames it; the value label is
    // written into the member that target points at.
    for (const auto &[caption, name, target] : values) {
        QLabel *l = label(panel, QLatin1String(caption), QLatin1String(caption));
        l->setWordWrap(true);
        grid->addWidget(l, r, 0);
        *target = valueLabel(panel, QLatin1String(name));
        grid->addWidget(*target, r++, 1);
    }
    m_levelPercent = label(panel, QStringLiteral("lblSpo2levelPct"));
    m_levelPercent->setWordWrap(true);
    m_levelPercentValue = valueLabel(panel, QStringLiteral("lblSpo2levelPctVal"));
    grid->addWidget(m_levelPercent, r, 0);
    grid->addWidget(m_levelPercentValue, r++, 1);
    m_levelCount = label(panel, QStringLiteral("lblSelevelCnt"));
    m_levelCount->setWordWrap(true);
    m_levelCountValue = valueLabel(panel, QStringLiteral("lblSelevelCntVal"));
    grid->addWidget(m_levelCount, r, 0);
    grid->addWidget(m_levelCountValue, r++, 1);
    m_scoring = new Spo2ScoringBox(panel);
    grid->addWidget(m_scoring, r++, 0, 1, 2);
    // Shown while para.ini holds event settings outside their ranges (the defaults are used).
    m_thresholdNotice = label(panel, QStringLiteral("lblThresholdNotice"));
    m_thresholdNotice->setWordWrap(true);
    m_thresholdNotice->setVisible(false);
    grid->addWidget(m_thresholdNotice, r++, 0, 1, 2);
    m_reportButton = new QPushButton(QStringLiteral("Desaturation Report"), panel);
    m_reportButton->setObjectName(QStringLiteral("btnSpo2Desc"));
    // Disabled until an analysis has stored rows and at least one SE event (see analyse).
    m_reportButton->setEnabled(false);
    grid->addWidget(m_reportButton, r++, 0, 1, 2);
    grid->setRowStretch(r, 1);
    grid->setColumnStretch(0, 1);
    outer->addWidget(panel);
    connect(m_reportButton, &QPushButton::clicked, this, [this] {
        // With no analysis or no SE event, the user gets a notice instead of the report signal.
        if (!lastAnalysis() || lastAnalysis()->seCount() <= 0) {
            Messages::information(window(), m_ctx.text(QStringLiteral("noSpo2E")),
                                  m_ctx.text(QStringLiteral("sysWarn")));
            return;
        }
        emit desaturationReportRequested();
    });
}

void Spo2TrendPage::applyTexts()
{
    // The navigator and labels are re-texted always; the scoring box, button and level captions
    // change only when a language file exists.
    m_nav->applyTexts();
    trendui::applyLabelTexts(this, m_ctx.lang);
    if (!m_ctx.lang.hasFile())
        return;
    m_scoring->applyTexts(m_ctx.lang);
    m_reportButton->setText(m_ctx.lang.text(trendui::section(), QStringLiteral("btnSpo2Desc")));
    showLevelTexts();
}

void Spo2TrendPage::showLevelTexts()
{
    // The level captions carry the current event level, so showFigures rebuilds them after each
    // analysis, not only on a language change.
    const int level = m_run->thresholds().eventlevel;
    m_levelPercent->setText(
        spo2LevelLabelText(m_ctx.text(QStringLiteral("spo2_8t0")), level, m_ctx.text(QStringLiteral("spo2_8t1"))));
    m_levelCount->setText(
        spo2LevelLabelText(m_ctx.text(QStringLiteral("spo2_8e0")), level, m_ctx.text(QStringLiteral("spo2_8e1"))));
}

const TrendWindow &Spo2TrendPage::timeWindow() const
{
    return m_nav->window();
}

const std::optional<Spo2Analysis> &Spo2TrendPage::lastAnalysis() const
{
    return m_run->last();
}

const EventThresholds &Spo2TrendPage::thresholds() const
{
    return m_run->thresholds();
}

void Spo2TrendPage::showSeries(const TrendSeries *series, bool withSpo2)
{
    // The run is reset for the record's patient before the charts are emptied. The navigator stays
    // not ready and dragging stays off while the data is swapped.
    m_run->reset(m_viewer->record().patient());
    // Without SpO2 readings, m_series stays null, but the window below still spans the whole
    // record.
    m_series = series && withSpo2 ? series : nullptr;
    m_nav->setReady(false);
    for (TrendChartView *c : m_nav->charts()) {
        c->setDragEnabled(false);
        c->clearPoints();
    }
    m_reportButton->setEnabled(false);
    // With no series, the page stays empty: the navigator is not ready and dragging stays off.
    if (!series)
        return;
    // The window follows the record's whole range even without SpO2 readings (the reports read it).
    for (TrendChartView *c : m_nav->charts())
        c->setClockOffset(trendui::clockOffsetAt(series->recordStart));
    m_nav->reset(series->wholeMin(), series->wholeMax());
    if (m_series) {
        const Spo2Series &s = m_series->spo2;
        // The first point is the earliest SpO2 time, or the record's start when there are no
        // readings.
        m_nav->setFirstPoint(s.times.empty() ? series->wholeMin() : s.times.front());
        m_spo2Chart->setPoints(s.times, s.spo2);
        m_prChart->setPoints(s.times, s.pulseRate);
        for (TrendChartView *c : m_nav->charts())
            c->cursorToLeftEdge();
        m_time->setText(trendui::dateTimeText(m_ctx.dates.display, series->wholeMin()));
        m_spo2->clear();
        m_pulseRate->clear();
    }
    for (TrendChartView *c : m_nav->charts())
        c->setDragEnabled(true);
    m_nav->setReady(true);
    // Only a record with SpO2 readings is analysed here; analyse would otherwise just empty the
    // strips.
    if (m_series)
        analyse();
}

void Spo2TrendPage::activated()
{
    // Analyses only when a record is open and settings changed since the last analysis.
    if (m_viewer->view().isOpen() && m_settingsPending)
        analyse();
}

void Spo2TrendPage::eventSettingsSaved()
{
    // The flag is set even when the page analyses at once; analyse clears it.
    m_settingsPending = true;
    m_run->thresholdsChanged();
    if (isVisible())
        analyse();
}

void Spo2TrendPage::cursorToTime(double time)
{
    m_nav->cursorToTime(time);
    analyse();
}

void Spo2TrendPage::analyse()
{
    // Cleared before anything else, so every path, even the one without data, counts as done.
    m_settingsPending = false;
    if (!m_series || m_series->spo2.times.empty()) {
        m_seStrip->clearPoints();
        m_peStrip->clearPoints();
        m_reportButton->setEnabled(false);
        return;
    }
    const Spo2EventRun::Outcome outcome =
        m_run->analyse(m_series->spo2, m_spo2Chart->windowStart(), m_spo2Chart->windowEnd());
    // An Unchanged outcome leaves the strips, figures, notice and button as they were.
    if (outcome == Spo2EventRun::Outcome::Unchanged)
        return;
    const QStringList &replaced = m_run->replacedThresholds();
    // The notice is the spo2SetDefault text, then a space, then the replaced settings joined by ",
    // ", e.g. "<text> a, b".
    m_thresholdNotice->setText(replaced.isEmpty() ? QString()
                                                  : m_ctx.text(QStringLiteral("spo2SetDefault")) + QLatin1Char(' ') +
                                                        replaced.join(QStringLiteral(", ")));
    m_thresholdNotice->setVisible(!replaced.isEmpty());
    m_seStrip->clearPoints();
    m_peStrip->clearPoints();
    m_reportButton->setEnabled(false);
    // With too few readings, the strips are emptied and the button disabled, but the side panel
    // keeps the figures of the previous analysis.
    if (outcome == Spo2EventRun::Outcome::TooFew)
        return;
    const Spo2Analysis &a = *m_run->last();
    showFigures(a);
    // The report needs both stored rows and at least one SE event.
    m_reportButton->setEnabled(m_run->rowsStored() && a.seCount() > 0);
}

void Spo2TrendPage::showFigures(const Spo2Analysis &a)
{
    const Spo2Labels &l = a.labels;
    m_spo2Max->setText(l.spo2MaxVal);
    m_spo2Min->setText(l.spo2MinVal);
    m_spo2Average->setText(l.spo2AvgVal);
    m_prMax->setText(l.prMaxVal);
    m_prMin->setText(l.prMinVal);
    m_prAverage->setText(l.prAvgVal);
    m_levelPercentValue->setText(l.spo2levelPctVal);
    m_duration->setText(l.durationV);
    m_analysed->setText(l.analysedV);
    m_odi->setText(l.odiVal);
    m_seCount->setText(l.seCntVal);
    m_peCount->setText(l.peCntVal);
    m_levelCountValue->setText(l.selevelCntVal);
    m_scoring->showScoring(a.scoring);
    showLevelTexts();
    m_seStrip->setPoints(a.seMarkers, 2.5);
    m_peStrip->setPoints(a.peMarkers, 2.5);
}

double Spo2TrendPage::readout(double from, double to)
{
    // If nothing is found, the cursor time is the span's middle, e.g. from 100 and to 110 gives
    // 105.
    double time = (from + to) / 2;
    if (!m_series)
        return time;
    const Spo2Series &s = m_series->spo2;
    // The predicate accepts a sample only when its SpO2 or its pulse rate is above zero.
    const TrendReadout r = trendReadout(s.times, from, to, 8, [&s](int i) {
        return s.spo2[static_cast<size_t>(i)] > 0 || s.pulseRate[static_cast<size_t>(i)] > 0;
    });
    if (r.index >= 0) {
        time = s.times[static_cast<size_t>(r.index)];
        m_spo2->setText(trendValueText(s.spo2[static_cast<size_t>(r.index)]));
        m_pulseRate->setText(trendValueText(s.pulseRate[static_cast<size_t>(r.index)]));
    } else {
        // With no accepted sample, both read-outs show "--" and the time stays at the middle.
        m_spo2->setText(QStringLiteral("--"));
        m_pulseRate->setText(QStringLiteral("--"));
    }
    m_time->setText(trendui::dateTimeText(m_ctx.dates.display, time));
    return time;
}

} // namespace mirvale
