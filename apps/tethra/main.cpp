/*
 * Link-server entry point: builds the QApplication and returns whatever runTethra returns.
 */
#include "linkserver/ui/tethrastartup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return mirvale::linkserver::runTethra(app);
}
