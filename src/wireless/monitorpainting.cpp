/*
 * Draws the monitor's ECG pictures from sample words. The helpers in monitor turn two bytes into a
 * display value, and a display value into a pixel row; the segment preview and the live strips are
 * both built on them. MonitorStrips keeps one image of three stacked strips and a history of their
 * values. addValues copies values into that history and draws them at the current strip and
 * position, moving to the next strip when one is full and clearing all three after the third. Runs
 * of zero values at least one fill unit long become blank bands carrying the no-signal label.
 * SweepPacer sits in front of the strips and releases queued values at 150 per second of frame
 * time.
 */
#include "wireless/monitorpainting.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>

namespace mirvale {

namespace {
// Matches LiveFillClock's fill unit, so every kept fill, being whole fill units, reaches this
// length and shows as a band.
constexpr int kFillRunSamples = 25; // one fill unit: shorter runs of zeros are only not drawn

// A function-local static, so setMonitorNoSignalText can replace the label for all later bands.
QString &noSignalLabel()
{
    static QString text = QStringLiteral("no signal");
    return text;
}

// A blank band with the small "no signal" mark, where the words fit.
void noSignalBand(QPainter &p, const QRect &band, const QColor &background)
{
    p.fillRect(band, background);
    QFont font = p.font();
    // The label scales with the band: a 40-pixel band gives 5, raised to 7, and bands of 88 pixels
    // or more are capped at 11.
    font.setPixelSize(std::clamp(band.height() / 8, 7, 11));
    p.save();
    p.setFont(font);
    p.setPen(QColor(128, 128, 128));
    const QString text = noSignalLabel();
    // The label is drawn only when it fits with a pixel of margin on each side; a narrower band
    // gets a thin gray line just below its top instead, so even short bands stay marked.
    if (QFontMetrics(font).horizontalAdvance(text) + 2 <= band.width())
        p.drawText(band.adjusted(1, 1, -1, -1), Qt::AlignHCenter | Qt::AlignTop, text);
    else
        p.drawLine(band.left(), band.top() + 1, band.right(), band.top() + 1);
    p.restore();
}
} // namespace

void setMonitorNoSignalText(const QString &text)
{
    // An empty text is ignored and the previous label stays.
    if (!text.isEmpty())
        noSignalLabel() = text;
}

namespace monitor {

namespace {
// Halves to even, as the display rules round.
int roundHalfEven(double x)
{
    // std::nearbyint rounds in the current floating-point mode, which by default is to nearest
    // with ties to even: 0.5 gives 0 and 1.5 gives 2.
    return static_cast<int>(std::nearbyint(x));
}
} // namespace

int displayValue(quint8 low, quint8 high)
{
    // Only the low four bits of the high byte count, giving 0 .. 4095. For example, low 0x00 and
    // high 0x08 give 2048 and the display value 512, while raw 2 gives 0.5, rounded to the undrawn
    // 0.
    const int raw = (high & 0x0F) * 256 + low;
    return roundHalfEven(raw / 4.0);
}

int pixelRow(int value, int height)
{
    // A value of 0 is a gap or fill; callers break the line there.
    if (value == 0)
        return -1;
    // Only ten bits are used. The value shifted by -512 + 162 is clamped to 0 .. 350 and scaled to
    // the height, with 350 at the top row; value 512 at height 350 gives y 162 and row 188.
    const int y = std::clamp((value & 0x3FF) - 512 + 162, 0, 350);
    const int row = height - roundHalfEven(double(y) * height / 350.0);
    // A y of 0 would give row == height, one past the last row, so the row is pulled back to
    // height - 1.
    return row >= height ? height - 1 : row;
}

StripGeometry StripGeometry::forPanel(QSize panel)
{
    StripGeometry g;
    // Each strip gets a third of the panel height less two pixels, converted to a width by the 250
    // : 35 ratio of 50 by 7 large squares, so the column size fits both directions.
    const int byHeight = static_cast<int>(std::floor((panel.height() - 2) / 3.0 * 250.0 / 35.0));
    // Example: a 1000 x 430 panel gives byHeight 1019, the width limit 999 is smaller, and c is
    // 19, so width 951, height 134 and tops 1, 136, 271.
    const int c = std::min(panel.width() - 1, byHeight) / kColumns;
    // A panel too small for one pixel per column leaves the geometry invalid (column 0).
    if (c <= 0)
        return g;
    g.column = c;
    g.width = kColumns * c + 1;
    // Seven large squares; dividing and multiplying by kRows leaves 7 * c unchanged.
    const int h = (kRows * c) / kRows * kRows;
    g.height = h + 1;
    g.tops[0] = 1;
    // Each strip is h + 1 pixels tall, and one blank pixel row separates it from the next.
    g.tops[1] = h + 3;
    g.tops[2] = 2 * h + 5;
    return g;
}

QSize previewSize(QSize panel)
{
    // The width is limited so that the 750 : 35 height fits the panel; for an 800 x 30 panel
    // byHeight is 642, giving a 642 x 30 preview.
    const int byHeight = static_cast<int>(std::floor(panel.height() * 750.0 / 35.0));
    const int width = std::max(1, std::min(panel.width(), byHeight));
    // Both sides are at least 1.
    return QSize(width, std::max(1, roundHalfEven(width * 35.0 / 750.0)));
}

void paintSegmentPreview(QPainter &painter, QSize size, const QByteArray &bytes, bool received)
{
    painter.fillRect(QRect(QPoint(0, 0), size), kPreviewBackground);
    // At most one segment is drawn, and a trailing odd byte is ignored.
    const int samples = std::min<int>(kSegmentSamples, static_cast<int>(bytes.size() / 2));
    const int height = size.height();
    // Fill runs first: blank bands with the mark.
    for (int i = 0; i < samples;) {
        // Only words with both bytes zero count toward a band, whatever `received` is.
        if (bytes.at(2 * i) != 0 || bytes.at(2 * i + 1) != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < samples && bytes.at(2 * j) == 0 && bytes.at(2 * j + 1) == 0)
            ++j;
        if (j - i >= kFillRunSamples) {
            // Positions are scaled by the segment length, not by the sample count, so a short
            // segment leaves the right part of the preview blank.
            const int left = roundHalfEven(double(i) * size.width() / kSegmentSamples);
            const int right = roundHalfEven(double(j) * size.width() / kSegmentSamples);
            noSignalBand(painter, QRect(left, 0, std::max(1, right - left), size.height()), Qt::white);
        }
        i = j;
    }
    // The trace is drawn after all the bands, so no band covers it.
    painter.setPen(QPen(kPreviewTrace, 1));
    QPoint last(-1, -1);
    for (int i = 0; i < samples; ++i) {
        const quint8 lo = static_cast<quint8>(bytes.at(2 * i));
        const quint8 hi = static_cast<quint8>(bytes.at(2 * i + 1));
        // Without `received`, pixelRow masks the full word to its low ten bits.
        const int value = received ? displayValue(lo, hi) : (hi * 256 + lo);
        const int row = pixelRow(value, height);
        // A zero value breaks the line, and the trace resumes with a single point after the gap.
        if (row < 0) {
            last = QPoint(-1, -1);
            continue;
        }
        const QPoint p(roundHalfEven(double(i) * size.width() / kSegmentSamples), row);
        if (last.x() >= 0)
            painter.drawLine(last, p);
        else
            painter.drawPoint(p);
        last = p;
    }
}

int batteryLevelOfVoltage(int millivolts)
{
    // The bounds are inclusive: exactly 2400 mV is level 0, and 2401 mV is level 1.
    if (millivolts <= 2400)
        return 0;
    if (millivolts <= 2600)
        return 1;
    if (millivolts <= 2800)
        return 2;
    return 3;
}

void paintBattery(QPainter &painter, const QRect &rect, int level)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int capWidth = std::max(2, rect.width() / 12);
    const QRect body(rect.left(), rect.top(), rect.width() - capWidth - 1, rect.height());
    // The cap is a third of the height, centred vertically, just right of the body.
    const QRect cap(body.right() + 1, rect.top() + rect.height() / 3, capWidth, rect.height() / 3);
    painter.setPen(QPen(QColor(60, 60, 60), 2));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(body.adjusted(1, 1, -1, -1), 3, 3);
    painter.setBrush(QColor(60, 60, 60));
    painter.drawRect(cap);
    // Out-of-range levels keep the outline and cap but draw no bars.
    if (level < 0 || level > 3) {
        painter.setPen(QColor(60, 60, 60));
        painter.drawText(body, Qt::AlignCenter, QStringLiteral("?"));
        painter.restore();
        return;
    }
    const QColor fill = level == 0 ? QColor(210, 40, 40) : (level == 1 ? QColor(230, 160, 0) : QColor(40, 160, 60));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    const QRect inner = body.adjusted(5, 5, -5, -5);
    const int gap = 3;
    // Three bars with two gaps fill the inner area, and level n draws the first n of them from the
    // left.
    const int barWidth = (inner.width() - 2 * gap) / 3;
    // Level 0 shows a thin red sliver: almost empty.
    if (level == 0)
        painter.drawRect(QRect(inner.left(), inner.top(), std::max(2, barWidth / 4), inner.height()));
    for (int i = 0; i < level; ++i)
        painter.drawRect(QRect(inner.left() + i * (barWidth + gap), inner.top(), barWidth, inner.height()));
    painter.restore();
}

} // namespace monitor

