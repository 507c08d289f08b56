/*
 * Shows a report Document in a scrollable, zoomable page view. The user can print it, save the
 * shown page as a JPEG or the whole report as a PDF, step through pages and switch between the two
 * SpO2 reports. ReportPageView paints one page scaled by the zoom percent. TForm_RePic holds the
 * document through a shared pointer that it passes to the view and to background jobs, so a PDF or
 * print job reads the same pages. setReport and switchTo replace the document and call FormShow,
 * which resets the buttons, page and zoom. pagesAvailable recomputes which actions are enabled
 * whenever a job starts or ends; while a job runs, printing, saving, switching and closing are
 * disabled or refused.
 */
#include "reports/ui/tform_repic.h"

#include "common/backgroundjob.h"
#include "common/fileutil.h"
#include "common/waitcursor.h"
#include "reports/previewrules.h"
#include "settings/languagepack.h"
#include "settings/ui/messages.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace mirvale {

namespace {

// Room around the page in the preview area.
constexpr int kPageMargin = 12;

} // namespace

ReportPageView::ReportPageView(QWidget *parent) : QWidget(parent)
{
    // The background is not auto-filled because paintEvent fills the whole rectangle itself.
    setAutoFillBackground(false);
}

void ReportPageView::setDocument(std::shared_ptr<const reportpage::Document> doc)
{
    // A new document always starts at its first page, and the widget is resized to its page size
    // at the current zoom.
    m_doc = std::move(doc);
    m_page = 0;
    updateGeometry();
    resize(sizeHint());
    update();
}

void ReportPageView::setPage(int index)
{
    // The index is taken as given; callers pass 0-based pages.
    m_page = index;
    update();
}

void ReportPageView::setZoom(int percent)
{
    m_zoom = percent;
    resize(sizeHint());
    update();
}

QSize ReportPageView::sizeHint() const
{
    // Without a document, portrait A4 is assumed. At 150 %, 794 x 1123 becomes 1191 x 1685 after
    // rounding, plus 24 px of margins each way.
    const QSizeF page = m_doc ? m_doc->pageSize() : QSizeF(794, 1123);
    return (page * (m_zoom / 100.0)).toSize() + QSize(2 * kPageMargin, 2 * kPageMargin);
}

void ReportPageView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Mid));
    if (!m_doc || m_doc->isEmpty())
        return;
    const double scale = m_zoom / 100.0;
    const QRectF paper(kPageMargin, kPageMargin, m_doc->pageSize().width() * scale, m_doc->pageSize().height() * scale);
    // A translucent black rectangle 3 px right and down, drawn before the white paper, forms a
    // shadow.
    p.fillRect(paper.translated(3, 3), QColor(0, 0, 0, 60));
    p.fillRect(paper, Qt::white);
    // Translating and then scaling maps layout units onto the zoomed paper. At 50 %, layout point
    // (100, 100) lands at widget pixel (62, 62).
    p.translate(paper.topLeft());
    p.scale(scale, scale);
    m_doc->paintPage(p, m_page);
}

