// The updater: looks up the newest version once, answers through DownInfo.ini and exits.
#include "common/localclose.h"
#include "common/programdir.h"
#include "common/singleinstance.h"
#include "settings/updateexchange.h"
#include "updater/updaterrun.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

int main(int argc, char *argv[])
{
    using namespace mirvale;
    QCoreApplication app(argc, argv);
    const QString name = QString::fromLatin1(UpdateExchange::kUpdaterName);
    QTextStream err(stderr);

    SingleInstance instance(name);
    // Any result other than Acquired ends the run with code 1 before the program directory is even
    // resolved.
    if (instance.acquire() != SingleInstance::Result::Acquired) {
        err << "testmirvale: an update check is already running\n";
        return 1;
    }
    const ProgramDir dir = ProgramDir::resolve(app.arguments(), QCoreApplication::applicationDirPath());
    UpdaterRun run(dir, QStringLiteral(MIRVALE_VERSION));

    CloseRequestListener listener;
    listener.listen(name);
    // A close request aborts the run and exits with 0, whatever the run had done by then.
    QObject::connect(&listener, &CloseRequestListener::closeRequested, &app, [&] {
        run.abort();
        app.exit(0);
    });
    // The exit code follows written: 0 when the answer was written, 1 otherwise; a non-empty
    // reason is printed first either way.
    QObject::connect(&run, &UpdaterRun::finished, &app, [&](bool written) {
        if (!run.reason().isEmpty())
            err << "testmirvale: " << run.reason() << "\n";
        app.exit(written ? 0 : 1);
    });
    // A fetch never outlasts a minute, whatever the network does.
    QTimer::singleShot(60000, &app,
                       [&] { run.giveUp(QStringLiteral("the update feed gave no answer within a minute")); });
    // The start waits for exec to run the event loop, so a finished signal sent straight away
    // still finds a running loop for app.exit.
    QTimer::singleShot(0, &app, [&] { run.start(); });
    return app.exec();
}
