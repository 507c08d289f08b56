#include "shell/ui/startup.h"

#include "common/quitsignals.h"
#include "common/singleinstance.h"
#include "common/writerlock.h"
#include "records/appcontext.h"
#include "records/recordregistry.h"
#include "settings/qttranslations.h"
#include "settings/ui/messages.h"
#include "shell/ui/tform_main.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>

namespace mirvale {

int runMirvale(QApplication &app, const QStringList &arguments)
{
    // SIGTERM, SIGINT and SIGHUP end the program as File > Quit does, without the question;
    // one that comes before the main window exists is answered as soon as it does.
    QuitSignals quitSignals;
    AppContext ctx(ProgramDir::resolve(arguments, QCoreApplication::applicationDirPath()));
    QString error;
    if (!ctx.lang.load(ctx.dir, &error)) {
        Messages::error(nullptr, error);
        return 1;
    }
    if (!QtTranslations::install(ctx.lang.language(), &error))
        qWarning("toolkit texts stay in English: %s not loaded", qUtf8Printable(error));

    SingleInstance instance;
    switch (instance.acquire()) {
    case SingleInstance::Result::Acquired:
        break;
    case SingleInstance::Result::AlreadyRunning:
        Messages::information(nullptr, ctx.text(QStringLiteral("progRun")), QStringLiteral("Mirvale"));
        return 0;
    case SingleInstance::Result::Failed:
        Messages::information(nullptr, ctx.text(QStringLiteral("mutexErr")), QStringLiteral("Mirvale"));
        return 1;
    }
    QApplication::setApplicationName(QStringLiteral("Mirvale"));
    QApplication::setApplicationDisplayName(QStringLiteral("Mirvale"));

    // The window writes its program directory for the whole run: no command-line tool may write
    // there meanwhile, and one that is writing now is waited for a moment.
    WriterLock writer(ctx.dir);
    if (!writer.acquire(WriterLock::kDefaultWaitMs, &error)) {
        Messages::information(nullptr, error, QStringLiteral("Mirvale"));
        return 1;
    }

    // The data module.
    DataModule &dm = *ctx.data;
    const DataModule::Status dirs = dm.prepareDirectories(&error);
    if (dirs != DataModule::Status::Ok) {
        Messages::error(nullptr, error);
    } else {
        ctx.lang.load(ctx.dir);
        const QScreen *screen = QGuiApplication::primaryScreen();
        if (screen && (screen->geometry().width() < 1280 || screen->geometry().height() < 768))
            Messages::information(nullptr, ctx.text(QStringLiteral("displayRes")), ctx.text(QStringLiteral("sysWarn")));
        switch (dm.openDatabase(&error)) {
        case DataModule::Status::Ok:
            ctx.databaseReady = true;
            break;
        case DataModule::Status::CannotConnect:
            return 1;
        case DataModule::Status::EmptyDatabaseWithData:
            // The records are still there: say so, and start nothing afresh over them.
            Messages::information(nullptr, ctx.text(QStringLiteral("creDatabase")) + QStringLiteral("\n\n") + error,
                                  ctx.text(QStringLiteral("sysWarn")));
            return 1;
        case DataModule::Status::OnNetworkFileSystem:
            // SQLite's locks do not hold on a network share: the clinic archive is the way to share.
            Messages::information(nullptr, ctx.text(QStringLiteral("netShareDb")) + QStringLiteral("\n\n") + error,
                                  ctx.text(QStringLiteral("sysWarn")));
            return 1;
        case DataModule::Status::ArchiveUnavailable:
            Messages::information(nullptr, ctx.text(QStringLiteral("archiveOpenErr")) + QStringLiteral("\n\n") + error,
                                  ctx.text(QStringLiteral("sysWarn")));
            return 1;
        case DataModule::Status::NotADatabase:
        default:
            // The file is left as it is; the reason goes to the log for the support desk.
            qWarning("database start-up failed: %s", qUtf8Printable(error));
            Messages::information(nullptr, ctx.text(QStringLiteral("creDatabase")),
                                  ctx.text(QStringLiteral("sysWarn")));
            return 1;
        }
        ctx.dates = ctx.lang.loadDateFormats(ctx.dates);
        dm.loadBackupDir();
        // Files of a registration or deletion cut short by a crash go before anything is shown.
        RecordRegistry registry(dm.db(), ctx.dir);
        if (!registry.finishInterrupted())
            qWarning("unfinished record registration: %s", qUtf8Printable(registry.lastError()));
    }

    TForm_Main mainWindow(ctx);
    mainWindow.setQuitAfterShow(arguments.contains(QStringLiteral("--quit-after-show")));
    mainWindow.restoreWindowPlacement();
    QObject::connect(&quitSignals, &QuitSignals::received, &mainWindow, &TForm_Main::quitWithoutAsking);
    if (quitSignals.firstSignal() != 0)
        QTimer::singleShot(0, &mainWindow, &TForm_Main::quitWithoutAsking);
    mainWindow.show();
    return app.exec();
}

} // namespace mirvale
