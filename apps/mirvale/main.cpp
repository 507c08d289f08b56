/*
 * Desktop entry point: the local time zone is settled before the QApplication exists, then the
 * program runs with the application's arguments.
 */
#include "common/localzone.h"
#include "shell/ui/startup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    mirvale::settleLocalTimeZone();
    QApplication app(argc, argv);
    return mirvale::runMirvale(app, app.arguments());
}
