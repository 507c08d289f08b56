/*
 * Finds the manual PDF for a language in the lan directory, falling back to the English one, and
 * copies it over a fixed working copy that callers open. prepare calls choose, so a missing manual
 * and a failed copy come back as different Failure problems.
 */
#include "settings/manualfile.h"

#include "common/fileutil.h"

#include <QFile>
#include <QFileInfo>

namespace mirvale {

QString ManualFile::choose(int language) const
{
    const QString english = m_dir.lanFile(QStringLiteral("Mirvale_Manual_EN.pdf"));
    QString chosen = english;
    if (language == 1)
        chosen = m_dir.lanFile(QStringLiteral("Mirvale_Manual_CN.pdf"));
    else if (language == 3)
        chosen = m_dir.lanFile(QStringLiteral("Mirvale_Manual_TW.pdf"));
    // Language 3 without its _TW.pdf gets the English manual; if that is absent too, the result is
    // empty.
    if (!QFileInfo(chosen).isFile())
        chosen = english;
    return QFileInfo(chosen).isFile() ? chosen : QString();
}

Expected<QString, ManualFile::Failure> ManualFile::prepare(int language) const
{
    const QString source = choose(language);
    if (source.isEmpty())
        return Failure{Problem::NotFound, QString()};
    QString error;
    if (!copyAtomically(source, workingCopy(), &error))
        return Failure{Problem::CopyFailed, error};
    // A plain document: owner read/write, read for the others, never executable.
    QFile::setPermissions(workingCopy(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return workingCopy();
}

} // namespace mirvale
