#pragma once

#include <QString>
#include <QVariantMap>
#include <Qt>

namespace mirvale {

// A select with its bound parameters (the text never holds a typed value) and its sort order,
// kept apart so that a new order never edits the text.
struct SqlStatement
{
    QString sql; // select ... [where ...], without ORDER BY
    QVariantMap params;
    QString orderField; // empty: unsorted
    Qt::SortOrder order = Qt::AscendingOrder;

    // The statement as it runs.
    QString text() const;
};

// The patient window's list of all patients by Indexno, and the record list of the patient
// window (CureInfo_tmp, newest first), or the same list kept empty.
SqlStatement allPatientsList();
SqlStatement recordList(const QStringList &columns);
SqlStatement noRecordList(const QStringList &columns);

// The search fields: item 0 of the field list searches Name, item 1 CaseID.
enum class SearchField { Name = 0, CaseId = 1 };
QString searchFieldName(SearchField field);
SearchField searchFieldOf(int itemIndex);

// "%value%" for LIKE with "\" as the escape character: "%", "_" and "\" in the value are
// matched literally.
QString containsPattern(const QString &value);

// The patient window's list and count: the patients whose field contains the value in any
// case, by Indexno; every patient for an empty value.
SqlStatement patientWindowList(SearchField field, const QString &value);
SqlStatement patientWindowCount(SearchField field, const QString &value);

// The find-patient window's list and count, by name.
SqlStatement findPatientList(SearchField field, const QString &value);
SqlStatement findPatientCount(SearchField field, const QString &value);

// A click on a column title: the statement re-sorted by that field. The first click sorts
// ascending; a click on the field the statement is already sorted by ascending sorts
// descending, and the next ascending again.
SqlStatement sortedByTitle(const SqlStatement &statement, const QString &fieldName);

} // namespace mirvale
