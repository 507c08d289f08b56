#pragma once

#include <QString>

// Column names of the two tables that every subsystem reads. The database compares names
// without case, but the rows the program reads carry them as written here, so a row is always
// looked up with these constants.
namespace mirvale::col {

// Patient_Table
inline const QString Indexno = QStringLiteral("Indexno");
inline const QString CaseID = QStringLiteral("CaseID");
inline const QString Name = QStringLiteral("Name");
inline const QString Sex = QStringLiteral("Sex");
inline const QString SexN = QStringLiteral("SexN");
inline const QString Age = QStringLiteral("Age");
inline const QString Blood = QStringLiteral("Blood");
inline const QString Phone = QStringLiteral("Phone");
inline const QString Height = QStringLiteral("Height");
inline const QString Weight = QStringLiteral("Weight");
inline const QString Memo = QStringLiteral("Memo");

// CureInfo_Table (IndexNo refers to Patient_Table.Indexno)
inline const QString CureNo = QStringLiteral("CureNo");
inline const QString IndexNo = QStringLiteral("IndexNo");
inline const QString StarTime = QStringLiteral("StarTime");
inline const QString CLTime = QStringLiteral("CLTime");
inline const QString Mode = QStringLiteral("Mode");
inline const QString ModeName = QStringLiteral("ModeName");
inline const QString JH_reNo = QStringLiteral("JH_reNo");
inline const QString JH_re = QStringLiteral("JH_re");
inline const QString Hr = QStringLiteral("Hr");
inline const QString TFileName = QStringLiteral("TFileName");
inline const QString DeviceType = QStringLiteral("DeviceType");
inline const QString VersionType = QStringLiteral("VersionType");
inline const QString Spo2Idx = QStringLiteral("Spo2Idx");
inline const QString FilterMode = QStringLiteral("FilterMode");
inline const QString RecordType = QStringLiteral("RecordType");

} // namespace mirvale::col