using namespace monitor;

// The history spans all three strips.
MonitorStrips::MonitorStrips() : m_history(kStrips * kStripSamples, -1) {}

QRect MonitorStrips::stripRect(int strip) const
{
    return QRect(0, m_geometry.tops[strip], m_geometry.width, m_geometry.height);
}

void MonitorStrips::resize(QSize panel)
{
    m_geometry = StripGeometry::forPanel(panel);
    // Without a valid geometry the image is dropped. Values are still stored in the history and
    // drawOnStrip only advances the counters, so a later resize can draw them.
    if (!m_geometry.valid()) {
        m_image = QImage();
        return;
    }
    m_image = QImage(m_geometry.width, m_geometry.tops[2] + m_geometry.height, QImage::Format_RGB32);
    m_image.fill(Qt::white);
    for (int s = 0; s < kStrips; ++s)
        paintPaper(s);
    // The history, strip by strip, up to where it was drawn.
    const int row = m_row;
    const int rowSamples = m_rowSamples;
    for (int s = 0; s < kStrips; ++s) {
        const int count = (s + 1 < row) ? kStripSamples : (s + 1 == row ? rowSamples : 0);
        m_row = s + 1;
        m_rowSamples = 0;
        // Reset for each strip, so no line joins the end of one strip to the next.
        m_last = QPoint(-1, -1);
        if (count > 0)
            drawOnStrip(m_history.data() + s * kStripSamples, count);
    }
    m_row = row;
    m_rowSamples = rowSamples;
}

