/*
 * Builds the filled-in content of each printable report from the figures the viewer already holds,
 * with no recalculation except the all-pages report, which rereads every page of the record file.
 * `prepareReport` checks that a record is open and that the data the report needs is present, then
 * hands off to one preparer per report kind. Each preparer starts the same way: it sets the kind
 * and language section, loads the template captions (language text or built-in fallback), then the
 * patient header. After that it adds the report's own texts, charts and detail rows. Later
 * insertions into `texts` replace earlier ones under the same element name, and removals blank
 * captions a mode does not show. `env.lang` is dereferenced by every preparer, so it must point to
 * a language pack whenever a record is open.
 */
#include "reports/reportcontent.h"

#include "import/recordfile.h"

#include "common/fileutil.h"
#include "import/pageblock.h"
#include "records/displaytexts.h"
#include "reports/reportscoring.h"
#include "settings/languagepack.h"
#include "viewer/recordopening.h"

#include <QFile>
#include <algorithm>
#include <cmath>

namespace mirvale {

namespace {

// Pairs a report kind with its short name; the one table `kKindNames` serves both lookups.
struct KindName
{
    ReportKind kind;
    const char *name;
};
constexpr KindName kKindNames[] = {{ReportKind::WavePage, "wave"},      {ReportKind::Analysis, "analysis"},
                                   {ReportKind::Events, "events"},      {ReportKind::Spo2, "spo2"},
                                   {ReportKind::Desaturation, "desat"}, {ReportKind::AllPages, "all"}};

// The template's captions: the built-in text unless the language file has one.
struct Caption
{
    const char *name; // element name
    const char *key;  // language key (usually the same)
    // Fallback caption as UTF-8, converted with `fromUtf8`; the sixth field of a caption entry in
    // the calls below.
    const char *builtIn;
};

// Inserts one text per caption under its element name, looked up in `section` by its language key.
// An existing text of the same name is replaced, so the order of calls decides which caption wins.
void applyCaptions(QHash<QString, QString> &texts, const LanguagePack &lang, const QString &section,
                   std::initializer_list<Caption> captions)
{
    for (const Caption &c : captions)
        texts.insert(QString::fromLatin1(c.name),
                     lang.text(section, QString::fromLatin1(c.key), QString::fromUtf8(c.builtIn)));
}

// Date by the given pattern, two spaces, then a 24-hour time, from a day count.
QString withTime(double days, const QString &datePattern)
{
    const QDateTime t = fromDayCount(days);
    return formatDateTime(t, datePattern) + QStringLiteral("  ") + formatDateTime(t, QStringLiteral("HH:mm:ss"));
}

// The end of a chart's window: its bottom-axis maximum, but not past the record's end.
double windowEnd(const TrendWindow &w, double recordEnd)
{
    // For example, a window ending at day 1.5 on a record ending at 1.2 is shown as ending at 1.2.
    // Only the printed end label is clamped; the charts keep `w.end` as their axis maximum.
    return std::min(w.end, recordEnd);
}

// Copies the series as is. The x range is the whole window, so readings outside it are left to the
// painter's clipping.
ChartContent lineChart(const ReportSeries &s, const TrendWindow &w, double yMin, double yMax, double yStep, quint32 rgb,
                       int penWidth)
{
    ChartContent c;
    c.style = ChartContent::Style::Line;
    c.x = s.times;
    c.y = s.values;
    c.xMin = w.start;
    c.xMax = w.end;
    c.yMin = yMin;
    c.yMax = yMax;
    c.yStep = yStep;
    c.rgb = rgb;
    c.penWidth = penWidth;
    return c;
}

// Every mark gets y = 1 against a 0..1 range, so each mark spans the full height. `yStep` stays 0
// and the axis labels are turned off.
ChartContent markStrip(const std::vector<double> &marks, const TrendWindow &w, quint32 rgb)
{
    ChartContent c;
    c.style = ChartContent::Style::Marks;
    c.x = marks;
    // One y per mark keeps `x` and `y` the same length, as the painter pairs them by index.
    c.y.assign(marks.size(), 1.0);
    c.xMin = w.start;
    c.xMax = w.end;
    c.yMin = 0;
    c.yMax = 1;
    c.rgb = rgb;
    c.penWidth = 2;
    c.axisLabels = false;
    return c;
}

// Copies the header texts into the report, replacing any text already stored under the same
// element name.
void addHeader(ReportContent &r, const ViewerResults &v, const ReportEnvironment &env)
{
    const auto header = patientHeaderTexts(v.patient, *env.lang, env.dates, env.now);
    for (auto it = header.begin(); it != header.end(); ++it)
        r.texts.insert(it.key(), it.value());
}

// The captions of the patient header; the age caption is QRLabel5 in the two waveform reports.
void addHeaderCaptions(ReportContent &r, const LanguagePack &lang, const char *title, const char *ageName)
{
    applyCaptions(r.texts, lang, r.section,
                  {{"QRLabel1", "QRLabel1", title},
                   {"QRLabel2", "QRLabel2", "ID号"},
                   {"QRLabel3", "QRLabel3", "姓名"},
                   {"QRLabel4", "QRLabel4", "性别"},
                   {ageName, ageName, "年龄"},
                   {"QRLab_dy", "QRLab_dy", "打印时间"}});
}

// Statistics report: heart-rate window times, record times, max/min/average over the window, the
// presence grid of event types and the heart-rate chart in picture area 0.
ReportContent prepareAnalysis(const ViewerResults &v, const ReportEnvironment &env)
{
    const LanguagePack &lang = *env.lang;
    ReportContent r;
    r.kind = ReportKind::Analysis;
    r.section = reportSection(r.kind);
    addHeaderCaptions(r, lang, "心电分析报告", "QRLabel51");
    applyCaptions(r.texts, lang, r.section,
                  {{"QRLabel5", "QRLabel5", "测量开始时间"},
                   {"QRLabel6", "QRLabel6", "测量结束时间"},
                   {"QRLabel7", "QRLabel7", "心率趋势图"},
                   {"QRLabel8", "QRLabel8", "ARR 事件统计"},
                   {"QRLabel9", "QRLabel9", "事件名"},
                   {"QRLabel10", "QRLabel10", "发生否"},
                   {"QRLabel11", "QRLabel11", "事件名"},
                   {"QRLabel12", "QRLabel12", "发生否"},
                   {"QRLabel13", "QRLabel13", "备注"},
                   {"QRLabel14", "QRLabel14", "签名"},
                   {"lblStartTime", "lblStartTime", "事件开始时间:"},
                   {"lblEndTime", "lblEndTime", "事件结束时间:"}});
    addHeader(r, v, env);
    const TrendWindow &w = v.heartRateWindow;
    r.texts.insert(QStringLiteral("QRLab_KSTime"), withTime(w.start, env.dates.print));
    r.texts.insert(QStringLiteral("QRLab_JSTime"), withTime(windowEnd(w, v.recordEnd), env.dates.print));
    r.texts.insert(QStringLiteral("qrlStartTime"), withTime(v.recordStart, env.dates.print));
    r.texts.insert(QStringLiteral("qrlEndTime"), withTime(v.recordEnd, env.dates.print));

    // The statistics labels of the statistics page, over the visible window.
    int first = -1;
    int last = -1;
    for (int i = 0; i < static_cast<int>(v.heartRate.times.size()); ++i) {
        const double t = v.heartRate.times[static_cast<size_t>(i)];
        if (t >= w.start && t <= w.end) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    const TrendStatistics stats = first >= 0 ? trendStatistics(v.heartRate.values, first, last) : TrendStatistics{};
    const QString main = QStringLiteral("Form_main");
    // These captions come from the "Form_main" section, not the report's own, as do the totals
    // captions of the events report.
    applyCaptions(r.texts, lang, main,
                  {{"lblHrMax", "lblHrMax", "HR Max : "},
                   {"lblHrMin", "lblHrMin", "HR Min : "},
                   {"lblHrAvg", "lblHrAvg", "HR Avg : "}});
    r.texts.insert(QStringLiteral("lblHrMaxVal"), QString::number(stats.maximum));
    r.texts.insert(QStringLiteral("lblHrMinVal"), QString::number(stats.minimum));
    r.texts.insert(QStringLiteral("lblHrAvgVal"), QString::number(stats.average));

    // The presence grid, rows 1 to 8 of both halves.
    const bool typeB = v.wording.typeB;
    const QString yes = lang.text(QStringLiteral("stYes"));
    const QString no = lang.text(QStringLiteral("stNo"));
    // Slots holding 0 stay empty in the grid. Type B fills all 16 slots with types 1..8 and 9..16;
    // otherwise 6 left and 5 right types are listed, and the rest are 0.
    std::array<int, 8> leftTypes{};
    std::array<int, 8> rightTypes{};
    if (typeB) {
        for (int i = 0; i < 8; ++i) {
            leftTypes[static_cast<size_t>(i)] = i + 1;
            rightTypes[static_cast<size_t>(i)] = i + 9;
        }
    } else {
        leftTypes = {1, 2, 3, 4, 5, 6, 0, 0};
        rightTypes = {7, 14, 15, 19, 20, 0, 0, 0};
    }
    const QString prefix = typeB ? QStringLiteral("Vpc_Type_30sAll") : QStringLiteral("Vpc_Type_LXall");
    // Row k puts the left type's name in QRLabel(15+k) and its yes/no in QRLabel(33+k), and the
    // right type's in QRLabel(24+k) and QRLabel(42+k). For example, with type B and k = 0,
    // QRLabel15 names type 1 and QRLabel33 shows whether `present[1]` is set. Every listed type is
    // below 21, the size of `present`.
    for (int k = 0; k < 8; ++k) {
        const int left = leftTypes[static_cast<size_t>(k)];
        const int right = rightTypes[static_cast<size_t>(k)];
        if (left > 0) {
            r.texts.insert(QStringLiteral("QRLabel%1").arg(15 + k), lang.numbered(prefix, left));
            r.texts.insert(QStringLiteral("QRLabel%1").arg(33 + k), v.present[static_cast<size_t>(left)] ? yes : no);
        }
        if (right > 0) {
            r.texts.insert(QStringLiteral("QRLabel%1").arg(24 + k), lang.numbered(prefix, right));
            r.texts.insert(QStringLiteral("QRLabel%1").arg(42 + k), v.present[static_cast<size_t>(right)] ? yes : no);
        }
    }
    // Heart-rate axis from 25 to 255 in steps of 25, pen width 2.
    ChartContent hr = lineChart(v.heartRate, w, 25, 255, 25, 0xff008080, 2);
    r.charts[0] = hr;
    return r;
}

// Events report: window times, the 16 name/count rows of the last scan and a point chart of the
// scan's events.
ReportContent prepareEvents(const ViewerResults &v, const ReportEnvironment &env)
{
    const LanguagePack &lang = *env.lang;
    ReportContent r;
    r.kind = ReportKind::Events;
    r.section = reportSection(r.kind);
    addHeaderCaptions(r, lang, "Arr事件分析报告", "QRLabel51");
    applyCaptions(r.texts, lang, r.section,
                  {{"QRLabel5", "QRLabel5", "测量开始时间"},
                   {"QRLabel6", "QRLabel6", "测量结束时间"},
                   {"QRLabel7", "QRLabel7", "心率趋势图"},
                   {"QRLabel8", "QRLabel8", "ARR 事件统计"},
                   {"QRLabel13", "QRLabel13", "备注"},
                   {"QRLabel14", "QRLabel14", "签名"},
                   {"lblStartTime", "lblStartTime", "事件开始时间:"},
                   {"lblEndTime", "lblEndTime", "事件结束时间:"}});
    applyCaptions(r.texts, lang, QStringLiteral("Form_main"),
                  {{"lblArrNo1", "lblArrNo1", "序号"},
                   {"lblArrItem1", "lblArrItem1", "事件名"},
                   {"lblArrNum1", "lblArrNum1", "次数"}});
    addHeader(r, v, env);
    const TrendWindow &w = v.eventWindow;
    r.texts.insert(QStringLiteral("QRLab_KSTime"), withTime(w.start, env.dates.print));
    r.texts.insert(QStringLiteral("QRLab_JSTime"), withTime(windowEnd(w, v.recordEnd), env.dates.print));
    r.texts.insert(QStringLiteral("qrlStartTime"), withTime(v.recordStart, env.dates.print));
    r.texts.insert(QStringLiteral("qrlEndTime"), withTime(v.recordEnd, env.dates.print));

    // The 16 rows: names and counts of the last event scan.
    const std::vector<TotalsLabel> totals = totalsLabels(v.wording, v.scan);
    // All 16 rows are always written; rows past the end of `totals` get empty strings so the
    // template's unused rows print blank. With 5 totals, evName6..evName16 and evCount6..evCount16
    // are empty.
    for (int k = 1; k <= 16; ++k) {
        const bool shown = k <= static_cast<int>(totals.size());
        r.texts.insert(QStringLiteral("evName%1").arg(k), shown ? totals[static_cast<size_t>(k - 1)].name : QString());
        r.texts.insert(QStringLiteral("evCount%1").arg(k),
                       shown ? totals[static_cast<size_t>(k - 1)].count : QString());
    }
    ChartContent chart;
    chart.style = ChartContent::Style::Points;
    // Event times are converted to day counts to match the chart's x axis and window.
    for (const EventPoint &p : v.scan.points) {
        chart.x.push_back(toDayCount(p.time));
        chart.y.push_back(p.value);
    }
    chart.xMin = w.start;
    chart.xMax = w.end;
    chart.yMin = 0;
    // The y range follows the wording family: 0..16 for type B, else 0..11, one unit per grid
    // line.
    chart.yMax = v.wording.typeB ? 16 : 11;
    chart.yStep = 1;
    chart.rgb = 0xffff0000;
    chart.penWidth = 1;
    chart.yTitle = lang.text(QStringLiteral("Form_main"), QStringLiteral("event_title"), QStringLiteral("Event"));
    r.charts[0] = chart;
    return r;
}

// Statistics captions and values of the SpO2 report. The values are copied ready-formatted from
// the last analysis's labels.
void addSpo2Statistics(ReportContent &r, const ViewerResults &v, const LanguagePack &lang)
{
    const QString main = QStringLiteral("Form_main");
    applyCaptions(r.texts, lang, main,
                  {{"lblSpo2Max", "lblSpo2Max", "SpO2 Max :"},
                   {"lblSpo2Min", "lblSpo2Min", "SpO2 Min :"},
                   {"lblSpo2Avg", "lblSpo2Avg", "SpO2 Avg :"},
                   {"lblPrMax", "lblPrMax", "PR Max :"},
                   {"lblPrMin", "lblPrMin", "PR Min :"},
                   {"lblPrAvg", "lblPrAvg", "PR Avg :"},
                   {"lblSeCnt", "lblSeCnt", "SE :"},
                   {"lblPeCnt", "lblPeCnt", "PE :"}});
    // The ODI caption is read from the "Form_repSpo2" section whatever section the calling report
    // uses.
    r.texts.insert(QStringLiteral("lblODI"),
                   lang.text(QStringLiteral("Form_repSpo2"), QStringLiteral("QRLab_ODI"), QStringLiteral("ODI :")));
    const Spo2Labels &l = v.analysis.labels;
    r.texts.insert(QStringLiteral("lblSpo2MaxVal"), l.spo2MaxVal);
    r.texts.insert(QStringLiteral("lblSpo2MinVal"), l.spo2MinVal);
    r.texts.insert(QStringLiteral("lblSpo2AvgVal"), l.spo2AvgVal);
    r.texts.insert(QStringLiteral("lblPrMaxVal"), l.prMaxVal);
    r.texts.insert(QStringLiteral("lblPrMinVal"), l.prMinVal);
    r.texts.insert(QStringLiteral("lblPrAvgVal"), l.prAvgVal);
    r.texts.insert(QStringLiteral("lblSeCntVal"), l.seCntVal);
    r.texts.insert(QStringLiteral("lblPeCntVal"), l.peCntVal);
    r.texts.insert(QStringLiteral("lblODIval"), l.odiVal);
    const int level = v.thresholds.eventlevel;
    // The level captions join two language pieces around the event level in force, by way of
    // `spo2LevelLabelText`.
    r.texts.insert(QStringLiteral("lblSpo2levelPct"), spo2LevelLabelText(lang.text(QStringLiteral("spo2_8t0")), level,
                                                                         lang.text(QStringLiteral("spo2_8t1"))));
    r.texts.insert(QStringLiteral("lblSpo2LevelPctVal"), l.spo2levelPctVal);
    r.texts.insert(QStringLiteral("lblSeLevelCnt"), spo2LevelLabelText(lang.text(QStringLiteral("spo2_8e0")), level,
                                                                       lang.text(QStringLiteral("spo2_8e1"))));
    r.texts.insert(QStringLiteral("lblSeLevelCntVal"), l.selevelCntVal);
    r.texts.insert(QStringLiteral("QRLab_durationV"), l.durationV);
    r.texts.insert(QStringLiteral("QRLab_analyzedV"), l.analysedV);
}

// SpO2 report: the window shown in the display date format, the statistics, the scoring line, the
// two event banners and four charts.
ReportContent prepareSpo2(const ViewerResults &v, const ReportEnvironment &env)
{
    const LanguagePack &lang = *env.lang;
    ReportContent r;
    r.kind = ReportKind::Spo2;
    r.section = reportSection(r.kind);
    addHeaderCaptions(r, lang, "血氧脉率趋势图", "QRLabel51");
    applyCaptions(r.texts, lang, r.section,
                  {{"QRLabel5", "QRLabel5", "开始时间"},
                   {"QRLabel6", "QRLabel6", "结束时间"},
                   {"QRLab_duration", "Duration", "持续时间:"},
                   {"QRLab_analyzed", "Analyzed", "分析时间:"},
                   {"QRLabel7", "QRLabel7", "血氧脉率趋势图 : "},
                   {"QRLabel13", "QRLabel13", "备注"},
                   {"QRLabel14", "QRLabel14", "签名"}});
    addHeader(r, v, env);
    const TrendWindow &w = v.spo2Window;
    r.texts.insert(QStringLiteral("QRLab_KSTime"), withTime(w.start, env.dates.display));
    r.texts.insert(QStringLiteral("QRLab_JSTime"), withTime(windowEnd(w, v.recordEnd), env.dates.display));
    addSpo2Statistics(r, v, lang);
    addSpo2ScoringLine(r.texts, v.analysis.scoring, lang);
    const EventThresholds &t = v.thresholds;
    // Each banner joins three language pieces with the threshold numbers in between: the SpO2 drop
    // and time for SE, the pulse-rate change and time for PE.
    r.texts.insert(QStringLiteral("QRLab_Se"),
                   eventBannerText(lang.text(QStringLiteral("lblSE1")), QString::number(t.spo2drop),
                                   lang.text(QStringLiteral("lblSE2")), QString::number(t.spo2time),
                                   lang.text(QStringLiteral("lblSE3"))));
    r.texts.insert(QStringLiteral("QRLab_Pe"),
                   eventBannerText(lang.text(QStringLiteral("lblPE1")), QString::number(t.prchange),
                                   lang.text(QStringLiteral("lblPE2")), QString::number(t.prtime),
                                   lang.text(QStringLiteral("lblPE3"))));
    // Both series share the SpO2 time axis.
    const ReportSeries spo2{v.spo2.times, v.spo2.spo2};
    const ReportSeries pr{v.spo2.times, v.spo2.pulseRate};
    // Picture areas 0..3: SpO2 on 60..101 in steps of 2, pulse rate on 25..260 in steps of 50,
    // then the SE and PE mark strips, in the same two colours as their series.
    r.charts[0] = lineChart(spo2, w, 60, 101, 2, 0xffff0000, 3);
    r.charts[1] = lineChart(pr, w, 25, 260, 50, 0xff008000, 3);
    r.charts[2] = markStrip(v.analysis.seMarkers, w, 0xffff0000);
    r.charts[3] = markStrip(v.analysis.peMarkers, w, 0xff008000);
    return r;
}

// Desaturation report: one detail row per event row of the last analysis. `prepareReport` refuses
// an empty list before this is called.
ReportContent prepareDesaturation(const ViewerResults &v, const ReportEnvironment &env)
{
    const LanguagePack &lang = *env.lang;
    ReportContent r;
    r.kind = ReportKind::Desaturation;
    r.section = reportSection(r.kind);
    addHeaderCaptions(r, lang, "血氧脉率趋势图", "QRLabel51");
    applyCaptions(r.texts, lang, r.section,
                  {{"QRLab_RcdDate", "RcdTime", "开始时间："},
                   {"QRLab_RcdEnd", "RcdEnd", "结束时间："},
                   {"QRLab_duration", "Duration", "持续时间:"},
                   {"QRLab_analyzed", "Analyzed", "分析时间:"},
                   {"QRLab_spo2", "spo2", "血氧"},
                   {"QRLab_pr", "Pr", "脉率范围"},
                   {"QRLab_start", "Start", "开始时间"},
                   {"QRLab_end", "End", "结束时间"},
                   {"QRLab_dur", "Dur", "持续时间"},
                   {"QRLab_onset", "Onset", "发作"},
                   {"QRLab_low", "Low", "低至"},
                   {"QRLab_prlo", "Prlo", "低值"},
                   {"QRLab_prhi", "PrHi", "高值"},
                   {"QRLab_comment", "comment", "意见："},
                   {"QRLab_doctor", "doctor", "医师"}});
    addHeader(r, v, env);
    const TrendWindow &w = v.spo2Window;
    r.texts.insert(QStringLiteral("QRLab_TRcdDate"), withTime(w.start, env.dates.display));
    r.texts.insert(QStringLiteral("QRLab_TRcdEnd"), withTime(windowEnd(w, v.recordEnd), env.dates.display));
    r.texts.insert(QStringLiteral("QRLab_TDuration"), v.analysis.labels.durationV);
    r.texts.insert(QStringLiteral("QRLab_analyzedV"), v.analysis.labels.analysedV);
    const QString monthDay = env.dates.monthDay;
    for (const Spo2EventRow &e : v.eventRows) {
        ReportRow row;
        row.texts.insert(QStringLiteral("QdbNo"), QString::number(e.eventNo));
        const QDateTime start = fromDayCount(e.startTime);
        // Only the start carries a date (month and day); the end shows the time alone.
        row.texts.insert(QStringLiteral("QdbStart"), formatDateTime(start, monthDay) + QLatin1Char(' ') +
                                                         formatDateTime(start, QStringLiteral("HH:mm:ss")));
        row.texts.insert(QStringLiteral("QdbEnd"),
                         formatDateTime(fromDayCount(e.finishTime), QStringLiteral("HH:mm:ss")));
        // A duration is a time of day: whole days drop out as the time field keeps them.
        const double fraction = e.duration - std::floor(e.duration);
        row.texts.insert(QStringLiteral("QdbDuration"),
                         formatDateTime(fromDayCount(1.0 + fraction), QStringLiteral("HH:mm:ss")));
        row.texts.insert(QStringLiteral("QdbOnset"), QString::number(e.onset));
        row.texts.insert(QStringLiteral("QdbLow"), QString::number(e.low));
        row.texts.insert(QStringLiteral("QdbPrLow"), QString::number(e.prLo));
        row.texts.insert(QStringLiteral("QdbPrHi"), QString::number(e.prHi));
        r.rows.push_back(std::move(row));
    }
    // Thirty events a page: for example, 61 rows give 3 pages.
    r.expectedPages = desaturationExpectedPages(static_cast<int>(r.rows.size()));
    return r;
}

// The lead label of a single-lead page: empty for type B, else the viewer's lead name.
QString singleLeadLabel(const ViewerResults &v)
{
    // Type B records print no lead name.
    if (v.record.family() == RecordFamily::TypeB)
        return QString();
    return singleLeadName(v.view.version, v.page.header.leadCode);
}

// Waveform page report: header, captions that depend on the view mode, and one row per printed
// page. Each row carries three strips cut from the page shown in the viewer.
ReportContent prepareWavePage(const ViewerResults &v, const ReportEnvironment &env)
{
    const LanguagePack &lang = *env.lang;
    ReportContent r;
    r.kind = ReportKind::WavePage;
    r.section = reportSection(r.kind);
    r.threeLead = v.view.threeLead();
    addHeaderCaptions(r, lang, "心电波形记录", "QRLabel5");
    applyCaptions(r.texts, lang, r.section,
                  {{"QRLabel6", "QRLabel6", "波形开始时间"},
                   {"QRLabel7", "QRLabel7", "平均心率值"},
                   {"QRLabel8", "QRLabel8", "分析结果"},
                   {"QRLabel9", "QRLabel9", "注释"},
                   {"QRLabel14", "QRLabel14", "签名"}});
    addHeader(r, v, env);
    // Fixed texts, not looked up in the language pack.
    r.texts.insert(QStringLiteral("QRLabel10"), QStringLiteral("10mm/mV    25mm/sec"));
    r.texts.insert(QStringLiteral("QRLabel16"), QStringLiteral(":"));
    r.texts.insert(QStringLiteral("QRLabel17"), QStringLiteral(":"));
    r.texts.insert(QStringLiteral("QRLabel6c"), QStringLiteral(":"));
    r.texts.insert(QStringLiteral("QRRichText1"), v.remark);
    const int mode = v.view.mode;
    // The result caption is the record's `JH_reNo` entry of the numbered list "Vpc_Type_30sAll".
    const QString result = lang.numbered(QStringLiteral("Vpc_Type_30sAll"), v.record.JH_reNo);
    switch (mode) {
    case 1:
    case 4:
        // Modes 1 and 4 show the record's stored heart rate and the result, with no lead labels.
        r.texts.insert(QStringLiteral("QRLab_rus"), result);
        r.texts.insert(QStringLiteral("QRLab_Hr"), QString::number(v.record.Hr));
        break;
    case 2:
        r.texts.insert(QStringLiteral("QRLabel11"), QStringLiteral("  I"));
        r.texts.insert(QStringLiteral("QRLabel12"), QStringLiteral(" II"));
        r.texts.insert(QStringLiteral("QRLabel13"), QStringLiteral("III"));
        r.texts.insert(QStringLiteral("QRLab_rus"), result);
        r.texts.insert(QStringLiteral("QRLab_Hr"), QString::number(v.record.Hr));
        break;
    case 3:
        r.texts.insert(QStringLiteral("QRLabel11"), QStringLiteral("  I"));
        r.texts.insert(QStringLiteral("QRLabel12"), QStringLiteral(" II"));
        r.texts.insert(QStringLiteral("QRLabel13"), QStringLiteral("III"));
        // Removing these texts takes away the result caption set above and its separator, so
        // `text()` returns an empty string for them.
        r.texts.remove(QStringLiteral("QRLabel8"));
        r.texts.remove(QStringLiteral("QRLabel17"));
        r.texts.insert(QStringLiteral("QRLab_Hr"), QString::number(v.view.averageHeartRate));
        break;
    // Any mode other than 1 to 4 takes this branch.
    default: // 5
        r.texts.insert(QStringLiteral("QRLabel11"), singleLeadLabel(v));
        r.texts.remove(QStringLiteral("QRLabel8"));
        r.texts.remove(QStringLiteral("QRLabel17"));
        r.texts.insert(QStringLiteral("QRLab_Hr"), QString::number(v.view.averageHeartRate));
        // Live records also drop the heart-rate caption, its separator and value.
        if (v.record.isLive()) {
            r.texts.remove(QStringLiteral("QRLabel7"));
            r.texts.remove(QStringLiteral("QRLabel16"));
            r.texts.remove(QStringLiteral("QRLab_Hr"));
        }
        break;
    }
    // Three rows for a three-lead view, one otherwise, and one page per row.
    const int n = r.threeLead ? 3 : 1;
    r.expectedPages = n;
    // One shared copy of the page's beats serves every row.
    auto beats = std::make_shared<const std::vector<PageBeat>>(v.page.beats);
    // Falls back to the view's page start when the loaded page has no valid start time.
    const QDateTime pageStart = v.page.pageStart.isValid() ? v.page.pageStart : v.view.pageStart;
    const QString title1 = lang.text(QStringLiteral("pageTitle1"));
    const QString title2 = lang.text(QStringLiteral("pageTitle2"));
    const QString title3 = lang.text(QStringLiteral("pageTitle3"));
    for (int item = 1; item <= n; ++item) {
        ReportRow row;
        row.beats = beats;
        // Each row starts 10 s after the previous one: row 3 starts 20 s after the page start.
        const QDateTime start = pageStart.addSecs(static_cast<qint64>(item - 1) * 10);
        row.texts.insert(QStringLiteral("QRDB_KSTime"), formatDateTime(start, env.dates.print) + QStringLiteral("  ") +
                                                            formatDateTime(start, QStringLiteral("HH:mm:ss")));
        if (r.threeLead) {
            row.texts.insert(QStringLiteral("lblPage"), title1 + QLatin1Char(' ') + QString::number(item) +
                                                            QLatin1Char(' ') + title2 + QStringLiteral(" 3 ") + title3);
            // Row `item` takes samples `offset` .. `offset + kRowSamples - 1` of each lead. Row 2
            // starts at `kRowSamples`.
            const int offset = (item - 1) * kRowSamples;
            for (int lead = 0; lead < 3; ++lead) {
                const auto &samples = v.page.leads[static_cast<size_t>(lead)];
                StripContent s;
                s.rowOffset = offset;
                s.samples.assign(samples.begin() + offset, samples.begin() + offset + kRowSamples);
                row.strips.push_back(std::move(s));
            }
        } else {
            const auto &samples = v.page.leads[0];
            // A single-lead page is one row of three consecutive strips of lead 0, starting at 0,
            // `kRowSamples` and `2 * kRowSamples`.
            for (int k = 0; k < 3; ++k) {
                StripContent s;
                s.rowOffset = k * kRowSamples;
                s.samples.assign(samples.begin() + s.rowOffset, samples.begin() + s.rowOffset + kRowSamples);
                row.strips.push_back(std::move(s));
            }
        }
        r.rows.push_back(std::move(row));
    }
    return r;
}

} // namespace

// Exact, case-sensitive match against the short names; an unknown name gives no kind.
std::optional<ReportKind> reportKindFromName(const QString &name)
{
    for (const KindName &k : kKindNames)
        if (name == QLatin1String(k.name))
            return k.kind;
    return std::nullopt;
}

// Returns an empty string only for a kind missing from `kKindNames`; all six are listed.
QString reportKindName(ReportKind kind)
{
    for (const KindName &k : kKindNames)
        if (k.kind == kind)
            return QString::fromLatin1(k.name);
    return QString();
}

// The waveform page and all-pages reports share the "QRep_Wave" section.
QString reportSection(ReportKind kind)
{
    switch (kind) {
    case ReportKind::Analysis:
        return QStringLiteral("Form_repFX");
    case ReportKind::Events:
        return QStringLiteral("Form_repEV");
    case ReportKind::Spo2:
        return QStringLiteral("Form_repSpo2");
    case ReportKind::Desaturation:
        return QStringLiteral("Form_Spo2Desc");
    case ReportKind::WavePage:
    case ReportKind::AllPages:
        break;
    }
    return QStringLiteral("QRep_Wave");
}

// Rounds up: 31 single-lead pages give 31/15 = 2 plus 1 for the remainder, so 3. Zero pages give
// 0.
int allPagesExpectedPages(int recordPages, bool threeLead)
{
    const int perPage = threeLead ? 5 : 15;
    return recordPages / perPage + (recordPages % perPage ? 1 : 0);
}

// Rounds up at 30 events a page; zero events give 0.
int desaturationExpectedPages(int events)
{
    return events / 30 + (events % 30 ? 1 : 0);
}

// The print time is taken from `now`, the date by the print pattern followed by a 24-hour time.
QHash<QString, QString> patientHeaderTexts(const TUserRec &patient, const LanguagePack &lang, const DateFormats &dates,
                                           const QDateTime &now)
{
    QHash<QString, QString> t;
    t.insert(QStringLiteral("QRLab_Caseno"), patient.CaseID);
    t.insert(QStringLiteral("QRLab_Name"), patient.Name);
    t.insert(QStringLiteral("QRLab_Sex"), lang.sexText(patient.Sex));
    t.insert(QStringLiteral("QRLab_Age"), patient.Age);
    t.insert(QStringLiteral("QRLab_PrTime"),
             formatDateTime(now, dates.print) + QStringLiteral("  ") + formatDateTime(now, QStringLiteral("HH:mm:ss")));
    t.insert(QStringLiteral("lblBMI"), bmiText(patient.Height, patient.Weight));
    return t;
}

// Refuses first when no record is open, then per kind when the SpO2 data or desaturation events
// are missing. It then builds the all-pages report itself from the record file.
Expected<ReportContent, ReportError> prepareReport(ReportKind kind, const ViewerResults &v,
                                                   const ReportEnvironment &env)
{
    // Checked before `env.lang` is used, so this refusal needs no language pack.
    if (!v.view.isOpen())
        return ReportError{ReportRefusal::NoRecord, QStringLiteral("no record is open")};
    const LanguagePack &lang = *env.lang;
    switch (kind) {
    case ReportKind::WavePage:
        return prepareWavePage(v, env);
    case ReportKind::Analysis:
        return prepareAnalysis(v, env);
    case ReportKind::Events:
        return prepareEvents(v, env);
    case ReportKind::Spo2:
        if (!v.spo2Page)
            return ReportError{ReportRefusal::NoSpo2, QStringLiteral("the record has no SpO2 data")};
        return prepareSpo2(v, env);
    case ReportKind::Desaturation:
        if (!v.spo2Page)
            return ReportError{ReportRefusal::NoSpo2, QStringLiteral("the record has no SpO2 data")};
        if (v.eventRows.empty())
            return ReportError{ReportRefusal::NoEvents, lang.text(QStringLiteral("noSpo2E"))};
        return prepareDesaturation(v, env);
    case ReportKind::AllPages:
        break;
    }
    // All pages: one row per page of the record file.
    ReportContent r;
    r.kind = ReportKind::AllPages;
    r.section = reportSection(r.kind);
    r.threeLead = v.view.threeLead();
    addHeaderCaptions(r, lang, "心电波形记录", "QRLabel5");
    addHeader(r, v, env);
    // Lead labels: modes 1 and 4 drop the first one, mode 5 replaces it with the single-lead name,
    // and single-lead views drop the second and third.
    r.texts.insert(QStringLiteral("QRLabel11"), QStringLiteral("I"));
    r.texts.insert(QStringLiteral("QRLabel12"), QStringLiteral("II"));
    r.texts.insert(QStringLiteral("QRLabel13"), QStringLiteral("III"));
    const int mode = v.view.mode;
    if (mode == 1 || mode == 4)
        r.texts.remove(QStringLiteral("QRLabel11"));
    else if (mode == 5)
        r.texts.insert(QStringLiteral("QRLabel11"), singleLeadLabel(v));
    if (!r.threeLead) {
        r.texts.remove(QStringLiteral("QRLabel12"));
        r.texts.remove(QStringLiteral("QRLabel13"));
    }
    if (!v.record.isLive())
        r.texts.insert(QStringLiteral("QRLabel7"), QStringLiteral("HR"));
    // The page-title pieces are passed on separately; the waveform page report joins them itself.
    r.texts.insert(QStringLiteral("pageTitle1"), lang.text(QStringLiteral("pageTitle1")));
    r.texts.insert(QStringLiteral("pageTitle2"), lang.text(QStringLiteral("pageTitle2")));
    r.texts.insert(QStringLiteral("pageTitle3"), lang.text(QStringLiteral("pageTitle3")));
    // The file is opened with the view mode. A failure refuses the whole report with the file's
    // own message.
    const Expected<RecordFile, RecordFileError> file = RecordFile::open(v.view.recordFile, mode);
    if (!file)
        return ReportError{ReportRefusal::NoRecord, file.error().message};
    const int pages = file->pageCount();
    r.expectedPages = allPagesExpectedPages(pages, r.threeLead);
    // Keeps the first 10 characters of the display pattern as the date part. For example,
    // "yyyy-MM-dd HH:mm" becomes "yyyy-MM-dd".
    const QString dateMask = env.dates.display.left(10);
    const QDateTime start = v.record.StarTime;
    const int leads = r.threeLead ? 3 : 1;
    // A block that cannot be read refuses the whole report, and the rows built so far are dropped.
    for (int i = 0; i < pages; ++i) {
        const Expected<QByteArray> read = file->block(i);
        if (!read)
            return ReportError{ReportRefusal::NoRecord, read.error().message};
        const QByteArray &bytes = *read;
        ReportRow row;
        // Page i starts i × `kPageSeconds` after the record's start time.
        const QDateTime t = start.addSecs(static_cast<qint64>(i) * kPageSeconds);
        row.texts.insert(QStringLiteral("QRDBitemNo"), QString::number(i + 1));
        row.texts.insert(QStringLiteral("QRDB_KSTime"), formatDateTime(t, dateMask));
        row.texts.insert(QStringLiteral("QRDB_KSTime2"), formatDateTime(t, QStringLiteral("HH:mm:ss")));
        if (!v.record.isLive())
            row.texts.insert(QStringLiteral("QRDBHr"), QString::number(static_cast<quint8>(bytes.at(40))));
        const auto *words = reinterpret_cast<const uchar *>(bytes.constData() + kPageHeaderSize);
        for (int lead = 0; lead < leads; ++lead) {
            StripContent s;
            s.samples.resize(kSamplesPerPage);
            for (int k = 0; k < kSamplesPerPage; ++k) {
                // Samples are 16-bit little-endian words after the page header, with the leads
                // interleaved. In a three-lead page, sample k = 2 of lead 1 is the word at byte 2
                // × (2 × 3 + 1) = 14, made from bytes 14 and 15.
                const int at = 2 * (k * leads + lead);
                s.samples[static_cast<size_t>(k)] = static_cast<quint16>(words[at] | (words[at + 1] << 8));
            }
            row.strips.push_back(std::move(s));
        }
        // Beats are read from the same block, so each row carries only the beats of its own page.
        row.beats = std::make_shared<const std::vector<PageBeat>>(beatsOfBlock(bytes, r.threeLead));
        r.rows.push_back(std::move(row));
    }
    return r;
}

} // namespace mirvale
