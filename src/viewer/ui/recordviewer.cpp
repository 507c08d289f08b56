/*
 * Runs the ECG tab: it builds the wave, strip, magnifier, beat grid and remark widgets into the
 * tab, opens a record through mirvale::openRecord into m_opened, and from then on loads pages
 * through changePage and selects one second at a time through selectSecond. That selection feeds
 * the magnifier, the beat detail panel and the beat grid, and a grid click or wheel turn goes the
 * other way back to a second. m_opened is the shared state that every handler reads, m_open keeps
 * the handlers idle until a record has been opened, and m_selectingRow stops the grid and the beat
 * panel from re-selecting each other. After each open or beat edit a BackgroundJob scans every
 * page for events and reports the result with eventsScanned.
 */
#include "viewer/ui/recordviewer.h"

#include "common/backgroundjob.h"
#include "common/datetimes.h"
#include "common/waitcursor.h"
#include "settings/ui/messages.h"
#include "viewer/ui/gridlayout.h"
#include "viewer/ui/magnifierview.h"
#include "viewer/ui/pagebar.h"
#include "viewer/ui/tframe_swave.h"
#include "viewer/ui/tframe_wave.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace mirvale {

namespace {

// Number of characters the remark keeps; the memo's textChanged handler cuts any longer text.
constexpr int kMemoLimit = 160;

// The columns of the beat grid in their designed order and widths.
struct GridColumn
{
    const char *field;
    int width;
    const char *title; // fixed title; nullptr: from the language (DBGrid_ECGR<n>)
};
// The order here is the SELECT order of reloadBeatGrid and therefore the model column index.
// Columns 0 to 3 take language titles, and columns 4 and up are hidden unless the language's
// txtSwitch is on.
constexpr GridColumn kBeatColumns[] = {{"ItemNo", 30, nullptr},      {"Hr", 30, nullptr},    {"Re", 20, nullptr},
                                       {"ResultM", 180, nullptr},    {"RWave", 40, "ECG_n"}, {"RWave_val", 48, "data"},
                                       {"RWave_val2", 38, "10 bits"}};

// The language key of a beat grid column's title: DBGrid_ECGR0 to DBGrid_ECGR3.
QString beatColumnKey(int column)
{
    // Column 2, for example, gives DBGrid_ECGR2.
    return QStringLiteral("DBGrid_ECGR") + QString::number(column);
}

QString dateTimeText(const QDateTime &dt, const AppContext &ctx)
{
    // An invalid date gives an empty text, so the date labels are cleared rather than showing a
    // bad date.
    if (!dt.isValid())
        return QString();
    // Date in the user's display format, three spaces, then the time as hh:mm:ss.
    return formatDateTime(dt, ctx.dates.display) + QStringLiteral("   ") +
           formatDateTime(dt, QStringLiteral("hh:mm:ss"));
}

} // namespace

RecordViewer::RecordViewer(AppContext &ctx, QWidget *tabEcg, QTabWidget *pages)
    : QObject(tabEcg), m_ctx(ctx), m_pages(pages)
{
    setObjectName(QStringLiteral("RecordViewer"));
    m_scanJob = new BackgroundJob(this, QStringLiteral("scanJob"));
    // The bar pointer is null after stopScan, so progress arriving from a cancelled scan changes
    // nothing.
    connect(m_scanJob, &BackgroundJob::progressed, this, [this](int done, int) {
        if (m_scanBar)
            m_scanBar->setValue(done);
    });
    buildControls(tabEcg);
    applyTexts();
}

RecordViewer::~RecordViewer()
{
    // Cancels the running scan before the widgets its handlers use are destroyed.
    stopScan();
}

