#pragma once

#include "common/programdir.h"

#include <QStringList>
#include <QTextStream>

namespace mirvale {

// report --id CASEID --cure N --kind wave|analysis|events|spo2|desat|all
//        (--pdf FILE | --jpg FILE [--page K] [--zoom PERCENT]) [--record-page P] [--timing]
// Needs a QGuiApplication (text is drawn); the program makes one for this command.
int cliReport(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err);

// Whether the command line asks for a command that paints text (and so needs Qt Gui).
bool cliNeedsGui(const QStringList &arguments);

} // namespace mirvale
