#include "store/schemaupdate.h"

#include "store/archiveschema.h"

namespace mirvale {

namespace {

bool sameField(const FieldDef &a, const FieldDef &b)
{
    if (a.name.compare(b.name, Qt::CaseInsensitive) != 0 || a.type != b.type)
        return false;
    const bool sized = a.type == FieldType::String || a.type == FieldType::WideString;
    return !sized || a.size == b.size;
}

const FieldDef *findField(const std::vector<FieldDef> &fields, const QString &name)
{
    for (const FieldDef &f : fields)
        if (f.name.compare(name, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

} // namespace

bool SchemaUpdate::step(const QStringList &sql)
{
    Transaction tx(m_db);
    if (!tx.isActive()) {
        m_error = m_db.lastError();
        return false;
    }
    for (const QString &statement : sql) {
        if (!m_db.exec(statement)) {
            m_error = m_db.lastError();
            return false;
        }
    }
    if (!tx.commit()) {
        m_error = m_db.lastError();
        return false;
    }
    m_statements << sql;
    return true;
}

bool SchemaUpdate::createIfAbsent(const TableDef &table)
{
    if (m_db.tableExists(table.name))
        return true;
    QStringList sql{createTableSql(table)};
    for (const IndexDef &index : table.indexes)
        sql << createIndexSql(table, index);
    return step(sql);
}

bool SchemaUpdate::recreate(const TableDef &table)
{
    QStringList sql;
    if (m_db.tableExists(table.name))
        sql << QStringLiteral("DROP TABLE %1").arg(table.name);
    sql << createTableSql(table);
    for (const IndexDef &index : table.indexes)
        sql << createIndexSql(table, index);
    return step(sql);
}

bool SchemaUpdate::addMissingIndexes(const TableDef &table)
{
    const QStringList present = m_db.indexNames(table.name);
    for (const IndexDef &index : table.indexes) {
        if (present.contains(index.name, Qt::CaseInsensitive))
            continue;
        if (!step({createIndexSql(table, index)}))
            return false;
    }
    return true;
}

// True when the table's leading columns are exactly the definition's fields, in order, with
// their types and sizes.
bool SchemaUpdate::conforms(const TableDef &table)
{
    const std::vector<FieldDef> current = m_db.fields(table.name);
    if (current.size() < table.fields.size())
        return false;
    for (size_t i = 0; i < table.fields.size(); ++i)
        if (!sameField(current[i], table.fields[i]))
            return false;
    return true;
}

// Re-creates the table with the current definition and copies every row: floats are converted
// from text (an empty text becomes NULL), other values are kept as they are. Columns that the
// definition does not know are kept behind the known ones.
bool SchemaUpdate::rebuild(const TableDef &table)
{
    const std::vector<FieldDef> current = m_db.fields(table.name);
    TableDef target = table;
    for (const FieldDef &f : current)
        if (!table.field(f.name))
            target.fields.push_back(f);

    QStringList into, from;
    for (const FieldDef &f : target.fields) {
        const FieldDef *old = findField(current, f.name);
        if (!old)
            continue;
        into << f.name;
        if (f.type == FieldType::Float && old->type != FieldType::Float)
            from << QStringLiteral("CASE WHEN %1 IS NULL OR TRIM(%1) = '' THEN NULL ELSE CAST(TRIM(%1) AS REAL) END")
                        .arg(f.name);
        else
            from << f.name;
    }
    const QString temp = table.name + QStringLiteral("_rebuild");
    TableDef tempDef = target;
    tempDef.name = temp;
    QStringList sql;
    if (m_db.tableExists(temp))
        sql << QStringLiteral("DROP TABLE %1").arg(temp);
    sql << createTableSql(tempDef);
    sql << QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4 ORDER BY rowid")
               .arg(temp, into.join(QStringLiteral(", ")), from.join(QStringLiteral(", ")), table.name);
    sql << QStringLiteral("DROP TABLE %1").arg(table.name);
    sql << QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(temp, table.name);
    for (const IndexDef &index : table.indexes)
        sql << createIndexSql(table, index);
    return step(sql);
}

bool SchemaUpdate::updatePatientTable()
{
    const TableDef &t = schema::patientTable();
    if (!createIfAbsent(t))
        return false;
    std::vector<FieldDef> current = m_db.fields(t.name);
    if (findField(current, QStringLiteral("Hight")) && !findField(current, QStringLiteral("Height"))) {
        if (!step({QStringLiteral("ALTER TABLE Patient_Table RENAME COLUMN Hight TO Height")}))
            return false;
    }
    if (!addMissingIndexes(t))
        return false;
    // Age, Height and Weight held as text in older files; a missing field is added by the rebuild.
    if (!conforms(t) && !rebuild(t))
        return false;
    return true;
}

bool SchemaUpdate::updateCureInfoTable()
{
    const TableDef &t = schema::cureInfoTable();
    if (!createIfAbsent(t))
        return false;
    for (const char *name : {"VersionType", "Spo2Idx", "FilterMode", "RecordType"}) {
        const QString field = QLatin1String(name);
        if (findField(m_db.fields(t.name), field))
            continue;
        if (!step({QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(t.name, field, sqlType(*t.field(field)))}))
            return false;
    }
    // A VersionType of another width, or fields in another order: rebuilt in one step.
    if (!conforms(t) && !rebuild(t))
        return false;
    return addMissingIndexes(t);
}

// The schema version in the file's header (PRAGMA user_version), as a clinic archive keeps it in
// its version table.
bool SchemaUpdate::stampVersion()
{
    if (m_db.exec(QStringLiteral("PRAGMA user_version = %1").arg(kArchiveSchemaVersion)))
        return true;
    m_error = m_db.lastError();
    return false;
}

bool SchemaUpdate::run(QString *error)
{
    m_statements.clear();
    m_error.clear();
    // A database of a newer schema (a newer program's) is left alone: this program would
    // write rows that program cannot read.
    const int version = m_db.scalar(QStringLiteral("PRAGMA user_version")).toInt();
    if (version > kArchiveSchemaVersion) {
        if (error)
            *error = QStringLiteral("the database has schema version %1, newer than this program's version %2: it "
                                    "was written by a newer program; install that version (nothing was changed)")
                         .arg(version)
                         .arg(kArchiveSchemaVersion);
        return false;
    }
    const bool ok = updatePatientTable() && updateCureInfoTable() && recreate(schema::cureInfoTmp()) &&
                    createIfAbsent(schema::curePrtTmp()) && createIfAbsent(schema::eventInfoTable()) &&
                    recreate(schema::ecgrTmp()) && recreate(schema::arrTmp()) && recreate(schema::totArrTmp()) &&
                    (version == kArchiveSchemaVersion || stampVersion());
    if (!ok && error)
        *error = m_error;
    return ok;
}

} // namespace mirvale
