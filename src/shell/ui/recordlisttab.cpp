/*
 * Builds the record-list page: a vertical splitter with the patient's records above and a backup
 * browser below, and a status bar under both. Each list row keeps its TuserFileRec under a user
 * role on column 0. checkedRecords, highlightedRecords and menuRecords read the records back from
 * there, and every command turns them into CureNo lists, or the backup list into file names, and
 * emits a signal for the record archive to act on. Column widths are fitted to their texts unless
 * the user dragged them; m_fitting keeps the code's own resizes out of those remembered widths.
 * showBackupDir points the directory tree and the file list at one directory, and STV_DirChange
 * follows the user's moves in that tree.
 */
#include "shell/ui/recordlisttab.h"

#include "common/datetimes.h"
#include "records/displaytexts.h"
#include "settings/languagepack.h"
#include "settings/ui/windowtexts.h"
#include "shell/ui/treeimages.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace mirvale {

namespace {

// The role under which column ColNumber of each row holds its record; every reader of rows below
// fetches it with this role on that column.
constexpr int kRoleRecord = Qt::UserRole;

// The object names given here match the keys that applyTexts passes to applyWindowTexts.
template <typename T> T *named(QWidget *parent, const char *name)
{
    auto *w = new T(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

// The icon is toolImage's picture at this index, drawn at 20×20 on a button at least 96 px wide.
QPushButton *button(QWidget *parent, const char *name, const char *text, int icon)
{
    auto *b = named<QPushButton>(parent, name);
    b->setText(QString::fromUtf8(text));
    b->setIcon(toolImage(icon));
    b->setIconSize(QSize(20, 20));
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumWidth(96);
    return b;
}

// The header captions of the list before a language file is applied.
const char *const kColumnTitles[RecordListTab::ColumnCount] = {"#",        "记录号", "测量时间", "测量模式", "滤波",
                                                               "实时",     "设备",   "版本",     "血氧",     "心率",
                                                               "分析结果", "文件名", "Mode"};

// Rows with room around the text and the tick box, as the style draws them.
class RowHeightDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The row is as tall as the largest of the style's own hint, the font height plus 8, and the
    // tick indicator plus 8. For example, a 22 px hint, a 16 px font and a 13 px indicator give
    // max(22, 24, 21) = 24. With uniform row heights set on the list, one hint serves every row.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QWidget *view = option.widget;
        const QStyle *style = view ? view->style() : QApplication::style();
        const int tick = style->pixelMetric(QStyle::PM_IndicatorHeight, &option, view);
        size.setHeight(std::max({size.height(), option.fontMetrics.height() + 8, tick + 8}));
        return size;
    }
};

} // namespace

// The directory tree below one directory, with that directory as its single top node.
class DirectorySubtree : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    // Returns the source index whose children are the top level of the tree.
    QModelIndex setDirectory(QFileSystemModel *model, const QString &path)
    {
        // The path is made absolute and cleaned so that it compares equal with the strings
        // QFileSystemModel::filePath returns in filterAcceptsRow.
        m_dir = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        // A root directory has no parent to filter under; an empty m_parent turns the filter off.
        m_parent = QDir(m_dir).isRoot() ? QString() : QFileInfo(m_dir).path();
        // The model is rooted at the parent, so the directory itself is a child row there and can
        // be the one top node. For a root directory, the model is rooted at the directory itself.
        model->setRootPath(m_parent.isEmpty() ? m_dir : m_parent);
        // m_dir and m_parent changed, so the accepted rows must be worked out again.
        invalidateFilter();
        // For "/data/bak", m_parent is "/data" and the index returned is that of "/data". Its only
        // accepted child is "bak", so a view rooted there shows "bak" alone at the top.
        return model->index(m_parent.isEmpty() ? m_dir : m_parent);
    }
    QString directory() const { return m_dir; }