// Layout from top to bottom: the strip frame (hidden until a three-lead record), a middle row with
// the stretching wave panel and a fixed 318-pixel right column, then the main page bar.
void RecordViewer::buildControls(QWidget *tabEcg)
{
    auto *page = new QVBoxLayout(tabEcg);
    page->setContentsMargins(2, 2, 2, 2);
    page->setSpacing(2);

    Frame_SWave = new TFrame_SWave(tabEcg);
    Frame_SWave->hide();
    page->addWidget(Frame_SWave);

    auto *middle = new QHBoxLayout;
    middle->setSpacing(4);
    Panel_ECG30 = new QFrame(tabEcg);
    Panel_ECG30->setObjectName(QStringLiteral("Panel_ECG30"));
    auto *waveBox = new QVBoxLayout(Panel_ECG30);
    waveBox->setContentsMargins(0, 0, 0, 0);
    Frame_Wave = new TFrame_Wave(Panel_ECG30);
    waveBox->addWidget(Frame_Wave);
    middle->addWidget(Panel_ECG30, 1);

    auto *right = new QWidget(tabEcg);
    right->setObjectName(QStringLiteral("Panel_right"));
    right->setFixedWidth(318);
    auto *col = new QVBoxLayout(right);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    auto *gainRow = new QHBoxLayout;
    auto *gainLabel = new QLabel(QStringLiteral("增益:"), right);
    gainLabel->setObjectName(QStringLiteral("Label8"));
    CBox_Ga = new QComboBox(right);
    CBox_Ga->setObjectName(QStringLiteral("CBox_Ga"));
    CBox_Ga->addItems({QStringLiteral("X1/8"), QStringLiteral("X1/4"), QStringLiteral("X1/2"), QStringLiteral("X1"),
                       QStringLiteral("X2"), QStringLiteral("X4")});
    // Gain starts at X1 and stays disabled until openRecord enables it.
    CBox_Ga->setCurrentIndex(ecgpaint::kGainX1);
    CBox_Ga->setEnabled(false);
    chkDisplayRb = new QCheckBox(QStringLiteral("标识所有R波"), right);
    chkDisplayRb->setObjectName(QStringLiteral("chkDisplayRb"));
    gainRow->addWidget(gainLabel);
    gainRow->addWidget(CBox_Ga);
    gainRow->addSpacing(8);
    gainRow->addWidget(chkDisplayRb, 1);
    col->addLayout(gainRow);
    auto *caliperRow = new QHBoxLayout;
    SBtn_Calipers = new QPushButton(QStringLiteral("Calipers"), right);
    SBtn_Calipers->setObjectName(QStringLiteral("SBtn_Calipers"));
    SBtn_Calipers->setCheckable(true);
    SBtn_Calipers->setAutoDefault(false);
    lblCaliper = new QLabel(right);
    lblCaliper->setObjectName(QStringLiteral("lblCaliper"));
    lblCaliper->setWordWrap(true);
    caliperRow->addWidget(SBtn_Calipers);
    caliperRow->addWidget(lblCaliper, 1);
    col->addLayout(caliperRow);

    auto *magRow = new QHBoxLayout;
    Image1 = new MagnifierView(right);
    magRow->addWidget(Image1, 0, Qt::AlignTop);
    auto *details = new QVBoxLayout;
    lbl1sTime = new QLabel(right);
    lbl1sTime->setObjectName(QStringLiteral("lbl1sTime"));
    lbl1sTime->setWordWrap(true);
    details->addWidget(lbl1sTime);
    Pan_EBZ = new QFrame(right);
    Pan_EBZ->setObjectName(QStringLiteral("Pan_EBZ"));
    auto *ebz = new QVBoxLayout(Pan_EBZ);
    ebz->setContentsMargins(0, 0, 0, 0);
    Lab_HR = new QLabel(Pan_EBZ);
    Lab_HR->setObjectName(QStringLiteral("Lab_HR"));
    auto *arrRow = new QHBoxLayout;
    Label17 = new QLabel(QStringLiteral("ARR:"), Pan_EBZ);
    Label17->setObjectName(QStringLiteral("Label17"));
    Lab_ARR = new QLabel(Pan_EBZ);
    Lab_ARR->setObjectName(QStringLiteral("Lab_ARR"));
    Lab_ARR->setWordWrap(true);
    Lab_ARR->setAutoFillBackground(true);
    arrRow->addWidget(Label17, 0, Qt::AlignTop);
    arrRow->addWidget(Lab_ARR, 1);
    Lab_ST = new QLabel(Pan_EBZ);
    Lab_ST->setObjectName(QStringLiteral("Lab_ST"));
    Lab_QR = new QLabel(Pan_EBZ);
    Lab_QR->setObjectName(QStringLiteral("Lab_QR"));
    Lab_ST->hide();
    Lab_QR->hide();
    chkRbCancel = new QCheckBox(QStringLiteral("已取消"), Pan_EBZ);
    chkRbCancel->setObjectName(QStringLiteral("chkRbCancel"));
    ebz->addWidget(Lab_HR);
    ebz->addLayout(arrRow);
    ebz->addWidget(chkRbCancel);
    details->addWidget(Pan_EBZ);
    details->addStretch(1);
    magRow->addLayout(details, 1);
    col->addLayout(magRow);

    DBGrid_ECGR = new QTableView(right);
    DBGrid_ECGR->setObjectName(QStringLiteral("DBGrid_ECGR"));
    DBGrid_ECGR->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid_ECGR->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid_ECGR->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid_ECGR->verticalHeader()->hide();
    DBGrid_ECGR->verticalHeader()->setDefaultSectionSize(20);
    // The viewport filter turns wheel turns over the grid into row moves (see eventFilter).
    DBGrid_ECGR->viewport()->installEventFilter(this);
    Qry_ECGR = new QSqlQueryModel(this);
    DBGrid_ECGR->setModel(Qry_ECGR);
    col->addWidget(DBGrid_ECGR, 1);

    Label14 = new QGroupBox(QStringLiteral("备注"), right);
    Label14->setObjectName(QStringLiteral("Label14"));
    auto *remark = new QHBoxLayout(Label14);
    remark->setContentsMargins(4, 2, 4, 4);
    Memo_EMGZS = new QPlainTextEdit(Label14);
    Memo_EMGZS->setObjectName(QStringLiteral("Memo_EMGZS"));
    Memo_EMGZS->setFixedHeight(52);
    Button_EMGUp = new QPushButton(QStringLiteral("更新"), Label14);
    Button_EMGUp->setObjectName(QStringLiteral("Button_EMGUp"));
    remark->addWidget(Memo_EMGZS, 1);
    remark->addWidget(Button_EMGUp, 0, Qt::AlignBottom);
    col->addWidget(Label14);
    middle->addWidget(right);
    page->addLayout(middle, 1);

    Panel8 = new PageBar(PageBar::Kind::Main, tabEcg);
    page->addWidget(Panel8);

    connect(Panel8, &PageBar::pageChanged, this, [this](int p) { goToPage(p); });
    // A page change from the strip bar starts the new page at its first window.
    connect(Frame_SWave->bar, &PageBar::pageChanged, this, [this](int p) {
        m_opened.view.windowOffset = 0;
        goToPage(p);
    });
    connect(Frame_SWave->strips, &StripView::windowChosen, this, [this](int offset) {
        moveWindowTo(offset);
        // The first second of the moved window. For a row width of 600 pixels, 600 / 20 = 30
        // pixels are turned into samples; the max keeps at least one pixel on very narrow rows.
        SelectSecond(pixelsToSamples(std::max(1.0, std::round(Frame_Wave->geometry().rowWidth / 20.0)),
                                     Frame_Wave->geometry().rowWidth),
                     0, 0);
    });
    connect(Frame_Wave, &TFrame_Wave::secondChosen, this,
            [this](int position, int start, int row, bool) { SelectSecond(position, start, row); });
    connect(Frame_Wave, &TFrame_Wave::pageKey, this, &RecordViewer::pageKey);
    connect(Frame_Wave, &TFrame_Wave::floatingMagnifierRequested, this,
            [this](const QRect &box) { Frame_Wave->showFloatingMagnifier(Image1->picture(), box); });
    connect(CBox_Ga, &QComboBox::currentIndexChanged, this, &RecordViewer::setGainIndex);
    connect(chkDisplayRb, &QCheckBox::clicked, this, [this] {
        // Marks are drawn only with the box checked and visible and with beats on the page;
        // unchecking clears them.
        Frame_Wave->MarkRWaves(chkDisplayRb->isChecked() && chkDisplayRb->isVisible() && !m_opened.page.beats.empty());
    });
    connect(chkRbCancel, &QCheckBox::clicked, this, &RecordViewer::chkRbCancelMouseUp);
    connect(SBtn_Calipers, &QPushButton::toggled, Frame_Wave, &TFrame_Wave::setCaliperMode);
    connect(Frame_Wave, &TFrame_Wave::caliperChanged, lblCaliper, &QLabel::setText);
    connect(Button_EMGUp, &QPushButton::clicked, this, &RecordViewer::Button_EMGUpClick);
    connect(Memo_EMGZS, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = Memo_EMGZS->toPlainText();
        // setPlainText fires textChanged again, but the text is then within the limit, so the
        // handler stops. The cursor is moved to the end because setPlainText leaves it at the
        // start.
        if (text.size() > kMemoLimit) {
            Memo_EMGZS->setPlainText(text.left(kMemoLimit));
            Memo_EMGZS->moveCursor(QTextCursor::End);
        }
    });
    connect(DBGrid_ECGR, &QTableView::clicked, this, [this](const QModelIndex &index) { selectBeatRow(index.row()); });
    connect(DBGrid_ECGR->horizontalHeader(), &QHeaderView::sectionClicked, this, &RecordViewer::DBGrid_ECGRTitleClick);
    // Keeps the grid header layout in a file in the temp directory, saved again after each grid
    // reload.
    m_beatLayout = std::make_unique<GridLayoutSnapshot>(DBGrid_ECGR->horizontalHeader(),
                                                        m_ctx.dir.tempEsk() + QStringLiteral("/DBGrid_ECGR.txt"));
    // The beat panel appears only once showBeatDetails finds a beat.
    Pan_EBZ->hide();
}

