#pragma once

#include "common/programdir.h"

#include <QStringList>
#include <QTextStream>

namespace mirvale {

// mirvale-cli scan [SOURCE]: the import dialog's scan without a window. Finds the storage
// (SOURCE, or the mounted removable volumes when it is left out), copies and parses its index,
// reads every record into Tmpda and prints one tab-separated line per record table entry:
// number, mode, identification, start, length in seconds, result code, heart rate, family,
// record type, filter mode, version, SpO2 flag. Exit 0; 1 after the usable records when the
// storage, its index or one of its files fails, when the index lists no record, or when a file's
// CRCs do not match (each such file named on standard error, with the index's file and line for
// an index fault); 2 for bad usage.
int cliScan(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err);

// mirvale-cli scp2txt SOURCE: the SCP text dump into tempESK/txt_tmp, without the question.
int cliScp2Txt(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err);

// mirvale-cli make-storage [options] DIR: writes a synthetic recorder storage.
int cliMakeStorage(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err);

} // namespace mirvale
