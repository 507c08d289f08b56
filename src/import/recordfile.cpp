#include "import/recordfile.h"

#include "common/fileutil.h"

#include <QFile>
#include <QFileInfo>

namespace mirvale {
namespace recordfile {
namespace {

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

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
    const qint64 wholeBlocks = QFileInfo(path).size() / blockSize;
    return writeFileAt(path, wholeBlocks * blockSize, blocks, false, error);
}

bool readBlock(const QString &path, int blockSize, int k, QByteArray *block, QString *error)
{
    if (blockSize <= 0 || k < 0)
        return fail(error, QStringLiteral("invalid block %1 of size %2").arg(k).arg(blockSize));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    const qint64 offset = static_cast<qint64>(k) * blockSize;
    if (file.size() < offset + blockSize)
        return fail(error, QStringLiteral("%1 has no block %2").arg(path).arg(k));
    if (!file.seek(offset))
        return fail(error, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    *block = file.read(blockSize);
    if (block->size() != blockSize)
        return fail(error, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return true;
}

bool readPage(const QString &path, int mode, int k, PageBlock *page, QString *error)
{
    QByteArray bytes;
    if (!readBlock(path, blockSizeForMode(mode), k, &bytes, error))
        return false;
    return decodePageBlock(bytes, page) || fail(error, QStringLiteral("invalid block size"));
}

int pageCount(const QString &path, int blockSize)
{
    if (blockSize <= 0)
        return 0;
    const QFileInfo info(path);
    if (!info.isFile())
        return 0;
    return static_cast<int>(info.size() / blockSize);
}

bool copyToPatientDir(const QString &source, const QString &target, QString *error)
{
    return copyOverwrite(source, target, error);
}

} // namespace recordfile
} // namespace mirvale
