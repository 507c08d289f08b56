#pragma once

#include "common/datetimes.h"
#include "common/expected.h"
#include "records/patientrecords.h"
#include "spo2/eventthresholds.h"
#include "spo2/spo2analysis.h"
#include "spo2/trendwindow.h"
#include "viewer/pageloader.h"
#include "viewer/recordview.h"
#include "viewer/resultwording.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace mirvale {

class LanguagePack;

// The six reports of the open record.
enum class ReportKind { WavePage, Analysis, Events, Spo2, Desaturation, AllPages };

// "wave", "analysis", "events", "spo2", "desat", "all".
std::optional<ReportKind> reportKindFromName(const QString &name);
QString reportKindName(ReportKind kind);

// A series of a trend page: x date-times in days, y the readings.
struct ReportSeries
{
    std::vector<double> times;
    std::vector<double> values;
};

// What the record pages show of the open record at the moment a report is asked for: the
// report copies these figures and never works them out again.
struct ViewerResults
{
    TUserRec patient;
    TuserFileRec record;
    RecordView view;
    LoadedPage page; // the page shown on the waveform page
    QString remark;  // the remark memo
    ResultWording wording;
    double recordStart = 0; // day counts: T0 and T0 + pages x 30 s
    double recordEnd = 0;

    // Statistics page: the heart-rate trend, its visible window and the presence of each type.
    ReportSeries heartRate;
    TrendWindow heartRateWindow;
    std::array<bool, 21> present{};

    // Event page: the counters and points of the last event scan and the visible window.
    EventScan scan;
    TrendWindow eventWindow;

    // SpO2 page: the series, the visible window, the last analysis and the thresholds in force.
    bool spo2Page = false;
    Spo2Series spo2;
    TrendWindow spo2Window;
    Spo2Analysis analysis;
    EventThresholds thresholds;
    // EventInfo_Table as the last analysis left it, in EventNo order.
    std::vector<Spo2EventRow> eventRows;
};

// A trend chart as a report shows it: its series and the window of its bottom axis.
struct ChartContent
{
    enum class Style { Line, Points, Marks };
    Style style = Style::Line;
    std::vector<double> x; // day counts
    std::vector<double> y;
    double xMin = 0;
    double xMax = 0;
    double yMin = 0;
    double yMax = 0;
    double yStep = 0;
    quint32 rgb = 0xff000000; // series colour, 0xAARRGGBB
    int penWidth = 1;
    QString yTitle;
    bool axisLabels = true; // the event strips have none
};

// One printed strip of ECG: its samples and where they lie in the page.
struct StripContent
{
    std::vector<quint16> samples;
    int rowOffset = 0; // first sample of the strip within its page
};

// One detail row of a report: its texts by element name and, for the waveform reports, its
// strips (up to three) with the beats of their page.
struct ReportRow
{
    QHash<QString, QString> texts;
    std::vector<StripContent> strips;
    std::shared_ptr<const std::vector<PageBeat>> beats;
};

// A report filled from the open record: every text by the name of the element that shows it
// (captions already in the language in force), the charts by picture area (QRImage1 ..
// QRImage4 are 0 .. 3), and the detail rows that drive the repeated band.
struct ReportContent
{
    ReportKind kind = ReportKind::WavePage;
    QString section; // the language section of the template
    QHash<QString, QString> texts;
    std::array<std::optional<ChartContent>, 4> charts;
    std::vector<ReportRow> rows;
    int expectedPages = 1;
    bool threeLead = false;

    QString text(const QString &name) const { return texts.value(name); }
};

// Why a report is not made.
enum class ReportRefusal {
    NoRecord,    // no record open, or its file missing or damaged (the reason in the message)
    NoSpo2,      // a SpO2 report of a record without SpO2 data
    NoEvents,    // the desaturation report without a desaturation or pulse-rate event
    NotThisPage, // the thumbnail page prints nothing
};

struct ReportError
{
    ReportRefusal refusal = ReportRefusal::NoRecord;
    QString message;
};

// The texts the preparation takes from outside: the language in force, the date formats and
// the time of printing.
struct ReportEnvironment
{
    const LanguagePack *lang = nullptr;
    DateFormats dates;
    QDateTime now;
};

// Fills the report of the given kind from what the viewer shows. A report that needs data the
// record lacks is refused with the message the program shows for it.
Expected<ReportContent, ReportError> prepareReport(ReportKind kind, const ViewerResults &viewer,
                                                   const ReportEnvironment &env);

// The patient header of every report, by element name.
QHash<QString, QString> patientHeaderTexts(const TUserRec &patient, const LanguagePack &lang, const DateFormats &dates,
                                           const QDateTime &now);

// Expected page counts: the waveform page report prints one page per row (three for the
// three-lead records); the all-pages report 15 record pages a printed page (5 three-lead); the
// desaturation report 30 events a page.
int allPagesExpectedPages(int recordPages, bool threeLead);
int desaturationExpectedPages(int events);

// The language section of each report's template.
QString reportSection(ReportKind kind);

} // namespace mirvale
