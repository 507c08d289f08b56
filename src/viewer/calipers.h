#pragma once

#include <QPoint>
#include <QString>

namespace mirvale {

// The paper scale of the page view in force: pixels per millimetre of the paper, the paper speed
// and the amplitude scale of the gain (10 mm/mV at X1).
struct PaperScale
{
    double pixelsPerMm = 0;
    double mmPerSecond = 25;
    double mmPerMillivolt = 10;
};

// What a pair of calipers reads: the time between its two points, the heart rate that interval
// implies (0 when the points share a column) and the voltage from the first point to the second
// (positive when the second lies higher on the paper).
struct CaliperReading
{
    double dtMs = 0;
    double bpm = 0;
    double dvMv = 0;
};

// Calipers on the page view: two points in the view's pixels, set by a drag and moved by keys.
class Calipers
{
public:
    void start(QPoint point);
    // The second point follows the mouse.
    void drag(QPoint point);
    // Moves the second point by (dx, dy) pixels.
    void nudge(int dx, int dy);
    void clear() { m_shown = false; }
    bool isShown() const { return m_shown; }
    QPoint from() const { return m_from; }
    QPoint to() const { return m_to; }

    CaliperReading reading(const PaperScale &scale) const;

private:
    QPoint m_from;
    QPoint m_to;
    bool m_shown = false;
};

// "dt 800 ms   75 bpm   dV 1.00 mV"; the rate is "-- bpm" for an interval of 0.
QString caliperText(const CaliperReading &r);

} // namespace mirvale
