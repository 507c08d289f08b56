#pragma once

#include "viewer/pageloader.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <vector>

class QPainter;

namespace mirvale {

// Paper, traces and markers of the record viewer, painted through any QPainter: on screen,
// into report pages and into test images. Coordinates are in the image's own pixels; with
// antialiasing off every line lands on whole pixels, so the paper stays crisp at any device
// pixel ratio when the painter is scaled by a whole number.
namespace ecgpaint {

struct Colours
{
    QColor grid{255, 208, 255};
    QColor trace{0, 128, 0};
    QColor flagged{255, 0, 255};   // clFuchsia
    QColor plainCursor{0, 0, 255}; // clBlue
    QColor cancelMark{0, 0, 0};
    QColor stripBackground{240, 240, 240}; // clBtnFace
    QColor paper{255, 255, 255};
    QColor flaggedCircle{255, 0, 0}; // clRed
};

// A fill run: zero sample words, at least one fill unit (25 samples) long, written for time a
// live recorder did not deliver. It is no signal: drawn as a blank band with a small "no
// signal" mark, never as a trace.
inline constexpr int kFillRunSamples = 25;
struct FillRun
{
    int first = 0;
    int count = 0;
};
std::vector<FillRun> fillRuns(const std::vector<quint16> &samples, int from, int to);
// The words of the mark (language key noSignal); set when the language is applied.
void setNoSignalText(const QString &text);
QString noSignalText();

// Gain factors of the items "X1/8", "X1/4", "X1/2", "X1", "X2", "X4".
double gainFactor(int itemIndex);
inline constexpr int kGainX1 = 3;
inline constexpr int kGainItems = 6;

// The paper scale in force at a gain: 10 mm/mV at X1, 20 at X2, 1.25 at X1/8.
double millimetresPerMillivolt(double gain);
// The legend of the page view at a gain, "10mm/mV    25mm/sec" at X1; the paper speed does
// not change with the gain.
QString scaleLegend(double gain);

// The page view's geometry from the size of its panel and the width B of the button that
// measures the text scaling (77 at the design resolution): u 50-pixel units across a row
// (one unit is 1 second, 25 mm), rows of 50u + 1 by 7u + 1 pixels.
struct PageGeometry
{
    int u = 0;
    int rowWidth = 0;  // Wr = 50u + 1
    int rowBody = 0;   // b = 7u
    int rowHeight = 0; // b + 1
    int rowTop[3] = {7, 0, 0};
    int leadLabelTop[3] = {13, 0, 0};
    int secondBoxWidth = 0;  // 5u, one second
    int labelPanelWidth = 0; // round(B * 36 / 77): left of the rows' second boxes

    static PageGeometry fromPanel(QSize panel, int buttonWidth = 77);
    QSize rowSize() const { return {rowWidth, rowHeight}; }
    double pixelsPerMm() const { return u / 5.0; }
};

// Thumbnail rows: one page (30 s) per row, k pixels per 5 mm... see fromPanel.
struct ThumbnailGeometry
{
    int k = 0;
    int imageWidth = 0; // 150k + 1
    int rowHeight = 0;  // 7k + 1
    static ThumbnailGeometry fromPanel(QSize panel, int buttonWidth = 77);
};

// What a row's trace does where it leaves the row: held on the row's edge (the report strips,
// each a piece of paper of its own), or carried on past the edge into the room around the row,
// the neighbouring rows included, as on paper ECG (the page view; there the painter's clip,
// not the row, bounds the trace). An empty sample word (value 0, nothing recorded) stays on the
// row's bottom edge either way.
enum class RowEdge { Hold, Cross };

// Trace mapping of a page row (H pixels high for 350 counts, baseline 162 counts up). With
// RowEdge::Cross the result may lie above 0 or below H - 1.
int rowTraceY(int value, double gain, int height, RowEdge edge = RowEdge::Hold);
int rowTraceX(int index, int width);

// The empty paper of one page row: dots every millimetre, lines every 5 mm and 10 mm.
void drawRowGrid(QPainter &p, QSize size, const Colours &c = {});
// The same paper as an image of size x scale device pixels (device pixel ratio `scale`), made
// once per size and scale and then copied: a page change repaints only the traces.
QImage rowGridImage(QSize size, int scale, const Colours &c = {});
// The 1 mV calibration pulse (8 pixels wide) beside a row whose top is rowTop and height
// rowHeight, into the calibration image.
void drawCalibrationPulse(QPainter &p, int rowTop, int rowHeight, double gain);
// The trace of one row (1500 samples) with the highlights of its flagged beats (1 to 19 of
// them) and the cancelled-finding markers; `rowOffset` is the row's first sample in the page.
void drawRowTrace(QPainter &p, QSize size, const std::vector<quint16> &row, double gain, int rowOffset,
                  const std::vector<PageBeat> &beats, const Colours &c = {}, RowEdge edge = RowEdge::Hold);
// Number of flagged beats (bits 15 and 14) among the samples.
int flaggedCount(const std::vector<quint16> &samples);

// The strip of one lead (4500 samples, values 400..700) on the strip background.
void drawStrip(QPainter &p, QSize size, const std::vector<quint16> &lead, const std::vector<PageBeat> &beats,
               const Colours &c = {});

// One thumbnail row: grid, trace of a whole page and markers; and its calibration image.
void drawThumbnail(QPainter &p, QSize size, const std::vector<quint16> &lead, const std::vector<PageBeat> &beats,
                   const Colours &c = {});
void drawThumbnailCalibration(QPainter &p, QSize calibrationSize, int rowHeight);

// The one-second magnifier: grid, and the trace of 150 samples (250 counts high, baseline 112).
void drawMagnifierGrid(QPainter &p, QSize size, const Colours &c = {});
void drawMagnifierTrace(QPainter &p, QSize size, const std::vector<quint16> &samples, double gain,
                        const Colours &c = {});
int magnifierTraceY(int value, double gain, int height);

// An R-wave circle of the page view: its centre's row (0..2) and left edge, and its colour.
struct RWaveMark
{
    int row = 0;
    int left = 0;
    bool flagged = false; // top two bits of the word both set: red
};
// Circles for the beats of the page (three-lead records: the beats of the 10-second window,
// repeated above the three rows). Left edges are relative to the row image's left.
std::vector<RWaveMark> rWaveMarks(const std::vector<PageBeat> &beats, int windowOffset, bool threeLead, int rowWidth,
                                  int circleWidth = 6);

// The paper of the three page rows at their tops, then their traces (RowEdge::Cross, so a
// trace that leaves its row runs on over the neighbouring row's paper), into an image whose
// left edge is the rows' left edge; the painter's clip bounds the traces.
void drawPageRows(QPainter &p, const QImage &rowGrid, const PageGeometry &g, const LoadedPage &page, double gain,
                  int windowOffset, const Colours &c = {});

// The whole page view into one image: calibration column, the three rows and the R-wave
// circles; used by the command line. The image is labelWidth + rowWidth wide.
QImage paintPageView(const LoadedPage &page, const PageGeometry &g, double gain, int windowOffset, bool markRWaves,
                     int labelWidth = 36, const Colours &c = {});

} // namespace ecgpaint
} // namespace mirvale
