#pragma once

#include "common/programdir.h"
#include "reports/reportpages.h"

#include <QDialog>
#include <functional>
#include <memory>

class QActionGroup;
class QLabel;
class QPrinter;
class QScrollArea;
class QToolBar;
class QToolButton;

namespace mirvale {

class BackgroundJob;
class LanguagePack;

// The page area of the preview: the current page painted from the report's page objects at the
// zoom percentage (100 % = 96 layout units per inch of the screen).
class ReportPageView : public QWidget
{
    Q_OBJECT

public:
    explicit ReportPageView(QWidget *parent = nullptr);
    void setDocument(std::shared_ptr<const reportpage::Document> doc);
    void setPage(int index);
    void setZoom(int percent);
    int zoom() const { return m_zoom; }
    int page() const { return m_page; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::shared_ptr<const reportpage::Document> m_doc;
    int m_page = 0;
    int m_zoom = 100;
};

// The print preview: browse, zoom, print through the system's print dialog, save the current
// page as a JPEG picture or the whole report as a PDF, and switch between the two SpO2
// reports. Printing is disabled where no printer is installed; saving still works.
class TForm_RePic : public QDialog
{
    Q_OBJECT

public:
    // Prepares the other SpO2 report for the switch buttons; a failure gives the message shown.
    using SwitchReport = std::function<Expected<reportpage::Document>(ReportKind kind)>;

    TForm_RePic(const LanguagePack &lang, const ProgramDir &dir, QWidget *parent = nullptr);
    ~TForm_RePic() override;

    // Shows a report from page 1. `printers` false leaves printing disabled; `spo2Switch` shows the
    // SpO2 switch buttons (the record has SpO2 data), `desaturationAvailable` enables the second.
    void setReport(reportpage::Document doc, bool printers);
    void setSpo2Switch(bool shown, bool desaturationAvailable, SwitchReport switchReport);

    const reportpage::Document &document() const { return *m_doc; }
    int currentPage() const { return m_view->page() + 1; }
    int pageTotal() const { return m_doc ? m_doc->pageCount() : 0; }
    int zoom() const { return m_view->zoom(); }
    QString zoomText() const;
    QString pagesText() const;
    bool printEnabled() const;

    // The steps behind the buttons, without their dialogs (for the buttons and for tests).
    // Saves the current page as `chosen` (made to end in one ".jpg"); an existing file is replaced
    // only after the question is answered Yes. False when nothing was saved.
    bool savePicture(const QString &chosen);
    // Writes the whole report as a PDF off the window thread; `done` gets the error text, empty
    // on success. False when nothing was started (the file exists and the question was answered No).
    bool savePdf(const QString &chosen, std::function<void(const QString &error)> done = nullptr);
    // Prints pages from..to (1-based), `copies` times, to a printer set up by the caller.
    Expected<int> printTo(QPrinter &printer, int from, int to, int copies);
    // True while a PDF is written or a print job runs.
    bool busy() const;

public slots:
    void FormShow();
    void TBtn_ZoomToWidthClick();
    void TBtn_ZoomToFitClick();
    void TBtn_ZoomInClick();
    void TBtn_ZoomOutClick();
    void ToolButton1Click();
    void TBtn_PrtClick();
    void ToolButton3Click();
    void ToolButtonPdfClick();
    void TBtn_spo2RptClick();
    void TBtn_spo2DescClick();
    void TBtn_PrevClick();
    void TBtn_NextClick();
    void ToolButton5Click();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void applyTexts();
    void pagesAvailable();
    void showPage(int index);
    void setZoom(int percent);
    bool confirmReplace(const QString &path);
    void switchTo(ReportKind kind);
    void runInWorker(std::function<QString()> work, std::function<void(const QString &)> done);

    const LanguagePack &m_lang;
    ProgramDir m_dir;
    std::shared_ptr<const reportpage::Document> m_doc;
    bool m_printers = false;
    bool m_spo2Switch = false;
    bool m_desaturationAvailable = false;
    SwitchReport m_switchReport;
    BackgroundJob *m_worker = nullptr; // the PDF or print job

    QToolBar *m_toolBar = nullptr;
    QScrollArea *QRPreview1 = nullptr;
    ReportPageView *m_view = nullptr;
    QActionGroup *m_zoomGroup = nullptr;
    QAction *TBtn_ZoomToWidth = nullptr;
    QAction *TBtn_ZoomToFit = nullptr;
    QAction *TBtn_ZoomIn = nullptr;
    QAction *TBtn_ZoomOut = nullptr;
    QAction *ToolButton1 = nullptr;
    QLabel *lblZoom = nullptr;
    QAction *TBtn_Prt = nullptr;
    QAction *ToolButton3 = nullptr;
    QAction *ToolButtonPdf = nullptr;
    QLabel *lblReport = nullptr;
    QAction *m_lblReportAction = nullptr;
    QActionGroup *m_spo2Group = nullptr;
    QAction *TBtn_spo2Rpt = nullptr;
    QAction *TBtn_spo2Desc = nullptr;
    QAction *m_pageSeparator = nullptr;
    QAction *TBtn_Prev = nullptr;
    QLabel *lblPages = nullptr;
    QAction *m_lblPagesAction = nullptr;
    QAction *TBtn_Next = nullptr;
    QAction *ToolButton5 = nullptr;
};

} // namespace mirvale
