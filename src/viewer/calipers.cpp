/*
 * Keeps the two caliper points and turns their pixel distance into time, rate and voltage through
 * the paper scale; the points move only while shown.
 */
#include "viewer/calipers.h"

#include <cmath>

namespace mirvale {

void Calipers::start(QPoint point)
{
    m_from = point;
    m_to = point;
    m_shown = true;
}

void Calipers::drag(QPoint point)
{
    if (m_shown)
        m_to = point;
}

void Calipers::nudge(int dx, int dy)
{
    if (m_shown)
        m_to += QPoint(dx, dy);
}

CaliperReading Calipers::reading(const PaperScale &scale) const
{
    CaliperReading r;
    // An unset scale, such as the default pixelsPerMm of 0, gives an all-zero reading.
    if (!m_shown || scale.pixelsPerMm <= 0 || scale.mmPerSecond <= 0 || scale.mmPerMillivolt <= 0)
        return r;
    const double dxMm = std::abs(m_to.x() - m_from.x()) / scale.pixelsPerMm;
    const double dyMm = (m_from.y() - m_to.y()) / scale.pixelsPerMm; // up on the paper is positive
    // Example at 4 px/mm: 80 px across is 20 mm, which is 800 ms at 25 mm/s and so 75 bpm; 40 px
    // up is 10 mm, which is 1 mV at 10 mm/mV.
    r.dtMs = dxMm / scale.mmPerSecond * 1000.0;
    r.bpm = r.dtMs > 0 ? 60000.0 / r.dtMs : 0;
    r.dvMv = dyMm / scale.mmPerMillivolt;
    return r;
}

QString caliperText(const CaliperReading &r)
{
    const QString rate = r.bpm > 0 ? QString::number(std::lround(r.bpm)) : QStringLiteral("--");
    // -0.00 reads as 0.00
    const double dv = std::fabs(r.dvMv) < 0.005 ? 0.0 : r.dvMv;
    return QStringLiteral("dt %1 ms   %2 bpm   dV %3 mV")
        .arg(QString::number(std::lround(r.dtMs)), rate, QString::number(dv, 'f', 2));
}

} // namespace mirvale
