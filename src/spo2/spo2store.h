#pragma once

#include "common/expected.h"
#include "spo2/spo2analysis.h"

#include <QString>
#include <vector>

namespace mirvale {

class Database;

// What a run of the event analysis leaves behind: the rows of EventInfo_Table and the two
// diagnostic files. Each step either completes or leaves what was there before.

inline constexpr const char *kReportSeFile = "reportSE.csv";
inline constexpr const char *kReportPeFile = "reportPE.csv";

// Empties EventInfo_Table and inserts one row per kept SE event, all in one transaction. The
// number of rows stored, or the reason nothing changed.
Expected<int> storeSpo2Events(Database &db, int indexNo, const QString &name, const std::vector<Spo2EventRow> &rows);

// Writes reportPE.csv and then reportSE.csv into tempDir, creating it when missing; each file
// replaces the old one only once it is written completely. A directory that cannot be created
// gives "创建" + path + "失败！".
Expected<bool> writeSpo2Reports(const QString &tempDir, const Spo2DiagnosticFiles &files);

// The SpO2 and pulse-rate series of a record file as the SpO2 trend page takes them: per page,
// thirty readings a second apart from the page's place in the record (30 s per page after the
// record's start, the date-time of page 0). A file that cannot be read or holds no page is
// refused with its name.
Expected<Spo2Series> loadSpo2Series(const QString &recordPath, int mode);

} // namespace mirvale
