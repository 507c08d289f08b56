/*
 * Computes the heart-rate variability of one record, either for the whole record or for a
 * --from/--to window, writes it to a CSV file and prints the figures. It checks the arguments
 * first and exits 2 on a wrong call. It then opens the program directory for reading and finds the
 * patient and the record row. It opens the record file against that row and loads its trend
 * series, which supplies the record's bounds for a missing end of the window. The window analysis
 * is done by hrvAnalysisOfWindow, and exportHrvCsv writes the file. Every failure after argument
 * checking exits 1 with the reason.
 */
#include "cli/hrv_command.h"

#include "cli/commands.h"
#include "cli/session.h"
#include "common/datetimes.h"
#include "records/recordregistry.h"
#include "viewer/hrvexport.h"
#include "viewer/trendseries.h"

#include <QDateTime>

namespace mirvale {

namespace {

QString figureText(bool has, double value, int decimals)
{
    // A figure that cannot be computed is printed as "--" instead of a number.
    return has ? QString::number(value, 'f', decimals) : QStringLiteral("--");
}

} // namespace

int cliRecordHrv(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err)
{
    const CliArgs a(args);
    const QStringList unknown = a.unknown({QStringLiteral("id"), QStringLiteral("cure"), QStringLiteral("from"),
                                           QStringLiteral("to"), QStringLiteral("csv")});
    if (!unknown.isEmpty()) {
        err << "mirvale-cli: unknown option " << unknown.join(QLatin1Char(' ')) << "\n";
        return 2;
    }
    bool hasId = false;
    bool hasCure = false;
    bool hasCsv = false;
    const QString caseId = a.option(QStringLiteral("id"), &hasId);
    const QString cureText = a.option(QStringLiteral("cure"), &hasCure);
    const QString csv = a.option(QStringLiteral("csv"), &hasCsv);
    bool cureOk = false;
    // --cure must be a single whole number, so a list such as "3,4" fails toInt and is refused as
    // a wrong call.
    const int cure = cureText.toInt(&cureOk);
    if (!hasId || caseId.isEmpty() || !hasCure || !cureOk || !hasCsv || csv.isEmpty()) {
        err << "mirvale-cli: record hrv takes --id CASEID --cure N --csv FILE\n";
        return 2;
    }
    double from = 0;
    double to = 0;
    bool hasFrom = false;
    bool hasTo = false;
    // If --from fails to parse, --to is not parsed at all, so only one date message is printed.
    if (!a.dateTimeOption(QStringLiteral("from"), &from, &hasFrom, err) ||
        !a.dateTimeOption(QStringLiteral("to"), &to, &hasTo, err))
        return 2;

    // Reads the database and the record file, writes only the named file: no writer lock.
    auto session = CliSession::open(dir, err, CliAccess::Read);
    if (!session)
        return 1;
    const auto patient = session->patient(caseId, err);
    if (!patient)
        return 1;
    RecordRegistry registry(session->db(), dir);
    const std::optional<CureRow> row = registry.find(patient->indexNo, cure);
    if (!row) {
        err << "mirvale-cli: the patient has no record " << cure << "\n";
        return 1;
    }
    const QString path = registry.recordFilePath(patient->caseId, row->TFileName);
    // The file must be this record's own; the record's start and length as the heart-rate page
    // reads them.
    const Expected<RecordFile, RecordFileError> file = RecordFile::openForRow(path, *row);
    if (!file) {
        err << "mirvale-cli: " << file.error().message << "\n";
        return 1;
    }
    const Expected<TrendSeries> trends = loadTrendSeries(*file, row->version(), false);
    if (!trends) {
        err << "mirvale-cli: " << trends.error().message << "\n";
        return 1;
    }
    // A missing end of the window falls back to the record's own start or end, as given by the
    // trend series.
    const double start = hasFrom ? from : trends->wholeMin();
    const double end = hasTo ? to : trends->wholeMax();
    // An empty or reversed window is refused, and so is one that lies wholly before or after the
    // record. A window that only partly overlaps the record is accepted, for example one that
    // starts before the record begins and ends inside it.
    if (end <= start || end <= trends->wholeMin() || start >= trends->wholeMax()) {
        err << "mirvale-cli: the range holds no part of the record\n";
        return 1;
    }
    // The record file is read again by path for the beats. The mode and the record's start time
    // are passed along with the window.
    const Expected<HrvAnalysis> analysis = hrvAnalysisOfWindow(path, row->Mode, trends->recordStart, start, end);
    if (!analysis) {
        err << "mirvale-cli: " << analysis.error().message << "\n";
        return 1;
    }
    // Only success is used here; the count that comes back is not printed.
    const Expected<int> written = exportHrvCsv(csv, *analysis, start, end);
    if (!written) {
        err << "mirvale-cli: " << written.error().message << "\n";
        return 1;
    }
    const HrvFigures &f = analysis->figures;
    // Each line is a name and a value separated by a tab. beats counts the beats found, and
    // nn_intervals counts the intervals the figures rest on.
    out << "beats\t" << analysis->beats.size() << "\n";
    out << "nn_intervals\t" << f.nnCount << "\n";
    out << "analysed_s\t" << QString::number(analysis->nnSeconds, 'f', 3) << "\n";
    out << "mean_nn_ms\t" << figureText(f.hasMean(), f.meanNn, 1) << "\n";
    out << "sdnn_ms\t" << figureText(f.hasSdnn(), f.sdnn, 1) << "\n";
    out << "rmssd_ms\t" << figureText(f.hasDifferences(), f.rmssd, 1) << "\n";
    out << "pnn50_pct\t" << figureText(f.hasDifferences(), f.pnn50, 1) << "\n";
    return 0;
}

} // namespace mirvale
