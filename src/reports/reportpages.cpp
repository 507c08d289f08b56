/*
 * Turns one ReportContent into A4 report pages and paints them for on-screen images, printers, PDF
 * files and JPEG files. Document::build picks a layout function by the report kind. Each layout
 * function uses Band helpers to append positioned texts, lines, boxes, charts and ECG strips, in
 * layout units, to Page records. combine merges documents and keeps each page pointing at its own
 * content through Page::part. paintPage then draws one page with any painter already scaled to
 * layout units. renderPage and paintPages set that scaling for images and paged devices, and the
 * PDF and JPEG writers build on them.
 */
#include "reports/reportpages.h"

#include "common/fileutil.h"
#include "reports/reportcharts.h"
#include "viewer/ecgpaint.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <cmath>

namespace mirvale {
namespace reportpage {

namespace {

// A4 in layout units.
constexpr double kA4Width = 210.0 * kUnitsPerMm;
constexpr double kA4Height = 297.0 * kUnitsPerMm;
// The bottom margin of every template: bands end 10 mm above the paper's edge.
constexpr double kBottomMargin = 10.0 * kUnitsPerMm;
// The ten-second strips are drawn on a grid of quarter millimetres: 1001 x 141 of them is
// 10 s at 25 mm/s by 3.5 mV at 10 mm/mV, the viewer's row with u = 20.
constexpr double kQuarterMm = kUnitsPerMm / 4.0;
const QSize kTenSecondGrid(1001, 141);
// Whole-page strips are sized directly in layout units, not in quarter millimetres: allPages gives
// each strip a 901 x 43 rect, and paintStrip draws into it without scaling.
const QSize kWholePageStrip(901, 43);

// The least room between two texts of a row that a longer translation moves apart.
constexpr double kGap = 6;

// Every text flag keeps the text on one line and turns clipping off, so a text wider than its rect
// is still drawn in full. Band depends on this when it gives left and right labels a rect 1000
// units wide.
const int kLeft = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
const int kRight = Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
const int kCentre = Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
const int kCentreBoth = Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip;

FontFace arial(double points = 10, bool bold = false)
{
    return FontFace{QStringLiteral("Arial"), points, bold};
}

// The family name contains "Serif", so deviceFont gives it Liberation Serif as its fallback and a
// serif style hint.
FontFace serif(double points)
{
    return FontFace{QStringLiteral("MS Serif"), points, false};
}

// Converts the point size to layout units (points / 72 of an inch) and adds 30 % leading. The
// result is the height of every single-line text rect, and kCentreBoth texts are centred
// vertically within that height.
double lineHeight(const FontFace &f)
{
    return f.points * kUnitsPerInch / 72.0 * 1.3;
}

// Text widths in layout units, for the elements placed after their neighbours' sizes.
double textWidth(const QString &text, const FontFace &face)
{
    // One shared 1 x 1 image whose resolution equals the layout units per inch. Metrics taken on
    // it are therefore in layout units, and it is built only on the first call.
    static QImage measure = [] {
        QImage image(1, 1, QImage::Format_RGB32);
        image.setDotsPerMeterX(qRound(kUnitsPerInch / 0.0254));
        image.setDotsPerMeterY(qRound(kUnitsPerInch / 0.0254));
        return image;
    }();
    // At a dpi of kUnitsPerInch, deviceFont leaves the point size unchanged, so the width measured
    // here matches what paintPage draws at any device resolution.
    const QFontMetricsF metrics(deviceFont(face, kUnitsPerInch), &measure);
    return metrics.horizontalAdvance(text);
}

// Places the elements of one band: positions relative to the band's top left.
class Band
{
public:
    // Band keeps references, so the Page and the ReportContent must outlive it. Every call appends
    // to the page's vectors, so items of one kind are painted in the order they were added.
    Band(Page &page, const ReportContent &content, QPointF origin) : m_page(page), m_content(content), m_origin(origin)
    {}

    QPointF at(double x, double y) const { return m_origin + QPointF(x, y); }

