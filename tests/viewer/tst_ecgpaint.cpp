// The paper, trace and marker painting of the viewer, checked by reading pixels of painted
// images at the examples the drawing rules give.
#include "viewer/ecgpaint.h"
#include "viewerfixture.h"

#include <QDir>
#include <QPainter>
#include <QtTest>

using namespace mirvale;
using namespace mirvale::ecgpaint;
using namespace mirvale::test;

Q_DECLARE_METATYPE(mirvale::ecgpaint::RowEdge)

namespace {

QImage blank(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

QColor at(const QImage &image, int x, int y)
{
    return QColor(image.pixel(x, y));
}

int countColour(const QImage &image, const QColor &colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += QColor(image.pixel(x, y)) == colour;
    return n;
}

// A page with the given words (value 512 unless set).
LoadedPage flatPage(bool threeLead = false)
{
    LoadedPage page;
    page.threeLead = threeLead;
    page.pageCount = 1;
    page.pageNumber = 1;
    for (auto &lead : page.leads)
        std::fill(lead.begin(), lead.end(), quint16(512));
    return page;
}

// Where the screenshots go: MIRVALE_SHOT_DIR, or the build's viewer-shots folder.
QString shotDir()
{
    QString dir = qEnvironmentVariable("MIRVALE_SHOT_DIR");
    if (dir.isEmpty())
        dir = qEnvironmentVariable("MIRVALE_BINARY_DIR") + QStringLiteral("/viewer-shots");
    QDir().mkpath(dir);
    return dir;
}

LoadedPage syntheticPage(int mode, const PagePlan &plan)
{
    const QByteArray bytes = makePage(mode, QDateTime(QDate(2024, 1, 1), QTime(8, 0)), plan);
    LoadedPage page;
    page.threeLead = isThreeLeadMode(mode);
    page.pageCount = 1;
    page.pageNumber = 1;
    const int step = page.threeLead ? 6 : 2;
    for (int s = 0; s < kSamplesPerPage; ++s)
        for (int l = 0; l < (page.threeLead ? 3 : 1); ++l) {
            const int at = kPageHeaderSize + s * step + 2 * l;
            page.leads[l][s] = static_cast<quint16>(quint8(bytes.at(at)) | (quint8(bytes.at(at + 1)) << 8));
        }
    page.beats = beatsOfBlock(bytes, page.threeLead);
    return page;
}

} // namespace

class TstEcgPaint : public QObject
{
    Q_OBJECT

private slots:
    void pageGeometry_data()
    {
        QTest::addColumn<QSize>("panel");
        QTest::addColumn<int>("u");
        QTest::addColumn<QSize>("row");
        QTest::newRow("1200 x 800") << QSize(1200, 800) << 23 << QSize(1151, 162);
        QTest::newRow("height bound") << QSize(1200, 300) << 12 << QSize(601, 85);
        QTest::newRow("tiny") << QSize(30, 30) << 0 << QSize(1, 1);
    }
    void pageGeometry()
    {
        QFETCH(QSize, panel);
        QFETCH(int, u);
        QFETCH(QSize, row);
        const PageGeometry g = PageGeometry::fromPanel(panel, 77);
        QCOMPARE(g.u, u);
        QCOMPARE(g.rowSize(), row);
        QCOMPARE(g.rowTop[1], g.rowBody + 15);
        QCOMPARE(g.rowTop[2], 2 * g.rowBody + 23);
        if (u == 23)
            QCOMPARE(g.pixelsPerMm(), 4.6);
    }

    void thumbnailGeometry()
    {
        const ThumbnailGeometry g = ThumbnailGeometry::fromPanel(QSize(1100, 600), 77);
        // a = min(1100 - 55, trunc((585 div 15) * 750 / 35)) = min(1045, 835) = 835; k = 5.
        QCOMPARE(g.k, 5);
        QCOMPARE(g.imageWidth, 751);
        QCOMPARE(g.rowHeight, 36);
    }

    void scaleLegend_data()
    {
        QTest::addColumn<int>("gainItem");
        QTest::addColumn<QString>("legend");
        QTest::newRow("X1/8") << 0 << "1.25mm/mV    25mm/sec";
        QTest::newRow("X1/4") << 1 << "2.5mm/mV    25mm/sec";
        QTest::newRow("X1/2") << 2 << "5mm/mV    25mm/sec";
        QTest::newRow("X1") << 3 << "10mm/mV    25mm/sec";
        QTest::newRow("X2") << 4 << "20mm/mV    25mm/sec";
        QTest::newRow("X4") << 5 << "40mm/mV    25mm/sec";
    }
    void scaleLegend()
    {
        QFETCH(int, gainItem);
        QFETCH(QString, legend);
        QCOMPARE(ecgpaint::scaleLegend(gainFactor(gainItem)), legend);
        // The legend is the scale the rows are drawn at: 1 mV spans that many millimetres of
        // paper, whose 5 mm boxes are a seventh of a row.
        const int H = 162;
        const double rowMm = 35.0;
        const double oneMillivoltPx = rowTraceY(512, gainFactor(gainItem), H, RowEdge::Cross) -
                                      rowTraceY(512 + 100, gainFactor(gainItem), H, RowEdge::Cross);
        QVERIFY(std::abs(oneMillivoltPx - millimetresPerMillivolt(gainFactor(gainItem)) * H / rowMm) <= 1.0);
    }