TForm_RePic::TForm_RePic(const LanguagePack &lang, const ProgramDir &dir, QWidget *parent)
    : QDialog(parent), m_lang(lang), m_dir(dir)
{
    setObjectName(QStringLiteral("Form_RePic"));
    // The worker is parented to this dialog, but the destructor deletes it explicitly so that it
    // waits for a running job.
    m_worker = new BackgroundJob(this, QStringLiteral("printJob"));
    setWindowTitle(QStringLiteral("打印预览"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("ToolBar1"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout->addWidget(m_toolBar);

    // Adds a toolbar action, connects it to its slot and gives both the action and its tool button
    // the same object name.
    const auto action = [this](const char *name, const QString &text, void (TForm_RePic::*slot)(),
                               bool checkable = false) {
        QAction *a = m_toolBar->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(checkable);
        connect(a, &QAction::triggered, this, slot);
        if (QWidget *button = m_toolBar->widgetForAction(a))
            button->setObjectName(QString::fromLatin1(name));
        return a;
    };
    // The five zoom actions are exclusive, so checking one unchecks the others; each zoom slot
    // re-checks its own action.
    m_zoomGroup = new QActionGroup(this);
    m_zoomGroup->setExclusive(true);
    TBtn_ZoomToWidth = action("TBtn_ZoomToWidth", QStringLiteral("↔"), &TForm_RePic::TBtn_ZoomToWidthClick, true);
    TBtn_ZoomToFit = action("TBtn_ZoomToFit", QStringLiteral("▣"), &TForm_RePic::TBtn_ZoomToFitClick, true);
    TBtn_ZoomIn = action("TBtn_ZoomIn", QStringLiteral("+"), &TForm_RePic::TBtn_ZoomInClick, true);
    TBtn_ZoomOut = action("TBtn_ZoomOut", QStringLiteral("−"), &TForm_RePic::TBtn_ZoomOutClick, true);
    ToolButton1 = action("ToolButton1", QStringLiteral("1:1"), &TForm_RePic::ToolButton1Click, true);
    for (QAction *a : {TBtn_ZoomToWidth, TBtn_ZoomToFit, TBtn_ZoomIn, TBtn_ZoomOut, ToolButton1})
        m_zoomGroup->addAction(a);
    lblZoom = new QLabel(m_toolBar);
    lblZoom->setObjectName(QStringLiteral("lblZoom"));
    lblZoom->setMinimumWidth(48);
    lblZoom->setAlignment(Qt::AlignCenter);
    m_toolBar->addWidget(lblZoom);
    m_toolBar->addSeparator();
    TBtn_Prt = action("TBtn_Prt", QStringLiteral("打印"), &TForm_RePic::TBtn_PrtClick);
    ToolButton3 = action("ToolButton3", QStringLiteral("存为图片"), &TForm_RePic::ToolButton3Click);
    ToolButtonPdf = action("ToolButtonPdf", QStringLiteral("存为PDF"), &TForm_RePic::ToolButtonPdfClick);
    m_toolBar->addSeparator();
    lblReport = new QLabel(QStringLiteral("Report : "), m_toolBar);
    lblReport->setObjectName(QStringLiteral("lblReport"));
    // The label, the two report actions and the separator after them are shown only with the SpO2
    // switch; the QAction handles are kept so they can be hidden.
    m_lblReportAction = m_toolBar->addWidget(lblReport);
    m_spo2Group = new QActionGroup(this);
    m_spo2Group->setExclusive(true);
    TBtn_spo2Rpt = action("TBtn_spo2Rpt", QStringLiteral("血氧脉率趋势图"), &TForm_RePic::TBtn_spo2RptClick, true);
    TBtn_spo2Desc = action("TBtn_spo2Desc", QStringLiteral("血氧下降事件报告"), &TForm_RePic::TBtn_spo2DescClick, true);
    m_spo2Group->addAction(TBtn_spo2Rpt);
    m_spo2Group->addAction(TBtn_spo2Desc);
    m_pageSeparator = m_toolBar->addSeparator();
    TBtn_Prev = action("TBtn_Prev", QStringLiteral("◀"), &TForm_RePic::TBtn_PrevClick);
    lblPages = new QLabel(m_toolBar);
    lblPages->setObjectName(QStringLiteral("lblPages"));
    lblPages->setMinimumWidth(56);
    lblPages->setAlignment(Qt::AlignCenter);
    m_lblPagesAction = m_toolBar->addWidget(lblPages);
    TBtn_Next = action("TBtn_Next", QStringLiteral("▶"), &TForm_RePic::TBtn_NextClick);
    m_toolBar->addSeparator();
    ToolButton5 = action("ToolButton5", QStringLiteral("退出"), &TForm_RePic::ToolButton5Click);

    QRPreview1 = new QScrollArea(this);
    QRPreview1->setObjectName(QStringLiteral("QRPreview1"));
    QRPreview1->setToolTip(QStringLiteral("1:1视图"));
    QRPreview1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QRPreview1->setBackgroundRole(QPalette::Mid);
    m_view = new ReportPageView(QRPreview1);
    QRPreview1->setWidget(m_view);
    // The view keeps its own size, the zoomed page, so the scroll area scrolls it instead of
    // stretching it.
    QRPreview1->setWidgetResizable(false);
    layout->addWidget(QRPreview1, 1);
    applyTexts();
}

TForm_RePic::~TForm_RePic()
{
    // Whether a job runs is read before the worker is deleted, since it cannot be asked
    // afterwards.
    const bool running = busy();
    delete m_worker; // waits for a PDF or print job still reading the report
    if (running)
        QApplication::restoreOverrideCursor(); // its end, which restores it, never comes
}

bool TForm_RePic::busy() const
{
    return m_worker->isBusy();
}

void TForm_RePic::applyTexts()
{
    const QString section = QStringLiteral("Form_RePic");
    // Keys are looked up in section Form_RePic with the built-in text as the fallback. Several
    // keys differ from the object names (Toolbutton1, Toolbutton10), and the keys are used exactly
    // as written.
    const auto text = [&](const char *key, const QString &builtIn) {
        return m_lang.text(section, QString::fromLatin1(key), builtIn);
    };
    setWindowTitle(text("Form_RePic", QStringLiteral("打印预览")));
    TBtn_ZoomToWidth->setToolTip(text("TBtn_ZoomToWidth", QStringLiteral("页宽显示")));
    TBtn_ZoomToFit->setToolTip(text("TBtn_ZoomToFit", QStringLiteral("整页显示")));
    TBtn_ZoomIn->setToolTip(text("TBtn_ZoomIn", QStringLiteral("放大")));
    TBtn_ZoomOut->setToolTip(text("TBtn_ZoomOut", QStringLiteral("全屏显示")));
    ToolButton1->setToolTip(text("Toolbutton1", QStringLiteral("1:1 显示")));
    const QString print = text("Toolbutton10", QStringLiteral("打印"));
    TBtn_Prt->setText(print);
    TBtn_Prt->setToolTip(print);
    const QString picture = text("Toolbutton3", QStringLiteral("存为图片"));
    ToolButton3->setText(picture);
    ToolButton3->setToolTip(picture);
    const QString pdf = text("ToolbuttonPdf", QStringLiteral("存为PDF"));
    ToolButtonPdf->setText(pdf);
    ToolButtonPdf->setToolTip(pdf);
    TBtn_Prev->setToolTip(text("Toolbutton2", QStringLiteral("上一页")));
    TBtn_Next->setToolTip(text("Toolbutton6", QStringLiteral("下一页")));
    const QString exit = text("Toolbutton5", QStringLiteral("退出"));
    ToolButton5->setText(exit);
    ToolButton5->setToolTip(exit);
    lblReport->setText(text("lblReport", QStringLiteral("Report : ")));
    // The switch buttons reuse each SpO2 report's title, key QRLabel1, from that report's own
    // section.
    const QString spo2 =
        m_lang.text(QStringLiteral("Form_repSpo2"), QStringLiteral("QRLabel1"), QStringLiteral("血氧脉率趋势图"));
    const QString desaturation =
        m_lang.text(QStringLiteral("Form_Spo2Desc"), QStringLiteral("QRLabel1"), QStringLiteral("血氧下降事件报告"));
    TBtn_spo2Rpt->setText(spo2);
    TBtn_spo2Rpt->setToolTip(spo2);
    TBtn_spo2Desc->setText(desaturation);
    TBtn_spo2Desc->setToolTip(desaturation);
}

void TForm_RePic::setReport(reportpage::Document doc, bool printers)
{
    // The document moves into a shared const object that both the view and any later background
    // job refer to.
    m_doc = std::make_shared<const reportpage::Document>(std::move(doc));
    m_printers = printers;
    m_view->setDocument(m_doc);
    FormShow();
}

void TForm_RePic::setSpo2Switch(bool shown, bool desaturationAvailable, SwitchReport switchReport)
{
    m_spo2Switch = shown;
    m_desaturationAvailable = desaturationAvailable;
    m_switchReport = std::move(switchReport);
    // FormShow runs again so the switch's visibility and checked state follow the new settings.
    FormShow();
}

void TForm_RePic::FormShow()
{
    applyTexts();
    lblZoom->clear();
    // Paging and exit are disabled first; pagesAvailable then enables them from the page total.
    TBtn_Prev->setEnabled(false);
    TBtn_Next->setEnabled(false);
    ToolButton5->setEnabled(false);
    TBtn_ZoomToWidth->setChecked(true);
    // The SpO2 switch shows only for records with SpO2 data.
    m_lblReportAction->setVisible(m_spo2Switch);
    TBtn_spo2Rpt->setVisible(m_spo2Switch);
    TBtn_spo2Desc->setVisible(m_spo2Switch);
    m_pageSeparator->setVisible(m_spo2Switch);
    // The checked button follows the shown document's kind, and the desaturation button is enabled
    // only when event rows exist.
    if (m_spo2Switch && m_doc) {
        const bool desaturation = m_doc->kind() == ReportKind::Desaturation;
        TBtn_spo2Rpt->setChecked(!desaturation);
        TBtn_spo2Desc->setChecked(desaturation);
        TBtn_spo2Desc->setEnabled(m_desaturationAvailable);
    }
    // The page is set first, then the buttons, then zoom-to-width, which reads the viewport width.
    // Before the window is shown that width may not be final, so showEvent repeats the zoom.
    showPage(0);
    pagesAvailable();
    TBtn_ZoomToWidthClick();
}

void TForm_RePic::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Once more when the window has its final size, as the preview's timer does.
    QTimer::singleShot(0, this, [this] {
        // The zoom is repeated only while page width is still the chosen mode, so a zoom the user
        // picked is kept.
        if (TBtn_ZoomToWidth->isChecked())
            TBtn_ZoomToWidthClick();
    });
}

void TForm_RePic::pagesAvailable()
{
    const int total = pageTotal();
    // The whole report is produced before it is shown: printing is possible once the expected
    // pages are there, and at once for the SpO2 reports.
    const bool complete = total > 0 && (total >= (m_doc ? m_doc->expectedPages() : 0) || m_spo2Switch);
    // For example, with 4 expected pages and 3 present, printing stays off unless the SpO2 switch
    // is shown; with 0 pages it is always off.
    ToolButton5->setEnabled(true);
    // Printing also needs a printer and no running job, while saving a picture or a PDF needs only
    // pages and no running job.
    TBtn_Prt->setEnabled(complete && m_printers && !busy());
    ToolButton3->setEnabled(total > 0 && !busy());
    ToolButtonPdf->setEnabled(total > 0 && !busy());
    // Page stepping and the page label appear only with two or more pages.
    const bool several = total >= 2;
    TBtn_Prev->setEnabled(several);
    TBtn_Next->setEnabled(several);
    m_lblPagesAction->setVisible(several);
    lblPages->setText(pagesText());
}

bool TForm_RePic::printEnabled() const
{
    return TBtn_Prt->isEnabled();
}

QString TForm_RePic::zoomText() const
{
    return lblZoom->text();
}

QString TForm_RePic::pagesText() const
{
    return mirvale::pagesText(currentPage(), pageTotal());
}

void TForm_RePic::showPage(int index)
{
    m_view->setPage(index);
    lblPages->setText(pagesText());
}

void TForm_RePic::setZoom(int percent)
{
    m_view->setZoom(percent);
    // The label shows the percent, e.g. "122%".
    lblZoom->setText(QString::number(percent) + QLatin1Char('%'));
}

void TForm_RePic::TBtn_ZoomToWidthClick()
{
    TBtn_ZoomToWidth->setChecked(true);
    const double pageWidth = m_doc ? m_doc->pageSize().width() : 794;
    // The margins on both sides and 4 px more are subtracted. For example, a 1000 px viewport
    // leaves 972 px, and 972 * 100 / 794 ≈ 122 %, clamped to kMinZoomPercent..kMaxZoomPercent.
    const int available = QRPreview1->viewport()->width() - 2 * kPageMargin - 4;
    setZoom(std::clamp(static_cast<int>(available * 100.0 / pageWidth), kMinZoomPercent, kMaxZoomPercent));
}

void TForm_RePic::TBtn_ZoomToFitClick()
{
    TBtn_ZoomToFit->setChecked(true);
    const QSizeF page = m_doc ? m_doc->pageSize() : QSizeF(794, 1123);
    const QSize area = QRPreview1->viewport()->size() - QSize(2 * kPageMargin + 4, 2 * kPageMargin + 4);
    // The smaller ratio makes the whole page fit. For example, a 1000 x 800 viewport leaves 972 x
    // 772; 972 / 794 ≈ 1.22 and 772 / 1123 ≈ 0.69, so the zoom is 68 %.
    const double fit = std::min(area.width() / page.width(), area.height() / page.height());
    setZoom(std::clamp(static_cast<int>(fit * 100.0), kMinZoomPercent, kMaxZoomPercent));
}

void TForm_RePic::TBtn_ZoomInClick()
{
    TBtn_ZoomIn->setChecked(true);
    // zoomInPercent and zoomOutPercent step from the view's current zoom.
    setZoom(zoomInPercent(m_view->zoom()));
}

void TForm_RePic::TBtn_ZoomOutClick()
{
    TBtn_ZoomOut->setChecked(true);
    setZoom(zoomOutPercent(m_view->zoom()));
}

void TForm_RePic::ToolButton1Click()
{
    ToolButton1->setChecked(true);
    setZoom(100);
}

void TForm_RePic::TBtn_PrevClick()
{
    // The stepped page is taken as 1-based, so 1 is subtracted for the 0-based view.
    showPage(previousPage(currentPage(), pageTotal()) - 1);
}

void TForm_RePic::TBtn_NextClick()
{
    showPage(nextPage(currentPage(), pageTotal()) - 1);
}

void TForm_RePic::ToolButton5Click()
{
    close();
}

void TForm_RePic::closeEvent(QCloseEvent *event)
{
    // While a job runs, the close is ignored and the user must close again once the job ends.
    if (busy()) {
        event->ignore(); // a PDF or a print job is still being written
        return;
    }
    // The view returns to the first page before the dialog closes.
    showPage(0);
    QDialog::closeEvent(event);
}

bool TForm_RePic::confirmReplace(const QString &path)
{
    if (!QFileInfo::exists(path))
        return true;
    QString shown = QDir::toNativeSeparators(path);
    // A path ending in .jpg in any case is shown with a lower-case .jpg, and a path ending in .pdf
    // is shown unchanged.
    if (shown.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive))
        shown.chop(4);
    const QString suffix = path.endsWith(QLatin1String(".pdf")) ? QString() : QStringLiteral(".jpg");
    // The user's answer decides the save. A file that does not exist needs no question.
    return Messages::question(this, shown + suffix + QLatin1Char(' ') + m_lang.text(QStringLiteral("fExistRep")),
                              m_lang.text(QStringLiteral("sysWarn")));
}

bool TForm_RePic::savePicture(const QString &chosen)
{
    if (!m_doc || m_doc->isEmpty() || chosen.isEmpty())
        return false;
    // The question is asked about the path jpegFileName makes of the chosen name, which is also
    // the path written.
    const QString path = jpegFileName(chosen);
    if (!confirmReplace(path))
        return false;
    // The shown page is written at the current zoom, so at 100 % a portrait A4 page becomes 794 x
    // 1123 pixels. Unlike the PDF, it is written on the calling thread.
    const Expected<bool> written = reportpage::writeJpeg(*m_doc, m_view->page(), m_view->zoom() / 100.0, path);
    if (!written) {
        Messages::warning(this, m_lang.text(QStringLiteral("fSaveFail")) + QLatin1Char(' ') + written.error().message,
                          m_lang.text(QStringLiteral("sysWarn")));
        return false;
    }
    return true;
}

void TForm_RePic::ToolButton3Click()
{
    // The picture directory is created before the file dialog opens in it.
    ensureDirectory(m_dir.pic());
    const QString chosen =
        QFileDialog::getSaveFileName(this, ToolButton3->toolTip(), m_dir.pic(), QStringLiteral("JPEG (*.jpg *.JPG)"));
    if (!chosen.isEmpty())
        savePicture(chosen);
}

void TForm_RePic::runInWorker(std::function<QString()> work, std::function<void(const QString &)> done)
{
    // The override cursor is restored only in the done callback, which is why the destructor
    // restores it when a job is still running.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_worker->start<QString>([work = std::move(work)](const JobControl &) { return work(); },
                             [this, done = std::move(done)](const QString &error) {
                                 QApplication::restoreOverrideCursor();
                                 pagesAvailable();
                                 if (done)
                                     done(error);
                             });
    // pagesAvailable runs once the job has started, so the actions reflect busy(); the done
    // callback runs it again when the job ends.
    pagesAvailable();
}