    // A label of the content (named element) or a literal, left-aligned at x.
    void label(const QString &name, double x, double y, const FontFace &f = arial())
    {
        // Looks the name up in the band's content. A missing or empty text adds nothing, so
        // optional elements simply vanish from the page.
        literal(m_content.text(name), x, y, f);
    }
    void literal(const QString &text, double x, double y, const FontFace &f = arial())
    {
        if (text.isEmpty())
            return;
        m_page.texts.push_back({QRectF(at(x, y), QSizeF(1000, lineHeight(f))), text, f, kLeft});
    }
    // A label right-aligned so that it ends at `right`.
    void rightLabel(const QString &name, double right, double y, const FontFace &f = arial())
    {
        const QString text = m_content.text(name);
        if (text.isEmpty())
            return;
        // The rect spans from right - 1000 to right, and kRight places the text's end at `right`
        // whatever its length.
        m_page.texts.push_back({QRectF(at(right - 1000, y), QSizeF(1000, lineHeight(f))), text, f, kRight});
    }
    // A label centred in a box of the given width (or right-aligned in it).
    void boxedLabel(const QString &name, double x, double y, double width, int flags, const FontFace &f = arial())
    {
        const QString text = m_content.text(name);
        if (text.isEmpty())
            return;
        m_page.texts.push_back({QRectF(at(x, y), QSizeF(width, lineHeight(f))), text, f, flags});
    }
    // A caption ending 8 units before its value, and the value.
    void pair(const QString &caption, const QString &value, double valueX, double y, const FontFace &f = arial())
    {
        // The caption ends 8 units left of the value. With valueX = 268, the caption is
        // right-aligned to 260 and the value starts at 268.
        rightLabel(caption, valueX - 8, y, f);
        label(value, valueX, y, f);
    }
    void wrapped(const QString &name, const QRectF &box, const FontFace &f = arial())
    {
        const QString text = m_content.text(name);
        if (text.isEmpty())
            return;
        // Insets the text 3 units from the left and right of the box and 2 units from the top and
        // bottom, so it wraps inside a drawn frame without touching it.
        m_page.texts.push_back({QRectF(at(box.x() + 3, box.y() + 2), box.size() - QSizeF(6, 4)), text, f,
                                Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap});
    }
    void hline(double x, double y, double width, Qt::PenStyle style = Qt::SolidLine)
    {
        m_page.lines.push_back({QLineF(at(x, y), at(x + width, y)), style});
    }
    void vline(double x, double y, double height)
    {
        m_page.lines.push_back({QLineF(at(x, y), at(x, y + height)), Qt::SolidLine});
    }
    void box(double x, double y, double w, double h) { m_page.boxes.push_back(QRectF(at(x, y), QSizeF(w, h))); }
    void chart(int index, double x, double y, double w, double h)
    {
        // A chart slot without a chart produces no item, so paintPage never dereferences an empty
        // slot.
        if (m_content.charts[static_cast<size_t>(index)])
            m_page.charts.push_back({QRectF(at(x, y), QSizeF(w, h)), index});
    }
    void strip(StripItem::Kind kind, double x, double y, double w, double h, int row, int strip)
    {
        // row and strip are indices into ReportContent::rows and into that row's strips, which
        // paintStrip resolves when it draws.
        m_page.strips.push_back({kind, QRectF(at(x, y), QSizeF(w, h)), row, strip});
    }

