#pragma once

#include "reports/reportcontent.h"

#include <QRectF>

class QPainter;

namespace mirvale {
namespace reportpage {

// The plot area of a chart inside its picture area: room for the value labels on the left and
// the time labels below. Charts stacked on one page share the left and right edges, so their
// time axes line up.
QRectF chartPlotArea(const QRectF &area, const ChartContent &chart);

// A trend chart as the trend pages draw it: white background, grey grid at the axis
// increments, value labels, times "hh:mm:ss" at the ten bottom-axis increments, and the series
// (a line broken at readings of 0, diamonds, or full-height marks), clipped to the plot area.
// `deviceDpi` sizes the label font.
void paintChart(QPainter &p, const QRectF &area, const ChartContent &chart, double deviceDpi);

} // namespace reportpage
} // namespace mirvale
