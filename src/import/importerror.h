#pragma once

#include <QString>

namespace mirvale {

// Why an import step stopped. The readers return these as values; the import dialog and the
// command-line program decide how to show them (languageKey gives the text key the dialog uses).
enum class ImportError {
    None,
    NotStorageRoot,       // the directory lacks one of ECG_0 .. ECG_3
    NoStorage,            // no qualifying removable volume, or its readme.txt could not be copied
    IndexUnreadable,      // the copied readme.txt cannot be opened
    IndexBadCount,        // a count line that is not a number
    IndexBadRecordLine,   // a record line that is not numbers (type D: the records before it are used)
    IndexNoRecordLine,    // (text dump) the index has no record-count line
    NoRecords,            // the index lists no record (empty, no count line, or a count of 0)
    FileMissing,          // an SCP-ECG file of a record cannot be opened
    FileNumberOutOfRange, // a listed file number that has no directory (type D above 1799, type B above 4M)
    FileTooLarge,         // longer than the 32769 bytes a recorder ever writes
    FileTruncated,        // shorter than its header or than the length it declares
    SectionOutsideFile,   // a section pointer outside the file
    DataOutsideFile,      // the rhythm data length reaches beyond the file
    SectionIdMismatch,    // a section pointer or section header names another section than the reader takes
    FormMismatch,         // a page of another measuring form than the record's first file
    ScratchWriteFailed,   // a record data file could not be written
    ScratchReadFailed,    // the read-back could not read a record data file
    DirectoryFailed,      // a working directory could not be created
    TextWriteFailed,      // (text dump) a text file could not be written
};

struct ImportStatus
{
    ImportError code = ImportError::None;
    QString detail;       // English explanation for logs and the command-line program
    QString path;         // the file concerned, if any
    int recordNumber = 0; // the index record concerned, if any
    int fileNumber = -1;  // the SCP-ECG file number concerned, if any
    int lineNumber = 0;   // the line of the record index concerned (from 1), if any

    bool ok() const { return code == ImportError::None; }
    // A one-line message: detail, and the path when there is one; with a line number
    // "<path>, line <n>: <detail>".
    QString message() const;
};

// The language key under which the dialog shows the error: "fileErr" for every fault of an
// SCP-ECG file (as for a missing one), "lblError" for a bad type D record line, "lblInfo" for a
// directory that is no storage, "noRec" when no storage or no record is found.
QString languageKey(ImportError code);

// A short fixed English name of the error, for logs and tests.
QString errorName(ImportError code);

// True for the faults of one SCP-ECG file: the run stops there and the records before it remain.
bool isFileFault(ImportError code);

} // namespace mirvale
