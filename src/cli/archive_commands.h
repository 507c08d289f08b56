#pragma once

#include "common/programdir.h"

#include <QStringList>
#include <QTextStream>

namespace mirvale {

// mirvale-cli archive connect URL --store PATH: checks the URL (no password in it), the record
// store directory and the connection, creates the schema on an empty archive, and only then
// writes the choice to archive.ini.
int cliArchiveConnect(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err);
// mirvale-cli archive status: the archive in use, where it is, and its schema version.
int cliArchiveStatus(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err);
// mirvale-cli archive disconnect: back to the program directory's own database.
int cliArchiveDisconnect(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err);
// mirvale-cli archive upgrade [--backup DIR]: brings a clinic archive of an older schema to this
// program's, after backing up its rows.
int cliArchiveUpgrade(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err);

} // namespace mirvale