protected:
    // Only rows directly under m_parent are filtered: there, just the row whose path equals m_dir
    // passes, so a sibling such as "/data/other" is hidden. Rows anywhere else pass, and so does
    // every row when m_parent is empty.
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        // The source model must be a QFileSystemModel; createDirPanel sets it so.
        const auto *model = static_cast<const QFileSystemModel *>(sourceModel());
        if (m_parent.isEmpty() || model->filePath(parent) != m_parent)
            return true;
        return model->filePath(model->index(row, 0, parent)) == m_dir;
    }

private:
    QString m_dir;
    QString m_parent;
};

// The list panel takes any extra height the splitter gets and the directory panel takes none;
// layoutDirPanel sets the real split on each resize.
RecordListTab::RecordListTab(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Tab_recList"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    Splitter_dirB = new QSplitter(Qt::Vertical, this);
    Splitter_dirB->setObjectName(QStringLiteral("Splitter_dirB"));
    Splitter_dirB->setChildrenCollapsible(false);
    Splitter_dirB->setHandleWidth(5);
    Splitter_dirB->addWidget(createListPanel());
    Splitter_dirB->addWidget(createDirPanel());
    Splitter_dirB->setStretchFactor(0, 1);
    Splitter_dirB->setStretchFactor(1, 0);
    page->addWidget(Splitter_dirB, 1);

    stBar_RLView = named<QStatusBar>(this, "stBar_RLView");
    stBar_RLView->setSizeGripEnabled(false);
    stBarPanel0 = named<QLabel>(stBar_RLView, "stBar_RLView0");
    stBarPanel1 = named<QLabel>(stBar_RLView, "stBar_RLView1");
    stBarPanel1->setMinimumWidth(160);
    // The hint fills the left of the status bar, and the count sits at its right as a permanent
    // widget.
    stBar_RLView->addWidget(stBarPanel0, 1);
    stBar_RLView->addPermanentWidget(stBarPanel1);
    page->addWidget(stBar_RLView);

    // No rows exist yet, so the commands that act on records start disabled.
    setRecordCommandsEnabled(false);
}

