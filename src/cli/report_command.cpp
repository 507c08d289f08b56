/*
 * Turns one record into a report and writes it as a PDF, as a JPEG of one page, or as a DICOM
 * Encapsulated PDF. cliReport checks the options, opens a session holding the writer lock and
 * finds the patient. It then opens the record for the report, prepares the content and builds a
 * paged document before writing one output. writeReportDicom does the same preparation through
 * buildReport, renders the PDF into a temporary directory, and wraps its bytes with the record's
 * export source so the PDF joins the waveform's study. cliNeedsGui decides before any command runs
 * whether a GUI application must exist, since painting text needs one.
 */
#include "cli/report_command.h"

#include "cli/commands.h"
#include "cli/session.h"
#include "export/dicomwriter.h"
#include "reports/reportpages.h"
#include "reports/reportsource.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <sys/resource.h>

namespace mirvale {

namespace {

// Peak resident set size of this process as getrusage reports it; cliReport divides it by 1024 to
// print MB, so ru_maxrss is taken to be in kilobytes.
long peakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A whole number option: its value, the fallback when it is absent, or nothing when it is not a
// number at least `minimum`.
std::optional<int> numberOption(const CliArgs &a, const QString &name, int fallback, int minimum)
{
    bool given = false;
    const QString text = a.option(name, &given);
    if (!given)
        return fallback;
    // For example, an absent --zoom gives 200, "--zoom 5" is below the minimum of 10 and gives
    // nothing, and "--zoom x" fails toInt and gives nothing.
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < minimum)
        return std::nullopt;
    return value;
}

// The report of a record, prepared as the preview does.
Expected<reportpage::Document> buildReport(CliSession &session, const ProgramDir &dir, int indexNo, int cureNo,
                                           ReportKind kind, int recordPage)
{
    const DateFormats dates = session.lang.loadDateFormats(DateFormats{});
    const Expected<ViewerResults> viewer =
        openForReport(session.db(), dir, session.lang, dates, indexNo, cureNo, recordPage);
    if (!viewer)
        return viewer.error();
    ReportEnvironment env;
    env.lang = &session.lang;
    env.dates = dates;
    env.now = QDateTime::currentDateTime();
    auto content = prepareReport(kind, *viewer, env);
    // A preparation failure is rewrapped with the record number, so the message reads like
    // cliReport's own "record 3: ..." line.
    if (!content)
        return Error{QStringLiteral("record %1: %2").arg(cureNo).arg(content.error().message)};
    return reportpage::Document::build(std::make_shared<const ReportContent>(std::move(*content)));
}

} // namespace

Expected<int> writeReportDicom(CliSession &session, const ProgramDir &dir, int indexNo, int cureNo, ReportKind kind,
                               int recordPage, const QString &target)
{
    const auto doc = buildReport(session, dir, indexNo, cureNo, kind, recordPage);
    if (!doc)
        return doc.error();
    // The directory and its report.pdf are removed when scratch goes out of scope, after the bytes
    // have been read, so only the DICOM target remains.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return Error{QStringLiteral("cannot make a temporary directory: %1").arg(scratch.errorString())};
    const QString pdfPath = scratch.filePath(QStringLiteral("report.pdf"));
    const Expected<int> pages = reportpage::writePdf(*doc, pdfPath);
    if (!pages)
        return pages.error();
    QFile pdf(pdfPath);
    if (!pdf.open(QIODevice::ReadOnly))
        return Error{QStringLiteral("%1: %2").arg(pdfPath, pdf.errorString())};
    const QByteArray bytes = pdf.readAll();
    // The export source is loaded after rendering; it is what places the encapsulated PDF in the
    // study of the record's waveform.
    const auto source = loadExportSource(session.db(), dir, indexNo, cureNo);
    if (!source)
        return source.error();
    const auto written = dicom::writeEncapsulatedPdf(
        *source, bytes, QStringLiteral("ECG report (%1)").arg(reportKindName(kind)), target, ExportOptions{});
    if (!written)
        return written.error();
    // The result is the built document's page count, not the value writePdf returned.
    return doc->pageCount();
}

bool cliNeedsGui(const QStringList &arguments)
{
    // mid(1) drops the program name, and the home option is stripped so it cannot be taken for the
    // command word; "send ... --report all" needs the GUI, a send without --report does not.
    const QStringList args = ProgramDir::withoutHomeOption(arguments.mid(1));
    // A send with a report paints it too.
    return !args.isEmpty() && (args.first() == QLatin1String("report") ||
                               (args.first() == QLatin1String("send") && args.contains(QLatin1String("--report"))));
}

