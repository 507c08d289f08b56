// Fill runs of live records are "no signal": the viewer draws them as a blank band with a
// small mark, never as a trace, and the EDF+ export names each with its duration.
#include "common/lebytes.h"
#include "export/edfwriter.h"
#include "export/recordexport.h"
#include "import/pageblock.h"
#include "import/recordfile.h"
#include "spo2/hrv.h"
#include "viewer/ecgpaint.h"
#include "wireless/monitorpainting.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace mirvale;

namespace {

// A live ECG word stream with a fill run of `count` zero words from `first`.
std::vector<quint16> liveWords(int total, int first, int count)
{
    // A sine of amplitude 150 around 512 stays between 362 and 662, so no word outside the fill
    // run is zero.
    std::vector<quint16> words(static_cast<size_t>(total));
    for (int i = 0; i < total; ++i)
        words[static_cast<size_t>(i)] = static_cast<quint16>(512 + std::lround(150 * std::sin(0.05 * i)));
    // The run is cut at `total`; liveWords(1500, 1200, 300) zeroes words 1200 to 1499.
    for (int i = first; i < first + count && i < total; ++i)
        words[static_cast<size_t>(i)] = 0;
    return words;
}

} // namespace

// Each test checks one consumer of fill runs: run detection, the row painter, the EDF+ export, the
// monitor strip and the HRV figures.
class TstFillRuns : public QObject
{
    Q_OBJECT

private slots:
    void fillRunsFound_data();
    void fillRunsFound();
    void rowDrawsFillAsBlankBand();
    void edfNamesEachGap();
    void monitorStripShowsGapAsBlankBand();
    void hrvLeavesOutIntervalsAcrossFill();
};

void TstFillRuns::fillRunsFound_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("runs");
    QTest::newRow("one fill unit") << 300 << 25 << 1;
    // Together with the row above, this puts the smallest fill run at 25 zero words: 24 give no
    // run.
    QTest::newRow("a few zero samples are not fill") << 300 << 24 << 0;
    QTest::newRow("to the end of the row") << 1200 << 300 << 1;
    QTest::newRow("none") << 0 << 0 << 0;
}

void TstFillRuns::fillRunsFound()
{
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(int, runs);
    // Searches words 0 to 1499, the whole stream, so a run reaching the end is still reported.
    const auto found = ecgpaint::fillRuns(liveWords(1500, first, count), 0, 1499);
    QCOMPARE(int(found.size()), runs);
    if (runs == 1) {
        QCOMPARE(found.front().first, first);
        QCOMPARE(found.front().count, count);
    }
}

void TstFillRuns::rowDrawsFillAsBlankBand()
{
    const ecgpaint::Colours colours;
    const QSize size(751, 106);
    QImage image(size, QImage::Format_RGB32);
    {
        QPainter p(&image);
        ecgpaint::drawRowGrid(p, size, colours);
        ecgpaint::drawRowTrace(p, size, liveWords(1500, 600, 300), 1.0, 0, {}, colours);
    }
    const int left = ecgpaint::rowTraceX(600, size.width());
    const int right = ecgpaint::rowTraceX(900, size.width());
    int trace = 0, grid = 0, mark = 0;
    // Columns within 2 pixels of the band's edges are skipped, so the edges where trace meets band
    // are not counted.
    for (int x = left + 2; x <= right - 2; ++x) {
        for (int y = 0; y < size.height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            trace += c == colours.trace ? 1 : 0;
            grid += c == colours.grid ? 1 : 0;
            // A grey pixel darker than 230 in each channel counts as part of the mark.
            mark += (c.red() == c.green() && c.green() == c.blue() && c.red() < 230) ? 1 : 0;
        }
    }
    QCOMPARE(trace, 0); // no trace through the gap, not even along the bottom edge
    QCOMPARE(grid, 0);  // a blank band, not paper
    QVERIFY(mark > 10); // the "no signal" mark
    // Before and after the band the ECG is drawn.
    int before = 0, after = 0;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < left - 2; ++x)
            before += image.pixelColor(x, y) == colours.trace ? 1 : 0;
        for (int x = right + 2; x < size.width(); ++x)
            after += image.pixelColor(x, y) == colours.trace ? 1 : 0;
    }
    QVERIFY(before > 100);
    QVERIFY(after > 100);
}

