#pragma once

// Runs mirvale-cli (MIRVALE_CLI_EXE, defined by the test's build target) on a program directory
// and keeps what it printed.
#include "common/programdir.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace mirvale::test {

struct Run
{
    int code = -1;
    QString out;
    QString err;
};

inline Run cli(const ProgramDir &dir, const QStringList &args, int timeoutMs = 120000,
               const QString &workingDir = QString())
{
    QProcess p;
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    p.start(QStringLiteral(MIRVALE_CLI_EXE), QStringList{QStringLiteral("--home"), dir.root()} + args);
    p.waitForFinished(timeoutMs);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// The bytes of a file; empty when it cannot be read.
inline QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace mirvale::test
