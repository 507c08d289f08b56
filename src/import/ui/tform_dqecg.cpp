/*
 * Runs the record step of an import. prepareSearch resets the state and starts two timers: Timer1
 * looks for the recorder storage, either among the removable drives or in a folder the user chose,
 * and Timer_DL counts the seconds until the search gives up. Once the storage is found, runScan
 * reads its index and records on the calling thread, pumping events between files. scanFinished
 * then fills the tickable record list, and BitBtnReadClick registers the ticked records for the
 * chosen patient. The flags m_searching, m_storageFound, m_scanRunning, m_reading and
 * m_closeRequested are shared by the timer slots and done, so a close asked for mid-run waits for
 * the scan or the registration to return.
 */
#include "import/ui/tform_dqecg.h"

#include "import/importscan.h"
#include "import/ui/namedwidgets.h"
#include "import/ui/recordlisttexts.h"
#include "records/appcontext.h"
#include "records/displaytexts.h"
#include "settings/ui/messages.h"
#include "settings/ui/windowtexts.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace mirvale {

namespace {

// Period of Timer1, the search tick that also advances ProgressBar1 while searching.
constexpr int kSearchIntervalMs = 3000;
// Period of Timer_DL; each of its ticks is counted as kTimeOutTickSeconds, so the two values must
// stay equal in seconds.
constexpr int kTimeOutIntervalMs = 5000;
constexpr int kTimeOutTickSeconds = 5;
// The give-up point: 60 ticks of 5 seconds each, so the search stops at the 300s shown in lblCnt.
constexpr int kGiveUpTicks = 60; // 300 seconds
// With the search range of 0 to 100, the bar goes 0, 10, … 90, and then the value 100 wraps to 0,
// so one sweep takes ten ticks (30 seconds).
constexpr int kSearchSteps = 10; // ProgressBar1 advances 10 steps per search tick
// Every cell of a row stores the record number under this role, so sorting and tickedNumbers still
// find a record after its rows have moved.
constexpr int kNumberRole = Qt::UserRole;
// These are the least widths of the seven columns; fitColumns only ever widens from them.
constexpr int kColumnWidths[TForm_DQECG::ColumnCount] = {60, 185, 60, 85, 50, 60, 291};

// A cell of the record list: the first column sorts by record number, the others by text
// without regard to case.
class ListItem : public QTableWidgetItem
{
public:
    using QTableWidgetItem::QTableWidgetItem;

    // sortItems uses this comparison. Comparing numbers puts record 9 before record 10, where a
    // text comparison would put "10" first.
    bool operator<(const QTableWidgetItem &other) const override
    {
        if (column() == TForm_DQECG::ColSelect)
            return data(kNumberRole).toInt() < other.data(kNumberRole).toInt();
        return text().compare(other.text(), Qt::CaseInsensitive) < 0;
    }
};

// The searching and reading panels lie over the list area as framed boxes.
void makeOverlayPanel(QFrame *f)
{
    f->setFrameShape(QFrame::StyledPanel);
    f->setFrameShadow(QFrame::Raised);
    f->setAutoFillBackground(true);
    // Keeps the overlay wide enough for the search text and the folder path that searchText may
    // add.
    f->setMinimumWidth(440);
}

} // namespace

// The timers are created stopped; prepareSearch starts them for each run, and FormClose or
// scanFinished stops them.
TForm_DQECG::TForm_DQECG(AppContext &ctx, ImportWindowHost host, QWidget *parent)
    : QDialog(parent), m_ctx(ctx), m_host(std::move(host))
{
    setObjectName(QStringLiteral("Form_DQECG"));
    setWindowTitle(QStringLiteral("选择心电记录"));
    setModal(true);
    buildLayout();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kSearchIntervalMs);
    connect(Timer1, &QTimer::timeout, this, &TForm_DQECG::Timer1Timer);
    Timer_DL = new QTimer(this);
    Timer_DL->setObjectName(QStringLiteral("Timer_DL"));
    Timer_DL->setInterval(kTimeOutIntervalMs);
    connect(Timer_DL, &QTimer::timeout, this, &TForm_DQECG::Timer_DLTimer);
}

TForm_DQECG::~TForm_DQECG() = default;

