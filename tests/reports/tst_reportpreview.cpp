// The print preview: page navigation, zoom steps, printing switched by the printers present,
// pictures and PDFs saved from it, and the switch between the two SpO2 reports.
#include "reportfixture.h"
#include "reports/ui/reportlauncher.h"
#include "reports/ui/tform_repic.h"
#include "settings/ui/messages.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPrinter>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QToolBar>
#include <QtTest>

using namespace mirvale;
using namespace mirvale::test;

namespace {

// Same page-object count as used for the other reports, but read from a path. It returns -1 when
// the file cannot be opened, which is distinct from a PDF with 0 pages.
int pdfPageCount(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?!s)"));
    int n = 0;
    for (auto it = page.globalMatch(QString::fromLatin1(f.readAll())); it.hasNext(); it.next())
        ++n;
    return n;
}

// Searches all descendants for an action with that object name and returns null when there is
// none.
QAction *action(QWidget *w, const char *name)
{
    return w->findChild<QAction *>(QString::fromLatin1(name));
}

} // namespace

// Drives the preview window through its click slots and accessors, without real clicks. Message
// boxes are answered through Messages.
class TstReportPreview : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_out;

    // Builds the document through ReportLauncher with no parent. It returns an empty document,
    // without logging, when the record cannot be opened or the launcher gives none.
    reportpage::Document document(ReportFixture &f, ReportKind kind, int cure)
    {
        const Expected<ViewerResults> v = f.open(cure);
        if (!v)
            return {};
        ReportLauncher launcher(*f.ctx, nullptr);
        auto doc = launcher.document(kind, *v);
        return doc ? *doc : reportpage::Document{};
    }

