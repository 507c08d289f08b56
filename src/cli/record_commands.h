#pragma once

#include "common/programdir.h"

#include <QStringList>
#include <QTextStream>

namespace mirvale {

// import --id CASEID SOURCE [--records N,N,...]
int cliImport(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err);
// record list [--id CASEID]
int cliRecordList(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err);
// record delete --id CASEID --cure N[,N...]
int cliRecordDelete(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err);
// record view --id CASEID --cure N [--page P] [--png FILE]
int cliRecordView(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err);
// backup --id CASEID --cure N[,N...] --dir DIR
int cliBackup(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err);
// restore --id CASEID FILE...
int cliRestore(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err);

} // namespace mirvale
