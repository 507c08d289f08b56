#pragma once

#include "common/programdir.h"

#include <QStringList>
#include <QTextStream>

namespace mirvale {

// send --id CASEID --cure N[,N...] --to AET@HOST:PORT [--calling AET] [--report KIND] [--timeout S]
// Sends the DICOM waveform of each record (and with --report its report as an Encapsulated PDF
// in the same study) to a PACS with C-STORE; one line per object: "stored" or "failed" with the
// record, the SOP instance UID and the reason.
int cliSend(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err);

} // namespace mirvale
