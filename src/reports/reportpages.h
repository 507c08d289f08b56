#pragma once

#include "common/expected.h"
#include "reports/reportcontent.h"

#include <QFont>
#include <QImage>
#include <QLineF>
#include <QPageLayout>
#include <QRectF>
#include <QSizeF>
#include <memory>
#include <vector>

class QPainter;
class QPagedPaintDevice;

namespace mirvale {

// The printed pages of a report. Positions and sizes are layout units of 1/96 inch on A4, as
// the templates give them; a page is painted through any QPainter whose coordinates are those
// units (paintPage), so the preview, the printer, the PDF and the JPEG show the same page.
namespace reportpage {

inline constexpr double kUnitsPerInch = 96.0;
inline constexpr double kUnitsPerMm = kUnitsPerInch / 25.4;

// A font of the templates: family, size in points, weight.
struct FontFace
{
    QString family = QStringLiteral("Arial");
    double points = 10;
    bool bold = false;
};

struct TextItem
{
    QRectF rect;
    QString text;
    FontFace font;
    int flags = 0; // Qt::Alignment | Qt::TextFlag
};

struct LineItem
{
    QLineF line;
    Qt::PenStyle style = Qt::SolidLine;
};

// A chart of the content (QRImage1 .. QRImage4 = 0 .. 3) stretched over the rectangle.
struct ChartItem
{
    QRectF rect;
    int chart = 0;
};

// An ECG strip of a detail row: ten seconds on 5 mm paper at 25 mm/s and 10 mm/mV (TenSeconds,
// its top left at the rectangle's), or a whole page squeezed into the rectangle (WholePage).
struct StripItem
{
    enum class Kind { TenSeconds, WholePage, TenSecondsCalibration, WholePageCalibration };
    Kind kind = Kind::TenSeconds;
    QRectF rect;
    int row = 0;
    int strip = 0;
};

struct Page
{
    int part = 0; // the report of a combined document it belongs to
    std::vector<TextItem> texts;
    std::vector<LineItem> lines;
    std::vector<QRectF> boxes;
    std::vector<ChartItem> charts;
    std::vector<StripItem> strips;
};

class Document
{
public:
    // Lays the content out on its template's pages.
    static Document build(std::shared_ptr<const ReportContent> content);

    // The pages of `first` followed by those of `second`, as one print job (both must have the
    // same orientation; the kind and content are those of the first).
    static Document combine(const Document &first, const Document &second);

    bool isEmpty() const { return m_pages.empty(); }
    int pageCount() const { return static_cast<int>(m_pages.size()); }
    int expectedPages() const { return m_expectedPages; }
    ReportKind kind() const { return content().kind; }
    const ReportContent &content() const { return *m_contents.at(0); }
    QPageLayout::Orientation orientation() const { return m_orientation; }
    // The page size in layout units (A4: 794 x 1123, or landscape 1123 x 794).
    QSizeF pageSize() const;
    QPageLayout pageLayout() const;
    const Page &page(int index) const { return m_pages.at(static_cast<size_t>(index)); }

    // Paints page `index` (0-based) through a painter whose coordinates are layout units; the
    // device's resolution and the painter's transform may be anything.
    void paintPage(QPainter &p, int index) const;

private:
    std::vector<std::shared_ptr<const ReportContent>> m_contents;
    int m_expectedPages = 0;
    QPageLayout::Orientation m_orientation = QPageLayout::Portrait;
    std::vector<Page> m_pages;
};

// The font of a template element for a device of the given resolution: its point size is
// chosen so that, with the painter scaled to layout units, the text is as large as on paper.
QFont deviceFont(const FontFace &face, double deviceDpi);

// The page rendered into an image of pageSize() x pixelsPerUnit pixels on white (1.0 is the
// preview's 100 %).
QImage renderPage(const Document &doc, int index, double pixelsPerUnit);

// Paints pages first..last (0-based, inclusive) onto a paged device (a PDF writer or a printer),
// one device page each, with the paper's corner as origin; the whole range `copies` times over.
// The number of pages painted, or why painting stopped.
Expected<int> paintPages(QPagedPaintDevice &device, const Document &doc, int first, int last, int copies = 1);

// The whole report as a PDF (vector text and lines, fonts embedded), written through a temporary
// file so that a failed write leaves no file behind. The number of pages written.
Expected<int> writePdf(const Document &doc, const QString &path);
// The PDF file as bytes.
Expected<QByteArray> pdfBytes(const Document &doc);

// Page `index` as a JPEG of quality 75, rendered at pixelsPerUnit, written the same way.
Expected<bool> writeJpeg(const Document &doc, int index, double pixelsPerUnit, const QString &path);

} // namespace reportpage
} // namespace mirvale
