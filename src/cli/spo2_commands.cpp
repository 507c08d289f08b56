/*
 * Runs the command-line "record events" step: it checks the options, opens the archive for writing
 * and finds the patient's record. It then loads the record's SpO2 trend series and analyses the
 * chosen window with the thresholds from the settings file. The diagnostic reports go to the
 * temporary folder, the event rows go into the database, and each result label is printed as its
 * name, a tab and its text. Usage errors return 2, every other failure returns 1 with a message on
 * err, and success returns 0.
 */
#include "cli/spo2_commands.h"

#include "cli/commands.h"
#include "cli/session.h"
#include "common/datetimes.h"
#include "records/recordregistry.h"
#include "spo2/eventthresholds.h"
#include "spo2/spo2analysis.h"
#include "spo2/spo2store.h"
#include "viewer/trendseries.h"

#include <QDateTime>
#include <QDir>

#include <algorithm>

namespace mirvale {

namespace {

// One second as a day count, the unit of the series times; used below to reach the end of the
// record from its first time.
constexpr double kSecond = 1.0 / 86400.0;

} // namespace

int cliRecordEvents(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err)
{
    const CliArgs a(args);
    // Any option outside these four stops the command before the archive is opened.
    const QStringList unknown =
        a.unknown({QStringLiteral("id"), QStringLiteral("cure"), QStringLiteral("from"), QStringLiteral("to")});
    if (!unknown.isEmpty()) {
        err << "mirvale-cli: unknown option " << unknown.join(QLatin1Char(' ')) << "\n";
        return 2;
    }
    bool hasId = false;
    bool hasCure = false;
    const QString caseId = a.option(QStringLiteral("id"), &hasId);
    const QString cureText = a.option(QStringLiteral("cure"), &hasCure);
    bool cureOk = false;
    // cureOk is false for text that is not a whole number, so "--cure x" is a usage error rather
    // than record 0.
    const int cure = cureText.toInt(&cureOk);
    if (!hasId || caseId.isEmpty() || !hasCure || !cureOk) {
        err << "mirvale-cli: record events takes --id CASEID --cure N\n";
        return 2;
    }
    double from = 0;
    double to = 0;
    bool hasFrom = false;
    bool hasTo = false;
    // A bound that is absent leaves its flag false and is taken from the record below; one that is
    // given but cannot be read ends the command with 2.
    if (!a.dateTimeOption(QStringLiteral("from"), &from, &hasFrom, err) ||
        !a.dateTimeOption(QStringLiteral("to"), &to, &hasTo, err))
        return 2;

    // Write access, because the analysed events are stored in the database at the end.
    auto session = CliSession::open(dir, err, CliAccess::Write);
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
    if (!row->hasSpo2()) {
        err << "mirvale-cli: record " << cure << " has no SpO2 data\n";
        return 1;
    }
    const QString path = registry.recordFilePath(patient->caseId, row->TFileName);
    // The file must be this record's own; the series as the SpO2 trend page reads it, with its
    // times from the record start.
    const Expected<RecordFile, RecordFileError> file = RecordFile::openForRow(path, *row);
    if (!file) {
        err << "mirvale-cli: " << file.error().message << "\n";
        return 1;
    }
    Expected<TrendSeries> trends = loadTrendSeries(*file, row->version(), true);
    if (!trends) {
        err << "mirvale-cli: " << trends.error().message << "\n";
        return 1;
    }
    const Spo2Series *series = &trends->spo2;
    // The whole record is the visible window unless a range is given, as the trend page opens.
    const double wholeMin = series->times.front();
    // The end is one second per reading after the first time: 3600 readings starting at day count
    // t end at t + 3600/86400 = t + 0.0417.
    const double wholeMax = wholeMin + static_cast<double>(series->times.size()) * kSecond;
    const double axisMin = hasFrom ? from : wholeMin;
    const double axisMax = hasTo ? to : wholeMax;

    // A range is taken as it stands: one that holds too few readings (before the record, after it,
    // or ending before it starts) is refused, never widened to the whole record.
    const int inRange = spo2PointsBetween(series->times, axisMin, axisMax);

    EventThresholds thresholds;
    QStringList replaced;
    // A missing settings file does not stop the command: the analysis runs with thresholds of 0,
    // and each value that was out of range is reported and replaced by its default.
    if (!loadEventThresholds(dir.paraIni(), &thresholds, &replaced))
        err << "mirvale-cli: " << QDir::toNativeSeparators(dir.paraIni()) << " is missing: thresholds are 0\n";
    for (const QString &value : replaced)
        err << "mirvale-cli: " << QDir::toNativeSeparators(dir.paraIni()) << ": " << value
            << " is outside its range: the default is used\n";
    // Only a window with more than 10 readings is analysed; otherwise an empty Spo2Analysis takes
    // its place, and the check below turns either outcome without analysis into exit code 1.
    const Spo2Analysis result =
        inRange > 10 ? analyseSpo2Events(*series, axisMin, axisMax, thresholds) : Spo2Analysis{};
    if (!result.analysed) {
        err << "mirvale-cli: the window holds 10 readings or fewer: nothing analysed\n";
        return 1;
    }
    // The reports are written before the events are stored, so a failure here leaves
    // EventInfo_Table untouched.
    const Expected<bool> files = writeSpo2Reports(dir.temp(), spo2DiagnosticFiles(result));
    if (!files) {
        err << "mirvale-cli: " << files.error().message << "\n";
        return 1;
    }
    // The rows are stored under the patient's index number and name; the count returned is not
    // printed.
    const Expected<int> stored = storeSpo2Events(session->db(), patient->indexNo, patient->name, result.rows);
    if (!stored) {
        err << "mirvale-cli: EventInfo_Table: " << stored.error().message << "\n";
        return 1;
    }
    const Spo2Labels &l = result.labels;
    // Each label is printed on its own line as its name, a tab and its text, in this fixed order,
    // so a script can read the output line by line.
    const std::vector<std::pair<const char *, QString>> labels{{"lblSpo2MaxVal", l.spo2MaxVal},
                                                               {"lblSpo2MinVal", l.spo2MinVal},
                                                               {"lblSpo2AvgVal", l.spo2AvgVal},
                                                               {"lblPrMaxVal", l.prMaxVal},
                                                               {"lblPrMinVal", l.prMinVal},
                                                               {"lblPrAvgVal", l.prAvgVal},
                                                               {"lblSpo2levelPctVal", l.spo2levelPctVal},
                                                               {"lblDurationV", l.durationV},
                                                               {"lblAnalysedV", l.analysedV},
                                                               {"lblODIval", l.odiVal},
                                                               {"lblSeCntVal", l.seCntVal},
                                                               {"lblPeCntVal", l.peCntVal},
                                                               {"lblSelevelCntVal", l.selevelCntVal}};
    for (const auto &[name, text] : labels)
        out << name << "\t" << text << "\n";
    // The figures of the common scoring rules (3 % and 4 % falls from a 120-s baseline).
    const DesatScoringTexts s = desatScoringTexts(result.scoring);
    // These five lines follow the thirteen above, in the same name, tab, text form.
    const std::vector<std::pair<const char *, QString>> scoring{{"lblOdi3Val", s.odi3},
                                                                {"lblOdi4Val", s.odi4},
                                                                {"lblT90Val", s.t90},
                                                                {"lblNadirVal", s.nadir},
                                                                {"lblSpo2MeanVal", s.mean}};
    for (const auto &[name, text] : scoring)
        out << name << "\t" << text << "\n";
    return 0;
}

} // namespace mirvale
