#include "common/programdir.h"

#include <QDir>
#include <QFileInfo>

namespace mirvale {

ProgramDir::ProgramDir(const QString &root) : m_root(QDir::cleanPath(QFileInfo(root).absoluteFilePath())) {}

ProgramDir ProgramDir::resolve(const QStringList &arguments, const QString &executableDir)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg == QLatin1String("--home") && i + 1 < arguments.size())
            return ProgramDir(arguments.at(i + 1));
        if (arg.startsWith(QLatin1String("--home=")))
            return ProgramDir(arg.mid(7));
    }
    const QString env = qEnvironmentVariable("MIRVALE_HOME");
    if (!env.isEmpty())
        return ProgramDir(env);
    return ProgramDir(executableDir);
}

QStringList ProgramDir::withoutHomeOption(const QStringList &arguments)
{
    QStringList out;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg == QLatin1String("--home")) {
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