QWidget *RecordListTab::createListPanel()
{
    auto *panel = named<QWidget>(this, "Panel_list");
    auto *box = new QVBoxLayout(panel);
    box->setContentsMargins(8, 8, 8, 4);
    box->setSpacing(6);

    Label10 = named<QLabel>(panel, "Label10");
    Label10->setText(QStringLiteral("心电记录列表"));
    Label10->setStyleSheet(QStringLiteral("QLabel#Label10 { font-weight: bold; }"));
    box->addWidget(Label10);

    RLView_JL = named<QTreeWidget>(panel, "RLView_JL");
    RLView_JL->setColumnCount(ColumnCount);
    QStringList titles;
    for (const char *t : kColumnTitles)
        titles << QString::fromUtf8(t);
    RLView_JL->setHeaderLabels(titles);
    RLView_JL->setRootIsDecorated(false);
    RLView_JL->setItemDelegate(new RowHeightDelegate(RLView_JL));
    RLView_JL->setUniformRowHeights(true);
    RLView_JL->setAlternatingRowColors(true);
    RLView_JL->setSelectionMode(QAbstractItemView::ExtendedSelection);
    RLView_JL->setSelectionBehavior(QAbstractItemView::SelectRows);
    RLView_JL->setEditTriggers(QAbstractItemView::NoEditTriggers);
    RLView_JL->setAllColumnsShowFocus(true);
    // The last shown column takes the room that is left.
    RLView_JL->header()->setStretchLastSection(true);
    RLView_JL->header()->setSectionsMovable(false);
    // Only drags by the user are remembered. Resizes made while m_fitting is set, resizes to width
    // 0, resizes while the header is hidden, and the stretched file-name column are all ignored. A
    // remembered width replaces the fitted one on every later fit.
    connect(RLView_JL->header(), &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        if (!m_fitting && column != ColFileName && width > 0 && RLView_JL->header()->isVisible())
            m_userWidths.insert(column, width);
    });
    // With Mode hidden, ColFileName is the last shown column. It stretches, and for that reason
    // fitColumns and the width tracking leave it out.
    RLView_JL->setColumnHidden(ColMode, true);
    RLView_JL->setContextMenuPolicy(Qt::CustomContextMenu);
    box->addWidget(RLView_JL, 1);

    PopupMenu1 = new QMenu(RLView_JL);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // Each action is returned so that its member can later be enabled and given its language text.
    auto action = [this](const char *name, const char *text, void (RecordListTab::*slot)()) {
        auto *a = PopupMenu1->addAction(QString::fromUtf8(text));
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    // Select and Unselect tick or untick only the highlighted rows, through setChecked.
    N_Select = action("N_Select", "选取", &RecordListTab::N_SelectClick);
    N_Unselect = action("N_Unselect", "不选取", &RecordListTab::N_UnselectClick);
    PopupMenu1->addSeparator();
    N_Delete = action("N_Delete", "删除", &RecordListTab::N_DeleteClick);
    PopupMenu1->addSeparator();
    N_Export = action("N_Export", "导出…", &RecordListTab::N_ExportClick);
    N_SendPacs = action("N_SendPacs", "发送到 PACS…", &RecordListTab::N_SendPacsClick);
    connect(RLView_JL, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // The row under the pointer (none on the empty part of the list) is what Export takes
        // when no row is ticked.
        m_menuRow = RLView_JL->indexAt(pos).isValid() ? RLView_JL->indexAt(pos).row() : -1;
        PopupMenu1->popup(RLView_JL->viewport()->mapToGlobal(pos));
    });

    auto *row = new QHBoxLayout;
    chkSelectAll = named<QCheckBox>(panel, "chkSelectAll");
    chkSelectAll->setText(QStringLiteral("全选"));
    connect(chkSelectAll, &QCheckBox::clicked, this, &RecordListTab::chkSelectAllClick);
    BitBtnDelete = button(panel, "BitBtnDelete", "删除", ToolDeleteRecord);
    connect(BitBtnDelete, &QPushButton::clicked, this, &RecordListTab::BitBtnDeleteClick);
    row->addWidget(chkSelectAll);
    row->addStretch(1);
    row->addWidget(BitBtnDelete);
    box->addLayout(row);
    // The first fit, before any row exists, sizes each column by its heading alone.
    fitColumns();
    return panel;
}

