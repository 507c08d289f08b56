#pragma once

#include "viewer/ecgpaint.h"
#include "viewer/ui/pagebar.h"

#include <QFrame>
#include <QImage>

namespace mirvale {

// The strips of a three-lead page: the whole 30 seconds of each lead in a thin strip, with
// the window box that chooses the 10 seconds of the page view, and the page bar.
class StripView : public QWidget
{
    Q_OBJECT

public:
    explicit StripView(QWidget *parent = nullptr);
    void setPage(const LoadedPage *page);
    void DrawStrips();
    void clearStrips();
    // The window box (shp_ZoomLine) at a window offset; hidden with -1.
    void showWindowBox(int windowOffset);
    int boxLeft() const { return m_boxLeft; }
    bool boxShown() const { return m_boxShown; }
    QImage stripImage(int lead) const { return m_strips[lead]; }

signals:
    // The window offset chosen by releasing the box (0..3000).
    void windowChosen(int windowOffset);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QRect stripRect(int lead) const;
    int maxBoxLeft() const;

    const LoadedPage *m_page = nullptr;
    QImage m_strips[3];
    int m_boxLeft = 0;
    bool m_boxShown = false;
    bool m_dragging = false;
    int m_grab = 0;
};

class TFrame_SWave : public QFrame
{
    Q_OBJECT

public:
    explicit TFrame_SWave(QWidget *parent = nullptr);
    StripView *strips = nullptr;
    PageBar *bar = nullptr;
};

} // namespace mirvale
