#pragma once

#include "common/expected.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

namespace mirvale {

class Database;

// The event list (Arr_tmp) as the list window shows and exports it: its columns in the grid's
// order, the order the user chose by clicking titles, and the comma-separated export.
struct ArrColumn
{
    QString field; // PageNo, RbTime, ItemNo, Hr, Re, ResultM
    QString title;
};

// The grid's columns in their designed order.
QStringList arrGridFields();

// The statement of the event query with an order: the first click on a column sorts
// ascending, a click on the column already sorted ascending sorts descending.
struct ArrOrder
{
    QString field = QStringLiteral("RbTime");
    bool ascending = true;

    ArrOrder clicked(const QString &column) const;
    QString statement(const QStringList &fields) const;
};

// The header line: a space, then each title followed by ",".
QString arrExportHeader(const std::vector<ArrColumn> &columns);
// A row line: each value followed by ","; RbTime as " " + DATE + " hh:mm:ss" + " "; the
// spaces around the whole line are removed (the trailing comma stays).
QString arrExportLine(const std::vector<ArrColumn> &columns, const std::vector<QVariant> &values,
                      const QString &datePattern);

// Writes the export of every Arr_tmp row in the given order into `path` (replaced whole, only
// once written completely). The number of rows written.
Expected<int> exportArrList(Database &db, const std::vector<ArrColumn> &columns, const ArrOrder &order,
                            const QString &datePattern, const QString &path);

} // namespace mirvale
