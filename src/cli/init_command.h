#pragma once

#include "common/programdir.h"

#include <QStringList>
#include <QTextStream>

namespace mirvale {

// mirvale-cli init: the data-store start-up without a window, and tempESK as the main window's
// first showing makes it.
int cliInit(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err);

} // namespace mirvale
