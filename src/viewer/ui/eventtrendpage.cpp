/*
 * Event trend page of the record viewer. It holds a points chart of the scanned events over time,
 * a navigator for range, zoom and scroll, sixteen class totals, and a grid of the event rows from
 * the database. eventsScanned() rebuilds all of these from the viewer's last scan. The navigator
 * calls readout() as its cursor moves; readout finds the event under the cursor, highlights its
 * class and moves the grid selection to the nearest row. A click on a grid row or a class label
 * moves the cursor the other way. A double-click on a cell jumps to the beat on the ECG tab.
 */
#include "viewer/ui/eventtrendpage.h"

#include "common/datetimes.h"
#include "records/appcontext.h"
#include "viewer/recordopening.h"
#include "viewer/trendseries.h"
#include "viewer/ui/gridlayout.h"
#include "viewer/ui/recordviewer.h"
#include "viewer/ui/tform_arr.h"
#include "viewer/ui/trendchart.h"
#include "viewer/ui/trendnavigator.h"
#include "viewer/ui/trendwidgets.h"

#include <QFrame>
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
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWheelEvent>
#include <QXYSeries>
#include <cmath>

namespace mirvale {

namespace {

constexpr double kSecond = 1.0 / 86400.0;
// Starting widths of the first six grid columns in pixels; −1 leaves that column at its default
// width.
constexpr int kGridWidths[] = {42, 127, 56, -1, 49, 416};

// The grid shows RbTime as DATE + " HH:MM:SS".
class RbTimeDelegate : public QStyledItemDelegate
{
public:
    // Installed on grid column 1; a value that does not parse as a database time is shown as
    // stored.
    RbTimeDelegate(const AppContext &ctx, QObject *parent) : QStyledItemDelegate(parent), m_ctx(ctx) {}
    QString displayText(const QVariant &value, const QLocale &) const override
    {
        const QDateTime t = fromDbText(value.toString());
        return t.isValid() ? formatDateTime(t, m_ctx.dates.display + QStringLiteral(" HH:mm:ss")) : value.toString();
    }

private:
    const AppContext &m_ctx;
};

// The row's RbTime as a day count, the same unit as the chart's event times.
double rowTime(const QSqlQueryModel *rows, int row)
{
    return toDayCount(fromDbText(rows->record(row).value(QStringLiteral("RbTime")).toString()));
}

} // namespace

EventTrendPage::EventTrendPage(AppContext &ctx, RecordViewer *viewer, QTabWidget *pages, QWidget *parent)
    : QWidget(parent), m_ctx(ctx), m_viewer(viewer), m_pages(pages)
{
    setObjectName(QStringLiteral("EventTrendPage"));
    buildControls();
    m_nav->setReadout([this](double from, double to) { return readout(from, to); });
    m_nav->setReady(true);
    // readout() moves the grid selection only while the grid lacks focus, so focus leaves the grid
    // during a cursor drag and returns on release.
    connect(m_nav, &TrendNavigator::cursorPressed, this, [this] { m_listButton->setFocus(); });
    connect(m_nav, &TrendNavigator::cursorReleased, this, [this] { m_grid->setFocus(); });
    connect(m_nav, &TrendNavigator::jumpRequested, this,
            [this](double time) { trendui::jumpToEcg(m_viewer, m_pages, time); });
    applyTexts();
}

EventTrendPage::~EventTrendPage() = default;

void EventTrendPage::buildControls()
{
    using namespace trendui;
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(4);
    auto *left = new QVBoxLayout;
    left->setSpacing(2);
    m_nav = new TrendNavigator(m_ctx.lang, this,
                               {"cboRangeEV", "BitBtn_EvZoomIn", "BitBtn_EvZoomOut", "scrbRangeEV", "EV"});
    QWidget *top = m_nav->rangeRow();
    QHBoxLayout *h = m_nav->rangeLayout();
    h->addWidget(label(top, QStringLiteral("lblEvent"), QStringLiteral("Event:")));
    m_time = label(top, QStringLiteral("lblEventTime"));
    m_time->setMinimumWidth(170);
    h->addWidget(m_time);
    m_value = valueLabel(top, QStringLiteral("lblEventVal"));
    h->addWidget(m_value);
    h->addStretch(1);
    left->addWidget(top);
    m_chart = new TrendChartView(QStringLiteral("event_chart"), TrendChartView::SeriesKind::Points,
                                 QColor(0xC0, 0x10, 0x10), 1, this);
    m_chart->Series->setObjectName(QStringLiteral("event_series"));
    // Axis of 0 to 11 until a record opens; resetChart() widens it to 16 for type B records.
    m_chart->setValueRange(0, 11, 11);
    m_chart->AxisY->setTitleText(QStringLiteral("Event"));
    m_nav->setCharts({m_chart});
    left->addWidget(m_chart, 3);
    left->addWidget(m_nav->scrollBar());
    m_totals = new QFrame(this);
    m_totals->setObjectName(QStringLiteral("Panel10"));
    m_totals->setFrameShape(QFrame::StyledPanel);
    m_totals->setMinimumHeight(200);
    // The six headings show their own object names until applyTexts() sets language texts.
    for (const char *name : {"lblArrNo1", "lblArrItem1", "lblArrNum1", "lblArrNo2", "lblArrItem2", "lblArrNum2"})
        label(m_totals, QLatin1String(name), QLatin1String(name));
    // The tag is the class number 1..16. eventFilter() treats a press on a child of m_totals with
    // a positive tag as a class click.
    for (int j = 1; j <= 16; ++j) {
        QLabel *n = label(m_totals, QStringLiteral("lblArrName%1").arg(j));
        n->setProperty("tag", j);
        n->setAutoFillBackground(true);
        n->setCursor(Qt::PointingHandCursor);
        n->installEventFilter(this);
        QLabel *c = label(m_totals, QStringLiteral("lblArrCount%1").arg(j), QString::asprintf("%4d", j));
        c->setProperty("tag", j);
        c->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        c->setCursor(Qt::PointingHandCursor);
        c->installEventFilter(this);
        m_names.push_back(n);
        m_counts.push_back(c);
    }
    m_totals->installEventFilter(this);
    left->addWidget(m_totals, 2);
    outer->addLayout(left, 1);

    auto *right = new QVBoxLayout;
    right->setSpacing(2);
    m_listButton = new QPushButton(QStringLiteral("Arr List"), this);
    m_listButton->setObjectName(QStringLiteral("Panel_ArrT"));
    m_listButton->setAutoDefault(false);
    right->addWidget(m_listButton);
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("DBGrid_Arr"));
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->hide();
    m_grid->verticalHeader()->setDefaultSectionSize(20);
    // The viewport, not the view, receives wheel and mouse-release events, so that is where the
    // filter goes.
    m_gridViewport = m_grid->viewport();
    m_gridViewport->installEventFilter(this);
    m_grid->setFixedWidth(330);
    m_rows = new QSqlQueryModel(this);
    m_rows->setObjectName(QStringLiteral("Qry_Arr"));
    m_grid->setModel(m_rows);
    m_grid->setItemDelegateForColumn(1, new RbTimeDelegate(m_ctx, m_grid));
    right->addWidget(m_grid, 1);
    outer->addLayout(right);

