#pragma once

#include <QString>

namespace mirvale {

// Chooses a log file among n numbered files dir/<prefix><k><suffix>, k = 0 .. n-1: the first
// that does not exist; when all exist, each file is copied over its predecessor (the oldest,
// k = 0, is lost) and the last one is reused. Returns the chosen path; the file is not created.
QString chooseRotatingLogFile(const QString &dir, const QString &prefix, const QString &suffix, int count);

} // namespace mirvale
