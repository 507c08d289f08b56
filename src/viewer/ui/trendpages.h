#pragma once

#include "spo2/eventthresholds.h"
#include "spo2/spo2analysis.h"
#include "spo2/trendwindow.h"
#include "viewer/trendseries.h"

#include <QObject>
#include <optional>

class QTabWidget;
class QWidget;

namespace mirvale {

struct AppContext;
class EventTrendPage;
class HeartRateTrendPage;
class RecordViewer;
class Spo2TrendPage;

// The three trend pages of a multi-page record, each in its tab of the record pages: the
// heart-rate trend (Tab_HR), the events (Tab_ARR) and the SpO2 trends (Tab_Spo2). This object
// reads the record's trend series once when a record is opened, hands it to the pages and
// passes the main window's calls on to them; everything a page shows is the page's own.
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
    // Closes the event list window when it is open.
    void closeArrWindow();

    bool trendsLoaded() const { return m_loaded; }
    const TrendSeries &series() const { return m_series; }
    // What the pages show, for the reports.
    TrendWindow heartRateWindow() const;
    TrendWindow eventWindow() const;
    TrendWindow spo2Window() const;
    const std::optional<Spo2Analysis> &lastAnalysis() const;
    const EventThresholds &thresholds() const;

    HeartRateTrendPage *heartRatePage() const { return m_hr; }
    EventTrendPage *eventPage() const { return m_events; }
    Spo2TrendPage *spo2Page() const { return m_spo2; }

signals:
    void desaturationReportRequested();

private:
    void recordOpened();

    RecordViewer *m_viewer;
    QWidget *m_tabHr;
    QWidget *m_tabArr;
    QWidget *m_tabSpo2;
    HeartRateTrendPage *m_hr = nullptr;
    EventTrendPage *m_events = nullptr;
    Spo2TrendPage *m_spo2 = nullptr;
    TrendSeries m_series;
    bool m_loaded = false;
};

} // namespace mirvale
