// The report pages as paper: page counts read back from the PDF, pixels of a rendered page,
// printing through a printer in PDF mode, JPEG pictures and refused writes.
#include "common/fileutil.h"
#include "reportfixture.h"
#include "reports/reportpages.h"
#include "viewer/ecgpaint.h"

#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>
#include <cerrno>

using namespace mirvale;
using namespace mirvale::test;

namespace {

// The number of page objects of a PDF.
int pdfPageCount(const QByteArray &pdf)
{
    // The negative lookahead skips "/Type /Pages", the page tree node, so only leaf page objects
    // are counted, with or without whitespace between the two names. Latin-1 turns each byte into
    // one character, so binary streams in the PDF cannot break the conversion.
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?!s)"));
    int n = 0;
    for (auto it = page.globalMatch(QString::fromLatin1(pdf)); it.hasNext(); it.next())
        ++n;
    return n;
}

// Returns an empty array when the file cannot be opened. The caller's "%PDF-" and page-count
// checks then fail as ordinary test failures.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each RGB channel is compared on its own and alpha is ignored. With the default tolerance of 24,
// the pixel (200, 200, 200) matches the colour (220, 180, 210), because the differences are 20, 20
// and 10.
bool near(QRgb a, const QColor &b, int tolerance = 24)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance &&
           std::abs(qBlue(a) - b.blue()) <= tolerance;
}

// Whether a pixel of the colour lies within `radius` pixels of (x, y).
bool colourAround(const QImage &image, double x, double y, const QColor &colour, int radius = 2)
{
    // Scans a (2·radius+1)-square centred on the rounded point, which is 25 pixels at radius 2,
    // and stops at the first match. Points off the image are skipped, so near an edge only the
    // inner neighbours are tested.
    for (int dx = -radius; dx <= radius; ++dx)
        for (int dy = -radius; dy <= radius; ++dy) {
            const QPoint p(qRound(x) + dx, qRound(y) + dy);
            if (image.rect().contains(p) && near(image.pixel(p), colour))
                return true;
        }
    return false;
}

// toAlignedRect rounds the area outward to whole pixels, and the intersection clips it to the
// image. An area partly off the page counts only what lies on it, and one wholly off counts 0.
// Dark means a grey value below 128.
int darkPixels(const QImage &image, const QRectF &area)
{
    int n = 0;
    const QRect r = area.toAlignedRect().intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                ++n;
    return n;
}

} // namespace

// Each test builds its own ReportFixture and record, so tests share nothing but the output
// directory.
class TstReportPages : public QObject
{
    Q_OBJECT

private:
    // Holds the files the tests write. File names carry the test or data tag, so rows never
    // overwrite each other's output.
    QTemporaryDir m_out;

