#pragma once

#include "common/expected.h"
#include "import/pageblock.h"
#include "import/recordfile.h"

#include <QString>
#include <optional>

namespace mirvale {

struct CureRow;

// Reads a record data file page by page for an export: the file is checked once (it exists, its
// mode has a block size, it holds at least one whole block; with the row, that it agrees with the
// row) and each page is decoded on demand.
class PageSource
{
public:
    // Opens the record file of a record with this mode; the reason when it cannot be exported.
    static Expected<bool> open(PageSource &source, const QString &path, int mode);
    // The same, and the file must agree with the record's row.
    static Expected<bool> openForRow(PageSource &source, const QString &path, const CureRow &row);

    int pageCount() const { return m_file ? m_file->pageCount() : 0; }
    int mode() const { return m_mode; }
    bool threeLead() const { return isThreeLeadMode(m_mode); }
    int leadCount() const { return threeLead() ? 3 : 1; }
    // Reads page k (0-based) into *page; the reason on a read failure.
    Expected<bool> read(int k, PageBlock *page);

private:
    std::optional<RecordFile> m_file;
    int m_mode = 0;
};

} // namespace mirvale