    connect(m_listButton, &QPushButton::clicked, this, &EventTrendPage::showListWindow);
    connect(m_grid, &QTableView::clicked, this, [this](const QModelIndex &i) { selectEventRow(i.row(), true); });
    connect(m_grid, &QTableView::doubleClicked, this, [this](const QModelIndex &i) { eventRowDoubleClicked(i.row()); });
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionClicked, this, &EventTrendPage::sortByColumn);
    // A header drag clears the cell-click flag, so a double-click that follows does not jump to a
    // beat.
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionMoved, this, [this] { m_cellClick = false; });
    m_layout = std::make_unique<GridLayoutSnapshot>(m_grid->horizontalHeader(),
                                                    m_ctx.dir.tempEsk() + QStringLiteral("/DBGrid_Arr.txt"));
}

void EventTrendPage::applyTexts()
{
    const LanguagePack &lang = m_ctx.lang;
    m_nav->applyTexts();
    trendui::applyLabelTexts(this, lang);
    // Without a language file the built-in texts stay in place.
    if (lang.hasFile()) {
        const QString section = trendui::section();
        m_chart->AxisY->setTitleText(lang.text(section, QStringLiteral("event_title")));
        m_chart->setToolTip(lang.text(section, QStringLiteral("shape_event")));
        m_listButton->setText(lang.text(section, QStringLiteral("Panel_ArrT")));
        m_grid->setToolTip(lang.text(section, QStringLiteral("GridArr_Hint")));
        for (int c = 0; c < m_rows->columnCount(); ++c)
            m_rows->setHeaderData(c, Qt::Horizontal, lang.text(section, QStringLiteral("DBGrid_Arr") + QString::number(c)));
    }
    // The totals names in the new texts (type B names after a settings change).
    const std::optional<EventScan> &scan = m_viewer->lastScan();
    // Only the names change here; counts and their colours stay until the next scan.
    if (m_viewer->view().isOpen() && scan) {
        const std::vector<TotalsLabel> totals =
            totalsLabels(ResultWording::fromLanguage(lang, m_viewer->view().typeBResults()), *scan);
        for (size_t j = 0; j < totals.size() && j < m_names.size(); ++j)
            m_names[j]->setText(totals[j].name);
    }
}