QWidget *RecordListTab::createDirPanel()
{
    Panel_dir0 = named<QWidget>(this, "Panel_dir0");
    auto *box = new QVBoxLayout(Panel_dir0);
    box->setContentsMargins(8, 4, 8, 6);
    box->setSpacing(6);

    auto *top = new QHBoxLayout;
    auto *Label35 = named<QLabel>(Panel_dir0, "Label35");
    Label35->setText(QStringLiteral("备份目录:"));
    edtBakDir = named<QLineEdit>(Panel_dir0, "edtBakDir");
    edtBakDir->setReadOnly(true);
    BitBtnBackup = button(Panel_dir0, "BitBtnBackup", "备份", ToolBackup);
    connect(BitBtnBackup, &QPushButton::clicked, this, &RecordListTab::BitBtnBackupClick);
    BitBtnBrowse = named<QPushButton>(Panel_dir0, "BitBtnBrowse");
    BitBtnBrowse->setText(QStringLiteral("浏览..."));
    connect(BitBtnBrowse, &QPushButton::clicked, this, &RecordListTab::BitBtnBrowseClick);
    top->addWidget(Label35);
    top->addWidget(edtBakDir, 1);
    top->addWidget(BitBtnBrowse);
    top->addWidget(BitBtnBackup);
    box->addLayout(top);

    Splitter_dirR = new QSplitter(Qt::Horizontal, Panel_dir0);
    Splitter_dirR->setObjectName(QStringLiteral("Splitter_dirR"));
    Splitter_dirR->setChildrenCollapsible(false);
    m_dirModel = new QFileSystemModel(this);
    // Only directories and drives are listed, without "." and "..", so the tree offers folders to
    // browse.
    m_dirModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    m_dirModel->setReadOnly(true);
    m_dirTree = new DirectorySubtree(this);
    m_dirTree->setSourceModel(m_dirModel);
    STV_Dir = named<QTreeView>(Splitter_dirR, "STV_Dir");
    STV_Dir->setModel(m_dirTree);
    STV_Dir->setHeaderHidden(true);
    // Only the name column stays visible; QFileSystemModel's size, type and date columns are
    // hidden.
    for (int c = 1; c < m_dirModel->columnCount(); ++c)
        STV_Dir->setColumnHidden(c, true);
    STV_Dir->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A user's move in the tree makes that folder the backup directory. showBackupDir blocks this
    // signal while it sets the current node itself.
    connect(STV_Dir->selectionModel(), &QItemSelectionModel::currentChanged, this, &RecordListTab::STV_DirChange);

    m_fileModel = new QFileSystemModel(this);
    m_fileModel->setFilter(QDir::Files);
    // Only the two backup file types are listed. With name-filter disabling off, other files are
    // hidden rather than shown greyed out.
    m_fileModel->setNameFilters({QStringLiteral("*.ESK"), QStringLiteral("*.EMK")});
    m_fileModel->setNameFilterDisables(false);
    m_fileModel->setReadOnly(true);
    ShellListView1 = named<QListView>(Splitter_dirR, "ShellListView1");
    ShellListView1->setModel(m_fileModel);
    ShellListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ShellListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ShellListView1->setViewMode(QListView::ListMode);
    // Names run down in columns and wrap into new columns. Adjust lays them out again when the
    // view is resized.
    ShellListView1->setFlow(QListView::TopToBottom);
    ShellListView1->setWrapping(true);
    ShellListView1->setResizeMode(QListView::Adjust);
    ShellListView1->setSpacing(2);
    connect(ShellListView1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &RecordListTab::ShellListView1SelectItem);
    auto *PM_restore = new QMenu(ShellListView1);
    PM_restore->setObjectName(QStringLiteral("PM_restore"));
    QAction *N_Restore = PM_restore->addAction(QStringLiteral("恢复"));
    N_Restore->setObjectName(QStringLiteral("N_Restore"));
    // The pop-up menu's Restore and the Restore button run the same slot, so both take the files
    // highlighted in the list.
    connect(N_Restore, &QAction::triggered, this, &RecordListTab::BitBtnRestoreClick);
    ShellListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ShellListView1, &QWidget::customContextMenuRequested, this,
            [this, PM_restore](const QPoint &pos) { PM_restore->popup(ShellListView1->viewport()->mapToGlobal(pos)); });
    Splitter_dirR->addWidget(STV_Dir);
    Splitter_dirR->addWidget(ShellListView1);
    // Extra width is split 1:2 between the directory tree and the file list.
    Splitter_dirR->setStretchFactor(0, 1);
    Splitter_dirR->setStretchFactor(1, 2);
    box->addWidget(Splitter_dirR, 1);

    auto *bottom = new QHBoxLayout;
    auto *Label12 = named<QLabel>(Panel_dir0, "Label12");
    Label12->setText(QStringLiteral("恢复文件:"));
    edtResFiles = named<QLineEdit>(Panel_dir0, "edtResFiles");
    edtResFiles->setReadOnly(true);
    BitBtnRestore = button(Panel_dir0, "BitBtnRestore", "恢复", ToolRestore);
    connect(BitBtnRestore, &QPushButton::clicked, this, &RecordListTab::BitBtnRestoreClick);
    bottom->addWidget(Label12);
    bottom->addWidget(edtResFiles, 1);
    bottom->addWidget(BitBtnRestore);
    box->addLayout(bottom);
    // The two captions share one width so that both edits start at the same place.
    const int labelWidth = std::max(Label35->sizeHint().width(), Label12->sizeHint().width());
    Label35->setMinimumWidth(labelWidth);
    Label12->setMinimumWidth(labelWidth);
    return Panel_dir0;
}

