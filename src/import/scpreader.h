#pragma once

#include "import/importerror.h"
#include "import/pageblock.h"
#include "import/scpfile.h"
#include "import/storage.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace mirvale {

// An SCP-ECG file of a record whose CRCs do not match its bytes (file CRC or section CRCs): its
// pages were read like any other, but the record is registered only when the damage is accepted.
struct DamagedScpFile
{
    int recordNumber = 0;
    int fileNumber = 0;
    QString path;
    QStringList faults; // CrcFault::describe() of each mismatch

    // "<path>: <faults> (record <r>)".
    QString message() const;
};

// One line of the record table that the import dialog lists and registers, read back from the
// first page block of the record's scratch file.
struct RecordTableEntry
{
    int number = 0;            // the index's numbering, from 1
    int mode = 0;              // 1 .. 5; anything else: the record has no pages
    QByteArray identification; // page bytes 110-139 (30 bytes; zero for type B)
    QDateTime start;
    int lengthSeconds = 0;
    int resultCode = 0; // above 16 taken as 16
    int heartRate = 0;
    int family = 0;     // 11 type B, 13 type D
    int recordType = 0; // 1 received live
    int filterMode = 0;
    QString version; // type D firmware version; empty for type B
    int spo2Flag = 0;
    int pageCount = 0;    // whole blocks in the scratch file
    bool hasData = false; // false: no scratch file (no recognised page), not to be registered
    // Its files whose CRCs do not match, in file order; empty for a sound record.
    std::vector<DamagedScpFile> damagedFiles;

    bool damaged() const { return !damagedFiles.empty(); }

    // The identification without trailing zero bytes and blanks.
    QString identificationText() const;
};

struct ReadProgress
{
    int recordNumber = 0;
    int fileNumber = 0;
    int filesDone = 0;  // files attempted so far in this run, this one included
    int totalFiles = 0; // the progress maximum: the last file number of the last record
};
using ReadProgressFn = std::function<void(const ReadProgress &)>;

// The damaged files of the entries, in record order.
std::vector<DamagedScpFile> damagedFilesOf(const std::vector<RecordTableEntry> &entries);

struct ReadOutcome
{
    // The usable records: every record read completely before the run stopped.
    std::vector<RecordTableEntry> records;
    // Ok, or the fault that stopped the run (recordNumber and fileNumber say where).
    ImportStatus status;
    int usableRecords() const { return static_cast<int>(records.size()); }
};

// The reader a storage's index calls for: type B; type D "1.2" when the version text begins
// with "1.2"; otherwise the type D reader with SpO2 data and packed samples.
ReaderKind readerKindFor(const StorageIndex &index);

// State the type B reader keeps across the files of a run.
struct ConversionState
{
    quint8 recordTypeFlag = 0;  // stored in every type B page
    bool liveRequest = false;   // the next 30-second page is a live record (set by the caller)
    bool appendVariant = false; // the wireless append path: 30-second pages get record type 0
    QString version;            // type D: the index's version text
};

// The page blocks made from one SCP-ECG file.
struct ConvertedFile
{
    int mode = 0;         // 0: the measuring form is not one the reader knows; no pages
    bool rewrite = false; // modes 1 and 4 rewrite the record file, the others append
    std::vector<PageBlock> pages;
};

// Converts one checked SCP-ECG file into its page blocks (no file access).
void convertScpFile(const ScpFile &file, ReaderKind kind, ConversionState &state, ConvertedFile *out);

// The read-back of one record from its scratch file (after all files of the run were read).
RecordTableEntry readBackRecord(const QString &scratchFile, int number, int mode, ReaderKind kind,
                                const QString &version);

class ScpReader
{
public:
    // scratchDir: the directory of the record data files, normally Tmpda of the program directory.
    explicit ScpReader(const QString &scratchDir);

    // The path of the scratch file of a record number.
    QString scratchFile(int recordNumber) const;

    // The live path's request: the next 30-second type B page is marked as received live.
    void requestLiveRecordType() { m_state.liveRequest = true; }

    // Reads every record of the index, file by file, into <scratchDir>/<record number>.ECG
    // and reads the records back. A file that cannot be opened, has no directory, or is
    // damaged stops the run: the records before its record remain usable, the unfinished
    // scratch file of its own record is removed. A file that is whole but whose CRCs do not
    // match is read as well and named in its record's damagedFiles. The scratch directory must exist and hold no
    // scratch files of an earlier run (blocks are appended).
    ReadOutcome readRecords(const StorageIndex &index, const QString &storageRoot, const ReadProgressFn &progress = {});

    // The append variant of the live path: converts one type B file into the given record file;
    // 30-second pages rewrite it with record type 0, continuous pages are appended.
    ImportStatus appendTypeBFile(const QString &scpPath, const QString &recordFile, int *mode = nullptr);

private:
    ImportStatus convertInto(const QString &scpPath, ReaderKind kind, const QString &target, int *mode);

    QString m_scratchDir;
    ConversionState m_state;
};

// Reads an SCP-ECG file whole and checks it for the reader kind.
ImportStatus loadScpFile(const QString &path, ReaderKind kind, QByteArray *bytes);

} // namespace mirvale