const TrendWindow &EventTrendPage::timeWindow() const
{
    return m_nav->window();
}

double EventTrendPage::cursorTime() const
{
    return m_nav->cursorTime();
}

bool EventTrendPage::isShown() const
{
    // True while the current tab contains this page, whether or not the window itself is visible.
    return m_pages && m_pages->currentWidget() && m_pages->currentWidget()->isAncestorOf(this);
}

TFormArr *EventTrendPage::listWindow() const
{
    return m_listWindow.data();
}

void EventTrendPage::closeListWindow()
{
    if (m_listWindow)
        m_listWindow->close();
}

void EventTrendPage::recordOpened(bool typeB)
{
    // Set before resetChart(), which picks the axis range from it; the grid stays empty until the
    // next scan.
    m_typeB = typeB;
    resetChart();
    m_rows->clear();
}

void EventTrendPage::resetChart()
{
    m_chart->clearPoints();
    m_eventTimes.clear();
    m_eventValues.clear();
    const RecordView &v = m_viewer->view();
    // Without an open record the span starts at 0. A page count below 1 still spans one page, so
    // the navigator never gets an empty range.
    const double start = v.isOpen() ? toDayCount(m_viewer->opened().page.recordStart) : 0;
    const double end = start + std::max(1, v.pageCount) * kPageSeconds * kSecond;
    m_chart->setClockOffset(trendui::clockOffsetAt(start));
    m_chart->setValueRange(0, m_typeB ? 16 : 11, m_typeB ? 16 : 11);
    m_nav->reset(start, end);
    m_nav->setCursorTime(0);
    m_chart->cursorToLeftEdge();
    m_time->setText(v.isOpen() ? trendui::dateTimeText(m_ctx.dates.display, start) : QString());
    m_value->setText(QStringLiteral("--"));
}