    void traceMapping_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("gainItem");
        QTest::addColumn<RowEdge>("edge");
        QTest::addColumn<int>("y");
        // Row of 162 pixels: 350 counts, baseline 162 counts above the bottom.
        QTest::newRow("600 at X4 clamps to the top") << 600 << 5 << RowEdge::Hold << 0;
        QTest::newRow("0 at the bottom edge") << 0 << 3 << RowEdge::Hold << 161;
        QTest::newRow("baseline") << 512 << 3 << RowEdge::Hold << 162 - 75;
        QTest::newRow("1 mV up at X1") << 612 << 3 << RowEdge::Hold << 162 - 121;
        QTest::newRow("1 mV up at X1/2") << 612 << 2 << RowEdge::Hold << 162 - 98;
        // Carried past the edges: 514 counts up is round(514 * 162 / 350) = 238 pixels.
        QTest::newRow("600 at X4 crosses the top") << 600 << 5 << RowEdge::Cross << 162 - 238;
        QTest::newRow("412 at X2 crosses the bottom") << 412 << 4 << RowEdge::Cross << 162 + 18;
        QTest::newRow("crossing: baseline") << 512 << 3 << RowEdge::Cross << 162 - 75;
        QTest::newRow("crossing: 1 mV up at X1") << 612 << 3 << RowEdge::Cross << 162 - 121;
        QTest::newRow("crossing: the bottom edge stays in") << 350 << 3 << RowEdge::Cross << 161;
        QTest::newRow("crossing: nothing recorded stays on the edge") << 0 << 5 << RowEdge::Cross << 161;
    }
    void traceMapping()
    {
        QFETCH(int, value);
        QFETCH(int, gainItem);
        QFETCH(RowEdge, edge);
        QFETCH(int, y);
        QCOMPARE(rowTraceY(value, gainFactor(gainItem), 162, edge), y);
    }

