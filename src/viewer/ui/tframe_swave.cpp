/*
 * StripView paints the three leads of a loaded page as thin strips and draws a blue box one third
 * of its width wide. The box's left edge maps to a window offset on a 0..4500 scale, limited to
 * 3000. The user drags the box, and releasing it emits windowChosen. Callers set the page, call
 * DrawStrips, and hide the box with showWindowBox(-1). TFrame_SWave stacks the strip view above a
 * strip PageBar.
 */
#include "viewer/ui/tframe_swave.h"

#include "common/datetimes.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

namespace mirvale {

namespace {
constexpr int kStripHeight = 27;
constexpr int kStripGap = 3;
} // namespace

StripView::StripView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Panel_strips"));
    // Three 27 px strips, two 3 px gaps and 2 px of border give a fixed height of 89.
    setFixedHeight(3 * kStripHeight + 2 * kStripGap + 2);
    setMinimumWidth(300);
    setCursor(Qt::SizeHorCursor);
}

QRect StripView::stripRect(int lead) const
{
    return QRect(0, 1 + lead * (kStripHeight + kStripGap), width(), kStripHeight);
}

int StripView::maxBoxLeft() const
{
    // Two thirds of the width keeps the one-third-wide box inside the widget: width 900 allows
    // left edges 0..600.
    return static_cast<int>(roundHalfEven(2.0 / 3.0 * width()));
}

void StripView::setPage(const LoadedPage *page)
{
    // Only the pointer is stored, with no repaint; the page has to stay alive while it is set, and
    // DrawStrips must be called to show it.
    m_page = page;
}

void StripView::clearStrips()
{
    for (QImage &strip : m_strips) {
        strip = QImage(std::max(1, width()), kStripHeight, QImage::Format_RGB32);
        strip.fill(ecgpaint::Colours().stripBackground);
    }
    update();
}

void StripView::DrawStrips()
{
    clearStrips();
    if (!m_page)
        return;
    for (int l = 0; l < 3; ++l) {
        QPainter p(&m_strips[l]);
        // drawStrip reads leads[0..2], so the page given needs three leads.
        ecgpaint::drawStrip(p, m_strips[l].size(), m_page->leads[l], m_page->beats);
    }
    update();
}

void StripView::showWindowBox(int windowOffset)
{
    m_boxShown = windowOffset >= 0;
    // Offset to pixels is offset × width / 4500: width 900 and offset 1500 give a left edge of
    // 300.
    if (m_boxShown)
        m_boxLeft = static_cast<int>(roundHalfEven(windowOffset * width() / 4500.0));
    update();
}

void StripView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), ecgpaint::Colours().stripBackground);
    for (int l = 0; l < 3; ++l)
        p.drawImage(stripRect(l).topLeft(), m_strips[l]);
    if (m_boxShown) {
        QPen pen(QColor(0, 0, 255));
        pen.setWidth(2);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(m_boxLeft + 1, 1, width() / 3 - 2, height() - 2));
    }
}

void StripView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The offset is taken from the old width before the redraw, so the box keeps its place in
    // time. A left edge of 300 at width 900 is offset 1500, which becomes 400 at width 1200.
    const int offset = static_cast<int>(roundHalfEven(m_boxLeft * 4500.0 / std::max(1, event->oldSize().width())));
    DrawStrips();
    if (m_boxShown)
        showWindowBox(std::min(offset, 3000));
}

void StripView::mousePressEvent(QMouseEvent *event)
{
    // Presses do nothing until a page is set and the box is shown.
    if (event->button() != Qt::LeftButton || !m_page || !m_boxShown)
        return;
    const int x = event->position().toPoint().x();
    // On the box: moves relative to where it was grabbed; elsewhere the box's left edge jumps.
    m_grab = x >= m_boxLeft && x < m_boxLeft + width() / 3 ? x - m_boxLeft : 0;
    m_dragging = true;
    // Running the move handler at once makes the box jump on the press itself, not only on the
    // first drag step.
    mouseMoveEvent(event);
}

void StripView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    m_boxLeft = std::clamp(event->position().toPoint().x() - m_grab, 0, maxBoxLeft());
    update();
}

void StripView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging || event->button() != Qt::LeftButton)
        return;
    mouseMoveEvent(event);
    m_dragging = false;
    // The reverse of showWindowBox, limited to 3000: width 900 with a left edge of 600 gives
    // offset 3000.
    const int offset =
        std::min(3000, static_cast<int>(roundHalfEven(m_boxLeft / static_cast<double>(std::max(1, width())) * 4500)));
    emit windowChosen(offset);
}

TFrame_SWave::TFrame_SWave(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("Panel4"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    strips = new StripView(this);
    bar = new PageBar(PageBar::Kind::Strip, this);
    col->addWidget(strips);
    col->addWidget(bar);
}

} // namespace mirvale
