/*
 * Paints the ECG page view, its event strip, page thumbnails and the magnifier with QPainter. Each
 * sample word carries a value under kSampleValueMask plus two flag bits. A word of 0 is fill, and
 * runs of fill found by fillRuns are blanked and labelled instead of traced. The geometry structs
 * turn the panel size into whole grid units, and the trace mappers turn sample values into
 * positions in that geometry. paintPageView composes calibration pulses, a per-thread cached row
 * grid, traces and R-wave circles into one image; the "no signal" label is one process-wide
 * string.
 */
#include "viewer/ecgpaint.h"

#include "common/datetimes.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cmath>

namespace mirvale {
namespace ecgpaint {

// Example: zero words at 10..14 give {10, 5} when 5 reaches kFillRunSamples; a shorter zero
// stretch is kept and traced as value 0. The range is clamped to the samples, and an empty or
// inverted range gives no runs. Only a whole zero word counts, so a word with flag bits and value
// 0 is not fill.
std::vector<FillRun> fillRuns(const std::vector<quint16> &samples, int from, int to)
{
    std::vector<FillRun> runs;
    const int last = std::min(to, static_cast<int>(samples.size()) - 1);
    int i = std::max(from, 0);
    while (i <= last) {
        if (samples[static_cast<size_t>(i)] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j <= last && samples[static_cast<size_t>(j)] == 0)
            ++j;
        if (j - i >= kFillRunSamples)
            runs.push_back({i, j - i});
        i = j;
    }
    return runs;
}

namespace {

int rnd(double v)
{
    return static_cast<int>(roundHalfEven(v));
}

int valueOf(quint16 word)
{
    return word & kSampleValueMask;
}

bool isFlagged(quint16 word)
{
    // Both bits must be set; either bit alone does not flag the word.
    return (word & (kRWaveBit | kFlaggedBit)) == (kRWaveBit | kFlaggedBit);
}

// Every call also clears the brush, so shapes drawn after it are outlines only.
void plainPen(QPainter &p, const QColor &colour, int width = 1)
{
    QPen pen(colour);
    pen.setWidth(width);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
}

// 4 x 4 one-pixel dots inside each box of a grid of cols x rows boxes.
void drawDots(QPainter &p, int cols, int rows, int boxW, int boxH, int stepX, int stepY)
{
    QList<QPoint> dots;
    dots.reserve(cols * rows * 16);
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r) {
            const int x = c * boxW;
            const int y = r * boxH;
            // Dots sit 1..4 steps into each box. Example: a 15 px box with a 3 px step gets dots
            // at 3, 6, 9 and 12, and the fifth step falls on the next line.
            for (int k = 1; k <= 4; ++k)
                for (int j = 1; j <= 4; ++j)
                    dots.append(QPoint(x + k * stepX, y + j * stepY));
        }
    p.drawPoints(dots.constData(), static_cast<int>(dots.size()));
}

void drawVerticals(QPainter &p, int step, int count, int bottom)
{
    QList<QLine> lines;
    // Draws count + 1 lines, so both outer edges appear: with step 15 and count 50, the last line
    // is at 750.
    for (int i = 0; i <= count; ++i)
        lines.append(QLine(step * i, 0, step * i, bottom));
    p.drawLines(lines);
}

void drawHorizontals(QPainter &p, int step, int count, int right)
{
    QList<QLine> lines;
    for (int j = 0; j <= count; ++j)
        lines.append(QLine(0, step * j, right, step * j));
    p.drawLines(lines);
}

QString &noSignalLabel()
{
    // A single label for the whole process, changed by setNoSignalText and read by fillBands on
    // every paint.
    static QString text = QStringLiteral("no signal");
    return text;
}

// The trace through from .. to, broken at fill runs: fill is no signal, never drawn as ECG.
template <typename XFn, typename YFn>
void polyline(QPainter &p, const std::vector<quint16> &samples, int from, int to, XFn x, YFn y)
{
    if (from > to)
        return;
    // Example: from 0 to 1499 with a run {100, 50} draws 0..99 and 150..1499 as separate lines, so
    // no segment joins across the gap.
    const auto runs = fillRuns(samples, from, to);
    int start = from;
    auto drawPart = [&](int a, int b) {
        // Empty when a run starts right at the range's start or ends at its end.
        if (a > b)
            return;
        QPolygon line(b - a + 1);
        for (int i = a; i <= b; ++i)
            line[i - a] = QPoint(x(i), y(valueOf(samples[static_cast<size_t>(i)])));
        p.drawPolyline(line);
    };
    for (const FillRun &run : runs) {
        drawPart(start, run.first - 1);
        start = run.first + run.count;
    }
    drawPart(start, to);
}

// Blank bands over the fill runs of the samples, each with the small "no signal" mark.
template <typename XFn>
void fillBands(QPainter &p, const std::vector<quint16> &samples, int count, QSize size, XFn x, const QColor &background)
{
    // Searches only the first count samples; a shorter vector shortens the search.
    const auto runs = fillRuns(samples, 0, std::min<int>(count, static_cast<int>(samples.size())) - 1);
    if (runs.empty())
        return;
    // save and restore keep the caller's font and pen, which the label changes.
    p.save();
    QFont font = p.font();
    // Example: a row 106 px high gives 13, clamped to 11; a thumbnail 29 px high gives 3, raised
    // to 7.
    font.setPixelSize(std::clamp(size.height() / 8, 7, 11));
    p.setFont(font);
    const QFontMetrics metrics(font);
    for (const FillRun &run : runs) {
        const int left = x(run.first);
        // The band ends at the run's end, clamped to count, and is at least 1 px wide.
        const int right = x(std::min(run.first + run.count, count));
        const QRect band(left, 0, std::max(1, right - left), size.height());
        p.fillRect(band, background);
        p.setPen(QColor(128, 128, 128));
        const QString text = noSignalLabel();
        if (metrics.horizontalAdvance(text) + 2 <= band.width()) {
            p.drawText(band.adjusted(1, 1, -1, -1), Qt::AlignHCenter | Qt::AlignTop, text);
        } else {
            // Too narrow for the words: a short grey bar at the top marks the gap.
            p.drawLine(band.left(), 1, band.right(), 1);
        }
    }
    p.restore();
}

void triangle(QPainter &p, std::initializer_list<QPoint> points)
{
    // The shape closes only when the caller repeats the first point; the calibration steps do not.
    p.drawPolyline(QPolygon(QList<QPoint>(points)));
}

} // namespace

double gainFactor(int itemIndex)
{
    static const double factors[kGainItems] = {0.125, 0.25, 0.5, 1, 2, 4};
    // Index 3 gives 1, and an index outside the table also gives 1.
    return itemIndex >= 0 && itemIndex < kGainItems ? factors[itemIndex] : 1.0;
}

double millimetresPerMillivolt(double gain)
{
    return 10.0 * gain;
}

QString scaleLegend(double gain)
{
    // Shortest decimal form with a point whatever the locale: 1.25, 2.5, 5, 10, 20, 40.
    return QString::number(millimetresPerMillivolt(gain), 'g', 6) + QStringLiteral("mm/mV    25mm/sec");
}

PageGeometry PageGeometry::fromPanel(QSize panel, int buttonWidth)
{
    PageGeometry g;
    // Example: panel 800 x 600 with button 77. byWidth is 800 - 37 = 763, and byHeight is (570 /
    // 3, integer) 190 * 250 / 35 = 1357. So u = 763 / 50 = 15, giving rowWidth 751, rowBody 105
    // and rows at 7, 120 and 233.
    const int byWidth = panel.width() - rnd(buttonWidth * 37.0 / 77.0);
    const int byHeight = static_cast<int>(std::trunc(((panel.height() - 30) / 3) * 250.0 / 35.0));
    // Held at 0 so that a panel too small gives zero-size rows instead of negative ones.
    g.u = std::max(0, std::min(byWidth, byHeight) / 50);
    g.rowWidth = 50 * g.u + 1;
    g.rowBody = 7 * g.u;
    g.rowHeight = g.rowBody + 1;
    g.rowTop[0] = 7;
    // Rows are rowBody + 8 apart, the spacing that paintPageView's height of (rowBody + 8) * 3
    // uses.
    g.rowTop[1] = g.rowBody + 15;
    g.rowTop[2] = 2 * g.rowBody + 23;
    g.leadLabelTop[0] = 13;
    g.leadLabelTop[1] = g.rowBody + 21;
    g.leadLabelTop[2] = 2 * g.rowBody + 29;
    g.secondBoxWidth = 5 * g.u;
    g.labelPanelWidth = rnd(buttonWidth * 36.0 / 77.0);
    return g;
}

ThumbnailGeometry ThumbnailGeometry::fromPanel(QSize panel, int buttonWidth)
{
    ThumbnailGeometry g;
    // Example: panel 800 x 600 with button 77: min(745, 39 * 750 / 35 = 835) = 745, so k = 4, the
    // image is 601 wide and rows are 29 high.
    const int a = std::min(panel.width() - rnd(buttonWidth * 55.0 / 77.0),
                           static_cast<int>(std::trunc(((panel.height() - 15) / 15) * 750.0 / 35.0)));
    g.k = std::max(0, a / 150);
    g.imageWidth = 150 * g.k + 1;
    g.rowHeight = 7 * g.k + 1;
    return g;
}

int rowTraceY(int value, double gain, int height, RowEdge edge)
{
    // Example: value 512 at gain 1 gives e = 162; in a 105 px row, y = 105 - 49 = 56.
    const int e = rnd((value - 512) * gain) + 162;
    // Fill words always take the clamped path, so they stay inside the row.
    if (edge == RowEdge::Hold || value == 0) {
        const int y = height - rnd(std::clamp(e, 0, 350) * static_cast<double>(height) / 350.0);
        return y >= height ? height - 1 : y;
    }
    // Unbounded: 350 counts to the row's height in either direction from the baseline; only
    // the bottom edge itself is moved up into the row, as for a held trace.
    const int y = height - rnd(e * static_cast<double>(height) / 350.0);
    // Example: value 812 at gain 2 gives e = 762 and y = 105 - 229 = -124, far above the row,
    // which drawPageRows lets overlap the row above.
    return y == height ? height - 1 : y;
}

int rowTraceX(int index, int width)
{
    // 1500 samples span the width; index 300 of a 751 px row lands at rnd(150.2) = 150.
    return rnd(index * static_cast<double>(width) / 1500.0);
}

void drawRowGrid(QPainter &p, QSize size, const Colours &c)
{
    const int w = size.width() - 1;
    const int h = size.height() - 1;
    p.fillRect(QRect(0, 0, size.width(), size.height()), c.paper);
    // Example at 751 x 106: w 750 and h 105 give 15 px boxes, dots every 3 px and heavier lines
    // every 30 px. Drawn as 50 vertical and 7 horizontal box lines, then 25 and 3 wider-spaced
    // lines over them.
    const int f = rnd(w / 50.0);
    const int g = rnd(h / 7.0);
    const int m = rnd(rnd(w / 50.0) / 5.0);
    const int l = rnd(rnd(h / 7.0) / 5.0);
    const int d = rnd(w / 25.0);
    const int e = rnd(h / 3.5);
    plainPen(p, c.grid);
    drawDots(p, 50, 7, f, g, m, l);
    drawVerticals(p, f, 50, h);
    drawHorizontals(p, g, 7, w);
    drawVerticals(p, d, 25, h);
    drawHorizontals(p, e, 3, w);
}

QImage rowGridImage(QSize size, int scale, const Colours &c)
{
    struct Cached
    {
        QSize size;
        int scale = 0;
        QRgb grid = 0;
        QImage image;
    };
    thread_local Cached cached;
    // Repainted when the size, scale or grid colour changes, or when nothing is cached yet; each
    // thread keeps its own cache.
    if (cached.size != size || cached.scale != scale || cached.grid != c.grid.rgb() || cached.image.isNull()) {
        // Holds size * scale pixels and paints in logical units through its device pixel ratio.
        QImage image(size * scale, QImage::Format_RGB32);
        image.setDevicePixelRatio(scale);
        QPainter p(&image);
        drawRowGrid(p, size, c);
        p.end();
        cached = {size, scale, c.grid.rgb(), image};
    }
    // Callers get a copy, so drawing on it leaves the cache intact.
    QImage copy = cached.image.copy();
    copy.setDevicePixelRatio(scale);
    return copy;
}

void drawCalibrationPulse(QPainter &p, int rowTop, int rowHeight, double gain)
{
    // Example: row height 106 at gain 1 gives a pulse 30 px high on a baseline 60 px below the row
    // top; the step is 16 px wide.
    const int pulse = static_cast<int>(std::trunc(rowHeight / 7.0 * 2 * gain));
    const int y0 = rowTop + static_cast<int>(std::trunc(rowHeight / 7.0 * 4));
    plainPen(p, Qt::black);
    triangle(p, {{0, y0}, {4, y0}, {4, y0 - pulse}, {12, y0 - pulse}, {12, y0}, {16, y0}});
}

void setNoSignalText(const QString &text)
{
    // Empty text is ignored, and the last label is kept.
    if (!text.isEmpty())
        noSignalLabel() = text;
}

QString noSignalText()
{
    return noSignalLabel();
}

int flaggedCount(const std::vector<quint16> &samples)
{
    return static_cast<int>(std::count_if(samples.begin(), samples.end(), isFlagged));
}

void drawRowTrace(QPainter &p, QSize size, const std::vector<quint16> &row, double gain, int rowOffset,
                  const std::vector<PageBeat> &beats, const Colours &c, RowEdge edge)
{
    // A row shorter than kRowSamples is skipped entirely, and the grid is left bare.
    if (row.size() < static_cast<size_t>(kRowSamples))
        return;
    const int W = size.width();
    const int H = size.height();
    const auto x = [W](int i) { return rowTraceX(i, W); };
    const auto y = [H, gain, edge](int v) { return rowTraceY(v, gain, H, edge); };
    // Bands are painted before the trace, so a fill run never shows as a line.
    fillBands(p, row, kRowSamples, size, x, c.paper);
    plainPen(p, c.trace);
    polyline(p, row, 0, kRowSamples - 1, x, y);

    std::vector<int> flagged;
    for (int j = 0; j < kRowSamples; ++j)
        if (isFlagged(row[static_cast<size_t>(j)]))
            flagged.push_back(j);
    // When a row holds more than 19 flagged beats, none are marked and only the plain trace stays.
    if (flagged.empty() || flagged.size() > 19)
        return;
    for (const int j : flagged) {
        // Pen is reset on each pass, since the cancel mark below changes it.
        plainPen(p, c.flagged);
        // Redraws 35 samples on each side of the flagged beat in the flagged colour, then puts a
        // downward triangle at the top.
        polyline(p, row, std::max(j - 35, 0), std::min(j + 35, kRowSamples - 1), x, y);
        const int left = x(std::max(j - 6, 0));
        triangle(p, {{left, 5}, {x(j), 13}, {x(std::min(j + 6, kRowSamples)), 5}, {left, 5}});
        // Beats carry page sample indexes, so the row's offset is added before matching.
        const auto beat =
            std::find_if(beats.begin(), beats.end(), [&](const PageBeat &b) { return b.sampleIndex == rowOffset + j; });
        // A code above kMaxFindingCode adds a second, upward triangle to the right of the first.
        if (beat != beats.end() && beat->code > kMaxFindingCode) {
            plainPen(p, c.cancelMark);
            const int top = x(std::min(j + 12, kRowSamples));
            triangle(
                p, {{top, 2}, {x(std::min(j + 6, kRowSamples)), 10}, {x(std::min(j + 18, kRowSamples)), 10}, {top, 2}});
        }
    }
}

void drawStrip(QPainter &p, QSize size, const std::vector<quint16> &lead, const std::vector<PageBeat> &beats,
               const Colours &c)
{
    p.fillRect(QRect(QPoint(0, 0), size), c.stripBackground);
    if (lead.size() < static_cast<size_t>(kSamplesPerPage))
        return;
    const int W = size.width();
    const int H = size.height();
    const auto x = [W](int i) { return rnd(i * static_cast<double>(W) / kSamplesPerPage); };
    const auto y = [H](int v) {
        // Values 400..700 span the strip's height, and anything outside is held at an edge.
        // Example: 550 in a 60 px strip gives 60 - 30 = 30.
        const int yy = H - rnd(H * std::min(std::max(v - 400, 0), 300) / 300.0);
        return yy >= H ? H - 1 : yy;
    };
    fillBands(p, lead, kSamplesPerPage, size, x, c.stripBackground);
    plainPen(p, c.trace);
    polyline(p, lead, 0, kSamplesPerPage - 1, x, y);
    std::vector<int> flagged;
    for (int j = 0; j < kSamplesPerPage; ++j)
        if (isFlagged(lead[static_cast<size_t>(j)]))
            flagged.push_back(j);
    // No beat is marked when more than 59 are flagged on the page.
    if (flagged.empty() || flagged.size() > 59)
        return;
    for (const int j : flagged) {
        plainPen(p, c.flagged);
        polyline(p, lead, std::max(j - 35, 0), std::min(j + 35, kSamplesPerPage - 1), x, y);
        // Strip indexes are page indexes, so beats match directly; the cancel mark is a small
        // triangle above the beat.
        const auto beat =
            std::find_if(beats.begin(), beats.end(), [&](const PageBeat &b) { return b.sampleIndex == j; });
        if (beat != beats.end() && beat->code > kMaxFindingCode) {
            plainPen(p, c.cancelMark);
            triangle(p, {{x(j), 0}, {x(std::max(j - 6, 0)), 3}, {x(std::min(j + 6, kSamplesPerPage)), 3}, {x(j), 0}});
        }
    }
}

void drawThumbnail(QPainter &p, QSize size, const std::vector<quint16> &lead, const std::vector<PageBeat> &beats,
                   const Colours &c)
{
    const int W = size.width();
    const int H = size.height();
    const int w = W - 1;
    const int h = H - 1;
    p.fillRect(QRect(0, 0, W, H), c.paper);
    plainPen(p, c.grid);
    drawVerticals(p, rnd(w / 150.0), 150, h);
    drawHorizontals(p, rnd(h / 7.0), 7, w);
    drawVerticals(p, rnd(w / 75.0), 75, h);
    drawHorizontals(p, rnd(h / 3.5), 3, w);
    if (lead.size() < static_cast<size_t>(kSamplesPerPage))
        return;
    const auto x = [W](int i) { return rnd(i * static_cast<double>(W) / kSamplesPerPage); };
    const auto y = [H](int v) {
        // Same as rowTraceY at gain 1 with the held edge: values 350..700 fill the height.
        const int e = std::clamp(v - 512 + 162, 0, 350);
        const int yy = H - rnd(e * static_cast<double>(H) / 350.0);
        return yy >= H ? H - 1 : yy;
    };
    fillBands(p, lead, kSamplesPerPage, size, x, c.paper);
    plainPen(p, c.trace);
    polyline(p, lead, 0, kSamplesPerPage - 1, x, y);
    std::vector<int> flagged;
    for (int j = 0; j < kSamplesPerPage; ++j)
        if (isFlagged(lead[static_cast<size_t>(j)]))
            flagged.push_back(j);
    // No beat is marked when more are flagged than kMaxPageBeats.
    if (flagged.empty() || flagged.size() > static_cast<size_t>(kMaxPageBeats))
        return;
    for (const int j : flagged) {
        plainPen(p, c.flagged);
        polyline(p, lead, std::max(j - 35, 0), std::min(j + 35, kSamplesPerPage - 1), x, y);
        const int left = x(std::max(j - 8, 0));
        triangle(p, {{left, 3}, {x(j), 7}, {x(std::min(j + 8, kSamplesPerPage)), 3}, {left, 3}});
        const auto beat =
            std::find_if(beats.begin(), beats.end(), [&](const PageBeat &b) { return b.sampleIndex == j; });
        // Cancel mark for codes 21 and above, drawn further right of the beat than on the rows.
        if (beat != beats.end() && beat->code >= 21) {
            plainPen(p, c.cancelMark);
            const int top = x(std::min(j + 24, kSamplesPerPage));
            triangle(p, {{top, 2},
                         {x(std::min(j + 16, kSamplesPerPage)), 6},
                         {x(std::min(j + 32, kSamplesPerPage)), 6},
                         {top, 2}});
        }
    }
}

void drawThumbnailCalibration(QPainter &p, QSize calibrationSize, int rowHeight)
{
    p.fillRect(QRect(QPoint(0, 0), calibrationSize), Qt::white);
    // Example: rows 29 high give a pulse 8 px tall, from y 10 to 2, and 9 px wide.
    const int a = static_cast<int>(std::trunc(rowHeight / 3.5));
    plainPen(p, Qt::black);
    triangle(p, {{0, a + 2}, {3, a + 2}, {3, 2}, {6, 2}, {6, a + 2}, {9, a + 2}});
}

void drawMagnifierGrid(QPainter &p, QSize size, const Colours &c)
{
    const int w = size.width() - 1;
    const int h = size.height() - 1;
    p.fillRect(QRect(QPoint(0, 0), size), c.paper);
    // Draws 5 x 5 boxes with dots every fifth of a box, plus heavier lines every two and a half
    // boxes.
    const int cx = rnd(w / 5.0);
    const int cy = rnd(h / 5.0);
    plainPen(p, c.grid);
    drawDots(p, 5, 5, cx, cy, rnd(rnd(w / 5.0) / 5.0), rnd(rnd(h / 5.0) / 5.0));
    drawVerticals(p, cx, 5, h);
    drawHorizontals(p, cy, 5, w);
    drawVerticals(p, rnd(w / 2.5), 2, h);
    drawHorizontals(p, rnd(h / 2.5), 2, w);
}

int magnifierTraceY(int value, double gain, int height)
{
    // Example: value 512 at gain 1 in a 200 px view gives d = 112 and y = 200 - 90 = 110; d is
    // floored at 0 and capped at 250.
    const int d = std::max(0, rnd(gain * (value - 512)) + 112);
    const int y = height - rnd(height * std::min(d, 250) / 250.0);
    return y >= height ? height - 1 : y;
}

void drawMagnifierTrace(QPainter &p, QSize size, const std::vector<quint16> &samples, double gain, const Colours &c)
{
    if (samples.empty())
        return;
    const int W = size.width();
    const int H = size.height();
    // Draws at most kSamplesPerSecond samples; 150 samples span the width, and the first is pinned
    // to x 0.
    const int n = std::min<int>(static_cast<int>(samples.size()), kSamplesPerSecond);
    plainPen(p, c.trace);
    polyline(
        p, samples, 0, n - 1, [W](int j) { return j == 0 ? 0 : rnd(W * j / 150.0); },
        [H, gain](int v) { return magnifierTraceY(v, gain, H); });
}

std::vector<RWaveMark> rWaveMarks(const std::vector<PageBeat> &beats, int windowOffset, bool threeLead, int rowWidth,
                                  int circleWidth)
{
    std::vector<RWaveMark> marks;
    for (const PageBeat &b : beats) {
        // On three-lead pages the index is taken relative to the window, and beats outside it are
        // dropped; each remaining beat gets a circle on all three rows.
        const int r = b.sampleIndex - (threeLead ? windowOffset : 0);
        // Flagged when the top two bits of the word are both set.
        const bool flagged = (b.word >> 14) == 3;
        // The double modulo keeps a negative index in 0..kRowSamples-1, and the circle is centred
        // on the sample. Example: r 750 (below kRowSamples) in a 751 px row with circle 5 gives
        // 375.5 - 2.5 = 373.
        const int left = rnd(rowWidth * (((r % kRowSamples) + kRowSamples) % kRowSamples) / 1500.0 - 0.5 * circleWidth);
        if (threeLead) {
            if (r < 0 || r >= kRowSamples)
                continue;
            for (int row = 0; row < 3; ++row)
                marks.push_back({row, left, flagged});
        } else {
            // For a single lead, the page runs through three rows of 1500 samples, and index 3000
            // or more goes on the last row.
            marks.push_back({r < 1500 ? 0 : r < 3000 ? 1 : 2, left, flagged});
        }
    }
    return marks;
}

void drawPageRows(QPainter &p, const QImage &rowGrid, const PageGeometry &g, const LoadedPage &page, double gain,
                  int windowOffset, const Colours &c)
{
    // All the paper first: a trace that crosses into a neighbouring row stays on top of it.
    for (int r = 0; r < 3; ++r)
        p.drawImage(QPoint(0, g.rowTop[r]), rowGrid);
    // Each row is translated to its top so the trace mappers work from 0. Three-lead rows share
    // the window offset, while the rows of one lead follow on at r * kRowSamples.
    for (int r = 0; r < 3; ++r) {
        p.save();
        p.translate(0, g.rowTop[r]);
        const int offset = page.threeLead ? windowOffset : r * kRowSamples;
        drawRowTrace(p, g.rowSize(), page.row(r, windowOffset), gain, offset, page.beats, c, RowEdge::Cross);
        p.restore();
    }
}

QImage paintPageView(const LoadedPage &page, const PageGeometry &g, double gain, int windowOffset, bool markRWaves,
                     int labelWidth, const Colours &c)
{
    // Three rows of rowBody + 8 each; the label strip on the left holds the calibration pulses.
    const int height = (g.rowBody + 8) * 3;
    QImage image(labelWidth + g.rowWidth, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    const int pulses = page.threeLead ? 3 : 1;
    for (int r = 0; r < pulses; ++r)
        drawCalibrationPulse(p, g.rowTop[r], g.rowHeight, gain);
    p.save();
    p.translate(labelWidth, 0);
    // Clipped to the row area so that traces leaving a row do not reach the labels or run past the
    // right edge.
    p.setClipRect(QRect(0, 0, g.rowWidth, height));
    drawPageRows(p, rowGridImage(g.rowSize(), 1, c), g, page, gain, windowOffset, c);
    p.restore();
    if (markRWaves) {
        for (const RWaveMark &m : rWaveMarks(page.beats, windowOffset, page.threeLead, g.rowWidth)) {
            plainPen(p, m.flagged ? c.flaggedCircle : c.grid, 3);
            // Circles are 5 px wide, drawn 6 px above their row's top and shifted past the label
            // strip; the four-argument call takes rWaveMarks' default circle width.
            p.drawEllipse(QRect(labelWidth + m.left, g.rowTop[m.row] - 6, 5, 5));
        }
    }
    return image;
}

} // namespace ecgpaint
} // namespace mirvale
