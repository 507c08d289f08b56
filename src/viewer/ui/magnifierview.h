#pragma once

#include "viewer/ecgpaint.h"

#include <QImage>
#include <QLabel>
#include <QWidget>
#include <vector>

namespace mirvale {

// The one-second magnifier (151 x 151 pixels, six times the page scale) with the measuring box
// the user draws on it and its reading.
class MagnifierView : public QWidget
{
    Q_OBJECT

public:
    explicit MagnifierView(QWidget *parent = nullptr);
    static constexpr int kSize = 151;

    void setSamples(const std::vector<quint16> &samples);
    const std::vector<quint16> &samples() const { return m_samples; }
    void setGain(double gain);
    // Grid only, samples zeroed.
    void ResetMagnifier();
    // The box over the whole image, with its reading.
    void ResetMeasureBox();
    QString measureReading() const;
    QRect measureBox() const;
    QImage picture() const { return m_image; }

    QLabel *lblMeasure1s = nullptr;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void redraw();
    void placeReading();
    QPoint clamped(QPoint p) const;

    std::vector<quint16> m_samples;
    double m_gain = 1.0;
    QImage m_image;
    QPoint m_start;
    QPoint m_end;
    bool m_boxShown = true;
    bool m_dragging = false;
};

} // namespace mirvale
