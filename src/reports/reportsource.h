#pragma once

#include "common/expected.h"
#include "common/programdir.h"
#include "reports/reportcontent.h"

#include <optional>

namespace mirvale {

class Database;
class LanguagePack;

// Opens a record as selecting its node does and fills every record page the reports read from:
// page `page` on the waveform page (ECGR_tmp), the event scan (Arr_tmp, TotArr_tmp), the
// heart-rate trend and presence flags, and, with SpO2 data, the SpO2 series, the analysis of the
// whole record and EventInfo_Table. Windows keep the whole record in view, as after opening.
// Used where there is no window: the command line, tests and benchmarks.
// A record whose file is missing or damaged is refused with the reason naming the file.
Expected<ViewerResults> openForReport(Database &db, const ProgramDir &dir, const LanguagePack &lang,
                                      const DateFormats &dates, int indexNo, int cureNo, int page = 1);

// What the record pages show of a record the viewer has open (`opened`, with the counters of its
// last event scan): the trends and the SpO2 analysis of the whole record (the trend windows as
// after opening), and EventInfo_Table as that analysis leaves it.
// With `shown` (the trend pages have been loaded), the windows in view and, once the SpO2 page
// has analysed its window, that analysis and its thresholds are what the report prints; the
// analysis is then not run again and EventInfo_Table is read as that run left it.
struct OpenedRecord;
struct ShownTrends
{
    TrendWindow heartRateWindow;
    TrendWindow eventWindow;
    TrendWindow spo2Window;
    std::optional<Spo2Analysis> analysis;
    EventThresholds thresholds;
};
Expected<ViewerResults> viewerResultsOf(Database &db, const ProgramDir &dir, const TuserFileRec &record,
                                        const OpenedRecord &opened, const EventScan &scan,
                                        const std::optional<ShownTrends> &shown = std::nullopt);

// The trends of a record as the trend pages read them from the record file's page headers, in
// one walk: the heart rate (six readings a page, every 5 s from the record start), the presence
// flags of the last page and, when asked for, the SpO2 and pulse-rate series (every second).
struct RecordTrends
{
    ReportSeries heartRate;
    std::array<bool, 21> present{};
    int pages = 0;
    Spo2Series spo2; // empty unless asked for
};
Expected<RecordTrends> loadRecordTrends(const QString &recordPath, int mode, const QString &version, bool typeB,
                                        bool withSpo2);

// EventInfo_Table in EventNo order.
Expected<std::vector<Spo2EventRow>> loadSpo2EventRows(Database &db);

} // namespace mirvale