    // Opens the record, prepares the report content for the kind, then builds the paged document
    // over shared, const ownership of that content. On either failure it logs the message and
    // returns a default document, so the caller's page-count comparison fails with the reason in
    // the log.
    reportpage::Document document(ReportFixture &f, ReportKind kind, int cure)
    {
        const Expected<ViewerResults> v = f.open(cure);
        if (!v) {
            qWarning() << v.error().message;
            return {};
        }
        auto content = prepareReport(kind, *v, f.environment());
        if (!content) {
            qWarning() << content.error().message;
            return {};
        }
        return reportpage::Document::build(std::make_shared<const ReportContent>(std::move(*content)));
    }

private slots:
    // Columns per row: the report kind, the record mode, the page count given to addPagedRecord,
    // whether SpO2 data is added, and the printed pages expected. For example, 7 single-lead pages
    // print on 1 page, while 16 need 2.
    void pdfPageCounts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("pages");
        QTest::addColumn<bool>("spo2");
        QTest::addColumn<int>("printed");
        QTest::newRow("all pages, 7 single-lead pages") << int(ReportKind::AllPages) << 5 << 7 << false << 1;
        QTest::newRow("all pages, 16 single-lead pages") << int(ReportKind::AllPages) << 5 << 16 << false << 2;
        QTest::newRow("all pages, mode 3 with 6 pages") << int(ReportKind::AllPages) << 3 << 6 << false << 2;
        QTest::newRow("desaturation, 31 events") << int(ReportKind::Desaturation) << 5 << 31 << true << 2;
        QTest::newRow("waveform page, three-lead") << int(ReportKind::WavePage) << 3 << 2 << false << 3;
        QTest::newRow("waveform page, single-lead") << int(ReportKind::WavePage) << 5 << 2 << false << 1;
        QTest::newRow("analysis") << int(ReportKind::Analysis) << 5 << 3 << false << 1;
        QTest::newRow("arrhythmia events") << int(ReportKind::Events) << 5 << 3 << false << 1;
        QTest::newRow("SpO2") << int(ReportKind::Spo2) << 5 << 3 << true << 1;
    }
    // Three counts must agree with the row's printed value: the document's own page count, its
    // expected count, and the page objects found in the PDF written from it.
    void pdfPageCounts()
    {
        QFETCH(int, kind);
        QFETCH(int, mode);
        QFETCH(int, pages);
        QFETCH(bool, spo2);
        QFETCH(int, printed);
        ReportFixture f;
        QVERIFY(f.startWithPatient(2));
        const int cure = f.addPagedRecord(mode, pages, 13, spo2);
        const reportpage::Document doc = document(f, static_cast<ReportKind>(kind), cure);
        QCOMPARE(doc.pageCount(), printed);
        QCOMPARE(doc.expectedPages(), printed);
        // The data tag names the file, so every row keeps its own PDF.
        const QString path = m_out.filePath(QStringLiteral("report-%1.pdf").arg(QTest::currentDataTag()));
        const Expected<int> written = reportpage::writePdf(doc, path);
        // The ternary reads error() only when the write failed. On success the message is an empty
        // string.
        QVERIFY2(written, written ? "" : qPrintable(written.error().message));
        const QByteArray pdf = readAll(path);
        QVERIFY(pdf.startsWith("%PDF-"));
        QCOMPARE(pdfPageCount(pdf), printed);
    }

    // A page rendered at one pixel per quarter millimetre: the paper grid in the viewer's colour
    // on its 5 mm lines, the trace in the trace colour where the baseline runs, the header filled.
    void renderedWavePage()
    {
        ReportFixture f;
        QVERIFY(f.startWithPatient(2));
        const int cure = f.addPagedRecord(5, 1);
        const reportpage::Document doc = document(f, ReportKind::WavePage, cure);
        QCOMPARE(doc.pageCount(), 1);
        // pixelsPerUnit turns layout units into pixels at 4 pixels per mm. An A4 landscape page of
        // 297 × 210 mm therefore renders at 1188 × 840 pixels.
        const double pixelsPerUnit = 4.0 / reportpage::kUnitsPerMm; // 4 pixels per mm
        const QImage page = reportpage::renderPage(doc, 0, pixelsPerUnit);
        QCOMPARE(page.width(), qRound(297 * 4.0));
        QCOMPARE(page.height(), qRound(210 * 4.0));
        const ecgpaint::Colours colours;
        // The first strip's top left: band (38, 138) + element (38, 16) layout units.
        const double left = (38 + 38) * pixelsPerUnit;
        const double top = (138 + 16) * pixelsPerUnit;
        // 5 mm lines every 20 pixels; between two beats near the top of the strip no trace runs.
        for (int k = 1; k < 50; k += 7)
            QVERIFY2(colourAround(page, left + 20 * k, top + 3, colours.grid, 1), qPrintable(QString::number(k)));
        // The strip's left edge is itself a grid line; this probes it 70 pixels down.
        QVERIFY(colourAround(page, left, top + 70, colours.grid, 1));
        // The baseline (512) sits 162 of 350 counts up the 141-pixel strip: row 76 from its top.
        const int baselineRow = 141 - qRound(162 * 141 / 350.0);
        // The samples are spread along the row. Each x comes from ecgpaint::rowTraceX with the
        // same second argument, and a trace pixel is accepted within 2 pixels.
        for (const int sample : {20, 400, 760, 1100}) {
            const double x = left + ecgpaint::rowTraceX(sample, 1001);
            QVERIFY2(colourAround(page, x, top + baselineRow, colours.trace, 2), qPrintable(QString::number(sample)));
        }
        // 10 mm per mV: the R wave (1 mV) of the beat at sample 60 reaches 40 pixels above the baseline.
        const double rx = left + ecgpaint::rowTraceX(60, 1001);
        // At 4 pixels per mm, 40 pixels is the 10 mm that 1 mV reaches.
        QVERIFY(colourAround(page, rx, top + baselineRow - 40, colours.trace, 2));
        // Header value boxes hold text: the ID and the patient's name.
        QVERIFY(darkPixels(page, QRectF((38 + 70) * pixelsPerUnit, (38 + 43) * pixelsPerUnit, 30 * pixelsPerUnit,
                                        14 * pixelsPerUnit)) > 10);
        // The second box is 73 units down and 50 units wide. More than 10 dark pixels in it counts
        // as text being present.
        QVERIFY(darkPixels(page, QRectF((38 + 70) * pixelsPerUnit, (38 + 73) * pixelsPerUnit, 50 * pixelsPerUnit,
                                        14 * pixelsPerUnit)) > 10);
        // The title is centred over the page.
        QVERIFY(darkPixels(page, QRectF(page.width() / 2 - 60, (38 + 3) * pixelsPerUnit, 120, 30 * pixelsPerUnit)) >
                50);
        // The top 40 pixels, i.e. 10 mm, must hold no pixel darker than grey 128.
        QCOMPARE(darkPixels(page, QRectF(0, 0, page.width(), 10 * 4)), 0); // the top margin stays white
    }

    // The test never sets an orientation, so the landscape checked at the end must come from
    // paintPages.
    void printsToPdfPrinter()
    {
        ReportFixture f;
        QVERIFY(f.startWithPatient(2));
        // Mode 3 with 2 pages prints on 3 pages, matching the three-lead row of pdfPageCounts.
        const int cure = f.addPagedRecord(3, 2);
        const reportpage::Document doc = document(f, ReportKind::WavePage, cure);
        QCOMPARE(doc.pageCount(), 3);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString path = m_out.filePath(QStringLiteral("printed.pdf"));
        printer.setOutputFileName(path);
        printer.setFullPage(true);
        // Paints pages 1 to 2 of the 3 and returns how many it painted. The file must then hold
        // exactly that many page objects.
        const Expected<int> painted = reportpage::paintPages(printer, doc, 1, 2);
        QVERIFY2(painted, painted ? "" : qPrintable(painted.error().message));
        QCOMPARE(*painted, 2);
        const QByteArray pdf = readAll(path);
        QCOMPARE(pdfPageCount(pdf), 2);
        QCOMPARE(printer.pageLayout().orientation(), QPageLayout::Landscape);
    }

    // Skipped when pdftotext is not on the PATH. Otherwise the PDF's text must be extractable,
    // both CJK and Latin.
    void pdfTextCanBeSearched()
    {
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        if (pdftotext.isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        ReportFixture f;
        QVERIFY(f.startWithPatient(1)); // Chinese
        const int cure = f.addPagedRecord(5, 3);
        const QString path = m_out.filePath(QStringLiteral("analysis-zh.pdf"));
        QVERIFY(reportpage::writePdf(document(f, ReportKind::Analysis, cure), path));
        QProcess p;
        // The "-" argument sends the extracted text to standard output, which is read after
        // waiting at most 30 seconds.
        p.start(pdftotext, {path, QStringLiteral("-")});
        QVERIFY(p.waitForFinished(30000));
        const QString text = QString::fromUtf8(p.readAllStandardOutput());
        // (A few CJK characters share their glyph with a radical and come back as the radical,
        // so the check takes characters that do not.)
        QVERIFY2(text.contains(QStringLiteral("分析报告")), qPrintable(text.left(400)));
        QVERIFY(text.contains(QStringLiteral("姓名")));
        QVERIFY(text.contains(QStringLiteral("Ann Lee")));
        QVERIFY(text.contains(QStringLiteral("P-1")));
    }

    // Writes page 0 at scale 1.5. The file must start with the JPEG start-of-image bytes FF D8 and
    // decode to the page size times 1.5, as rounded by toSize.
    void jpegOfAPage()
    {
        ReportFixture f;
        QVERIFY(f.startWithPatient(2));
        const int cure = f.addPagedRecord(5, 3, 13, true);
        const reportpage::Document doc = document(f, ReportKind::Spo2, cure);
        const QString path = m_out.filePath(QStringLiteral("spo2.jpg"));
        QVERIFY(reportpage::writeJpeg(doc, 0, 1.5, path));
        const QByteArray bytes = readAll(path);
        QVERIFY(bytes.startsWith("\xFF\xD8"));
        QImage image;
        QVERIFY(image.loadFromData(bytes, "JPG"));
        QCOMPARE(image.size(), (doc.pageSize() * 1.5).toSize());
        // The SpO2 document here has one page, so index 1 is refused.
        QVERIFY(!reportpage::writeJpeg(doc, 1, 1.0, path)); // no second page
    }

    // fault is the error code the write hook injects, where 0 means a read-only directory instead.
    // reason is text the message must contain; when it is empty, that check is skipped.
    void failedWritesLeaveNoFile_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("disk full") << ENOSPC << "disk is full";
        QTest::newRow("unwritable directory") << 0 << "";
    }
    void failedWritesLeaveNoFile()
    {
        QFETCH(int, fault);
        QFETCH(QString, reason);
        ReportFixture f;
        QVERIFY(f.startWithPatient(2));
        const int cure = f.addPagedRecord(5, 2);
        const reportpage::Document doc = document(f, ReportKind::AllPages, cure);
        QTemporaryDir dir;
        QString target = dir.filePath(QStringLiteral("report.pdf"));
        // The hook returns the fault for every path, size and stage, so each write fails.
        if (fault) {
            setWriteFaultHook([fault](const QString &, qint64, WriteStage) { return fault; });
        } else {
            // Leaves the owner only read and execute rights. If the directory still reports
            // writable, the case cannot be tested and is skipped.
            QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
            if (QFileInfo(dir.path()).isWritable())
                QSKIP("the test runs with rights that ignore directory permissions");
        }
        const Expected<int> pdf = reportpage::writePdf(doc, target);
        const Expected<bool> jpg = reportpage::writeJpeg(doc, 0, 1.0, dir.filePath(QStringLiteral("report.jpg")));
        // Hook and permissions are restored before any QVERIFY. A failing check returns early and
        // would otherwise leave later tests failing writes, and leave the directory read-only for
        // its own removal.
        setWriteFaultHook(nullptr);
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(!pdf);
        QVERIFY(!jpg);
        QVERIFY2(pdf.error().message.contains(QStringLiteral("report.pdf")), qPrintable(pdf.error().message));
        if (!reason.isEmpty())
            QVERIFY2(pdf.error().message.contains(reason), qPrintable(pdf.error().message));
        // Hidden files are listed too, so a partial or temporary file left by either write also
        // fails the test.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
};

QTEST_MAIN(TstReportPages)
#include "tst_reportpages.moc"