void MonitorStrips::paintPaper(int strip)
{
    const QRect r = stripRect(strip);
    QPainter p(&m_image);
    p.fillRect(r, Qt::white);
    const int c = m_geometry.column;
    p.setPen(kGridColor);
    // Small squares as dots, large squares as lines.
    if (c >= 5) {
        for (int gy = 0; gy <= kRows * 5; ++gy) {
            const int y = r.top() + gy * c / 5;
            for (int gx = 0; gx <= kColumns * 5; ++gx)
                p.drawPoint(r.left() + gx * c / 5, y);
        }
    }
    for (int gx = 0; gx <= kColumns; ++gx)
        p.drawLine(r.left() + gx * c, r.top(), r.left() + gx * c, r.top() + kRows * c);
    for (int gy = 0; gy <= kRows; ++gy)
        p.drawLine(r.left(), r.top() + gy * c, r.left() + kColumns * c, r.top() + gy * c);
    if (strip == 0) {
        // The calibration mark: 1 mV high, at the left of the first strip.
        const int H = m_geometry.height - 1;
        const int W = m_geometry.width;
        const int low = 5 * H / 7 + 2 * H / 7;
        const int high = 5 * H / 7;
        const int s = W / 200;
        p.setPen(QPen(QColor(128, 128, 128), 2));
        const int t = r.top();
        const int lo = t + std::min(low, H) - 1;
        p.drawLine(0, lo, s, lo);
        p.drawLine(s, lo, s, t + high - 1);
        p.drawLine(s, t + high, 3 * s, t + high);
        p.drawLine(3 * s, t + high, 3 * s, lo);
        p.drawLine(3 * s, lo, 4 * s, lo);
    }
}

void MonitorStrips::reset()
{
    // Empties the history; the paper is repainted only when an image exists.
    std::fill(m_history.begin(), m_history.end(), -1);
    m_historyCount = 0;
    m_row = 1;
    m_rowSamples = 0;
    m_pen = QPoint(-1, -1);
    m_last = QPoint(-1, -1);
    m_zeroRun = 0;
    if (!m_image.isNull())
        for (int s = 0; s < kStrips; ++s)
            paintPaper(s);
}

QRect MonitorStrips::addSampleBytes(const QByteArray &bytes)
{
    std::vector<int> values;
    // Bytes are taken in pairs, low first, and a trailing odd byte is dropped.
    values.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        values.push_back(displayValue(static_cast<quint8>(bytes.at(i)), static_cast<quint8>(bytes.at(i + 1))));
    return addValues(values);
}