    // A tall, broad complex on row 2 of a single-lead page (R 1.5 mV up, then S 1.2 mV down),
    // painted as the page view paints it: beyond 1.88 mV up or 1.62 mV down, that is from X2
    // on, it runs on into the space of rows 1 and 3, with nothing flat along row 2's edges.
    void tallComplexCrossesIntoNeighbourRows_data()
    {
        QTest::addColumn<int>("gainItem");
        QTest::addColumn<bool>("crosses");
        QTest::newRow("X1 stays in its row") << 3 << false;
        QTest::newRow("X2") << 4 << true;
        QTest::newRow("X4") << 5 << true;
    }
    void tallComplexCrossesIntoNeighbourRows()
    {
        QFETCH(int, gainItem);
        QFETCH(bool, crosses);
        const double gain = gainFactor(gainItem);
        constexpr int kR = 1500 + 700; // page sample of the R peak, row 2
        constexpr int kS = kR + 40;    // and of the S trough
        constexpr int kHalf = 20;
        LoadedPage page = flatPage();
        for (int d = -kHalf; d <= kHalf; ++d) {
            const double shape = 1.0 - std::abs(d) / double(kHalf);
            page.leads[0][static_cast<size_t>(kR + d)] = static_cast<quint16>(512 + std::lround(150 * shape));
            page.leads[0][static_cast<size_t>(kS + d)] = static_cast<quint16>(512 - std::lround(120 * shape));
        }
        const PageGeometry g = PageGeometry::fromPanel(QSize(1200, 560), 77);
        const int H = g.rowHeight;
        const int labelWidth = 36;
        const QImage image = paintPageView(page, g, gain, 0, false, labelWidth);
        const QImage plain = paintPageView(flatPage(), g, gain, 0, false, labelWidth);
        const Colours c;
        const auto column = [&](int pageSample) { return labelWidth + rowTraceX(pageSample - 1500, g.rowWidth); };
        // Ink the complex adds in the lines [top, bottom) over the columns of a wave (the flat
        // traces of the rows are in both pictures).
        const auto ink = [&](int centre, int top, int bottom) {
            int n = 0;
            for (int y = std::max(0, top); y < std::min(bottom, image.height()); ++y)
                for (int x = column(centre - kHalf); x <= column(centre + kHalf); ++x)
                    n += at(image, x, y) == c.trace && at(plain, x, y) != c.trace;
            return n;
        };
        const int row1Bottom = g.rowTop[0] + H; // first line below row 1
        const int row2Top = g.rowTop[1];
        const int row2Bottom = g.rowTop[1] + H;
        const int row3Top = g.rowTop[2];
        // Beyond row 2: in the margins between the rows and on the paper of rows 1 and 3.
        QCOMPARE(ink(kR, 0, row2Top) > 0, crosses);
        QCOMPARE(ink(kS, row2Bottom, image.height()) > 0, crosses);
        if (crosses) {
            QVERIFY(ink(kR, row1Bottom, row2Top) >= row2Top - row1Bottom); // the whole margin
            QVERIFY(ink(kR, g.rowTop[0], row1Bottom) > 0);                 // row 1's paper
            QVERIFY(ink(kS, row3Top, row3Top + H) > 0);                    // row 3's paper
            // The peak is where the mapping puts it, or the trace runs off the picture's top.
            const int peak = row2Top + rowTraceY(512 + 150, gain, H, RowEdge::Cross);
            QVERIFY(peak < row2Top);
            if (peak >= 0)
                QCOMPARE(at(image, column(kR), peak), c.trace);
            else
                QVERIFY(ink(kR, 0, 1) > 0);
        }
        // No flat run along row 2's edges: the slopes cross each edge in a pixel or two.
        QVERIFY(ink(kR, row2Top, row2Top + 1) <= 4);
        QVERIFY(ink(kS, row2Bottom - 1, row2Bottom) <= 4);
        // Elsewhere row 2 keeps its baseline.
        QCOMPARE(at(image, column(1500 + 100), row2Top + rowTraceY(512, gain, H)), c.trace);

        // The same complex held at the edge (the report strips) lies flat along it from X2 on.
        QImage held = blank(g.rowSize());
        {
            QPainter p(&held);
            drawRowTrace(p, g.rowSize(), page.row(1, 0), gain, 1500, {});
        }
        int flat = 0;
        for (int x = rowTraceX(kR - 1500 - kHalf, g.rowWidth); x <= rowTraceX(kR - 1500 + kHalf, g.rowWidth); ++x)
            flat += at(held, x, 0) == c.trace;
        QCOMPARE(flat > 4, crosses);
    }

    void rowTraceLandsWhereMapped()
    {
        const QSize size(1151, 162);
        std::vector<quint16> row(kRowSamples, 600);
        QImage image = blank(size);
        {
            QPainter p(&image);
            drawRowGrid(p, size);
            drawRowTrace(p, size, row, gainFactor(5), 0, {});
        }
        const Colours c;
        // At X4 the trace runs along the top edge.
        for (int x : {0, 300, 800, 1150})
            QCOMPARE(at(image, x, 0), c.trace);
        QVERIFY(at(image, 300, 1) != c.trace);
    }

    void gridGeometry()
    {
        const QSize size(1151, 162);
        QImage image = blank(size);
        {
            QPainter p(&image);
            drawRowGrid(p, size);
        }
        const Colours c;
        // w = 1150, h = 161: boxes every 23 x 23 pixels, dots every 5 (round(23 / 5)).
        QCOMPARE(at(image, 0, 10), c.grid);
        QCOMPARE(at(image, 23, 10), c.grid);
        QCOMPARE(at(image, 10, 23), c.grid);
        QCOMPARE(at(image, 23 * 50, 100), c.grid);
        QCOMPARE(at(image, 5, 5), c.grid);  // a dot
        QCOMPARE(at(image, 6, 6), c.paper); // between dots
        QCOMPARE(at(image, 12, 17), c.paper);
        QCOMPARE(at(image, 46 + 10, 46 + 20), c.grid); // dot (k = 2, j = 4) of box (2, 2)
    }

