#pragma once

// Runs mirvale-cli (MIRVALE_CLI_EXE, defined by the test's build target) on a program directory,
// or another program, and keeps what it printed.
//
// A run that is still going at the end of its time (it is killed then), that ends by a signal or
// that does not start fails the running test at once, with its command line: whatever the caller
// reads afterwards, such a run cannot pass for a success. Its code is then kNoExitCode, which no
// command exits with.
#include "common/programdir.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace mirvale::test {

constexpr int kNoExitCode = -1;
constexpr int kDefaultTimeoutMs = 120000;

struct Run
{
    int code = kNoExitCode;
    QString out;
    QString err;
    QString command;         // the command line, for messages
    bool timedOut = false;   // still running at the end of its time, and killed
    bool crashed = false;    // ended by a signal
    bool notStarted = false; // the program could not be started
    int signalNumber = 0;    // the signal that ended it, when crashed
    int timeoutMs = 0;       // the time it had

    // The program ended by itself with an exit code.
    bool finished() const { return !timedOut && !crashed && !notStarted; }
    // How the run ended, with its command line and the end of its error output.
    QString what() const
    {
        QString how;
        if (timedOut)
            how = QStringLiteral("still running after %1 s, killed").arg(timeoutMs / 1000.0);
        else if (crashed)
            how = QStringLiteral("ended by signal %1").arg(signalNumber);
        else if (notStarted)
            how = QStringLiteral("could not be started");
        else
            how = QStringLiteral("exited with %1").arg(code);
        QString text = command + QStringLiteral(": ") + how;
        if (!err.trimmed().isEmpty())
            text += QStringLiteral("; it printed: ") + err.trimmed().right(2000);
        return text;
    }
};

// How a program is run: its time, working directory, environment and file-size limit.
struct RunOptions
{
    int timeoutMs = kDefaultTimeoutMs;
    QString workingDir;
    QHash<QString, QString> setEnv; // added to (or replacing in) the test's own environment
    QStringList unsetEnv;           // taken out of it
    qint64 fileSizeLimit = 0;       // > 0: writes beyond it fail with EFBIG, as on a full disk

    RunOptions &withTimeout(int ms)
    {
        timeoutMs = ms;
        return *this;
    }
    RunOptions &inDirectory(const QString &dir)
    {
        workingDir = dir;
        return *this;
    }
    RunOptions &withEnv(const QString &name, const QString &value)
    {
        setEnv.insert(name, value);
        return *this;
    }
    RunOptions &withoutEnv(const QString &name)
    {
        unsetEnv << name;
        return *this;
    }
    RunOptions &withFileSizeLimit(qint64 bytes)
    {
        fileSizeLimit = bytes;
        return *this;
    }
};

// The command line of a process as a shell would take it back: the program and its
// arguments, quoted where needed.
inline QString commandLine(const QProcess &p)
{
    QStringList words{p.program()};
    for (const QString &a : p.arguments()) {
        const bool plain = !a.isEmpty() && !a.contains(QLatin1Char(' ')) && !a.contains(QLatin1Char('\'')) &&
                           !a.contains(QLatin1Char('"')) && !a.contains(QLatin1Char('\n'));
        words << (plain ? a
                        : QLatin1Char('\'') + QString(a).replace(QLatin1Char('\''), QStringLiteral("'\\''")) +
                              QLatin1Char('\''));
    }
    return words.join(QLatin1Char(' '));
}

// Starts `program` in `p` with the options; finish() then waits for it.
inline void start(QProcess &p, const QString &program, const QStringList &args, const RunOptions &options = {})
{
    if (!options.workingDir.isEmpty())
        p.setWorkingDirectory(options.workingDir);
    if (!options.setEnv.isEmpty() || !options.unsetEnv.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (auto it = options.setEnv.cbegin(); it != options.setEnv.cend(); ++it)
            env.insert(it.key(), it.value());
        for (const QString &name : options.unsetEnv)
            env.remove(name);
        p.setProcessEnvironment(env);
    }
    if (options.fileSizeLimit > 0) {
        const qint64 limit = options.fileSizeLimit;
        p.setChildProcessModifier([limit] {
            ::signal(SIGXFSZ, SIG_IGN);
            struct rlimit l;
            l.rlim_cur = static_cast<rlim_t>(limit);
            l.rlim_max = static_cast<rlim_t>(limit);
            ::setrlimit(RLIMIT_FSIZE, &l);
        });
    }
    p.start(program, args);
}

// The arguments of a mirvale-cli command on a program directory.
inline QStringList cliArgs(const ProgramDir &dir, const QStringList &args)
{
    return QStringList{QStringLiteral("--home"), dir.root()} + args;
}

inline void startCli(QProcess &p, const ProgramDir &dir, const QStringList &args, const RunOptions &options = {})
{
    start(p, QStringLiteral(MIRVALE_CLI_EXE), cliArgs(dir, args), options);
}

// Waits for a started process for up to `timeoutMs`; kills it when it is still running then.
// A run that did not end by itself with an exit code fails the running test here.
inline Run finish(QProcess &p, int timeoutMs = kDefaultTimeoutMs)
{
    Run r;
    r.command = commandLine(p);
    r.timeoutMs = timeoutMs;
    if (p.state() != QProcess::NotRunning && !p.waitForFinished(timeoutMs) && p.state() != QProcess::NotRunning) {
        r.timedOut = true;
        p.kill();
        p.waitForFinished(30000);
    } else if (p.error() == QProcess::FailedToStart) {
        r.notStarted = true;
    } else if (p.exitStatus() == QProcess::CrashExit) {
        r.crashed = true;
        r.signalNumber = p.exitCode();
    } else {
        r.code = p.exitCode();
    }
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    if (!r.finished())
        QTest::qFail(qPrintable(r.what()), __FILE__, __LINE__);
    return r;
}

inline Run run(const QString &program, const QStringList &args, const RunOptions &options = {})
{
    QProcess p;
    start(p, program, args, options);
    return finish(p, options.timeoutMs);
}

inline Run cli(const ProgramDir &dir, const QStringList &args, const RunOptions &options = {})
{
    return run(QStringLiteral(MIRVALE_CLI_EXE), cliArgs(dir, args), options);
}

// The bytes of a file; empty when it cannot be read.
inline QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace mirvale::test
