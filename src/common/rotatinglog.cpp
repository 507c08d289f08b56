/*
 * Picks the next of a fixed ring of numbered log files, shifting the older ones down when every
 * slot is taken.
 */
#include "common/rotatinglog.h"

#include "common/fileutil.h"

#include <QDir>
#include <QFileInfo>

namespace mirvale {

QString chooseRotatingLogFile(const QString &dir, const QString &prefix, const QString &suffix, int count)
{
    auto nameOf = [&](int k) { return QDir(dir).filePath(prefix + QString::number(k) + suffix); };
    for (int k = 0; k < count; ++k)
        if (!QFileInfo::exists(nameOf(k)))
            return nameOf(k);
    // With count 3 and all three present, file 1 is copied over 0, file 2 over 1, and file 2's
    // path is returned.
    for (int k = 1; k < count; ++k)
        copyOverwrite(nameOf(k), nameOf(k - 1));
    return nameOf(count - 1);
}

} // namespace mirvale