    void flaggedBeatsHighlightUpTo19_data()
    {
        QTest::addColumn<int>("flagged");
        QTest::addColumn<bool>("highlighted");
        QTest::newRow("19 show all") << 19 << true;
        QTest::newRow("20 show none") << 20 << false;
        QTest::newRow("1 shows") << 1 << true;
    }
    void flaggedBeatsHighlightUpTo19()
    {
        QFETCH(int, flagged);
        QFETCH(bool, highlighted);
        std::vector<quint16> row(kRowSamples, 512);
        std::vector<PageBeat> beats;
        for (int i = 0; i < flagged; ++i) {
            const int s = 40 + 75 * i;
            row[static_cast<size_t>(s)] = 512 | kRWaveBit | kFlaggedBit;
            beats.push_back({s, row[static_cast<size_t>(s)], 70, 50, 9, static_cast<quint8>(i == 0 ? 240 : 3)});
        }
        const QSize size(1151, 162);
        QImage image = blank(size);
        {
            QPainter p(&image);
            drawRowGrid(p, size);
            drawRowTrace(p, size, row, 1.0, 0, beats);
        }
        const Colours c;
        QCOMPARE(countColour(image, c.flagged) > 0, highlighted);
        // The marker triangle's tip is at (x(j), 13) for the first beat; the cancelled one gets
        // a black triangle right of it.
        const int x0 = rowTraceX(40, 1151);
        QCOMPARE(at(image, x0, 13) == c.flagged, highlighted);
        QCOMPARE(at(image, rowTraceX(52, 1151), 2) == QColor(Qt::black), highlighted);
        QCOMPARE(flaggedCount(row), flagged);
    }

    void magnifierMapping()
    {
        QCOMPARE(magnifierTraceY(512, 1.0, 151), 151 - 68); // round(151 * 112 / 250) = 68
        QCOMPARE(magnifierTraceY(1023, 4.0, 151), 0);
        QCOMPARE(magnifierTraceY(0, 1.0, 151), 150);
        QImage image = blank(QSize(151, 151));
        {
            QPainter p(&image);
            drawMagnifierGrid(p, image.size());
            drawMagnifierTrace(p, image.size(), std::vector<quint16>(150, 512), 1.0);
        }
        const Colours c;
        QCOMPARE(at(image, 0, 83), c.trace);
        QCOMPARE(at(image, 150, 0), c.grid); // box line at x = 5 * 30
        QCOMPARE(at(image, 30, 10), c.grid);
    }

    void rWaveCirclesOfThreeLeadRecords()
    {
        std::vector<PageBeat> beats = {{100, kRWaveBit}, {1600, quint16(kRWaveBit | kFlaggedBit)}, {2000, kRWaveBit}};
        const std::vector<RWaveMark> window = rWaveMarks(beats, 1500, true, 1151);
        QCOMPARE(window.size(), size_t(6)); // beats 1600 and 2000 above all three rows
        QCOMPARE(window[0].left, window[1].left);
        QCOMPARE(window[0].left, window[2].left);
        QCOMPARE(window[0].row, 0);
        QCOMPARE(window[2].row, 2);
        QVERIFY(window[0].flagged);
        QCOMPARE(window[0].left, static_cast<int>(roundHalfEven(1151 * 100 / 1500.0 - 3)));
        const std::vector<RWaveMark> single = rWaveMarks(beats, 0, false, 1151);
        QCOMPARE(single.size(), size_t(3));
        QCOMPARE(single[1].row, 1);
        QCOMPARE(single[1].left, single[0].left);
    }

    void calibrationPulseIsOneMillivolt()
    {
        QImage image = blank(QSize(36, 200));
        {
            QPainter p(&image);
            drawCalibrationPulse(p, 7, 162, 1.0);
        }
        // Height trunc(162 / 7 * 2) = 46 above the base at 7 + trunc(162 / 7 * 4) = 99.
        QCOMPARE(at(image, 8, 99 - 46), QColor(Qt::black));
        QCOMPARE(at(image, 2, 99), QColor(Qt::black));
        QCOMPARE(at(image, 8, 99 - 47), QColor(Qt::white));
    }

    void screenshots()
    {
        PagePlan single;
        single.beats = regularBeats(60, 118);
        single.beats[5].flagged = true;
        single.beats[5].code = 3;
        single.beats[9].flagged = true;
        single.beats[9].code = 240;
        const PageGeometry g = PageGeometry::fromPanel(QSize(1200, 560), 77);
        const QImage page = paintPageView(syntheticPage(5, single), g, 1.0, 0, true);
        QVERIFY(page.save(shotDir() + QStringLiteral("/pageview-single.png")));
        const QImage three = paintPageView(syntheticPage(3, single), g, 1.0, 1500, true);
        QVERIFY(three.save(shotDir() + QStringLiteral("/pageview-three.png")));
        // At X4 the 1 mV R waves run on over the row above.
        const QImage x4 = paintPageView(syntheticPage(5, single), g, gainFactor(5), 0, true);
        QVERIFY(x4.save(shotDir() + QStringLiteral("/pageview-single-x4.png")));
        QCOMPARE(page.width(), 36 + g.rowWidth);
        QCOMPARE(at(page, 36, g.rowTop[0]), Colours().grid);
    }
};

QTEST_GUILESS_MAIN(TstEcgPaint)
#include "tst_ecgpaint.moc"
