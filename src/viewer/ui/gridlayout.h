#pragma once

#include <QString>

class QHeaderView;

namespace mirvale {

// A grid whose column order never changes: its layout is saved to `file` once the grid has its
// columns, and a column the user drags is put back by loading that layout again.
class GridLayoutSnapshot
{
public:
    GridLayoutSnapshot(QHeaderView *header, const QString &file);

    // Writes the layout once (later calls do nothing); false when it cannot be written.
    bool save();
    // Loads the saved layout back (the column-moved handler); false without a saved layout.
    bool restore();
    QString file() const { return m_file; }

private:
    QHeaderView *m_header;
    QString m_file;
    bool m_saved = false;
};

} // namespace mirvale
