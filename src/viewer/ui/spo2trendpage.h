#pragma once

#include "spo2/spo2analysis.h"
#include "spo2/trendwindow.h"

#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QTabWidget;

namespace mirvale {

struct AppContext;
class RecordViewer;
class Spo2EventRun;
class Spo2ScoringBox;
class TrendChartView;
class TrendNavigator;
struct EventThresholds;
struct TrendSeries;

// The SpO2 page (inside Tab_Spo2): the SpO2 and pulse-rate trends with the desaturation (SE)
// and pulse-rate (PE) event strips under one cursor, the figures of the events of the window in
// view beside the common scoring rules, and the desaturation report button. A range change or
// a user's scroll analyses the new window; the analysis itself is Spo2EventRun's.
class Spo2TrendPage : public QWidget
{
    Q_OBJECT

public:
    Spo2TrendPage(AppContext &ctx, RecordViewer *viewer, QTabWidget *pages, QWidget *parent);
    ~Spo2TrendPage() override;

    void applyTexts();
    // The record's trends (none when they could not be read); withSpo2: the record has SpO2
    // readings and the page shows them.
    void showSeries(const TrendSeries *series, bool withSpo2);
    // The page was shown: a window waiting for new event settings is analysed.
    void activated();
    // The event settings were stored: analysed now when the page is visible, else when shown.
    void eventSettingsSaved();
    void cursorToTime(double time);

    const TrendWindow &timeWindow() const;
    const std::optional<Spo2Analysis> &lastAnalysis() const;
    const EventThresholds &thresholds() const;
    const Spo2EventRun &eventRun() const { return *m_run; }
    // The analysis waits for the page to be shown after a settings change.
    bool settingsPending() const { return m_settingsPending; }

signals:
    void desaturationReportRequested();

private:
    void buildControls();
    void analyse();
    void showFigures(const Spo2Analysis &analysis);
    void showLevelTexts();
    double readout(double from, double to);

    AppContext &m_ctx;
    RecordViewer *m_viewer;
    Spo2EventRun *m_run = nullptr;
    TrendNavigator *m_nav = nullptr;
    TrendChartView *m_spo2Chart = nullptr;
    TrendChartView *m_prChart = nullptr;
    TrendChartView *m_seStrip = nullptr;
    TrendChartView *m_peStrip = nullptr;
    QLabel *m_time = nullptr;
    QLabel *m_spo2 = nullptr;
    QLabel *m_pulseRate = nullptr;
    QLabel *m_spo2Max = nullptr;
    QLabel *m_spo2Min = nullptr;
    QLabel *m_spo2Average = nullptr;
    QLabel *m_prMax = nullptr;
    QLabel *m_prMin = nullptr;
    QLabel *m_prAverage = nullptr;
    QLabel *m_levelPercent = nullptr;
    QLabel *m_levelPercentValue = nullptr;
    QLabel *m_levelCount = nullptr;
    QLabel *m_levelCountValue = nullptr;
    QLabel *m_duration = nullptr;
    QLabel *m_analysed = nullptr;
    QLabel *m_odi = nullptr;
    QLabel *m_seCount = nullptr;
    QLabel *m_peCount = nullptr;
    QLabel *m_thresholdNotice = nullptr;
    Spo2ScoringBox *m_scoring = nullptr;
    QPushButton *m_reportButton = nullptr;
    const TrendSeries *m_series = nullptr;
    bool m_settingsPending = false;
};

} // namespace mirvale
