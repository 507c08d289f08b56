/*
 * Builds the SQL of the patient lists and counts as SqlStatement values. Each one has a select
 * head, an optional case-insensitive contains condition whose typed value only travels as the
 * bound :value parameter, and a sort field and order that text() appends when the statement runs.
 * sortedByTitle changes only the order part, so the where clause and its parameters survive every
 * re-sort.
 */
#include "patients/patientsearch.h"

namespace mirvale {

namespace {

const QString kValue = QStringLiteral("value");

// Both sides through SQLite's upper(), so that they are compared in the same case.
QString containsCondition(SearchField field)
{
    // Only searchFieldName's result enters the SQL text, so the column is always CaseID or Name.
    return QStringLiteral(" where upper(%1) LIKE upper(:value) ESCAPE '\\'").arg(searchFieldName(field));
}

SqlStatement statement(const QString &head, SearchField field, const QString &value, const QString &orderField = {})
{
    SqlStatement st;
    st.sql = head;
    st.orderField = orderField;
    // An empty value adds neither the condition nor the parameter, so every row is selected.
    if (!value.isEmpty()) {
        st.sql += containsCondition(field);
        st.params.insert(kValue, containsPattern(value));
    }
    return st;
}

QString selectOf(const QStringList &columns, const QString &table)
{
    return QStringLiteral("select ") + columns.join(QStringLiteral(", ")) + QStringLiteral(" from ") + table;
}

} // namespace

QString searchFieldName(SearchField field)
{
    return field == SearchField::CaseId ? QStringLiteral("CaseID") : QStringLiteral("Name");
}

SearchField searchFieldOf(int itemIndex)
{
    // Any index other than 1, -1 for no selection included, searches Name.
    return itemIndex == 1 ? SearchField::CaseId : SearchField::Name;
}

QString containsPattern(const QString &value)
{
    QString escaped;
    escaped.reserve(value.size() + 2);
    escaped += QLatin1Char('%');
    for (const QChar c : value) {
        // With "\" as the escape character, "5%_a\" becomes "%5\%\_a\\%".
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    escaped += QLatin1Char('%');
    return escaped;
}

QString SqlStatement::text() const
{
    // A statement on patient_table sorted by Indexno descending runs as "select * from
    // patient_table Order By Indexno Desc".
    if (orderField.isEmpty())
        return sql;
    return sql + QStringLiteral(" Order By ") + orderField +
           (order == Qt::DescendingOrder ? QStringLiteral(" Desc") : QStringLiteral(" Asc"));
}

SqlStatement allPatientsList()
{
    return {QStringLiteral("select * from Patient_Table"), {}, QStringLiteral("Indexno"), Qt::AscendingOrder};
}

SqlStatement recordList(const QStringList &columns)
{
    return {selectOf(columns, QStringLiteral("CureInfo_tmp")), {}, QStringLiteral("StarTime"), Qt::DescendingOrder};
}

SqlStatement noRecordList(const QStringList &columns)
{
    // Binds indexno to -1 and has no order field.
    return {selectOf(columns, QStringLiteral("CureInfo_tmp")) + QStringLiteral(" where indexno=:indexno"),
            {{QStringLiteral("indexno"), -1}},
            {},
            Qt::AscendingOrder};
}

SqlStatement patientWindowList(SearchField field, const QString &value)
{
    return statement(QStringLiteral("select * from patient_table"), field, value, QStringLiteral("Indexno"));
}

SqlStatement patientWindowCount(SearchField field, const QString &value)
{
    return statement(QStringLiteral("select count(*) from patient_table"), field, value);
}

SqlStatement findPatientList(SearchField field, const QString &value)
{
    return statement(QStringLiteral("select * from Patient_Table"), field, value, QStringLiteral("name"));
}

SqlStatement findPatientCount(SearchField field, const QString &value)
{
    return statement(QStringLiteral("select count(*) from Patient_Table"), field, value);
}

SqlStatement sortedByTitle(const SqlStatement &statement, const QString &fieldName)
{
    SqlStatement sorted = statement;
    // Field names are compared case-insensitively. Starting from a list by Indexno ascending, a
    // click on Indexno sorts descending, the next click ascending again, and a click on Name sorts
    // by Name ascending.
    const bool ascendingByIt =
        statement.orderField.compare(fieldName, Qt::CaseInsensitive) == 0 && statement.order == Qt::AscendingOrder;
    sorted.orderField = fieldName;
    sorted.order = ascendingByIt ? Qt::DescendingOrder : Qt::AscendingOrder;
    return sorted;
}

} // namespace mirvale