// The date and time separators are read from the system once per fill and used for every row. The
// rows are gathered first and added in one call, and the columns are then fitted to the new texts
// except where the user set a width.
void RecordListTab::fill(const std::vector<TuserFileRec> &records, const LanguagePack &lang, const QString &dateFormat)
{
    RLView_JL->clear();
    // An old menu row number would name a record of the previous list.
    m_menuRow = -1;
    const QChar dateSeparator = systemDateSeparator();
    const QChar timeSeparator = systemTimeSeparator();
    QList<QTreeWidgetItem *> items;
    int number = 0;
    for (const TuserFileRec &record : records) {
        // The running number starts at 1, so three records are numbered "1", "2" and "3"; the
        // other texts come from recordListSubItems.
        QStringList texts{QString::number(++number)};
        texts << recordListSubItems(record, lang, dateFormat, dateSeparator, timeSeparator);
        auto *item = new QTreeWidgetItem(texts);
        // Rows cannot be edited, but they are checkable, so the user can toggle the tick box in
        // ColNumber.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(ColNumber, Qt::Unchecked);
        item->setData(ColNumber, kRoleRecord, QVariant::fromValue(record));
        items << item;
    }
    RLView_JL->addTopLevelItems(items);
    fitColumns();
}

void RecordListTab::clear()
{
    // Only the rows and the menu row go; the count text, the select-all box and the enabled
    // commands stay as the caller last set them.
    RLView_JL->clear();
    m_menuRow = -1;
}

int RecordListTab::rowCount() const
{
    return RLView_JL->topLevelItemCount();
}

void RecordListTab::fitColumns()
{
    // Every column as wide as its widest text or its heading, whichever is wider, unless the
    // user has set its width; the last column stretches.
    m_fitting = true;
    // The loop stops before ColFileName: the file-name column stretches and Mode is hidden, so
    // neither is fitted.
    for (int c = 0; c < ColFileName; ++c) {
        const auto user = m_userWidths.constFind(c);
        if (user != m_userWidths.cend()) {
            RLView_JL->setColumnWidth(c, *user);
            continue;
        }
        const int heading = RLView_JL->header()->sectionSizeHint(c);
        const int cells = static_cast<QAbstractItemView *>(RLView_JL)->sizeHintForColumn(c);
        // For example, a heading hint of 52 with cells of 30 gives 52, and a heading of 20 with
        // cells of 25 gives the floor of 40. The sectionResized handler ignores these widths
        // because m_fitting is set.
        RLView_JL->setColumnWidth(c, std::max({heading, cells + 8, 40}));
    }
    m_fitting = false;
}

// Only columns 0 to ColFileName − 1 are kept, so stored entries such as 11 or −1 are dropped. The
// widths that remain take effect at once through fitColumns.
void RecordListTab::setUserColumnWidths(const QHash<int, int> &widths)
{
    m_userWidths.clear();
    for (auto it = widths.cbegin(); it != widths.cend(); ++it)
        if (it.key() >= 0 && it.key() < ColFileName)
            m_userWidths.insert(it.key(), it.value());
    fitColumns();
}

// Restore and Browse are left as they are, since they act on backup files and not on rows.
void RecordListTab::setRecordCommandsEnabled(bool on)
{
    BitBtnBackup->setEnabled(on);
    BitBtnDelete->setEnabled(on);
    N_Delete->setEnabled(on);
    N_Export->setEnabled(on);
    N_SendPacs->setEnabled(on);
    N_Select->setEnabled(on);
    N_Unselect->setEnabled(on);
}

void RecordListTab::setCountText(const QString &text)
{
    stBarPanel1->setText(text);
}

void RecordListTab::setSelectAll(bool on)
{
    // setChecked does not emit clicked, so chkSelectAllClick does not run and the row ticks stay
    // as they are.
    chkSelectAll->setChecked(on);
}

