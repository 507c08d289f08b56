#pragma once

#include "common/programdir.h"

#include <QStringList>
#include <QTextStream>

namespace mirvale {

// receive --id CASEID --port PATH [--seconds N]
int cliReceive(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err);

} // namespace mirvale