bool TForm_RePic::savePdf(const QString &chosen, std::function<void(const QString &error)> done)
{
    if (!m_doc || m_doc->isEmpty() || chosen.isEmpty() || busy())
        return false;
    QString path = chosen;
    // .pdf is appended unless the name already ends with it in any case. Replacement is confirmed
    // here because the file dialog's own overwrite check is turned off.
    if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    if (!confirmReplace(path))
        return false;
    // The job holds its own reference to the document and never reads m_doc.
    std::shared_ptr<const reportpage::Document> doc = m_doc;
    runInWorker(
        [doc, path] {
            const Expected<int> written = reportpage::writePdf(*doc, path);
            return written ? QString() : written.error().message;
        },
        [this, done = std::move(done)](const QString &error) {
            if (!error.isEmpty())
                Messages::warning(this, m_lang.text(QStringLiteral("fSaveFail")) + QLatin1Char(' ') + error,
                                  m_lang.text(QStringLiteral("sysWarn")));
            if (done)
                done(error);
        });
    // True means the job has started. Its outcome arrives later through done, with an empty error
    // on success.
    return true;
}

void TForm_RePic::ToolButtonPdfClick()
{
    ensureDirectory(m_dir.pic());
    const QString chosen =
        QFileDialog::getSaveFileName(this, ToolButtonPdf->toolTip(), m_dir.pic(), QStringLiteral("PDF (*.pdf)"),
                                     nullptr, QFileDialog::DontConfirmOverwrite);
    if (!chosen.isEmpty())
        savePdf(chosen);
}