void RecordListTab::showBackupDir(const QString &path)
{
    m_backupDir = path;
    edtBakDir->setText(QDir::toNativeSeparators(path));
    // setDirectory must run before the mapping; it also roots the model so the rows load. The view
    // is then rooted at the parent, leaving the directory as its one top node.
    STV_Dir->setRootIndex(m_dirTree->mapFromSource(m_dirTree->setDirectory(m_dirModel, path)));
    // The directory's own node, open and highlighted, without counting as a choice.
    const QModelIndex node = m_dirTree->mapFromSource(m_dirModel->index(m_dirTree->directory()));
    if (node.isValid()) {
        // Blocking the signals keeps STV_DirChange from running. m_backupDir and the edit
        // therefore keep the path as passed, without the trailing separator STV_DirChange adds.
        const QSignalBlocker block(STV_Dir->selectionModel());
        STV_Dir->setCurrentIndex(node);
        STV_Dir->expand(node);
    }
    // setRootPath returns the directory's index in the file model, and that index becomes the
    // list's root.
    ShellListView1->setRootIndex(m_fileModel->setRootPath(path));
    // The file list now shows another directory, so a file name picked before no longer applies.
    edtResFiles->clear();
}

void RecordListTab::STV_DirChange()
{
    // An invalid current index maps to an empty path, which is ignored.
    const QString path = m_dirModel->filePath(m_dirTree->mapToSource(STV_Dir->currentIndex()));
    if (path.isEmpty())
        return;
    // The user's choice is kept in native form with a trailing separator, so "/data/bak" becomes
    // "/data/bak/". m_backupDir is set by showBackupDir without that separator.
    QString shown = QDir::toNativeSeparators(path);
    if (!shown.endsWith(QDir::separator()))
        shown += QDir::separator();
    edtBakDir->setText(shown);
    m_backupDir = shown;
    ShellListView1->setRootIndex(m_fileModel->setRootPath(path));
    edtResFiles->clear();
}

QStringList RecordListTab::mediaFolders(const QString &user)
{
    QStringList folders;
    // The candidates are tried in this order, and each one kept has to exist as a directory and
    // must not be listed already.
    for (const QString &path : {QStringLiteral("/media/") + user, QStringLiteral("/run/media/") + user,
                                QStringLiteral("/media"), QStringLiteral("/mnt")})
        if (!user.isEmpty() || !path.endsWith(QLatin1Char('/')))
            if (QFileInfo(path).isDir() && !folders.contains(path))
                folders << path;
    return folders;
}

void RecordListTab::BitBtnBrowseClick()
{
    // The title is the Browse caption without its '&' mnemonics and "...", so "&Browse..." gives
    // "Browse". The dialog starts in the backup directory, or in the home folder when there is
    // none yet.
    QFileDialog dialog(this, BitBtnBrowse->text().remove(QLatin1Char('&')).remove(QStringLiteral("...")),
                       m_backupDir.isEmpty() ? QDir::homePath() : m_backupDir);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    QList<QUrl> places = dialog.sidebarUrls();
    // The mount folders found for $USER are added to the places the dialog already offers.
    for (const QString &folder : mediaFolders(qEnvironmentVariable("USER")))
        places << QUrl::fromLocalFile(folder);
    dialog.setSidebarUrls(places);
    // A cancelled dialog or an empty choice leaves the backup directory as it was; otherwise the
    // first chosen folder is shown.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    showBackupDir(dialog.selectedFiles().constFirst());
}

void RecordListTab::ShellListView1SelectItem()
{
    // This follows the current index only, so with several files highlighted the edit names one of
    // them, while Restore takes them all through selectedBackupFiles.
    edtResFiles->setText(m_fileModel->fileName(ShellListView1->currentIndex()));
}

void RecordListTab::resizeEvent(QResizeEvent *event)
{
    // The base handler runs first; the split is then set from the new height.
    QWidget::resizeEvent(event);
    layoutDirPanel();
}