void RecordViewer::applyTexts()
{
    const LanguagePack &lang = m_ctx.lang;
    // Without a language file the built-in texts set in buildControls stay.
    if (!lang.hasFile())
        return;
    const QString s = QStringLiteral("Form_main");
    // The text goes to a label, a button or a group box title, whichever the widget is; other
    // widget types are left unchanged.
    const auto set = [&](QWidget *w, const QString &key) {
        const QString text = lang.text(s, key);
        if (auto *l = qobject_cast<QLabel *>(w))
            l->setText(text);
        else if (auto *b = qobject_cast<QAbstractButton *>(w))
            b->setText(text);
        else if (auto *g = qobject_cast<QGroupBox *>(w))
            g->setTitle(text);
    };
    set(Panel8->hrCaption, QStringLiteral("Label25"));
    set(Panel8->pageCaption, QStringLiteral("Label23"));
    set(Label14, QStringLiteral("Label14"));
    set(Button_EMGUp, QStringLiteral("Button_EMGUp"));
    set(chkDisplayRb, QStringLiteral("chkDisplayRb"));
    set(SBtn_Calipers, QStringLiteral("SBtn_Calipers"));
    SBtn_Calipers->setToolTip(lang.text(s, QStringLiteral("SBtn_CalipersHint")));
    set(chkRbCancel, QStringLiteral("chkRbCancel"));
    set(Label17, QStringLiteral("Label17"));
    Frame_Wave->Image4->setToolTip(lang.text(QStringLiteral("Frame_wave"), QStringLiteral("Image4")));
    // The first QLabel named Label8 under the wave frame's window gets the gain caption.
    if (auto *gain = Frame_Wave->window()->findChild<QLabel *>(QStringLiteral("Label8")))
        set(gain, QStringLiteral("Label8"));
    Frame_SWave->bar->hrCaption->setText(lang.text(QStringLiteral("Frame_Swave"), QStringLiteral("Label4")));
    Frame_SWave->bar->pageCaption->setText(lang.text(QStringLiteral("Frame_Swave"), QStringLiteral("Label3")));
    // Only the four language-titled beat columns are renamed here; reloadBeatGrid sets all titles
    // again after each query.
    for (int c = 0; c < 4; ++c)
        Qry_ECGR->setHeaderData(c, Qt::Horizontal, lang.text(s, beatColumnKey(c)));
    ecgpaint::setNoSignalText(lang.text(QStringLiteral("noSignal")));
}

