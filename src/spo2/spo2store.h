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

} // namespace mirvale