void TForm_DQECG::buildLayout()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    root->setSpacing(6);

    // Both error labels stay hidden until runScan meets a bad record line in the index; FormShow
    // hides them again each time the dialog is shown.
    lblError = namedLabel(this, QStringLiteral("lblError"));
    lblError->setStyleSheet(QStringLiteral("QLabel#lblError { color: red; }"));
    lblError->setWordWrap(true);
    lblError->setVisible(false);
    lblErrorAt = namedLabel(this, QStringLiteral("lblErrorAt"));
    lblErrorAt->setStyleSheet(QStringLiteral("QLabel#lblErrorAt { color: red; }"));
    lblErrorAt->setWordWrap(true);
    lblErrorAt->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblErrorAt->setVisible(false);
    auto *errorLine = new QHBoxLayout;
    errorLine->setSpacing(12);
    errorLine->addWidget(lblError);
    errorLine->addWidget(lblErrorAt, 1);
    root->addLayout(errorLine);

    // The list area; the searching and reading panels lie over it.
    auto *center = new QWidget(this);
    center->setObjectName(QStringLiteral("Panel_center"));
    auto *grid = new QGridLayout(center);
    grid->setContentsMargins(0, 0, 0, 0);

    Panel_list = namedPanel(center, QStringLiteral("Panel_list"));
    auto *listLayout = new QVBoxLayout(Panel_list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    RLView_JL = new QTableWidget(0, ColumnCount, Panel_list);
    RLView_JL->setObjectName(QStringLiteral("RLView_JL"));
    RLView_JL->setHorizontalHeaderLabels({QStringLiteral("选择"), QStringLiteral("测量时间"), QStringLiteral("病历号"),
                                          QStringLiteral("测量模式"), QStringLiteral("设备"), QStringLiteral("心率值"),
                                          QStringLiteral("分析结果")});
    RLView_JL->verticalHeader()->setVisible(false);
    // Rows as high as the style makes them for a text with a tick box.
    RLView_JL->verticalHeader()->setDefaultSectionSize(
        std::max(RLView_JL->fontMetrics().height(), style()->pixelMetric(QStyle::PM_IndicatorHeight)) + 8);
    RLView_JL->setSelectionBehavior(QAbstractItemView::SelectRows);
    RLView_JL->setSelectionMode(QAbstractItemView::ExtendedSelection);
    RLView_JL->setEditTriggers(QAbstractItemView::NoEditTriggers);
    RLView_JL->setShowGrid(true);
    RLView_JL->setWordWrap(false);
    // Sorting happens only through RLView_JLColumnClick; automatic sorting could move rows while
    // fillList is still setting their items.
    RLView_JL->setSortingEnabled(false);
    QHeaderView *header = RLView_JL->horizontalHeader();
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setStretchLastSection(true);
    for (int c = 0; c < ColumnCount; ++c)
        RLView_JL->setColumnWidth(c, kColumnWidths[c]);
    // Clicking a header sorts, but only the select and case number columns respond.
    connect(header, &QHeaderView::sectionClicked, this, &TForm_DQECG::RLView_JLColumnClick);

    // applyLanguage renames the actions by position, so Select must stay first and Unselect
    // second.
    PMnu_list = new QMenu(this);
    PMnu_list->setObjectName(QStringLiteral("PMnu_list"));
    QAction *select = PMnu_list->addAction(QStringLiteral("选取"));
    select->setObjectName(QStringLiteral("N_Select"));
    connect(select, &QAction::triggered, this, &TForm_DQECG::N_SelectClick);
    QAction *unselect = PMnu_list->addAction(QStringLiteral("不选取"));
    unselect->setObjectName(QStringLiteral("N_Unselect"));
    connect(unselect, &QAction::triggered, this, &TForm_DQECG::N_UnselectClick);
    RLView_JL->setContextMenuPolicy(Qt::CustomContextMenu);
    // The signal gives the position in viewport coordinates, so it is mapped from the viewport and
    // not from the table.
    connect(RLView_JL, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PMnu_list->exec(RLView_JL->viewport()->mapToGlobal(pos)); });

    fcBar_List = new QStatusBar(Panel_list);
    fcBar_List->setObjectName(QStringLiteral("fcBar_List"));
    fcBar_List->setSizeGripEnabled(false);
    // fcBar_List0 shows the list hint, and fcBar_List1 shows the record count set by fillList.
    fcBar_List0 = namedLabel(fcBar_List, QStringLiteral("fcBar_List0"));
    fcBar_List0->setMinimumWidth(600);
    fcBar_List1 = namedLabel(fcBar_List, QStringLiteral("fcBar_List1"));
    fcBar_List1->setMinimumWidth(50);
    fcBar_List->addWidget(fcBar_List0, 1);
    fcBar_List->addWidget(fcBar_List1);
    listLayout->addWidget(RLView_JL, 1);
    listLayout->addWidget(fcBar_List);
    grid->addWidget(Panel_list, 0, 0);

    // This panel shares grid cell 0,0 with Panel_list, so it lies over the list; prepareSearch and
    // showList switch which one is visible.
    Panel_download = namedPanel(center, QStringLiteral("Panel_download"));
    makeOverlayPanel(Panel_download);
    auto *download = new QGridLayout(Panel_download);
    download->setContentsMargins(16, 14, 16, 14);
    download->setHorizontalSpacing(10);
    download->setVerticalSpacing(10);
    Label3 = namedLabel(Panel_download, QStringLiteral("Label3"));
    lblCnt = namedLabel(Panel_download, QStringLiteral("lblCnt"));
    lblCnt->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The width fits the widest counter text, so the label does not grow as the seconds climb
    // toward 300s.
    lblCnt->setMinimumWidth(lblCnt->fontMetrics().horizontalAdvance(QStringLiteral("0000s")));
    ProgressBar1 = new QProgressBar(Panel_download);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    lblSearchHint = namedLabel(Panel_download, QStringLiteral("lblSearchHint"));
    btnCancelSearch = new QPushButton(Panel_download);
    btnCancelSearch->setObjectName(QStringLiteral("btnCancelSearch"));
    // The toolkit's own Cancel, in the toolkit's language.
    btnCancelSearch->setText(QDialogButtonBox(QDialogButtonBox::Cancel).button(QDialogButtonBox::Cancel)->text());
    // Cancel takes the same path as Exit: reject reaches done, which defers the close while a scan
    // or a reading runs.
    connect(btnCancelSearch, &QPushButton::clicked, this, &TForm_DQECG::BitBtnExitClick);
    download->addWidget(Label3, 0, 0);
    download->addWidget(lblCnt, 0, 1);
    download->addWidget(ProgressBar1, 1, 0, 1, 2);
    download->addWidget(lblSearchHint, 2, 0);
    download->addWidget(btnCancelSearch, 2, 1, Qt::AlignRight);
    download->setColumnStretch(0, 1);
    grid->addWidget(Panel_download, 0, 0, Qt::AlignCenter);

    Panel_read = namedPanel(center, QStringLiteral("Panel_read"));
    makeOverlayPanel(Panel_read);
    auto *read = new QVBoxLayout(Panel_read);
    read->setContentsMargins(16, 14, 16, 14);
    read->setSpacing(10);
    Label2 = namedLabel(Panel_read, QStringLiteral("Label2"), QStringLiteral("正在读取心电记录，请稍候........."));
    PBar_JL = new QProgressBar(Panel_read);
    PBar_JL->setObjectName(QStringLiteral("PBar_JL"));
    read->addWidget(Label2);
    read->addWidget(PBar_JL);
    grid->addWidget(Panel_read, 0, 0, Qt::AlignCenter);
    // The reading overlay appears only while BitBtnReadClick registers records.
    Panel_read->setVisible(false);
    root->addWidget(center, 1);

    // Below the list: the tick-all box, the patient box and the buttons.
    Panel_bottom = namedPanel(this, QStringLiteral("Panel_bottom"));
    auto *bottom = new QHBoxLayout(Panel_bottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(12);
    Panel_check = namedPanel(Panel_bottom, QStringLiteral("Panel_check"));
    auto *check = new QVBoxLayout(Panel_check);
    check->setContentsMargins(0, 0, 0, 0);
    CheckBox1 = new QCheckBox(QStringLiteral("选择全部"), Panel_check);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    // Connected to clicked, not toggled, so resetting the box from code never changes the rows'
    // ticks.
    connect(CheckBox1, &QCheckBox::clicked, this, &TForm_DQECG::CheckBox1Click);
    check->addWidget(CheckBox1, 0, Qt::AlignTop);
    bottom->addWidget(Panel_check, 0);

    GroupBox1 = new QGroupBox(QStringLiteral("用户"), Panel_bottom);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto *patient = new QGridLayout(GroupBox1);
    patient->setHorizontalSpacing(8);
    lblID = namedLabel(GroupBox1, QStringLiteral("lblID"), QStringLiteral("ID号"));
    lblIDVal = namedLabel(GroupBox1, QStringLiteral("lblIDVal"));
    lblName = namedLabel(GroupBox1, QStringLiteral("lblName"), QStringLiteral("姓名"));
    lblNameVal = namedLabel(GroupBox1, QStringLiteral("lblNameVal"));
    for (QLabel *value : {lblIDVal, lblNameVal}) {
        value->setMinimumWidth(160);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    SBtnUser = namedButton(GroupBox1, QStringLiteral("SBtnUser"), QStringLiteral("选择用户"));
    connect(SBtnUser, &QPushButton::clicked, this, &TForm_DQECG::SBtnUserClick);
    patient->addWidget(lblID, 0, 0);
    patient->addWidget(lblIDVal, 0, 1);
    patient->addWidget(lblName, 1, 0);
    patient->addWidget(lblNameVal, 1, 1);
    patient->addWidget(SBtnUser, 0, 2, 2, 1, Qt::AlignVCenter);
    bottom->addWidget(GroupBox1, 0);
    bottom->addStretch(1);

    Panel_buttons = namedPanel(Panel_bottom, QStringLiteral("Panel_buttons"));
    auto *buttons = new QHBoxLayout(Panel_buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    BitBtnRead = namedButton(Panel_buttons, QStringLiteral("BitBtnRead"), QStringLiteral("读取"));
    // Read is the default button, so Enter starts a reading.
    BitBtnRead->setDefault(true);
    connect(BitBtnRead, &QPushButton::clicked, this, &TForm_DQECG::BitBtnReadClick);
    BitBtnExit = namedButton(Panel_buttons, QStringLiteral("BitBtnExit"), QStringLiteral("退出"));
    connect(BitBtnExit, &QPushButton::clicked, this, &TForm_DQECG::BitBtnExitClick);
    for (QPushButton *b : {BitBtnRead, BitBtnExit}) {
        b->setMinimumWidth(90);
        buttons->addWidget(b);
    }
    bottom->addWidget(Panel_buttons, 0, Qt::AlignBottom);
    root->addWidget(Panel_bottom);

    // Their captions (from the language file) make the summary of a reading.
    lblDataAdd = namedLabel(this, QStringLiteral("lblDataAdd"), QStringLiteral("已导入的记录"));
    lblDataAdd->setVisible(false);
    lblExist = namedLabel(this, QStringLiteral("lblExist"), QStringLiteral("已存在的记录"));
    lblExist->setVisible(false);

    resize(960, 560);
}

QString TForm_DQECG::text(const QString &key) const
{
    return m_ctx.lang.text(key);
}

// The texts are reapplied on every show through FormShow. SBtnUser takes its caption from the
// language key BitBtnUser.
void TForm_DQECG::applyLanguage()
{
    const QString s = QStringLiteral("Form_DQECG");
    const std::vector<TextBinding> bindings = {
        {QStringLiteral("Form_DQECG"), {}, {}},
        {QStringLiteral("Label2"), {}, {}},
        {QStringLiteral("GroupBox1"), {}, {}},
        {QStringLiteral("CheckBox1"), {}, {}},
        {QStringLiteral("lblDataAdd"), {}, {}},
        {QStringLiteral("lblExist"), {}, {}},
        {QStringLiteral("BitBtnUser"), {QStringLiteral("SBtnUser")}, {}},
        {QStringLiteral("BitBtnRead"), {}, {}},
        {QStringLiteral("BitBtnExit"), {}, {}},
    };
    applyWindowTexts(this, m_ctx.lang, s, bindings);
    // Without a language file, the built-in headings, hint and menu texts stay as set in
    // buildLayout.
    if (!m_ctx.lang.hasFile())
        return;
    QStringList headings;
    for (int c = 0; c < ColumnCount; ++c)
        headings << m_ctx.lang.text(s, QStringLiteral("RLView_JL") + QString::number(c));
    RLView_JL->setHorizontalHeaderLabels(headings);
    // New headings may be wider than before, so the columns are refitted.
    fitColumns();
    lblID->setText(m_ctx.lang.text(QStringLiteral("Form_Patient"), QStringLiteral("lblID")));
    lblName->setText(m_ctx.lang.text(QStringLiteral("Form_Patient"), QStringLiteral("lblName")));
    const QString hint = text(QStringLiteral("listvHint"));
    RLView_JL->setToolTip(hint);
    fcBar_List0->setText(QStringLiteral("  ") + hint);
    PMnu_list->actions().at(0)->setText(text(QStringLiteral("N_Select")));
    PMnu_list->actions().at(1)->setText(text(QStringLiteral("N_Unselect")));
}

// Must run before each exec, as runSearch does. An empty chosenRoot means searching the removable
// drives; otherwise only that folder is searched.
void TForm_DQECG::prepareSearch(const QString &chosenRoot)
{
    m_chosenRoot = chosenRoot;
    m_searching = true;
    m_storageFound = false;
    m_scanRunning = false;
    m_reading = false;
    m_closeRequested = false;
    m_dlTicks = 0;
    m_records.clear();
    m_scratchCount = 0;
    m_noRecordPlace.clear();
    // The patient selected when the import began; the tree selects it again at the end even
    // when the dialog closes before the list is filled.
    m_patient = m_host.selectedPatient ? m_host.selectedPatient() : std::nullopt;

    // The search bar wraps around; runScan later sets the range to the file count while reading.
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    Label3->setText(searchText());
    // The hint to connect the recorder belongs to the search among the removable drives.
    lblSearchHint->setText(text(QStringLiteral("searchHint")));
    // The connection hint appears only when searching the removable drives.
    lblSearchHint->setVisible(chosenRoot.isEmpty());
    btnCancelSearch->setText(QDialogButtonBox(QDialogButtonBox::Cancel).button(QDialogButtonBox::Cancel)->text());
    RLView_JL->setRowCount(0);
    RLView_JL->horizontalHeader()->setSortIndicatorShown(false);
    {
        // Blocked so that clearing the box cannot fire a handler while the table is still empty.
        const QSignalBlocker block(CheckBox1);
        CheckBox1->setChecked(false);
    }
    lblIDVal->clear();
    lblNameVal->clear();
    fcBar_List1->clear();
    // Only the searching overlay is visible until scanFinished calls showList.
    Panel_list->setVisible(false);
    Panel_bottom->setVisible(false);
    Panel_read->setVisible(false);
    Panel_download->setVisible(true);
    setControlsEnabled(true);
    Timer_DL->start();
    Timer1->start();
    // The wait cursor lasts until scanFinished or FormClose resets it.
    m_waitCursor.emplace();
}

QString TForm_DQECG::indexPlace(const ImportStatus &status, const StorageIndex &index) const
{
    const QString file = QDir::toNativeSeparators(status.path);
    if (file.isEmpty())
        return QString();
    if (status.lineNumber > 0)
        return text(QStringLiteral("idxWhere")).arg(file).arg(status.lineNumber);
    if (status.code != ImportError::NoRecords)
        return QString();
    return text(index.lineCount == 0 ? QStringLiteral("idxEmpty") : QStringLiteral("idxNoCount")).arg(file);
}

QString TForm_DQECG::searchText() const
{
    // A folder the user chose is read, not searched for: the text says so and names it.
    if (m_chosenRoot.isEmpty())
        return text(QStringLiteral("searchLab"));
    // For example, a chosen folder "D:/rec/./a" is shown cleaned and with native separators under
    // the readDirLab text.
    return text(QStringLiteral("readDirLab")) + QLatin1Char('\n') + QDir::toNativeSeparators(QDir::cleanPath(m_chosenRoot));
}

int TForm_DQECG::runSearch(const QString &chosenRoot)
{
    prepareSearch(chosenRoot);
    // Returns the exec result; scanFinished and the error paths end with Rejected.
    return exec();
}

void TForm_DQECG::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TForm_DQECG::FormShow()
{
    // Centres the dialog on the primary screen's free area, shifted 20 pixels to the right.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center() + QPoint(20, 0));
    lblError->setVisible(false);
    lblErrorAt->setVisible(false);
    lblCnt->clear();
    applyLanguage();
}

// The bar keeps moving on every tick, but the search runs only while nothing has been found and no
// scan is running.
void TForm_DQECG::Timer1Timer()
{
    if (!m_searching)
        return;
    const int next = ProgressBar1->value() + kSearchSteps;
    ProgressBar1->setValue(next >= ProgressBar1->maximum() ? 0 : next);
    if (m_storageFound || m_scanRunning)
        return;
    QString root;
    const ImportStatus found =
        m_chosenRoot.isEmpty() ? findRemovableStorage(m_ctx.dir, &root) : findStorageIn(m_ctx.dir, m_chosenRoot, &root);
    if (!found.ok())
        return; // not there yet: the next tick looks again
    // Set before runScan so a tick that arrives while runScan pumps events does not search again.
    m_storageFound = true;
    runScan(root);
}

// Reads the index and records of root on this thread. The callback pumps events, so timers and
// buttons keep working; done sees the scan as running and defers the close until it returns.
void TForm_DQECG::runScan(const QString &root)
{
    // Stopped so the search does not tick during the read; the NoStorage branch starts it again.
    Timer1->stop();
    m_scanRunning = true;
    Label3->setText(text(QStringLiteral("copyLab")));
    // Lets the copy text paint before the reader blocks.
    QCoreApplication::processEvents();
    bool reading = false;
    // The reader runs here; between its files the window handles its events, so it stays
    // responsive and shows the progress of every file.
    const ScanResult scan = runImportScan(m_ctx.dir, root, [this, &reading](const ReadProgress &p) {
        // On the first progress call, the label changes to the import text and the bar becomes a
        // file count.
        if (!reading) {
            reading = true;
            Label3->setText(text(QStringLiteral("importLab")));
            // At least 1, so a zero file count never gives a 0..0 range.
            ProgressBar1->setRange(0, std::max(1, p.totalFiles));
        }
        ProgressBar1->setValue(p.filesDone > ProgressBar1->maximum() ? 0 : p.filesDone);
        QCoreApplication::processEvents();
    });
    m_scanRunning = false;
    m_family = scan.index.family;
    m_records = scan.read.records;
    // The larger of the index count and the usable read records, for example 8 index lines and 6
    // usable records give 8. deleteScratchFiles removes that many numbered files.
    m_scratchCount = std::max<int>(static_cast<int>(scan.index.records.size()), scan.read.usableRecords());
    // A close asked for during the scan is carried out now, with its stored result and cleanup.
    if (m_closeRequested) {
        closeIfRequested();
        return;
    }
    const ImportStatus &status = scan.status;
    switch (status.code) {
    case ImportError::NoStorage:
    case ImportError::NotStorageRoot:
        // The storage went away between finding it and reading its index: search on.
        m_storageFound = false;
        Label3->setText(searchText());
        ProgressBar1->setRange(0, 100);
        ProgressBar1->setValue(0);
        // Timer_DL keeps running, so the give-up count continues from where it was.
        Timer1->start();
        return;
    case ImportError::DirectoryFailed:
        Messages::error(this, status.detail);
        done(QDialog::Rejected);
        return;
    default:
        break;
    }
    // A bad type D record line: the records before it are listed, the red line says so and
    // names the line of the index beside it.
    if (scan.index.status.code == ImportError::IndexBadRecordLine) {
        lblError->setText(scan.index.status.detail);
        lblError->setVisible(true);
        lblErrorAt->setText(indexPlace(scan.index.status, scan.index));
        lblErrorAt->setVisible(true);
    }
    // The red line set above may also be showing, but the dialog closes here with Rejected.
    if (!scan.index.usable()) {
        // An index that cannot be read gives nothing to list.
        QString message = text(QStringLiteral("fileErr")) + QStringLiteral(" readme.txt");
        if (const QString place = indexPlace(scan.index.status, scan.index); !place.isEmpty())
            message += QStringLiteral("\n\n") + place;
        qWarning("import: %s", qUtf8Printable(scan.index.status.message()));
        Messages::warning(this, message, text(QStringLiteral("sysWarn")));
        done(QDialog::Rejected);
        return;
    }
    // The place is kept so scanFinished can add it to the no-records message.
    if (status.code == ImportError::NoRecords) {
        m_noRecordPlace = indexPlace(status, scan.index);
        qWarning("import: %s", qUtf8Printable(status.message()));
    }
    // A file fault only warns; the records that were read are still listed.
    if (isFileFault(status.code))
        Messages::warning(this, text(QStringLiteral("fileErr")), text(QStringLiteral("sysWarn")));
    scanFinished();
}

// Lists the records, or rejects when there are none or more than kMaxIndexRecords. m_searching
// stays true, so the later close still removes the scratch files.
void TForm_DQECG::scanFinished()
{
    const int count = static_cast<int>(m_records.size());
    if (count < 1 || count > kMaxIndexRecords) {
        QString message = text(QStringLiteral("noRec"));
        // The index place is added only for an empty list, not for one that is too long.
        if (count < 1 && !m_noRecordPlace.isEmpty())
            message += QStringLiteral("\n\n") + m_noRecordPlace;
        Messages::warning(this, message, text(QStringLiteral("sysWarn")));
        done(QDialog::Rejected);
        return;
    }
    // Stopped so the give-up timeout cannot close a list the user is working in.
    Timer_DL->stop();
    m_waitCursor.reset();
    showList();
    fillList();
}

void TForm_DQECG::Timer_DLTimer()
{
    if (!m_searching)
        return;
    ++m_dlTicks;
    // Shows the elapsed time, for example tick 60 gives 300s.
    const int seconds = m_dlTicks * kTimeOutTickSeconds;
    lblCnt->setText(QString::number(seconds) + QStringLiteral("s"));
    // Only a search that has found nothing gives up; a scan under way is left to finish.
    if (m_dlTicks < kGiveUpTicks || m_storageFound || m_scanRunning)
        return;
    Timer1->stop();
    Timer_DL->stop();
    Messages::warning(this,
                      text(QStringLiteral("failConnect")) + QStringLiteral(" ") + QString::number(seconds) +
                          QStringLiteral("s"),
                      text(QStringLiteral("sysWarn")));
    done(QDialog::Rejected);
}

// Swaps the searching overlay for the list and the bottom row.
void TForm_DQECG::showList()
{
    Panel_download->setVisible(false);
    Panel_list->setVisible(true);
    Panel_bottom->setVisible(true);
}

void TForm_DQECG::fitColumns()
{
    // Every column but the last, which stretches, widens to its longest text and its heading;
    // the widths of the layout are the least.
    for (int c = 0; c + 1 < ColumnCount; ++c) {
        const int heading = RLView_JL->horizontalHeader()->sectionSizeHint(c);
        // The cast reaches the public QAbstractItemView declaration; the call still runs the
        // table's own size hint.
        const int cells = static_cast<QAbstractItemView *>(RLView_JL)->sizeHintForColumn(c);
        RLView_JL->setColumnWidth(c, std::max({kColumnWidths[c], heading, cells}));
    }
}

void TForm_DQECG::fillList()
{
    const QSignalBlocker block(CheckBox1);
    CheckBox1->setChecked(false);
    // Clearing to zero rows first deletes the items of a previous list before new rows are made.
    RLView_JL->setRowCount(0);
    RLView_JL->setRowCount(static_cast<int>(m_records.size()));
    const QString dateFormat = m_ctx.dates.display;
    for (int row = 0; row < static_cast<int>(m_records.size()); ++row) {
        const RecordTableEntry &entry = m_records[static_cast<size_t>(row)];
        const RecordListTexts t = recordListTexts(entry, m_family, m_ctx.lang, dateFormat);
        const QString texts[ColumnCount] = {t.number, t.startTime, t.identification, t.modeName,
                                            t.device, t.heartRate, t.result};
        for (int c = 0; c < ColumnCount; ++c) {
            auto *item = new ListItem(texts[c]);
            item->setData(kNumberRole, entry.number);
            Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
            // Only records with data get a tick box; the others are greyed out and cannot be
            // ticked.
            if (c == ColSelect && entry.hasData)
                flags |= Qt::ItemIsUserCheckable;
            item->setFlags(flags);
            if (c == ColSelect && entry.hasData)
                item->setCheckState(Qt::Unchecked);
            if (!entry.hasData)
                item->setForeground(palette().brush(QPalette::Disabled, QPalette::Text));
            if (c == ColCaseNo || c == ColMode)
                item->setTextAlignment(Qt::AlignCenter);
            // The case number column is narrow, so its full identification text is also given as a
            // tooltip.
            if (c == ColCaseNo)
                item->setToolTip(t.identification);
            RLView_JL->setItem(row, c, item);
        }
    }
    fitColumns();
    fcBar_List1->setText(recordCountText(m_ctx.lang, static_cast<int>(m_records.size())));
    // The patient box follows the current tree selection, which may differ from the patient saved
    // in prepareSearch.
    setPatientBox(m_host.selectedPatient ? m_host.selectedPatient() : std::nullopt);
}

void TForm_DQECG::setPatientBox(const std::optional<RegistrationPatient> &patient)
{
    // m_patient is what BitBtnReadClick registers to and what rebuildTreeKeepingPatient selects
    // again.
    m_patient = patient;
    lblIDVal->setText(patient ? patient->caseId : QString());
    lblNameVal->setText(patient ? patient->name : QString());
}

// Collects record numbers, not row indexes, so the result is right after sorting. Rows without a
// tick box never count.
QList<int> TForm_DQECG::tickedNumbers() const
{
    QList<int> numbers;
    for (int row = 0; row < RLView_JL->rowCount(); ++row) {
        const QTableWidgetItem *item = RLView_JL->item(row, ColSelect);
        if (item && (item->flags() & Qt::ItemIsUserCheckable) && item->checkState() == Qt::Checked)
            numbers << item->data(kNumberRole).toInt();
    }
    return numbers;
}

// With highlightedOnly, only rows selected in the table change; rows without a tick box are always
// skipped.
void TForm_DQECG::setTicked(bool ticked, bool highlightedOnly)
{
    for (int row = 0; row < RLView_JL->rowCount(); ++row) {
        QTableWidgetItem *item = RLView_JL->item(row, ColSelect);
        if (!item || !(item->flags() & Qt::ItemIsUserCheckable))
            continue;
        if (highlightedOnly && !RLView_JL->selectionModel()->isRowSelected(row, QModelIndex()))
            continue;
        item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
}

void TForm_DQECG::CheckBox1Click()
{
    setTicked(CheckBox1->isChecked(), false);
}
void TForm_DQECG::N_SelectClick()
{
    setTicked(true, true);
}
void TForm_DQECG::N_UnselectClick()
{
    setTicked(false, true);
}

void TForm_DQECG::RLView_JLColumnClick(int column)
{
    if (column != ColSelect && column != ColCaseNo)
        return;
    // One direction flag serves both columns, so each click flips it, even a click that switches
    // columns; the first click sorts ascending.
    const Qt::SortOrder order = m_sortDescending ? Qt::DescendingOrder : Qt::AscendingOrder;
    m_sortDescending = !m_sortDescending;
    RLView_JL->sortItems(column, order);
    RLView_JL->horizontalHeader()->setSortIndicatorShown(true);
    RLView_JL->horizontalHeader()->setSortIndicator(column, order);
}

void TForm_DQECG::SBtnUserClick()
{
    // The patient window may change or clear the tree selection, so the box is read again after
    // it.
    if (m_host.choosePatient)
        m_host.choosePatient();
    // The patient window selects its patient in the tree; the box follows it.
    setPatientBox(m_host.selectedPatient ? m_host.selectedPatient() : std::nullopt);
}

void TForm_DQECG::setControlsEnabled(bool on)
{
    Panel_bottom->setEnabled(on);
    RLView_JL->setEnabled(on);
}

void TForm_DQECG::BitBtnReadClick()
{
    // Ignored while a scan or reading is running, because events are pumped during both.
    if (isBusy())
        return;
    const QList<int> numbers = tickedNumbers();
    if (numbers.isEmpty()) {
        Messages::warning(this, text(QStringLiteral("SelRec")), text(QStringLiteral("sysWarn")));
        return;
    }
    // An empty m_patient means no patient was selected when the list was filled or chosen.
    if (!m_patient) {
        // The patient was deleted or deselected in the patient window meanwhile.
        Messages::information(this, text(QStringLiteral("selUser")), text(QStringLiteral("sysInfo")));
        return;
    }
    // The question shows the patient's ID and name, then the warning and the count of ticked
    // records, for example "( 3 )".
    const QString question = lblID->text() + QStringLiteral(" ") + lblIDVal->text() + QStringLiteral("\n") +
                             lblName->text() + QStringLiteral(" ") + lblNameVal->text() + QStringLiteral("\n\n") +
                             text(QStringLiteral("readRecWarn")) + QStringLiteral(" ( ") +
                             QString::number(numbers.size()) + QStringLiteral(" )");
    if (!Messages::question(this, question, text(QStringLiteral("sysWarn"))))
        return;

    // Entries are taken in the order of their ticked rows; a number not found in m_records is
    // skipped.
    std::vector<RecordTableEntry> chosen;
    chosen.reserve(static_cast<size_t>(numbers.size()));
    for (int number : numbers) {
        const auto it = std::find_if(m_records.begin(), m_records.end(),
                                     [number](const RecordTableEntry &e) { return e.number == number; });
        if (it != m_records.end())
            chosen.push_back(*it);
    }
    // The damaged-file question is asked before any reading, once for all chosen records.
    const DamagedRecords damaged = askDamaged(chosen);
    ImportCounts counts;
    {
        // The scope holds the wait cursor and the reading state only while registerEntries runs;
        // m_reading makes done defer a close.
        WaitCursor wait;
        m_reading = true;
        setControlsEnabled(false);
        PBar_JL->setRange(0, static_cast<int>(chosen.size()));
        PBar_JL->setValue(0);
        Panel_read->setVisible(true);
        ImportRegistration registration(m_ctx.db(), m_ctx.dir, m_ctx.lang);
        counts = registration.registerEntries(*m_patient, chosen, m_ctx.dir.tmpda(), [this](int position) {
            PBar_JL->setValue(position + 1);
            QCoreApplication::processEvents();
        }, damaged);
        m_reading = false;
        setControlsEnabled(true);
        Panel_read->setVisible(false);
    }
    // The damaged files go into the log, and into the summary below its counts.
    for (const DamagedScpFile &f : counts.withheld)
        qWarning("import: damaged file, its record is not imported: %s", qUtf8Printable(f.message()));
    for (const DamagedScpFile &f : counts.acceptedDamaged)
        qWarning("import: damaged file, its record is imported as the user asked: %s", qUtf8Printable(f.message()));
    const QString summary =
        ImportRegistration::summaryText(counts, lblDataAdd->text(), lblExist->text()) +
        ImportRegistration::damagedFilesText(counts.withheld, text(QStringLiteral("crcSkipped"))) +
        ImportRegistration::damagedFilesText(counts.acceptedDamaged, text(QStringLiteral("crcTaken")));
    // Information is shown when anything was added or already present. A warning is shown only
    // when nothing was and there were failures or withheld files; otherwise no message appears.
    if (counts.added > 0 || counts.present > 0)
        Messages::information(this, summary, text(QStringLiteral("sysInfo")));
    else if (!counts.failures.isEmpty() || !counts.withheld.empty())
        Messages::warning(this, summary, text(QStringLiteral("sysWarn")));
    rebuildTreeKeepingPatient();
    // A close asked for during the reading is carried out now.
    closeIfRequested();
}

// Without damaged files among the chosen records, Withhold is returned without asking.
DamagedRecords TForm_DQECG::askDamaged(const std::vector<RecordTableEntry> &chosen)
{
    const std::vector<DamagedScpFile> files = damagedFilesOf(chosen);
    if (files.empty())
        return DamagedRecords::Withhold;
    QString question = text(QStringLiteral("crcAsk")) + QStringLiteral("\n");
    for (const DamagedScpFile &f : files)
        question += QStringLiteral("\n") + QDir::toNativeSeparators(f.path);
    // No, the default, leaves the damaged records out and imports the others.
    return Messages::question(this, question, text(QStringLiteral("sysWarn"))) ? DamagedRecords::Accept
                                                                                : DamagedRecords::Withhold;
}

void TForm_DQECG::BitBtnExitClick()
{
    reject();
}

// Selects again the patient from prepareSearch or from the last change of the patient box.
void TForm_DQECG::rebuildTreeKeepingPatient()
{
    if (m_host.rebuildTree)
        m_host.rebuildTree(m_patient);
}

// Removes 1.ECG through m_scratchCount.ECG from the scratch folder; with a count of zero, nothing
// is removed. The count is then zeroed, so a second call removes nothing.
void TForm_DQECG::deleteScratchFiles()
{
    const QDir scratch(m_ctx.dir.tmpda());
    for (int n = 1; n <= m_scratchCount; ++n)
        QFile::remove(scratch.filePath(QStringLiteral("%1.ECG").arg(n)));
    m_scratchCount = 0;
}

void TForm_DQECG::done(int result)
{
    // The result is stored, and closeIfRequested replays it once the scan or registration returns.
    if (isBusy()) {
        // The scan or the registration finishes its current run first.
        m_closeRequested = true;
        m_closeResult = result;
        return;
    }
    // m_searching is true only between prepareSearch and FormClose, so the cleanup runs once per
    // run.
    if (m_searching)
        FormClose();
    QDialog::done(result);
}

void TForm_DQECG::closeIfRequested()
{
    if (!m_closeRequested)
        return;
    // The flag is cleared before done so the replayed close is not deferred again.
    m_closeRequested = false;
    done(m_closeResult);
}

void TForm_DQECG::FormClose()
{
    // Cleared first, so timer ticks that are still queued return at once.
    m_searching = false;
    Timer1->stop();
    Timer_DL->stop();
    deleteScratchFiles();
    m_waitCursor.reset();
    Panel_read->setVisible(false);
    Panel_download->setVisible(false);
    setControlsEnabled(true);
    rebuildTreeKeepingPatient();
}

} // namespace mirvale