double RecordViewer::gain() const
{
    return ecgpaint::gainFactor(CBox_Ga->currentIndex());
}

PageBar *RecordViewer::activeBar() const
{
    // Three-lead records page through the strip frame's bar, and all other records through the
    // main bar, so every page handler first asks which bar is active.
    return m_opened.view.threeLead() ? Frame_SWave->bar : Panel8;
}

void RecordViewer::openRecord(const TuserFileRec &record, const QString &patientCaption)
{
    emit recordChanging();
    // Cancels the previous record's scan so its result is dropped instead of being shown for the
    // new record.
    stopScan();
    // 1. Reset the viewer.
    m_record = record;
    m_open = true;
    m_scan.reset();
    m_selection.reset();
    Panel8->txtPos->clear();
    Frame_SWave->bar->txtPos->clear();
    Panel8->setPositionQuietly(1);
    // 3. Hour-glass, gain X1, measuring box reset, strip bar at 1.
    WaitCursor wait;
    // Signals are blocked so the index change does not run setGainIndex, which would redraw rows
    // before the new page has been loaded.
    CBox_Ga->blockSignals(true);
    CBox_Ga->setEnabled(true);
    CBox_Ga->setCurrentIndex(ecgpaint::kGainX1);
    CBox_Ga->blockSignals(false);
    Image1->setGain(gain());
    Image1->ResetMeasureBox();
    Frame_SWave->bar->setPositionQuietly(1);
    // 4. The remark.
    Memo_EMGZS->clear();
    Memo_EMGZS->setPlainText(record.Memo);
    // 5.-7. The viewer state, the description and page 1 (through the same opening code as
    // the command line).
    m_opened = mirvale::openRecord(m_ctx.db(), m_ctx.dir, m_ctx.lang, record, patientCaption, m_ctx.dates.display);
    // 6. Empty paper, strips cleared, magnifier reset.
    Frame_Wave->setPage(&m_opened.page, 0);
    Frame_Wave->DrawPageGrid(gain());
    Frame_SWave->strips->setPage(&m_opened.page);
    Frame_SWave->strips->clearStrips();
    Image1->ResetMagnifier();
    Frame_Wave->ResetMagnifierMarks();
    Pan_EBZ->hide();
    // 8.-9. The panels of the record's kind, the page bar and the rows.
    applyPanels();
    PageBar *bar = activeBar();
    // Only modes 3 and 5 page; every other mode gets a count of 1, which disables its bar.
    const bool multiPage = m_opened.view.mode == 3 || m_opened.view.mode == 5;
    bar->setPageCount(multiPage ? m_opened.view.pageCount : 1);
    bar->setPositionQuietly(1);
    bar->dateLabel->setText(dateTimeText(m_opened.view.pageStart, m_ctx));
    bar->hrValue->setText(QString::number(m_opened.view.averageHeartRate));
    reloadBeatGrid();
    if (m_opened.view.threeLead()) {
        Frame_SWave->strips->DrawStrips();
        Frame_SWave->strips->showWindowBox(0);
    }
    Frame_Wave->DrawPageRows(gain());
    Frame_Wave->MarkRWaves(chkDisplayRb->isChecked() && m_opened.panels.rWaveBox && !m_opened.page.beats.empty());
    // At most one message: a problem takes priority over a warning.
    if (!m_opened.problem.isEmpty())
        Messages::warning(Frame_Wave->window(), m_opened.problem, m_ctx.text(QStringLiteral("sysWarn")));
    else if (!m_opened.warning.isEmpty())
        Messages::warning(Frame_Wave->window(), m_opened.warning, m_ctx.text(QStringLiteral("sysWarn")));
    // 11. The event scan of every page, off the window thread.
    startScan();
    // 12. The first second of the first row.
    SelectSecond(pixelsToSamples(std::round(Frame_Wave->geometry().rowWidth / 20.0), Frame_Wave->geometry().rowWidth),
                 0, 0);
    Frame_Wave->setFocus();
    emit recordOpened();
}

