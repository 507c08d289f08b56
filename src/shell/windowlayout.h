#pragma once

#include "common/programdir.h"

#include <QByteArray>
#include <QHash>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>

namespace mirvale {

// Where a window goes on a screen: its normal geometry (the client area) and whether it
// opens maximized.
struct WindowPlacement
{
    QRect geometry;
    bool maximized = false;
};

// The placement of a window that wants a client area of `wanted` with the frame `frame`
// around it on a screen whose free area is `available`. The window is centred; when its
// frame takes more than nine tenths of the free width or height it opens maximized, and its
// normal geometry is shrunk to fit the free area.
WindowPlacement placeWindow(const QRect &available, const QSize &wanted, const QMargins &frame);

// True when the frame rectangle lies wholly inside the free area of the screen.
bool fitsInside(const QRect &frameGeometry, const QRect &available);

// The share of a splitter's room that its first pane takes, kept when the window is resized;
// `first` and `total` in pixels. Falls back to `fallback` for an empty splitter.
double paneShare(int first, int total, double fallback);
// The first pane's width for a share of `total`, kept between `minimum` and total - minimum.
int paneWidth(double share, int total, int minimum);

// Column widths the user set by hand, written as "column:width" pairs.
QString columnWidthsText(const QHash<int, int> &widths);
QHash<int, int> columnWidthsFromText(const QString &text);

// The window layout kept between runs (geometry, splitters, column widths) in layout.ini of
// the program directory. Values are kept in memory until save() writes the file.
class LayoutMemory
{
public:
    explicit LayoutMemory(const ProgramDir &dir);
    LayoutMemory(const LayoutMemory &) = delete;
    LayoutMemory &operator=(const LayoutMemory &) = delete;

    QString fileName() const { return m_fileName; }
    // Reads the file; a missing file is an empty layout. False with the reason when the file
    // exists but cannot be read.
    bool load(QString *error = nullptr);
    QByteArray value(const QString &key) const { return m_values.value(key); }
    QString text(const QString &key) const { return QString::fromUtf8(m_values.value(key)); }
    void setValue(const QString &key, const QByteArray &value) { m_values.insert(key, value); }
    void setText(const QString &key, const QString &value) { m_values.insert(key, value.toUtf8()); }
    bool contains(const QString &key) const { return m_values.contains(key); }
    // Writes every value; false with the reason when the file could not be written.
    bool save(QString *error = nullptr) const;

private:
    QString m_fileName;
    QHash<QString, QByteArray> m_values;
};

} // namespace mirvale
