/*
 * Turns a query result into CSV text in one of two styles and writes it to a file. csvTableOf
 * reads a select into a CsvTable of titles, field names, a DateTime flag per column and the row
 * values, and csvText renders that table. PatientWindow puts a "# " title line and a blank line on
 * top and prefixes dates with a space; FindPatient trims its lines and spreads a multi-line last
 * column over extra rows. Lines end in CRLF, values are quoted only when needed, and writeCsvFile
 * refuses a missing name or a non-regular target before writing.
 */
#include "patients/csvexport.h"

#include "common/datetimes.h"
#include "common/fileutil.h"
#include "patients/patientsearch.h"
#include "records/patientrecords.h"
#include "store/database.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlRecord>

namespace mirvale {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// A value that holds the separator, a quote or a line break is quoted (RFC 4180), so that it
// stays one column of one row.
QString field(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the whole value is wrapped: a"b,c becomes "a""b,c".
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString dateText(const QVariant &value, const QString &dateFormat)
{
    // Text is parsed with fromDbText; an invalid date, or one whose toDayCount is zero or less,
    // exports as an empty field.
    const QDateTime dt = value.typeId() == QMetaType::QDateTime ? value.toDateTime() : fromDbText(value.toString());
    if (!dt.isValid() || toDayCount(dt) <= 0)
        return QString();
    return formatDateTime(dt, dateFormat);
}

bool isFindPatientDateField(const QString &name)
{
    return name.compare(QLatin1String("DOB"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("DateCreate"), Qt::CaseInsensitive) == 0;
}

} // namespace

QString csvDisplayText(const QVariant &value)
{
    // Null and invalid values export as empty; doubles and floats are formatted by numberText
    // rather than by QVariant's own conversion.
    if (!value.isValid() || value.isNull())
        return QString();
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return numberText(value);
    return value.toString();
}

QString csvFileName(const QString &chosen)
{
    QString name = chosen;
    // Strips every trailing .csv, in any case, before adding one: "report.CSV.csv" becomes
    // "report.csv".
    while (name.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        name.chop(4);
    return name + QStringLiteral(".csv");
}

QString csvOverwriteQuestion(const QString &fileName, CsvStyle style, const QString &existText)
{
    QString base = QDir::toNativeSeparators(fileName);
    // Only one trailing .csv is stripped here; the two styles differ only in one or two spaces
    // before existText.
    if (base.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        base.chop(4);
    return base + (style == CsvStyle::PatientWindow ? QStringLiteral(".csv ") : QStringLiteral(".csv  ")) + existText;
}

QString csvText(const CsvTable &table, CsvStyle style, const QString &dateFormat)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    QString out;
    const int columns = static_cast<int>(table.titles.size());
    if (style == CsvStyle::PatientWindow) {
        out += QStringLiteral("# ");
        for (const QString &t : table.titles)
            out += field(t) + QLatin1Char(',');
        // PatientWindow's header is "# " and each title followed by a comma, then an empty line:
        // titles A and B give "# A,B," and two CRLFs.
        out += kCrLf + kCrLf;
    } else {
        // The leading space is removed again by trimmed(), which also drops whitespace at the very
        // start or end of the titles; the trailing comma stays, as in "Name,DOB,".
        QString header = QStringLiteral(" ");
        for (const QString &t : table.titles)
            header += field(t) + QLatin1Char(',');
        out += header.trimmed() + kCrLf;
    }
    for (const QVariantList &row : table.rows) {
        QString line;
        QStringList extraLines;
        for (int c = 0; c < columns; ++c) {
            // value() gives an empty variant or string for a row or name list shorter than the
            // titles, so a short row exports empty fields.
            const QVariant value = row.value(c);
            const QString name = table.fieldNames.value(c);
            QString text;
            if (style == CsvStyle::PatientWindow && table.dateFields.value(c)) {
                const QString date = dateText(value, dateFormat);
                // A PatientWindow date gets one leading space; a missing date stays empty, with no
                // space.
                text = date.isEmpty() ? QString() : QLatin1Char(' ') + date;
            } else if (style == CsvStyle::FindPatient && isFindPatientDateField(name)) {
                text = dateText(value, dateFormat);
            } else {
                text = csvDisplayText(value);
            }
            // For FindPatient the last column is split at line breaks: the first line stays in the
            // row and each later line becomes a row of its own led by columns-1 commas, so it
            // lines up under that column; with three columns, "a\nb\n" gives "x,y,a," then ",,b",
            // and the trailing break adds no empty row.
            if (style == CsvStyle::FindPatient && c == columns - 1) {
                QStringList parts = text.split(lineBreak);
                if (parts.size() > 1 && parts.last().isEmpty())
                    parts.removeLast();
                // split returns at least one element, so takeFirst has a part even for empty text.
                text = parts.takeFirst();
                const QString lead(columns - 1, QLatin1Char(','));
                for (const QString &p : parts)
                    extraLines << lead + field(p);
            }
            line += field(text) + QLatin1Char(',');
        }
        // trimmed() removes whitespace at the line's ends only; the trailing comma stays.
        if (style == CsvStyle::FindPatient)
            line = line.trimmed();
        out += line + kCrLf;
        for (const QString &extra : extraLines)
            out += extra + kCrLf;
    }
    return out;
}

bool csvTargetExists(const QString &path)
{
    const QFileInfo info(path);
    // A dangling symlink does not exist for QFileInfo but counts here, so the overwrite question
    // is asked for it too.
    return info.exists() || info.isSymLink();
}

bool writeCsvFile(const QString &path, const QString &text, QString *error)
{
    const QFileInfo info(path);
    // ".csv" alone is what csvFileName makes from an empty choice.
    if (info.fileName().isEmpty() || info.fileName() == QLatin1String(".csv")) {
        if (error)
            *error = QStringLiteral("the export needs a file name");
        return false;
    }
    // A directory or other non-regular path is refused; a symlink is passed on to
    // writeFileAtomically.
    if (info.exists() && !info.isSymLink() && !info.isFile()) {
        if (error)
            *error =
                QStringLiteral("%1 is not a regular file; nothing was written").arg(QDir::toNativeSeparators(path));
        return false;
    }
    // The text is written as UTF-8.
    return writeFileAtomically(path, text.toUtf8(), error);
}

CsvTable csvTableOf(Database &db, const SqlStatement &statement, const TableDef *table)
{
    CsvTable out;
    auto query = db.select(statement.text(), statement.params);
    // A failed select gives an empty table, which csvText renders as its header lines alone.
    if (!query)
        return out;
    const QSqlRecord rec = query->record();
    for (int i = 0; i < rec.count(); ++i) {
        out.titles << rec.fieldName(i);
        out.fieldNames << rec.fieldName(i);
        // Without a TableDef no column is flagged as a date, so PatientWindow exports such values
        // through csvDisplayText.
        const FieldDef *def = table ? table->field(rec.fieldName(i)) : nullptr;
        out.dateFields << (def && def->type == FieldType::DateTime);
    }
    while (query->next()) {
        QVariantList row;
        row.reserve(rec.count());
        for (int i = 0; i < rec.count(); ++i)
            row << query->value(i);
        out.rows << row;
    }
    return out;
}

} // namespace mirvale