QRect MonitorStrips::addValues(const std::vector<int> &values)
{
    QRect dirty;
    size_t done = 0;
    while (done < values.size()) {
        // A strip counts as full once it holds 1499 or more samples. After the third strip,
        // reset() clears everything and the whole image is reported as changed.
        if (m_rowSamples > kStripSamples - 2) {
            // The strip is full: the next one, or all three cleared after the third.
            m_last = QPoint(-1, -1);
            if (m_row >= kStrips) {
                reset();
                dirty = m_image.rect();
            } else {
                ++m_row;
                m_rowSamples = 0;
                // A zero run never continues from one strip to the next.
                m_zeroRun = 0;
            }
        }
        const int room = kStripSamples - m_rowSamples;
        // A call is split at strip ends, so one addValues can draw on several strips, each part
        // copied into the history at its strip's offset.
        const int n = static_cast<int>(std::min<size_t>(room, values.size() - done));
        std::copy(values.begin() + done, values.begin() + done + n,
                  m_history.begin() + (m_row - 1) * kStripSamples + m_rowSamples);
        // The count is the index just past the last stored value, across all strips.
        m_historyCount = (m_row - 1) * kStripSamples + m_rowSamples + n;
        dirty |= drawOnStrip(values.data() + done, n);
        done += n;
    }
    return dirty;
}

QRect MonitorStrips::drawOnStrip(const int *values, int count)
{
    if (m_image.isNull() || count <= 0) {
        m_rowSamples += count;
        return {};
    }
    const QRect strip = stripRect(m_row - 1);
    const int height = m_geometry.height - 1;
    QPainter p(&m_image);
    p.setPen(QPen(kWaveColor, 1));
    int minX = strip.right(), maxX = strip.left();
    for (int i = 0; i < count; ++i) {
        const int row = pixelRow(values[i], height);
        // x scales the position along the strip; with width 951, sample 750 gives 475.5, rounded
        // to 476.
        const int x = roundHalfEven(double(m_rowSamples + i) * strip.width() / kStripSamples);
        if (row < 0) {
            m_last = QPoint(-1, -1);
            // The zero run carries across calls, so a fill split over two packets still becomes
            // one band once it reaches the fill unit.
            if (m_zeroRun++ == 0)
                m_zeroStartX = x;
            if (m_zeroRun >= kFillRunSamples) {
                // Data is missing: the strip shows a blank band, not paper and not a trace.
                const QRect band(m_zeroStartX, strip.top(), std::max(1, x - m_zeroStartX + 1), strip.height());
                noSignalBand(p, band, Qt::white);
                p.setPen(QPen(kWaveColor, 1));
                minX = std::min(minX, band.left());
                maxX = std::max(maxX, band.right());
            }
            continue;
        }
        m_zeroRun = 0;
        const QPoint point(x, strip.top() + row);
        if (m_last.x() >= 0)
            p.drawLine(m_last, point);
        else
            p.drawPoint(point);
        // The changed area starts at the line's previous point, which may lie before this call's
        // first sample.
        minX = std::min(minX, m_last.x() >= 0 ? m_last.x() : x);
        maxX = std::max(maxX, x);
        m_last = point;
        m_pen = point;
    }
    m_rowSamples += count;
    if (maxX < minX)
        return {};
    return QRect(QPoint(minX, strip.top()), QPoint(maxX + 1, strip.bottom()));
}

void SweepPacer::push(const std::vector<int> &values)
{
    m_queue.insert(m_queue.end(), values.begin(), values.end());
}

std::vector<int> SweepPacer::take(qint64 elapsedMs)
{
    // The credit adds fractional samples: a 16 ms frame gives 2.4, of which 2 are taken and 0.4
    // kept. A negative elapsed time adds nothing.
    m_credit += double(std::max<qint64>(0, elapsedMs)) * kSamplesPerSecond / 1000.0;
    int n = static_cast<int>(m_credit);
    m_credit -= n;
    const int backlog = static_cast<int>(m_queue.size());
    // Catch-up example: with 400 queued and 2 due, 398 would remain, more than 150, so 250 are
    // taken and 150 remain.
    if (backlog - n > kCatchUpSamples)
        n = backlog - kCatchUpSamples;
    n = std::min(n, backlog);
    if (backlog == 0)
        m_credit = 0; // no credit saved up while nothing arrives
    std::vector<int> out(m_queue.begin(), m_queue.begin() + n);
    m_queue.erase(m_queue.begin(), m_queue.begin() + n);
    return out;
}

void SweepPacer::clear()
{
    m_queue.clear();
    m_credit = 0;
}

} // namespace mirvale
