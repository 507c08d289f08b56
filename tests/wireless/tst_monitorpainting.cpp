// The monitor's drawing rules: display values, strip geometry and mapping, the strip sweep,
// the battery levels, the preview, and the pacing of bursts into an even sweep.
#include "wireless/monitorpainting.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

using namespace mirvale;
using namespace mirvale::monitor;

// Qt Test runs each private slot as a test; a slot ending in _data fills rows that the slot of the
// same name reads back with QFETCH, once per row.
class TstMonitorPainting : public QObject
{
    Q_OBJECT

private slots:
    void displayValues_data();
    void displayValues();
    void rows_data();
    void rows();
    void geometry_data();
    void geometry();
    void stripsSweepAndRestart();
    void resizeRedrawsHistory();
    void batteryLevels_data();
    void batteryLevels();
    void previewShowsGaps();
    void pacerSpreadsBursts();
};

// The rows expect the low byte plus the low nibble of the high byte as a 12-bit word, divided by
// four with halves rounded to even; the high nibble never counts, so 0xF8 acts as 0x08.
void TstMonitorPainting::displayValues_data()
{
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("value");
    // 0x0800 = 2048, and 2048 / 4 = 512, the baseline.
    QTest::newRow("baseline") << 0x00 << 0x08 << 512;
    QTest::newRow("top nibble ignored") << 0x00 << 0xF8 << 512;
    QTest::newRow("half rounds to even, down") << 0x02 << 0x08 << 512; // 2050/4 = 512.5
    QTest::newRow("half rounds to even, up") << 0x06 << 0x08 << 514;   // 2054/4 = 513.5
    // 0x0FFF = 4095 gives 1023.75, which rounds up to 1024.
    QTest::newRow("maximum") << 0xFF << 0x0F << 1024;
    QTest::newRow("zero") << 0x00 << 0x00 << 0;
}

void TstMonitorPainting::displayValues()
{
    QFETCH(int, low);
    QFETCH(int, high);
    QFETCH(int, value);
    // The columns are int, so the bytes are narrowed to quint8 before the call.
    QCOMPARE(displayValue(quint8(low), quint8(high)), value);
}

// The rows fit y = value - 350 clamped to 0..350 and row = H - y * H / 350; 100 display units make
// 1 mV, as the 512 and 612 rows show.
void TstMonitorPainting::rows_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("row");
    // A display value of 0 is a gap and maps to -1, meaning no row at all.
    QTest::newRow("gap") << 0 << 175 << -1;
    QTest::newRow("baseline") << 512 << 175 << 175 - 81;  // y = 162, 162 * 175 / 350 = 81
    // 262 * 175 / 350 = 131, so the row is 175 - 131 = 44.
    QTest::newRow("1 mV up") << 612 << 175 << 175 - 131;  // y = 262
    QTest::newRow("clipped top") << 1000 << 175 << 0;     // y = 350
    QTest::newRow("clipped bottom") << 300 << 175 << 174; // y = 0 gives H, shown at H - 1
}

void TstMonitorPainting::rows()
{
    QFETCH(int, value);
    QFETCH(int, height);
    QFETCH(int, row);
    QCOMPARE(pixelRow(value, height), row);
}

// Each row gives the largest column for which geometry() holds: 50 * column + 1 within the width,
// and 21 * column + 6 (third top plus one strip height) within the height.
void TstMonitorPainting::geometry_data()
{
    QTest::addColumn<QSize>("panel");
    QTest::addColumn<int>("column");
    // For 400 rows, column 18 needs 21 * 18 + 6 = 384 rows, while column 19 would need 405.
    QTest::newRow("wide panel, height decides") << QSize(1260, 400) << 18; // (398/3*250/35)/50
    // Here 50 * 20 + 1 = 1001 fills the width exactly, while the height would allow far more.
    QTest::newRow("tall panel, width decides") << QSize(1001, 2000) << 20;
    QTest::newRow("too small") << QSize(40, 40) << 0;
}

void TstMonitorPainting::geometry()
{
    QFETCH(QSize, panel);
    QFETCH(int, column);
    const StripGeometry g = StripGeometry::forPanel(panel);
    QCOMPARE(g.column, column);
    // A zero column means no strip fits, so the sizes are not checked.
    if (column == 0)
        return;
    QCOMPARE(g.width, 50 * column + 1);
    QCOMPARE(g.height, 7 * column + 1);
    // The tops are spaced by height + 1, which leaves one blank row above the first strip and
    // between each pair.
    QCOMPARE(g.tops[0], 1);
    QCOMPARE(g.tops[1], 7 * column + 3);
    QCOMPARE(g.tops[2], 14 * column + 5);
    QVERIFY(g.tops[2] + g.height <= panel.height());
    QVERIFY(g.width <= panel.width());
}

// At 1001 x 600 the width decides, as in the tall-panel row, so column is 20 and the strips are
// 1001 pixels wide.
void TstMonitorPainting::stripsSweepAndRestart()
{
    MonitorStrips strips;
    strips.resize(QSize(1001, 600));
    QVERIFY(!strips.image().isNull());
    const QRect first = strips.addValues(std::vector<int>(1499, 612));
    QVERIFY(!first.isEmpty());
    QCOMPARE(strips.rowIndex(), 1);
    QCOMPARE(strips.rowSamples(), 1499);
    // 1499 samples on a strip move the next ones to the following strip.
    strips.addValues({612});
    QCOMPARE(strips.rowIndex(), 2);
    QCOMPARE(strips.rowSamples(), 1);
    const QPoint pen = strips.penPosition();
    // The pen lies inside strip 2, and its pixel already has the wave colour.
    QVERIFY(pen.y() > strips.geometry().tops[1] && pen.y() < strips.geometry().tops[2]);
    QCOMPARE(strips.image().pixelColor(pen), kWaveColor);
    // Beyond the third strip the display starts empty at strip 1.
    strips.addValues(std::vector<int>(1499 + 1500, 612));
    QCOMPARE(strips.rowIndex(), 3);
    strips.addValues({612, 612});
    QCOMPARE(strips.rowIndex(), 1);
    QCOMPARE(strips.rowSamples(), 2);
    // y3 is the row a 612 trace takes inside the third strip; after the restart the strips start
    // empty, so x = 500 there no longer shows the wave colour.
    const int y3 = strips.geometry().tops[2] + pixelRow(612, strips.geometry().height - 1);
    QVERIFY(strips.image().pixelColor(500, y3) != kWaveColor);
}

