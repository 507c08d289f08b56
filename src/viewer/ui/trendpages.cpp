/*
 * Builds the three trend pages into their tabs and passes the record viewer's and main window's
 * calls on to them. The constructor creates each page, lays it into its tab and connects the
 * viewer's record signals. recordOpened() then reads the trend series once for each opened record
 * and gives the pages a pointer into m_series, or null when nothing was loaded. The remaining
 * methods forward to the page that holds the answer.
 */
#include "viewer/ui/trendpages.h"

#include "viewer/ui/eventtrendpage.h"
#include "viewer/ui/hrtrendpage.h"
#include "viewer/ui/recordviewer.h"
#include "viewer/ui/spo2trendpage.h"

#include <QTabWidget>
#include <QVBoxLayout>

namespace mirvale {

namespace {

// Gives the tab a vertical layout with 2-pixel margins that holds only the page, and returns the
// page so the caller can store it in the same expression.
template <typename Page>
Page *placeIn(QWidget *tab, Page *page)
{
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(page);
    return page;
}

} // namespace

// The heart-rate tab is the Qt parent, so this object is deleted together with that tab.
TrendPages::TrendPages(AppContext &ctx, RecordViewer *viewer, QWidget *tabHr, QWidget *tabArr, QWidget *tabSpo2,
                       QTabWidget *pages)
    : QObject(tabHr), m_viewer(viewer), m_tabHr(tabHr), m_tabArr(tabArr), m_tabSpo2(tabSpo2)
{
    setObjectName(QStringLiteral("TrendPages"));
    m_hr = placeIn(tabHr, new HeartRateTrendPage(ctx, viewer, pages, tabHr));
    m_events = placeIn(tabArr, new EventTrendPage(ctx, viewer, pages, tabArr));
    m_spo2 = placeIn(tabSpo2, new Spo2TrendPage(ctx, viewer, pages, tabSpo2));
    connect(m_spo2, &Spo2TrendPage::desaturationReportRequested, this, &TrendPages::desaturationReportRequested);
    // Before the viewer switches records, the event list window is closed and the heart-rate page
    // is stopped, so neither goes on working on the old record.
    connect(viewer, &RecordViewer::recordChanging, this, [this] {
        m_events->closeListWindow();
        m_hr->stop();
    });
    connect(viewer, &RecordViewer::recordOpened, this, &TrendPages::recordOpened);
    connect(viewer, &RecordViewer::eventsScanned, m_events, &EventTrendPage::eventsScanned);
}

TrendPages::~TrendPages() = default;

void TrendPages::applyTexts()
{
    m_hr->applyTexts();
    m_events->applyTexts();
    m_spo2->applyTexts();
}

void TrendPages::closeArrWindow()
{
    m_events->closeListWindow();
}

TrendWindow TrendPages::heartRateWindow() const
{
    return m_hr->timeWindow();
}

TrendWindow TrendPages::eventWindow() const
{
    return m_events->timeWindow();
}

TrendWindow TrendPages::spo2Window() const
{
    return m_spo2->timeWindow();
}

const std::optional<Spo2Analysis> &TrendPages::lastAnalysis() const
{
    return m_spo2->lastAnalysis();
}

const EventThresholds &TrendPages::thresholds() const
{
    return m_spo2->thresholds();
}

void TrendPages::recordOpened()
{
    const RecordView &v = m_viewer->view();
    const OpenedRecord &opened = m_viewer->opened();
    const bool typeB = opened.wording.typeB;
    // SpO2 series are requested only when the record carries an SpO2 flag and its panels include
    // the SpO2 page.
    const bool withSpo2 = v.spo2Flag != 0 && opened.panels.spo2Page;
    m_events->recordOpened(typeB);
    // The previous record's series is dropped first, so a skipped or failed load gives the pages
    // null and not stale data.
    m_loaded = false;
    m_series = TrendSeries();
    if (opened.panels.trendPages) {
        const Expected<TrendSeries> loaded = loadTrendSeries(v.recordFile, v.mode, v.version, withSpo2);
        if (loaded) {
            m_series = *loaded;
            m_loaded = true;
        }
    }
    // The pages get a pointer into m_series, which stays in place until the next opened record
    // replaces it.
    m_hr->showSeries(m_loaded ? &m_series : nullptr, typeB);
    m_spo2->showSeries(m_loaded ? &m_series : nullptr, withSpo2);
}

void TrendPages::pageActivated(QWidget *page)
{
    // Nothing is activated without an open record. A page is matched by its tab widget, and any
    // other widget is ignored.
    if (!m_viewer->view().isOpen())
        return;
    if (page == m_tabHr)
        m_hr->activated();
    else if (page == m_tabArr)
        m_events->activated();
    else if (page == m_tabSpo2)
        m_spo2->activated();
}

void TrendPages::eventSettingsSaved()
{
    m_spo2->eventSettingsSaved();
}

} // namespace mirvale
