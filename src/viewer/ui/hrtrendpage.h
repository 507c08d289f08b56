#pragma once

#include "spo2/hrv.h"
#include "spo2/trendwindow.h"

#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace mirvale {

struct AppContext;
class BackgroundJob;
class RecordViewer;
class TrendChartView;
class TrendNavigator;
struct HrvExportWindow;
struct TrendSeries;

// The heart-rate trend page (inside Tab_HR): the trend of the page headers' heart rates with
// its cursor read-out, the statistics of the window in view, the heart-rate variability of its
// beats (computed off the window thread), the variability export, and the grid of the classes
// found in the record.
class HeartRateTrendPage : public QWidget
{
    Q_OBJECT

public:
    HeartRateTrendPage(AppContext &ctx, RecordViewer *viewer, QTabWidget *pages, QWidget *parent);
    ~HeartRateTrendPage() override;

    void applyTexts();
    // The record's trends (none when they could not be read or the record has none).
    void showSeries(const TrendSeries *series, bool typeB);
    // The page was shown: the read-out and statistics at the cursor.
    void activated();
    // Another record is being opened: a variability of the old window is never shown.
    void stop();

    const TrendWindow &timeWindow() const;
    double cursorTime() const;
    const std::optional<HrvFigures> &lastHrv() const { return m_hrv; }
    // The window in view for the variability export.
    HrvExportWindow hrvExportWindow() const;
    void cursorToTime(double time);

private:
    void buildControls();
    void fillPresenceGrid();
    void refreshStatistics();
    void startHrv();
    double readout(double from, double to);

    AppContext &m_ctx;
    RecordViewer *m_viewer;
    TrendNavigator *m_nav = nullptr;
    TrendChartView *m_chart = nullptr;
    QLabel *m_time = nullptr;
    QLabel *m_heartRate = nullptr;
    QLabel *m_max = nullptr;
    QLabel *m_min = nullptr;
    QLabel *m_average = nullptr;
    QLabel *m_meanNn = nullptr;
    QLabel *m_sdnn = nullptr;
    QLabel *m_rmssd = nullptr;
    QLabel *m_pnn50 = nullptr;
    QPushButton *m_export = nullptr;
    QTableWidget *m_presence = nullptr;
    BackgroundJob *m_hrvJob = nullptr;
    const TrendSeries *m_series = nullptr;
    bool m_typeB = false;
    std::optional<HrvFigures> m_hrv;
};

} // namespace mirvale
