#pragma once

#include "common/expected.h"
#include "import/pageblock.h"

#include <QFile>
#include <QString>

namespace mirvale {

// Reads a record data file page by page for an export: the file is checked once (it exists, its
// mode has a block size, it holds at least one whole block) and each page is decoded on demand.
class PageSource
{
public:
    // Opens the record file of a record with this mode; the reason when it cannot be exported.
    static Expected<bool> open(PageSource &source, const QString &path, int mode);

    int pageCount() const { return m_pages; }
    int mode() const { return m_mode; }
    bool threeLead() const { return isThreeLeadMode(m_mode); }
    int leadCount() const { return threeLead() ? 3 : 1; }
    // Reads page k (0-based) into *page; the reason on a read failure.
    Expected<bool> read(int k, PageBlock *page);

private:
    QFile m_file;
    QString m_path;
    int m_mode = 0;
    int m_blockSize = 0;
    int m_pages = 0;
    QByteArray m_buffer;
};

} // namespace mirvale