void RecordViewer::applyPanels()
{
    const ViewerPanels &p = m_opened.panels;
    Frame_SWave->setVisible(p.strips);
    Panel8->setVisible(p.pageBar);
    chkDisplayRb->setVisible(p.rWaveBox);
    DBGrid_ECGR->setVisible(p.beatGrid);
    Panel8->hrCaption->setVisible(p.heartRate);
    Panel8->hrValue->setVisible(p.heartRate);
    // Three-lead records label the first lead "I"; other records use the text from the open
    // result.
    Frame_Wave->Lab_W1->setText(m_opened.view.threeLead() ? QStringLiteral("I") : p.leadLabel1Text);
    Frame_Wave->Lab_W1->setVisible(p.leadLabel1);
    Frame_Wave->Lab_W2->setVisible(p.leadLabels23);
    Frame_Wave->Lab_W3->setVisible(p.leadLabels23);
    // The tab widget may be absent; tabs are found by object name, and any tab that is not found
    // is skipped.
    if (m_pages) {
        for (const char *name : {"Tab_HR", "Tab_ARR"})
            if (QWidget *tab = m_pages->findChild<QWidget *>(QLatin1String(name)))
                m_pages->setTabVisible(m_pages->indexOf(tab), p.trendPages);
        if (QWidget *tab = m_pages->findChild<QWidget *>(QStringLiteral("Tab_Spo2")))
            m_pages->setTabVisible(m_pages->indexOf(tab), p.spo2Page);
    }
}

void RecordViewer::reloadBeatGrid()
{
    QStringList fields;
    for (const GridColumn &c : kBeatColumns)
        fields << QLatin1String(c.field);
    QSqlQuery query(m_ctx.db().handle());
    // The sort column is a field name from kBeatColumns, set by DBGrid_ECGRTitleClick, and the
    // direction is Asc or Desc.
    query.exec(QStringLiteral("Select %1 from ECGR_tmp order by %2 %3")
                   .arg(fields.join(QStringLiteral(", ")), m_orderColumn,
                        m_orderAscending ? QStringLiteral("Asc") : QStringLiteral("Desc")));
    Qry_ECGR->setQuery(std::move(query));
    const bool details = m_ctx.lang.txtSwitch();
    for (int c = 0; c < static_cast<int>(std::size(kBeatColumns)); ++c) {
        if (kBeatColumns[c].title)
            Qry_ECGR->setHeaderData(c, Qt::Horizontal, QLatin1String(kBeatColumns[c].title));
        else if (m_ctx.lang.hasFile())
            Qry_ECGR->setHeaderData(c, Qt::Horizontal, m_ctx.lang.text(QStringLiteral("Form_main"), beatColumnKey(c)));
        // The designed width, widened to its title so that no title is cut.
        const QString title = Qry_ECGR->headerData(c, Qt::Horizontal).toString();
        // Example: a title 60 pixels wide in column Hr gives max(30, 60 + 12) = 72.
        DBGrid_ECGR->setColumnWidth(
            c, std::max(kBeatColumns[c].width,
                        DBGrid_ECGR->horizontalHeader()->fontMetrics().horizontalAdvance(title) + 12));
        DBGrid_ECGR->setColumnHidden(c, c >= 4 && !details);
    }
    m_beatLayout->save();
}

GridLayoutSnapshot *RecordViewer::beatLayout() const
{
    return m_beatLayout.get();
}

void RecordViewer::DBGrid_ECGRTitleClick(int column)
{
    if (column < 0 || column >= static_cast<int>(std::size(kBeatColumns)))
        return;
    const QString key = QLatin1String(kBeatColumns[column].field);
    // Clicking the ascending sort column flips it to descending; clicking a descending column or
    // any other column sorts ascending.
    m_orderAscending = !(key == m_orderColumn && m_orderAscending);
    m_orderColumn = key;
    reloadBeatGrid();
}

void RecordViewer::goToPage(int page)
{
    if (!m_open)
        return;
    PageBar *bar = activeBar();
    // The count comes from the bar's count label, which setPageCount filled.
    const int count = bar->Lab_Count->text().toInt();
    if (page >= 1 && page <= count) {
        Frame_Wave->DrawPageGrid(gain());
        if (m_opened.view.threeLead())
            Frame_SWave->strips->clearStrips();
        Image1->ResetMagnifier();
        Frame_Wave->ResetMagnifierMarks();
        loadShownPage(page);
    } else {
        bar->setPositionQuietly(1);
        m_opened.view.currentPage = 1;
    }
    // The bar follows the page the view reports, whichever branch ran.
    bar->setPositionQuietly(m_opened.view.currentPage);
    SelectSecond(pixelsToSamples(std::round(Frame_Wave->geometry().rowWidth / 20.0), Frame_Wave->geometry().rowWidth),
                 0, 0);
}

void RecordViewer::returnToPageView()
{
    const int current = m_opened.view.currentPage;
    // setValue on the bar emits pageChanged, which loads the page through goToPage.
    if (m_open && current > 0 && current != activeBar()->position())
        activeBar()->RzSE_DQ->setValue(current);
}

void RecordViewer::loadShownPage(int page)
{
    const Expected<int> changed = changePage(m_ctx.db(), m_opened, page);
    // A failed change only warns; the labels, grid and rows are still redrawn from whatever
    // m_opened then holds.
    if (!changed)
        Messages::warning(Frame_Wave->window(),
                          m_ctx.text(QStringLiteral("fileErr")) + QLatin1Char('\n') + changed.error().message,
                          m_ctx.text(QStringLiteral("sysWarn")));
    PageBar *bar = activeBar();
    bar->dateLabel->setText(dateTimeText(m_opened.view.pageStart, m_ctx));
    bar->hrValue->setText(QString::number(m_opened.view.averageHeartRate));
    reloadBeatGrid();
    Frame_Wave->setPage(&m_opened.page, m_opened.view.windowOffset);
    if (m_opened.view.threeLead()) {
        Frame_SWave->strips->setPage(&m_opened.page);
        Frame_SWave->strips->DrawStrips();
        Frame_SWave->strips->showWindowBox(m_opened.view.windowOffset);
    }
    redrawRows();
}

