#pragma once

#include "viewer/calipers.h"
#include "viewer/ecgpaint.h"
#include "viewer/pageloader.h"

#include <QFrame>
#include <QImage>
#include <optional>

#include <QLabel>
#include <vector>

namespace mirvale {

// The floating magnifier: a 151 x 151 copy of the magnifier picture shown beside the one-second
// box; the left button drags it over the page view, the right button hides it.
class TFloatImage : public QLabel
{
    Q_OBJECT

public:
    explicit TFloatImage(QWidget *parent);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QPoint m_grab;
};

// The page view: three 10-second rows of a single-lead page, or one 10-second window of the
// leads I, II and III, on paper with the calibration pulses, R-wave circles, the one-second
// box and the beat cursor. It holds the painted paper and traces of the rows as one picture
// as high as the frame, so that a trace that leaves its row runs on into the neighbouring
// rows' space, and repaints it only when the page, the window, the gain or the size change;
// every other change is drawn over it. The legend Label1 states the paper scale of the gain.
class TFrame_Wave : public QFrame
{
    Q_OBJECT

public:
    explicit TFrame_Wave(QWidget *parent = nullptr);

    // Geometry from the frame's size (run after a resize).
    void LayoutPageView();
    const ecgpaint::PageGeometry &geometry() const { return m_geometry; }

    // The page shown (not owned; kept by the caller until the next setPage).
    void setPage(const LoadedPage *page, int windowOffset);
    // Empty paper of the three rows and the calibration pulses.
    void DrawPageGrid(double gain);
    // Paper, the three traces and the R-wave circles.
    void DrawPageRows(double gain);
    // Shows or hides the R-wave circles (chkDisplayRb).
    void MarkRWaves(bool show);
    // The one-second box over [start, start + 150) samples of the page (three-lead: on row
    // `row` of the window) with its marker at `position`; hidden when position < 0.
    void showSecond(int position, int start, int row);
    // The beat cursor over the beat's sample (-1 hides it).
    void showBeatCursor(int sampleIndex, bool plain);
    void ResetMagnifierMarks();
    // The rectangles of the one-second box (two when it continues on the next row).
    std::vector<QRect> secondBoxes() const;
    // Shows Image4 with the picture beside `box`.
    void showFloatingMagnifier(const QImage &picture, const QRect &box);

    int rowLeft() const { return m_geometry.labelPanelWidth; }
    QRect rowRect(int row) const;
    bool rWavesShown() const { return m_showRWaves; }
    // What the frame shows in the rectangle of a row: its paper and whatever trace crosses it.
    QImage rowImage(int row) const;

    // Calipers: while the mode is on, a left-button drag on the rows measures between two points
    // instead of choosing the second; the arrow keys move the second point by a pixel (with
    // Shift by a millimetre of paper), Escape clears them; a page change clears them too.
    void setCaliperMode(bool on);
    bool caliperMode() const { return m_caliperMode; }
    const Calipers &calipers() const { return m_calipers; }
    PaperScale paperScale() const;
    // The read-out in the page's scale, empty while no calipers are shown.
    QString caliperText() const;
    void clearCalipers();

    QLabel *Lab_W1 = nullptr;
    QLabel *Lab_W2 = nullptr;
    QLabel *Lab_W3 = nullptr;
    QLabel *Label1 = nullptr;
    TFloatImage *Image4 = nullptr;

signals:
    // A second chosen on the rows: position and box start in samples along the rows (row 2
    // starting at 1500), and the row 0..2. `final` is set on release.
    void secondChosen(int position, int start, int row, bool final);
    void pageKey(int key);
    // The right button on the one-second box.
    void floatingMagnifierRequested(const QRect &box);
    // The calipers' read-out changed (empty when they were cleared).
    void caliperChanged(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void paintRows(bool traces);
    void placeLegend();
    void chooseAt(QPoint point, bool final);
    void paintCalipers(QPainter &p);

    ecgpaint::PageGeometry m_geometry;
    ecgpaint::Colours m_colours;
    const LoadedPage *m_page = nullptr;
    int m_windowOffset = 0;
    double m_gain = 1.0;
    bool m_showRWaves = false;
    QImage m_paper; // the rows' column, from the frame's top: rowWidth wide, the frame's height
    QImage m_calibration;
    int m_secondPosition = -1;
    int m_secondStart = 0;
    int m_secondRow = 0;
    int m_cursorSample = -1;
    bool m_cursorPlain = true;
    int m_dragRow = -1;
    Calipers m_calipers;
    bool m_caliperMode = false;
    bool m_caliperDrag = false;
    QString m_shownPage; // the page and window the calipers were set on
};

} // namespace mirvale
