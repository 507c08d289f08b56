/*
 * Finds the directory a run works in and builds its working paths. resolve() picks the root from
 * the command line, the environment or the executable's directory. For an installed program it
 * switches to the per-user data directory after seeding it from the installation. Every path is
 * the cleaned absolute root joined with a relative name, except that ecgData() and patientDir()
 * follow a record store when one is set.
 */
#include "common/programdir.h"

#include "common/fileutil.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

namespace mirvale {

// A relative root is made absolute against the current directory, and cleanPath removes "." and
// ".." parts and a trailing slash.
ProgramDir::ProgramDir(const QString &root) : m_root(QDir::cleanPath(QFileInfo(root).absoluteFilePath())) {}

ProgramDir ProgramDir::resolve(const QStringList &arguments, const QString &executableDir)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        // The first home option wins; a "--home" with no value after it is passed over and the
        // search goes on.
        if (arg == QLatin1String("--home") && i + 1 < arguments.size())
            return ProgramDir(arguments.at(i + 1));
        // mid(7) drops the seven characters of "--home=": "--home=/data/x" gives /data/x.
        if (arg.startsWith(QLatin1String("--home=")))
            return ProgramDir(arg.mid(7));
    }
    const QString env = qEnvironmentVariable("MIRVALE_HOME");
    // An empty MIRVALE_HOME counts as unset.
    if (!env.isEmpty())
        return ProgramDir(env);
    if (isInstalled(executableDir)) {
        const ProgramDir user(userDataRoot());
        QString error;
        // A failed seed is reported on standard error, but the run still uses the user directory.
        if (!seedFromInstallation(executableDir, user, &error))
            QTextStream(stderr) << "mirvale: " << error << "\n";
        return user;
    }
    return ProgramDir(executableDir);
}

bool ProgramDir::isInstalled(const QString &executableDir)
{
    const QFileInfo dir(executableDir);
    // A directory that does not exist counts as installed only when the marker file is found.
    return QFileInfo::exists(executableDir + QStringLiteral("/mirvale.installed")) ||
           (dir.isDir() && !dir.isWritable());
}

QString ProgramDir::userDataRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/mirvale");
}

bool ProgramDir::seedFromInstallation(const QString &installDir, const ProgramDir &userDir, QString *error)
{
    if (!ensureDirectory(userDir.lan())) {
        if (error)
            *error = QStringLiteral("cannot create ") + QDir::toNativeSeparators(userDir.lan());
        return false;
    }
    struct Item
    {
        QString relative;
        bool keepUsers; // a settings file: laid down once, then the user's
    };
    // The two fixed items are always considered; the installation's lan directory adds each .ini
    // and .pdf file found there, with para.ini and BTD.ini matched without regard to case.
    std::vector<Item> items{{QStringLiteral("testmirvale"), false}, {QStringLiteral("lan/tethra"), false}};
    const QDir installLan(installDir + QStringLiteral("/lan"));
    for (const QString &name : installLan.entryList({QStringLiteral("*.ini"), QStringLiteral("*.pdf")}, QDir::Files)) {
        const bool settings = name.compare(QLatin1String("para.ini"), Qt::CaseInsensitive) == 0 ||
                              name.compare(QLatin1String("BTD.ini"), Qt::CaseInsensitive) == 0;
        items.push_back({QStringLiteral("lan/") + name, settings});
    }
    for (const Item &item : items) {
        const QFileInfo source(installDir + QLatin1Char('/') + item.relative);
        const QFileInfo target(userDir.path(item.relative));
        if (!source.isFile())
            continue;
        // A settings file is copied only when missing; any other file also when the user's copy is
        // older than the installed one.
        if (target.exists() && (item.keepUsers || target.lastModified() >= source.lastModified()))
            continue;
        if (!copyOverwrite(source.absoluteFilePath(), target.absoluteFilePath(), error))
            return false;
        // The copy carries the installed file's time: a later installation is newer than it,
        // while a file the program changed since (a language file's date formats) is not.
        QFile copy(target.absoluteFilePath());
        // Setting the time needs the file open; when that fails the copy keeps the time of the
        // copy itself.
        if (copy.open(QIODevice::ReadWrite))
            copy.setFileTime(source.lastModified(), QFileDevice::FileModificationTime);
    }
    return true;
}

QStringList ProgramDir::withoutHomeOption(const QStringList &arguments)
{
    QStringList out;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg == QLatin1String("--home")) {
            // Skips the value after "--home" as well.
            ++i;
            continue;
        }
        if (arg.startsWith(QLatin1String("--home=")))
            continue;
        out << arg;
    }
    return out;
}

QString ProgramDir::path(const QString &relative) const
{
    return m_root + QLatin1Char('/') + relative;
}

QString ProgramDir::patientDir(const QString &caseId) const
{
    return ecgData() + QLatin1Char('/') + caseId;
}

} // namespace mirvale
