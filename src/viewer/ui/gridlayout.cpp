/*
 * Keeps a header's column order fixed. The constructor routes each column move to restore. save
 * writes the header state to the file at most once per object, and restore loads it back.
 */
#include "viewer/ui/gridlayout.h"

#include "common/fileutil.h"

#include <QFile>
#include <QFileInfo>
#include <QHeaderView>

namespace mirvale {

GridLayoutSnapshot::GridLayoutSnapshot(QHeaderView *header, const QString &file) : m_header(header), m_file(file)
{
    m_header->setSectionsMovable(true);
    QObject::connect(m_header, &QHeaderView::sectionMoved, m_header, [this] { restore(); });
}

bool GridLayoutSnapshot::save()
{
    if (m_saved)
        return true;
    if (!ensureDirectory(QFileInfo(m_file).absolutePath()) || !writeFileAtomically(m_file, m_header->saveState()))
        return false;
    m_saved = true;
    return true;
}

bool GridLayoutSnapshot::restore()
{
    QFile file(m_file);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray state = file.readAll();
    // Blocking the header's signals keeps the column moves made by restoreState from calling
    // restore again.
    const QSignalBlocker block(m_header);
    const bool done = m_header->restoreState(state);
    m_header->viewport()->update();
    return done;
}

} // namespace mirvale