void RecordViewer::redrawRows()
{
    Frame_Wave->setPage(&m_opened.page, m_opened.view.windowOffset);
    Frame_Wave->DrawPageRows(gain());
    Frame_Wave->MarkRWaves(chkDisplayRb->isChecked() && chkDisplayRb->isVisible() && !m_opened.page.beats.empty());
}

void RecordViewer::moveWindowTo(int windowOffset)
{
    RecordView &v = m_opened.view;
    // Window offsets run from 0 to 3000 samples. The window start is offset / 4500 * 30 seconds
    // after the page start, rounded half to even: 1500 gives 10 s, 3000 gives 20 s, and 75 gives
    // 0.5, which rounds to 0 s.
    v.windowOffset = std::clamp(windowOffset, 0, 3000);
    v.windowStart = v.pageStart.addSecs(static_cast<qint64>(roundHalfEven(v.windowOffset / 4500.0 * 30)));
    Frame_SWave->strips->showWindowBox(v.windowOffset);
    Image1->ResetMagnifier();
    redrawRows();
}

void RecordViewer::pageKey(int key)
{
    PageBar *bar = activeBar();
    if (!m_open || !bar->RzSE_DQ->isEnabled())
        return;
    const int current = bar->position();
    // Any key other than PageUp, PageDown and Home goes to the last page. The clamp keeps PageUp
    // on page 1 and PageDown on the last page, where setValue emits nothing.
    const int target = key == Qt::Key_PageUp     ? current - 1
                       : key == Qt::Key_PageDown ? current + 1
                       : key == Qt::Key_Home     ? 1
                                                 : bar->maximum();
    bar->RzSE_DQ->setValue(std::clamp(target, 1, bar->maximum()));
}

// The index is not used; gain() reads the combo box's current index.
void RecordViewer::setGainIndex(int)
{
    if (!m_open)
        return;
    redrawRows();
    Image1->setGain(gain());
}

void RecordViewer::SelectSecond(int position, int start, int row)
{
    if (!m_open)
        return;
    // The selection decides the final position, window start, time and samples; everything below
    // is shown from it, and the beat details come from its beat.
    SecondSelection s = selectSecond(m_opened.page, m_opened.view, position, start, row);
    lbl1sTime->setText(dateTimeText(s.time, m_ctx));
    Image1->setSamples(s.samples);
    Frame_Wave->showSecond(s.position, s.windowStart, row);
    m_selection = std::move(s);
    showBeatDetails(m_selection->beat);
}

void RecordViewer::showBeatDetails(const std::optional<int> &beat)
{
    // The cursor and the panel are cleared first, so a second without a valid beat leaves neither
    // shown.
    Frame_Wave->showBeatCursor(-1, true);
    Pan_EBZ->hide();
    if (!beat || *beat < 0 || *beat >= static_cast<int>(m_opened.page.beats.size()))
        return;
    const PageBeat &b = m_opened.page.beats[static_cast<size_t>(*beat)];
    const int c = b.code;
    // Keeps the bits of the word from bit 14 up; below 3, or with a code above kMaxFindingCode,
    // the cursor is drawn with the second flag set.
    const int q = b.word >> 14;
    Frame_Wave->showBeatCursor(b.sampleIndex, q < 3 || c > kMaxFindingCode);
    Lab_HR->setText(QStringLiteral("HR: ") + QString::number(b.heartRate) + QStringLiteral(" bpm"));
    Lab_ST->setText(QString::number((b.st - 50) / 100.0));
    Lab_QR->setText(b.qrs == 0 ? QStringLiteral("--") : QString::number(b.qrs));
    chkRbCancel->setEnabled(c != 0);
    // A code above kMaxFindingCode has its finding shown as 256 minus the code and the cancel box
    // checked: 250 shows finding 6. Code 0 disables the box.
    const int shown = c > kMaxFindingCode ? (256 - c) & 0xFF : c;
    chkRbCancel->setChecked(c > kMaxFindingCode);
    QPalette pal = Lab_ARR->palette();
    pal.setColor(QPalette::Window,
                 c > kMaxFindingCode ? QColor(0xA6, 0xCA, 0xF0) : Lab_HR->palette().color(QPalette::Window));
    Lab_ARR->setPalette(pal);
    QString text;
    const ResultWording &w = m_opened.wording;
    // Type B wording numbers findings 1 to 16 by their code. Other wording shows findings 1 to 20
    // that have a non-blank text, prefixed by their class number. Any other code leaves the text
    // empty.
    if (w.typeB && shown >= 1 && shown <= 16)
        text = QString::number(shown) + QStringLiteral(" . ") + w.texts[static_cast<size_t>(shown)];
    else if (!w.typeB && shown >= 1 && shown <= 20 && !w.lxTexts[static_cast<size_t>(shown)].trimmed().isEmpty())
        text = QString::number(w.classes.classOfCode(shown)) + QStringLiteral(" . ") +
               w.lxTexts[static_cast<size_t>(shown)];
    Lab_ARR->setText(text);
    Pan_EBZ->show();
    // Keep the grid on the shown beat.
    if (!m_selectingRow) {
        for (int r = 0; r < Qry_ECGR->rowCount(); ++r)
            if (Qry_ECGR->record(r).value(QStringLiteral("RWave")).toInt() == b.sampleIndex) {
                if (DBGrid_ECGR->currentIndex().row() != r) {
                    m_selectingRow = true;
                    DBGrid_ECGR->selectRow(r);
                    m_selectingRow = false;
                }
                break;
            }
    }
}

