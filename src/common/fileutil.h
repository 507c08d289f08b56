#pragma once

#include <QString>

namespace mirvale {

// Deletes a directory with everything in it. True when it is gone afterwards.
bool removeTree(const QString &path);

// Copies source over target (an existing target is replaced) and gives the copy owner
// read/write permissions. False when the source is missing or the copy fails.
bool copyOverwrite(const QString &source, const QString &target, QString *error = nullptr);

// Copies through a temporary file beside the target and renames it into place, so that a
// crash never leaves a half-written file under the target's name.
bool copyAtomically(const QString &source, const QString &target, QString *error = nullptr);

// Creates the directory (and its parents) when missing.
bool ensureDirectory(const QString &path);

} // namespace mirvale
