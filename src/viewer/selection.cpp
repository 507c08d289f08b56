/*
 * Turns mouse positions on the page view into sample positions and selections. It finds the beat
 * near a sample, cuts a one-second slice of samples around a click, formats caliper measurements,
 * and normalizes and saves a record's remark.
 */
#include "viewer/selection.h"

#include "common/datetimes.h"
#include "store/database.h"

#include <algorithm>
#include <cmath>

namespace mirvale {

int pixelsToSamples(double pixels, int rowWidth)
{
    // Pixels scale to the 1500-sample row with half-to-even rounding: 100 px on a 1000 px row
    // gives 150 samples. A width of 0 or less gives 0.
    return rowWidth > 0 ? static_cast<int>(roundHalfEven(pixels / rowWidth * kRowSamples)) : 0;
}

std::optional<int> beatNear(const std::vector<PageBeat> &beats, int windowOffset, int p, bool threeLead)
{
    if (beats.empty())
        return std::nullopt;
    // lower_bound finds the first beat at or after the key, relying on beats being in sample
    // order. The beat counts only within 10 samples, and for three-lead pages only inside the
    // 1500-sample window.
    const auto tryKey = [&](int key) -> std::optional<int> {
        const auto it = std::lower_bound(beats.begin(), beats.end(), key,
                                         [](const PageBeat &b, int k) { return b.sampleIndex < k; });
        if (it == beats.end() || std::abs(it->sampleIndex - key) > 10)
            return std::nullopt;
        const int inWindow = it->sampleIndex - windowOffset;
        if (threeLead && (inWindow < 0 || inWindow >= kRowSamples))
            return std::nullopt;
        return static_cast<int>(it - beats.begin());
    };
    const int o = threeLead ? windowOffset : 0;
    // Keys are tried in the order p, p-10, p+10, p-20, p+20, p-30, and the first hit wins. The
    // lower keys let beats before p be found, since each lookup only looks forward.
    for (int i = 0; i <= 3; ++i) {
        if (auto hit = tryKey(o + p - 10 * i))
            return hit;
        if (i == 1 || i == 2)
            if (auto hit = tryKey(o + p + 10 * i))
                return hit;
    }
    return std::nullopt;
}

SecondSelection selectSecond(const LoadedPage &page, const RecordView &view, int position, int start, int row)
{
    SecondSelection s;
    const int a = std::clamp(position, 0, kSamplesPerPage - 1);
    const int b = std::max(start, 0);
    s.position = a;
    // Single-lead time is the share of 4500 samples over 30 s: position 2250 gives 15000 ms.
    s.time = view.pageStart.addMSecs(static_cast<qint64>(std::llround(a / 4500.0 * 30 * 1000)));
    // The slice start is kept within 149 samples of the position, then clamped so a full second
    // fits in the page: start 0 at position 1000 gives 851.
    const int d = std::clamp(std::clamp(b, a - 149, a + 149), 0, kSamplesPerPage - kSamplesPerSecond);
    s.windowStart = d;
    if (!page.threeLead) {
        const auto first = page.leads[0].begin() + d;
        s.samples.assign(first, first + kSamplesPerSecond);
        s.rowPosition = a;
    } else {
        // For three-lead pages the position is taken within its 1500-sample row.
        int p = a % kRowSamples;
        // A position at the very end of its row reads as the row's last sample.
        if (p == 0 && a / kRowSamples > std::clamp(row, 0, 2))
            p = kRowSamples - 1;
        s.rowPosition = p;
        const int dd = d % kRowSamples;
        const std::vector<quint16> rowSamples = page.row(std::clamp(row, 0, 2), view.windowOffset);
        // A slice that would cross the row end is cut short: dd 1400 gives 100 samples.
        const int n = std::min(kSamplesPerSecond, kRowSamples - dd);
        s.samples.assign(rowSamples.begin() + dd, rowSamples.begin() + dd + n);
        // Three-lead time counts from the window start, with 1500 samples spanning 10 s.
        s.time = view.windowStart.addMSecs(static_cast<qint64>(std::llround(p / 1500.0 * 10 * 1000)));
    }
    s.beat = beatNear(page.beats, view.windowOffset, s.rowPosition, page.threeLead);
    return s;
}

QString measureText(int x0, int y0, int x2, int y2, int width, int height, double gain)
{
    if (width <= 0 || height <= 0 || gain <= 0)
        return QString();
    // One `width` of horizontal distance reads 1000 ms, and one `height` of vertical distance
    // reads 2.5 mV divided by the gain.
    const double t = std::abs(x2 - x0) / static_cast<double>(width) * 1000.0;
    const double v = std::abs(y2 - y0) / static_cast<double>(height) * 2.5 / gain;
    // A distance that would read 0.009 or less on either axis gives no text.
    if (t <= 0.009 || v <= 0.009)
        return QString();
    return QString::asprintf("%4.0f", t) + QStringLiteral("ms ") + QString::asprintf("%7.2f", v) +
           QStringLiteral("mV ");
}

QString normalizedRemark(const QString &text)
{
    QString t = text.trimmed();
    // "\r\n" is replaced first so a Windows line break becomes one space, not two.
    t.replace(QLatin1String("\r\n"), QLatin1String(" "));
    t.replace(QLatin1Char('\r'), QLatin1Char(' '));
    t.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return t.trimmed();
}

Expected<QString> saveRecordRemark(Database &db, int cureNo, int indexNo, const QString &text)
{
    const QString remark = normalizedRemark(text);
    // The normalized text, not the raw input, is stored and returned.
    if (!db.exec(QStringLiteral("update CureInfo_table set Memo = :RM where CureNo=:CN and IndexNo = :ind"),
                 {{QStringLiteral("RM"), remark}, {QStringLiteral("CN"), cureNo}, {QStringLiteral("ind"), indexNo}}))
        return Error{db.lastError()};
    return remark;
}

} // namespace mirvale
