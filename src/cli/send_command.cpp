/*
 * Sends DICOM objects for one patient's records to a PACS in a single call. After checking the
 * options it opens a session, taking the writer lock only when a report is asked for. It exports
 * each record's waveform into its own subdirectory of a temporary directory and, with --report,
 * adds a report.dcm beside it through writeReportDicom. files and recordOf grow in step so each
 * result of sendToPacs can be matched back to its record by position. Any failure before sending
 * stops with nothing sent; after sending, each object is reported as stored or failed.
 */
#include "cli/send_command.h"

#include "cli/commands.h"
#include "cli/report_command.h"
#include "cli/session.h"
#include "export/pacssend.h"
#include "export/recordexport.h"

#include <QDir>
#include <QTemporaryDir>

namespace mirvale {

int cliSend(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err)
{
    const CliArgs a(args);
    const QStringList known = {QStringLiteral("id"),      QStringLiteral("cure"),   QStringLiteral("to"),
                               QStringLiteral("calling"), QStringLiteral("report"), QStringLiteral("timeout")};
    if (const QStringList unknown = a.unknown(known); !unknown.isEmpty()) {
        err << "mirvale-cli: unknown option " << unknown.join(QLatin1Char(' ')) << "\n";
        return 2;
    }
    const QString usage = QStringLiteral(
        "mirvale-cli: send --id CASEID --cure N[,N...] --to AET@HOST:PORT [--calling AET] "
        "[--report wave|analysis|events|spo2|desat|all] [--timeout SECONDS]\n");
    bool hasId = false;
    const QString caseId = a.option(QStringLiteral("id"), &hasId);
    QList<int> cureNos;
    // A missing --cure gives empty text, which parseNumberList rejects; duplicate numbers are
    // kept, so "1,1" exports record 1 twice.
    if (!hasId || caseId.isEmpty() || !parseNumberList(a.option(QStringLiteral("cure")), &cureNos) || cureNos.isEmpty()) {
        err << usage;
        return 2;
    }
    auto address = PacsAddress::parse(a.option(QStringLiteral("to")));
    if (!address) {
        err << "mirvale-cli: --to: " << address.error().message << "\n";
        return 2;
    }
    bool hasCalling = false;
    const QString calling = a.option(QStringLiteral("calling"), &hasCalling);
    if (hasCalling) {
        if (!PacsAddress::isValidAeTitle(calling)) {
            err << "mirvale-cli: --calling takes an AE title of 1 to 16 characters without a backslash\n";
            return 2;
        }
        // The calling AE title parsed with the address is replaced only by an explicit --calling.
        address->callingAeTitle = calling;
    }
    bool hasReport = false;
    const QString reportName = a.option(QStringLiteral("report"), &hasReport);
    const std::optional<ReportKind> kind = reportKindFromName(reportName);
    // An absent --report is accepted even though kind is then empty; kind is only dereferenced
    // when hasReport is true.
    if (hasReport && !kind) {
        err << usage;
        return 2;
    }
    bool hasTimeout = false;
    const QString timeoutText = a.option(QStringLiteral("timeout"), &hasTimeout);
    // Without --timeout the send waits 30 seconds; "--timeout 0" or "--timeout 4000" exits with 2.
    int timeoutSeconds = 30;
    if (hasTimeout) {
        bool ok = false;
        timeoutSeconds = timeoutText.toInt(&ok);
        if (!ok || timeoutSeconds < 1 || timeoutSeconds > 3600) {
            err << "mirvale-cli: --timeout takes 1 to 3600 seconds\n";
            return 2;
        }
    }

    // A report fills the viewer's scratch tables, which needs the writer lock.
    auto session = CliSession::open(dir, err, hasReport ? CliAccess::Write : CliAccess::Read);
    if (!session)
        return 1;
    const auto patient = session->patient(caseId, err);
    if (!patient)
        return 1;
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        err << "mirvale-cli: cannot make a temporary directory: " << scratch.errorString() << "\n";
        return 1;
    }
    // Every object is made before anything is sent.
    QStringList files;
    QList<int> recordOf;
    ExportOptions options;
    options.format = ExportFormat::Dicom;
    // The loop stops at the first record that cannot be loaded, exported or reported, before
    // anything goes over the network.
    for (const int cureNo : std::as_const(cureNos)) {
        const auto source = loadExportSource(session->db(), dir, patient->indexNo, cureNo);
        if (!source) {
            err << "mirvale-cli: record " << cureNo << ": " << source.error().message << "\nmirvale-cli: nothing sent\n";
            return 1;
        }
        // Each record gets a directory named by its number, so each report.dcm sits beside its own
        // waveform.
        const QString recordDir = scratch.filePath(QString::number(cureNo));
        QDir().mkpath(recordDir);
        const auto written = exportRecord(*source, recordDir, options);
        if (!written) {
            err << "mirvale-cli: record " << cureNo << ": " << written.error().message << "\nmirvale-cli: nothing sent\n";
            return 1;
        }
        // Only the first file that exportRecord returns is sent.
        files << written->first();
        recordOf << cureNo;
        if (hasReport) {
            const QString reportFile = QDir(recordDir).filePath(QStringLiteral("report.dcm"));
            const auto pages = writeReportDicom(*session, dir, patient->indexNo, cureNo, *kind, 1, reportFile);
            if (!pages) {
                err << "mirvale-cli: record " << cureNo << ": " << pages.error().message
                    << "\nmirvale-cli: nothing sent\n";
                return 1;
            }
            files << reportFile;
            // recordOf gets one entry for each file added; for example, cures 3,5 with a report
            // give files [w3, r3, w5, r5] and recordOf [3, 3, 5, 5].
            recordOf << cureNo;
        }
    }
    const auto sent = sendToPacs(*address, files, timeoutSeconds);
    if (!sent) {
        err << "mirvale-cli: " << sent.error().message << "\nmirvale-cli: nothing sent\n";
        return 1;
    }
    int failures = 0;
    // recordOf is indexed by each result's position in sent, which lines up with the order in
    // which files were passed.
    for (size_t i = 0; i < sent->size(); ++i) {
        const SentObject &o = sent->at(i);
        // The kind of object is told from its file name; only report files end in report.dcm.
        const QString what = o.path.endsWith(QLatin1String("report.dcm")) ? QStringLiteral("report")
                                                                           : QStringLiteral("waveform");
        if (o.stored) {
            out << "stored\t" << recordOf.at(static_cast<int>(i)) << "\t" << what << "\t" << o.sopInstanceUid;
            // A stored object gets a fifth column only when sendToPacs gave it a reason.
            if (!o.reason.isEmpty())
                out << "\t" << o.reason;
            out << "\n";
        } else {
            ++failures;
            out << "failed\t" << recordOf.at(static_cast<int>(i)) << "\t" << what << "\t" << o.sopInstanceUid << "\t"
                << o.reason << "\n";
        }
    }
    // Any object that was not stored makes the exit code 1, while the stored ones stay stored.
    if (failures > 0) {
        err << "mirvale-cli: " << failures << " of " << sent->size() << " objects not stored\n";
        return 1;
    }
    return 0;
}

} // namespace mirvale