void TstMonitorPainting::resizeRedrawsHistory()
{
    MonitorStrips strips;
    strips.resize(QSize(1001, 600));
    std::vector<int> wave(2000);
    for (size_t i = 0; i < wave.size(); ++i)
        wave[i] = (i / 40) % 2 ? 612 : 512;
    strips.addValues(wave);
    // Resizing keeps the sample counters and draws the kept samples again with the geometry of the
    // new size.
    strips.resize(QSize(751, 500));
    QCOMPARE(strips.rowIndex(), 2);
    QCOMPARE(strips.rowSamples(), 500);
    const auto &g = strips.geometry();
    // Counts the wave-coloured pixels over the rectangle of the second strip.
    const int greenAt = [&] {
        int n = 0;
        for (int y = g.tops[1]; y < g.tops[1] + g.height; ++y)
            for (int x = 0; x < g.width; ++x)
                n += strips.image().pixelColor(x, y) == kWaveColor ? 1 : 0;
        return n;
    }();
    QVERIFY(greenAt > 100); // the second strip was drawn again from the history
}

void TstMonitorPainting::batteryLevels_data()
{
    QTest::addColumn<int>("millivolts");
    QTest::addColumn<int>("level");
    // Each threshold is tested on both sides: up to 2400 mV is level 0, up to 2600 level 1, up to
    // 2800 level 2, and anything above is level 3.
    QTest::newRow("2400") << 2400 << 0;
    QTest::newRow("2401") << 2401 << 1;
    QTest::newRow("2600") << 2600 << 1;
    QTest::newRow("2601") << 2601 << 2;
    QTest::newRow("2800") << 2800 << 2;
    QTest::newRow("2801") << 2801 << 3;
}

void TstMonitorPainting::batteryLevels()
{
    QFETCH(int, millivolts);
    QFETCH(int, level);
    QCOMPARE(batteryLevelOfVoltage(millivolts), level);
}

void TstMonitorPainting::previewShowsGaps()
{
    QByteArray bytes;
    for (int i = 0; i < kSegmentSamples; ++i) {
        const int v = (i >= 1000 && i < 2000) ? 0 : 2448; // 1 mV above the baseline, a gap in between
        // Each sample goes in as two bytes, low byte first: 2448 becomes 0x90 then 0x09, which
        // displays as 2448 / 4 = 612.
        bytes.append(char(v & 0xFF)).append(char(v >> 8));
    }
    QImage image(750, 35, QImage::Format_RGB32);
    QPainter p(&image);
    paintSegmentPreview(p, image.size(), bytes, true);
    p.end();
    // The row of the 612 level in a 35-pixel preview; x = 100 and x = 600 lie before and after the
    // gap.
    const int row = pixelRow(612, 35);
    QCOMPARE(image.pixelColor(100, row), kPreviewTrace);
    // Inside the gap: a blank band, neither paper nor trace.
    QCOMPARE(image.pixelColor(250, row), QColor(Qt::white));
    QVERIFY(image.pixelColor(250, row) != kPreviewBackground);
    QCOMPARE(image.pixelColor(600, row), kPreviewTrace);
    // The preview keeps the 750 : 35 shape: at 20 rows the width is 20 * 750 / 35 = 428.57, kept
    // as 428, and a 750-wide area caps the height at 35.
    QCOMPARE(previewSize(QSize(1000, 20)), QSize(428, 20));
    QCOMPARE(previewSize(QSize(750, 400)), QSize(750, 35));
}

void TstMonitorPainting::pacerSpreadsBursts()
{
    SweepPacer pacer;
    pacer.push(std::vector<int>(100, 1)); // one packet: two thirds of a second
    int frames = 0;
    int drawn = 0;
    // The cap of 100 frames ends the loop if the pacer stalls; 100 samples in two thirds of a
    // second is 150 per second, so a 33 ms frame gets about 4.95 samples.
    while (drawn < 100 && frames < 100) {
        const auto part = pacer.take(33);
        QVERIFY(part.size() <= 6);
        drawn += static_cast<int>(part.size());
        ++frames;
    }
    QCOMPARE(drawn, 100);
    QVERIFY(frames >= 19); // spread over about 20 frames
    // Once the burst is drawn nothing is left, however long the frame.
    QCOMPARE(pacer.take(1000).size(), size_t(0));
    // A backlog beyond a second is caught up at once, leaving one second.
    pacer.push(std::vector<int>(600, 1));
    // The whole excess above kCatchUpSamples comes out in one take, whatever the frame length.
    QCOMPARE(pacer.take(33).size(), size_t(600 - SweepPacer::kCatchUpSamples));
    QCOMPARE(pacer.backlog(), SweepPacer::kCatchUpSamples);
}

QTEST_MAIN(TstMonitorPainting)
#include "tst_monitorpainting.moc"
