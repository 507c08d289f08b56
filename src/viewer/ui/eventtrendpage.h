#pragma once

#include "spo2/trendwindow.h"
#include "viewer/arrexport.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

class QFrame;
class QLabel;
class QPushButton;
class QSqlQueryModel;
class QTabWidget;
class QTableView;

namespace mirvale {

struct AppContext;
class GridLayoutSnapshot;
class RecordViewer;
class TFormArr;
class TrendChartView;
class TrendNavigator;

// The event page (inside Tab_ARR): the chart of the record's events over time with its cursor,
// the totals of each class (a click selects the class's first event), the event grid that
// follows the cursor and moves it, and the event list window.
class EventTrendPage : public QWidget
{
    Q_OBJECT

public:
    EventTrendPage(AppContext &ctx, RecordViewer *viewer, QTabWidget *pages, QWidget *parent);
    ~EventTrendPage() override;

    void applyTexts();
    // A record was opened: an empty chart over its pages.
    void recordOpened(bool typeB);
    // The event scan of the record ended: the chart, the grid and the totals.
    void eventsScanned();
    // The page was shown.
    void activated();
    void closeListWindow();

    const TrendWindow &timeWindow() const;
    double cursorTime() const;

    // The grid's rows (shared with the list window) and what the list window does with them.
    QSqlQueryModel *eventRows() const { return m_rows; }
    QTableView *eventGrid() const { return m_grid; }
    const ArrOrder &order() const { return m_order; }
    TFormArr *listWindow() const;
    GridLayoutSnapshot *gridLayout() const { return m_layout.get(); }
    // The event cursor to a row's time with its value; fromCell: a click on a cell of the row.
    void selectEventRow(int modelRow, bool fromCell);
    // The beat of the row on the ECG page, after a click on one of its cells.
    void eventRowDoubleClicked(int modelRow);
    // The first event of a class (a click on its totals label).
    void selectClass(int cls);
    // A click on a column title sorts by it.
    void sortByColumn(int column);
    void showListWindow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void resetChart();
    void reloadRows();
    void layoutTotals();
    void highlightClass(int cls);
    double readout(double from, double to);
    bool isShown() const;

    AppContext &m_ctx;
    RecordViewer *m_viewer;
    QTabWidget *m_pages;
    TrendNavigator *m_nav = nullptr;
    TrendChartView *m_chart = nullptr;
    QLabel *m_time = nullptr;
    QLabel *m_value = nullptr;
    QFrame *m_totals = nullptr;
    std::vector<QLabel *> m_names;  // classes 1..16 at 0..15
    std::vector<QLabel *> m_counts; // classes 1..16
    QPushButton *m_listButton = nullptr;
    QTableView *m_grid = nullptr;
    QSqlQueryModel *m_rows = nullptr;
    // The grid's viewport, compared without calling into the grid (it may be going).
    QObject *m_gridViewport = nullptr;
    std::unique_ptr<GridLayoutSnapshot> m_layout;
    QPointer<TFormArr> m_listWindow;
    std::vector<double> m_eventTimes;
    std::vector<double> m_eventValues;
    ArrOrder m_order;
    bool m_typeB = false;
    bool m_cellClick = false;
};

} // namespace mirvale
