#include "viewer/ui/trendpages.h"

#include "common/datetimes.h"
#include "common/fileutil.h"
#include "common/waitcursor.h"
#include "settings/ui/messages.h"
#include "spo2/spo2store.h"
#include "viewer/pageloader.h"
#include "viewer/ui/gridlayout.h"
#include "viewer/ui/hrvexportui.h"
#include "viewer/ui/recordviewer.h"
#include "viewer/ui/spo2scoringbox.h"
#include "viewer/ui/tform_arr.h"
#include "viewer/ui/trendchart.h"

#include <QChart>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeAxis>
#include <QDir>
#include <QElapsedTimer>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QThread>
#include <QTimeZone>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWheelEvent>
#include <QXYSeries>
#include <cmath>

namespace mirvale {

namespace {

constexpr double kSecond = 1.0 / 86400.0;
const QString kMain = QStringLiteral("Form_main");

// The grid shows RbTime as DATE + " HH:MM:SS".
class RbTimeDelegate : public QStyledItemDelegate
{
public:
    RbTimeDelegate(const AppContext &ctx, QObject *parent) : QStyledItemDelegate(parent), m_ctx(ctx) {}
    QString displayText(const QVariant &value, const QLocale &) const override
    {
        const QDateTime t = fromDbText(value.toString());
        return t.isValid() ? formatDateTime(t, m_ctx.dates.display + QStringLiteral(" HH:mm:ss")) : value.toString();
    }

private:
    const AppContext &m_ctx;
};

constexpr int kArrWidths[] = {42, 127, 56, -1, 49, 416};

QLabel *label(QWidget *parent, const QString &name, const QString &text = QString())
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

QLabel *valueLabel(QWidget *parent, const QString &name)
{
    QLabel *l = label(parent, name, QStringLiteral("--"));
    l->setMinimumWidth(48);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

// The clock offset of the record's wall-clock times in this time zone, so that the axes read
// the times as stored.
int clockOffsetAt(double days)
{
    const QDateTime t = fromDayCount(days);
    return QDateTime(t.date(), t.time(), QTimeZone::systemTimeZone()).offsetFromUtc();
}

QString figureText(double value, bool has, int decimals)
{
    return has ? QString::number(value, 'f', decimals) : QStringLiteral("--");
}

} // namespace

TrendPages::TrendPages(AppContext &ctx, RecordViewer *viewer, QWidget *tabHr, QWidget *tabArr, QWidget *tabSpo2,
                       QTabWidget *pages)
    : QObject(tabHr), m_ctx(ctx), m_viewer(viewer), m_pages(pages), m_tabHr(tabHr), m_tabArr(tabArr), m_tabSpo2(tabSpo2)
{
    setObjectName(QStringLiteral("TrendPages"));
    buildHrPage(tabHr);
    buildArrPage(tabArr);
    buildSpo2Page(tabSpo2);
    wirePage(hrPage);
    wirePage(evPage);
    wirePage(spo2Page);
    connect(viewer, &RecordViewer::recordChanging, this, [this] {
        closeArrWindow();
        stopHrv();
    });
    connect(viewer, &RecordViewer::recordOpened, this, &TrendPages::recordOpened);
    connect(viewer, &RecordViewer::eventsScanned, this, &TrendPages::eventsScanned);
    applyTexts();
}

TrendPages::~TrendPages()
{
    // The threads still running are children of this object: they end before it goes.
    for (QThread *thread : findChildren<QThread *>())
        thread->wait();
}

void TrendPages::closeArrWindow()
{
    if (m_arrWindow)
        m_arrWindow->close();
}

TFormArr *TrendPages::arrWindow() const
{
    return m_arrWindow.data();
}

HrvExportWindow TrendPages::hrvExportWindow() const
{
    const RecordView &v = m_viewer->view();
    if (!m_loaded || !v.isOpen())
        return {};
    return {v.recordFile, v.mode, m_series.recordStart, hrPage.window.start, hrPage.window.end};
}

GridLayoutSnapshot *TrendPages::arrLayout() const
{
    return m_arrLayout.get();
}

QWidget *TrendPages::buildRangeRow(QWidget *tab, Page &page, const QString &prefix)
{
    auto *row = new QWidget(tab);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(4, 2, 4, 2);
    h->addWidget(label(row, QStringLiteral("lblRange") + prefix, QStringLiteral("Range:")));
    page.range = new QComboBox(row);
    page.range->setMinimumContentsLength(8);
    page.zoomIn = new QPushButton(QStringLiteral("+"), row);
    page.zoomOut = new QPushButton(QStringLiteral("\u2212"), row);
    for (QPushButton *b : {page.zoomIn, page.zoomOut}) {
        b->setFixedWidth(30);
        b->setAutoDefault(false);
    }
    h->addWidget(page.range);
    h->addWidget(page.zoomIn);
    h->addWidget(page.zoomOut);
    h->addSpacing(16);
    return row;
}

void TrendPages::buildHrPage(QWidget *tab)
{
    auto *col = new QVBoxLayout(tab);
    col->setContentsMargins(2, 2, 2, 2);
    col->setSpacing(2);
    QWidget *top = buildRangeRow(tab, hrPage, QStringLiteral("HR"));
    hrPage.range->setObjectName(QStringLiteral("cboRangeHR"));
    hrPage.zoomIn->setObjectName(QStringLiteral("BitBtn_HRZoomIn"));
    hrPage.zoomOut->setObjectName(QStringLiteral("BitBtn_HRZoomOut"));
    auto *h = static_cast<QHBoxLayout *>(top->layout());
    lbl_trendTimeValue = label(top, QStringLiteral("lbl_trendTimeValue"));
    lbl_trendTimeValue->setMinimumWidth(170);
    h->addWidget(lbl_trendTimeValue);
    h->addWidget(label(top, QStringLiteral("lblTrendHrT"), QStringLiteral("HR:")));
    lbl_TrendHr = valueLabel(top, QStringLiteral("lbl_TrendHr"));
    h->addWidget(lbl_TrendHr);
    h->addStretch(1);
    col->addWidget(top);

    trend_chart = new TrendChartView(QStringLiteral("trend_chart"), TrendChartView::SeriesKind::Line,
                                     QColor(0x00, 0x80, 0x80), 2, tab);
    trend_chart->setValueRange(25, 255, 9);
    trend_chart->AxisY->setTickType(QValueAxis::TicksDynamic);
    trend_chart->AxisY->setTickAnchor(25);
    trend_chart->AxisY->setTickInterval(25);
    trend_chart->Series->setObjectName(QStringLiteral("trend_series_hr"));
    hrPage.charts = {trend_chart};
    col->addWidget(trend_chart, 1);
    hrPage.scroll = new QScrollBar(Qt::Horizontal, tab);
    hrPage.scroll->setObjectName(QStringLiteral("scrbRangeHR"));
    col->addWidget(hrPage.scroll);

    auto *bottom = new QHBoxLayout;
    auto *stats = new QGridLayout;
    stats->setHorizontalSpacing(8);
    const std::pair<const char *, QLabel **> figures[] = {{"lblHrMax", &lblHrMaxVal}, {"lblHrMin", &lblHrMinVal},
                                                          {"lblHrAvg", &lblHrAvgVal}, {"lblMeanNN", &lblMeanNnVal},
                                                          {"lblSDNN", &lblSdnnVal},   {"lblRMSSD", &lblRmssdVal},
                                                          {"lblPNN50", &lblPnn50Val}};
    int r = 0;
    stats->addWidget(label(tab, QStringLiteral("lblHrStat"), QStringLiteral("Heart rate (bpm)")), r++, 0, 1, 2);
    for (const auto &[name, target] : figures) {
        if (QLatin1String(name) == QLatin1String("lblMeanNN"))
            stats->addWidget(label(tab, QStringLiteral("lblHrvTitle"), QStringLiteral("Heart-rate variability")), r++,
                             0, 1, 2);
        stats->addWidget(label(tab, QLatin1String(name), QLatin1String(name)), r, 0);
        *target = valueLabel(tab, QLatin1String(name) + QStringLiteral("Val"));
        stats->addWidget(*target, r++, 1);
    }
    btnHrvExport = new QPushButton(QStringLiteral("Export HRV..."), tab);
    btnHrvExport->setObjectName(QStringLiteral("btnHrvExport"));
    btnHrvExport->setAutoDefault(false);
    stats->addWidget(btnHrvExport, r++, 0, 1, 2);
    connect(btnHrvExport, &QPushButton::clicked, this,
            [this] { exportHrvWithDialog(m_tabHr->window(), m_ctx, hrvExportWindow()); });
    stats->setRowStretch(r, 1);
    bottom->addLayout(stats);
    bottom->addSpacing(12);
    RzSG_ARR = new QTableWidget(9, 5, tab);
    RzSG_ARR->setObjectName(QStringLiteral("RzSG_ARR"));
    RzSG_ARR->horizontalHeader()->hide();
    RzSG_ARR->verticalHeader()->hide();
    RzSG_ARR->setEditTriggers(QAbstractItemView::NoEditTriggers);
    RzSG_ARR->setSelectionBehavior(QAbstractItemView::SelectRows);
    RzSG_ARR->verticalHeader()->setDefaultSectionSize(20);
    const int widths[] = {322, 49, 16, 332, 52};
    for (int c = 0; c < 5; ++c)
        RzSG_ARR->setColumnWidth(c, widths[c]);
    RzSG_ARR->setFixedHeight(9 * 20 + 4);
    RzSG_ARR->setMinimumWidth(200);
    bottom->addWidget(RzSG_ARR, 1);
    col->addLayout(bottom);
}

void TrendPages::buildArrPage(QWidget *tab)
{
    auto *outer = new QHBoxLayout(tab);
    outer->setContentsMargins(2, 2, 2, 2);
    outer->setSpacing(4);
    auto *left = new QVBoxLayout;
    left->setSpacing(2);
    QWidget *top = buildRangeRow(tab, evPage, QStringLiteral("EV"));
    evPage.range->setObjectName(QStringLiteral("cboRangeEV"));
    evPage.zoomIn->setObjectName(QStringLiteral("BitBtn_EvZoomIn"));
    evPage.zoomOut->setObjectName(QStringLiteral("BitBtn_EvZoomOut"));
    auto *h = static_cast<QHBoxLayout *>(top->layout());
    h->addWidget(label(top, QStringLiteral("lblEvent"), QStringLiteral("Event:")));
    lblEventTime = label(top, QStringLiteral("lblEventTime"));
    lblEventTime->setMinimumWidth(170);
    h->addWidget(lblEventTime);
    lblEventVal = valueLabel(top, QStringLiteral("lblEventVal"));
    h->addWidget(lblEventVal);
    h->addStretch(1);
    left->addWidget(top);
    event_chart = new TrendChartView(QStringLiteral("event_chart"), TrendChartView::SeriesKind::Points,
                                     QColor(0xC0, 0x10, 0x10), 1, tab);
    event_chart->Series->setObjectName(QStringLiteral("event_series"));
    event_chart->setValueRange(0, 11, 11);
    event_chart->AxisY->setTitleText(QStringLiteral("Event"));
    evPage.charts = {event_chart};
    left->addWidget(event_chart, 3);
    evPage.scroll = new QScrollBar(Qt::Horizontal, tab);
    evPage.scroll->setObjectName(QStringLiteral("scrbRangeEV"));
    left->addWidget(evPage.scroll);
    Panel10 = new QFrame(tab);
    Panel10->setObjectName(QStringLiteral("Panel10"));
    Panel10->setFrameShape(QFrame::StyledPanel);
    Panel10->setMinimumHeight(200);
    for (const char *name : {"lblArrNo1", "lblArrItem1", "lblArrNum1", "lblArrNo2", "lblArrItem2", "lblArrNum2"})
        label(Panel10, QLatin1String(name), QLatin1String(name));
    for (int j = 1; j <= 16; ++j) {
        QLabel *n = label(Panel10, QStringLiteral("lblArrName%1").arg(j));
        n->setProperty("tag", j);
        n->setAutoFillBackground(true);
        n->setCursor(Qt::PointingHandCursor);
        n->installEventFilter(this);
        QLabel *c = label(Panel10, QStringLiteral("lblArrCount%1").arg(j), QString::asprintf("%4d", j));
        c->setProperty("tag", j);
        c->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        c->setCursor(Qt::PointingHandCursor);
        c->installEventFilter(this);
        nameLabels.push_back(n);
        countLabels.push_back(c);
    }
    Panel10->installEventFilter(this);
    left->addWidget(Panel10, 2);
    outer->addLayout(left, 1);

    auto *right = new QVBoxLayout;
    right->setSpacing(2);
    Panel_ArrT = new QPushButton(QStringLiteral("Arr List"), tab);
    Panel_ArrT->setObjectName(QStringLiteral("Panel_ArrT"));
    Panel_ArrT->setAutoDefault(false);
    right->addWidget(Panel_ArrT);
    DBGrid_Arr = new QTableView(tab);
    DBGrid_Arr->setObjectName(QStringLiteral("DBGrid_Arr"));
    DBGrid_Arr->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid_Arr->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid_Arr->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid_Arr->verticalHeader()->hide();
    DBGrid_Arr->verticalHeader()->setDefaultSectionSize(20);
    m_arrViewport = DBGrid_Arr->viewport();
    m_arrViewport->installEventFilter(this);
    DBGrid_Arr->setFixedWidth(330);
    Qry_Arr = new QSqlQueryModel(this);
    DBGrid_Arr->setModel(Qry_Arr);
    DBGrid_Arr->setItemDelegateForColumn(1, new RbTimeDelegate(m_ctx, DBGrid_Arr));
    right->addWidget(DBGrid_Arr, 1);
    outer->addLayout(right);

    connect(Panel_ArrT, &QPushButton::clicked, this, &TrendPages::Panel_ArrTClick);
    connect(DBGrid_Arr, &QTableView::clicked, this, [this](const QModelIndex &i) { selectEventRow(i.row(), true); });
    connect(DBGrid_Arr, &QTableView::doubleClicked, this,
            [this](const QModelIndex &i) { eventRowDoubleClicked(i.row()); });
    connect(DBGrid_Arr->horizontalHeader(), &QHeaderView::sectionClicked, this, &TrendPages::arrTitleClicked);
    connect(DBGrid_Arr->horizontalHeader(), &QHeaderView::sectionMoved, this, [this] { m_cellClick = false; });
    m_arrLayout = std::make_unique<GridLayoutSnapshot>(DBGrid_Arr->horizontalHeader(),
                                                       m_ctx.dir.tempEsk() + QStringLiteral("/DBGrid_Arr.txt"));
}

void TrendPages::buildSpo2Page(QWidget *tab)
{
    auto *outer = new QHBoxLayout(tab);
    outer->setContentsMargins(2, 2, 2, 2);
    auto *left = new QVBoxLayout;
    left->setSpacing(0);
    QWidget *top = buildRangeRow(tab, spo2Page, QString());
    spo2Page.range->setObjectName(QStringLiteral("cboRange"));
    spo2Page.zoomIn->setObjectName(QStringLiteral("BitBtn_prAZoomIn"));
    spo2Page.zoomOut->setObjectName(QStringLiteral("BitBtn_prAZoomOut"));
    auto *h = static_cast<QHBoxLayout *>(top->layout());
    lblTrendTime = label(top, QStringLiteral("lblTrendTime"));
    lblTrendTime->setMinimumWidth(170);
    h->addWidget(lblTrendTime);
    h->addWidget(label(top, QStringLiteral("lblTrendSpo2T"), QStringLiteral("SpO2:")));
    lblTrendSpo2 = valueLabel(top, QStringLiteral("lblTrendSpo2"));
    h->addWidget(lblTrendSpo2);
    h->addWidget(label(top, QStringLiteral("lblTrendPrT"), QStringLiteral("PR:")));
    lblTrendPr = valueLabel(top, QStringLiteral("lblTrendPr"));
    h->addWidget(lblTrendPr);
    h->addStretch(1);
    left->addWidget(top);
    Chart1 = new TrendChartView(QStringLiteral("Chart1"), TrendChartView::SeriesKind::Line, QColor(0xE0, 0, 0), 3, tab);
    Chart1->Series->setObjectName(QStringLiteral("ss_spo2"));
    Chart1->Series->setName(QStringLiteral("Spo2line"));
    Chart1->setValueRange(60, 101, 41);
    Chart1->AxisY->setTickType(QValueAxis::TicksDynamic);
    Chart1->AxisY->setTickAnchor(60);
    Chart1->AxisY->setTickInterval(5);
    Chart1->AxisY->setTitleText(QStringLiteral("SpO2 %"));
    Chart4 =
        new TrendChartView(QStringLiteral("Chart4"), TrendChartView::SeriesKind::Markers, QColor(0, 0, 0xFF), 1, tab);
    Chart4->Series->setObjectName(QStringLiteral("seline"));
    Chart4->Series->setName(QStringLiteral("SEline"));
    Chart2 = new TrendChartView(QStringLiteral("Chart2"), TrendChartView::SeriesKind::Line, QColor(0, 0xA0, 0), 3, tab);
    Chart2->Series->setObjectName(QStringLiteral("ss_pr"));
    Chart2->Series->setName(QStringLiteral("prline"));
    Chart2->setValueRange(25, 260, 5);
    Chart2->AxisY->setTickType(QValueAxis::TicksDynamic);
    Chart2->AxisY->setTickAnchor(50);
    Chart2->AxisY->setTickInterval(50);
    Chart2->AxisY->setTitleText(QStringLiteral("PR bpm"));
    Chart5 =
        new TrendChartView(QStringLiteral("Chart5"), TrendChartView::SeriesKind::Markers, QColor(0, 0, 0xFF), 1, tab);
    Chart5->Series->setObjectName(QStringLiteral("peline"));
    Chart5->Series->setName(QStringLiteral("PEline"));
    for (TrendChartView *strip : {Chart4, Chart5}) {
        strip->setValueRange(0, 5, 1);
        strip->AxisY->setLabelsVisible(false);
        strip->AxisY->setGridLineVisible(false);
        strip->AxisX->setLabelsVisible(false);
        strip->setSideText(strip == Chart4 ? QStringLiteral("SE") : QStringLiteral("PE"));
        strip->setFixedHeight(44);
    }
    // The four charts share their plot columns, so that one cursor line runs through all.
    TrendChartView::alignPlotAreas({Chart1, Chart2, Chart4, Chart5});
    left->addWidget(Chart1, 1);
    left->addWidget(Chart4);
    left->addWidget(Chart2, 1);
    left->addWidget(Chart5);
    spo2Page.charts = {Chart1, Chart2, Chart4, Chart5};
    spo2Page.scroll = new QScrollBar(Qt::Horizontal, tab);
    spo2Page.scroll->setObjectName(QStringLiteral("scrbRange"));
    left->addWidget(spo2Page.scroll);
    outer->addLayout(left, 1);

    auto *panel = new QFrame(tab);
    panel->setObjectName(QStringLiteral("Panel_spo2Stat"));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFixedWidth(250);
    auto *grid = new QGridLayout(panel);
    grid->setVerticalSpacing(3);
    const std::pair<const char *, QLabel **> values[] = {
        {"lblSpo2Max", &lblSpo2MaxVal}, {"lblSpo2Min", &lblSpo2MinVal}, {"lblSpo2Avg", &lblSpo2AvgVal},
        {"lblPrMax", &lblPrMaxVal},     {"lblPrMin", &lblPrMinVal},     {"lblPrAvg", &lblPrAvgVal},
        {"lblSeCnt", &lblSeCntVal},     {"lblPeCnt", &lblPeCntVal},     {"lblODI", &lblODIval},
        {"lblDuration", &lblDurationV}, {"lblAnalysed", &lblAnalysedV}};
    int r = 0;
    for (const auto &[name, target] : values) {
        QLabel *caption = label(panel, QLatin1String(name), QLatin1String(name));
        caption->setWordWrap(true);
        grid->addWidget(caption, r, 0);
        *target = valueLabel(panel, QLatin1String(name) + (QLatin1String(name) == QLatin1String("lblDuration") ||
                                                                   QLatin1String(name) == QLatin1String("lblAnalysed")
                                                               ? QStringLiteral("V")
                                                           : QLatin1String(name) == QLatin1String("lblODI")
                                                               ? QStringLiteral("val")
                                                               : QStringLiteral("Val")));
        grid->addWidget(*target, r++, 1);
    }
    lblSpo2levelPct = label(panel, QStringLiteral("lblSpo2levelPct"));
    lblSpo2levelPct->setWordWrap(true);
    lblSpo2levelPctVal = valueLabel(panel, QStringLiteral("lblSpo2levelPctVal"));
    grid->addWidget(lblSpo2levelPct, r, 0);
    grid->addWidget(lblSpo2levelPctVal, r++, 1);
    lblSelevelCnt = label(panel, QStringLiteral("lblSelevelCnt"));
    lblSelevelCnt->setWordWrap(true);
    lblSelevelCntVal = valueLabel(panel, QStringLiteral("lblSelevelCntVal"));
    grid->addWidget(lblSelevelCnt, r, 0);
    grid->addWidget(lblSelevelCntVal, r++, 1);
    scoringBox = new Spo2ScoringBox(panel);
    grid->addWidget(scoringBox, r++, 0, 1, 2);
    // Shown while para.ini holds event settings outside their ranges (the defaults are used).
    lblThresholdNotice = label(panel, QStringLiteral("lblThresholdNotice"));
    lblThresholdNotice->setWordWrap(true);
    lblThresholdNotice->setVisible(false);
    grid->addWidget(lblThresholdNotice, r++, 0, 1, 2);
    btnSpo2Desc = new QPushButton(QStringLiteral("Desaturation Report"), panel);
    btnSpo2Desc->setObjectName(QStringLiteral("btnSpo2Desc"));
    btnSpo2Desc->setEnabled(false);
    grid->addWidget(btnSpo2Desc, r++, 0, 1, 2);
    grid->setRowStretch(r, 1);
    grid->setColumnStretch(0, 1);
    outer->addWidget(panel);
    connect(btnSpo2Desc, &QPushButton::clicked, this, [this] {
        if (!m_analysis || m_analysis->seCount() <= 0) {
            Messages::information(m_tabSpo2->window(), m_ctx.text(QStringLiteral("noSpo2E")),
                                  m_ctx.text(QStringLiteral("sysWarn")));
            return;
        }
        emit desaturationReportRequested();
    });
}

void TrendPages::wirePage(Page &page)
{
    Page *p = &page;
    connect(page.range, &QComboBox::currentIndexChanged, this, [this, p] { rangeChange(*p); });
    connect(page.zoomIn, &QPushButton::clicked, this, [this, p] { zoom(*p, true); });
    connect(page.zoomOut, &QPushButton::clicked, this, [this, p] { zoom(*p, false); });
    page.scroll->setRange(1, 1);
    page.scroll->setPageStep(1);
    connect(page.scroll, &QScrollBar::valueChanged, this, [this, p] {
        scrollChange(*p, p->scroll->hasFocus() || p->scroll->isSliderDown() || p->scroll->property("acting").toBool());
    });
    connect(page.scroll, &QScrollBar::actionTriggered, this, [p] { p->scroll->setProperty("acting", true); });
    connect(page.scroll, &QScrollBar::sliderReleased, this, [p] { p->scroll->setProperty("acting", false); });
    for (TrendChartView *chart : page.charts) {
        connect(chart, &TrendChartView::cursorMoved, this, [this, p, chart](int x) {
            for (TrendChartView *other : p->charts)
                if (other != chart)
                    other->setCursorX(x);
            readoutAtPixel(*p, x);
        });
        connect(chart, &TrendChartView::cursorPressed, this, [this, p] {
            if (p == &evPage)
                Panel_ArrT->setFocus();
        });
        connect(chart, &TrendChartView::cursorReleased, this, [this, p](int x) { cursorReleased(*p, x); });
        connect(chart, &TrendChartView::jumpRequested, this, [this, p] { jumpToEcg(*p); });
    }
}

void TrendPages::applyTexts()
{
    const LanguagePack &lang = m_ctx.lang;
    const QString minute = lang.text(kMain, QStringLiteral("str_min"));
    const QString hour = lang.text(kMain, QStringLiteral("str_hour"));
    const QString all = lang.text(kMain, QStringLiteral("str_All"));
    for (Page *p : {&hrPage, &evPage, &spo2Page}) {
        const int index = p->range->currentIndex();
        QSignalBlocker block(p->range);
        p->range->clear();
        p->range->addItems(trendRangeItems(minute, hour, all));
        p->range->setCurrentIndex(index >= 0 ? index : p->range->count() - 1);
    }
    if (!lang.hasFile())
        return;
    for (QLabel *l :
         m_tabHr->findChildren<QLabel *>() + m_tabArr->findChildren<QLabel *>() + m_tabSpo2->findChildren<QLabel *>()) {
        const QString name = l->objectName();
        if (name.startsWith(QLatin1String("lblRange")))
            l->setText(lang.text(kMain, QStringLiteral("lblRange")));
        else if (name == QLatin1String("lblArrNo2") || name == QLatin1String("lblArrItem2") ||
                 name == QLatin1String("lblArrNum2"))
            l->setText(lang.text(kMain, name.left(name.size() - 1) + QLatin1Char('1')));
        else if (lang.contains(kMain, name) && !name.endsWith(QLatin1String("Val")) &&
                 !name.endsWith(QLatin1String("V")) && !name.endsWith(QLatin1String("val")))
            l->setText(lang.text(kMain, name));
    }
    scoringBox->applyTexts(lang);
    btnHrvExport->setText(lang.text(kMain, QStringLiteral("btnHrvExport")));
    event_chart->AxisY->setTitleText(lang.text(kMain, QStringLiteral("event_title")));
    event_chart->setToolTip(lang.text(kMain, QStringLiteral("shape_event")));
    btnSpo2Desc->setText(lang.text(kMain, QStringLiteral("btnSpo2Desc")));
    Panel_ArrT->setText(lang.text(kMain, QStringLiteral("Panel_ArrT")));
    DBGrid_Arr->setToolTip(lang.text(kMain, QStringLiteral("GridArr_Hint")));
    for (int c = 0; c < Qry_Arr->columnCount(); ++c)
        Qry_Arr->setHeaderData(c, Qt::Horizontal, lang.text(kMain, QStringLiteral("DBGrid_Arr") + QString::number(c)));
    const int level = m_thresholds.eventlevel;
    lblSpo2levelPct->setText(
        spo2LevelLabelText(lang.text(QStringLiteral("spo2_8t0")), level, lang.text(QStringLiteral("spo2_8t1"))));
    lblSelevelCnt->setText(
        spo2LevelLabelText(lang.text(QStringLiteral("spo2_8e0")), level, lang.text(QStringLiteral("spo2_8e1"))));
    if (m_viewer->view().isOpen())
        fillPresenceGrid();
    // The totals names in the new texts (type B names after a settings change).
    const std::optional<EventScan> &scan = m_viewer->lastScan();
    if (m_viewer->view().isOpen() && scan) {
        const std::vector<TotalsLabel> totals =
            totalsLabels(ResultWording::fromLanguage(lang, m_viewer->view().typeBResults()), *scan);
        for (size_t j = 0; j < totals.size() && j < nameLabels.size(); ++j)
            nameLabels[j]->setText(totals[j].name);
    }
}

QString TrendPages::dateTimeText(double days) const
{
    const QDateTime t = fromDayCount(days);
    return formatDateTime(t, m_ctx.dates.display) + QStringLiteral("   ") +
           formatDateTime(t, QStringLiteral("HH:mm:ss"));
}

bool TrendPages::isPageShown(QWidget *tab) const
{
    return m_pages && m_pages->currentWidget() == tab && tab->isVisible();
}

void TrendPages::recordOpened()
{
    stopHrv();
    m_hrv.reset();
    m_analysis.reset();
    const RecordView &v = m_viewer->view();
    m_typeB = m_viewer->opened().wording.typeB;
    m_hasSpo2 = v.spo2Flag != 0 && m_viewer->opened().panels.spo2Page;
    resetEventChart();
    Qry_Arr->clear();
    if (m_viewer->opened().panels.trendPages)
        LoadTrends();
    else
        m_loaded = false;
}

void TrendPages::LoadTrends()
{
    // 1. Hide the heart-rate cursor, the trends are not loaded.
    trend_chart->setCursorVisible(false);
    m_loaded = false;
    // The cursors of these pages move only over loaded trends.
    for (TrendChartView *c : {trend_chart, Chart1, Chart2, Chart4, Chart5})
        c->setDragEnabled(false);
    for (TrendChartView *c : {trend_chart, Chart1, Chart2, Chart4, Chart5})
        c->clearPoints();
    const RecordView &v = m_viewer->view();
    const Expected<TrendSeries> loaded = loadTrendSeries(v.recordFile, v.mode, v.version, m_hasSpo2);
    if (!loaded) {
        m_series = TrendSeries();
        return;
    }
    m_series = *loaded;
    const int offset = clockOffsetAt(m_series.recordStart);
    for (TrendChartView *c : {trend_chart, Chart1, Chart2, Chart4, Chart5, event_chart})
        c->setClockOffset(offset);
    const double wholeMin = m_series.wholeMin();
    const double wholeMax = m_series.wholeMax();
    for (Page *p : {&hrPage, &spo2Page}) {
        p->window = TrendWindow::whole(wholeMin, wholeMax);
        p->cursorTime = wholeMin;
        QSignalBlocker block(p->range);
        p->range->setCurrentIndex(p->range->count() - 1);
        QSignalBlocker blockScroll(p->scroll);
        p->scroll->setRange(1, 1);
        p->scroll->setValue(1);
        for (TrendChartView *c : p->charts)
            c->setWindow(wholeMin, wholeMax);
    }
    trend_chart->setPoints(m_series.hrTimes, m_series.hrValues);
    lbl_trendTimeValue->setText(dateTimeText(wholeMin));
    lbl_TrendHr->setText(m_series.hrValues.empty() ? QStringLiteral("--") : trendValueText(m_series.hrValues.front()));
    trend_chart->cursorToLeftEdge();
    trend_chart->setCursorVisible(true);
    if (m_hasSpo2) {
        Chart1->setPoints(m_series.spo2.times, m_series.spo2.spo2);
        Chart2->setPoints(m_series.spo2.times, m_series.spo2.pulseRate);
        for (TrendChartView *c : spo2Page.charts)
            c->cursorToLeftEdge();
        lblTrendTime->setText(dateTimeText(wholeMin));
        lblTrendSpo2->clear();
        lblTrendPr->clear();
    }
    m_loaded = true;
    for (TrendChartView *c : {trend_chart, Chart1, Chart2, Chart4, Chart5})
        c->setDragEnabled(true);
    fillPresenceGrid();
    refreshStatistics();
    if (m_hasSpo2)
        AnalyseSpo2Events();
}

void TrendPages::fillPresenceGrid()
{
    const LanguagePack &lang = m_ctx.lang;
    RzSG_ARR->clearContents();
    const auto set = [this](int row, int col, const QString &text) {
        RzSG_ARR->setItem(row, col, new QTableWidgetItem(text));
    };
    set(0, 0, lang.text(QStringLiteral("ArrTitle")));
    set(0, 3, lang.text(QStringLiteral("ArrTitle")));
    set(0, 1, lang.text(QStringLiteral("ArrYesNo")));
    set(0, 4, lang.text(QStringLiteral("ArrYesNo")));
    if (!m_loaded && m_series.pageCount == 0)
        return;
    const std::array<bool, 21> present = presentTypes(m_series.lastHeader, m_typeB);
    const auto row = [&](int r, int col, int code, const QString &key) {
        set(r, col, lang.text(key + QString::number(code)));
        set(r, col + 1,
            lang.text(present[static_cast<size_t>(code)] ? QStringLiteral("stYes") : QStringLiteral("stNo")));
    };
    if (m_typeB) {
        for (int r = 1; r <= 8; ++r) {
            row(r, 0, r, QStringLiteral("Vpc_Type_30sAll"));
            row(r, 3, r + 8, QStringLiteral("Vpc_Type_30sAll"));
        }
    } else {
        for (int r = 1; r <= 6; ++r)
            row(r, 0, r, QStringLiteral("Vpc_Type_LXall"));
        const int right[] = {7, 14, 15, 19, 20};
        for (int r = 1; r <= 5; ++r)
            row(r, 3, right[r - 1], QStringLiteral("Vpc_Type_LXall"));
    }
}

void TrendPages::resetEventChart()
{
    event_chart->clearPoints();
    m_eventTimes.clear();
    m_eventValues.clear();
    const RecordView &v = m_viewer->view();
    const double start = v.isOpen() ? toDayCount(m_viewer->opened().page.recordStart) : 0;
    const double end = start + std::max(1, v.pageCount) * kPageSeconds * kSecond;
    event_chart->setClockOffset(clockOffsetAt(start));
    event_chart->setValueRange(0, m_typeB ? 16 : 11, m_typeB ? 16 : 11);
    evPage.window = TrendWindow::whole(start, end);
    evPage.cursorTime = 0;
    event_chart->setWindow(start, end);
    event_chart->cursorToLeftEdge();
    {
        QSignalBlocker block(evPage.scroll);
        evPage.scroll->setRange(1, 1);
        evPage.scroll->setValue(1);
    }
    QSignalBlocker block(evPage.range);
    evPage.range->setCurrentIndex(evPage.range->count() - 1);
    lblEventTime->setText(v.isOpen() ? dateTimeText(start) : QString());
    lblEventVal->setText(QStringLiteral("--"));
}

void TrendPages::eventsScanned()
{
    const std::optional<EventScan> &scan = m_viewer->lastScan();
    resetEventChart();
    if (scan) {
        m_eventTimes.reserve(scan->points.size());
        for (const EventPoint &p : scan->points) {
            m_eventTimes.push_back(toDayCount(p.time));
            m_eventValues.push_back(p.value);
        }
        event_chart->setPoints(m_eventTimes, m_eventValues);
    }
    reloadArr();
    // The totals labels.
    const bool typeB = m_typeB;
    std::vector<TotalsLabel> totals;
    if (scan)
        totals = totalsLabels(m_viewer->opened().wording, *scan);
    for (int j = 1; j <= 16; ++j) {
        QLabel *n = nameLabels[static_cast<size_t>(j - 1)];
        QLabel *c = countLabels[static_cast<size_t>(j - 1)];
        const bool shown = typeB || j <= 11;
        n->setVisible(shown);
        c->setVisible(shown);
        if (j <= static_cast<int>(totals.size())) {
            const TotalsLabel &t = totals[static_cast<size_t>(j - 1)];
            n->setText(t.name);
            c->setText(t.count);
            QPalette pal = c->palette();
            pal.setColor(QPalette::WindowText, t.red ? Qt::red : Qt::black);
            c->setPalette(pal);
        }
    }
    highlightClass(0);
    layoutTotals();
    if (m_arrWindow)
        m_arrWindow->setCount(Qry_Arr->rowCount());
}

void TrendPages::reloadArr()
{
    QSqlQuery query(m_ctx.db().handle());
    query.exec(m_arrOrder.statement(arrGridFields()));
    Qry_Arr->setQuery(std::move(query));
    while (Qry_Arr->canFetchMore())
        Qry_Arr->fetchMore();
    for (int c = 0; c < Qry_Arr->columnCount(); ++c) {
        if (m_ctx.lang.hasFile())
            Qry_Arr->setHeaderData(c, Qt::Horizontal,
                                   m_ctx.lang.text(kMain, QStringLiteral("DBGrid_Arr") + QString::number(c)));
        if (kArrWidths[c] > 0)
            DBGrid_Arr->setColumnWidth(c, kArrWidths[c]);
    }
    // The time column fits its text in any date format.
    if (Qry_Arr->columnCount() > 1) {
        const QString sample = formatDateTime(QDateTime(QDate(2028, 12, 28), QTime(23, 58, 58)),
                                              m_ctx.dates.display + QStringLiteral(" HH:mm:ss"));
        DBGrid_Arr->setColumnWidth(1,
                                   std::max(kArrWidths[1], DBGrid_Arr->fontMetrics().horizontalAdvance(sample) + 14));
    }
    if (Qry_Arr->columnCount() > 0)
        m_arrLayout->save();
}

void TrendPages::layoutTotals()
{
    const int H = Panel10->height();
    const int W = Panel10->width();
    for (int j = 1; j <= 16; ++j) {
        const int top = (H / 9) * (j <= 8 ? j - 1 : j - 9) + 30;
        QLabel *n = nameLabels[static_cast<size_t>(j - 1)];
        QLabel *c = countLabels[static_cast<size_t>(j - 1)];
        const int half = static_cast<int>(std::lround(W / 2.0));
        n->setGeometry(j <= 8 ? 5 : half + 5, top, std::max(10, half - 70), std::max(16, H / 9 - 2));
        c->setGeometry(j <= 8 ? half - 58 : W - 56, top, 50, std::max(16, H / 9 - 2));
    }
    const auto heading = [this](const char *name, int x, int width) {
        if (auto *l = Panel10->findChild<QLabel *>(QLatin1String(name))) {
            l->setGeometry(x, 6, width, 20);
        }
    };
    const int half = static_cast<int>(std::lround(W / 2.0));
    heading("lblArrNo1", 5, 40);
    heading("lblArrItem1", 53, half - 120);
    heading("lblArrNum1", half - 58, 50);
    heading("lblArrNo2", half + 5, 40);
    heading("lblArrItem2", half + 53, half - 120);
    heading("lblArrNum2", W - 56, 50);
}

void TrendPages::highlightClass(int cls)
{
    for (int j = 1; j <= 16; ++j) {
        QLabel *n = nameLabels[static_cast<size_t>(j - 1)];
        QPalette pal = n->palette();
        pal.setColor(QPalette::Window, j == cls ? QColor(Qt::yellow) : QColor(0xE3, 0xE3, 0xE3));
        n->setPalette(pal);
    }
}

void TrendPages::rangeChange(Page &page)
{
    if (!page.window.wholeMax && !page.window.wholeMin)
        return;
    if (&page != &evPage && !m_loaded)
        return;
    TrendChartView *chart = page.charts.front();
    // 1. The cursor time from the clamped line.
    chart->setCursorX(chart->cursorX());
    page.cursorTime = chart->timeAt(chart->cursorX());
    page.suspended = true;
    // 2. The span of the chosen text.
    const LanguagePack &lang = m_ctx.lang;
    const std::optional<double> span =
        trendSpanForText(page.range->currentText(), lang.text(kMain, QStringLiteral("str_min")),
                         lang.text(kMain, QStringLiteral("str_hour")), lang.text(kMain, QStringLiteral("str_All")),
                         page.window.wholeMin, page.window.wholeMax);
    if (!span) {
        page.suspended = false;
        return;
    }
    // 3.-5. Step, window, scroll maximum, position 1, the axes.
    page.window.setSpan(*span);
    page.scroll->setRange(1, page.window.scrollMaximum);
    page.scroll->setValue(1);
    applyWindow(page);
    page.suspended = false;
    // 6. Keep the cursor in view.
    if (page.window.scrollMaximum > 1) {
        const int position = page.window.positionKeepingCursor(page.cursorTime);
        if (position != page.scroll->value())
            page.scroll->setValue(position); // runs the scroll change
    }
    // 7. The cursor line at its time, then the read-out.
    for (TrendChartView *c : page.charts)
        c->placeCursorAt(page.cursorTime);
    if (&page == &spo2Page) {
        if (Chart1->pointCount() > 0) {
            readoutAtPixel(page, Chart1->cursorX());
            AnalyseSpo2Events();
        }
    } else {
        page.cursorTime = readoutAtPixel(page, chart->cursorX());
        if (&page == &hrPage)
            refreshStatistics();
    }
}

void TrendPages::applyWindow(Page &page)
{
    for (TrendChartView *c : page.charts)
        c->setWindow(page.window.start, page.window.end);
}

void TrendPages::scrollChange(Page &page, bool userScroll)
{
    if (page.suspended)
        return;
    page.window.scrollTo(page.scroll->value());
    applyWindow(page);
    for (TrendChartView *c : page.charts)
        c->placeCursorAt(page.cursorTime);
    if (userScroll) {
        const double t = readoutAtPixel(page, page.charts.front()->cursorX());
        if (&page == &spo2Page)
            AnalyseSpo2Events();
        else
            page.cursorTime = t;
    }
    if (&page == &hrPage)
        refreshStatistics();
}

void TrendPages::zoom(Page &page, bool in)
{
    if (!page.range->isEnabled())
        return;
    const int i = page.range->currentIndex();
    if (in && i > 0)
        page.range->setCurrentIndex(i - 1);
    else if (!in && i < page.range->count() - 1)
        page.range->setCurrentIndex(i + 1);
}

void TrendPages::cursorReleased(Page &page, int x)
{
    page.cursorTime = page.charts.front()->timeAt(x);
    readoutAtPixel(page, x);
    if (&page == &evPage)
        DBGrid_Arr->setFocus();
}

double TrendPages::readoutAtPixel(Page &page, int x)
{
    TrendChartView *chart = page.charts.front();
    return readoutAt(page, chart->timeAt(x - 1), chart->timeAt(x + 1));
}

double TrendPages::readoutAt(Page &page, double windowStart, double windowEnd)
{
    double time = (windowStart + windowEnd) / 2;
    if (&page == &hrPage) {
        const std::vector<double> &v = m_series.hrValues;
        const TrendReadout r = trendReadout(m_series.hrTimes, windowStart, windowEnd, 6,
                                            [&v](int i) { return v[static_cast<size_t>(i)] > 0; });
        lbl_TrendHr->setText(r.index >= 0 ? trendValueText(v[static_cast<size_t>(r.index)]) : QStringLiteral("--"));
        if (r.index >= 0)
            time = m_series.hrTimes[static_cast<size_t>(r.index)];
        lbl_trendTimeValue->setText(dateTimeText(time));
    } else if (&page == &evPage) {
        const TrendReadout r = trendReadout(m_eventTimes, windowStart, windowEnd, 4, [](int) { return true; });
        highlightClass(0);
        if (r.index >= 0) {
            const int value = static_cast<int>(m_eventValues[static_cast<size_t>(r.index)]);
            time = m_eventTimes[static_cast<size_t>(r.index)];
            lblEventVal->setText(QString::number(value));
            highlightClass(value);
        } else {
            lblEventVal->setText(QStringLiteral("--"));
        }
        lblEventTime->setText(dateTimeText(time));
        // The event grid follows the cursor.
        if (!DBGrid_Arr->hasFocus() && Qry_Arr->rowCount() > 0) {
            const int current = std::max(0, DBGrid_Arr->currentIndex().row());
            const double currentTime =
                toDayCount(fromDbText(Qry_Arr->record(current).value(QStringLiteral("RbTime")).toString()));
            // Event rows keep their times to the second.
            const double stored = std::floor(time * 86400.0 + 1e-6) / 86400.0;
            if (std::fabs(currentTime - stored) * 86400.0 > 0.5) {
                int found = -1;
                for (int row = 0; row < Qry_Arr->rowCount(); ++row) {
                    const double t =
                        toDayCount(fromDbText(Qry_Arr->record(row).value(QStringLiteral("RbTime")).toString()));
                    if (t >= stored - 1e-9) {
                        found = row;
                        if ((t - stored) * 86400.0 > 8 && row > 0)
                            found = row - 1;
                        break;
                    }
                }
                if (found >= 0) {
                    QSignalBlocker block(DBGrid_Arr->selectionModel());
                    DBGrid_Arr->selectRow(found);
                }
            }
        }
    } else {
        const Spo2Series &s = m_series.spo2;
        const TrendReadout r = trendReadout(s.times, windowStart, windowEnd, 8, [&s](int i) {
            return s.spo2[static_cast<size_t>(i)] > 0 || s.pulseRate[static_cast<size_t>(i)] > 0;
        });
        if (r.index >= 0) {
            time = s.times[static_cast<size_t>(r.index)];
            lblTrendSpo2->setText(trendValueText(s.spo2[static_cast<size_t>(r.index)]));
            lblTrendPr->setText(trendValueText(s.pulseRate[static_cast<size_t>(r.index)]));
        } else {
            lblTrendSpo2->setText(QStringLiteral("--"));
            lblTrendPr->setText(QStringLiteral("--"));
        }
        lblTrendTime->setText(dateTimeText(time));
    }
    return time;
}

void TrendPages::refreshStatistics()
{
    const std::vector<double> &t = m_series.hrTimes;
    const double start = hrPage.window.start;
    const double end = hrPage.window.end;
    const int first = static_cast<int>(std::lower_bound(t.begin(), t.end(), start - 1e-9) - t.begin());
    const int last = static_cast<int>(std::upper_bound(t.begin(), t.end(), end + 1e-9) - t.begin()) - 1;
    const TrendStatistics s = trendStatistics(m_series.hrValues, first, last);
    lblHrMaxVal->setText(QString::number(s.maximum));
    lblHrMinVal->setText(QString::number(s.minimum));
    lblHrAvgVal->setText(QString::number(s.average));
    startHrv();
}

void TrendPages::startHrv()
{
    stopHrv();
    const RecordView &v = m_viewer->view();
    if (!m_loaded || !v.isOpen())
        return;
    for (QLabel *l : {lblMeanNnVal, lblSdnnVal, lblRmssdVal, lblPnn50Val})
        l->setText(QStringLiteral("..."));
    const QString path = v.recordFile;
    const int mode = v.mode;
    const double recordStart = m_series.recordStart;
    const double start = hrPage.window.start;
    const double end = hrPage.window.end;
    auto result = std::make_shared<std::optional<Expected<HrvFigures>>>();
    const int serial = ++m_hrvSerial;
    m_hrvThread = QThread::create([=] { *result = hrvOfWindow(path, mode, recordStart, start, end); });
    QThread *thread = m_hrvThread;
    thread->setParent(this);
    connect(thread, &QThread::finished, this, [this, thread, result, serial] {
        thread->deleteLater();
        if (m_hrvThread == thread)
            m_hrvThread = nullptr;
        if (serial != m_hrvSerial || !result->has_value())
            return;
        if (!result->value()) {
            for (QLabel *l : {lblMeanNnVal, lblSdnnVal, lblRmssdVal, lblPnn50Val})
                l->setText(QStringLiteral("--"));
            return;
        }
        const HrvFigures &f = *result->value();
        m_hrv = f;
        lblMeanNnVal->setText(f.hasMean() ? figureText(f.meanNn, true, 0) + QStringLiteral(" ms")
                                          : QStringLiteral("--"));
        lblSdnnVal->setText(f.hasSdnn() ? figureText(f.sdnn, true, 1) + QStringLiteral(" ms") : QStringLiteral("--"));
        lblRmssdVal->setText(f.hasDifferences() ? figureText(f.rmssd, true, 1) + QStringLiteral(" ms")
                                                : QStringLiteral("--"));
        lblPnn50Val->setText(f.hasDifferences() ? figureText(f.pnn50, true, 1) + QStringLiteral(" %")
                                                : QStringLiteral("--"));
    });
    thread->start();
}

void TrendPages::stopHrv()
{
    // A figure of an older window is never shown; its thread ends on its own (no wait here: a
    // long window must not hold up the next range change).
    ++m_hrvSerial;
    m_hrvThread = nullptr;
}

bool TrendPages::waitForHrv(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (m_hrvThread && clock.elapsed() < timeoutMs) {
        m_hrvThread->wait(20);
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    return m_hrvThread == nullptr;
}

void TrendPages::cursorToTime(Page &page, double time, int eventValue)
{
    if (page.window.wholeMax <= page.window.wholeMin)
        return;
    const double firstPoint = &page == &evPage ? page.window.wholeMin
                              : &page == &hrPage
                                  ? (m_series.hrTimes.empty() ? page.window.wholeMin : m_series.hrTimes.front())
                                  : (m_series.spo2.times.empty() ? page.window.wholeMin : m_series.spo2.times.front());
    if (!page.window.contains(time)) {
        const int position = page.window.positionShowing(time, firstPoint);
        if (position != page.scroll->value()) {
            page.suspended = true;
            page.scroll->setValue(position);
            page.suspended = false;
            page.window.scrollTo(position);
            applyWindow(page);
        }
    }
    for (TrendChartView *c : page.charts)
        c->placeCursorAt(time, 20);
    page.cursorTime = time;
    readoutAt(page, time - kSecond, time + kSecond);
    if (&page == &evPage) {
        lblEventVal->setText(eventValue >= 1 && eventValue <= 20 ? QString::number(eventValue) : QStringLiteral("--"));
        highlightClass(eventValue);
    } else if (&page == &spo2Page) {
        AnalyseSpo2Events();
    } else {
        refreshStatistics();
    }
}

void TrendPages::jumpToEcg(const Page &page)
{
    const RecordView &v = m_viewer->view();
    if (!v.isOpen())
        return;
    const double recordStart = toDayCount(m_viewer->opened().page.recordStart);
    const EcgJumpTarget target = ecgJumpTarget(recordStart, v.pageCount, page.cursorTime);
    if (m_pages)
        m_pages->setCurrentIndex(0);
    m_viewer->showSample(target.page, target.sample);
}

void TrendPages::AnalyseSpo2Events()
{
    m_spo2SettingsChanged = false;
    Chart4->clearPoints();
    Chart5->clearPoints();
    btnSpo2Desc->setEnabled(false);
    if (!m_hasSpo2 || m_series.spo2.times.empty())
        return;
    QStringList replaced;
    loadEventThresholds(m_ctx.dir.paraIni(), &m_thresholds, &replaced);
    lblThresholdNotice->setText(replaced.isEmpty() ? QString()
                                                   : m_ctx.text(QStringLiteral("spo2SetDefault")) +
                                                         QLatin1Char(' ') + replaced.join(QStringLiteral(", ")));
    lblThresholdNotice->setVisible(!replaced.isEmpty());
    ++m_analysisRuns;
    Spo2Analysis a = analyseSpo2Events(m_series.spo2, Chart1->windowStart(), Chart1->windowEnd(), m_thresholds,
                                       m_previousWindowStart);
    m_previousWindowStart = a.windowStart;
    if (!a.analysed) {
        if (m_analysis) {
            m_analysis->seEvents.clear();
            m_analysis->peEvents.clear();
        }
        return;
    }
    showAnalysisLabels(a.labels);
    scoringBox->showScoring(a.scoring);
    lblSpo2levelPct->setText(spo2LevelLabelText(m_ctx.text(QStringLiteral("spo2_8t0")), m_thresholds.eventlevel,
                                                m_ctx.text(QStringLiteral("spo2_8t1"))));
    lblSelevelCnt->setText(spo2LevelLabelText(m_ctx.text(QStringLiteral("spo2_8e0")), m_thresholds.eventlevel,
                                              m_ctx.text(QStringLiteral("spo2_8e1"))));
    Chart4->setPoints(a.seMarkers, 2.5);
    Chart5->setPoints(a.peMarkers, 2.5);
    m_analysis = std::move(a);
    QWidget *window = m_tabSpo2->window();
    // The temp directory first: without it neither the files nor the table change.
    const QString tempDir = m_ctx.dir.temp();
    if (!ensureDirectory(tempDir)) {
        Messages::error(window, QStringLiteral("创建") + QDir::toNativeSeparators(tempDir) + QStringLiteral("失败！"));
        return;
    }
    writeReportsInBackground(tempDir);
    const Expected<int> stored =
        storeSpo2Events(m_ctx.db(), m_ctx.patient.indexNo, m_ctx.patient.name, m_analysis->rows);
    if (!stored) {
        Messages::error(window, QStringLiteral("EventInfo_Table: ") + stored.error().message);
        return;
    }
    btnSpo2Desc->setEnabled(m_analysis->seCount() > 0);
}

void TrendPages::writeReportsInBackground(const QString &tempDir)
{
    // The two files of a whole record are a few megabytes each: formatted, written and flushed
    // to disk off the window thread, one run after the other. The copy of the result shares
    // its samples.
    waitForReports();
    auto result = std::make_shared<std::optional<Expected<bool>>>();
    m_reportThread = QThread::create([result, tempDir, analysis = *m_analysis] {
        *result = writeSpo2Reports(tempDir, spo2DiagnosticFiles(analysis));
    });
    QThread *thread = m_reportThread;
    thread->setParent(this);
    connect(thread, &QThread::finished, this, [this, thread, result] {
        thread->deleteLater();
        if (m_reportThread == thread)
            m_reportThread = nullptr;
        if (result->has_value() && !result->value())
            Messages::error(m_tabSpo2->window(), result->value().error().message);
    });
    thread->start();
}

bool TrendPages::waitForReports(int timeoutMs)
{
    if (!m_reportThread)
        return true;
    m_reportThread->wait(timeoutMs);
    QCoreApplication::sendPostedEvents(this);
    QCoreApplication::processEvents();
    return m_reportThread == nullptr || m_reportThread->isFinished();
}

void TrendPages::showAnalysisLabels(const Spo2Labels &l)
{
    lblSpo2MaxVal->setText(l.spo2MaxVal);
    lblSpo2MinVal->setText(l.spo2MinVal);
    lblSpo2AvgVal->setText(l.spo2AvgVal);
    lblPrMaxVal->setText(l.prMaxVal);
    lblPrMinVal->setText(l.prMinVal);
    lblPrAvgVal->setText(l.prAvgVal);
    lblSpo2levelPctVal->setText(l.spo2levelPctVal);
    lblDurationV->setText(l.durationV);
    lblAnalysedV->setText(l.analysedV);
    lblODIval->setText(l.odiVal);
    lblSeCntVal->setText(l.seCntVal);
    lblPeCntVal->setText(l.peCntVal);
    lblSelevelCntVal->setText(l.selevelCntVal);
}

void TrendPages::pageActivated(QWidget *page)
{
    if (!m_viewer->view().isOpen())
        return;
    if (page == m_tabHr && m_loaded) {
        cursorToTime(hrPage, hrPage.cursorTime ? hrPage.cursorTime : hrPage.window.wholeMin);
    } else if (page == m_tabArr) {
        layoutTotals();
    } else if (page == m_tabSpo2 && m_spo2SettingsChanged) {
        AnalyseSpo2Events();
    }
}

void TrendPages::eventSettingsSaved()
{
    m_spo2SettingsChanged = true;
    if (m_tabSpo2->isVisible())
        AnalyseSpo2Events();
}

void TrendPages::selectEventRow(int modelRow, bool fromCell)
{
    m_cellClick = fromCell;
    if (modelRow < 0 || modelRow >= Qry_Arr->rowCount())
        return;
    if (event_chart->dragging() || !(m_pages && m_pages->currentWidget() == m_tabArr))
        return;
    const QSqlRecord r = Qry_Arr->record(modelRow);
    cursorToTime(evPage, toDayCount(fromDbText(r.value(QStringLiteral("RbTime")).toString())),
                 r.value(QStringLiteral("Re")).toInt());
}

void TrendPages::eventRowDoubleClicked(int modelRow)
{
    if (!m_cellClick || modelRow < 0 || modelRow >= Qry_Arr->rowCount())
        return;
    const QSqlRecord r = Qry_Arr->record(modelRow);
    if (m_pages)
        m_pages->setCurrentIndex(0);
    m_viewer->showBeat(r.value(QStringLiteral("PageNo")).toInt(), r.value(QStringLiteral("ItemNo")).toInt());
    if (m_pages)
        m_pages->setCurrentIndex(0);
}

void TrendPages::selectClass(int cls)
{
    if (event_chart->dragging() || !(m_pages && m_pages->currentWidget() == m_tabArr))
        return;
    const std::optional<EventScan> &scan = m_viewer->lastScan();
    const int count = scan && cls >= 1 && cls <= 20 ? scan->counters[static_cast<size_t>(cls)] : 0;
    if (count < 1) {
        event_chart->cursorToLeftEdge();
        evPage.cursorTime = 0;
        lblEventTime->clear();
        lblEventVal->setText(QStringLiteral("--"));
    } else {
        for (int row = 0; row < Qry_Arr->rowCount(); ++row) {
            if (Qry_Arr->record(row).value(QStringLiteral("Re")).toInt() == cls) {
                DBGrid_Arr->setFocus();
                QSignalBlocker block(DBGrid_Arr->selectionModel());
                DBGrid_Arr->selectRow(row);
                selectEventRow(row, false);
                break;
            }
        }
    }
    highlightClass(cls);
}

void TrendPages::arrTitleClicked(int column)
{
    m_cellClick = false;
    const QStringList fields = arrGridFields();
    if (column < 0 || column >= fields.size())
        return;
    m_arrOrder = m_arrOrder.clicked(fields.at(column));
    reloadArr();
}

void TrendPages::Panel_ArrTClick()
{
    if (!m_arrWindow) {
        m_arrWindow = new TFormArr(m_ctx, this, m_tabArr->window());
    }
    m_arrWindow->setCount(Qry_Arr->rowCount());
    m_arrWindow->show();
    m_arrWindow->raise();
}

bool TrendPages::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Panel10 && event->type() == QEvent::Resize) {
        layoutTotals();
    } else if (event->type() == QEvent::MouseButtonPress && watched->property("tag").toInt() > 0 &&
               watched->parent() == Panel10) {
        selectClass(watched->property("tag").toInt());
        return true;
    } else if (watched == m_arrViewport && event->type() == QEvent::Wheel) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        const int step = wheel->angleDelta().y() < 0 ? 1 : -1;
        const int row = std::clamp(DBGrid_Arr->currentIndex().row() + step, 0, Qry_Arr->rowCount() - 1);
        if (row >= 0 && row != DBGrid_Arr->currentIndex().row()) {
            DBGrid_Arr->selectRow(row);
            selectEventRow(row, false);
        }
        return true;
    } else if (watched == m_arrViewport && event->type() == QEvent::MouseButtonRelease) {
        // A mouse-up after the click clears the cell-click flag only when no cell was hit.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (!DBGrid_Arr->indexAt(mouse->position().toPoint()).isValid())
            m_cellClick = false;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace mirvale
