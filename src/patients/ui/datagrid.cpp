/*
 * Shows the rows of a prepared SQL statement in a read-only table. GridQueryModel binds the
 * statement's named parameters, runs it and converts display values per field (yes/no texts,
 * date-time formats, titles, otherwise the CSV display text). DataGrid wires a QTableView to the
 * model: it keeps the header state across reopening, reverts the user's column drags by reloading
 * a layout file, re-sorts on a title click and turns wheel notches into row moves. Rows are read
 * lazily, and more batches are fetched whenever a row beyond the loaded ones is wanted. Free
 * helpers export a table to CSV after asking and fit column widths.
 */
#include "patients/ui/datagrid.h"

#include "common/datetimes.h"
#include "common/fileutil.h"
#include "common/waitcursor.h"
#include "patients/csvexport.h"
#include "settings/languagepack.h"
#include "settings/ui/messages.h"
#include "store/database.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMouseEvent>
#include <QSqlError>
#include <QSqlRecord>
#include <QTableView>
#include <QTimer>
#include <QWheelEvent>

namespace mirvale {

GridQueryModel::GridQueryModel(QObject *parent) : QSqlQueryModel(parent) {}

bool GridQueryModel::open(Database &db, const SqlStatement &statement)
{
    m_statement = statement;
    m_lastError.clear();
    QSqlQuery query(db.handle());
    bool ok = query.prepare(statement.text());
    if (ok) {
        for (auto it = statement.params.cbegin(); it != statement.params.cend(); ++it) {
            // Parameter keys may be stored with or without the leading colon; both "Name" and
            // ":Name" bind to :Name.
            const QString name = it.key().startsWith(QLatin1Char(':')) ? it.key() : QLatin1Char(':') + it.key();
            query.bindValue(name, Database::toStorage(it.value()));
        }
        ok = query.exec();
    }
    if (!ok) {
        m_lastError = query.lastError().text();
        // A failed statement leaves the model empty rather than showing the previous rows;
        // lastError keeps the driver's text.
        clear();
        return false;
    }
    setQuery(std::move(query));
    return true;
}

void GridQueryModel::setDateTimeField(const QString &field, const QString &format)
{
    // Field names are upper-cased here and in every lookup, so "caseid" and "CaseID" name the same
    // field.
    m_dateTimeFormats.insert(field.toUpper(), format);
}

void GridQueryModel::setYesNoField(const QString &field, const QString &yes, const QString &no)
{
    m_yesNoTexts.insert(field.toUpper(), {yes, no});
}

void GridQueryModel::setTitle(const QString &field, const QString &title)
{
    m_titles.insert(field.toUpper(), title);
    // Before a query is open the field has no column (-1) and no signal is sent; the title is
    // still kept and appears once the field does.
    const int c = column(field);
    if (c >= 0)
        emit headerDataChanged(Qt::Horizontal, c, c);
}

QString GridQueryModel::fieldName(int column) const
{
    return record().fieldName(column);
}

int GridQueryModel::column(const QString &field) const
{
    return record().indexOf(field);
}

void GridQueryModel::fetchAll()
{
    while (canFetchMore())
        fetchMore();
}

int GridQueryModel::findRow(const QString &field, const QVariant &value)
{
    const int c = column(field);
    if (c < 0)
        return -1;
    int row = 0;
    // Each pass compares the rows loaded so far, then reads one more batch. The EditRole value is
    // the stored one, not the converted display text.
    for (;;) {
        for (; row < rowCount(); ++row)
            if (QSqlQueryModel::data(index(row, c), Qt::EditRole) == value)
                return row;
        if (!canFetchMore())
            return -1;
        fetchMore();
    }
}

QVariant GridQueryModel::data(const QModelIndex &index, int role) const
{
    const QVariant value = QSqlQueryModel::data(index, role);
    // Only the display text is converted; other roles and record() keep the stored values that
    // findRow and the windows read.
    if (role != Qt::DisplayRole || !index.isValid())
        return value;
    const QString field = fieldName(index.column()).toUpper();
    const auto flag = m_yesNoTexts.constFind(field);
    if (flag != m_yesNoTexts.constEnd())
        return value.toInt() >= 1 ? flag->first : flag->second;
    const auto format = m_dateTimeFormats.constFind(field);
    if (format != m_dateTimeFormats.constEnd()) {
        const QDateTime dt = fromDbText(value.toString());
        // Text that does not parse as a date-time is shown unchanged rather than blank.
        return dt.isValid() ? formatDateTime(dt, *format) : QVariant(value.toString());
    }
    return csvDisplayText(value);
}

QVariant GridQueryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        const auto title = m_titles.constFind(fieldName(section).toUpper());
        if (title != m_titles.constEnd())
            return *title;
    }
    return QSqlQueryModel::headerData(section, orientation, role);
}

