/*
 * TFrame_Wave shows a page in three rows. paintRows draws the calibration column and the paper
 * (grid, with traces if asked) into cached images, and paintEvent copies these and overlays R-wave
 * circles, a beat cursor, one-second boxes with their marker, and calipers. Each resize rebuilds
 * the geometry through LayoutPageView, which paints again. A left press either drives the calipers
 * or turns the pressed row and x into sample positions sent by secondChosen. A right press on a
 * one-second box asks for the floating magnifier, a draggable TFloatImage that a right click
 * hides. Page keys are passed on, and arrows and Escape act on the calipers.
 */
#include "viewer/ui/tframe_wave.h"

#include "common/datetimes.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace mirvale {

namespace {
// The circles are 5 px wide and sit just above a row's top edge.
constexpr int kCircle = 6;
}

TFrame_Wave::TFrame_Wave(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("TFrame_Wave"));
    // Strong focus lets arrow, page and Escape keys reach keyPressEvent; the labels ignore the
    // mouse, so clicks on them reach the frame.
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    const auto makeLabel = [this](const char *name, const QString &text) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        return l;
    };
    Lab_W1 = makeLabel("Lab_W1", QStringLiteral("I"));
    Lab_W2 = makeLabel("Lab_W2", QStringLiteral("II"));
    Lab_W3 = makeLabel("Lab_W3", QStringLiteral("III"));
    Label1 = makeLabel("Label1", ecgpaint::scaleLegend(m_gain));
    for (QLabel *l : {Lab_W1, Lab_W2, Lab_W3})
        l->hide();
    Image4 = new TFloatImage(this);
    setMinimumSize(400, 200);
    // The first layout runs before any page is set, so the first paint shows only empty grids.
    LayoutPageView();
}

QRect TFrame_Wave::rowRect(int row) const
{
    // Any row index is limited to 0..2.
    return QRect(rowLeft(), m_geometry.rowTop[std::clamp(row, 0, 2)], m_geometry.rowWidth, m_geometry.rowHeight);
}

void TFrame_Wave::LayoutPageView()
{
    // The lead labels sit 4 px inside each row's left edge, and traces are painted again only when
    // a page is set.
    m_geometry = ecgpaint::PageGeometry::fromPanel(size(), 77);
    const int left = rowLeft();
    Lab_W1->move(left + 4, m_geometry.leadLabelTop[0]);
    Lab_W2->move(left + 4, m_geometry.leadLabelTop[1]);
    Lab_W3->move(left + 4, m_geometry.leadLabelTop[2]);
    paintRows(m_page != nullptr);
}

void TFrame_Wave::placeLegend()
{
    Label1->setText(ecgpaint::scaleLegend(m_gain));
    Label1->adjustSize();
    // Puts the legend at the right end of the rows, near the bottom of the third row's area.
    Label1->move(rowLeft() + m_geometry.rowWidth - Label1->width() - 2,
                 (m_geometry.rowBody + 8) * 3 - Label1->height() + 14);
}

QImage TFrame_Wave::rowImage(int row) const
{
    const qreal scale = m_paper.devicePixelRatio();
    const QRect r(0, m_geometry.rowTop[std::clamp(row, 0, 2)], m_geometry.rowWidth, m_geometry.rowHeight);
    // The copy is taken in device pixels: at scale 2, a row at top 40 that is 600 × 50 is copied
    // from (0, 80, 1200, 100), and the ratio is set back on the result.
    QImage image = m_paper.copy(QRect(r.topLeft() * scale, r.size() * scale));
    image.setDevicePixelRatio(scale);
    return image;
}

void TFrame_Wave::setPage(const LoadedPage *page, int windowOffset)
{
    // Another page (or another window of a three-lead page) clears the calipers; the same one
    // drawn again, at another gain, keeps them.
    const QString shown = page ? page->pageStart.toString(Qt::ISODateWithMs) + QLatin1Char('/') +
                                     QString::number(page->pageNumber) + QLatin1Char('/') +
                                     QString::number(windowOffset)
                               : QString();
    if (shown != m_shownPage)
        clearCalipers();
    m_shownPage = shown;
    m_page = page;
    m_windowOffset = windowOffset;
}