void RecordListTab::layoutDirPanel()
{
    // Before the splitter has any height, total is 0 or less and nothing is set.
    const int total = Splitter_dirB->height() - Splitter_dirB->handleWidth();
    if (total <= 0)
        return;
    // The directory panel gets 30 % of the tab's height, not the splitter's, rounded by
    // roundHalfEven; the list gets the rest, never below 0. For example, a 600 px tab with a 580
    // px splitter and a 5 px handle gives dir 180, total 575 and a list of 395.
    const int dir = static_cast<int>(roundHalfEven(height() * 0.3));
    Splitter_dirB->setSizes({std::max(0, total - dir), dir});
}

// Only top-level rows are visited, and the tick is set on column ColNumber.
void RecordListTab::setChecked(bool highlightedOnly, bool on)
{
    for (int i = 0; i < RLView_JL->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = RLView_JL->topLevelItem(i);
        if (!highlightedOnly || item->isSelected())
            item->setCheckState(ColNumber, on ? Qt::Checked : Qt::Unchecked);
    }
}

void RecordListTab::chkSelectAllClick(bool checked)
{
    // The select-all box ticks or unticks every row, not only the highlighted ones.
    setChecked(false, checked);
}
void RecordListTab::N_SelectClick()
{
    setChecked(true, true);
}
void RecordListTab::N_UnselectClick()
{
    setChecked(true, false);
}

QList<int> RecordListTab::cureNumbers(const std::vector<TuserFileRec> &records)
{
    // The numbers keep the order of the records given, duplicates included.
    QList<int> numbers;
    for (const TuserFileRec &r : records)
        numbers << r.CureNo;
    return numbers;
}

void RecordListTab::N_DeleteClick()
{
    // The highlighted rows, with the tick boxes out of sight while the question is asked.
    const int width = RLView_JL->columnWidth(ColNumber);
    // m_fitting keeps both the zero width and the restored width out of the user's remembered
    // widths.
    m_fitting = true;
    RLView_JL->setColumnWidth(ColNumber, 0);
    m_fitting = false;
    // For directly connected receivers, emit returns only after they finish, so the tick column is
    // hidden for as long as they run.
    emit deleteRequested(cureNumbers(highlightedRecords()));
    m_fitting = true;
    RLView_JL->setColumnWidth(ColNumber, width);
    m_fitting = false;
    RLView_JL->viewport()->update();
}

std::vector<TuserFileRec> RecordListTab::menuRecords() const
{
    // The ticked rows, as the delete and backup buttons take them; with none ticked, the row
    // the menu was opened on.
    std::vector<TuserFileRec> records = checkedRecords();
    // The bounds check guards m_menuRow against the list's current size. For example, with nothing
    // ticked and the menu opened on row 2, the result is that row's record; opened on an empty
    // area, m_menuRow is −1 and the result is empty.
    if (records.empty() && m_menuRow >= 0 && m_menuRow < RLView_JL->topLevelItemCount())
        records.push_back(RLView_JL->topLevelItem(m_menuRow)->data(ColNumber, kRoleRecord).value<TuserFileRec>());
    return records;
}

void RecordListTab::N_ExportClick()
{
    // The list may be empty when nothing is ticked and the menu was opened on an empty area.
    emit exportRequested(cureNumbers(menuRecords()));
}

void RecordListTab::N_SendPacsClick()
{
    emit sendRequested(cureNumbers(menuRecords()));
}

void RecordListTab::BitBtnDeleteClick()
{
    // The button takes the ticked rows, unlike the pop-up menu's Delete.
    emit deleteRequested(cureNumbers(checkedRecords()));
}

void RecordListTab::BitBtnBackupClick()
{
    // Backup also takes the ticked rows, as CureNo numbers in list order.
    emit backupRequested(cureNumbers(checkedRecords()));
}

void RecordListTab::BitBtnRestoreClick()
{
    // The names carry no directory part.
    emit restoreRequested(selectedBackupFiles());
}

