#pragma once

#include <QString>
#include <QStringList>

class QApplication;

namespace mirvale::linkserver {

// How Tethra was started: its program directory and the kit it uses.
struct TethraOptions
{
    QString root;           // --home DIR, else the directory of the program file
    QString simulateScript; // --simulate SCRIPT, else the environment variable TETHRA_SIMULATE
    qint64 parentPid = 0;   // --parent PID: the program that started Tethra; it ends with it
    bool help = false;
    QString error; // an option Tethra does not know

    static TethraOptions parse(const QStringList &arguments, const QString &programDir);
};

// The whole program: the title, the single-instance lock, the database, the kit, the window
// and the message loop. SIGTERM, SIGINT and SIGHUP, and the end of the program named by
// --parent, end it the way its Quit does. Returns the exit code.
int runTethra(QApplication &app);

} // namespace mirvale::linkserver
