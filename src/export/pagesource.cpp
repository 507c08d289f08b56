#include "export/pagesource.h"

#include <QDir>
#include <QFileInfo>

namespace mirvale {

Expected<bool> PageSource::open(PageSource &source, const QString &path, int mode)
{
    const QString shown = QDir::toNativeSeparators(path);
    source.m_path = path;
    source.m_mode = mode;
    source.m_blockSize = blockSizeForMode(mode);
    if (source.m_blockSize == 0)
        return Error{QStringLiteral("%1: the record mode %2 has no page layout").arg(shown).arg(mode)};
    if (!QFileInfo(path).isFile())
        return Error{QStringLiteral("%1: the record file is missing").arg(shown)};
    source.m_file.setFileName(path);
    // Whole blocks are read at once: no buffer of the file's own in between.
    if (!source.m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return Error{QStringLiteral("%1: %2").arg(shown, source.m_file.errorString())};
    source.m_pages = static_cast<int>(source.m_file.size() / source.m_blockSize);
    if (source.m_pages < 1)
        return Error{QStringLiteral("%1: shorter than one page block of %2 bytes").arg(shown).arg(source.m_blockSize)};
    return true;
}

Expected<bool> PageSource::read(int k, PageBlock *page)
{
    if (k < 0 || k >= m_pages || !m_file.seek(static_cast<qint64>(k) * m_blockSize))
        return Error{QStringLiteral("%1: no page %2").arg(QDir::toNativeSeparators(m_path)).arg(k + 1)};
    m_buffer = m_file.read(m_blockSize);
    if (m_buffer.size() != m_blockSize || !decodePageBlock(m_buffer, page))
        return Error{QStringLiteral("%1: cannot read page %2: %3")
                         .arg(QDir::toNativeSeparators(m_path))
                         .arg(k + 1)
                         .arg(m_file.errorString())};
    return true;
}

} // namespace mirvale
