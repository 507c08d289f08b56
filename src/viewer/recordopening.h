#pragma once

#include "common/programdir.h"
#include "records/patientrecords.h"
#include "viewer/pageloader.h"
#include "viewer/recordview.h"
#include "viewer/resultwording.h"

#include <QString>
#include <QStringList>

namespace mirvale {

class Database;
class LanguagePack;

// Which panels and controls of the record pages a record of its kind shows.
struct ViewerPanels
{
    bool strips = false;       // Panel4, the strip frame (three-lead records)
    bool pageBar = false;      // Panel8, the main page bar (single-lead records)
    bool trendPages = false;   // Tab_HR and Tab_ARR
    bool spo2Page = false;     // Tab_Spo2
    bool rWaveBox = false;     // chkDisplayRb
    bool beatGrid = false;     // DBGrid_ECGR
    bool heartRate = true;     // Label25 and Label24
    bool leadLabel1 = true;    // Lab_W1
    bool leadLabels23 = false; // Lab_W2, Lab_W3
    QString leadLabel1Text = QStringLiteral("I");
    bool windowBox = false; // shp_ZoomLine
};

// A record opened from its tree node: the viewer state, the description under the tree, the
// panels of its kind, page 1 loaded into ECGR_tmp, and what the event scan needs. A damaged or
// missing file, or one shorter than its row, still opens (with empty pages) and says why in
// `problem`. A file that disagrees with its row otherwise (another start, mode or family, more
// pages, impossible values) is shown so that the user can look, with the reason in `warning`.
struct OpenedRecord
{
    RecordView view;
    QStringList description;
    ViewerPanels panels;
    LoadedPage page;
    ResultWording wording;
    QString problem; // empty when the file can be shown; otherwise the text to show
    QString warning; // empty when the file agrees with its row; otherwise the text to show
    int thumbnailScreens = 0;
};

// Opens the record as a record node selection does, in its order: reset, description, the
// panels of its kind, page 1 into ECGR_tmp. The event scan is left to scanEvents() with the
// returned wording, so a window can run it off its thread.
OpenedRecord openRecord(Database &db, const ProgramDir &dir, const LanguagePack &lang, const TuserFileRec &record,
                        const QString &patientCaption, const QString &dateFormat);

// Loads another page of the open record into `opened` and ECGR_tmp (a page outside 1..page
// count gives page 1). Failure leaves the page as it was.
Expected<int> changePage(Database &db, OpenedRecord &opened, int page);

// The totals label texts after a scan: Format("%2d", j) + ".  " + name, and the count.
struct TotalsLabel
{
    QString name;
    QString count;
    bool red = false;
};
std::vector<TotalsLabel> totalsLabels(const ResultWording &wording, const EventScan &scan);

} // namespace mirvale
