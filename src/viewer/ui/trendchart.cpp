#include "viewer/ui/trendchart.h"

#include "common/datetimes.h"
#include "viewer/trendseries.h"

#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QGraphicsLayout>
#include <QGraphicsLineItem>
#include <QGraphicsSimpleTextItem>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPen>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace mirvale {

TrendChartView::TrendChartView(const QString &name, SeriesKind kind, const QColor &color, qreal penWidth,
                               QWidget *parent)
    : QChartView(parent)
{
    setObjectName(name);
    Chart = new QChart;
    Chart->setObjectName(name);
    Chart->legend()->hide();
    Chart->setMargins(m_baseMargins);
    Chart->setBackgroundRoundness(0);
    if (kind == SeriesKind::Line) {
        auto *line = new QLineSeries;
        QPen pen(color);
        pen.setWidthF(penWidth);
        line->setPen(pen);
        Series = line;
        m_line = true;
    } else {
        auto *points = new QScatterSeries;
        points->setMarkerShape(kind == SeriesKind::Points ? QScatterSeries::MarkerShapeRotatedRectangle
                                                          : QScatterSeries::MarkerShapeRectangle);
        points->setMarkerSize(kind == SeriesKind::Points ? 9 : 10);
        points->setColor(color);
        points->setBorderColor(color);
        Series = points;
    }
    Chart->addSeries(Series);
    AxisX = new QDateTimeAxis;
    AxisX->setFormat(QStringLiteral("hh:mm:ss"));
    AxisX->setTickCount(11);
    QFont small = AxisX->labelsFont();
    small.setPointSizeF(std::max(6.0, small.pointSizeF() - 1));
    AxisX->setLabelsFont(small);
    AxisY = new QValueAxis;
    AxisY->setLabelFormat(QStringLiteral("%d"));
    Chart->addAxis(AxisX, Qt::AlignBottom);
    Chart->addAxis(AxisY, Qt::AlignLeft);
    Series->attachAxis(AxisX);
    Series->attachAxis(AxisY);
    setChart(Chart);
    setRenderHint(QPainter::Antialiasing, false);
    setRubberBand(QChartView::NoRubberBand);
    setMouseTracking(false);

    m_cursor = new QGraphicsLineItem(Chart);
    QPen cursorPen(QColor(0x20, 0x20, 0xC0));
    cursorPen.setWidth(2);
    m_cursor->setPen(cursorPen);
    m_cursor->setZValue(100);
    // A new layout keeps the cursor at its time.
    connect(Chart, &QChart::plotAreaChanged, this, [this] {
        if (m_thinned) {
            m_shownFrom = m_shownTo = -1;
            refill();
        }
        const double time = m_cursorTime;
        setCursorX(plotArea().pixelFor(time));
        m_cursorTime = time;
    });
}

qreal TrendChartView::toAxis(double days) const
{
    // Whole milliseconds since 1 January 1970, the axis' clock.
    return static_cast<qreal>(dayCountMs(days) - kUnixEpochDayCount * kMsPerDay) - m_offsetSeconds * 1000.0;
}

double TrendChartView::fromAxis(qreal value) const
{
    return dayCountFromMs(value + m_offsetSeconds * 1000.0 + static_cast<double>(kUnixEpochDayCount * kMsPerDay));
}

void TrendChartView::setPoints(const std::vector<double> &times, const std::vector<double> &values)
{
    const size_t n = std::min(times.size(), values.size());
    m_times.assign(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(n));
    m_values.assign(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n));
    m_count = static_cast<int>(n);
    m_shownFrom = m_shownTo = -1;
    refill();
}

void TrendChartView::setPoints(const std::vector<double> &times, double value)
{
    setPoints(times, std::vector<double>(times.size(), value));
}

void TrendChartView::clearPoints()
{
    m_count = 0;
    m_times.clear();
    m_values.clear();
    m_shownFrom = m_shownTo = -1;
    Series->clear();
}

void TrendChartView::refill()
{
    if (m_count == 0)
        return;
    std::vector<int> shown;
    bool thinned = false;
    if (!m_line) {
        // Point series carry all their points.
        if (m_shownFrom >= 0)
            return;
        shown.resize(static_cast<size_t>(m_count));
        for (int i = 0; i < m_count; ++i)
            shown[static_cast<size_t>(i)] = i;
    } else {
        const int columns = std::max(50, plotArea().right - plotArea().left);
        shown = trendDisplayIndexes(m_times, m_values, m_start, m_end, columns);
        if (shown.empty())
            return;
        thinned = static_cast<int>(shown.size()) < shown.back() - shown.front() + 1;
        if (!thinned) {
            // A window whose points are in the series already only moves the axis.
            if (!m_thinned && m_shownFrom >= 0 && shown.front() >= m_shownFrom && shown.back() <= m_shownTo)
                return;
            // Take the points around the window too, so that scrolling nearby needs no new points.
            const int spare = std::max(0, 4 * columns - static_cast<int>(shown.size())) / 2;
            const int from = std::max(0, shown.front() - spare);
            const int to = std::min(m_count - 1, shown.back() + spare);
            shown.resize(static_cast<size_t>(to - from + 1));
            for (int i = from; i <= to; ++i)
                shown[static_cast<size_t>(i - from)] = i;
        }
    }
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(shown.size()));
    for (int i : shown)
        points.append(QPointF(toAxis(m_times[static_cast<size_t>(i)]), m_values[static_cast<size_t>(i)]));
    Series->replace(points);
    m_thinned = thinned;
    m_shownFrom = shown.front();
    m_shownTo = shown.back();
}

