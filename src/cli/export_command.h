#pragma once

#include "common/programdir.h"

#include <QStringList>
#include <QTextStream>

namespace mirvale {

// export --id CASEID --cure N[,N...] --format edf|scp --out DIR [--anonymise [--pseudonym NAME]]
//        [--shift-dates DAYS] [--timing]
int cliExport(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err);

} // namespace mirvale
