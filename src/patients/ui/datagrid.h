#pragma once

#include "patients/csvexport.h"
#include "patients/patientsearch.h"

#include <QHash>
#include <QSqlQueryModel>
#include <QStringList>
#include <functional>
#include <utility>

class QTableView;
class QWidget;

namespace mirvale {

class Database;
class LanguagePack;

// The rows of an open statement for a grid: numbers in their shortest form, date-time fields
// in a display format, column titles by field name. Keeps its statement so that a title click
// can re-sort it with the same parameter values.
class GridQueryModel : public QSqlQueryModel
{
    Q_OBJECT

public:
    explicit GridQueryModel(QObject *parent = nullptr);

    // Runs the statement; false (and an empty model) when it fails.
    bool open(Database &db, const SqlStatement &statement);
    const SqlStatement &statement() const { return m_statement; }
    QString lastError() const { return m_lastError; }

    // Date-time fields shown as `format` (the date display format and a time).
    void setDateTimeField(const QString &field, const QString &format);
    // Flag fields shown as `yes` for a value of 1 or more and `no` for 0 or none.
    void setYesNoField(const QString &field, const QString &yes, const QString &no);
    void setTitle(const QString &field, const QString &title);
    QString fieldName(int column) const;
    int column(const QString &field) const;

    // Loads every row (the model reads in batches otherwise).
    void fetchAll();
    // The first row whose field equals the value, reading further rows as needed; -1 if none.
    int findRow(const QString &field, const QVariant &value);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    SqlStatement m_statement;
    QString m_lastError;
    QHash<QString, QString> m_dateTimeFormats; // upper-case field -> format
    QHash<QString, std::pair<QString, QString>> m_yesNoTexts; // upper-case field -> yes, no
    QHash<QString, QString> m_titles;          // upper-case field -> title
};

// The behaviours that every data grid of the patient windows shares:
// - read-only, whole-row selection;
// - a column-layout snapshot in a file, saved when the window is shown and loaded back
//   whenever the user drags a column, so the column order never changes;
// - a click on a column title re-sorts the statement by that field (ascending, then
//   descending) and reopens it with the same parameter values;
// - the mouse wheel moves the current row by one record per notch.
// A click on a row sets the grid's click flag; a mouse-up elsewhere on the grid, a title click
// or a column move clears it.
class DataGrid : public QObject
{
    Q_OBJECT

public:
    DataGrid(QTableView *view, GridQueryModel *model, std::function<Database &()> database);

    QTableView *view() const { return m_view; }
    GridQueryModel *model() const { return m_model; }

    // Opens a statement; the column layout the user set stays.
    bool open(const SqlStatement &statement);
    bool reopen() { return open(m_model->statement()); }
    // Sorts by a column's field, as a click on its title does.
    bool sortByColumn(int column);

    int currentRow() const;
    // Makes a row current (reading rows up to it); -1 clears the current row.
    void setCurrentRow(int row);
    bool isEmpty() const { return m_model->rowCount() == 0; }

    void setLayoutFile(const QString &path) { m_layoutFile = path; }
    QString layoutFile() const { return m_layoutFile; }
    bool saveLayout();
    bool loadLayout();
    void deleteLayout();

    bool clickFlag() const { return m_clickFlag; }
    void setClickFlag(bool on) { m_clickFlag = on; }

signals:
    // A click on a data row (after the flag was set).
    void rowClicked(int row);
    void rowDoubleClicked(int row);
    void currentRowChanged(int row);
    void titleClicked(int column);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTableView *m_view;
    QObject *m_viewport = nullptr;
    GridQueryModel *m_model;
    std::function<Database &()> m_database;
    QString m_layoutFile;
    QByteArray m_layout; // the columns as the user left them, kept across reopening
    int m_layoutColumns = 0;
    bool m_clickFlag = false;
    bool m_restoring = false;
};

// Widens every shown column of a grid to its heading and to the longest text of the rows
// loaded, never narrowing one; the last column stretches over the room that is left.
void fitGridColumns(QTableView *view);

// A CSV export of a grid: the file is picked (with `chooser`, else a save dialog), the ".csv"
// rule applied, an existing file replaced only after Yes, then the table is written with a
// wait cursor. False when nothing was written.
bool exportCsvWithQuestions(QWidget *parent, const std::function<QString(QWidget *)> &chooser, CsvStyle style,
                            const LanguagePack &lang, const QString &dateFormat,
                            const std::function<CsvTable()> &table);

} // namespace mirvale
