#pragma once

#include "common/programdir.h"

#include <QStringList>
#include <QTextStream>

namespace mirvale {

// record hrv --id CASEID --cure N [--from "yyyy-MM-dd HH:mm:ss" --to "yyyy-MM-dd HH:mm:ss"] --csv FILE
int cliRecordHrv(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err);

} // namespace mirvale
