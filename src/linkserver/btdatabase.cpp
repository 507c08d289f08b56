/*
 * Builds and fills the link server's temporary device database. create() recreates the btInfo.abs
 * file under the temp directory, with the two tables taken from the static definitions btTmp() and
 * comTmp(). After that, the device methods edit BT_tmp rows keyed by ItemNo or Address, and
 * fillPortTable() rebuilds Com_tmp. Every call goes through the one Database connection m_db, so
 * create() must succeed before the other methods can do useful work. sortedQuery() only rewrites
 * the text of a statement and touches no data.
 */
#include "linkserver/btdatabase.h"

#include "common/fileutil.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>

namespace mirvale::linkserver {

namespace {
// Width of the DevName column; insertDevice and setDevName cut names to it, so a 30-character name
// keeps its first 25.
constexpr int kDevNameWidth = 25;
}

BtDatabase::BtDatabase(const QString &connectionName) : m_db(connectionName) {}

const TableDef &BtDatabase::btTmp()
{
    // Built once on the first call and shared by every caller; insertDevice leaves Com unset, and
    // only setPort and clearByAddress write it.
    static const TableDef t{QStringLiteral("BT_tmp"),
                            {{QStringLiteral("ItemNo"), FieldType::Integer},
                             {QStringLiteral("Address"), FieldType::String, 30},
                             {QStringLiteral("DevName"), FieldType::String, kDevNameWidth},
                             {QStringLiteral("Paired"), FieldType::Boolean},
                             // The port's system location ("/dev/rfcomm0", "/dev/pts/3").
                             {QStringLiteral("Com"), FieldType::String, 64}},
                            {{QStringLiteral("idxItem"), QStringLiteral("idxItem"), {QStringLiteral("ItemNo")}},
                             {QStringLiteral("idxAddr"), QStringLiteral("idxAddr"), {QStringLiteral("Address")}}},
                            true};
    return t;
}

const TableDef &BtDatabase::comTmp()
{
    static const TableDef t{QStringLiteral("Com_tmp"),
                            {{QStringLiteral("ItemNo"), FieldType::Integer},
                             {QStringLiteral("ComNo"), FieldType::Integer},
                             {QStringLiteral("PortName"), FieldType::String, 64}},
                            {{QStringLiteral("ComNo"), QStringLiteral("ComNo"), {QStringLiteral("ComNo")}}},
                            true};
    return t;
}

BtDatabase::Status BtDatabase::create(const QString &tempDir, QString *error)
{
    // Stores the message when the caller passed an error pointer and returns Failed, so every
    // later step reports through one path.
    auto failed = [&](const QString &what) {
        if (error)
            *error = what;
        return Status::Failed;
    };
    if (!ensureDirectory(tempDir))
        return failed(QStringLiteral("Cannot create ") + tempDir);
    const QString file = QDir(tempDir).filePath(QStringLiteral("btInfo.abs"));
    // Closes any earlier connection first, so a file it holds open can be removed and then
    // reopened empty.
    m_db.close();
    if (QFile::exists(file) && !QFile::remove(file))
        return failed(QStringLiteral("Cannot delete ") + file);
    // Only a failure to open gives CannotConnect; every later failure gives Failed.
    if (m_db.open(file) != Database::OpenResult::Ok) {
        if (error)
            *error = m_db.lastError();
        return Status::CannotConnect;
    }
    // Drops any of these tables that the opened file already holds; Com_Table is dropped but not
    // created again.
    for (const QString &table : {QStringLiteral("BT_tmp"), QStringLiteral("Com_Table"), QStringLiteral("Com_tmp")})
        if (m_db.tableExists(table) && !m_db.exec(QStringLiteral("Drop table ") + table))
            return failed(m_db.lastError());
    // Each table is created before its indexes, which refer to its fields.
    for (const TableDef *t : {&btTmp(), &comTmp()}) {
        if (!m_db.exec(createTableSql(*t)))
            return failed(m_db.lastError());
        for (const IndexDef &index : t->indexes)
            if (!m_db.exec(createIndexSql(*t, index)))
                return failed(m_db.lastError());
    }
    return Status::Ok;
}

QString BtDatabase::sortedQuery(const QString &sql, const QString &field)
{
    // A name that btTmp() does not list returns sql unchanged, so a click on an unknown column
    // does not sort.
    if (!btTmp().field(field))
        return sql;
    const QString upperField = field.toUpper();
    const QString upper = sql.toUpper();
    // Example: gridQuery() with field ItemNo has an order part naming ITEMNO and contains ASC, so
    // the result is "select * from BT_tmp Order By ITEMNO Desc"; fed back in, DESC does not
    // contain ASC, so it becomes Asc again.
    const int order = upper.lastIndexOf(QStringLiteral("ORDER BY"));
    const QString orderPart = order >= 0 ? upper.mid(order) : QString();
    const bool namesField = orderPart.contains(upperField);
    const QString direction =
        namesField && upper.contains(QStringLiteral("ASC")) ? QStringLiteral("Desc") : QStringLiteral("Asc");
    // Without an ORDER BY the whole statement is the base; the field is always written in upper
    // case.
    const QString base = (order >= 0 ? sql.left(order) : sql + QLatin1Char(' ')).trimmed();
    return base + QStringLiteral(" Order By ") + upperField + QLatin1Char(' ') + direction;
}

bool BtDatabase::clearDevices()
{
    return m_db.exec(QStringLiteral("delete from BT_tmp"));
}

bool BtDatabase::insertDevice(int itemNo, const QString &address, const QString &name)
{
    return m_db.insert(btTmp(), {{QStringLiteral("ItemNo"), itemNo},
                                 {QStringLiteral("Address"), address},
                                 {QStringLiteral("DevName"), name.left(kDevNameWidth)},
                                 {QStringLiteral("Paired"), false}});
}

bool BtDatabase::setPaired(int itemNo, bool paired)
{
    return m_db.update(btTmp(), {{QStringLiteral("Paired"), paired}}, {{QStringLiteral("ItemNo"), itemNo}});
}

bool BtDatabase::setDevName(int itemNo, const QString &name)
{
    return m_db.update(btTmp(), {{QStringLiteral("DevName"), name.left(kDevNameWidth)}},
                       {{QStringLiteral("ItemNo"), itemNo}});
}

bool BtDatabase::setPort(int itemNo, const QString &port)
{
    return m_db.update(btTmp(), {{QStringLiteral("Com"), port}}, {{QStringLiteral("ItemNo"), itemNo}});
}

bool BtDatabase::clearByAddress(const QString &address)
{
    return m_db.update(btTmp(), {{QStringLiteral("Paired"), false}, {QStringLiteral("Com"), QVariant()}},
                       {{QStringLiteral("Address"), address}});
}

QList<Row> BtDatabase::devices()
{
    return m_db.rows(gridQuery());
}

std::optional<QStringList> BtDatabase::fillPortTable(const QStringList &portNames)
{
    static const QRegularExpression trailingNumber(QStringLiteral("(\\d+)$"));
    struct Port
    {
        int number;
        QString name;
    };
    std::vector<Port> ports;
    for (const QString &name : portNames) {
        const auto match = trailingNumber.match(name);
        bool ok = false;
        // A name without trailing digits, or with too many digits for an int, leaves ok false and
        // ends the call before Com_tmp is touched.
        const int number = match.hasMatch() ? match.captured(1).toInt(&ok) : 0;
        if (!ok)
            return std::nullopt;
        ports.push_back({number, name});
    }
    // commit is reached only after the delete and every insert have succeeded.
    Transaction tx(m_db);
    if (!m_db.exec(QStringLiteral("delete from Com_tmp")))
        return std::nullopt;
    for (size_t i = 0; i < ports.size(); ++i)
        if (!m_db.insert(comTmp(), {{QStringLiteral("ItemNo"), int(i + 1)},
                                    {QStringLiteral("ComNo"), ports[i].number},
                                    {QStringLiteral("PortName"), ports[i].name}}))
            return std::nullopt;
    tx.commit();
    QStringList ordered;
    // Sorting by ComNo then ItemNo keeps list order among equal numbers; {"/dev/pts/12",
    // "/dev/pts/3"} gives ComNo 12 and 3 and returns "/dev/pts/3" first.
    const QList<Row> rows = m_db.rows(QStringLiteral("select PortName from Com_tmp order by ComNo, ItemNo"));
    for (const Row &r : rows)
        ordered << r.value(QStringLiteral("PortName")).toString();
    return ordered;
}

} // namespace mirvale::linkserver
