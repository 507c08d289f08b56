#pragma once

#include "spo2/trendwindow.h"

#include <QChartView>
#include <QColor>
#include <QList>
#include <QMargins>
#include <QPointF>
#include <vector>

class QChart;
class QDateTimeAxis;
class QGraphicsLineItem;
class QGraphicsSimpleTextItem;
class QValueAxis;
class QXYSeries;

namespace mirvale {

// One trend chart: a series on a date-time bottom axis and a value left axis, with the cursor
// line that the user drags along the time axis. Times are day counts; the chart keeps them as
// milliseconds (the axis's own unit) shifted so that the labels read the record's wall clock.
// Points go into the series with one replace(). A window change moves the bottom axis; a line
// whose window holds more points than four a pixel column gets the thinned points of the window
// (one replace()), since drawing all 108,000 readings of a long record on every move is slow.
class TrendChartView : public QChartView
{
    Q_OBJECT

public:
    enum class SeriesKind { Line, Points, Markers };

    TrendChartView(const QString &name, SeriesKind kind, const QColor &color, qreal penWidth,
                   QWidget *parent = nullptr);

    QChart *Chart = nullptr;
    QXYSeries *Series = nullptr;
    QDateTimeAxis *AxisX = nullptr;
    QValueAxis *AxisY = nullptr;

    // The wall-clock offset of the record's time zone, applied to every time (seconds).
    void setClockOffset(int offsetSeconds) { m_offsetSeconds = offsetSeconds; }
    qreal toAxis(double days) const;
    double fromAxis(qreal value) const;

    // All points at once (times and values of the same length).
    void setPoints(const std::vector<double> &times, const std::vector<double> &values);
    void setPoints(const std::vector<double> &times, double value);
    void clearPoints();
    int pointCount() const { return m_count; }

    // The visible window: the bottom axis from start to end with ten intervals.
    void setWindow(double start, double end);
    double windowStart() const { return m_start; }
    double windowEnd() const { return m_end; }
    void setValueRange(double minimum, double maximum, int intervals);
    // A short name drawn at the left end of a strip that has no room for an axis title.
    void setSideText(const QString &text);
    // Charts stacked on one page share their plot columns: each gets extra margins so that
    // all plot areas start and end at the same columns.
    static void alignPlotAreas(const std::vector<TrendChartView *> &charts);

    // The plot area's columns (in this widget's coordinates) and their times.
    TrendPlotArea plotArea() const;
    double timeAt(int x) const { return plotArea().timeAt(x); }

    // The cursor line, kept inside the plot area.
    int cursorX() const { return m_cursorX; }
    void setCursorX(int x);
    void cursorToLeftEdge();
    // The column of a time (cursor to pixel); the line goes there.
    void placeCursorAt(double time, int maxHalvings = 50);
    void setCursorVisible(bool visible);
    bool cursorVisible() const;
    // Whether the cursor may be dragged (the trends are loaded).
    void setDragEnabled(bool on) { m_dragEnabled = on; }
    bool dragging() const { return m_dragging; }

signals:
    void cursorPressed(int x);
    void cursorMoved(int x);
    void cursorReleased(int x);
    void jumpRequested();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateCursorLine();
    void refill();

    QGraphicsLineItem *m_cursor = nullptr;
    QGraphicsSimpleTextItem *m_side = nullptr;
    QMargins m_baseMargins{4, 4, 8, 2};
    int m_extraLeft = 0;
    int m_extraRight = 0;
    int m_offsetSeconds = 0;
    int m_cursorX = 0;
    double m_cursorTime = 0;
    int m_count = 0;
    std::vector<double> m_times;
    std::vector<double> m_values;
    bool m_line = false;
    bool m_thinned = false;
    int m_shownFrom = -1;
    int m_shownTo = -1;
    double m_start = 0;
    double m_end = 1;
    bool m_dragEnabled = true;
    bool m_dragging = false;
};

} // namespace mirvale
