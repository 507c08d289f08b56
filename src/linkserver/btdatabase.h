#pragma once

#include "store/database.h"
#include "store/schema.h"

#include <QString>
#include <QStringList>

namespace mirvale::linkserver {

// Tethra's own small database temp/btInfo.abs: the device list BT_tmp shown in the window and
// the serial ports Com_tmp of the adapter path. Made anew at every start.
class BtDatabase
{
public:
    explicit BtDatabase(const QString &connectionName = QStringLiteral("absDB_main"));

    enum class Status { Ok, CannotConnect, Failed };
    // Creates tempDir when missing, deletes btInfo.abs and creates it with its tables.
    // CannotConnect: the file could not be opened (the program ends without a message);
    // Failed: anything else, *error says what.
    Status create(const QString &tempDir, QString *error);
    void close() { m_db.close(); }

    Database &db() { return m_db; }
    QString connectionName() const { return m_db.connectionName(); }
    QString filePath() const { return m_db.filePath(); }

    static const TableDef &btTmp();
    static const TableDef &comTmp();
    static QString gridQuery() { return QStringLiteral("select * from BT_tmp order by [ItemNo] ASC"); }
    // The grid's statement sorted by a column title click: " Order By FIELD Desc" when the
    // statement already orders by that field ascending, else " Order By FIELD Asc"; it replaces
    // the statement's order part. Only the table's own fields sort; others leave it unchanged.
    static QString sortedQuery(const QString &sql, const QString &field);

    bool clearDevices();
    bool insertDevice(int itemNo, const QString &address, const QString &name);
    bool setPaired(int itemNo, bool paired);
    bool setDevName(int itemNo, const QString &name);
    bool setPort(int itemNo, const QString &port);
    // The row with this address: not paired, no port.
    bool clearByAddress(const QString &address);
    QList<Row> devices();

    // Refills Com_tmp (ItemNo from 1 in list order, ComNo the number that ends the name) and
    // returns the names ordered by ComNo. Empty optional: a name without a number.
    std::optional<QStringList> fillPortTable(const QStringList &portNames);

private:
    Database m_db;
};

} // namespace mirvale::linkserver
