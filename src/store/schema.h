#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace mirvale {

enum class FieldType { Integer, Float, DateTime, Time, String, WideString, Boolean };

struct FieldDef
{
    QString name;
    FieldType type = FieldType::Integer;
    int size = 0; // characters, for String and WideString
};

struct IndexDef
{
    QString name;       // the index's name in the database (global to the file)
    QString handle;     // the name the program uses for it on its table (IndexStar, ...)
    QStringList fields; // in key order
};

struct TableDef
{
    QString name;
    std::vector<FieldDef> fields;
    std::vector<IndexDef> indexes;
    bool temporary = false; // dropped and created afresh at every start

    const IndexDef *index(const QString &handle) const;
    const FieldDef *field(const QString &name) const;
    QStringList fieldNames() const;
};

// The SQL column type that stands for a field type: INTEGER, REAL, DATETIME, TIME,
// VARCHAR(n), NVARCHAR(n), BOOLEAN. Date-times are stored as text "yyyy-MM-dd HH:mm:ss",
// times as "HH:mm:ss".
QString sqlType(const FieldDef &field);
// Reads a declared column type back into a field definition (size for VARCHAR(n)).
FieldDef fieldFromSql(const QString &name, const QString &declaredType);

QString createTableSql(const TableDef &table);
QString createIndexSql(const TableDef &table, const IndexDef &index);

namespace schema {

const TableDef &patientTable();   // Patient_Table
const TableDef &cureInfoTable();  // CureInfo_Table
const TableDef &eventInfoTable(); // EventInfo_Table
const TableDef &curePrtTmp();     // CurePrt_tmp
const TableDef &cureInfoTmp();    // CureInfo_tmp
const TableDef &ecgrTmp();        // ECGR_tmp
const TableDef &arrTmp();         // Arr_tmp
const TableDef &totArrTmp();      // TotArr_tmp

// Every table of the database, persistent ones first.
std::vector<const TableDef *> allTables();
const TableDef *table(const QString &name);

} // namespace schema
} // namespace mirvale
