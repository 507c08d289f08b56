#pragma once

// Helpers of the window tests: the shown main window, children by name, where screenshots go.
#include "shell/tform_main.h"

#include <QDir>
#include <QWidget>
#include <QtTest>

namespace mirvale::test {

template <typename T> T *child(QWidget *window, const char *name)
{
    T *w = window->findChild<T *>(QLatin1String(name));
    if (!w)
        qWarning("no child %s", name);
    return w;
}

// The screenshots directory in the build directory (or the working directory outside CTest).
inline QString screenshotDir()
{
    const QString dir =
        qEnvironmentVariable("MIRVALE_BINARY_DIR", QDir::currentPath()) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

// The main window on the context, shown at 1280 x 768; null when it could not be shown.
inline std::unique_ptr<TForm_Main> showMainWindow(AppContext &ctx)
{
    auto window = std::make_unique<TForm_Main>(ctx);
    window->resize(1280, 768);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    return window;
}

} // namespace mirvale::test