void TrendChartView::setWindow(double start, double end)
{
    if (!(end > start))
        end = start + 1.0 / 86400.0;
    m_start = start;
    m_end = end;
    AxisX->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(toAxis(start))),
                    QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(toAxis(end))));
    refill();
    updateCursorLine();
}

void TrendChartView::setSideText(const QString &text)
{
    if (!m_side) {
        m_side = new QGraphicsSimpleTextItem(Chart);
        m_side->setZValue(50);
    }
    m_side->setText(text);
    QFont f = font();
    f.setBold(true);
    m_side->setFont(f);
    m_side->setPos(8, std::max(0.0, (height() - m_side->boundingRect().height()) / 2));
}

void TrendChartView::setValueRange(double minimum, double maximum, int intervals)
{
    AxisY->setRange(minimum, maximum);
    AxisY->setTickCount(std::max(2, intervals + 1));
}

TrendPlotArea TrendChartView::plotArea() const
{
    const QRectF r = Chart->plotArea();
    TrendPlotArea a;
    a.left = static_cast<int>(std::ceil(r.left()));
    a.right = std::max(a.left, static_cast<int>(std::floor(r.right())));
    a.start = m_start;
    a.end = m_end;
    return a;
}

void TrendChartView::setCursorX(int x)
{
    const TrendPlotArea a = plotArea();
    m_cursorX = std::clamp(x, a.left, a.right);
    m_cursorTime = a.timeAt(m_cursorX);
    updateCursorLine();
}

void TrendChartView::cursorToLeftEdge()
{
    setCursorX(plotArea().left);
}

void TrendChartView::placeCursorAt(double time, int maxHalvings)
{
    const TrendPlotArea a = plotArea();
    setCursorX(trendCursorPixel(
        a.left, a.right, time, [&a](int x) { return a.timeAt(x); }, maxHalvings));
    m_cursorTime = time;
}

void TrendChartView::setCursorVisible(bool visible)
{
    m_cursor->setVisible(visible);
}

bool TrendChartView::cursorVisible() const
{
    return m_cursor->isVisible();
}

void TrendChartView::updateCursorLine()
{
    const QRectF r = Chart->plotArea();
    const TrendPlotArea a = plotArea();
    m_cursorX = std::clamp(m_cursorX, a.left, a.right);
    m_cursor->setLine(m_cursorX, r.top(), m_cursorX, r.bottom());
}

void TrendChartView::mousePressEvent(QMouseEvent *event)
{
    const int x = static_cast<int>(event->position().x());
    if (event->button() == Qt::RightButton) {
        emit jumpRequested();
        return;
    }
    if (event->button() != Qt::LeftButton || !m_dragEnabled)
        return;
    m_dragging = true;
    setProperty("tag", 1);
    setCursorX(x);
    emit cursorPressed(m_cursorX);
    emit cursorMoved(m_cursorX);
}

void TrendChartView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    setCursorX(static_cast<int>(event->position().x()));
    emit cursorMoved(m_cursorX);
}

void TrendChartView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging || event->button() != Qt::LeftButton)
        return;
    setCursorX(static_cast<int>(event->position().x()));
    m_dragging = false;
    setProperty("tag", 0);
    emit cursorReleased(m_cursorX);
}

void TrendChartView::alignPlotAreas(const std::vector<TrendChartView *> &charts)
{
    // Each chart's natural plot area is its laid-out area less the extra margins it was laid
    // out with; the layouts are run at once so that no area is read before its margins apply.
    const auto align = [charts] {
        int left = 0;
        int right = 1 << 20;
        for (TrendChartView *c : charts) {
            if (QGraphicsLayout *layout = c->Chart->layout())
                layout->activate();
            const QRectF r = c->Chart->plotArea();
            left = std::max(left, static_cast<int>(std::lround(r.left())) - c->m_extraLeft);
            right = std::min(right, static_cast<int>(std::lround(r.right())) + c->m_extraRight);
        }
        for (TrendChartView *c : charts) {
            const QRectF r = c->Chart->plotArea();
            const int extraLeft = std::max(0, left - (static_cast<int>(std::lround(r.left())) - c->m_extraLeft));
            const int extraRight = std::max(0, (static_cast<int>(std::lround(r.right())) + c->m_extraRight) - right);
            if (extraLeft != c->m_extraLeft || extraRight != c->m_extraRight) {
                c->m_extraLeft = extraLeft;
                c->m_extraRight = extraRight;
                c->Chart->setMargins(c->m_baseMargins + QMargins(extraLeft, 0, extraRight, 0));
                if (QGraphicsLayout *layout = c->Chart->layout())
                    layout->activate();
            }
        }
    };
    for (TrendChartView *c : charts)
        connect(c->Chart, &QChart::plotAreaChanged, c, align, Qt::QueuedConnection);
}

void TrendChartView::resizeEvent(QResizeEvent *event)
{
    QChartView::resizeEvent(event);
    if (m_side)
        setSideText(m_side->text());
    updateCursorLine();
}

} // namespace mirvale
