#pragma once

#include "common/programdir.h"

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <functional>
#include <vector>

namespace mirvale {

// A sub-command of mirvale-cli: it gets the program directory, its own arguments (after the
// command words), and the two output streams; it returns the exit code.
using CliHandler = std::function<int(const ProgramDir &, const QStringList &, QTextStream &, QTextStream &)>;

struct CliCommand
{
    QString name;  // one or two words: "init", "patient add"
    QString usage; // arguments after the name
    QString help;  // one line
    CliHandler run;
};

const std::vector<CliCommand> &cliCommands();

// Runs mirvale-cli with its full argument list (program name first).
int runCli(const QStringList &arguments, const QString &executableDir, QTextStream &out, QTextStream &err);

// Argument helpers for the commands.
class CliArgs
{
public:
    explicit CliArgs(const QStringList &args);
    // The value of "--name VALUE" or "--name=VALUE"; `found` tells whether it was given.
    QString option(const QString &name, bool *found = nullptr) const;
    bool flag(const QString &name) const;
    QStringList positional() const { return m_positional; }
    // Options that were given but not asked for: for "unknown option" messages.
    QStringList unknown(const QStringList &known) const;
    // "--name yyyy-MM-dd HH:mm:ss" as a day count (value untouched when not given); false with
    // a message on `err` when the value is not such a date-time.
    bool dateTimeOption(const QString &name, double *value, bool *given, QTextStream &err) const;

private:
    QStringList m_args;
    QStringList m_positional;
};

} // namespace mirvale