private slots:
    // Unattended mode is set once for the whole run. cleanup runs after every test and clears the
    // answerer and the message history, so history().last() in a test only sees that test's
    // messages.
    void initTestCase() { Messages::setUnattended(true); }
    void cleanup()
    {
        Messages::setAnswerer(nullptr);
        Messages::clearHistory();
    }

    void navigationWrapsAround()
    {
        ReportFixture f;
        QVERIFY(f.startWithPatient(2));
        const int cure = f.addPagedRecord(3, 2);
        TForm_RePic preview(f.ctx->lang, f.ctx->dir);
        // The second argument says whether a printer is present. Here it is true, so printing is
        // still enabled at the end; onePageReportHasNoPageText passes false and printing is off.
        preview.setReport(document(f, ReportKind::WavePage, cure), true);
        QCOMPARE(preview.pageTotal(), 3);
        QCOMPARE(preview.pagesText(), QStringLiteral("1/3"));
        QVERIFY(action(&preview, "TBtn_Next")->isEnabled());
        // Two steps from page 1 reach page 3, the last page.
        preview.TBtn_NextClick();
        preview.TBtn_NextClick();
        QCOMPARE(preview.currentPage(), 3);
        preview.TBtn_NextClick(); // next on the last page shows page 1
        QCOMPARE(preview.currentPage(), 1);
        preview.TBtn_PrevClick(); // previous on page 1 shows the last page
        QCOMPARE(preview.currentPage(), 3);
        // The label shows "current/total" after the wrap back to the last page.
        QCOMPARE(preview.findChild<QLabel *>(QStringLiteral("lblPages"))->text(), QStringLiteral("3/3"));
        QVERIFY(preview.printEnabled());
    }

    void onePageReportHasNoPageText()
    {
        ReportFixture f;
        QVERIFY(f.startWithPatient(2));
        const int cure = f.addPagedRecord(5, 2);
        TForm_RePic preview(f.ctx->lang, f.ctx->dir);
        preview.setReport(document(f, ReportKind::WavePage, cure), false);
        QCOMPARE(preview.pageTotal(), 1);
        QCOMPARE(preview.pagesText(), QString());
        QVERIFY(!action(&preview, "TBtn_Prev")->isEnabled());
        QVERIFY(!action(&preview, "TBtn_Next")->isEnabled());
        // No printer: printing is off, saving is not.
        QVERIFY(!preview.printEnabled());
        QVERIFY(action(&preview, "ToolButton3")->isEnabled());
        QVERIFY(action(&preview, "ToolButtonPdf")->isEnabled());
    }

    // Each step multiplies the previous rounded value, not 100. Zooming in: 144 × 1.2 = 172.8
    // gives 173, then 207.6 gives 208, and 432 × 1.2 = 518.4 is capped at 500. Zooming out by 0.8:
    // 51.2 gives 51, 40.8 gives 41, and 11 × 0.8 = 8.8 is held at the floor of 10.
    void zoomSteps()
    {
        ReportFixture f;
        QVERIFY(f.startWithPatient(2));
        const int cure = f.addPagedRecord(5, 2);
        TForm_RePic preview(f.ctx->lang, f.ctx->dir);
        preview.setReport(document(f, ReportKind::Analysis, cure), true);
        // Resets to 100% so the sequence starts from a known zoom.
        preview.ToolButton1Click();
        QCOMPARE(preview.zoomText(), QStringLiteral("100%"));
        QList<int> in;
        for (int i = 0; i < 10; ++i) {
            preview.TBtn_ZoomInClick();
            in << preview.zoom();
        }
        QCOMPARE(in, (QList<int>{120, 144, 173, 208, 250, 300, 360, 432, 500, 500}));
        QCOMPARE(preview.zoomText(), QStringLiteral("500%"));
        preview.ToolButton1Click();
        QList<int> out;
        for (int i = 0; i < 11; ++i) {
            preview.TBtn_ZoomOutClick();
            out << preview.zoom();
        }
        QCOMPARE(out, (QList<int>{80, 64, 51, 41, 33, 26, 21, 17, 14, 11, 10}));
        preview.resize(1000, 700);
        preview.show();
        QVERIFY(QTest::qWaitForWindowExposed(&preview));
        // Fit is measured against the shown 1000 × 700 window, which must be exposed first. A
        // whole page fits between 10% and 100%, exclusive.
        preview.TBtn_ZoomToFitClick();
        QVERIFY(preview.zoom() > 10 && preview.zoom() < 100);
    }

    void savesPictureUnderOneJpgSuffix()
    {
        ReportFixture f;
        QVERIFY(f.startWithPatient(2));
        const int cure = f.addPagedRecord(5, 2);
        TForm_RePic preview(f.ctx->lang, f.ctx->dir);
        preview.setReport(document(f, ReportKind::WavePage, cure), true);
        preview.ToolButton1Click();
        // The chosen name carries the suffix twice, in different case. The file must appear under
        // a single ".jpg", and never under the name as chosen.
        const QString chosen = m_out.filePath(QStringLiteral("report.JPG.jpg"));
        const QString saved = m_out.filePath(QStringLiteral("report.jpg"));
        QVERIFY(preview.savePicture(chosen));
        QVERIFY(QFile::exists(saved));
        QVERIFY(!QFile::exists(chosen));
        QImage image;
        QVERIFY(image.load(saved, "JPG"));
        QCOMPARE(image.size(), QSize(1123, 794)); // the page at the preview's 100 %
        // An existing picture is replaced only on Yes.
        const qint64 size = QFileInfo(saved).size();
        // Zooms out before saving again, so the test expects a replaced file to differ in size
        // from the one kept.
        preview.TBtn_ZoomOutClick();
        // Declines the overwrite question. The file keeps its size, and the recorded question
        // starts with the native path and a space and contains the fExistRep text.
        Messages::setAnswerer([](const Messages::Shown &) { return QMessageBox::No; });
        QVERIFY(!preview.savePicture(chosen));
        QCOMPARE(QFileInfo(saved).size(), size);
        QVERIFY(Messages::history().last().text.contains(f.ctx->lang.text(QStringLiteral("fExistRep"))));
        QVERIFY(Messages::history().last().text.startsWith(QDir::toNativeSeparators(saved) + QLatin1Char(' ')));
        Messages::setAnswerer([](const Messages::Shown &) { return QMessageBox::Yes; });
        QVERIFY(preview.savePicture(chosen));
        QVERIFY(QFileInfo(saved).size() != size);
    }

    // "all" has no suffix, so ".pdf" is added. savePdf returns at once while the work runs; the
    // window reports busy and keeps printing off until the callback arrives. QTRY_VERIFY processes
    // events for up to 30 seconds so that the callback can run.
    void savesPdfOffTheWindowThread()
    {
        ReportFixture f;
        QVERIFY(f.startWithPatient(2));
        const int cure = f.addPagedRecord(5, 16);
        TForm_RePic preview(f.ctx->lang, f.ctx->dir);
        preview.setReport(document(f, ReportKind::AllPages, cure), true);
        bool finished = false;
        QString error = QStringLiteral("not finished");
        QVERIFY(preview.savePdf(m_out.filePath(QStringLiteral("all")), [&](const QString &e) {
            finished = true;
            error = e;
        }));
        QVERIFY(preview.busy());
        QVERIFY(!preview.printEnabled()); // nothing else starts meanwhile
        QTRY_VERIFY_WITH_TIMEOUT(finished, 30000);
        QCOMPARE(error, QString());
        // 16 single-lead pages in mode 5 give 2 PDF pages, matching the pdfPageCounts row.
        QCOMPARE(pdfPageCount(m_out.filePath(QStringLiteral("all.pdf"))), 2);
        QVERIFY(preview.printEnabled());

        // A place that cannot be written: a clear message and no file.
        finished = false;
        // Even a path that cannot be written starts the save. The failure arrives through the
        // callback, whose error names the file, and the recorded message starts with the fSaveFail
        // text.
        QVERIFY(preview.savePdf(QStringLiteral("/nonexistent-dir/all.pdf"), [&](const QString &e) {
            finished = true;
            error = e;
        }));
        QTRY_VERIFY_WITH_TIMEOUT(finished, 30000);
        QVERIFY(error.contains(QStringLiteral("all.pdf")));
        QVERIFY(Messages::history().last().text.startsWith(f.ctx->lang.text(QStringLiteral("fSaveFail"))));
    }

    void printsPageRangeAndCopies()
    {
        ReportFixture f;
        QVERIFY(f.startWithPatient(2));
        const int cure = f.addPagedRecord(3, 2);
        TForm_RePic preview(f.ctx->lang, f.ctx->dir);
        preview.setReport(document(f, ReportKind::WavePage, cure), true);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString path = m_out.filePath(QStringLiteral("printed-copies.pdf"));
        printer.setOutputFileName(path);
        // Pages 2 to 3 of the 3, in 2 copies, so 4 pages are painted and 4 page objects appear in
        // the PDF.
        const Expected<int> printed = preview.printTo(printer, 2, 3, 2);
        QVERIFY(printed);
        QCOMPARE(*printed, 4); // pages 2 and 3, twice
        QCOMPARE(pdfPageCount(path), 4);
    }

    void switchesBetweenSpo2Reports()
    {
        ReportFixture f;
        QVERIFY(f.startWithPatient(2));
        const int cure = f.addPagedRecord(5, 31, 13, true);
        const Expected<ViewerResults> v = f.open(cure);
        QVERIFY(v);
        ReportLauncher launcher(*f.ctx, nullptr);
        TForm_RePic preview(f.ctx->lang, f.ctx->dir);
        preview.setReport(*launcher.document(ReportKind::Spo2, *v), true);
        int asked = 0;
        // The callback builds the other SpO2 report on demand; asked counts how many times it is
        // called. A failed launch becomes an Expected holding an empty Error.
        preview.setSpo2Switch(true, true, [&](ReportKind kind) {
            ++asked;
            auto doc = launcher.document(kind, *v);
            return doc ? Expected<reportpage::Document>(*doc) : Expected<reportpage::Document>(Error{});
        });
        QVERIFY(action(&preview, "TBtn_spo2Rpt")->isChecked());
        QVERIFY(action(&preview, "TBtn_spo2Desc")->isEnabled());
        QCOMPARE(preview.pageTotal(), 1);
        // The switch asks once, replaces the document with the 2-page desaturation report, and
        // resets to page 1.
        preview.TBtn_spo2DescClick();
        QCOMPARE(asked, 1);
        QCOMPARE(preview.document().kind(), ReportKind::Desaturation);
        QCOMPARE(preview.pageTotal(), 2);
        QCOMPARE(preview.currentPage(), 1);
        QVERIFY(action(&preview, "TBtn_spo2Desc")->isChecked());
        preview.TBtn_spo2RptClick();
        QCOMPARE(preview.document().kind(), ReportKind::Spo2);
        // The composite of the report dialog: both reports in one job.
        const auto both = launcher.spo2Composite(*v);
        QVERIFY(both);
        QCOMPARE(both->pageCount(), 3);
    }

    // Each number is passed to startWithPatient, so the window is measured once per language.
    void windowFitsAndShowsItsTexts_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("Chinese") << 1;
        QTest::newRow("English") << 2;
        QTest::newRow("traditional Chinese") << 3;
    }
    void windowFitsAndShowsItsTexts()
    {
        QFETCH(int, language);
        ReportFixture f;
        QVERIFY(f.startWithPatient(language));
        const int cure = f.addPagedRecord(5, 31, 13, true);
        const Expected<ViewerResults> v = f.open(cure);
        QVERIFY(v);
        ReportLauncher launcher(*f.ctx, nullptr);
        TForm_RePic preview(f.ctx->lang, f.ctx->dir);
        preview.setReport(*launcher.document(ReportKind::Desaturation, *v), true);
        preview.setSpo2Switch(true, true, nullptr);
        preview.resize(1280, 768);
        preview.show();
        QVERIFY(QTest::qWaitForWindowExposed(&preview));
        // Waits, processing events, until the shown window has filled in its zoom text, before
        // measuring the tool bar.
        QTRY_VERIFY(!preview.zoomText().isEmpty());
        auto *toolBar = preview.findChild<QToolBar *>();
        QVERIFY(toolBar);
        // Every tool button fits in the bar (no extension menu) and shows its whole text.
        QVERIFY(toolBar->sizeHint().width() <= 1280);
        // Hidden actions and separators are skipped. Every other button must be visible and at
        // least as wide as its size hint, so no text is cut off.
        for (QAction *a : toolBar->actions()) {
            if (!a->isVisible() || a->isSeparator())
                continue;
            QWidget *button = toolBar->widgetForAction(a);
            QVERIFY(button);
            QVERIFY2(button->isVisible(), qPrintable(a->objectName()));
            QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(a->objectName()));
        }
        QCOMPARE(preview.windowTitle(), f.ctx->lang.text(QStringLiteral("Form_RePic"), QStringLiteral("Form_RePic")));
        // Only when MIRVALE_GRAB_DIR is set is a screenshot per language saved there; nothing
        // checks it.
        const QString dir = qEnvironmentVariable("MIRVALE_GRAB_DIR");
        if (!dir.isEmpty())
            preview.grab().save(dir + QStringLiteral("/repic-%1.png").arg(language));
    }

    // The second constructor argument alone decides whether DesReport is enabled. btnPrt selects
    // the SpO2 report, and btnPrtAll selects both reports.
    void reportDialogOffersDesaturationOnlyWithEvents()
    {
        ReportFixture f;
        QVERIFY(f.startWithPatient(2));
        TForm_Print without(f.ctx->lang, false);
        QVERIFY(!without.findChild<QWidget *>(QStringLiteral("DesReport"))->isEnabled());
        TForm_Print with(f.ctx->lang, true);
        QVERIFY(with.findChild<QWidget *>(QStringLiteral("DesReport"))->isEnabled());
        with.btnPrtClick();
        QCOMPARE(with.choice(), TForm_Print::Choice::Spo2);
        with.btnPrtAllClick();
        QCOMPARE(with.choice(), TForm_Print::Choice::Both);
    }
};

QTEST_MAIN(TstReportPreview)
#include "tst_reportpreview.moc"