void EventTrendPage::eventsScanned()
{
    const std::optional<EventScan> &scan = m_viewer->lastScan();
    // resetChart() empties the time and value vectors before they are refilled from the scan.
    resetChart();
    if (scan) {
        m_eventTimes.reserve(scan->points.size());
        for (const EventPoint &p : scan->points) {
            m_eventTimes.push_back(toDayCount(p.time));
            m_eventValues.push_back(p.value);
        }
        m_chart->setPoints(m_eventTimes, m_eventValues);
    }
    reloadRows();
    std::vector<TotalsLabel> totals;
    if (scan)
        totals = totalsLabels(m_viewer->opened().wording, *scan);
    // Classes 12 to 16 are hidden unless the record is type B; labels with no total keep their
    // previous texts.
    for (int j = 1; j <= 16; ++j) {
        QLabel *n = m_names[static_cast<size_t>(j - 1)];
        QLabel *c = m_counts[static_cast<size_t>(j - 1)];
        const bool shown = m_typeB || j <= 11;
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
    if (m_listWindow)
        m_listWindow->setCount(m_rows->rowCount());
}

void EventTrendPage::activated()
{
    layoutTotals();
}

void EventTrendPage::reloadRows()
{
    QSqlQuery query(m_ctx.db().handle());
    query.exec(m_order.statement(arrGridFields()));
    m_rows->setQuery(std::move(query));
    // Every row is fetched, so rowCount() is the full count used by readout(), the wheel handler
    // and the list window.
    while (m_rows->canFetchMore())
        m_rows->fetchMore();
    for (int c = 0; c < m_rows->columnCount(); ++c) {
        if (m_ctx.lang.hasFile())
            m_rows->setHeaderData(
                c, Qt::Horizontal, m_ctx.lang.text(trendui::section(), QStringLiteral("DBGrid_Arr") + QString::number(c)));
        if (kGridWidths[c] > 0)
            m_grid->setColumnWidth(c, kGridWidths[c]);
    }
    // The time column fits its text in any date format.
    if (m_rows->columnCount() > 1) {
        // The column gets this sample's width in the display format plus 14 px, never less than
        // the 127 px default.
        const QString sample = formatDateTime(QDateTime(QDate(2028, 12, 28), QTime(23, 58, 58)),
                                              m_ctx.dates.display + QStringLiteral(" HH:mm:ss"));
        m_grid->setColumnWidth(1, std::max(kGridWidths[1], m_grid->fontMetrics().horizontalAdvance(sample) + 14));
    }
    if (m_rows->columnCount() > 0)
        m_layout->save();
}

void EventTrendPage::layoutTotals()
{
    const int height = m_totals->height();
    const int width = m_totals->width();
    const int half = static_cast<int>(std::lround(width / 2.0));
    // Nine rows in the height: the first holds the headings and classes 1–8 fill the left half,
    // 9–16 the right. Example: height 200 gives a row height of 22, so class 1 sits at top 30 and
    // class 8 at 22·7 + 30 = 184.
    const int rowHeight = height / 9;
    for (int j = 1; j <= 16; ++j) {
        const int top = rowHeight * (j <= 8 ? j - 1 : j - 9) + 30;
        QLabel *n = m_names[static_cast<size_t>(j - 1)];
        QLabel *c = m_counts[static_cast<size_t>(j - 1)];
        n->setGeometry(j <= 8 ? 5 : half + 5, top, std::max(10, half - 70), std::max(16, rowHeight - 2));
        c->setGeometry(j <= 8 ? half - 58 : width - 56, top, 50, std::max(16, rowHeight - 2));
    }
    const auto heading = [this](const char *name, int x, int headingWidth) {
        if (auto *l = m_totals->findChild<QLabel *>(QLatin1String(name)))
            l->setGeometry(x, 6, headingWidth, 20);
    };
    heading("lblArrNo1", 5, 40);
    heading("lblArrItem1", 53, half - 120);
    heading("lblArrNum1", half - 58, 50);
    heading("lblArrNo2", half + 5, 40);
    heading("lblArrItem2", half + 53, half - 120);
    heading("lblArrNum2", width - 56, 50);
}

void EventTrendPage::highlightClass(int cls)
{
    for (int j = 1; j <= 16; ++j) {
        QLabel *n = m_names[static_cast<size_t>(j - 1)];
        QPalette pal = n->palette();
        pal.setColor(QPalette::Window, j == cls ? QColor(Qt::yellow) : QColor(0xE3, 0xE3, 0xE3));
        n->setPalette(pal);
    }
}

double EventTrendPage::readout(double from, double to)
{
    // The midpoint of the window is shown when no event qualifies.
    double time = (from + to) / 2;
    // Tolerance of 4 seconds, and every event counts as shown.
    const TrendReadout r = trendReadout(m_eventTimes, from, to, 4, [](int) { return true; });
    highlightClass(0);
    if (r.index >= 0) {
        const int value = static_cast<int>(m_eventValues[static_cast<size_t>(r.index)]);
        time = m_eventTimes[static_cast<size_t>(r.index)];
        m_value->setText(QString::number(value));
        highlightClass(value);
    } else {
        m_value->setText(QStringLiteral("--"));
    }
    m_time->setText(trendui::dateTimeText(m_ctx.dates.display, time));
    // The event grid follows the cursor.
    if (!m_grid->hasFocus() && m_rows->rowCount() > 0) {
        const int current = std::max(0, m_grid->currentIndex().row());
        // Event rows keep their times to the second.
        const double stored = std::floor(time * 86400.0 + 1e-6) / 86400.0;
        // Only searches when the current row lies more than half a second from the cursor.
        if (std::fabs(rowTime(m_rows, current) - stored) * 86400.0 > 0.5) {
            int found = -1;
            for (int row = 0; row < m_rows->rowCount(); ++row) {
                const double t = rowTime(m_rows, row);
                // Takes the first row, in grid order, at or after the cursor. If that row is more
                // than 8 s later and is not row 0, the row before it is taken instead.
                if (t >= stored - 1e-9) {
                    found = row;
                    if ((t - stored) * 86400.0 > 8 && row > 0)
                        found = row - 1;
                    break;
                }
            }
            if (found >= 0) {
                // Selection-model signals are blocked while the cursor drives the selection.
                QSignalBlocker block(m_grid->selectionModel());
                m_grid->selectRow(found);
            }
        }
    }
    return time;
}

void EventTrendPage::selectEventRow(int modelRow, bool fromCell)
{
    // The flag is recorded even when the row is rejected below.
    m_cellClick = fromCell;
    if (modelRow < 0 || modelRow >= m_rows->rowCount())
        return;
    // Ignored while the chart is being dragged or while another tab is current.
    if (m_chart->dragging() || !isShown())
        return;
    const QSqlRecord r = m_rows->record(modelRow);
    m_nav->cursorToTime(toDayCount(fromDbText(r.value(QStringLiteral("RbTime")).toString())));
    const int eventValue = r.value(QStringLiteral("Re")).toInt();
    // Values outside 1..20 read "--", and highlightClass() only marks labels 1..16.
    m_value->setText(eventValue >= 1 && eventValue <= 20 ? QString::number(eventValue) : QStringLiteral("--"));
    highlightClass(eventValue);
}

void EventTrendPage::eventRowDoubleClicked(int modelRow)
{
    if (!m_cellClick || modelRow < 0 || modelRow >= m_rows->rowCount())
        return;
    const QSqlRecord r = m_rows->record(modelRow);
    // The tab at index 0 is made current both before and after the viewer shows the beat.
    if (m_pages)
        m_pages->setCurrentIndex(0);
    m_viewer->showBeat(r.value(QStringLiteral("PageNo")).toInt(), r.value(QStringLiteral("ItemNo")).toInt());
    if (m_pages)
        m_pages->setCurrentIndex(0);
}

void EventTrendPage::selectClass(int cls)
{
    if (m_chart->dragging() || !isShown())
        return;
    const std::optional<EventScan> &scan = m_viewer->lastScan();
    // The scan's counters are indexed by class number. With no events of that class, the cursor
    // goes back to the left edge and the readout is cleared.
    const int count = scan && cls >= 1 && cls <= 20 ? scan->counters[static_cast<size_t>(cls)] : 0;
    if (count < 1) {
        m_chart->cursorToLeftEdge();
        m_nav->setCursorTime(0);
        m_time->clear();
        m_value->setText(QStringLiteral("--"));
    } else {
        // Selects the first row of the class in the grid's current sort order and moves the cursor
        // there.
        for (int row = 0; row < m_rows->rowCount(); ++row) {
            if (m_rows->record(row).value(QStringLiteral("Re")).toInt() == cls) {
                m_grid->setFocus();
                QSignalBlocker block(m_grid->selectionModel());
                m_grid->selectRow(row);
                selectEventRow(row, false);
                break;
            }
        }
    }
    highlightClass(cls);
}

void EventTrendPage::sortByColumn(int column)
{
    m_cellClick = false;
    const QStringList fields = arrGridFields();
    if (column < 0 || column >= fields.size())
        return;
    // The order object returns its new state for the clicked field, and the reload applies it.
    m_order = m_order.clicked(fields.at(column));
    reloadRows();
}

void EventTrendPage::showListWindow()
{
    // Created on first use and reused afterwards; its count is refreshed on every show.
    if (!m_listWindow)
        m_listWindow = new TFormArr(m_ctx, this, window());
    m_listWindow->setCount(m_rows->rowCount());
    m_listWindow->show();
    m_listWindow->raise();
}

bool EventTrendPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_totals && event->type() == QEvent::Resize) {
        layoutTotals();
    } else if (event->type() == QEvent::MouseButtonPress && watched->property("tag").toInt() > 0 &&
               watched->parent() == m_totals) {
        selectClass(watched->property("tag").toInt());
        return true;
    } else if (watched == m_gridViewport && event->type() == QEvent::Wheel) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        // Wheel down moves one row down and wheel up one row up. The event is always consumed, so
        // the grid itself never scrolls from the wheel.
        const int step = wheel->angleDelta().y() < 0 ? 1 : -1;
        const int row = std::clamp(m_grid->currentIndex().row() + step, 0, m_rows->rowCount() - 1);
        if (row >= 0 && row != m_grid->currentIndex().row()) {
            m_grid->selectRow(row);
            selectEventRow(row, false);
        }
        return true;
    } else if (watched == m_gridViewport && event->type() == QEvent::MouseButtonRelease) {
        // A mouse-up after the click clears the cell-click flag only when no cell was hit.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (!m_grid->indexAt(mouse->position().toPoint()).isValid())
            m_cellClick = false;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace mirvale
