/*
 * Builds the Arr_tmp event-list query and its comma-separated export. ArrOrder carries the sort
 * chosen by clicks into the SELECT. exportArrList runs that query over the chosen columns, formats
 * each row with arrExportLine under a header from arrExportHeader, and writes the file only after
 * every row has been read.
 */
#include "viewer/arrexport.h"

#include "common/datetimes.h"
#include "common/fileutil.h"
#include "store/database.h"

#include <QSqlError>
#include <QSqlQuery>

namespace mirvale {

QStringList arrGridFields()
{
    return {QStringLiteral("PageNo"), QStringLiteral("RbTime"), QStringLiteral("ItemNo"),
            QStringLiteral("Hr"),     QStringLiteral("Re"),     QStringLiteral("ResultM")};
}

ArrOrder ArrOrder::clicked(const QString &column) const
{
    ArrOrder next;
    next.field = column;
    // Example: from RbTime ascending, clicking "rbtime" gives descending; clicking it again, or
    // clicking Hr, gives ascending.
    next.ascending = !(column.compare(field, Qt::CaseInsensitive) == 0 && ascending);
    return next;
}

QString ArrOrder::statement(const QStringList &fields) const
{
    // Only the grid's own columns sort; anything else keeps the time order.
    const QString key = fields.contains(field, Qt::CaseInsensitive) ? field : QStringLiteral("RbTime");
    // Ties, in either direction, fall back to PageNo and ItemNo ascending; only a name found in
    // the field list reaches the ORDER BY.
    return QStringLiteral("Select %1 from Arr_tmp order by %2 %3, PageNo Asc, ItemNo Asc")
        .arg(fields.join(QStringLiteral(", ")), key, ascending ? QStringLiteral("Asc") : QStringLiteral("Desc"));
}

QString arrExportHeader(const std::vector<ArrColumn> &columns)
{
    QString line = QStringLiteral(" ");
    for (const ArrColumn &c : columns)
        line += c.title + QLatin1Char(',');
    return line;
}

QString arrExportLine(const std::vector<ArrColumn> &columns, const std::vector<QVariant> &values,
                      const QString &datePattern)
{
    QString line;
    for (size_t i = 0; i < columns.size(); ++i) {
        // When a row has fewer values than there are columns, the missing places read blank.
        const QVariant v = i < values.size() ? values[i] : QVariant();
        if (columns[i].field.compare(QLatin1String("RbTime"), Qt::CaseInsensitive) == 0) {
            const QDateTime t = fromDbText(v.toString());
            line += QLatin1Char(' ') + formatDateTime(t, datePattern + QStringLiteral(" hh:mm:ss")) + QLatin1Char(' ');
        } else {
            line += v.toString();
        }
        line += QLatin1Char(',');
    }
    // Example: PageNo 3 and Hr 72 give "3,72,"; a leading RbTime loses its first space to the
    // trim.
    return line.trimmed();
}

Expected<int> exportArrList(Database &db, const std::vector<ArrColumn> &columns, const ArrOrder &order,
                            const QString &datePattern, const QString &path)
{
    QStringList fields;
    for (const ArrColumn &c : columns)
        fields << c.field;
    QSqlQuery query(db.handle());
    query.setForwardOnly(true);
    // Values are read by position, so the columns' order must match the select list. With no
    // columns, the grid's fields are queried but every line comes out empty.
    if (!query.exec(order.statement(fields.isEmpty() ? arrGridFields() : fields)))
        return Error{query.lastError().text()};
    QByteArray bytes = arrExportHeader(columns).toUtf8() + '\n';
    int rows = 0;
    while (query.next()) {
        std::vector<QVariant> values;
        for (int i = 0; i < static_cast<int>(columns.size()); ++i)
            values.push_back(query.value(i));
        bytes += arrExportLine(columns, values, datePattern).toUtf8() + '\n';
        ++rows;
    }
    // An error that stopped next() early is reported here, and no short file is written.
    if (query.lastError().isValid())
        return Error{query.lastError().text()};
    QString error;
    if (!writeFileAtomically(path, bytes, &error))
        return Error{error};
    return rows;
}

} // namespace mirvale
