#pragma once

#include "common/expected.h"
#include "import/pageblock.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <memory>

class QFile;

namespace mirvale {

struct CureRow;

// Why a record data file cannot be used.
enum class RecordFileFault {
    NoLayout,       // the record's mode has no page layout
    Missing,        // no file at the path
    Unreadable,     // not a regular file, or it cannot be opened or read
    NoWholePage,    // shorter than one page block
    NotItsRow,      // the file disagrees with its record row: pages, start, mode or family
    ImpossibleValue // a page holds a value no recorder gives
};

struct RecordFileError : Error
{
    RecordFileFault fault = RecordFileFault::Unreadable;
};

// What a record's row says its file holds.
struct RecordFileRow
{
    int cureNo = 0;
    QString fileName; // TFileName, for messages
    int mode = 0;
    int pageCount = 0;   // continuous modes: CLTime / 30; single-page modes: 1
    QDateTime start;     // the row's StarTime
    bool startIsLastPage = false; // type D "1.2" continuous records are dated by their last page
    int deviceType = 0;
    bool spo2 = false;

    static RecordFileRow of(const CureRow &row);
};

// A record data file open for reading: N page blocks of the mode's size back to back, no file
// header. The one reader of record files: every consumer opens them through it, so a missing,
// empty, short or odd-sized file gets the same rule and the same words everywhere. A partial
// block at the end (a write cut short) is ignored: the page count is the number of whole blocks.
class RecordFile
{
public:
    static Expected<RecordFile, RecordFileError> open(const QString &path, int mode);
    // Opens the file of a record and checks it against the record's row (see checkRow).
    static Expected<RecordFile, RecordFileError> openForRow(const QString &path, const RecordFileRow &row);
    static Expected<RecordFile, RecordFileError> openForRow(const QString &path, const CureRow &row);

    const QString &path() const { return m_path; }
    int mode() const { return m_mode; }
    int blockSize() const { return m_blockSize; }
    bool threeLead() const { return isThreeLeadMode(m_mode); }
    int leadCount() const { return threeLead() ? 3 : 1; }
    int pageCount() const { return m_pageCount; }
    qint64 fileSize() const { return m_fileSize; }

    // Page k (0-based) as stored, as its decoded header, or decoded whole.
    Expected<QByteArray> block(int k) const;
    Expected<PageHeader> header(int k) const;
    Expected<PageBlock> page(int k) const;
    // Only the sample area of page k (the words, without header and beat results).
    Expected<QByteArray> sampleArea(int k) const;

    // The file agrees with the row: as many pages as the row counts, the first page's date and
    // time as the row's start (by the reader's rule for "1.2" continuous records), its mode and
    // family those of the row; and no page holds an SpO2 reading above 100 %. The error names
    // the file, the record and what differs.
    Expected<bool, RecordFileError> checkRow(const RecordFileRow &row) const;

private:
    Expected<QByteArray> readAt(qint64 offset, int size, int k) const;

    std::shared_ptr<QFile> m_file;
    QString m_path;
    int m_mode = 0;
    int m_blockSize = 0;
    int m_pageCount = 0;
    qint64 m_fileSize = 0;
};

// Writing record data files. Every operation opens the file, does its work and closes it again.
namespace recordfile {

// Creates or truncates the file and writes the one block (modes 1 and 4).
bool writeSingleBlock(const QString &path, const QByteArray &block, QString *error = nullptr);

// Writes the block after the last whole block of the file (a partial block at the end is
// overwritten), creating the file when it is missing (modes 2, 3 and 5).
bool appendBlock(const QString &path, const QByteArray &block, int blockSize, QString *error = nullptr);
// The same for several blocks at once, written in one go (`blocks` holds a whole number of them).
bool appendBlocks(const QString &path, const QByteArray &blocks, int blockSize, QString *error = nullptr);

// Shorthands over RecordFile for a single read. Block k (0-based) of a file of blocks of
// `blockSize` bytes (10024 or 28024); page k of a record file of the mode; the number of whole
// blocks (0 for a missing or unreadable file, or another block size).
bool readBlock(const QString &path, int blockSize, int k, QByteArray *block, QString *error = nullptr);
bool readPage(const QString &path, int mode, int k, PageBlock *page, QString *error = nullptr);
int pageCount(const QString &path, int blockSize);

// Plain copy over an existing target (registration into the patient directory).
bool copyToPatientDir(const QString &source, const QString &target, QString *error = nullptr);

} // namespace recordfile
} // namespace mirvale
