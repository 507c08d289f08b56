#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <deque>
#include <vector>

class QPainter;

namespace mirvale {

namespace monitor {

inline const QColor kGridColor{255, 208, 255};
inline const QColor kWaveColor{0, 121, 0};
inline const QColor kPreviewBackground{232, 232, 232};
inline const QColor kPreviewTrace{0, 128, 0};

constexpr int kStripSamples = 1500; // 10 s at 150 samples per second
constexpr int kStrips = 3;
constexpr int kSegmentSamples = 4500;
constexpr int kColumns = 50; // large squares across a strip
constexpr int kRows = 7;     // large squares down

// The display value of a received sample (two bytes, low first, 12 significant bits): the
// 12-bit value divided by 4 and rounded half to even, a 10-bit value with the baseline at 512.
int displayValue(quint8 low, quint8 high);
// The pixel row of a display value on a strip or preview of height `height`; -1 for a stored
// value of 0, which is not drawn (a gap).
int pixelRow(int value, int height);

// Strip geometry for an ECG panel of the given size.
struct StripGeometry
{
    int column = 0; // pixels of one large square
    int width = 0;  // 50 columns + 1
    int height = 0; // 7 columns + 1
    int tops[kStrips] = {};
    static StripGeometry forPanel(QSize panel);
    bool valid() const { return column > 0; }
};

// The size of the preview image in a panel: width : height = 750 : 35.
QSize previewSize(QSize panel);

// Paints a segment (up to 4500 samples from `bytes`) across `size`. With `received` the samples
// are shown by their display value; otherwise (a record's first 30 seconds) the full word is
// taken as the value.
void paintSegmentPreview(QPainter &painter, QSize size, const QByteArray &bytes, bool received);

// The battery level of a voltage word in millivolts: 0 up to 2400, 1 up to 2600, 2 up to 2800,
// 3 above.
int batteryLevelOfVoltage(int millivolts);

// A battery picture for level 0 .. 3; other levels show an empty outline with a question mark.
void paintBattery(QPainter &painter, const QRect &rect, int level);

} // namespace monitor

// The three live strips of the monitor: ECG paper with a calibration mark on the first strip,
// the samples drawn left to right strip after strip, the display restarting empty at strip 1
// after the third. Samples are drawn into one image incrementally; the area touched by each
// call is returned so that a window repaints only that. The last three strips are kept as a
// history for redrawing after a resize.
// The words of the mark drawn on fill runs (language key noSignal).
void setMonitorNoSignalText(const QString &text);

class MonitorStrips
{
public:
    MonitorStrips();

    // Lays the strips out for the panel size and redraws paper and history.
    void resize(QSize panel);
    const QImage &image() const { return m_image; }
    const monitor::StripGeometry &geometry() const { return m_geometry; }

    // Clears the strips and restarts at strip 1 (initDraw).
    void reset();
    // Draws display values; returns the image area changed.
    QRect addValues(const std::vector<int> &values);
    // Converts sample bytes and draws them (bytes two at a time, low first).
    QRect addSampleBytes(const QByteArray &bytes);

    int rowIndex() const { return m_row; }          // 1 .. 3
    int rowSamples() const { return m_rowSamples; } // samples on the current strip
    QPoint penPosition() const { return m_pen; }    // the last drawn point (-1, -1 when none)
    int historyCount() const { return m_historyCount; }

private:
    void paintPaper(int strip);
    QRect drawOnStrip(const int *values, int count);
    QRect stripRect(int strip) const;

    monitor::StripGeometry m_geometry;
    QImage m_image;
    int m_row = 1;
    int m_rowSamples = 0;
    std::vector<int> m_history; // kStrips * kStripSamples values, -1 where not drawn
    int m_historyCount = 0;
    QPoint m_pen{-1, -1};
    QPoint m_last{-1, -1}; // the last point of the current line on the current strip
    int m_zeroRun = 0;     // zero values in a row on the current strip
    int m_zeroStartX = 0;  // where they began
};

// Releases the samples that arrive in bursts (one packet carries two thirds of a second) at the
// recorder's rate, a few each frame, so that the strips sweep evenly. A backlog beyond one second
// is caught up faster, so the display never lags far behind the recorder.
class SweepPacer
{
public:
    static constexpr int kSamplesPerSecond = 150;
    static constexpr int kCatchUpSamples = 150;

    void push(const std::vector<int> &values);
    // The values to draw for a frame `elapsedMs` after the previous one.
    std::vector<int> take(qint64 elapsedMs);
    void clear();
    int backlog() const { return static_cast<int>(m_queue.size()); }

private:
    std::deque<int> m_queue;
    double m_credit = 0;
};

} // namespace mirvale
