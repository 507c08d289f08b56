/*
 * A non-modal window that shows the event rows of an EventTrendPage in its own table, using that
 * page's model, selection model and column-1 delegate, so the current row and the sort order match
 * the page's grid. Clicks, double-clicks, header clicks and wheel turns on the table are passed on
 * to the page, which does the actual selecting, opening and sorting. Each time the window is shown
 * it widens columns, centres itself and saves the header layout to a file in the temp directory. A
 * later column drag is undone from that file, and closing the window deletes it. Export asks for a
 * name, collects the visible columns in their on-screen order and passes them to exportArrList
 * with the page's current order.
 */
#include "viewer/ui/tform_arr.h"

#include "common/fileutil.h"
#include "common/waitcursor.h"
#include "settings/ui/messages.h"
#include "viewer/arrexport.h"
#include "viewer/ui/eventtrendpage.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSqlQueryModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace mirvale {

// The constructor dereferences events straight away, and every handler uses m_events without a
// check, so the page has to exist for as long as this dialog does.
TFormArr::TFormArr(AppContext &ctx, EventTrendPage *events, QWidget *parent)
    : QDialog(parent), m_ctx(ctx), m_events(events)
{
    setObjectName(QStringLiteral("Form_Arr"));
    setModal(false);
    resize(923, 525);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(4, 4, 4, 4);
    auto *top = new QHBoxLayout;
    lblArrCountT = new QLabel(QStringLiteral("Total:"), this);
    lblArrCountT->setObjectName(QStringLiteral("lblArrCountT"));
    lblArrCount = new QLabel(QStringLiteral("0"), this);
    lblArrCount->setObjectName(QStringLiteral("lblArrCount"));
    SBtn_Export = new QPushButton(QStringLiteral("Export"), this);
    SBtn_Export->setObjectName(QStringLiteral("SBtn_Export"));
    SBtn_Exit = new QPushButton(QStringLiteral("Exit"), this);
    SBtn_Exit->setObjectName(QStringLiteral("SBtn_Exit"));
    // With autoDefault off, pressing Enter in the dialog does not press Export or Exit.
    for (QPushButton *b : {SBtn_Export, SBtn_Exit})
        b->setAutoDefault(false);
    top->addWidget(lblArrCountT);
    top->addWidget(lblArrCount);
    top->addStretch(1);
    top->addWidget(SBtn_Export);
    top->addWidget(SBtn_Exit);
    col->addLayout(top);
    DBGrid_Arr = new QTableView(this);
    DBGrid_Arr->setObjectName(QStringLiteral("DBGrid_Arr"));
    DBGrid_Arr->setModel(events->eventRows());
    // Qt accepts a selection model only if it belongs to the view's own model, so this depends on
    // the page's grid showing eventRows() as well.
    DBGrid_Arr->setSelectionModel(events->eventGrid()->selectionModel());
    DBGrid_Arr->setItemDelegateForColumn(1, events->eventGrid()->itemDelegateForColumn(1));
    DBGrid_Arr->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Single row selection matches the page's API, which takes one row index.
    DBGrid_Arr->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid_Arr->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid_Arr->verticalHeader()->hide();
    DBGrid_Arr->verticalHeader()->setDefaultSectionSize(20);
    DBGrid_Arr->horizontalHeader()->setSectionsMovable(true);
    // Wheel events arrive at the viewport, not at the table itself, so eventFilter compares
    // against this pointer.
    m_viewport = DBGrid_Arr->viewport();
    m_viewport->installEventFilter(this);
    col->addWidget(DBGrid_Arr, 1);

    connect(SBtn_Exit, &QPushButton::clicked, this, &QDialog::close);
    connect(SBtn_Export, &QPushButton::clicked, this, &TFormArr::SBtn_ExportClick);
    connect(DBGrid_Arr, &QTableView::clicked, this,
            [this](const QModelIndex &i) { m_events->selectEventRow(i.row(), true); });
    // The row is handed over, and the window closed, only when the page names this dialog as its
    // list window; otherwise the double-click does nothing.
    connect(DBGrid_Arr, &QTableView::doubleClicked, this, [this](const QModelIndex &i) {
        if (i.isValid() && m_events->listWindow() == this) {
            m_events->eventRowDoubleClicked(i.row());
            close();
        }
    });
    // Sorting is left to the page, so both grids show the same reordered model.
    connect(DBGrid_Arr->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { m_events->sortByColumn(column); });
    // The blocker stops restoreState's own sectionMoved signals from running this handler again;
    // if the file cannot be opened, the dragged order stays as it is.
    connect(DBGrid_Arr->horizontalHeader(), &QHeaderView::sectionMoved, this, [this] {
        // The order shown when the window opened comes back.
        QFile file(layoutFile());
        if (file.open(QIODevice::ReadOnly)) {
            QHeaderView *header = DBGrid_Arr->horizontalHeader();
            QSignalBlocker block(header);
            header->restoreState(file.readAll());
        }
    });
}

// The same path is written in showEvent, read when a column is moved and removed in closeEvent.
QString TFormArr::layoutFile() const
{
    return m_ctx.dir.tempEsk() + QStringLiteral("/DBGrid_Arr2.txt");
}