DataGrid::DataGrid(QTableView *view, GridQueryModel *model, std::function<Database &()> database)
    : QObject(view), m_view(view), m_model(model), m_database(std::move(database))
{
    view->setModel(model);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSortingEnabled(false);
    // Rows are 6 pixels taller than the font's line height.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    QHeaderView *header = view->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSectionsMovable(true);
    header->setHighlightSections(false);
    m_viewport = view->viewport();
    m_viewport->installEventFilter(this);

    connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
        m_clickFlag = false;
        emit titleClicked(column);
        // The click clears the click flag and announces the column before the statement is
        // reopened sorted by that column's field.
        sortByColumn(column);
    });
    connect(header, &QHeaderView::sectionMoved, this, [this] {
        m_clickFlag = false;
        // While a layout is being restored, the moves made by restoreState must not schedule
        // another reload.
        if (m_restoring)
            return;
        // Put the saved layout back once the header has finished the move.
        QTimer::singleShot(0, this, [this] { loadLayout(); });
    });
    connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { emit currentRowChanged(current.isValid() ? current.row() : -1); });
    connect(view, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &index) { emit rowDoubleClicked(index.row()); });
}

bool DataGrid::open(const SqlStatement &statement)
{
    QHeaderView *header = m_view->horizontalHeader();
    // The header's state is taken before the model is reset; on the first open the header has no
    // sections and nothing is taken.
    if (header->count() > 0) {
        m_layout = header->saveState();
        m_layoutColumns = header->count();
    }
    const bool ok = m_model->open(m_database(), statement);
    // The state is put back only when the new statement gives the same number of columns, since
    // the saved state describes those sections.
    if (!m_layout.isEmpty() && header->count() == m_layoutColumns) {
        m_restoring = true;
        header->restoreState(m_layout);
        m_restoring = false;
    }
    return ok;
}

bool DataGrid::sortByColumn(int column)
{
    const QString field = m_model->fieldName(column);
    if (field.isEmpty())
        return false;
    if (!open(sortedByTitle(m_model->statement(), field)))
        return false;
    // After a re-sort the first row becomes current, or none for an empty result.
    setCurrentRow(m_model->rowCount() > 0 ? 0 : -1);
    return true;
}

int DataGrid::currentRow() const
{
    const QModelIndex current = m_view->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void DataGrid::setCurrentRow(int row)
{
    // Batches are read until the wanted row is loaded or no rows remain; a row still out of range,
    // or -1, clears the current index.
    while (row >= m_model->rowCount() && m_model->canFetchMore())
        m_model->fetchMore();
    if (row < 0 || row >= m_model->rowCount()) {
        m_view->setCurrentIndex(QModelIndex());
        return;
    }
    // The first shown column, so that the cell is not a hidden one.
    int column = 0;
    QHeaderView *header = m_view->horizontalHeader();
    // The search runs in visual order, so the cell made current is the leftmost shown one even
    // after columns were moved or hidden.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical)) {
            column = logical;
            break;
        }
    }
    const QModelIndex index = m_model->index(row, column);
    m_view->setCurrentIndex(index);
    m_view->scrollTo(index);
}

bool DataGrid::saveLayout()
{
    if (m_layoutFile.isEmpty())
        return false;
    // The header state is binary, so it is stored as Base64 text and written atomically; without a
    // layout file nothing is saved.
    return writeFileAtomically(m_layoutFile, m_view->horizontalHeader()->saveState().toBase64());
}

