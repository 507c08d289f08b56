#pragma once

#include <QStringList>

class QApplication;

namespace mirvale {

// Runs Mirvale: program directory, language, single instance, data module, main window,
// message loop. Returns the process exit code. "--quit-after-show" closes the main window
// right after its first showing (the headless smoke start).
int runMirvale(QApplication &app, const QStringList &arguments);

} // namespace mirvale
