/*
 * Turns import error codes into text. message builds the one-line report of an ImportStatus, and
 * errorName gives the fixed English name that message falls back to. languageKey picks the
 * dialog's text key, and isFileFault marks the codes that concern one SCP-ECG file.
 */
#include "import/importerror.h"

#include <QDir>

namespace mirvale {

QString ImportStatus::message() const
{
    // A non-empty detail wins over the code's fixed name; the name is used only when no detail was
    // set.
    QString text = detail.isEmpty() ? errorName(code) : detail;
    if (lineNumber > 0) {
        const QString file = path.isEmpty() ? QString() : QDir::toNativeSeparators(path) + QStringLiteral(", ");
        return file + QStringLiteral("line %1: ").arg(lineNumber) + text;
    }
    // Without a line number the path is appended after a colon, unless the text already contains
    // it; that check uses the path as stored, before its separators are made native.
    if (!path.isEmpty() && !text.contains(path))
        text += QStringLiteral(": ") + QDir::toNativeSeparators(path);
    return text;
}

QString languageKey(ImportError code)
{
    // Every enumerator has a case and there is no default, so the trailing return is reached only
    // for a value outside the enumeration.
    switch (code) {
    case ImportError::None:
        return QString();
    case ImportError::NotStorageRoot:
        return QStringLiteral("lblInfo");
    case ImportError::NoStorage:
    case ImportError::NoRecords:
        return QStringLiteral("noRec");
    case ImportError::IndexBadRecordLine:
        return QStringLiteral("lblError");
    // Index, scratch, directory and text-file faults share the fileErr key with the SCP-ECG file
    // faults, although isFileFault returns false for them.
    case ImportError::IndexUnreadable:
    case ImportError::IndexBadCount:
    case ImportError::IndexNoRecordLine:
    case ImportError::FileMissing:
    case ImportError::FileNumberOutOfRange:
    case ImportError::FileTooLarge:
    case ImportError::FileTruncated:
    case ImportError::SectionOutsideFile:
    case ImportError::DataOutsideFile:
    case ImportError::SectionIdMismatch:
    case ImportError::FormMismatch:
    case ImportError::ScratchWriteFailed:
    case ImportError::ScratchReadFailed:
    case ImportError::DirectoryFailed:
    case ImportError::TextWriteFailed:
        return QStringLiteral("fileErr");
    }
    return QStringLiteral("fileErr");
}

QString errorName(ImportError code)
{
    switch (code) {
    case ImportError::None:
        return QStringLiteral("ok");
    case ImportError::NotStorageRoot:
        return QStringLiteral("not a recorder storage");
    case ImportError::NoStorage:
        return QStringLiteral("no recorder storage found");
    case ImportError::IndexUnreadable:
        return QStringLiteral("record index cannot be read");
    case ImportError::IndexBadCount:
        return QStringLiteral("record count is not a number");
    case ImportError::IndexBadRecordLine:
        return QStringLiteral("record line cannot be read");
    case ImportError::IndexNoRecordLine:
        return QStringLiteral("record count line not found");
    case ImportError::NoRecords:
        return QStringLiteral("no record listed in the index");
    case ImportError::FileMissing:
        return QStringLiteral("SCP-ECG file cannot be opened");
    case ImportError::FileNumberOutOfRange:
        return QStringLiteral("file number outside the storage");
    case ImportError::FileTooLarge:
        return QStringLiteral("SCP-ECG file too large");
    case ImportError::FileTruncated:
        return QStringLiteral("SCP-ECG file truncated");
    case ImportError::SectionOutsideFile:
        return QStringLiteral("section pointer outside the file");
    case ImportError::DataOutsideFile:
        return QStringLiteral("rhythm data outside the file");
    case ImportError::SectionIdMismatch:
        return QStringLiteral("not the section the reader expects");
    case ImportError::FormMismatch:
        return QStringLiteral("page of another measuring form");
    case ImportError::ScratchWriteFailed:
        return QStringLiteral("record data file cannot be written");
    case ImportError::ScratchReadFailed:
        return QStringLiteral("record data file cannot be read");
    case ImportError::DirectoryFailed:
        return QStringLiteral("directory cannot be created");
    case ImportError::TextWriteFailed:
        return QStringLiteral("text file cannot be written");
    }
    // Reached only for a value outside the enumeration; it gives an empty name, and so an empty
    // message when no detail is set.
    return QString();
}

bool isFileFault(ImportError code)
{
    // Only these eight codes return true; None and the storage, index, scratch-file, directory and
    // text-write faults return false.
    switch (code) {
    case ImportError::FileMissing:
    case ImportError::FileNumberOutOfRange:
    case ImportError::FileTooLarge:
    case ImportError::FileTruncated:
    case ImportError::SectionOutsideFile:
    case ImportError::DataOutsideFile:
    case ImportError::SectionIdMismatch:
    case ImportError::FormMismatch:
        return true;
    default:
        return false;
    }
}

} // namespace mirvale
