/*
 * Draws a magnified ECG trace on a fixed square with a dashed measuring box that the user drags
 * with the left button, plus a reading label beside the box. redraw paints the grid and trace into
 * m_image whenever the samples or gain change. paintEvent then only copies that image and draws
 * the box. A press starts a new box at the press point, moves stretch it and the release ends it,
 * while a click on the reading hides box and reading.
 */
#include "viewer/ui/magnifierview.h"

#include "viewer/selection.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace mirvale {

MagnifierView::MagnifierView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Image1"));
    setFixedSize(kSize, kSize);
    setCursor(Qt::CrossCursor);
    lblMeasure1s = new QLabel(this);
    lblMeasure1s->setObjectName(QStringLiteral("lblMeasure1s"));
    QFont font = lblMeasure1s->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    lblMeasure1s->setFont(font);
    lblMeasure1s->setStyleSheet(QStringLiteral("background: rgba(255,255,225,220); color: black;"));
    lblMeasure1s->installEventFilter(this);
    ResetMagnifier();
    ResetMeasureBox();
}

void MagnifierView::setSamples(const std::vector<quint16> &samples)
{
    m_samples = samples;
    redraw();
}

void MagnifierView::setGain(double gain)
{
    m_gain = gain;
    redraw();
    // The reading depends on the gain, so a visible reading is refreshed.
    if (lblMeasure1s->isVisible())
        lblMeasure1s->setText(measureReading());
}

void MagnifierView::ResetMagnifier()
{
    m_samples.clear();
    redraw();
}

void MagnifierView::ResetMeasureBox()
{
    m_start = QPoint(0, 0);
    // The default box spans the whole square, from (0, 0) to (kSize, kSize).
    m_end = QPoint(kSize, kSize);
    m_boxShown = true;
    placeReading();
    update();
}

QString MagnifierView::measureReading() const
{
    return measureText(m_start.x(), m_start.y(), m_end.x(), m_end.y(), kSize, kSize, m_gain);
}

QRect MagnifierView::measureBox() const
{
    return QRect(QPoint(std::min(m_start.x(), m_end.x()), std::min(m_start.y(), m_end.y())),
                 QSize(std::abs(m_end.x() - m_start.x()), std::abs(m_end.y() - m_start.y())));
}

void MagnifierView::redraw()
{
    // The image uses the device pixel ratio rounded to a whole number, at least 1 (for example 1.5
    // gives 2), so the trace stays sharp on dense screens.
    const int scale = std::max(1, static_cast<int>(devicePixelRatioF() + 0.5));
    m_image = QImage(QSize(kSize, kSize) * scale, QImage::Format_RGB32);
    m_image.setDevicePixelRatio(scale);
    QPainter p(&m_image);
    ecgpaint::drawMagnifierGrid(p, QSize(kSize, kSize));
    ecgpaint::drawMagnifierTrace(p, QSize(kSize, kSize), m_samples, m_gain);
    update();
}

void MagnifierView::placeReading()
{
    const QString text = measureReading();
    lblMeasure1s->setText(text);
    lblMeasure1s->adjustSize();
    // An empty reading hides the label even while the box shows.
    lblMeasure1s->setVisible(m_boxShown && !text.isEmpty());
    // The label sits at the box's bottom-right corner, pulled back so it stays inside the square
    // and never goes above or left of 0.
    const int x = std::min(std::max(m_start.x(), m_end.x()), kSize - lblMeasure1s->width());
    const int y = std::min(std::max(m_start.y(), m_end.y()), kSize - lblMeasure1s->height());
    lblMeasure1s->move(std::max(0, x), std::max(0, y));
}

QPoint MagnifierView::clamped(QPoint p) const
{
    return QPoint(std::clamp(p.x(), 0, kSize), std::clamp(p.y(), 0, kSize));
}

void MagnifierView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(QPoint(0, 0), m_image);
    if (m_boxShown) {
        QPen pen(QColor(0, 0, 255));
        pen.setStyle(Qt::DashLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const QRect box = measureBox();
        // Shrinking by one pixel keeps the outline of a box reaching kSize inside the widget.
        p.drawRect(box.adjusted(0, 0, -1, -1));
    }
}

void MagnifierView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_boxShown = false;
    lblMeasure1s->hide();
    // Press points are clamped to 0..kSize, so a box never leaves the square.
    m_start = m_end = clamped(event->position().toPoint());
    m_dragging = true;
    update();
}

void MagnifierView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    m_end = clamped(event->position().toPoint());
    m_boxShown = true;
    placeReading();
    update();
}

void MagnifierView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging || event->button() != Qt::LeftButton)
        return;
    // The release is handled as a last move, so the box ends at the release point.
    mouseMoveEvent(event);
    m_dragging = false;
}

bool MagnifierView::eventFilter(QObject *watched, QEvent *event)
{
    // lblMeasure1sClick: a click on the reading hides the box and the reading.
    if (watched == lblMeasure1s && event->type() == QEvent::MouseButtonPress) {
        m_boxShown = false;
        lblMeasure1s->hide();
        update();
        // Returning true keeps the press from reaching the label.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace mirvale