void TstFillRuns::edfNamesEachGap()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("20260203-1.dat"));
    // Two live pages: a 4-s gap across the page boundary, a 1-s gap in the second page.
    std::vector<quint16> words = liveWords(9000, 4400, 600);
    for (int i = 6000; i < 6150; ++i)
        words[static_cast<size_t>(i)] = 0;
    for (int k = 0; k < 2; ++k) {
        PageBlock page = PageBlock::forMode(5);
        page.header.setDateTime(QDateTime(QDate(2026, 2, 3), QTime(10, 0)).addSecs(30 * k));
        page.header.family = 11;
        page.header.recordType = 1;
        page.header.mode = 5;
        for (int i = 0; i < kSamplesPerPage; ++i)
            le::put16(page.samples, 2 * i, words[static_cast<size_t>(k * kSamplesPerPage + i)]);
        QString error;
        QVERIFY2(recordfile::appendBlock(path, encodePageBlock(page), kSingleLeadBlockSize, &error), qPrintable(error));
    }
    ExportSource source;
    source.record.CureNo = 1;
    source.record.IndexNo = 1;
    source.record.StarTime = QDateTime(QDate(2026, 2, 3), QTime(10, 0));
    source.record.CLTime = 60;
    source.record.Mode = 5;
    source.record.TFileName = QStringLiteral("20260203-1");
    source.record.DeviceType = 11;
    source.recordFile = path;
    source.patient = {QStringLiteral("W-1"), QStringLiteral("Wen"), 1, 40.0};
    const QString target = dir.filePath(QStringLiteral("out.edf"));
    const auto written = edf::writeFile(source, target, {}, {});
    QVERIFY2(written, written ? "" : qPrintable(written.error().message));

    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Every TAL "+onset\x15duration\x14Signal gap\x14".
    QStringList gaps;
    const QByteArray tail = QByteArray("\x14") + edf::kSignalGapText + '\x14';
    for (qsizetype at = bytes.indexOf(tail); at >= 0; at = bytes.indexOf(tail, at + 1)) {
        // The '+' found backwards from the tail starts the onset. Replacing \x15 with a space
        // turns "+29.3333\x154" into "+29.3333 4", and the gaps are listed in file order.
        const qsizetype plus = bytes.lastIndexOf('+', at);
        gaps << QString::fromLatin1(bytes.mid(plus, at - plus)).replace(QLatin1Char('\x15'), QLatin1Char(' '));
    }
    QCOMPARE(gaps, (QStringList{QStringLiteral("+29.3333 4"), QStringLiteral("+40 1")}));
}

void TstFillRuns::monitorStripShowsGapAsBlankBand()
{
    MonitorStrips strips;
    strips.resize(QSize(1001, 500));
    std::vector<int> values;
    for (const quint16 w : liveWords(1200, 450, 300))
        values.push_back(w);
    // As the live display gets them: in small pieces.
    for (size_t at = 0; at < values.size(); at += 25)
        strips.addValues(std::vector<int>(values.begin() + at, values.begin() + std::min(values.size(), at + 25)));
    const QImage &image = strips.image();
    const QRect strip(0, 1, strips.geometry().width, strips.geometry().height);
    // Sample indices map to x linearly across the strip's width, as in the row test.
    const int left = std::lround(450.0 * strip.width() / monitor::kStripSamples);
    const int right = std::lround(750.0 * strip.width() / monitor::kStripSamples);
    int wave = 0, grid = 0, mark = 0;
    for (int x = left + 2; x <= right - 2; ++x) {
        for (int y = strip.top(); y < strip.top() + strip.height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            wave += c == monitor::kWaveColor ? 1 : 0;
            grid += c == monitor::kGridColor ? 1 : 0;
            mark += (c.red() == c.green() && c.green() == c.blue() && c.red() < 230) ? 1 : 0;
        }
    }
    QCOMPARE(wave, 0);
    QCOMPARE(grid, 0);
    QVERIFY(mark > 10);
}

void TstFillRuns::hrvLeavesOutIntervalsAcrossFill()
{
    // Beats every 150 samples (1 s); a fill run of 30 samples between two of them.
    std::vector<quint16> words(4500, 512);
    // Words with 0x8000 set mark beats: 75, 225, … 4425 give 30 beats and 29 intervals of 150
    // samples.
    for (int i = 75; i < 4500; i += 150)
        words[static_cast<size_t>(i)] |= 0x8000;
    const HrvPage page{46000.0, words.data(), 4500, 1};
    const HrvFigures whole = computeHrv({page});
    QCOMPARE(whole.nnCount, 29);
    // The fill lies between the beats at 2025 and 2175, so only that one interval is lost. Each
    // remaining interval is still 150 samples, giving a mean of 1000 ms.
    for (int i = 2100; i < 2130; ++i)
        words[static_cast<size_t>(i)] = 0;
    const HrvFigures gap = computeHrv({page});
    QCOMPARE(gap.nnCount, 28); // the interval across the fill is not an NN interval
    QCOMPARE(gap.meanNn, 1000.0);
}

QTEST_MAIN(TstFillRuns)
#include "tst_fillruns.moc"
