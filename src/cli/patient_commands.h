#pragma once

#include "common/programdir.h"

#include <QStringList>
#include <QTextStream>

namespace mirvale {

// mirvale-cli patient add --id ID --name NAME [--sex 0|1|2] [--age N] [--blood T] [--phone T]
// [--height N] [--weight N] [--memo T]: the patient editor's rules and messages, without the
// confirmation question.
int cliPatientAdd(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err);
// mirvale-cli patient list: one line per patient, the Patient_Table fields tab-separated.
int cliPatientList(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err);
// mirvale-cli patient delete --id ID: the patient, its records and its directory; when the
// last patient goes, ECGData starts afresh with an empty database.
int cliPatientDelete(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err);
// mirvale-cli patient export FILE [--overwrite]: the patient window's CSV export of all patients.
int cliPatientExport(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err);

} // namespace mirvale