void TFrame_Wave::setCaliperMode(bool on)
{
    m_caliperMode = on;
    // Any caliper drag in progress stops, and turning the mode off also removes the calipers.
    m_caliperDrag = false;
    setCursor(on ? Qt::CrossCursor : Qt::ArrowCursor);
    if (!on)
        clearCalipers();
}

PaperScale TFrame_Wave::paperScale() const
{
    // Pixels per mm, 25 mm/s paper speed, and mm per mV for the current gain.
    return {m_geometry.pixelsPerMm(), 25.0, ecgpaint::millimetresPerMillivolt(m_gain)};
}

QString TFrame_Wave::caliperText() const
{
    return m_calipers.isShown() ? mirvale::caliperText(m_calipers.reading(paperScale())) : QString();
}

void TFrame_Wave::clearCalipers()
{
    // With nothing shown, no repaint happens and no empty caliperChanged is emitted.
    if (!m_calipers.isShown())
        return;
    m_calipers.clear();
    m_caliperDrag = false;
    update();
    emit caliperChanged(QString());
}

void TFrame_Wave::paintCalipers(QPainter &p)
{
    if (!m_calipers.isShown())
        return;
    const QPoint a = m_calipers.from();
    const QPoint b = m_calipers.to();
    // The vertical lines reach 12 px beyond both points, and the reading box sits above and to the
    // right of the pair.
    const int top = std::min(a.y(), b.y()) - 12;
    const int bottom = std::max(a.y(), b.y()) + 12;
    QPen pen(QColor(0, 0, 200));
    pen.setWidth(1);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawLine(a.x(), top, a.x(), bottom);
    p.drawLine(b.x(), top, b.x(), bottom);
    p.drawLine(a.x() - 6, a.y(), a.x() + 6, a.y());
    p.drawLine(b.x() - 6, b.y(), b.x() + 6, b.y());
    pen.setStyle(Qt::DashLine);
    p.setPen(pen);
    p.drawLine(a, b);
    const QString text = caliperText();
    const QFontMetrics fm(font());
    QRect box = fm.boundingRect(text).adjusted(-4, -2, 4, 2);
    box.moveTopLeft(QPoint(std::max(a.x(), b.x()) + 6, std::max(0, top - box.height())));
    // A box that would run past the right edge is moved to end 6 px left of the leftmost point.
    if (box.right() >= width())
        box.moveRight(std::min(a.x(), b.x()) - 6);
    p.fillRect(box, QColor(255, 255, 225));
    p.setPen(QColor(0, 0, 120));
    p.drawRect(box.adjusted(0, 0, -1, -1));
    p.drawText(box, Qt::AlignCenter, text);
}

void TFrame_Wave::paintRows(bool traces)
{
    // The legend follows the gain the rows are painted with.
    placeLegend();
    // The device pixel ratio is rounded to a whole number: 1.25 gives 1 and 1.5 gives 2.
    const int scale = std::max(1, static_cast<int>(devicePixelRatioF() + 0.5));
    // The traces may cross into the neighbouring rows and the margins around them, down to
    // the frame's bottom edge, but not into the calibration column.
    const int paperHeight = std::max({1, height(), (m_geometry.rowBody + 8) * 3});
    m_paper = QImage(QSize(m_geometry.rowWidth, paperHeight) * scale, QImage::Format_RGB32);
    m_paper.setDevicePixelRatio(scale);
    m_paper.fill(palette().color(QPalette::Window));
    {
        QPainter p(&m_paper);
        const QImage grid = ecgpaint::rowGridImage(m_geometry.rowSize(), scale, m_colours);
        // Traces are drawn only when asked for and a page is set; otherwise the three rows show an
        // empty grid.
        if (traces && m_page) {
            ecgpaint::drawPageRows(p, grid, m_geometry, *m_page, m_gain, m_windowOffset, m_colours);
        } else {
            for (int r = 0; r < 3; ++r)
                p.drawImage(QPoint(0, m_geometry.rowTop[r]), grid);
        }
    }
    const int calibrationHeight = std::max(1, (m_geometry.rowBody + 8) * 3);
    m_calibration = QImage(QSize(std::max(1, rowLeft()), calibrationHeight) * scale, QImage::Format_RGB32);
    m_calibration.setDevicePixelRatio(scale);
    m_calibration.fill(Qt::white);
    QPainter p(&m_calibration);
    // A single-lead page gets one pulse on the first row; a three-lead page gets one per row.
    const int pulses = m_page && m_page->threeLead ? 3 : 1;
    for (int r = 0; r < pulses; ++r)
        ecgpaint::drawCalibrationPulse(p, m_geometry.rowTop[r], m_geometry.rowHeight, m_gain);
    update();
}