bool DataGrid::loadLayout()
{
    QFile file(m_layoutFile);
    if (m_layoutFile.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    // restoreState may emit sectionMoved; m_restoring keeps that handler from queuing yet another
    // reload.
    const QByteArray state = QByteArray::fromBase64(file.readAll());
    m_restoring = true;
    const bool ok = m_view->horizontalHeader()->restoreState(state);
    m_restoring = false;
    return ok;
}

void DataGrid::deleteLayout()
{
    if (!m_layoutFile.isEmpty())
        QFile::remove(m_layoutFile);
}

bool DataGrid::eventFilter(QObject *watched, QEvent *event)
{
    // Compared by the pointer kept at construction: while the view is destroyed its viewport
    // may still receive events.
    if (watched == m_viewport) {
        switch (event->type()) {
        case QEvent::Wheel: {
            const int delta = static_cast<QWheelEvent *>(event)->angleDelta().y();
            // Every wheel event is consumed, so the view itself never scrolls by the wheel; an
            // empty grid or a zero vertical delta just swallows it.
            if (delta == 0 || m_model->rowCount() == 0)
                return true;
            // One notch is 120 units: a delta of -240 gives 2 rows down, and a small delta of 60
            // still moves 1 row.
            const int notches = std::max(1, std::abs(delta) / 120);
            const int current = std::max(0, currentRow());
            // A negative delta (wheel turned towards the user) moves to later rows. With no
            // current row the move starts at row 0.
            int target = delta < 0 ? current + notches : current - notches;
            while (target >= m_model->rowCount() && m_model->canFetchMore())
                m_model->fetchMore();
            // Example: 10 rows loaded, none left to fetch, current 9 and two notches down gives
            // 11, which is clamped to 9, so nothing changes.
            target = std::clamp(target, 0, m_model->rowCount() - 1);
            if (target != currentRow())
                setCurrentRow(target);
            return true;
        }
        case QEvent::MouseButtonRelease: {
            const QModelIndex index = m_view->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
            m_clickFlag = false;
            if (index.isValid()) {
                // Only a release over a data cell sets the flag and emits rowClicked. Releases are
                // not consumed, so the view still handles them.
                m_clickFlag = true;
                emit rowClicked(index.row());
            }
            break;
        }
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool exportCsvWithQuestions(QWidget *parent, const std::function<QString(QWidget *)> &chooser, CsvStyle style,
                            const LanguagePack &lang, const QString &dateFormat, const std::function<CsvTable()> &table)
{
    QString chosen;
    // A given chooser picks the file; otherwise a dialog is shown only when not unattended, and an
    // unattended run without a chooser writes nothing.
    if (chooser)
        chosen = chooser(parent);
    else if (!Messages::unattended())
        // The program asks before replacing a file (its own question below), the dialog does not.
        chosen = QFileDialog::getSaveFileName(parent, QString(), QString(), QStringLiteral("CSV (*.csv *.CSV)"),
                                              nullptr, QFileDialog::DontConfirmOverwrite);
    if (chosen.isEmpty())
        return false;
    const QString file = csvFileName(chosen);
    // csvFileName applies the extension rule before the existence check, so the question names the
    // file that would actually be written.
    if (csvTargetExists(file) &&
        !Messages::question(parent, csvOverwriteQuestion(file, style, lang.text(QStringLiteral("fExistRep"))),
                            lang.text(QStringLiteral("sysWarn"))))
        return false;
    // The wait cursor lasts until the function returns, covering both building the table and
    // writing it.
    WaitCursor wait;
    QString error;
    if (!writeCsvFile(file, csvText(table(), style, dateFormat), &error)) {
        Messages::error(parent, error);
        return false;
    }
    return true;
}

void fitGridColumns(QTableView *view)
{
    QHeaderView *header = view->horizontalHeader();
    auto wanted = [view, header](int c) {
        return std::max(header->sectionSizeHint(c), static_cast<QAbstractItemView *>(view)->sizeHintForColumn(c));
    };
    // The last column is the rightmost visible one in visual order, stored as its logical index.
    int last = -1;
    for (int visual = header->count() - 1; visual >= 0 && last < 0; --visual)
        if (!header->isSectionHidden(header->logicalIndex(visual)))
            last = header->logicalIndex(visual);
    int others = 0;
    for (int c = 0; c < header->count(); ++c) {
        if (header->isSectionHidden(c) || c == last)
            continue;
        // Columns are only widened, never narrowed, and the widths they end with are summed for
        // the stretch decision.
        if (wanted(c) > view->columnWidth(c))
            view->setColumnWidth(c, wanted(c));
        others += view->columnWidth(c);
    }
    if (last < 0)
        return;
    // The last column takes the room that is left, or scrolls when its texts need more.
    const bool stretch = others + wanted(last) <= view->viewport()->width();
    header->setStretchLastSection(stretch);
    if (!stretch)
        view->setColumnWidth(last, wanted(last));
}

} // namespace mirvale
