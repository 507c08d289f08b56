#include "patients/patientsearch.h"

namespace mirvale {

namespace {

const QString kValue = QStringLiteral("value");

// Both sides through SQLite's upper(), so that they are compared in the same case.
QString containsCondition(SearchField field)
{
    return QStringLiteral(" where upper(%1) LIKE upper(:value) ESCAPE '\\'").arg(searchFieldName(field));
}

SqlStatement statement(const QString &head, SearchField field, const QString &value, const QString &tail)
{
    if (value.isEmpty())
        return {head + tail, {}};
    return {head + containsCondition(field) + tail, {{kValue, containsPattern(value)}}};
}

} // namespace

QString searchFieldName(SearchField field)
{
    return field == SearchField::CaseId ? QStringLiteral("CaseID") : QStringLiteral("Name");
}

SearchField searchFieldOf(int itemIndex)
{
    return itemIndex == 1 ? SearchField::CaseId : SearchField::Name;
}

QString containsPattern(const QString &value)
{
    QString escaped;
    escaped.reserve(value.size() + 2);
    escaped += QLatin1Char('%');
    for (const QChar c : value) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    escaped += QLatin1Char('%');
    return escaped;
}

SqlStatement patientWindowList(SearchField field, const QString &value)
{
    return statement(QStringLiteral("select * from patient_table"), field, value,
                     QStringLiteral(" order by Indexno ASC "));
}

SqlStatement patientWindowCount(SearchField field, const QString &value)
{
    return statement(QStringLiteral("select count(*) from patient_table"), field, value, QString());
}

SqlStatement findPatientList(SearchField field, const QString &value)
{
    return statement(QStringLiteral("select * from Patient_Table"), field, value,
                     QStringLiteral(" order by name ASC "));
}

SqlStatement findPatientCount(SearchField field, const QString &value)
{
    return statement(QStringLiteral("select count(*) from Patient_Table"), field, value, QStringLiteral(" "));
}

QString sortedByTitle(const QString &sql, const QString &fieldName)
{
    const QString upperSql = sql.toUpper();
    const QString field = fieldName.toUpper();
    const int order = upperSql.indexOf(QLatin1String("ORDER"));
    bool descending = false;
    if (order >= 0) {
        const QString orderPart = upperSql.mid(order, 100);
        descending = orderPart.contains(field) && upperSql.contains(QLatin1String("ASC"));
    }
    // The statement is kept as written up to ORDER, so that its parameter names stay.
    const QString head = order >= 0 ? sql.left(order) : sql + QLatin1Char(' ');
    return head + QStringLiteral(" Order By ") + fieldName +
           (descending ? QStringLiteral(" Desc") : QStringLiteral(" Asc"));
}

} // namespace mirvale