void TFrame_Wave::DrawPageGrid(double gain)
{
    m_gain = gain;
    // The gain is stored, so later repaints, such as on resize, use it.
    paintRows(false);
}

void TFrame_Wave::DrawPageRows(double gain)
{
    m_gain = gain;
    paintRows(true);
    // The same points read the new gain's voltage.
    if (m_calipers.isShown())
        emit caliperChanged(caliperText());
}

void TFrame_Wave::MarkRWaves(bool show)
{
    // Only the flag changes; the marks are worked out in paintEvent from the page's beats.
    m_showRWaves = show;
    update();
}

void TFrame_Wave::showSecond(int position, int start, int row)
{
    m_secondPosition = position;
    m_secondStart = start;
    m_secondRow = row;
    update();
}

void TFrame_Wave::showBeatCursor(int sampleIndex, bool plain)
{
    m_cursorSample = sampleIndex;
    m_cursorPlain = plain;
    update();
}

void TFrame_Wave::ResetMagnifierMarks()
{
    // -1 turns off both the one-second marker and the beat cursor; the calipers stay.
    m_secondPosition = -1;
    m_cursorSample = -1;
    update();
}

void TFrame_Wave::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter p(this);
    p.drawImage(QPoint(0, 0), m_calibration);
    p.drawImage(QPoint(rowLeft(), 0), m_paper);
    const int W = m_geometry.rowWidth;
    if (m_showRWaves && m_page) {
        for (const ecgpaint::RWaveMark &m : ecgpaint::rWaveMarks(m_page->beats, m_windowOffset, m_page->threeLead, W)) {
            QPen pen(m.flagged ? m_colours.flaggedCircle : m_colours.grid);
            pen.setWidth(3);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRect(rowLeft() + m.left, m_geometry.rowTop[m.row] - kCircle, kCircle - 1, kCircle - 1));
        }
    }
    if (m_cursorSample >= 0 && m_page) {
        // In a three-lead page the sample is counted from the window offset. The double modulo
        // folds even a negative value into the row, and pixels are sample × W / 1500, moved left
        // by half a circle.
        const int r = m_cursorSample - (m_page->threeLead ? m_windowOffset : 0);
        const int left = static_cast<int>(
            roundHalfEven(((r % kRowSamples) + kRowSamples) % kRowSamples * W / 1500.0 + rowLeft() - kCircle / 2.0));
        QPen pen(m_cursorPlain ? m_colours.plainCursor : m_colours.flagged);
        pen.setWidth(3);
        p.setPen(pen);
        const auto circle = [&](int row) {
            p.drawEllipse(QRect(left, m_geometry.rowTop[row] - kCircle, kCircle - 1, kCircle - 1));
        };
        // Three-lead rows are leads at the same time, so all three get a circle at the same x;
        // single-lead rows are consecutive time, so only the row that holds r gets one.
        if (m_page->threeLead)
            for (int row = 0; row < 3; ++row)
                circle(row);
        else
            circle(r < 1500 ? 0 : r < 3000 ? 1 : 2);
    }
    if (m_secondPosition >= 0 && W > 1) {
        QPen pen(Qt::black);
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        for (const QRect &box : secondBoxes())
            p.drawRect(box);
        // The marker at the chosen position: a small blue triangle on the row's top edge.
        const int pos = m_page && m_page->threeLead ? m_secondPosition % kRowSamples : m_secondPosition % kRowSamples;
        // Single-lead rows follow one another in time, so the row comes from the position, but
        // never past row 2.
        const int row = m_page && m_page->threeLead ? m_secondRow : std::min(2, m_secondPosition / kRowSamples);
        const int x = rowLeft() + static_cast<int>(roundHalfEven(pos * W / 1500.0));
        const int y = m_geometry.rowTop[row];
        p.setPen(Qt::NoPen);
        p.setBrush(m_colours.plainCursor);
        p.drawPolygon(QPolygon({QPoint(x - 4, y), QPoint(x + 4, y), QPoint(x, y + 7)}));
    }
    paintCalipers(p);
}

