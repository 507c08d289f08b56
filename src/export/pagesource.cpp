/*
 * Opens a record data file for export and hands out its pages one at a time. Pages are decoded on
 * each read.
 */
#include "export/pagesource.h"

#include "records/recordrow.h"

namespace mirvale {

Expected<bool> PageSource::open(PageSource &source, const QString &path, int mode)
{
    // The mode is set even when opening fails, and the old file is dropped first, so a failed open
    // leaves no file open.
    source.m_mode = mode;
    source.m_file.reset();
    Expected<RecordFile, RecordFileError> file = RecordFile::open(path, mode);
    if (!file)
        return Error{file.error().message};
    source.m_file = std::move(*file);
    return true;
}

Expected<bool> PageSource::openForRow(PageSource &source, const QString &path, const CureRow &row)
{
    // The mode comes from the row here, not from the caller.
    source.m_mode = row.Mode;
    source.m_file.reset();
    Expected<RecordFile, RecordFileError> file = RecordFile::openForRow(path, row);
    if (!file)
        return Error{file.error().message};
    source.m_file = std::move(*file);
    return true;
}

Expected<bool> PageSource::read(int k, PageBlock *page)
{
    // Reading before a successful open is reported as an error, not a crash.
    if (!m_file)
        return Error{QStringLiteral("no record file is open")};
    Expected<PageBlock> read = m_file->page(k);
    if (!read)
        return read.error();
    *page = std::move(*read);
    return true;
}

} // namespace mirvale
