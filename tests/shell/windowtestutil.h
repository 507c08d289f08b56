#pragma once

// Helpers of the window tests: the shown main window, children by name, where screenshots go.
#include "shell/ui/tform_main.h"

#include <QDir>
#include <QTreeWidget>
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

// The patient node of the tree with this case ID, or null.
inline QTreeWidgetItem *patientNode(TForm_Main &window, const QString &caseId)
{
    for (int i = 0; i < window.tree()->topLevelItemCount(); ++i)
        if (TForm_Main::patientOf(window.tree()->topLevelItem(i)).CaseID == caseId)
            return window.tree()->topLevelItem(i);
    return nullptr;
}

// The node with its branch opened, as a user opens it: its record nodes are made then.
inline QTreeWidgetItem *opened(QTreeWidgetItem *node)
{
    if (node)
        node->setExpanded(true);
    return node;
}

// Selects a node and waits for the change event that follows it. A node that is current
// already is selected anew, so that the event comes all the same.
inline bool selectNode(TForm_Main &window, QTreeWidgetItem *node)
{
    QTest::qWait(30); // the first showing's own selection settles first
    if (window.tree()->currentItem() == node)
        window.tree()->setCurrentItem(nullptr);
    bool seen = false;
    auto a = QObject::connect(&window, &TForm_Main::patientNodeSelected, [&] { seen = true; });
    auto b = QObject::connect(&window, &TForm_Main::recordNodeSelected, [&] { seen = true; });
    window.tree()->setCurrentItem(node);
    const bool ok = QTest::qWaitFor([&] { return seen; }, 3000);
    QObject::disconnect(a);
    QObject::disconnect(b);
    return ok;
}

} // namespace mirvale::test