QStringList RecordListTab::selectedBackupFiles() const
{
    // selectedIndexes does not guarantee view order, so the indexes are sorted by row before the
    // names are taken.
    QModelIndexList rows = ShellListView1->selectionModel()->selectedIndexes();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QStringList names;
    for (const QModelIndex &index : rows)
        if (!m_fileModel->isDir(index))
            names << m_fileModel->fileName(index);
    return names;
}

void RecordListTab::showRestoringFile(const QString &name)
{
    edtResFiles->setText(name);
}

void RecordListTab::setBackupRunning(bool running)
{
    // Only the backup button follows the running state; the other commands are not touched.
    BitBtnBackup->setEnabled(!running);
}

void RecordListTab::setRestoreRunning(bool running)
{
    BitBtnRestore->setEnabled(!running);
}

// The result holds the records of the ticked top-level rows, in list order.
std::vector<TuserFileRec> RecordListTab::checkedRecords() const
{
    std::vector<TuserFileRec> records;
    for (int i = 0; i < RLView_JL->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = RLView_JL->topLevelItem(i);
        if (item->checkState(ColNumber) == Qt::Checked)
            records.push_back(item->data(ColNumber, kRoleRecord).value<TuserFileRec>());
    }
    return records;
}

// The result holds the records of the highlighted rows, in list order, whether they are ticked or
// not.
std::vector<TuserFileRec> RecordListTab::highlightedRecords() const
{
    std::vector<TuserFileRec> records;
    for (int i = 0; i < RLView_JL->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = RLView_JL->topLevelItem(i);
        if (item->isSelected())
            records.push_back(item->data(ColNumber, kRoleRecord).value<TuserFileRec>());
    }
    return records;
}

void RecordListTab::applyTexts(const LanguagePack &lang)
{
    const QString section = QStringLiteral("Form_main");
    std::vector<TextBinding> bindings;
    for (const char *key :
         {"Label10", "Label35", "Label12", "BitBtnBackup", "BitBtnBrowse", "BitBtnRestore", "BitBtnDelete"})
        bindings.push_back({QLatin1String(key), {}, {}});
    // The file list's pop-up item says what the restore button says.
    bindings.push_back({QStringLiteral("BitBtnRestore"), {QStringLiteral("N_Restore")}, {}});
    // The captions come from the "Form_main" section by object name, and the select-all box takes
    // the text of the "Form_DQECG" section's CheckBox1.
    applyWindowTexts(this, lang, section, bindings);
    applyWindowTexts(this, lang, QStringLiteral("Form_DQECG"),
                     {{QStringLiteral("CheckBox1"), {QStringLiteral("chkSelectAll")}, {}}});
    // Without a language file, the headings, hints and menu texts keep their built-in texts.
    if (!lang.hasFile())
        return;
    // Headings 1 to 11 read the keys "RLView_JL1" to "RLView_JL11"; the "#" column and the hidden
    // Mode column keep their captions.
    for (int c = 1; c <= ColFileName; ++c)
        RLView_JL->headerItem()->setText(c, lang.text(section, QStringLiteral("RLView_JL") + QString::number(c)));
    // The record list's hint names its pop-up commands, Export among them.
    const QString hint = lang.text(QStringLiteral("recListHint"));
    RLView_JL->setToolTip(hint);
    ShellListView1->setToolTip(lang.text(QStringLiteral("listvHint")));
    // The left status panel shows the same hint, after two spaces.
    stBarPanel0->setText(QStringLiteral("  ") + hint);
    N_Select->setText(lang.text(QStringLiteral("N_Select")));
    N_Unselect->setText(lang.text(QStringLiteral("N_Unselect")));
    N_Delete->setText(lang.text(QStringLiteral("N_Delete")));
    N_Export->setText(lang.text(QStringLiteral("N_Export")));
    N_SendPacs->setText(lang.text(QStringLiteral("N_SendPacs")));
    // New headings can change the fitted widths, so the columns are fitted again.
    fitColumns();
}

} // namespace mirvale
