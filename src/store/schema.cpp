/*
 * Defines the tables of the database and turns field and index definitions into SQLite statements.
 * fieldFromSql maps a declared column type back to a FieldDef, so existing columns can be compared
 * with the definitions. Each table is built once in a function-local static and handed out by
 * reference. allTables and table() give access by list and by case-insensitive name.
 */
#include "store/schema.h"

#include <QRegularExpression>

namespace mirvale {

// The lookup matches the handle, not the SQL index name. A cure index of CureInfo_tmp is found as
// "IndexCure" although it is named "CureInfo_tmp_IndexCure". The pointer refers into indexes and
// lasts only as long as that vector is unchanged.
const IndexDef *TableDef::index(const QString &handle) const
{
    for (const IndexDef &i : indexes)
        if (i.handle.compare(handle, Qt::CaseInsensitive) == 0)
            return &i;
    return nullptr;
}

// The match ignores case, so "IndexNo" finds Patient_Table's "Indexno".
const FieldDef *TableDef::field(const QString &name) const
{
    for (const FieldDef &f : fields)
        if (f.name.compare(name, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

QStringList TableDef::fieldNames() const
{
    QStringList names;
    for (const FieldDef &f : fields)
        names << f.name;
    return names;
}

// Only the string types carry a size: a WideString of 30 gives "NVARCHAR(30)", and a size of 0
// gives "VARCHAR(0)". The empty return after the switch is reached only by a value outside the
// enumerators.
QString sqlType(const FieldDef &field)
{
    switch (field.type) {
    case FieldType::Integer:
        return QStringLiteral("INTEGER");
    case FieldType::Float:
        return QStringLiteral("REAL");
    case FieldType::DateTime:
        return QStringLiteral("DATETIME");
    case FieldType::Time:
        return QStringLiteral("TIME");
    case FieldType::String:
        return QStringLiteral("VARCHAR(%1)").arg(field.size);
    case FieldType::WideString:
        return QStringLiteral("NVARCHAR(%1)").arg(field.size);
    case FieldType::Boolean:
        return QStringLiteral("BOOLEAN");
    }
    return QString();
}

// Any type that matches nothing below stays a String of size 0, for example "NUMERIC", "BLOB" or
// an empty declaration. The type is uppercased first, so "nvarchar(30)" gives a WideString of 30
// and "integer" gives Integer through the "INT" prefix.
FieldDef fieldFromSql(const QString &name, const QString &declaredType)
{
    static const QRegularExpression sized(
        QStringLiteral("^\\s*(N?VARCHAR|N?CHAR|STRING|TEXT)\\s*(?:\\(\\s*(\\d+)\\s*\\))?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    FieldDef f{name, FieldType::String, 0};
    const QString t = declaredType.trimmed().toUpper();
    if (t.startsWith(QLatin1String("INT")))
        f.type = FieldType::Integer;
    else if (t == QLatin1String("REAL") || t.startsWith(QLatin1String("FLOAT")) ||
             t.startsWith(QLatin1String("DOUBLE")))
        f.type = FieldType::Float;
    else if (t == QLatin1String("DATETIME"))
        f.type = FieldType::DateTime;
    else if (t == QLatin1String("TIME"))
        f.type = FieldType::Time;
    else if (t == QLatin1String("BOOLEAN"))
        f.type = FieldType::Boolean;
    else if (const auto m = sized.match(t); m.hasMatch()) {
        // Only NVARCHAR and NCHAR start with 'N', so STRING and TEXT stay plain String.
        f.type = m.captured(1).startsWith(QLatin1Char('N')) ? FieldType::WideString : FieldType::String;
        // Without a size in parentheses, the second group is empty and toInt gives 0. For example,
        // "TEXT" gives a String of size 0.
        f.size = m.captured(2).toInt();
    }
    return f;
}

// Names go into the statement unquoted, so they must be plain SQL identifiers. For CurePrt_tmp the
// result is "CREATE TABLE CurePrt_tmp (ItemNo INTEGER, StarTime DATETIME, Hr INTEGER)".
QString createTableSql(const TableDef &table)
{
    QStringList columns;
    for (const FieldDef &f : table.fields)
        columns << QStringLiteral("%1 %2").arg(f.name, sqlType(f));
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(table.name, columns.join(QStringLiteral(", ")));
}

// String and WideString keys get COLLATE NOCASE, and a name not found in the table gets no
// collation. Patient_Table's CaseID index gives "CREATE INDEX CaseID ON Patient_Table (CaseID
// COLLATE NOCASE)".
QString createIndexSql(const TableDef &table, const IndexDef &index)
{
    QStringList keys;
    for (const QString &name : index.fields) {
        const FieldDef *f = table.field(name);
        const bool text = f && (f->type == FieldType::String || f->type == FieldType::WideString);
        keys << (text ? name + QStringLiteral(" COLLATE NOCASE") : name);
    }
    return QStringLiteral("CREATE INDEX %1 ON %2 (%3)").arg(index.name, table.name, keys.join(QStringLiteral(", ")));
}

namespace schema {
namespace {

using F = FieldType;

// These are the sixteen columns shared by CureInfo_Table and CureInfo_tmp. Entries without a third
// value leave the size at FieldDef's default.
std::vector<FieldDef> cureInfoFields()
{
    return {{QStringLiteral("CureNo"), F::Integer},     {QStringLiteral("IndexNo"), F::Integer},
            {QStringLiteral("StarTime"), F::DateTime},  {QStringLiteral("CLTime"), F::Integer},
            {QStringLiteral("Mode"), F::Integer},       {QStringLiteral("ModeName"), F::String, 20},
            {QStringLiteral("JH_reNo"), F::Integer},    {QStringLiteral("JH_re"), F::String, 80},
            {QStringLiteral("Hr"), F::Integer},         {QStringLiteral("TFileName"), F::String, 20},
            {QStringLiteral("DeviceType"), F::Integer}, {QStringLiteral("VersionType"), F::String, 12},
            {QStringLiteral("Spo2Idx"), F::Integer},    {QStringLiteral("Memo"), F::String, 200},
            {QStringLiteral("FilterMode"), F::Integer}, {QStringLiteral("RecordType"), F::Integer}};
}

// The prefix goes only on the SQL names, not on the handles, so lookups by handle work the same
// for both tables. starBeforeReal only swaps the order of the second and third index.
std::vector<IndexDef> cureIndexes(const QString &prefix, bool starBeforeReal)
{
    IndexDef cure{prefix + QStringLiteral("IndexCure"),
                  QStringLiteral("IndexCure"),
                  {QStringLiteral("IndexNo"), QStringLiteral("CureNo")}};
    IndexDef real{
        prefix + QStringLiteral("IndexStarReal0"),
        QStringLiteral("IndexStarReal0"),
        {QStringLiteral("IndexNo"), QStringLiteral("StarTime"), QStringLiteral("RecordType"), QStringLiteral("Mode")}};
    IndexDef star{prefix + QStringLiteral("IndexStar"),
                  QStringLiteral("IndexStar"),
                  {QStringLiteral("IndexNo"), QStringLiteral("StarTime")}};
    if (starBeforeReal)
        return {cure, star, real};
    return {cure, real, star};
}

} // namespace

// A function-local static is built on the first call, with C++ making that initialisation
// thread-safe. The reference stays valid for the rest of the program.
const TableDef &patientTable()
{
    static const TableDef t{QStringLiteral("Patient_Table"),
                            {{QStringLiteral("Indexno"), F::Integer},
                             {QStringLiteral("CaseID"), F::WideString, 30},
                             {QStringLiteral("Name"), F::WideString, 30},
                             {QStringLiteral("Sex"), F::Integer},
                             {QStringLiteral("SexN"), F::String, 12},
                             {QStringLiteral("Age"), F::Float},
                             {QStringLiteral("Blood"), F::String, 5},
                             {QStringLiteral("Phone"), F::String, 15},
                             {QStringLiteral("Height"), F::Float},
                             {QStringLiteral("Weight"), F::Float},
                             {QStringLiteral("Memo"), F::String, 200}},
                            {{QStringLiteral("CaseID"), QStringLiteral("CaseID"), {QStringLiteral("CaseID")}},
                             {QStringLiteral("Indexno"), QStringLiteral("Indexno"), {QStringLiteral("Indexno")}}},
                            false};
    return t;
}

const TableDef &cureInfoTable()
{
    // The table has no prefix on its index names, and IndexStarReal0 comes before IndexStar.
    static const TableDef t{QStringLiteral("CureInfo_Table"), cureInfoFields(), cureIndexes(QString(), false), false};
    return t;
}

const TableDef &eventInfoTable()
{
    static const TableDef t{QStringLiteral("EventInfo_Table"),
                            {{QStringLiteral("IndexNo"), F::Integer},
                             {QStringLiteral("Name"), F::WideString, 46},
                             {QStringLiteral("EventNo"), F::Integer},
                             {QStringLiteral("StartTi"), F::DateTime},
                             {QStringLiteral("FinishTi"), F::DateTime},
                             {QStringLiteral("DurationTi"), F::Time},
                             {QStringLiteral("Onset"), F::Integer},
                             {QStringLiteral("Low"), F::Integer},
                             {QStringLiteral("PrLo"), F::Integer},
                             {QStringLiteral("PrHi"), F::Integer}},
                            {},
                            false};
    return t;
}

const TableDef &curePrtTmp()
{
    static const TableDef t{QStringLiteral("CurePrt_tmp"),
                            {{QStringLiteral("ItemNo"), F::Integer},
                             {QStringLiteral("StarTime"), F::DateTime},
                             {QStringLiteral("Hr"), F::Integer}},
                            {},
                            false};
    return t;
}

const TableDef &cureInfoTmp()
{
    // The lambda appends two columns after the sixteen shared ones, so CureInfo_tmp has eighteen
    // fields, ending with FilterModeN and DeviceTypeN.
    static const TableDef t = [] {
        TableDef d{QStringLiteral("CureInfo_tmp"), cureInfoFields(), cureIndexes(QStringLiteral("CureInfo_tmp_"), true),
                   true};
        d.fields.push_back({QStringLiteral("FilterModeN"), F::String, 20});
        d.fields.push_back({QStringLiteral("DeviceTypeN"), F::String, 2});
        return d;
    }();
    return t;
}

const TableDef &ecgrTmp()
{
    static const TableDef t{QStringLiteral("ECGR_tmp"),
                            {{QStringLiteral("ItemNo"), F::Integer},
                             {QStringLiteral("RWave"), F::Integer},
                             {QStringLiteral("RWave_val"), F::Integer},
                             {QStringLiteral("RWave_val2"), F::Integer},
                             {QStringLiteral("Re"), F::Integer},
                             {QStringLiteral("Hr"), F::Integer},
                             {QStringLiteral("ST"), F::Integer},
                             {QStringLiteral("QRS"), F::Integer},
                             {QStringLiteral("ResultM"), F::String, 50}},
                            {{QStringLiteral("idxRWave"), QStringLiteral("idxRWave"), {QStringLiteral("RWave")}}},
                            true};
    return t;
}

const TableDef &arrTmp()
{
    static const TableDef t{QStringLiteral("Arr_tmp"),
                            {{QStringLiteral("PageNo"), F::Integer},
                             {QStringLiteral("ItemNo"), F::Integer},
                             {QStringLiteral("RbTime"), F::DateTime},
                             {QStringLiteral("RWave"), F::Integer},
                             {QStringLiteral("RWave_val"), F::Integer},
                             {QStringLiteral("Re"), F::Integer},
                             {QStringLiteral("Hr"), F::Integer},
                             {QStringLiteral("ST"), F::Integer},
                             {QStringLiteral("QRS"), F::Integer},
                             {QStringLiteral("ResultM"), F::String, 50}},
                            {{QStringLiteral("idxRbTime"), QStringLiteral("idxRbTime"), {QStringLiteral("RbTime")}}},
                            true};
    return t;
}

const TableDef &totArrTmp()
{
    static const TableDef t{QStringLiteral("TotArr_tmp"),
                            {{QStringLiteral("ItemNo"), F::Integer},
                             {QStringLiteral("Re"), F::Integer},
                             {QStringLiteral("ResultM"), F::String, 50},
                             {QStringLiteral("ReCount"), F::Integer}},
                            {{QStringLiteral("idxRe"), QStringLiteral("idxRe"), {QStringLiteral("Re")}}},
                            true};
    return t;
}

// The list holds the eight tables in this fixed order, and the pointers stay valid because each
// table is a static.
std::vector<const TableDef *> allTables()
{
    return {&patientTable(),   &cureInfoTable(), &cureInfoTmp(), &curePrtTmp(),
            &eventInfoTable(), &ecgrTmp(),       &arrTmp(),      &totArrTmp()};
}

// Lookup ignores case, and a name not in allTables gives nullptr.
const TableDef *table(const QString &name)
{
    for (const TableDef *t : allTables())
        if (t->name.compare(name, Qt::CaseInsensitive) == 0)
            return t;
    return nullptr;
}

} // namespace schema
} // namespace mirvale
