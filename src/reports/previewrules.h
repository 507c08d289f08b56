#pragma once

#include <QString>

namespace mirvale {

// The rules of the report preview that need no window.

// Zoom steps: in multiplies by 1.2 and takes the nearest whole number, at most 500; out
// multiplies by 0.8, at least 10.
inline constexpr int kMaxZoomPercent = 500;
inline constexpr int kMinZoomPercent = 10;
int zoomInPercent(int percent);
int zoomOutPercent(int percent);

// Page navigation over `total` pages (1-based): next from the last page gives page 1, previous
// from page 1 the last page.
int nextPage(int page, int total);
int previousPage(int page, int total);

// The page text of the preview: "current/total", empty for fewer than two pages.
QString pagesText(int page, int total);

// The name a picture is saved under: every trailing ".jpg" (any case) removed, then ".jpg"
// appended once.
QString jpegFileName(const QString &chosen);

} // namespace mirvale