void RecordViewer::selectBeatRow(int modelRow)
{
    // Re-entry is refused while a row is being selected, so a selection made from showBeatDetails
    // does not start another round.
    if (!m_open || modelRow < 0 || modelRow >= Qry_ECGR->rowCount() || m_selectingRow)
        return;
    // The row's RWave column holds the beat's sample index in the page.
    const int r = Qry_ECGR->record(modelRow).value(QStringLiteral("RWave")).toInt();
    m_selectingRow = true;
    selectSample(r);
    m_selectingRow = false;
}

void RecordViewer::selectSample(int r)
{
    if (!m_opened.view.threeLead()) {
        // Single lead: the second starts 75 samples before the beat, kept inside the page, on row
        // r / kRowSamples, capped at row 2.
        const int a = std::min(std::max(r - 75, 0), kSamplesPerPage - kSamplesPerSecond);
        SelectSecond(r, a, std::min(2, r / kRowSamples));
    } else {
        const int o = m_opened.view.windowOffset;
        // Three lead: when the second would start outside 0..1350 of the current window, the
        // window moves first. With offset 0 and r = 2000, 2000 - 75 = 1925 is beyond 1350, so the
        // window moves to 1925 and the second starts at 0 on the middle row.
        if (r - o - 75 < 0 || r - o - 75 > 1350)
            moveWindowTo(std::clamp(r - 75, 0, 3000));
        const int offset = m_opened.view.windowOffset;
        const int a = std::clamp(r - offset - 75, 0, 1350);
        SelectSecond(kRowSamples + r - offset, kRowSamples + a, 1);
    }
}

void RecordViewer::showPage(int page)
{
    PageBar *bar = activeBar();
    bar->txtPos->clear();
    // Clamped to the bar; nothing happens when both the bar and the loaded page already show it.
    page = std::clamp(page, 1, std::max(1, bar->maximum()));
    if (bar->position() == page && m_opened.page.pageNumber == page)
        return;
    // With the bar already at the page, setValue would not emit, so the page is loaded directly.
    if (bar->position() == page)
        goToPage(page);
    else
        bar->RzSE_DQ->setValue(page);
}

void RecordViewer::showSample(int page, int sample)
{
    if (!m_open)
        return;
    showPage(page);
    // The sample is clamped into the page before selecting.
    selectSample(std::clamp(sample, 0, kSamplesPerPage - 1));
}

void RecordViewer::showBeat(int page, int itemNo)
{
    if (!m_open)
        return;
    showPage(page);
    selectBeatItem(itemNo);
}

void RecordViewer::selectBeatItem(int itemNo)
{
    // The first row with the item number is selected; when none matches, the selection stays as it
    // was.
    for (int row = 0; row < Qry_ECGR->rowCount(); ++row)
        if (Qry_ECGR->record(row).value(QStringLiteral("ItemNo")).toInt() == itemNo) {
            DBGrid_ECGR->selectRow(row);
            selectBeatRow(row);
            return;
        }
}

void RecordViewer::chkRbCancelMouseUp()
{
    // clicked arrives after the box has toggled, so the state before the click is the inverse;
    // every early return puts it back.
    const bool wasChecked = !chkRbCancel->isChecked();
    if (!m_open || !m_selection || !m_selection->beat) {
        chkRbCancel->setChecked(wasChecked);
        return;
    }
    const int b = *m_selection->beat;
    const QString path = m_opened.view.recordFile;
    const int mode = m_opened.view.mode;
    const int pageIndex = activeBar()->position() - 1;
    // The current code is read from the record file so that the question matches the beat's state
    // on disk: undoing a cancel or asking to cancel.
    const Expected<quint8> code = beatResultCode(path, mode, pageIndex, b);
    if (!code) {
        chkRbCancel->setChecked(wasChecked);
        Messages::warning(Frame_Wave->window(),
                          m_ctx.text(QStringLiteral("fileErr")) + QLatin1Char('\n') + code.error().message,
                          m_ctx.text(QStringLiteral("sysWarn")));
        return;
    }
    const QString question =
        m_ctx.text(*code > kMaxFindingCode ? QStringLiteral("arrCancelRes") : QStringLiteral("arrCancelAsk"));
    if (!Messages::question(Frame_Wave->window(), question, m_ctx.text(QStringLiteral("sysWarn")))) {
        chkRbCancel->setChecked(wasChecked);
        return;
    }
    const Expected<quint8> written = toggleBeatResult(path, mode, pageIndex, b);
    if (!written) {
        chkRbCancel->setChecked(wasChecked);
        Messages::warning(Frame_Wave->window(),
                          m_ctx.text(QStringLiteral("recWriteFail")) + QLatin1Char('\n') + written.error().message,
                          m_ctx.text(QStringLiteral("sysWarn")));
        return;
    }
    // The window offset is taken before the reload and applied again afterwards to three-lead
    // records, so the view stays on the same window.
    const int offset = m_opened.view.windowOffset;
    loadShownPage(pageIndex + 1);
    if (m_opened.view.threeLead() && offset != 0)
        moveWindowTo(offset);
    // The page's thumbnails are flagged as not filled, and the events are scanned again because a
    // beat result changed.
    m_opened.view.thumbnailsFilled = false;
    startScan();
    // Selects the edited beat again through the grid row whose ItemNo is the beat index plus one.
    selectBeatItem(b + 1);
}