int cliReport(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err)
{
    const CliArgs a(args);
    const QStringList unknown =
        a.unknown({QStringLiteral("id"), QStringLiteral("cure"), QStringLiteral("kind"), QStringLiteral("pdf"),
                   QStringLiteral("jpg"), QStringLiteral("page"), QStringLiteral("zoom"), QStringLiteral("record-page"),
                   QStringLiteral("timing"), QStringLiteral("dicom")});
    // Unknown options exit with 2, the same code as a usage error; failures after the options are
    // accepted exit with 1.
    if (!unknown.isEmpty()) {
        err << "mirvale-cli: unknown option " << unknown.join(QLatin1Char(' ')) << "\n";
        return 2;
    }
    const QString usage =
        QStringLiteral("mirvale-cli: report --id CASEID --cure N --kind wave|analysis|events|spo2|desat|all "
                       "(--pdf FILE | --jpg FILE [--page K] [--zoom PERCENT] | --dicom FILE) [--record-page P]\n");
    bool hasId = false;
    const QString caseId = a.option(QStringLiteral("id"), &hasId);
    // An absent --cure falls back to 0, which the check below rejects through *cure == 0, so
    // --cure is required; values below 1 are already refused by the minimum.
    const std::optional<int> cure = numberOption(a, QStringLiteral("cure"), 0, 1);
    const std::optional<ReportKind> kind = reportKindFromName(a.option(QStringLiteral("kind")));
    bool hasPdf = false;
    bool hasJpg = false;
    const QString pdf = a.option(QStringLiteral("pdf"), &hasPdf);
    const QString jpg = a.option(QStringLiteral("jpg"), &hasJpg);
    bool hasDicom = false;
    const QString dicomFile = a.option(QStringLiteral("dicom"), &hasDicom);
    const std::optional<int> page = numberOption(a, QStringLiteral("page"), 1, 1);
    const std::optional<int> zoom = numberOption(a, QStringLiteral("zoom"), 200, 10);
    const std::optional<int> recordPage = numberOption(a, QStringLiteral("record-page"), 1, 1);
    // Exactly one of --pdf, --jpg and --dicom must be given, with a nonempty file name, and zoom
    // must lie between 10 and 500; --page and --zoom are still checked with --pdf or --dicom,
    // where they are then ignored.
    if (!hasId || caseId.isEmpty() || !cure || *cure == 0 || !kind || int(hasPdf) + int(hasJpg) + int(hasDicom) != 1 ||
        (hasDicom && dicomFile.isEmpty()) || (hasPdf && pdf.isEmpty()) ||
        (hasJpg && jpg.isEmpty()) || !page || !zoom || *zoom > 500 || !recordPage) {
        err << usage;
        return 2;
    }

    // openMs covers opening the session and the record, prepareMs covers preparing and building
    // the document, and writeMs covers writing the output.
    QElapsedTimer clock;
    clock.start();
    // Opening the record fills the scratch tables and EventInfo_Table, as the viewer does.
    auto session = CliSession::open(dir, err, CliAccess::Write);
    if (!session)
        return 1;
    const auto patient = session->patient(caseId, err);
    if (!patient)
        return 1;
    // The DICOM branch returns here, so --timing prints nothing for it and no "expected" line is
    // written.
    if (hasDicom) {
        // The report's PDF in the study of the record's DICOM waveform.
        const Expected<int> pages =
            writeReportDicom(*session, dir, patient->indexNo, *cure, *kind, *recordPage, dicomFile);
        if (!pages) {
            err << "mirvale-cli: " << pages.error().message << "\n";
            return 1;
        }
        out << "pages\t" << *pages << "\n";
        return 0;
    }
    // The steps of buildReport are repeated inline so that the open and prepare phases can be
    // timed separately.
    const DateFormats dates = session->lang.loadDateFormats(DateFormats{});
    const Expected<ViewerResults> viewer =
        openForReport(session->db(), dir, session->lang, dates, patient->indexNo, *cure, *recordPage);
    if (!viewer) {
        err << "mirvale-cli: " << viewer.error().message << "\n";
        return 1;
    }
    const qint64 openMs = clock.elapsed();
    ReportEnvironment env;
    env.lang = &session->lang;
    env.dates = dates;
    env.now = QDateTime::currentDateTime();
    auto content = prepareReport(*kind, *viewer, env);
    if (!content) {
        err << "mirvale-cli: record " << *cure << ": " << content.error().message << "\n";
        return 1;
    }
    const reportpage::Document doc =
        reportpage::Document::build(std::make_shared<const ReportContent>(std::move(*content)));
    const qint64 prepareMs = clock.elapsed() - openMs;
    if (hasPdf) {
        const Expected<int> written = reportpage::writePdf(doc, pdf);
        if (!written) {
            err << "mirvale-cli: " << written.error().message << "\n";
            return 1;
        }
    } else {
        // --page counts from 1 while writeJpeg takes a zero-based index; for example, --page 2
        // --zoom 150 renders index 1 at scale 1.5.
        if (*page > doc.pageCount()) {
            err << "mirvale-cli: the report has " << doc.pageCount() << " pages\n";
            return 1;
        }
        const Expected<bool> written = reportpage::writeJpeg(doc, *page - 1, *zoom / 100.0, jpg);
        if (!written) {
            err << "mirvale-cli: " << written.error().message << "\n";
            return 1;
        }
    }
    const qint64 writeMs = clock.elapsed() - openMs - prepareMs;
    // The count of pages actually built is printed next to the document's expectedPages().
    out << "pages\t" << doc.pageCount() << "\n"
        << "expected\t" << doc.expectedPages() << "\n";
    if (a.flag(QStringLiteral("timing")))
        err << "open " << openMs << " ms, prepare " << prepareMs << " ms, write " << writeMs << " ms, peak "
            << peakKb() / 1024 << " MB\n";
    return 0;
}

} // namespace mirvale
