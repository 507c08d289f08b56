#pragma once

#include "common/programdir.h"
#include "import/scpreader.h"
#include "import/storage.h"

#include <QString>

namespace mirvale {

// The scan of an import without a window: find the storage (the chosen directory, or the
// removable volumes when none is given), copy and parse its index, empty Tmpda and run the
// matching reader. The scratch files stay in Tmpda for the registration.
struct ScanResult
{
    QString storageRoot;
    StorageIndex index;
    ReaderKind kind = ReaderKind::TypeB;
    ReadOutcome read;
    // Ok, or the first fault: no storage, an index that cannot be used or lists no record
    // (NoRecords), a bad type D record line (the records before it were still read), or the
    // file fault that stopped the reader. Index faults name the storage's readme.txt and the
    // line. Files whose CRCs do not match do not stop the reader: they are named in the
    // damagedFiles of their records (damagedFilesOf(read.records)).
    ImportStatus status;
};

ScanResult runImportScan(const ProgramDir &dir, const QString &chosenRoot, const ReadProgressFn &progress = {},
                         bool liveRequest = false);

} // namespace mirvale
