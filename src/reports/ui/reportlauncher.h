#pragma once

#include "reports/reportpages.h"

#include <QDialog>
#include <functional>

class QPushButton;
class QRadioButton;

namespace mirvale {

struct AppContext;

// The report entries of the main window: each prepares a report from what the viewer shows and
// previews it. Where no printer is installed the user is told so (noPrt) and the preview opens
// with printing disabled, so the report can still be saved as a PDF or a picture.
class ReportLauncher
{
public:
    using Source = std::function<Expected<ViewerResults>()>;

    ReportLauncher(AppContext &ctx, QWidget *window);

    static bool printersInstalled();
    // The report of that kind as pages, or the refusal to show.
    Expected<reportpage::Document, ReportError> document(ReportKind kind, const ViewerResults &viewer) const;
    // The SpO2 report followed by the desaturation report (when there are events), as one job.
    Expected<reportpage::Document, ReportError> spo2Composite(const ViewerResults &viewer) const;

    // Prepares and previews; the preview is modal.
    void preview(ReportKind kind, const Source &source);
    // The report dialog of the SpO2 page.
    void spo2Dialog(const Source &source);

private:
    void showPreview(Expected<reportpage::Document, ReportError> doc, const ViewerResults &viewer, bool printers);
    bool checkPrinters();

    AppContext &m_ctx;
    QWidget *m_window = nullptr;
};

// The report dialog of the SpO2 page: the general SpO2 report or the desaturation report (only
// when the record has events), one preview, or both as one job.
class TForm_Print : public QDialog
{
    Q_OBJECT

public:
    enum class Choice { None, Spo2, Desaturation, Both };

    TForm_Print(const LanguagePack &lang, bool eventsExist, QWidget *parent = nullptr);
    Choice choice() const { return m_choice; }

public slots:
    void btnPrtClick();
    void btnPrtAllClick();
    void btnExitClick();

private:
    Choice m_choice = Choice::None;
    QRadioButton *comreport = nullptr;
    QRadioButton *DesReport = nullptr;
    QPushButton *btnPrtAll = nullptr;
    QPushButton *btnPrt = nullptr;
    QPushButton *btnExit = nullptr;
};

} // namespace mirvale
