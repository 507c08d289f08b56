/*
 * Entry point of the command-line tool. It settles the local time zone, then builds a Gui or core
 * Qt application depending on what the arguments ask for. The arguments, as the application parsed
 * them, go to runCli together with the program's directory. Both streams are flushed before
 * runCli's code becomes the exit status.
 */
#include "cli/commands.h"
#include "cli/report_command.h"
#include "common/localzone.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTextStream>
#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    mirvale::settleLocalTimeZone();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Reports draw text, which needs Qt Gui; without a display it draws off screen.
    std::unique_ptr<QCoreApplication> app;
    if (mirvale::cliNeedsGui(arguments)) {
        // A platform the user already set is kept; offscreen is only the default.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QTextStream out(stdout);
    QTextStream err(stderr);
    const int code = mirvale::runCli(app->arguments(), QCoreApplication::applicationDirPath(), out, err);
    out.flush();
    err.flush();
    return code;
}
