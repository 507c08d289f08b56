/*
 * Opens a record data file for a given mode, reads its pages and checks that the file matches the
 * catalogue row it is meant to hold. RecordFile::open validates the layout and size and counts the
 * whole pages. Every page reader goes through readAt's positional reads. checkRow compares the
 * first page header and the SpO2 pages with a RecordFileRow built from a CureRow. The recordfile
 * namespace wraps these for callers that pass a path and block size, and it writes or appends
 * whole blocks through the file utilities.
 */
#include "import/recordfile.h"

#include "common/datetimes.h"
#include "common/fileutil.h"
#include "records/recordrow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <limits>
#include <unistd.h>

namespace mirvale {
namespace {

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

RecordFileError fault(RecordFileFault kind, const QString &message)
{
    RecordFileError e;
    e.message = message;
    e.fault = kind;
    return e;
}

// Compares to the second and ignores milliseconds, since page headers store no finer time.
bool sameSecond(const QDateTime &a, const QDateTime &b)
{
    return a.date() == b.date() && a.time().hour() == b.time().hour() && a.time().minute() == b.time().minute() &&
           a.time().second() == b.time().second();
}

QString dateText(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Stores the text only when the caller passed an error pointer, and always returns false so
// callers can return its result directly.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

RecordFileRow RecordFileRow::of(const CureRow &row)
{
    RecordFileRow r;
    r.cureNo = row.CureNo;
    r.fileName = row.TFileName;
    r.mode = row.Mode;
    // Only the continuous modes 3 and 5 span several pages; every other record is one page.
    const bool continuous = row.Mode == 3 || row.Mode == 5;
    r.pageCount = continuous ? row.pageCount() : 1;
    r.start = row.StarTime;
    // For type D continuous records whose version starts with 1.2, the stored start is that of the
    // last page; checkRow then counts back from it.
    r.startIsLastPage = continuous && isTypeD(row.DeviceType) && row.version().startsWith(QLatin1String("1.2"));
    r.deviceType = row.DeviceType;
    r.spo2 = isTypeD(row.DeviceType) && row.hasSpo2();
    return r;
}

Expected<RecordFile, RecordFileError> RecordFile::open(const QString &path, int mode)
{
    RecordFile f;
    f.m_path = path;
    f.m_mode = mode;
    // Checks run in order: a mode with no layout, then a missing file, then one that cannot be
    // opened, then a file too small for one page.
    f.m_blockSize = blockSizeForMode(mode);
    if (f.m_blockSize == 0)
        return fault(RecordFileFault::NoLayout,
                     QStringLiteral("%1: the record mode %2 has no page layout").arg(shown(path)).arg(mode));
    if (!QFileInfo::exists(path))
        return fault(RecordFileFault::Missing, QStringLiteral("%1: the record file is missing").arg(shown(path)));
    // Held by a shared pointer, so copies of this RecordFile, such as the one returned inside
    // Expected, share the one open file.
    f.m_file = std::make_shared<QFile>(path);
    QString why;
    if (!openRegularFile(*f.m_file, &why))
        return fault(RecordFileFault::Unreadable, why);
    f.m_fileSize = f.m_file->size();
    if (f.m_fileSize == 0)
        return fault(RecordFileFault::NoWholePage, QStringLiteral("%1: the record file is empty").arg(shown(path)));
    if (f.m_fileSize < f.m_blockSize)
        return fault(RecordFileFault::NoWholePage, QStringLiteral("%1: holds %2 bytes, less than one page of %3 bytes")
                                                       .arg(shown(path))
                                                       .arg(f.m_fileSize)
                                                       .arg(f.m_blockSize));
    // Integer division ignores a partial page at the end: e.g. 25000 bytes in mode 1 give 2 pages,
    // and the last 4952 bytes are never read.
    const qint64 pages = f.m_fileSize / f.m_blockSize;
    if (pages > std::numeric_limits<int>::max())
        return fault(RecordFileFault::Unreadable,
                     QStringLiteral("%1: %2 bytes is too large for a record file").arg(shown(path)).arg(f.m_fileSize));
    f.m_pageCount = static_cast<int>(pages);
    return f;
}

Expected<RecordFile, RecordFileError> RecordFile::openForRow(const QString &path, const RecordFileRow &row)
{
    Expected<RecordFile, RecordFileError> file = open(path, row.mode);
    if (!file)
        return file;
    const Expected<bool, RecordFileError> agrees = file->checkRow(row);
    if (!agrees)
        return agrees.error();
    return file;
}

Expected<RecordFile, RecordFileError> RecordFile::openForRow(const QString &path, const CureRow &row)
{
    return openForRow(path, RecordFileRow::of(row));
}

Expected<QByteArray> RecordFile::readAt(qint64 offset, int size, int k) const
{
    // A page index outside 0..pageCount-1, or a file that was never opened, is refused; otherwise
    // k serves only for the one-based page number in messages.
    if (k < 0 || k >= m_pageCount || !m_file)
        return Error{QStringLiteral("%1: no page %2 (the file holds %3)").arg(shown(m_path)).arg(k + 1).arg(m_pageCount)};
    QByteArray bytes(size, Qt::Uninitialized);
    qint64 done = 0;
    // pread reads at an absolute offset without moving the file position, so copies sharing the
    // handle do not disturb each other; short reads are continued and EINTR is retried.
    while (done < size) {
        const ssize_t n = ::pread(m_file->handle(), bytes.data() + done, static_cast<size_t>(size - done),
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // A zero return means the file ended before size bytes were read; a negative one reports
        // the system error.
        if (n <= 0)
            return Error{QStringLiteral("%1: page %2 cannot be read: %3")
                             .arg(shown(m_path))
                             .arg(k + 1)
                             .arg(n < 0 ? systemErrorText(errno) : QStringLiteral("the file ends early"))};
        done += n;
    }
    return bytes;
}

Expected<QByteArray> RecordFile::block(int k) const
{
    return readAt(static_cast<qint64>(k) * m_blockSize, m_blockSize, k);
}

Expected<PageHeader> RecordFile::header(int k) const
{
    // Reads only the 512 header bytes of page k, not the whole block.
    const Expected<QByteArray> bytes = readAt(static_cast<qint64>(k) * m_blockSize, kPageHeaderSize, k);
    if (!bytes)
        return bytes.error();
    return decodePageHeader(*bytes);
}

Expected<PageBlock> RecordFile::page(int k) const
{
    const Expected<QByteArray> bytes = block(k);
    if (!bytes)
        return bytes.error();
    PageBlock decoded;
    if (!decodePageBlock(*bytes, &decoded))
        return Error{QStringLiteral("%1: page %2 is not a page block").arg(shown(m_path)).arg(k + 1)};
    return decoded;
}

Expected<QByteArray> RecordFile::sampleArea(int k) const
{
    // The sample area starts 512 bytes into page k, and its size follows the mode, e.g. 27000
    // bytes for mode 3.
    return readAt(static_cast<qint64>(k) * m_blockSize + kPageHeaderSize, sampleAreaSizeForMode(m_mode), k);
}

Expected<bool, RecordFileError> RecordFile::checkRow(const RecordFileRow &row) const
{
    const QString record = QStringLiteral("%1 does not belong to record %2 (%3)").arg(shown(m_path)).arg(row.cureNo).arg(row.fileName);
    const auto notItsRow = [&](const QString &what) {
        return fault(RecordFileFault::NotItsRow, record + QStringLiteral(": ") + what);
    };
    // The checks go from values already known, to the first header, then to the SpO2 pages; the
    // first mismatch is returned.
    if (row.mode != m_mode)
        return notItsRow(QStringLiteral("the record is of mode %1, the file was read as mode %2").arg(row.mode).arg(m_mode));
    if (m_pageCount != row.pageCount)
        return notItsRow(QStringLiteral("the file holds %1 pages, the record %2").arg(m_pageCount).arg(row.pageCount));
    const Expected<PageHeader> first = header(0);
    if (!first)
        return fault(RecordFileFault::Unreadable, first.error().message);
    if (first->mode != row.mode)
        return notItsRow(QStringLiteral("its first page is of mode %1, the record of mode %2").arg(first->mode).arg(row.mode));
    // Only the type B family is compared: any other family on the page agrees with any row that is
    // not type B.
    const bool fileTypeB = first->family == kFamilyTypeB;
    if (fileTypeB != isTypeB(row.deviceType))
        return notItsRow(QStringLiteral("its first page is of family %1, the record of family %2")
                             .arg(first->family)
                             .arg(row.deviceType));
    const QDateTime pageStart = madeValid(first->rawDateTime());
    // Example: a 4-page record whose start names the last page expects the first page at start
    // minus 3 × kPageSeconds.
    const QDateTime expected =
        row.startIsLastPage ? row.start.addSecs(-static_cast<qint64>(m_pageCount - 1) * kPageSeconds) : row.start;
    if (!sameSecond(pageStart, expected))
        return notItsRow(QStringLiteral("its first page is dated %1, the record %2")
                             .arg(dateText(pageStart), dateText(expected)));
    if (row.spo2) {
        for (int k = 0; k < m_pageCount; ++k) {
            // Page 0's header was already read, so it is reused instead of read again.
            const Expected<PageHeader> h = k == 0 ? first : header(k);
            if (!h)
                return fault(RecordFileFault::Unreadable, h.error().message);
            // Pages whose SpO2 flag is not 1 are not checked, so their SpO2 bytes may hold any
            // value.
            if (h->spo2Flag != 1)
                continue;
            for (quint8 value : h->spo2)
                if (value > 100)
                    return fault(RecordFileFault::ImpossibleValue,
                                 QStringLiteral("%1: page %2 holds an SpO2 reading of %3 %, which no recorder gives")
                                     .arg(shown(m_path))
                                     .arg(k + 1)
                                     .arg(value));
        }
    }
    return true;
}

namespace recordfile {

bool writeSingleBlock(const QString &path, const QByteArray &block, QString *error)
{
    // A plain truncate and write: the readers write scratch files page by page, up to a few
    // thousand per import, and a synced temporary file per page would cost seconds. Record
    // files in the patient directories are made by copying a finished scratch file.
    // Each write and the close are checked.
    return writeFileAt(path, 0, block, true, error);
}

bool appendBlock(const QString &path, const QByteArray &block, int blockSize, QString *error)
{
    if (blockSize <= 0 || block.size() != blockSize)
        return fail(
            error,
            QStringLiteral("block of %1 bytes does not match the block size %2").arg(block.size()).arg(blockSize));
    return appendBlocks(path, block, blockSize, error);
}

bool appendBlocks(const QString &path, const QByteArray &blocks, int blockSize, QString *error)
{
    if (blockSize <= 0 || blocks.isEmpty() || blocks.size() % blockSize != 0)
        return fail(error, QStringLiteral("%1 bytes are not a whole number of blocks of %2")
                               .arg(blocks.size())
                               .arg(blockSize));
    // The blocks go after the last whole block: e.g. a 25000-byte file with blocks of 10024 holds
    // 2 whole blocks, so writing starts at 20048 and the partial tail is written over. A missing
    // file has size 0, so writing starts at 0.
    const qint64 wholeBlocks = QFileInfo(path).size() / blockSize;
    return writeFileAt(path, wholeBlocks * blockSize, blocks, false, error);
}

namespace {

// A mode whose blocks have this size, for the shorthands that are given a block size.
int modeOfBlockSize(int blockSize)
{
    // Modes 5 and 3 stand for their block sizes; any other size gives 0, which RecordFile::open
    // refuses with NoLayout.
    return blockSize == kSingleLeadBlockSize ? 5 : blockSize == kThreeLeadBlockSize ? 3 : 0;
}

} // namespace

bool readBlock(const QString &path, int blockSize, int k, QByteArray *block, QString *error)
{
    // Each call opens the file afresh, so every read also rechecks the mode and size.
    const Expected<RecordFile, RecordFileError> file = RecordFile::open(path, modeOfBlockSize(blockSize));
    if (!file)
        return fail(error, file.error().message);
    const Expected<QByteArray> bytes = file->block(k);
    if (!bytes)
        return fail(error, bytes.error().message);
    *block = *bytes;
    return true;
}

bool readPage(const QString &path, int mode, int k, PageBlock *page, QString *error)
{
    const Expected<RecordFile, RecordFileError> file = RecordFile::open(path, mode);
    if (!file)
        return fail(error, file.error().message);
    Expected<PageBlock> read = file->page(k);
    if (!read)
        return fail(error, read.error().message);
    *page = std::move(*read);
    return true;
}

int pageCount(const QString &path, int blockSize)
{
    const Expected<RecordFile, RecordFileError> file = RecordFile::open(path, modeOfBlockSize(blockSize));
    // Any failure to open, including a missing, empty or too short file, counts as 0 pages.
    return file ? file->pageCount() : 0;
}

bool copyToPatientDir(const QString &source, const QString &target, QString *error)
{
    return copyOverwrite(source, target, error);
}

} // namespace recordfile
} // namespace mirvale