std::vector<QRect> TFrame_Wave::secondBoxes() const
{
    std::vector<QRect> boxes;
    const int W = m_geometry.rowWidth;
    // No boxes while the second marker is off or the geometry is too narrow.
    if (m_secondPosition < 0 || W <= 1)
        return boxes;
    const auto box = [&](int row, int fromSample, int toSample) {
        const int x0 = rowLeft() + static_cast<int>(roundHalfEven(fromSample * W / 1500.0));
        const int x1 = rowLeft() + static_cast<int>(roundHalfEven(toSample * W / 1500.0));
        // Each box is at least 1 px wide and as tall as the row body.
        boxes.push_back(QRect(x0, m_geometry.rowTop[row], std::max(1, x1 - x0), m_geometry.rowBody));
    };
    if (m_page && m_page->threeLead) {
        const int s = m_secondStart % kRowSamples;
        // A three-lead box stays in its row and is cut off at the row's end.
        box(m_secondRow, s, std::min(s + kSamplesPerSecond, kRowSamples));
    } else {
        const int from = m_secondStart;
        const int to = std::min(from + kSamplesPerSecond, kSamplesPerPage);
        // A single-lead second may start near the end of one row and continue on the next; it is
        // split into a box on each row it touches.
        for (int row = from / kRowSamples; row <= std::min(2, (to - 1) / kRowSamples); ++row)
            box(row, std::max(from, row * kRowSamples) - row * kRowSamples,
                std::min(to, (row + 1) * kRowSamples) - row * kRowSamples);
    }
    return boxes;
}

void TFrame_Wave::showFloatingMagnifier(const QImage &picture, const QRect &box)
{
    // The picture is stretched to the label's contents, ignoring its aspect ratio.
    Image4->setPixmap(QPixmap::fromImage(
        picture.scaled(Image4->contentsRect().size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    // Left of the box, or right of it when the left side would cover the box.
    int left = std::max(0, box.left() - Image4->width() - 2);
    // With a box starting at x 100 and a 151 px magnifier, the left side clamps to 0 and would
    // still cover the box, so the magnifier goes 3 px right of the box, but not past the frame's
    // right edge.
    if (left + Image4->width() > box.left())
        left = std::min(box.right() + 3, width() - Image4->width());
    Image4->move(left, std::clamp(box.top(), 0, std::max(0, height() - Image4->height())));
    Image4->show();
    Image4->raise();
}

TFloatImage::TFloatImage(QWidget *parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("Image4"));
    // A fixed 151 px square, hidden until showFloatingMagnifier shows it.
    setFixedSize(151, 151);
    setFrameShape(QFrame::Box);
    setLineWidth(1);
    setCursor(Qt::SizeAllCursor);
    hide();
}

void TFloatImage::mousePressEvent(QMouseEvent *event)
{
    // Image4MouseDown: the right button hides it, the left one drags it.
    if (event->button() == Qt::RightButton) {
        hide();
        return;
    }
    if (event->button() == Qt::LeftButton)
        m_grab = event->position().toPoint();
}

void TFloatImage::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || !parentWidget())
        return;
    // Keeps the point that was grabbed under the cursor and holds the whole label inside its
    // parent.
    const QPoint target = mapToParent(event->position().toPoint() - m_grab);
    const QRect area = parentWidget()->rect();
    move(std::clamp(target.x(), 0, std::max(0, area.width() - width())),
         std::clamp(target.y(), 0, std::max(0, area.height() - height())));
}

void TFrame_Wave::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    LayoutPageView();
}

