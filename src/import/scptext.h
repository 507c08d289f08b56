#pragma once

#include "common/programdir.h"
#include "import/importerror.h"
#include "import/scpfile.h"
#include "import/storage.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace mirvale {

// The service dump of a recorder storage: every SCP-ECG file as a readable text file
// tempESK/txt_tmp/test<n>.txt, for a technician. Nothing is imported.

struct TextDumpPlan
{
    ImportStatus status; // ok, or why the dump cannot start
    QString root;        // the storage root
    StorageIndex index;  // parsed from tempESK/readme.txt
    ReaderKind kind = ReaderKind::TypeB;
    // The file count the question and the final message name: type B the last file number,
    // type D the last file number + 1 (type D numbers start at 0).
    int announcedFiles = 0;

    // "Are sure to read the ... SCP files (Device B) to textfiles ?" and the type D form.
    QString question() const;
};

struct TextDumpOutcome
{
    ImportStatus status; // ok, or the fault that stopped the dump (files written so far remain)
    int filesWritten = 0;
    QString outputDir;
    QString message; // "<n> textfiles have been written to directory <program dir>/tempESK/txt_tmp"
};

using TextDumpProgressFn = std::function<void(int fileNumber, int totalFiles)>;

// Checks the root, copies its readme.txt to tempESK/readme.txt and parses the copy.
TextDumpPlan prepareTextDump(const ProgramDir &dir, const QString &root);
// Empties tempESK/txt_tmp and writes one text file per SCP-ECG file of the plan.
TextDumpOutcome runTextDump(const ProgramDir &dir, const TextDumpPlan &plan, const TextDumpProgressFn &progress = {});

// The lines of one text file; textPath is the text file's own path, written into line 2.
QStringList typeBTextLines(const ScpFile &file, const QString &textPath, int recordNumber, int firstFile, int lastFile);
QStringList typeDTextLines(const ScpFile &file, bool spo2Form, const QString &textPath, int recordNumber, int firstFile,
                           int lastFile);

} // namespace mirvale
