/*
 * Builds the viewer state for a record chosen in the tree. It fills a RecordView from the record
 * row, opens the record file and checks it against the row, loads page 1, picks the panels for the
 * record's kind and refills ECGR_tmp with that page's beats. If the file cannot be opened, is
 * shorter than its row, or page 1 fails to load, `problem` is set and the viewer gets an empty
 * page with page count 0; a disagreement that still allows paging sets only `warning`. changePage
 * reuses the same view to move to another page, and totalsLabels turns a finished event scan into
 * label texts.
 */
#include "viewer/recordopening.h"

#include "common/datetimes.h"
#include "records/displaytexts.h"
#include "records/recordregistry.h"
#include "settings/languagepack.h"
#include "store/database.h"

namespace mirvale {

namespace {

// Flags come from the record mode; any mode other than 1 to 5 keeps the ViewerPanels defaults. In
// modes 1 and 4, type B records lose the R-wave box and beat grid. Live type B records in mode 5
// also lose the trend pages and heart rate. The SpO2 page needs spo2Flag 1, which openRecord
// forces to 0 for type B.
ViewerPanels panelsOf(const TuserFileRec &record, const RecordView &view, quint8 leadCode)
{
    ViewerPanels p;
    p.spo2Page = view.spo2Flag == 1;
    const bool typeB = isTypeB(record.DeviceType);
    switch (record.Mode) {
    case 1:
    case 4:
        p.rWaveBox = p.beatGrid = !typeB;
        p.pageBar = true;
        p.leadLabel1 = false;
        break;
    case 2:
        p.rWaveBox = p.beatGrid = true;
        p.strips = p.windowBox = true;
        p.leadLabels23 = true;
        break;
    case 3:
        p.strips = p.windowBox = true;
        p.rWaveBox = p.beatGrid = true;
        p.leadLabels23 = true;
        p.trendPages = true;
        break;
    case 5:
        p.pageBar = true;
        p.trendPages = true;
        if (typeB) {
            p.leadLabel1 = false;
            if (view.isLive()) {
                p.trendPages = false;
                p.heartRate = false;
                p.rWaveBox = p.beatGrid = false;
            } else {
                p.rWaveBox = p.beatGrid = true;
            }
        } else {
            p.rWaveBox = p.beatGrid = true;
            p.leadLabel1 = true;
            // An empty text results when the lead code is outside the name list for this version.
            p.leadLabel1Text = singleLeadName(view.version, leadCode);
        }
        break;
    default:
        break;
    }
    return p;
}

QString problemText(const LanguagePack &lang, const RecordFileError &error)
{
    // Only a Missing fault uses "recMissing"; every other fault reads as damaged, followed by the
    // error's own message on a new line.
    const QString key = error.fault == RecordFileFault::Missing ? QStringLiteral("recMissing") : QStringLiteral("recDamaged");
    return lang.text(key) + QLatin1Char('\n') + error.message;
}

} // namespace

OpenedRecord openRecord(Database &db, const ProgramDir &dir, const LanguagePack &lang, const TuserFileRec &record,
                        const QString &patientCaption, const QString &dateFormat)
{
    OpenedRecord opened;
    RecordView &v = opened.view;
    v.deviceType = record.DeviceType;
    v.recordType = record.recordType();
    v.filterMode = record.filterMode();
    v.version = record.version();
    v.spo2Flag = isTypeB(record.DeviceType) ? 0 : record.spo2Index();
    v.recordFile = RecordRegistry(db, dir).recordFilePath(record.CaseID, record.TFileName);
    v.mode = record.Mode;
    v.currentPage = 1;
    v.windowOffset = 0;

    opened.description =
        recordDescriptionLines(record, patientCaption, lang, dateFormat, systemDateSeparator(), systemTimeSeparator());
    opened.wording = ResultWording::fromLanguage(lang, v.typeBResults());

    const RecordFileRow fileRow = RecordFileRow::of(record);
    const Expected<RecordFile, RecordFileError> file = RecordFile::open(v.recordFile, record.Mode);
    if (!file) {
        // A file that cannot be opened skips the row check, so `warning` stays empty.
        opened.problem = problemText(lang, file.error());
    } else if (const Expected<bool, RecordFileError> agrees = file->checkRow(fileRow); !agrees) {
        // Fewer pages than the row counts cannot be shown page by page; anything else can, and
        // the user is told that it may not be this record's data.
        if (file->pageCount() < fileRow.pageCount)
            opened.problem = problemText(lang, agrees.error());
        else
            opened.warning = lang.text(QStringLiteral("recNotRow")) + QLatin1Char('\n') + agrees.error().message;
    }
    // A warning does not block loading; only a problem from opening or checking does.
    if (opened.problem.isEmpty()) {
        Expected<LoadedPage> page = loadPage(v.recordFile, record.Mode, 1, v.version);
        if (page)
            opened.page = std::move(*page);
        else
            opened.problem = lang.text(QStringLiteral("recDamaged")) + QLatin1Char('\n') + page.error().message;
    }
    // The page's lead layout follows the view's mode rather than whatever loadPage set.
    opened.page.threeLead = v.threeLead();
    // An empty viewer for a damaged file: no pages, no beats.
    v.pageCount = opened.problem.isEmpty() ? opened.page.pageCount : 0;
    // On any problem the loaded page is replaced by a default one, so the times, lead code and
    // heart rate copied below come from a blank header; the comma keeps both assignments under the
    // if.
    if (!opened.problem.isEmpty())
        opened.page = LoadedPage{}, opened.page.threeLead = v.threeLead();
    v.pageStart = opened.page.pageStart;
    v.windowStart = opened.page.pageStart;
    v.leadCode = opened.page.header.leadCode;
    v.averageHeartRate = opened.page.header.heartRate;
    // Panels are chosen after leadCode is set, so the lead 1 label uses this page's lead code.
    opened.panels = panelsOf(record, v, v.leadCode);
    // This runs even for a damaged file, so ECGR_tmp is replaced by the empty page's beats; its
    // error is reported only when no problem was already set.
    const Expected<int> filled = fillBeatTable(db, opened.page, opened.wording);
    if (!filled && opened.problem.isEmpty())
        opened.problem = filled.error().message;
    // With page count 0 after a problem this gives 0 screens.
    opened.thumbnailScreens = v.thumbnailScreens();
    return opened;
}

// With no pages open this returns 0 and touches nothing; a load failure returns before any field
// changes.
Expected<int> changePage(Database &db, OpenedRecord &opened, int page)
{
    RecordView &v = opened.view;
    if (v.pageCount < 1)
        return 0;
    Expected<LoadedPage> loaded = loadPage(v.recordFile, v.mode, page, v.version);
    if (!loaded)
        return loaded.error();
    opened.page = std::move(*loaded);
    v.currentPage = opened.page.pageNumber;
    v.pageStart = opened.page.pageStart;
    v.windowOffset = 0;
    v.windowStart = v.pageStart;
    v.leadCode = opened.page.header.leadCode;
    v.averageHeartRate = opened.page.header.heartRate;
    // The new page is already in `opened` when this runs, so a failed table fill leaves the view
    // on the new page.
    return fillBeatTable(db, opened.page, opened.wording);
}

// One label per totals row 1..totalsRows (16 type B, 11 otherwise), read from counters at the same
// index; e.g. row 3 gives " 3.  " plus its text, and it turns red when its count is above 0.
std::vector<TotalsLabel> totalsLabels(const ResultWording &wording, const EventScan &scan)
{
    std::vector<TotalsLabel> labels;
    for (int s = 1; s <= wording.totalsRows(); ++s) {
        const int count = scan.counters[s];
        labels.push_back({QString::asprintf("%2d", s) + QStringLiteral(".  ") + wording.totalsText(s),
                          QString::number(count), count > 0});
    }
    return labels;
}

} // namespace mirvale
