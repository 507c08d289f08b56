#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace mirvale {

class Database;
struct SqlStatement;
struct TableDef;

// The comma-separated exports of a grid. Lines end with CR LF and every value is followed by
// a comma, so every line ends with one.
enum class CsvStyle {
    // Header "# " + titles, then an empty line; date fields as a blank and the date.
    PatientWindow,
    // Header " " + titles, each line trimmed; fields DOB and DateCreate as dates; the further
    // lines of a multi-line last column on lines of their own after the columns before it.
    FindPatient,
};

// The visible columns of the grid and its rows, as the grid holds them.
struct CsvTable
{
    QStringList titles;
    QStringList fieldNames;
    QList<bool> dateFields; // per column: a date-time field
    QList<QVariantList> rows;
};

// The value of a cell as the grids show it: numbers in their shortest form, NULL as empty.
QString csvDisplayText(const QVariant &value);

// The file name of an export: every trailing ".csv" (in any case) goes, then ".csv" is
// appended once ("report.CSV.csv" becomes "report.csv").
QString csvFileName(const QString &chosen);

// The overwrite question: the name without its extension, ".csv " (patient window) or
// ".csv  " (find-patient window), then the text fExistRep.
QString csvOverwriteQuestion(const QString &fileName, CsvStyle style, const QString &existText);

// The whole text of the file. `dateFormat` is the date display format.
QString csvText(const CsvTable &table, CsvStyle style, const QString &dateFormat);

// Whether an export would replace something: any entry of that name, a symbolic link
// (dangling or not) included. An export never writes through a link.
bool csvTargetExists(const QString &path);

// Writes the text as UTF-8 through a temporary file that replaces the target only when
// complete. A name without a file part, or one that names something other than a regular file
// or a symbolic link (a device, a FIFO, a directory), is refused. On failure *error holds the
// reason.
bool writeCsvFile(const QString &path, const QString &text, QString *error);

// Runs a statement and takes every column (titled with its field name) and every row; the
// date-time fields of `table` are marked as dates.
CsvTable csvTableOf(Database &db, const SqlStatement &statement, const TableDef *table = nullptr);

} // namespace mirvale
