/*
 * Places the main window and its splitters, and keeps the layout between runs. The geometry
 * helpers take pixel sizes and screen rectangles and touch no widget, so they can be checked with
 * plain numbers. LayoutMemory keeps values in a hash and moves them to and from an INI file only
 * on load and save. Column widths are packed into one text value so that they fit under a single
 * key.
 */
#include "shell/windowlayout.h"

#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <algorithm>

namespace mirvale {

namespace {

constexpr double kMaximizeShare = 0.9;

} // namespace

WindowPlacement placeWindow(const QRect &available, const QSize &wanted, const QMargins &frame)
{
    WindowPlacement placement;
    const int frameWidth = wanted.width() + frame.left() + frame.right();
    const int frameHeight = wanted.height() + frame.top() + frame.bottom();
    // Example: free area 1920×1040, wanted 1600×900, side and bottom frames of 8 and a top frame
    // of 31. The frame width 1616 is under 1728, but the frame height 939 is above 936 (1040 ×
    // 0.9), so the window opens maximized while its normal geometry stays 1600×900.
    placement.maximized =
        frameWidth > available.width() * kMaximizeShare || frameHeight > available.height() * kMaximizeShare;
    // The client size is clipped so that size plus frame does not exceed the free area, which
    // keeps the centring offsets below from going negative while the free area is larger than the
    // frame.
    const QSize size(std::min(wanted.width(), available.width() - frame.left() - frame.right()),
                     std::min(wanted.height(), available.height() - frame.top() - frame.bottom()));
    const int left = available.left() + (available.width() - size.width() - frame.left() - frame.right()) / 2;
    const int top = available.top() + (available.height() - size.height() - frame.top() - frame.bottom()) / 2;
    // The offsets place the frame's corner; the frame's left and top margins are added back
    // because the geometry is the client area.
    placement.geometry = QRect(QPoint(left + frame.left(), top + frame.top()), size);
    return placement;
}

bool fitsInside(const QRect &frameGeometry, const QRect &available)
{
    // QRect::contains allows touching edges here, so a frame flush with the free area fits but one
    // pixel beyond it does not.
    return available.contains(frameGeometry);
}

double paneShare(int first, int total, double fallback)
{
    // A zero first pane or total gives the fallback, never a share of 0 or a division by zero.
    if (total <= 0 || first <= 0)
        return fallback;
    return static_cast<double>(first) / total;
}

int paneWidth(double share, int total, int minimum)
{
    // Rounded to the nearest pixel: a share of 0.25 of 1001 is 250.25, which gives 250. The upper
    // bound is raised to minimum when total is under twice the minimum, so std::clamp never gets a
    // high below its low; for example, total 150 with minimum 100 gives 100.
    const int wanted = static_cast<int>(share * total + 0.5);
    return std::clamp(wanted, minimum, std::max(minimum, total - minimum));
}

QString columnWidthsText(const QHash<int, int> &widths)
{
    QList<int> columns = widths.keys();
    // Columns are sorted so that the same widths always give the same text: {3:80, 0:120} becomes
    // "0:120,3:80".
    std::sort(columns.begin(), columns.end());
    QStringList pairs;
    for (int c : columns)
        pairs << QString::number(c) + QLatin1Char(':') + QString::number(widths.value(c));
    return pairs.join(QLatin1Char(','));
}

QHash<int, int> columnWidthsFromText(const QString &text)
{
    QHash<int, int> widths;
    for (const QString &pair : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = pair.split(QLatin1Char(':'));
        bool columnOk = false;
        bool widthOk = false;
        const int column = parts.value(0).toInt(&columnOk);
        const int width = parts.value(1).toInt(&widthOk);
        // A pair with a bad number, a missing or extra colon, a negative column or a width of 0 is
        // dropped on its own and the other pairs are kept; for a repeated column, the later pair
        // wins.
        if (parts.size() == 2 && columnOk && widthOk && column >= 0 && width > 0)
            widths.insert(column, width);
    }
    return widths;
}

LayoutMemory::LayoutMemory(const ProgramDir &dir) : m_fileName(dir.path(QStringLiteral("layout.ini"))) {}

bool LayoutMemory::load(QString *error)
{
    // Cleared first, so a failed read leaves an empty layout rather than the values of an earlier
    // load.
    m_values.clear();
    if (!QFileInfo::exists(m_fileName))
        return true;
    QSettings settings(m_fileName, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        if (error)
            *error = m_fileName;
        return false;
    }
    for (const QString &key : settings.allKeys())
        m_values.insert(key, settings.value(key).toByteArray());
    return true;
}

bool LayoutMemory::save(QString *error) const
{
    QSettings settings(m_fileName, QSettings::IniFormat);
    // The file is cleared before writing, so keys no longer in the hash also leave the file; sync
    // writes it at once so that the status check below covers the write.
    settings.clear();
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        if (error)
            *error = m_fileName;
        return false;
    }
    return true;
}

} // namespace mirvale
