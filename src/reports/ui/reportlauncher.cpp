/*
 * Turns viewer results into report documents and runs the modal preview. preview and spo2Dialog
 * both check for printers first, then call the Source. They build the Document through
 * prepareReport and Document::build, and hand it to showPreview, which reports a refusal as a
 * message or opens TForm_RePic. The SpO2 dialog TForm_Print records a Choice that spo2Dialog reads
 * after exec returns. The Both choice combines the SpO2 and desaturation reports into one print
 * job.
 */
#include "reports/ui/reportlauncher.h"

#include "common/waitcursor.h"
#include "records/appcontext.h"
#include "reports/ui/tform_repic.h"
#include "settings/ui/messages.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace mirvale {

namespace {

// Runs the preview maximized and modal. A dialog that is already shown when exec() starts is
// not modal, so the window state is set before the one showing that exec() does.
void execMaximized(QDialog &preview)
{
    // The maximized flag is OR-ed in, so the other window-state flags are kept.
    preview.setWindowState(preview.windowState() | Qt::WindowMaximized);
    preview.exec();
}

} // namespace

ReportLauncher::ReportLauncher(AppContext &ctx, QWidget *window) : m_ctx(ctx), m_window(window) {}

bool ReportLauncher::printersInstalled()
{
    // Any installed printer counts. An empty list means the preview opens with printing switched
    // off.
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

Expected<reportpage::Document, ReportError> ReportLauncher::document(ReportKind kind, const ViewerResults &viewer) const
{
    ReportEnvironment env;
    env.lang = &m_ctx.lang;
    env.dates = m_ctx.dates;
    // The time is taken at each call, so a report built later through the preview's switch carries
    // its own time.
    env.now = QDateTime::currentDateTime();
    auto content = prepareReport(kind, viewer, env);
    if (!content)
        return content.error();
    // The content moves into a shared const object that the built document refers to.
    return reportpage::Document::build(std::make_shared<const ReportContent>(std::move(*content)));
}

Expected<reportpage::Document, ReportError> ReportLauncher::spo2Composite(const ViewerResults &viewer) const
{
    auto spo2 = document(ReportKind::Spo2, viewer);
    // When the SpO2 report fails, or there are no event rows, the SpO2 result is returned as it
    // is. The desaturation report is appended only when events exist.
    if (!spo2 || viewer.eventRows.empty())
        return spo2;
    auto desaturation = document(ReportKind::Desaturation, viewer);
    if (!desaturation)
        return desaturation.error();
    // combine expects both documents in the same orientation; the result takes the kind and
    // content of the SpO2 report.
    return reportpage::Document::combine(*spo2, *desaturation);
}

bool ReportLauncher::checkPrinters()
{
    if (printersInstalled())
        return true;
    // Many desktops have no printer: say so, and preview with printing switched off.
    Messages::information(m_window, m_ctx.lang.text(QStringLiteral("noPrt")),
                          m_ctx.lang.text(QStringLiteral("sysInfo")));
    return false;
}

void ReportLauncher::showPreview(Expected<reportpage::Document, ReportError> doc, const ViewerResults &viewer,
                                 bool printers)
{
    if (!doc) {
        // A NoEvents refusal is shown as information and every other refusal as a warning, both
        // under the sysWarn title.
        const bool warn = doc.error().refusal == ReportRefusal::NoEvents;
        if (warn)
            Messages::information(m_window, doc.error().message, m_ctx.lang.text(QStringLiteral("sysWarn")));
        else
            Messages::warning(m_window, doc.error().message, m_ctx.lang.text(QStringLiteral("sysWarn")));
        return;
    }
    // The kind is read before the document moves into the preview.
    const ReportKind kind = doc->kind();
    const bool spo2Report = kind == ReportKind::Spo2 || kind == ReportKind::Desaturation;
    TForm_RePic preview(m_ctx.lang, m_ctx.dir, m_window);
    preview.setReport(std::move(*doc), printers);
    // The switch between the two SpO2 reports appears only for a record with an SpO2 page, and
    // only when the shown report is one of those two. Its desaturation button is enabled only when
    // there are event rows.
    if (viewer.spo2Page && spo2Report)
        preview.setSpo2Switch(true, !viewer.eventRows.empty(), [this, viewer](ReportKind kind) {
            auto other = document(kind, viewer);
            if (!other)
                return Expected<reportpage::Document>(Error{other.error().message});
            return Expected<reportpage::Document>(std::move(*other));
        });
    execMaximized(preview);
}

void ReportLauncher::preview(ReportKind kind, const Source &source)
{
    // Printers are checked before the source runs, so the no-printer notice comes before the
    // record is loaded.
    const bool printers = checkPrinters();
    Expected<ViewerResults> viewer = source();
    if (!viewer) {
        Messages::warning(m_window, viewer.error().message, m_ctx.lang.text(QStringLiteral("sysWarn")));
        return;
    }
    // The empty ReportError is only a starting value; it is assigned inside the block so the wait
    // cursor ends before the preview opens.
    Expected<reportpage::Document, ReportError> doc = ReportError{};
    {
        WaitCursor wait;
        doc = document(kind, *viewer);
    }
    showPreview(std::move(doc), *viewer, printers);
}

void ReportLauncher::spo2Dialog(const Source &source)
{
    const bool printers = checkPrinters();
    Expected<ViewerResults> viewer = source();
    if (!viewer) {
        Messages::warning(m_window, viewer.error().message, m_ctx.lang.text(QStringLiteral("sysWarn")));
        return;
    }
    // The desaturation option is enabled only when the record has event rows.
    TForm_Print dialog(m_ctx.lang, !viewer->eventRows.empty(), m_window);
    dialog.exec();
    // The choice is read after exec returns. It stays None when the dialog is closed without a
    // button, so nothing is shown.
    switch (dialog.choice()) {
    case TForm_Print::Choice::Spo2:
        showPreview(document(ReportKind::Spo2, *viewer), *viewer, printers);
        break;
    case TForm_Print::Choice::Desaturation:
        showPreview(document(ReportKind::Desaturation, *viewer), *viewer, printers);
        break;
    // Both goes through spo2Composite. A failure is reported by showPreview, while a success opens
    // a preview without setSpo2Switch, so no report switch is offered.
    case TForm_Print::Choice::Both: {
        auto doc = spo2Composite(*viewer);
        if (!doc) {
            showPreview(std::move(doc), *viewer, printers);
            break;
        }
        TForm_RePic preview(m_ctx.lang, m_ctx.dir, m_window);
        preview.setReport(std::move(*doc), printers);
        execMaximized(preview);
        break;
    }
    case TForm_Print::Choice::None:
        break;
    }
}

TForm_Print::TForm_Print(const LanguagePack &lang, bool eventsExist, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form_Print"));
    const QString section = QStringLiteral("Form_Print");
    // Every text is looked up in section Form_Print, with the built-in text as the fallback.
    const auto text = [&](const char *key, const char *builtIn) {
        return lang.text(section, QString::fromLatin1(key), QString::fromUtf8(builtIn));
    };
    setWindowTitle(text("Form_Print", "报告"));
    auto *layout = new QVBoxLayout(this);
    auto *GroupBox1 = new QGroupBox(text("GroupBox1", "报表选项"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto *options = new QVBoxLayout(GroupBox1);
    comreport = new QRadioButton(text("comReport", "一般综合报告"), GroupBox1);
    comreport->setObjectName(QStringLiteral("comreport"));
    DesReport = new QRadioButton(text("desreport", "血氧下降报告"), GroupBox1);
    DesReport->setObjectName(QStringLiteral("DesReport"));
    options->addWidget(comreport);
    options->addWidget(DesReport);
    layout->addWidget(GroupBox1);
    auto *buttons = new QHBoxLayout;
    btnPrtAll = new QPushButton(text("btnPrtAll", "预览全部"), this);
    btnPrtAll->setObjectName(QStringLiteral("btnPrtAll"));
    btnPrt = new QPushButton(text("btnPrt", "预览"), this);
    btnPrt->setObjectName(QStringLiteral("btnPrt"));
    btnExit = new QPushButton(text("btnExit", "退出"), this);
    btnExit->setObjectName(QStringLiteral("btnExit"));
    for (QPushButton *b : {btnPrtAll, btnPrt, btnExit})
        buttons->addWidget(b);
    layout->addLayout(buttons);
    // The general report is preselected, so btnPrt yields Spo2 unless the desaturation option is
    // checked.
    comreport->setChecked(true);
    DesReport->setEnabled(eventsExist);
    btnPrt->setDefault(true);
    connect(btnPrt, &QPushButton::clicked, this, &TForm_Print::btnPrtClick);
    connect(btnPrtAll, &QPushButton::clicked, this, &TForm_Print::btnPrtAllClick);
    connect(btnExit, &QPushButton::clicked, this, &TForm_Print::btnExitClick);
    // The size is fixed to the layout's size hint once all widgets are in place.
    setFixedSize(sizeHint());
}

void TForm_Print::btnPrtClick()
{
    m_choice = DesReport->isChecked() ? Choice::Desaturation : Choice::Spo2;
    accept();
}

void TForm_Print::btnPrtAllClick()
{
    m_choice = Choice::Both;
    accept();
}

void TForm_Print::btnExitClick()
{
    // Exit records None and rejects, the same outcome as closing the window.
    m_choice = Choice::None;
    reject();
}

} // namespace mirvale
