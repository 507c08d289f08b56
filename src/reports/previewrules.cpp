/*
 * Rules of the report preview that need no window: zoom steps, page navigation that wraps around,
 * the page counter text and the file name a picture is saved under.
 */
#include "reports/previewrules.h"

#include "common/datetimes.h"

#include <algorithm>

namespace mirvale {

int zoomInPercent(int percent)
{
    // Repeated steps from 100 give 120, then 144, then 172.8, which rounds to 173. The result is
    // capped at 500.
    return std::min(kMaxZoomPercent, static_cast<int>(roundHalfEven(percent * 1.2)));
}

int zoomOutPercent(int percent)
{
    return std::max(kMinZoomPercent, static_cast<int>(roundHalfEven(percent * 0.8)));
}

int nextPage(int page, int total)
{
    if (total < 1)
        return 1;
    // A page outside 1..total also moves to page 1.
    return page >= total || page < 1 ? 1 : page + 1;
}

int previousPage(int page, int total)
{
    if (total < 1)
        return 1;
    // A page outside 1..total also moves to the last page.
    return page <= 1 || page > total ? total : page - 1;
}

QString pagesText(int page, int total)
{
    return total < 2 ? QString() : QStringLiteral("%1/%2").arg(page).arg(total);
}

QString jpegFileName(const QString &chosen)
{
    QString name = chosen;
    // The loop strips repeats, so "scan.JPG.jpg" becomes "scan.jpg".
    while (name.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive))
        name.chop(4);
    return name + QStringLiteral(".jpg");
}

} // namespace mirvale
