/*
 * Gathers what the reports print of one record into a ViewerResults: the patient row, the opened
 * record's view and page, the heart-rate and SpO2 trends read from the record file, and the SpO2
 * event rows. openForReport resolves the patient and record rows, opens the record, moves to the
 * requested page, scans events and then hands off to viewerResultsOf. viewerResultsOf either
 * reuses the analysis of the shown trend pages or analyses the whole SpO2 series itself and stores
 * the events, then always reads EventInfo_table back. All times are day counts, one second being
 * kSecond.
 */
#include "reports/reportsource.h"

#include "common/fileutil.h"
#include "import/pageblock.h"
#include "records/displaytexts.h"
#include "settings/languagepack.h"
#include "spo2/spo2store.h"
#include "store/database.h"
#include "viewer/pageloader.h"
#include "viewer/recordopening.h"
#include "viewer/trendseries.h"

#include <QDir>

namespace mirvale {

namespace {

// One second as a fraction of a day. For example, each 30-second page advances recordEnd by 30 *
// kSecond.
constexpr double kSecond = 1.0 / 86400.0;

// A date-time column as a day count. A null or unparsable value gives 0.0 instead of an error.
double dayValue(const QVariant &v)
{
    const QDateTime t = v.toDateTime();
    return t.isValid() ? toDayCount(t) : 0.0;
}

// A time field read back as a fraction of a day.
double timeValue(const QVariant &v)
{
    // A duration of 00:00:30 gives 30000 / 86400000 ≈ 0.000347 of a day. Text not in kDbTimeFormat
    // gives 0.0.
    const QTime t = QTime::fromString(v.toString(), QLatin1String(kDbTimeFormat));
    return t.isValid() ? t.msecsSinceStartOfDay() / 86400000.0 : 0.0;
}

} // namespace

Expected<RecordTrends> loadRecordTrends(const QString &recordPath, int mode, const QString &version, bool typeB,
                                        bool withSpo2)
{
    // A failed walk of the record file is passed on with its own error.
    Expected<TrendSeries> loaded = loadTrendSeries(recordPath, mode, version, withSpo2);
    if (!loaded)
        return loaded.error();
    RecordTrends trends;
    trends.pages = loaded->pageCount;
    trends.heartRate.times = std::move(loaded->hrTimes);
    trends.heartRate.values = std::move(loaded->hrValues);
    // The presence flags are those of the last page header read.
    trends.present = presentTypes(loaded->lastHeader, typeB);
    trends.spo2 = std::move(loaded->spo2);
    return trends;
}

Expected<std::vector<Spo2EventRow>> loadSpo2EventRows(Database &db)
{
    // An empty table yields an empty vector, not an error.
    const auto rows = db.fetch(QStringLiteral("Select * from EventInfo_table order by EventNo"));
    if (!rows)
        return rows.error();
    std::vector<Spo2EventRow> events;
    for (const Row &r : *rows) {
        Spo2EventRow e;
        e.eventNo = r.value(QStringLiteral("EventNo")).toInt();
        // A missing or invalid start or finish time reads as 0.0 through dayValue.
        e.startTime = dayValue(r.value(QStringLiteral("StartTi")));
        e.finishTime = dayValue(r.value(QStringLiteral("FinishTi")));
        e.duration = timeValue(r.value(QStringLiteral("DurationTi")));
        e.onset = r.value(QStringLiteral("Onset")).toInt();
        e.low = r.value(QStringLiteral("Low")).toInt();
        e.prLo = r.value(QStringLiteral("PrLo")).toInt();
        e.prHi = r.value(QStringLiteral("PrHi")).toInt();
        events.push_back(e);
    }
    return events;
}

Expected<ViewerResults> viewerResultsOf(Database &db, const ProgramDir &dir, const TuserFileRec &record,
                                        const OpenedRecord &opened, const EventScan &scan,
                                        const std::optional<ShownTrends> &shown)
{
    // The record must be open, without a problem and without a warning, checked in that order.
    // Each failure returns before the database is read.
    if (!opened.view.isOpen())
        return Error{QStringLiteral("no record is open")};
    if (!opened.problem.isEmpty())
        return Error{QDir::toNativeSeparators(opened.view.recordFile) + QStringLiteral(": ") + opened.problem};
    // A report vouches for the record it names: never one of a file that disagrees with its row.
    if (!opened.warning.isEmpty())
        return Error{opened.warning};
    const auto patientRows = db.fetch(QStringLiteral("select * from Patient_Table where Indexno=:no"),
                                      {{QStringLiteral("no"), record.IndexNo}});
    if (!patientRows)
        return patientRows.error();
    // A patient missing from Patient_Table is an error naming the IndexNo.
    if (patientRows->isEmpty())
        return Error{QStringLiteral("the record's patient %1 is not in Patient_Table").arg(record.IndexNo)};

    ViewerResults v;
    v.patient = patientFromRow(patientRows->first());
    v.record = record;
    v.view = opened.view;
    v.page = opened.page;
    v.wording = opened.wording;
    v.remark = record.Memo;
    v.scan = scan;
    v.recordStart = toDayCount(v.page.recordStart);
    // The record spans pageCount pages of 30 s. For example, 120 pages put recordEnd one hour
    // (3600 * kSecond) after recordStart.
    v.recordEnd = v.recordStart + 30.0 * v.view.pageCount * kSecond;
    v.spo2Page = opened.panels.spo2Page;
    Expected<RecordTrends> trends =
        loadRecordTrends(v.view.recordFile, v.view.mode, v.view.version, v.wording.typeB, v.spo2Page);
    if (!trends)
        return trends.error();
    v.heartRate = std::move(trends->heartRate);
    v.present = trends->present;
    // Without shown trends, both windows cover the whole record, as after opening.
    v.heartRateWindow = shown ? shown->heartRateWindow : TrendWindow::whole(v.recordStart, v.recordEnd);
    v.eventWindow = shown ? shown->eventWindow : TrendWindow::whole(v.recordStart, v.recordEnd);

    if (v.spo2Page) {
        // The same series and times (from the record start T0) as the SpO2 trend page.
        v.spo2 = std::move(trends->spo2);
        if (shown && shown->analysis) {
            v.thresholds = shown->thresholds;
            v.spo2Window = shown->spo2Window;
            v.analysis = *shown->analysis;
        } else {
            // The thresholds come from the parameter ini. When they cannot be loaded, the set from
            // missingKeyEventThresholds is used instead.
            if (!loadEventThresholds(dir.paraIni(), &v.thresholds))
                v.thresholds = missingKeyEventThresholds();
            // The window starts at the first sample, or at the record start when the series is
            // empty, and spans one second per sample. For example, 3600 samples give one hour.
            const double wholeMin = v.spo2.times.empty() ? v.recordStart : v.spo2.times.front();
            const double wholeMax = wholeMin + static_cast<double>(v.spo2.times.size()) * kSecond;
            v.spo2Window = TrendWindow::whole(wholeMin, wholeMax);
            v.analysis = analyseSpo2Events(v.spo2, wholeMin, wholeMax, v.thresholds);
        }
        // Only a fresh analysis is written to the database. A reused analysis leaves the table as
        // the SpO2 page's run left it.
        if (v.analysis.analysed && !(shown && shown->analysis)) {
            const Expected<int> stored = storeSpo2Events(db, v.patient.Indexno, v.patient.Name, v.analysis.rows);
            if (!stored)
                return stored.error();
        }
        // The rows are read back from the table in every case, so the report prints what the table
        // holds.
        const auto events = loadSpo2EventRows(db);
        if (!events)
            return events.error();
        v.eventRows = *events;
    }
    return v;
}

Expected<ViewerResults> openForReport(Database &db, const ProgramDir &dir, const LanguagePack &lang,
                                      const DateFormats &dates, int indexNo, int cureNo, int page)
{
    const auto patientRows =
        db.fetch(QStringLiteral("select * from Patient_Table where Indexno=:no"), {{QStringLiteral("no"), indexNo}});
    if (!patientRows)
        return patientRows.error();
    const auto recordRows = db.fetch(QStringLiteral("select * from CureInfo_Table where IndexNo=:no and CureNo=:cure"),
                                     {{QStringLiteral("no"), indexNo}, {QStringLiteral("cure"), cureNo}});
    if (!recordRows)
        return recordRows.error();
    // A missing patient row and a missing record row give the same error, naming cureNo.
    if (patientRows->isEmpty() || recordRows->isEmpty())
        return Error{QStringLiteral("the patient has no record %1").arg(cureNo)};
    const TUserRec patient = patientFromRow(patientRows->first());
    const TuserFileRec record = recordFromRow(recordRows->first(), patient);
    OpenedRecord opened = openRecord(db, dir, lang, record, patientNodeText(patient), dates.display);
    if (!opened.problem.isEmpty())
        return Error{QDir::toNativeSeparators(opened.view.recordFile) + QStringLiteral(": ") + opened.problem};
    // A report vouches for the record it names: never one of a file that disagrees with its row.
    if (!opened.warning.isEmpty())
        return Error{opened.warning};
    // Only a page other than 1 goes through changePage; for page 1 the record is taken as
    // openRecord left it.
    if (page != 1) {
        const Expected<int> changed = changePage(db, opened, page);
        if (!changed)
            return changed.error();
    }
    const Expected<EventScan> scan =
        scanEvents(db, opened.view.recordFile, opened.view.mode, opened.view.version, opened.wording);
    if (!scan)
        return scan.error();
    // No shown trends are passed, so the windows cover the whole record and the SpO2 analysis runs
    // on the whole series.
    return viewerResultsOf(db, dir, record, opened, *scan);
}

} // namespace mirvale
