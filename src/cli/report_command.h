#pragma once

#include "common/expected.h"
#include "common/programdir.h"
#include "reports/reportcontent.h"

#include <QStringList>
#include <QTextStream>

namespace mirvale {

struct CliSession;

// report --id CASEID --cure N --kind wave|analysis|events|spo2|desat|all
//        (--pdf FILE | --jpg FILE [--page K] [--zoom PERCENT] | --dicom FILE) [--record-page P] [--timing]
// Needs a QGuiApplication (text is drawn); the program makes one for this command.
int cliReport(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err);

// Writes the report of a record as a DICOM Encapsulated PDF in the study of the record's
// waveform export; the number of report pages.
Expected<int> writeReportDicom(CliSession &session, const ProgramDir &dir, int indexNo, int cureNo, ReportKind kind,
                               int recordPage, const QString &target);

// Whether the command line asks for a command that paints text (and so needs Qt Gui).
bool cliNeedsGui(const QStringList &arguments);

} // namespace mirvale
