/*
 * Paints one chart of a report page into a rectangle. chartPlotArea reserves margins inside the
 * rectangle for the labels. paintChart fills the area white, maps data values linearly into the
 * plot area, and draws the grid and labels only when axisLabels is set. It then draws the frame
 * and finally the series in one of three styles, clipped to the plot. X values are day counts and
 * are labelled as times of day. The painter is saved and restored, so the caller's pen, font, clip
 * and hints are unchanged afterwards.
 */
#include "reports/reportcharts.h"

#include "common/datetimes.h"
#include "reports/reportpages.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>

namespace mirvale {
namespace reportpage {

namespace {

// Margins in page units; the left one holds the value labels.
constexpr double kLeftRoom = 42;
constexpr double kRightRoom = 10;
constexpr double kTopRoom = 6;
constexpr double kBottomRoom = 16;
const QColor kAxis(0x80, 0x80, 0x80);
const QColor kGrid(0xdd, 0xdd, 0xdd);

QColor seriesColour(const ChartContent &c)
{
    return QColor::fromRgba(c.rgb);
}

} // namespace

QRectF chartPlotArea(const QRectF &area, const ChartContent &chart)
{
    // Without labels, only a one-unit inset at top and bottom keeps the frame inside the area. The
    // left and right room is still reserved.
    if (!chart.axisLabels)
        return QRectF(area.left() + kLeftRoom, area.top() + 1, area.width() - kLeftRoom - kRightRoom,
                      area.height() - 2);
    return QRectF(area.left() + kLeftRoom, area.top() + kTopRoom, area.width() - kLeftRoom - kRightRoom,
                  area.height() - kTopRoom - kBottomRoom);
}

void paintChart(QPainter &p, const QRectF &area, const ChartContent &c, double deviceDpi)
{
    p.save();
    p.fillRect(area, Qt::white);
    const QRectF plot = chartPlotArea(area, c);
    const double xSpan = c.xMax - c.xMin;
    const double ySpan = c.yMax - c.yMin;
    // A zero or negative span would divide by zero in px and py. restore() keeps the save()
    // balanced on this early return.
    if (plot.width() <= 0 || plot.height() <= 0 || xSpan <= 0 || ySpan <= 0) {
        p.restore();
        return;
    }
    // For example, with xMin 0, xMax 10 and a plot 200 wide, x 5 maps to left + 100. py counts
    // from the bottom, so larger values are drawn higher.
    const auto px = [&](double x) { return plot.left() + (x - c.xMin) / xSpan * plot.width(); };
    const auto py = [&](double y) { return plot.bottom() - (y - c.yMin) / ySpan * plot.height(); };

    FontFace labelFace;
    labelFace.points = 7;
    p.setFont(deviceFont(labelFace, deviceDpi));
    // Converts the label size from points to page units, with 1.25 of it taken as line spacing.
    const double lineHeight = labelFace.points * kUnitsPerInch / 72.0 * 1.25;

    QPen gridPen(kGrid);
    gridPen.setWidthF(0.5);
    QPen axisPen(kAxis);
    axisPen.setWidthF(0.8);
    QPen textPen(Qt::black);

    if (c.axisLabels) {
        // Value labels: the increment, widened until the labels do not touch.
        double step = c.yStep > 0 ? c.yStep : ySpan / 5;
        while (step / ySpan * plot.height() < lineHeight)
            step *= 2;
        // Ticks start at the first multiple of the step at or above yMin. The 1e-9 tolerance keeps
        // a tick at exactly yMax from being lost to rounding.
        const double firstTick = std::ceil(c.yMin / step) * step;
        for (double y = firstTick; y <= c.yMax + 1e-9; y += step) {
            const double yy = py(y);
            p.setPen(gridPen);
            p.drawLine(QPointF(plot.left(), yy), QPointF(plot.right(), yy));
            p.setPen(textPen);
            p.drawText(QRectF(area.left(), yy - lineHeight / 2, kLeftRoom - 4, lineHeight),
                       Qt::AlignRight | Qt::AlignVCenter, QString::number(y, 'g', 6));
        }
        // Ten increments of the bottom axis, labelled with the time of day.
        const double increment = xSpan / 10;
        // Eleven lines are drawn, including both edges.
        for (int i = 0; i <= 10; ++i) {
            const double x = c.xMin + i * increment;
            const double xx = px(x);
            p.setPen(gridPen);
            p.drawLine(QPointF(xx, plot.top()), QPointF(xx, plot.bottom()));
            p.setPen(textPen);
            const QString label =
                formatDateTime(fromDayCount(x), QStringLiteral("HH:mm:ss"), QLatin1Char('/'), QLatin1Char(':'));
            p.drawText(QRectF(xx - 30, plot.bottom() + 2, 60, lineHeight), Qt::AlignHCenter | Qt::AlignTop, label);
        }
        if (!c.yTitle.isEmpty()) {
            p.save();
            // Rotating by -90 makes the title read bottom to top, centred beside the plot.
            p.translate(area.left() + lineHeight * 0.5, plot.center().y());
            p.rotate(-90);
            p.drawText(QRectF(-plot.height() / 2, -lineHeight / 2, plot.height(), lineHeight), Qt::AlignCenter,
                       c.yTitle);
            p.restore();
        }
    }
    p.setPen(axisPen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(plot);

    // Clipping keeps marks outside the value range from spilling over the frame and labels.
    p.setClipRect(plot);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPen seriesPen(seriesColour(c));
    seriesPen.setWidthF(c.penWidth * 0.6);
    seriesPen.setJoinStyle(Qt::RoundJoin);
    seriesPen.setCapStyle(Qt::RoundCap);
    // Only indices that have both an x and a y are drawn.
    const size_t n = std::min(c.x.size(), c.y.size());
    switch (c.style) {
    case ChartContent::Style::Line: {
        p.setPen(seriesPen);
        QPolygonF run;
        const auto flush = [&] {
            if (run.size() > 1)
                p.drawPolyline(run);
            else if (run.size() == 1)
                p.drawPoint(run.first());
            run.clear();
        };
        for (size_t i = 0; i < n; ++i) {
            // Points up to one span beyond either side are kept, so a line leaving the plot still
            // runs to its edge.
            if (c.x[i] < c.xMin - xSpan || c.x[i] > c.xMax + xSpan)
                continue;
            // A value of zero or less breaks the line into separate runs. A run of one point is
            // drawn as a dot.
            if (c.y[i] <= 0) {
                flush();
                continue;
            }
            run << QPointF(px(c.x[i]), py(c.y[i]));
        }
        flush();
        break;
    }
    case ChartContent::Style::Points: {
        p.setPen(Qt::NoPen);
        p.setBrush(seriesColour(c));
        const double r = 2.5;
        for (size_t i = 0; i < n; ++i) {
            // Diamonds are skipped only by x; values outside the y range are cut off by the clip.
            if (c.x[i] < c.xMin || c.x[i] > c.xMax)
                continue;
            const QPointF at(px(c.x[i]), py(c.y[i]));
            const QPointF diamond[4] = {at + QPointF(0, -r), at + QPointF(r, 0), at + QPointF(0, r),
                                        at + QPointF(-r, 0)};
            p.drawPolygon(diamond, 4);
        }
        break;
    }
    case ChartContent::Style::Marks: {
        p.setPen(seriesPen);
        for (size_t i = 0; i < n; ++i) {
            if (c.x[i] < c.xMin || c.x[i] > c.xMax)
                continue;
            const double xx = px(c.x[i]);
            p.drawLine(QPointF(xx, plot.top()), QPointF(xx, plot.bottom()));
        }
        break;
    }
    }
    p.restore();
}

} // namespace reportpage
} // namespace mirvale