void TFrame_Wave::chooseAt(QPoint point, bool final)
{
    const int W = m_geometry.rowWidth;
    if (W <= 1 || m_dragRow < 0)
        return;
    const int k = m_dragRow;
    // half is half of a tenth of a row width. S is P moved left by half, so the box is centred on
    // the pointer. With W = 600, row 1 and x = 300: P = 900, S = 870, a = 2250 and b = 2175.
    const int half = static_cast<int>(roundHalfEven(W / 20.0));
    int x = std::clamp(point.x() - rowLeft(), 0, W);
    const bool three = m_page && m_page->threeLead;
    // In three-lead rows the pointer stays inside the row.
    if (three)
        x = std::clamp(x, 0, W - 1);
    const int P = k * W + x;
    int S = std::max(0, P - half);
    if (three)
        S = std::clamp(S, k * W, (k + 1) * W - static_cast<int>(roundHalfEven(W / 10.0)));
    // P and S are counted along the three rows joined end to end, at 1500 samples per row width; a
    // is capped one below three rows of samples.
    const int a = std::min(static_cast<int>(roundHalfEven(P / static_cast<double>(W) * 1500)), 3 * kRowSamples - 1);
    const int b = static_cast<int>(roundHalfEven(S / static_cast<double>(W) * 1500));
    emit secondChosen(a, b, k, final);
}

void TFrame_Wave::mousePressEvent(QMouseEvent *event)
{
    // Taking focus on a click lets the keys act on the calipers just placed.
    setFocus();
    if (event->button() == Qt::RightButton) {
        // The right button on the one-second box shows the floating magnifier beside it.
        for (const QRect &box : secondBoxes())
            if (box.adjusted(-2, -2, 2, 2).contains(event->position().toPoint())) {
                emit floatingMagnifierRequested(box);
                return;
            }
    }
    if (event->button() != Qt::LeftButton)
        return QFrame::mousePressEvent(event);
    if (m_caliperMode) {
        m_calipers.start(event->position().toPoint());
        m_caliperDrag = true;
        update();
        emit caliperChanged(caliperText());
        return;
    }
    // A press within 4 px of a row picks that row, and a later row wins where margins overlap. A
    // press outside every row leaves m_dragRow at -1, which chooseAt ignores.
    m_dragRow = -1;
    for (int r = 0; r < 3; ++r)
        if (event->position().y() >= rowRect(r).top() - 4 && event->position().y() <= rowRect(r).bottom() + 4)
            m_dragRow = r;
    chooseAt(event->position().toPoint(), false);
}

void TFrame_Wave::mouseMoveEvent(QMouseEvent *event)
{
    if (m_caliperDrag && (event->buttons() & Qt::LeftButton)) {
        m_calipers.drag(event->position().toPoint());
        update();
        emit caliperChanged(caliperText());
        return;
    }
    // Dragging keeps the row picked on the press, even when the pointer moves over another row.
    if (m_dragRow >= 0 && (event->buttons() & Qt::LeftButton))
        chooseAt(event->position().toPoint(), false);
}

void TFrame_Wave::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_caliperDrag && event->button() == Qt::LeftButton) {
        m_calipers.drag(event->position().toPoint());
        m_caliperDrag = false;
        update();
        emit caliperChanged(caliperText());
        return;
    }
    if (m_dragRow >= 0 && event->button() == Qt::LeftButton)
        chooseAt(event->position().toPoint(), true);
    // The drag row is reset on every release, so a later move without a press chooses nothing.
    m_dragRow = -1;
}

void TFrame_Wave::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        // Page keys are passed on whether or not calipers are shown.
        emit pageKey(event->key());
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (m_calipers.isShown()) {
            // A pixel, or with Shift a millimetre of paper.
            const int step = (event->modifiers() & Qt::ShiftModifier)
                                 ? std::max(1, static_cast<int>(std::lround(m_geometry.pixelsPerMm())))
                                 : 1;
            const int key = event->key();
            m_calipers.nudge(key == Qt::Key_Left ? -step : key == Qt::Key_Right ? step : 0,
                             key == Qt::Key_Up ? -step : key == Qt::Key_Down ? step : 0);
            update();
            emit caliperChanged(caliperText());
            return;
        }
        // Without calipers, arrow keys get the frame's default handling.
        QFrame::keyPressEvent(event);
        return;
    case Qt::Key_Escape:
        if (m_calipers.isShown()) {
            clearCalipers();
            return;
        }
        QFrame::keyPressEvent(event);
        return;
    default:
        QFrame::keyPressEvent(event);
    }
}

} // namespace mirvale