void TFormArr::applyTexts()
{
    const LanguagePack &lang = m_ctx.lang;
    // Without a language file, the English captions set in the constructor stay in place.
    if (!lang.hasFile())
        return;
    setWindowTitle(lang.text(QStringLiteral("Form_main"), QStringLiteral("Label9")));
    lblArrCountT->setText(lang.text(QStringLiteral("lblTotal")));
    SBtn_Export->setText(lang.text(QStringLiteral("Form_user"), QStringLiteral("sbtnExport")));
    SBtn_Exit->setText(lang.text(QStringLiteral("Form_user"), QStringLiteral("btnExit")));
    DBGrid_Arr->setToolTip(lang.text(QStringLiteral("Form_main"), QStringLiteral("GridArr_Hint")));
}

void TFormArr::setCount(int rows)
{
    // Only the label changes; the caller supplies the number of rows.
    lblArrCount->setText(QString::number(rows));
}

void TFormArr::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    applyTexts();
    // These are minimum widths for the first six columns, and -1 leaves column 3 as it is. A
    // column is never narrower here than in the page grid: if that grid's column 1 is 140 wide,
    // 140 is used instead of 127.
    const int widths[] = {42, 127, 56, -1, 49, 416};
    for (int c = 0; c < 6; ++c)
        if (widths[c] > 0)
            DBGrid_Arr->setColumnWidth(c, std::max(widths[c], m_events->eventGrid()->columnWidth(c)));
    // Moving by the difference of the two centres puts the window's centre on the centre of the
    // screen's available area.
    if (QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    // The state is saved after the widths are set, so a later column drag returns to this exact
    // layout.
    ensureDirectory(m_ctx.dir.tempEsk());
    writeFileAtomically(layoutFile(), DBGrid_Arr->horizontalHeader()->saveState());
}

void TFormArr::closeEvent(QCloseEvent *event)
{
    // Removing the file means the next show writes a fresh layout instead of reading an old one.
    QFile::remove(layoutFile());
    QDialog::closeEvent(event);
}

bool TFormArr::eventFilter(QObject *watched, QEvent *event)
{
    // Wheel down (negative y) moves one row down and wheel up moves one row up, limited to the
    // last row. With no current row, the row index is -1, so wheel down selects row 0. Returning
    // true for every wheel event on the viewport stops the table from scrolling on its own.
    if (watched == m_viewport && event->type() == QEvent::Wheel) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        const int step = wheel->angleDelta().y() < 0 ? 1 : -1;
        const int rows = DBGrid_Arr->model()->rowCount();
        const int row = std::clamp(DBGrid_Arr->currentIndex().row() + step, 0, rows - 1);
        if (row >= 0 && row != DBGrid_Arr->currentIndex().row()) {
            DBGrid_Arr->selectRow(row);
            // The page is called with false here, whereas a mouse click in the constructor passes
            // true.
            m_events->selectEventRow(row, false);
        }
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFormArr::SBtn_ExportClick()
{
    // An empty list opens no dialog at all.
    if (m_events->eventRows()->rowCount() == 0)
        return;
    // The program asks before replacing a file (in exportTo), the dialog does not.
    const QString chosen = QFileDialog::getSaveFileName(this, QString(), QString(), QStringLiteral("*.csv *.CSV"),
                                                        nullptr, QFileDialog::DontConfirmOverwrite);
    // Cancelling the dialog returns an empty name, and then nothing is exported.
    if (chosen.isEmpty())
        return;
    exportTo(chosen);
}

int TFormArr::exportTo(const QString &chosen)
{
    if (m_events->eventRows()->rowCount() == 0)
        return -1;
    // The wait cursor stays for the whole export, including the overwrite question.
    WaitCursor wait;
    // ".csv" is always appended, so a chosen "report.csv" is written as "report.csv.csv".
    const QString path = chosen + QStringLiteral(".csv");
    if (QFileInfo::exists(path) && !Messages::question(this,
                                                       QFileInfo(chosen).fileName() + QStringLiteral(".csv  ") +
                                                           m_ctx.text(QStringLiteral("fExistRep")),
                                                       m_ctx.text(QStringLiteral("sysWarn"))))
        return -1;
    // The visible columns in the order shown, with their titles.
    std::vector<ArrColumn> columns;
    // arrGridFields is indexed by logical column; any column beyond its size, or any hidden
    // column, is left out of the export.
    const QStringList fields = arrGridFields();
    QHeaderView *header = DBGrid_Arr->horizontalHeader();
    // Walking visual positions makes the file follow the on-screen column order after columns have
    // been dragged.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (logical < 0 || logical >= fields.size() || header->isSectionHidden(logical))
            continue;
        columns.push_back({fields.at(logical), m_events->eventRows()->headerData(logical, Qt::Horizontal).toString()});
    }
    // exportArrList receives the database, the chosen columns, the page's current order and the
    // display date format, and returns either a row count or an error that is shown in a message
    // box.
    const Expected<int> written = exportArrList(m_ctx.db(), columns, m_events->order(), m_ctx.dates.display, path);
    if (!written) {
        Messages::error(this, written.error().message);
        return -1;
    }
    return *written;
}

} // namespace mirvale