void RecordViewer::Button_EMGUpClick()
{
    if (!m_open)
        return;
    // The text returned by the save replaces both the memo and the record copy, so they show what
    // was stored.
    const Expected<QString> saved =
        saveRecordRemark(m_ctx.db(), m_record.CureNo, m_record.IndexNo, Memo_EMGZS->toPlainText());
    if (!saved) {
        Messages::error(Frame_Wave->window(), saved.error().message);
        return;
    }
    Memo_EMGZS->setPlainText(*saved);
    m_record.Memo = *saved;
    emit remarkSaved(m_record.CureNo, m_record.IndexNo, *saved);
}

void RecordViewer::startScan()
{
    // Only one scan runs at a time: the previous one is cancelled and its result cleared before
    // this one starts.
    stopScan();
    m_scan.reset();
    const QString dbFile = m_ctx.db().filePath();
    const QString path = m_opened.view.recordFile;
    const int mode = m_opened.view.mode;
    const QString version = m_opened.view.version;
    // Everything the worker needs is copied into locals so that the job captures values only.
    const ResultWording wording = m_opened.wording;
    const bool readable = m_opened.problem.isEmpty();
    const std::shared_ptr<std::mutex> lock = m_scanLock;
    m_scanBar = activeBar()->scanProgress;
    // A range of at least 0..1 keeps an empty record from turning the bar into a busy indicator.
    m_scanBar->setRange(0, std::max(1, m_opened.view.pageCount));
    m_scanBar->setValue(0);
    m_scanBar->show();
    m_scanJob->start<Expected<EventScan>>(
        [=](const JobControl &control) -> Expected<EventScan> {
            // Each run opens its own database connection under a new name from this counter.
            static std::atomic<int> connections{0};
            // The shared mutex makes this scan wait until a cancelled earlier scan has let go of
            // the database.
            const std::lock_guard<std::mutex> hold(*lock);
            if (control.cancelled())
                return Error{QStringLiteral("scan stopped")};
            Database db(QStringLiteral("viewer_scan_%1").arg(++connections));
            if (db.open(dbFile) != Database::OpenResult::Ok)
                return Error{db.lastError()};
            // A damaged file is scanned as a missing one: both tables are emptied.
            const QString scanned = readable ? path : QString();
            Expected<EventScan> result = scanEvents(db, scanned, mode, version, wording, [&](int done, int total) {
                // Progress goes out every 64 pages and on the last page; returning false once
                // cancelled ends scanEvents early.
                if (done % 64 == 0 || done == total)
                    control.progress(done, total);
                return !control.cancelled();
            });
            db.close();
            return result;
        },
        [this](Expected<EventScan> result) {
            // Runs on completion: hides the bar, stores the scan or warns, and emits eventsScanned
            // either way.
            if (m_scanBar)
                m_scanBar->hide();
            if (result)
                m_scan = std::move(*result);
            else
                Messages::warning(Frame_Wave->window(),
                                  m_ctx.text(QStringLiteral("fileErr")) + QLatin1Char('\n') + result.error().message,
                                  m_ctx.text(QStringLiteral("sysWarn")));
            emit eventsScanned();
        });
}

void RecordViewer::stopScan()
{
    // The scan stops at its next page and its result is dropped; the next scan waits for it.
    m_scanJob->cancel();
    // Clearing the pointer makes late progress calls skip the bar.
    if (m_scanBar)
        m_scanBar->hide();
    m_scanBar = nullptr;
}

bool RecordViewer::scanRunning() const
{
    return m_scanJob->isBusy();
}

bool RecordViewer::eventFilter(QObject *watched, QEvent *event)
{
    // The wheel over the beat grid moves the current row by one.
    if (watched == DBGrid_ECGR->viewport() && event->type() == QEvent::Wheel) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        // Turning the wheel down moves to the next row and turning it up moves to the previous
        // one; the row is clamped to the grid.
        const int step = wheel->angleDelta().y() < 0 ? 1 : -1;
        const int row = std::clamp(DBGrid_ECGR->currentIndex().row() + step, 0, Qry_ECGR->rowCount() - 1);
        if (row >= 0 && row != DBGrid_ECGR->currentIndex().row()) {
            DBGrid_ECGR->selectRow(row);
            selectBeatRow(row);
        }
        // The wheel event is consumed so the grid does not also scroll.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace mirvale