    const ReportContent &content() const { return m_content; }

private:
    Page &m_page;
    const ReportContent &m_content;
    QPointF m_origin;
};

// The patient header of the four portrait reports: row 1 ID, sex, age, BMI; row 2 name and
// print time. The sex caption moves to the print-time caption's left edge and its value follows
// 10 units after it.
struct PortraitHeader
{
    // The callers fill these fields positionally with brace lists, so the order of the fields must
    // stay in step with those lists.
    double titleX, titleY, titleWidth;
    double row1, row2;
    double caseX, sexX, ageX, bmiX, nameX, printX;
    double ruleX, ruleY, ruleWidth;
};

void portraitHeader(Band &b, const PortraitHeader &h)
{
    b.boxedLabel(QStringLiteral("QRLabel1"), h.titleX, h.titleY, h.titleWidth, kCentreBoth, arial(16, true));
    const auto width = [&b](const char *name) {
        return textWidth(b.content().text(QString::fromLatin1(name)), arial());
    };
    b.pair(QStringLiteral("QRLabel2"), QStringLiteral("QRLab_Caseno"), h.caseX, h.row1);
    b.pair(QStringLiteral("QRLabel3"), QStringLiteral("QRLab_Name"), h.nameX, h.row2);
    b.pair(QStringLiteral("QRLab_dy"), QStringLiteral("QRLab_PrTime"), h.printX, h.row2);
    // The sex caption starts where the print-time caption starts: printX - 8 minus that caption's
    // width. The sex value then starts 10 units after the sex caption's own width.
    const double sexCaptionLeft = h.printX - 8 - width("QRLab_dy");
    const double sexX = sexCaptionLeft + width("QRLabel4") + 10;
    b.label(QStringLiteral("QRLabel4"), sexCaptionLeft, h.row1);
    b.label(QStringLiteral("QRLab_Sex"), sexX, h.row1);
    // A longer sex text than the template was drawn for pushes the age and the BMI to the right
    // rather than over each other.
    const double sexRight = sexX + width("QRLab_Sex");
    // Example: if the sex value ends at 580 and the age caption is 20 wide, 580 + 6 + 20 + 8 = 614
    // exceeds 606, so the age value moves to 614. Otherwise the template position stays.
    const double ageX = std::max(h.ageX, sexRight + kGap + width("QRLabel51") + 8);
    b.pair(QStringLiteral("QRLabel51"), QStringLiteral("QRLab_Age"), ageX, h.row1);
    b.label(QStringLiteral("lblBMI"), std::max(h.bmiX, ageX + width("QRLab_Age") + kGap), h.row1);
    b.hline(h.ruleX, h.ruleY, h.ruleWidth);
}

// Draws the remark caption, the remark frame, the signature caption and the signature rule, in the
// callers' band coordinates.
void remarkAndSignature(Band &b, double captionX, double captionY, const QRectF &box, double signX, double signY,
                        double lineX, double lineY, double lineWidth)
{
    b.label(QStringLiteral("QRLabel13"), captionX, captionY);
    b.box(box.x(), box.y(), box.width(), box.height());
    b.label(QStringLiteral("QRLabel14"), signX, signY);
    b.hline(lineX, lineY, lineWidth);
}

std::vector<Page> analysisPages(const ReportContent &c)
{
    std::vector<Page> pages(1);
    Band title(pages[0], c, {38, 38});
    // Positional PortraitHeader values: title at (3, 8) 710 wide, rows at 55 and 84, ID and name
    // values at 69, age at 606, BMI at 650, print time at 550, and the rule at y 101.
    portraitHeader(title, {3, 8, 710, 55, 84, 69, 494, 606, 650, 69, 550, 3, 101, 710});
    Band d(pages[0], c, {38, 161});
    d.label(QStringLiteral("QRLabel7"), 43, 33);
    d.pair(QStringLiteral("QRLabel5"), QStringLiteral("QRLab_KSTime"), 268, 33);
    d.pair(QStringLiteral("QRLabel6"), QStringLiteral("QRLab_JSTime"), 528, 33);
    d.chart(0, 2, 61, 713, 296);
    d.pair(QStringLiteral("lblHrMax"), QStringLiteral("lblHrMaxVal"), 142, 364);
    d.pair(QStringLiteral("lblHrMin"), QStringLiteral("lblHrMinVal"), 354, 364);
    d.pair(QStringLiteral("lblHrAvg"), QStringLiteral("lblHrAvgVal"), 591, 364);
    d.label(QStringLiteral("QRLabel8"), 43, 423);
    d.pair(QStringLiteral("lblStartTime"), QStringLiteral("qrlStartTime"), 268, 423);
    d.pair(QStringLiteral("lblEndTime"), QStringLiteral("qrlEndTime"), 528, 423);
    // The presence table.
    d.box(2, 451, 715, 271);
    // Column rules at x 266, 319 and 663 split the table into four columns, matching the four
    // header boxes below.
    for (const double x : {266.0, 319.0, 663.0})
        d.vline(x, 451, 271);
    d.hline(2, 481, 715);
    // With the header rule at 481, these rules fall at 511, 541 … 691. Together with the frame
    // bottom at 722, that gives eight body rows of 30 units.
    for (int y = 511; y <= 691; y += 30)
        d.hline(2, y, 715);
    d.boxedLabel(QStringLiteral("QRLabel9"), 6, 459, 257, kCentre);
    d.boxedLabel(QStringLiteral("QRLabel10"), 266, 459, 53, kCentre);
    d.boxedLabel(QStringLiteral("QRLabel11"), 326, 459, 331, kCentre);
    d.boxedLabel(QStringLiteral("QRLabel12"), 663, 459, 54, kCentre);
    // Row k sits 8 units below its rule. Its four cells use the names QRLabel15+k, QRLabel33+k,
    // QRLabel24+k and QRLabel42+k, so row 0 reads QRLabel15, 33, 24 and 42.
    for (int k = 0; k < 8; ++k) {
        const double y = 489 + 30 * k;
        d.label(QStringLiteral("QRLabel%1").arg(15 + k), 9, y);
        d.boxedLabel(QStringLiteral("QRLabel%1").arg(33 + k), 277, y, 30, kCentre);
        d.label(QStringLiteral("QRLabel%1").arg(24 + k), 326, y);
        d.boxedLabel(QStringLiteral("QRLabel%1").arg(42 + k), 675, y, 30, kCentre);
    }
    remarkAndSignature(d, 4, 747, QRectF(2, 770, 715, 97), 497, 887, 536, 903, 177);
    return pages;
}

std::vector<Page> eventPages(const ReportContent &c)
{
    std::vector<Page> pages(1);
    Band title(pages[0], c, {38, 38});
    portraitHeader(title, {3, 8, 710, 55, 84, 69, 448, 600, 651, 69, 546, 3, 101, 710});
    Band d(pages[0], c, {38, 153});
    d.label(QStringLiteral("QRLabel7"), 43, 13);
    d.pair(QStringLiteral("QRLabel5"), QStringLiteral("QRLab_KSTime"), 268, 13);
    d.pair(QStringLiteral("QRLabel6"), QStringLiteral("QRLab_JSTime"), 528, 13);
    d.chart(0, 2, 34, 714, 308);
    d.label(QStringLiteral("QRLabel8"), 43, 364);
    d.pair(QStringLiteral("lblStartTime"), QStringLiteral("qrlStartTime"), 268, 364);
    d.pair(QStringLiteral("lblEndTime"), QStringLiteral("qrlEndTime"), 528, 364);
    const double top = 411;
    const double bottom = 811;
    d.hline(3, 385, 710);
    d.hline(3, top, 710, Qt::DashDotLine);
    const double nameX = 122;
    const double countX = 530;
    d.label(QStringLiteral("lblArrNo1"), nameX, 390);
    d.label(QStringLiteral("lblArrItem1"), nameX + 52, 390);
    d.label(QStringLiteral("lblArrNum1"), countX, 390);
    // Sixteen event rows share the span between the dash-dot rules. floor((811 - 411) / 16) = 25,
    // so the rows stand at 416, 441 … 791.
    const double pitch = std::floor((bottom - top) / 16);
    for (int i = 1; i <= 16; ++i) {
        const double y = top + 5 + (i - 1) * pitch;
        d.label(QStringLiteral("evName%1").arg(i), nameX, y);
        d.label(QStringLiteral("evCount%1").arg(i), countX, y);
    }
    d.hline(3, bottom, 710, Qt::DashDotLine);
    remarkAndSignature(d, 3, 826, QRectF(3, 845, 710, 49), 497, 906, 536, 922, 178);
    return pages;
}

std::vector<Page> spo2Pages(const ReportContent &c)
{
    std::vector<Page> pages(1);
    Band title(pages[0], c, {19, 38});
    // This layout is wider than the other portrait pages. Its band origins sit at x 19 instead of
    // 38, and its title and rule run 748 units.
    portraitHeader(title, {4, 29, 748, 92, 121, 69, 494, 610, 681, 69, 550, 4, 138, 748});
    Band d(pages[0], c, {19, 193});
    d.pair(QStringLiteral("QRLabel5"), QStringLiteral("QRLab_KSTime"), 115, 12);
    d.pair(QStringLiteral("QRLabel6"), QStringLiteral("QRLab_JSTime"), 392, 12);
    d.pair(QStringLiteral("QRLab_duration"), QStringLiteral("QRLab_durationV"), 666, 12);
    d.pair(QStringLiteral("QRLab_analyzed"), QStringLiteral("QRLab_analyzedV"), 666, 36);
    d.label(QStringLiteral("QRLabel7"), 20, 53);
    d.chart(0, 4, 76, 750, 188);
    // The charts are stacked in the order 0, 2, 3, 1: a 188-high chart, two 30-high charts, then
    // another 188-high chart, filling y 76 to 512 without gaps.
    d.chart(2, 4, 264, 750, 30);
    d.chart(3, 4, 294, 750, 30);
    d.chart(1, 4, 324, 750, 188);
    d.boxedLabel(QStringLiteral("QRLab_Se"), 20, 531, 720, kLeft);
    d.boxedLabel(QStringLiteral("QRLab_Pe"), 20, 559, 720, kLeft);
    const double rows[3] = {601, 631, 661};
    const char *columns[3][3] = {{"lblSpo2Max", "lblSpo2Min", "lblSpo2Avg"},
                                 {"lblPrMax", "lblPrMin", "lblPrAvg"},
                                 {"lblODI", "lblSeCnt", "lblPeCnt"}};
    const char *values[3][3] = {{"lblSpo2MaxVal", "lblSpo2MinVal", "lblSpo2AvgVal"},
                                {"lblPrMaxVal", "lblPrMinVal", "lblPrAvgVal"},
                                {"lblODIval", "lblSeCntVal", "lblPeCntVal"}};
    const double valueX[3] = {138, 346, 609};
    // Each inner array of columns and values is one column. Column col is set at valueX[col], and
    // its three pairs go on the rows 601, 631 and 661.
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row)
            d.pair(QString::fromLatin1(columns[col][row]), QString::fromLatin1(values[col][row]), valueX[col],
                   rows[row]);
    d.boxedLabel(QStringLiteral("lblSpo2levelPct"), 43, 710, 218, kRight);
    d.label(QStringLiteral("lblSpo2LevelPctVal"), 268, 710);
    d.boxedLabel(QStringLiteral("lblSeLevelCnt"), 392, 710, 249, kRight);
    d.label(QStringLiteral("lblSeLevelCntVal"), 648, 710);
    // The figures of the common scoring rules, below the recorder's, on one line across the
    // page: a longer translation is set smaller.
    const QString scoringElement = QStringLiteral("QRLab_Scoring"); // an element of the content
    double scoringPoints = 8;
    // Steps down by 0.5 point until the text fits in 740 units. Example: a text 800 wide at 8 pt
    // is tried at 7.5, 7, … and stops at the first size that fits, or at 6 pt even if it is still
    // too wide.
    while (scoringPoints > 6 && textWidth(c.text(scoringElement), arial(scoringPoints)) > 740)
        scoringPoints -= 0.5;
    d.boxedLabel(scoringElement, 8, 730, 740, kLeft, arial(scoringPoints));
    remarkAndSignature(d, 12, 749, QRectF(4, 771, 747, 74), 492, 862, 534, 879, 216);
    return pages;
}

std::vector<Page> desaturationPages(const ReportContent &c)
{
    // The pages are created on demand. Each one repeats the header and the column captions, and
    // the detail rows start at y 257 on every page.
    std::vector<Page> pages;
    const double limit = kA4Height - kBottomMargin;
    const double detailTop = 257;
    const double detailHeight = 27;
    // Adds a page with the full header and returns the y at which detail rows start, so callers
    // reset their cursor from the return value.
    const auto newPage = [&] {
        pages.emplace_back();
        Band h(pages.back(), c, {19, 38});
        portraitHeader(h, {15, 14, 726, 65, 94, 69, 492, 625, 680, 69, 548, 15, 112, 726});
        h.pair(QStringLiteral("QRLab_RcdDate"), QStringLiteral("QRLab_TRcdDate"), 107, 124);
        h.pair(QStringLiteral("QRLab_RcdEnd"), QStringLiteral("QRLab_TRcdEnd"), 376, 124);
        h.pair(QStringLiteral("QRLab_duration"), QStringLiteral("QRLab_TDuration"), 668, 124);
        h.pair(QStringLiteral("QRLab_analyzed"), QStringLiteral("QRLab_analyzedV"), 668, 143);
        const FontFace bold = arial(11, true);
        h.label(QStringLiteral("QRLab_spo2"), 411, 172, bold);
        h.label(QStringLiteral("QRLab_pr"), 565, 172, bold);
        const std::pair<const char *, double> columns[] = {
            {"QRLab_start", 91}, {"QRLab_end", 185},  {"QRLab_dur", 279}, {"QRLab_onset", 382},
            {"QRLab_low", 449},  {"QRLab_prlo", 555}, {"QRLab_prhi", 615}};
        for (const auto &[name, x] : columns)
            h.label(QString::fromLatin1(name), x, 196, bold);
        return detailTop;
    };
    double y = newPage();
    for (const ReportRow &row : c.rows) {
        if (y + detailHeight > limit)
            y = newPage();
        // A content holding only this row's texts makes the Qdb names resolve per row rather than
        // from the report-wide texts.
        ReportContent rowTexts;
        rowTexts.texts = row.texts;
        Band d(pages.back(), rowTexts, {19, y});
        d.boxedLabel(QStringLiteral("QdbNo"), 35, 3, 33, kCentre);
        const std::pair<const char *, double> fields[] = {{"QdbStart", 95},  {"QdbEnd", 194}, {"QdbDuration", 278},
                                                          {"QdbOnset", 370}, {"QdbLow", 440}, {"QdbPrLow", 539},
                                                          {"QdbPrHi", 607}};
        for (const auto &[name, x] : fields)
            d.label(QString::fromLatin1(name), x, 3);
        y += detailHeight;
    }
    const double summaryHeight = 45;
    // The 45-unit comment and doctor band starts a new page when it does not fit, even if that
    // page then holds only the header and this band.
    if (y + summaryHeight > limit)
        y = newPage();
    Band s(pages.back(), c, {19, y});
    s.hline(15, 3, 726);
    s.hline(15, 40, 726);
    s.label(QStringLiteral("QRLab_comment"), 21, 9, arial(12));
    s.label(QStringLiteral("QRLab_doctor"), 520, 20, arial(12));
    return pages;
}

// The header of the two waveform reports; row 1 at y1 and row 2 at y2 with the values at the
// given positions.
struct WaveHeader
{
    // Also filled positionally by brace lists. bmiRow lets the BMI sit on a different row from the
    // other fields.
    double row1, row2;
    double caseX, bmiX, bmiRow, nameX, sexX, ageX, printX;
};

void waveHeader(Band &b, const WaveHeader &h)
{
    b.pair(QStringLiteral("QRLabel2"), QStringLiteral("QRLab_Caseno"), h.caseX, h.row1);
    b.label(QStringLiteral("lblBMI"), h.bmiX, h.bmiRow);
    b.pair(QStringLiteral("QRLabel3"), QStringLiteral("QRLab_Name"), h.nameX, h.row2);
    b.pair(QStringLiteral("QRLabel4"), QStringLiteral("QRLab_Sex"), h.sexX, h.row2);
    b.pair(QStringLiteral("QRLabel5"), QStringLiteral("QRLab_Age"), h.ageX, h.row2);
    b.pair(QStringLiteral("QRLab_dy"), QStringLiteral("QRLab_PrTime"), h.printX, h.row2);
}

std::vector<Page> wavePages(const ReportContent &c)
{
    std::vector<Page> pages;
    // Each row gets its own landscape page, with the header repeated and up to three strips of
    // that row.
    for (int r = 0; r < static_cast<int>(c.rows.size()); ++r) {
        pages.emplace_back();
        Page &page = pages.back();
        Band h(page, c, {38, 38});
        h.boxedLabel(QStringLiteral("QRLabel1"), 4, 3, 1038, kCentreBoth, arial(16, true));
        waveHeader(h, {43, 73, 70, 684, 43, 70, 567, 684, 849});
        h.hline(4, 90, 1041);

        const ReportRow &row = c.rows[static_cast<size_t>(r)];
        ReportContent rowTexts;
        rowTexts.texts = row.texts;
        Band d(page, c, {38, 138});
        // d resolves names from the report-wide texts and dr from this row's texts. Both share one
        // origin, so their coordinates mix freely.
        Band dr(page, rowTexts, {38, 138});
        const double stripTops[3] = {16, 161, 307};
        const char *leadLabels[3] = {"QRLabel11", "QRLabel12", "QRLabel13"};
        // Rows with fewer than three strips leave the lower strip slots, and their lead labels,
        // empty. Any strips beyond the third are ignored.
        for (int k = 0; k < 3 && k < static_cast<int>(row.strips.size()); ++k) {
            // 1001 x 141 quarter millimetres give a strip 250.25 mm wide and 35.25 mm high. Its
            // calibration pulse occupies the 21 units left of it, from x 17 to 38.
            d.strip(StripItem::Kind::TenSeconds, 38, stripTops[k], kTenSecondGrid.width() * kQuarterMm,
                    kTenSecondGrid.height() * kQuarterMm, r, k);
            d.strip(StripItem::Kind::TenSecondsCalibration, 17, stripTops[k], 21, kTenSecondGrid.height() * kQuarterMm,
                    r, k);
            d.label(QString::fromLatin1(leadLabels[k]), 18, stripTops[k] + 12, serif(10));
        }
        d.label(QStringLiteral("QRLabel10"), 900, 450);
        d.label(QStringLiteral("QRLabel6"), 12, 480);
        d.label(QStringLiteral("QRLabel6c"), 110, 480);
        dr.label(QStringLiteral("QRDB_KSTime"), 118, 480);
        d.label(QStringLiteral("QRLabel7"), 12, 509);
        d.label(QStringLiteral("QRLabel16"), 110, 509);
        d.label(QStringLiteral("QRLab_Hr"), 118, 509);
        d.label(QStringLiteral("QRLabel8"), 12, 539);
        d.label(QStringLiteral("QRLabel17"), 110, 539);
        d.label(QStringLiteral("QRLab_rus"), 118, 539);
        dr.label(QStringLiteral("lblPage"), 12, 577, serif(10));
        d.label(QStringLiteral("QRLabel9"), 570, 465);
        d.box(570, 489, 470, 90);
        d.wrapped(QStringLiteral("QRRichText1"), QRectF(570, 489, 470, 90));
        d.label(QStringLiteral("QRLabel14"), 828, 586);
        d.hline(873, 602, 165);
    }
    return pages;
}

std::vector<Page> allPages(const ReportContent &c)
{
    std::vector<Page> pages;
    const double limit = kA4Width - kBottomMargin; // landscape: the page is as high as A4 is wide
    // Three-lead rows carry three whole-page strips 43 units apart in a 133-unit band. Single-lead
    // rows take 45 units, so a page holds 5 or 15 rows.
    const double bandHeight = c.threeLead ? 133 : 45;
    const int rowsPerPage = c.threeLead ? 5 : 15;
    // The total shown in every page title comes from allPagesExpectedPages and is at least 1, so
    // an empty report still reads "page 1 of 1".
    const int total = std::max(1, allPagesExpectedPages(static_cast<int>(c.rows.size()), c.threeLead));
    const QString title1 = c.texts.value(QStringLiteral("pageTitle1"));
    const QString title2 = c.texts.value(QStringLiteral("pageTitle2"));
    const QString title3 = c.texts.value(QStringLiteral("pageTitle3"));
    // Starting the cursor at the limit forces the first row onto a fresh page.
    double y = limit;
    for (int r = 0; r < static_cast<int>(c.rows.size()); ++r) {
        // A new page starts either when the band would pass the bottom limit or every rowsPerPage
        // rows. For three-lead rows, rows 0–4 fill page 1 and row 5 opens page 2.
        if (y + bandHeight > limit || (r > 0 && r % rowsPerPage == 0)) {
            pages.emplace_back();
            Band h(pages.back(), c, {38, 38});
            h.label(QStringLiteral("QRLabel1"), 486, 0, arial(11, true));
            // The page title is pageTitle1, the page's 1-based number, pageTitle2, the total and
            // pageTitle3, joined by single spaces, for example "title1 2 title2 7 title3".
            h.literal(title1 + QLatin1Char(' ') + QString::number(pages.size()) + QLatin1Char(' ') + title2 +
                          QLatin1Char(' ') + QString::number(total) + QLatin1Char(' ') + title3,
                      900, 0);
            waveHeader(h, {3, 20, 70, 712, 20, 70, 458, 655, 891});
            h.hline(0, 36, 1042);
            y = 80;
        }
        const ReportRow &row = c.rows[static_cast<size_t>(r)];
        ReportContent rowTexts;
        rowTexts.texts = row.texts;
        Band d(pages.back(), rowTexts, {38, y});
        // lead reads report-wide labels such as the lead names, and d reads this row's texts at
        // the same origin.
        Band lead(pages.back(), c, {38, y});
        d.label(QStringLiteral("QRDBitemNo"), 0, 4);
        d.label(QStringLiteral("QRDB_KSTime"), 40, 4);
        d.label(QStringLiteral("QRDB_KSTime2"), 40, 20);
        lead.label(QStringLiteral("QRLabel7"), 97, 28, arial(8));
        d.label(QStringLiteral("QRDBHr"), 114, 28, arial(8));
        const double tops[3] = {2, 45, 88};
        const char *leadLabels[3] = {"QRLabel11", "QRLabel12", "QRLabel13"};
        for (int k = 0; k < static_cast<int>(row.strips.size()) && k < 3; ++k) {
            d.strip(StripItem::Kind::WholePage, 141, tops[k], kWholePageStrip.width(), kWholePageStrip.height(), r, k);
            lead.label(QString::fromLatin1(leadLabels[k]), 116, tops[k] + 4, serif(8));
        }
        // One calibration mark per row, beside the first strip, sized 13 x 19 to match what
        // paintStrip draws for it.
        d.strip(StripItem::Kind::WholePageCalibration, 126, 14, 13, 19, r, 0);
        y += bandHeight;
    }
    // With no rows, one header-only page is still produced, so the document is never empty. That
    // page carries no page-number line.
    if (pages.empty()) {
        pages.emplace_back();
        Band h(pages.back(), c, {38, 38});
        h.label(QStringLiteral("QRLabel1"), 486, 0, arial(11, true));
        waveHeader(h, {3, 20, 70, 712, 20, 70, 458, 655, 891});
        h.hline(0, 36, 1042);
    }
    return pages;
}

double deviceDpiOf(const QPainter &p)
{
    const QPaintDevice *device = p.device();
    // Without a device, this returns kUnitsPerInch, so deviceFont keeps the template point sizes
    // unchanged.
    return device ? device->logicalDpiY() : kUnitsPerInch;
}

void paintStrip(QPainter &p, const StripItem &s, const ReportContent &c)
{
    // at() throws on a row or strip index outside the content. The indices come from the layout
    // that built this page.
    const ReportRow &row = c.rows.at(static_cast<size_t>(s.row));
    static const std::vector<PageBeat> noBeats;
    // A row without beats is drawn with an empty beat list instead of a null reference.
    const std::vector<PageBeat> &beats = row.beats ? *row.beats : noBeats;
    const std::vector<quint16> &samples = row.strips.at(static_cast<size_t>(s.strip)).samples;
    p.save();
    p.translate(s.rect.topLeft());
    switch (s.kind) {
    case StripItem::Kind::TenSeconds: {
        // In quarter-millimetre units, each grid unit is one quarter millimetre, and the clip
        // keeps the trace inside the 1001 x 141 grid.
        p.scale(kQuarterMm, kQuarterMm);
        p.setClipRect(QRect(QPoint(0, 0), kTenSecondGrid));
        ecgpaint::drawRowGrid(p, kTenSecondGrid);
        ecgpaint::drawRowTrace(p, kTenSecondGrid, samples, 1.0, row.strips[static_cast<size_t>(s.strip)].rowOffset,
                               beats);
        break;
    }
    case StripItem::Kind::TenSecondsCalibration:
        p.scale(kQuarterMm, kQuarterMm);
        ecgpaint::drawCalibrationPulse(p, 0, kTenSecondGrid.height(), 1.0);
        break;
    case StripItem::Kind::WholePage:
        // Whole-page strips are already in layout units, so only the clip to 901 x 43 is needed.
        p.setClipRect(QRect(QPoint(0, 0), kWholePageStrip));
        ecgpaint::drawThumbnail(p, kWholePageStrip, samples, beats);
        break;
    case StripItem::Kind::WholePageCalibration:
        ecgpaint::drawThumbnailCalibration(p, QSize(13, 19), kWholePageStrip.height());
        break;
    }
    p.restore();
}

} // namespace

QFont deviceFont(const FontFace &face, double deviceDpi)
{
    // The templates name Windows fonts; the metric-compatible Liberation fonts stand in for
    // them where they are missing, so texts take the room the templates were drawn for.
    QFont font;
    // The check is a plain substring match, so any family containing "Serif" gets the serif
    // fallback and hint.
    const bool serifFace = face.family.contains(QLatin1String("Serif"));
    font.setFamilies({face.family, serifFace ? QStringLiteral("Liberation Serif") : QStringLiteral("Liberation Sans")});
    font.setStyleHint(serifFace ? QFont::Serif : QFont::SansSerif);
    // The painter is scaled from layout units to the device: a point size of p x 96 / dpi ends
    // up p points high on paper.
    font.setPointSizeF(face.points * kUnitsPerInch / (deviceDpi > 0 ? deviceDpi : kUnitsPerInch));
    font.setBold(face.bold);
    return font;
}

// Takes shared ownership of the content, so Pages only need their part index to find it again at
// paint time.
Document Document::build(std::shared_ptr<const ReportContent> content)
{
    Document doc;
    doc.m_expectedPages = content->expectedPages;
    doc.m_contents.push_back(std::move(content));
    const ReportContent &c = *doc.m_contents.front();
    // Only the two waveform kinds set landscape. The four portrait kinds keep the orientation that
    // Document starts with.
    switch (c.kind) {
    case ReportKind::WavePage:
        doc.m_orientation = QPageLayout::Landscape;
        doc.m_pages = wavePages(c);
        break;
    case ReportKind::AllPages:
        doc.m_orientation = QPageLayout::Landscape;
        doc.m_pages = allPages(c);
        break;
    case ReportKind::Analysis:
        doc.m_pages = analysisPages(c);
        break;
    case ReportKind::Events:
        doc.m_pages = eventPages(c);
        break;
    case ReportKind::Spo2:
        doc.m_pages = spo2Pages(c);
        break;
    case ReportKind::Desaturation:
        doc.m_pages = desaturationPages(c);
        break;
    }
    return doc;
}

// The second document's pages are renumbered to the parts appended after the first's. Example: if
// the first holds one content, a page with part 0 from the second becomes part 1. The first
// document's orientation governs the result.
Document Document::combine(const Document &first, const Document &second)
{
    Document doc = first;
    const int part = static_cast<int>(doc.m_contents.size());
    doc.m_contents.insert(doc.m_contents.end(), second.m_contents.begin(), second.m_contents.end());
    for (Page page : second.m_pages) {
        page.part += part;
        doc.m_pages.push_back(std::move(page));
    }
    doc.m_expectedPages = first.m_expectedPages + second.m_expectedPages;
    return doc;
}

QSizeF Document::pageSize() const
{
    // Landscape swaps the A4 sides, so layouts and renderPage see the page as 297 x 210 mm in
    // layout units.
    return m_orientation == QPageLayout::Landscape ? QSizeF(kA4Height, kA4Width) : QSizeF(kA4Width, kA4Height);
}

QPageLayout Document::pageLayout() const
{
    // Zero margins: layout coordinates are measured from the paper's edge, and the templates
    // supply their own margins.
    return QPageLayout(QPageSize(QPageSize::A4), m_orientation, QMarginsF(0, 0, 0, 0));
}

void Document::paintPage(QPainter &p, int index) const
{
    // An out-of-range index paints nothing rather than failing.
    if (index < 0 || index >= pageCount())
        return;
    const Page &page = m_pages[static_cast<size_t>(index)];
    const double dpi = deviceDpiOf(p);
    p.save();
    // Antialiasing is off so that one-unit rules and grids stay crisp, while text stays smooth.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // The page's part picks the content it was laid out from, which matters after combine.
    const ReportContent &content = *m_contents.at(static_cast<size_t>(page.part));
    for (const StripItem &s : page.strips)
        paintStrip(p, s, content);
    for (const ChartItem &c : page.charts)
        paintChart(p, c.rect, *content.charts[static_cast<size_t>(c.chart)], dpi);
    QPen pen(Qt::black);
    pen.setWidthF(1.0);
    p.setBrush(Qt::NoBrush);
    for (const QRectF &box : page.boxes) {
        p.setPen(pen);
        p.drawRect(box);
    }
    for (const LineItem &l : page.lines) {
        pen.setStyle(l.style);
        p.setPen(pen);
        p.drawLine(l.line);
    }
    p.setPen(Qt::black);
    for (const TextItem &t : page.texts) {
        const QFont font = deviceFont(t.font, dpi);
        p.setFont(font);
        // Wrapped texts use Qt's own rect layout. Only single lines get the manual baseline
        // placement below.
        if (t.flags & Qt::TextWordWrap) {
            p.drawText(t.rect, t.flags, t.text);
            continue;
        }
        // Single lines stand on the baseline of the template's font, so that captions and values
        // of one row line up even where a Chinese text is drawn with a fallback font.
        const QFontMetricsF metrics(font, p.device());
        const double width = metrics.horizontalAdvance(t.text);
        // Alignment is computed from the measured width instead of being left to drawText, because
        // the text is drawn at a point, not in the rect.
        double x = t.rect.left();
        if (t.flags & Qt::AlignRight)
            x = t.rect.right() - width;
        else if (t.flags & Qt::AlignHCenter)
            x = t.rect.center().x() - width / 2;
        double baseline = t.rect.top() + metrics.ascent();
        if (t.flags & Qt::AlignVCenter)
            baseline = t.rect.center().y() + (metrics.ascent() - metrics.descent()) / 2;
        p.drawText(QPointF(x, baseline), t.text);
    }
    p.restore();
}

QImage renderPage(const Document &doc, int index, double pixelsPerUnit)
{
    // Example: pixelsPerUnit 2 on a portrait page gives an image twice the page's layout width and
    // height. The size never drops below 1 x 1.
    const QSizeF size = doc.pageSize() * pixelsPerUnit;
    QImage image(qMax(1, qRound(size.width())), qMax(1, qRound(size.height())), QImage::Format_RGB32);
    // Gives the image a dpi of kUnitsPerInch × pixelsPerUnit, so deviceFont, fed that dpi by
    // paintPage, still yields the template point sizes after the scale below.
    const int dotsPerMeter = qRound(kUnitsPerInch * pixelsPerUnit / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    image.fill(Qt::white);
    QPainter p(&image);
    p.scale(pixelsPerUnit, pixelsPerUnit);
    doc.paintPage(p, index);
    p.end();
    return image;
}

Expected<int> paintPages(QPagedPaintDevice &device, const Document &doc, int first, int last, int copies)
{
    if (doc.pageCount() == 0)
        return Error{QStringLiteral("the report has no page")};
    // Out-of-range bounds are pulled into range and last never falls below first. With 3 pages,
    // first -2 and last 10 become 0 and 2.
    first = std::clamp(first, 0, doc.pageCount() - 1);
    last = std::clamp(last, first, doc.pageCount() - 1);
    device.setPageLayout(doc.pageLayout());
    QPainter p;
    if (!p.begin(&device))
        return Error{QStringLiteral("the printer cannot be opened")};
    const double scaleX = device.logicalDpiX() / kUnitsPerInch;
    const double scaleY = device.logicalDpiY() / kUnitsPerInch;
    int painted = 0;
    // Copies are collated (0, 1, 2, 0, 1, 2), and a copy count below 1 still prints once.
    for (int copy = 0; copy < std::max(1, copies); ++copy) {
        for (int i = first; i <= last; ++i) {
            // The device opens with a first page already started, so newPage is requested only
            // before the second and later pages.
            if (painted > 0 && !device.newPage()) {
                p.end();
                return Error{QStringLiteral("a new page cannot be started")};
            }
            p.save();
            p.scale(scaleX, scaleY);
            doc.paintPage(p, i);
            p.restore();
            ++painted;
        }
    }
    if (!p.end())
        return Error{QStringLiteral("the pages cannot be finished")};
    // The count covers every copy: pages 0–2 with 2 copies return 6.
    return painted;
}

Expected<QByteArray> pdfBytes(const Document &doc)
{
    if (doc.isEmpty())
        return Error{QStringLiteral("the report has no page")};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        // At 1200 dpi, paintPages scales the painter by 1200 / kUnitsPerInch, and deviceFont still
        // sets texts at their template point sizes.
        writer.setResolution(1200);
        writer.setCreator(QStringLiteral("Mirvale"));
        // The PDF title is the QRLabel1 text of the document's content, which the layouts draw as
        // the page title.
        writer.setTitle(doc.content().texts.value(QStringLiteral("QRLabel1")));
        const Expected<int> painted = paintPages(writer, doc, 0, doc.pageCount() - 1);
        if (!painted)
            return painted.error();
    }
    buffer.close();
    return bytes;
}

// Renders everything into memory first, so the file is written only when the whole PDF was
// produced. On success it returns the page count.
Expected<int> writePdf(const Document &doc, const QString &path)
{
    const Expected<QByteArray> bytes = pdfBytes(doc);
    if (!bytes)
        return bytes.error();
    QString error;
    if (!writeFileAtomically(path, *bytes, &error))
        return Error{error};
    return doc.pageCount();
}

Expected<bool> writeJpeg(const Document &doc, int index, double pixelsPerUnit, const QString &path)
{
    if (index < 0 || index >= doc.pageCount())
        return Error{QStringLiteral("the report has no page %1").arg(index + 1)};
    const QImage image = renderPage(doc, index, pixelsPerUnit);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The JPEG is encoded at quality 75 into memory, then written in one step through
    // writeFileAtomically.
    if (!image.save(&buffer, "JPG", 75))
        return Error{QStringLiteral("the page cannot be made into a JPEG picture")};
    buffer.close();
    QString error;
    if (!writeFileAtomically(path, bytes, &error))
        return Error{error};
    return true;
}

} // namespace reportpage
} // namespace mirvale
