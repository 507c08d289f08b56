#pragma once

#include "common/programdir.h"
#include "common/writerlock.h"
#include "records/patientref.h"
#include "settings/languagepack.h"
#include "store/datamodule.h"

#include <QTextStream>
#include <memory>
#include <optional>

namespace mirvale {

// Whether a command writes below the program directory (and so must hold its writer lock) or
// only reads it.
enum class CliAccess { Read, Write };

// The program directory's writer lock for a writing command, after a short wait for another
// writer; prints the refusal naming the holder and returns nothing when it is taken.
std::unique_ptr<WriterLock> takeWriterLock(const ProgramDir &dir, QTextStream &err);

// Whether a command works on a clinic archive (PostgreSQL and the shared record store) as well
// as on the local database, or on the local database only (refused with the reason while the
// program directory is connected to a clinic archive).
enum class CliArchiveUse { LocalOnly, ClinicArchiveToo };

// What a command needs to work on the program directory: the language in force and the
// database brought to the current schema. Unlike the program start, it leaves the scratch
// directories as they are (a scan's record files stay in Tmpda for the next command).
struct CliSession
{
    // Declared first, so that it is released last.
    std::unique_ptr<WriterLock> lock;
    ProgramDir dir;
    LanguagePack lang;
    std::unique_ptr<DataModule> data;

    Database &db() { return data->db(); }
    // Opens the session; on failure prints the reason to err and returns nothing.
    // A writing session holds the writer lock until it ends. On a clinic archive `dir` names
    // the record store as its ECGData.
    static std::unique_ptr<CliSession> open(const ProgramDir &dir, QTextStream &err, CliAccess access,
                                            CliArchiveUse use = CliArchiveUse::LocalOnly);

    using Patient = PatientRef;
    // The patient with this ID (compared without case); prints the reason when there is none.
    std::optional<Patient> patient(const QString &caseId, QTextStream &err);
};

// "1,2,5" -> {1, 2, 5}; false for anything that is not a list of whole numbers.
bool parseNumberList(const QString &text, QList<int> *numbers);

} // namespace mirvale
