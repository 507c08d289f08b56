/*
 * Shows the wait cursor while the object lives, pushing it on Qt's override cursor stack and
 * popping it on destruction.
 */
#include "common/waitcursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace mirvale {

WaitCursor::WaitCursor()
{
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

WaitCursor::~WaitCursor()
{
    QGuiApplication::restoreOverrideCursor();
}

} // namespace mirvale