Expected<int> TForm_RePic::printTo(QPrinter &printer, int from, int to, int copies)
{
    if (!m_doc)
        return Error{QStringLiteral("no report")};
    // The full page makes the paper's corner the origin that paintPages expects. The copy count is
    // 1 because paintPages repeats the range `copies` times itself.
    printer.setFullPage(true);
    printer.setCopyCount(1);
    return reportpage::paintPages(printer, *m_doc, from - 1, to - 1, copies);
}

void TForm_RePic::TBtn_PrtClick()
{
    if (!m_printers || !m_doc || busy())
        return;
    // The printer is shared so it stays alive inside the job after this function returns.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setPageLayout(m_doc->pageLayout());
    QPrintDialog dialog(printer.get(), this);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.setMinMax(1, pageTotal());
    // The dialog opens with the whole document preset as the page range.
    printer->setFromTo(1, pageTotal());
    printer->setPrintRange(QPrinter::PageRange);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const bool range = printer->printRange() == QPrinter::PageRange;
    // Any print range other than PageRange, or a bound of 0, means that end of the whole document.
    // For example, choosing all pages prints 1..pageTotal().
    const int from = range && printer->fromPage() > 0 ? printer->fromPage() : 1;
    const int to = range && printer->toPage() > 0 ? printer->toPage() : pageTotal();
    // The copy count is read now, because printTo resets the printer's count to 1.
    const int copies = printer->copyCount();
    runInWorker(
        [this, printer, from, to, copies] {
            const Expected<int> printed = printTo(*printer, from, to, copies);
            return printed ? QString() : printed.error().message;
        },
        [this](const QString &error) {
            if (!error.isEmpty())
                Messages::warning(this, m_lang.text(QStringLiteral("fPrintFail")) + QLatin1Char(' ') + error,
                                  m_lang.text(QStringLiteral("sysWarn")));
        });
}

void TForm_RePic::switchTo(ReportKind kind)
{
    // Nothing happens without the SpO2 switch or its callback, while a job runs, or when that kind
    // is already shown.
    if (!m_spo2Switch || !m_switchReport || busy() || (m_doc && m_doc->kind() == kind))
        return;
    showPage(0);
    WaitCursor wait;
    Expected<reportpage::Document> other = m_switchReport(kind);
    if (!other) {
        Messages::information(this, other.error().message, m_lang.text(QStringLiteral("sysWarn")));
        FormShow(); // the buttons show the report still shown
        return;
    }
    // On success the new document replaces the old one; setDocument restarts at page 0 and
    // FormShow resets the buttons and zoom.
    m_doc = std::make_shared<const reportpage::Document>(std::move(*other));
    m_view->setDocument(m_doc);
    FormShow();
}

void TForm_RePic::TBtn_spo2RptClick()
{
    switchTo(ReportKind::Spo2);
}

void TForm_RePic::TBtn_spo2DescClick()
{
    switchTo(ReportKind::Desaturation);
}

} // namespace mirvale
