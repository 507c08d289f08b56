#pragma once

#include "spo2/trendwindow.h"

#include <QObject>
#include <functional>
#include <vector>

class QComboBox;
class QHBoxLayout;
class QPushButton;
class QScrollBar;
class QWidget;

namespace mirvale {

class LanguagePack;
class TrendChartView;

// The time navigation of one trend page: its range box with the zoom buttons, its scroll bar,
// the charts that share the visible window and one cursor line, and the window itself. What the
// page shows at the cursor (the read-out) and what it does when the window moves (statistics,
// the SpO2 analysis) is the page's, through setReadout() and windowMoved().
class TrendNavigator : public QObject
{
    Q_OBJECT

public:
    enum class Move {
        RangeChosen, // a range item was chosen (or a zoom button pressed)
        UserScroll,  // the user moved the scroll bar
        Scroll,      // the window moved to keep the cursor or a time in view
    };

    // The object names of the controls, and the suffix of the range label's name.
    struct Names
    {
        const char *range;
        const char *zoomIn;
        const char *zoomOut;
        const char *scroll;
        const char *labelSuffix;
    };

    TrendNavigator(const LanguagePack &lang, QWidget *page, const Names &names);

    // The row with the range label, box and zoom buttons; the page adds its read-outs to it.
    QWidget *rangeRow() const { return m_row; }
    QHBoxLayout *rangeLayout() const;
    QScrollBar *scrollBar() const { return m_scroll; }
    QComboBox *rangeBox() const { return m_range; }

    // The charts that share the window; the first one's cursor counts.
    void setCharts(std::vector<TrendChartView *> charts);
    const std::vector<TrendChartView *> &charts() const { return m_charts; }
    // Shows the page's values of the points between two times and returns the time shown.
    void setReadout(std::function<double(double from, double to)> readout) { m_readout = std::move(readout); }
    // A range change moves the cursor to the point read out (the SpO2 page keeps the cursor's
    // own time instead).
    void setCursorFollowsReadout(bool follows) { m_cursorFollowsReadout = follows; }
    // The page has its points; without them the range box does nothing.
    void setReady(bool ready) { m_ready = ready; }
    bool isReady() const { return m_ready; }
    // The first point of the page's series, from which a time is scrolled into view.
    void setFirstPoint(double time) { m_firstPoint = time; }

    // The whole range in view, the cursor at its start, the last range item chosen.
    void reset(double wholeMin, double wholeMax);
    // The range items in the current language, the chosen one kept.
    void applyTexts();

    const TrendWindow &window() const { return m_window; }
    double cursorTime() const { return m_cursorTime; }
    void setCursorTime(double time) { m_cursorTime = time; }

    // The user's actions.
    void rangeChange();
    void scrollChange(bool userScroll);
    void zoom(bool in);
    // The cursor to a time, the window scrolled to show it; then the read-out around it.
    void cursorToTime(double time);
    // The read-out at a pixel column of the first chart; the time shown.
    double readoutAtPixel(int x);

signals:
    void windowMoved(mirvale::TrendNavigator::Move move);
    void cursorPressed();
    void cursorReleased();
    void jumpRequested(double cursorTime);

private:
    void applyWindow();
    double readout(double from, double to);

    const LanguagePack &m_lang;
    QWidget *m_row = nullptr;
    QComboBox *m_range = nullptr;
    QPushButton *m_zoomIn = nullptr;
    QPushButton *m_zoomOut = nullptr;
    QScrollBar *m_scroll = nullptr;
    std::vector<TrendChartView *> m_charts;
    std::function<double(double, double)> m_readout;
    TrendWindow m_window;
    double m_cursorTime = 0;
    double m_firstPoint = 0;
    bool m_suspended = false;
    bool m_ready = false;
    bool m_cursorFollowsReadout = true;
};

} // namespace mirvale
