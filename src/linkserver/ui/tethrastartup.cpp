/*
 * Parses Tethra's command line and runs the program from it. runTethra works in a fixed order:
 * options, then the single-instance lock named by the title that LinkFiles gives for the program
 * directory, the database in its temp directory, a simulated or system Bluetooth kit, the link
 * server with its window, and finally the Qt message loop. A failure before the loop returns at
 * once with exit code 1 or 2, most of them after a message box in the user's language.
 */
#include "linkserver/ui/tethrastartup.h"

#include "common/linkcontract.h"
#include "common/quitsignals.h"
#include "common/singleinstance.h"
#include "linkserver/btdatabase.h"
#include "linkserver/linkfiles.h"
#include "linkserver/linkserver.h"
#include "linkserver/simkit.h"
#include "linkserver/systemkit.h"
#include "linkserver/ui/tform_bt.h"

#include <QApplication>
#include <QMessageBox>
#include <csignal>
#include <cstdio>
#include <memory>

namespace mirvale::linkserver {

TethraOptions TethraOptions::parse(const QStringList &arguments, const QString &programDir)
{
    TethraOptions o;
    o.root = programDir;
    // The environment variable is only the default; a --simulate later on the line replaces it.
    o.simulateScript = qEnvironmentVariable("TETHRA_SIMULATE");
    // Starts at 1 to skip the program name.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        // The spaced forms take the next argument; "--home" or "--simulate" as the last argument
        // falls through to the final else and is reported as unknown.
        if ((arg == QLatin1String("--home") || arg == QLatin1String("--simulate")) && i + 1 < arguments.size()) {
            (arg == QLatin1String("--home") ? o.root : o.simulateScript) = arguments.at(++i);
        } else if (arg == QLatin1String("--parent") || arg.startsWith(QLatin1String("--parent="))) {
            QString value;
            // "--parent=123" takes the text after the nine characters of "--parent="; a bare
            // --parent at the end leaves value empty, which toLongLong rejects.
            if (arg.startsWith(QLatin1String("--parent=")))
                value = arg.mid(9);
            else if (i + 1 < arguments.size())
                value = arguments.at(++i);
            bool ok = false;
            o.parentPid = value.toLongLong(&ok);
            // Zero, a negative number or text clears the id and sets the error; "--parent=abc"
            // gives "--parent needs a process id: abc".
            if (!ok || o.parentPid <= 0) {
                o.parentPid = 0;
                o.error = QStringLiteral("--parent needs a process id: ") + value;
            }
        } else if (arg.startsWith(QLatin1String("--home="))) {
            // "--home=" is seven characters, so "--home=/opt/t" sets root to "/opt/t".
            o.root = arg.mid(7);
        } else if (arg.startsWith(QLatin1String("--simulate="))) {
            o.simulateScript = arg.mid(11);
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            o.help = true;
        } else {
            // Each unknown argument overwrites error, so only the last one is reported.
            o.error = QStringLiteral("unknown option: ") + arg;
        }
    }
    return o;
}

int runTethra(QApplication &app)
{
    const TethraOptions options = TethraOptions::parse(app.arguments(), QCoreApplication::applicationDirPath());
    // Help and errors share the usage text: help prints it to stdout and returns 0, an error
    // prints the error and then the usage to stderr and returns 2.
    if (options.help || !options.error.isEmpty()) {
        if (!options.error.isEmpty())
            std::fprintf(stderr, "tethra: %s\n", qPrintable(options.error));
        std::fprintf(options.help ? stdout : stderr,
                     "usage: tethra [--home DIR] [--simulate SCRIPT] [--parent PID]\n"
                     "  --home DIR         program directory (default: the directory of the program)\n"
                     "  --simulate SCRIPT  use a simulated Bluetooth kit playing SCRIPT\n"
                     "  --parent PID       end when the program with this process id has ended\n");
        return options.help ? 0 : 2;
    }

    // A request to end that comes while the program starts waits in the pipe until the window
    // runs. An error output whose reader has gone (the program that started Tethra was killed)
    // must not end Tethra before its clean-up.
    QuitSignals quitSignals;
    std::signal(SIGPIPE, SIG_IGN);
    const LinkFiles files(options.root);
    const QString title = files.title();
    const TethraTexts texts = TethraTexts::load(options.root);
    // The texts are loaded before the lock, so the message for a failed lock is already in the
    // user's language.
    SingleInstance instance(title);
    switch (instance.acquire()) {
    case SingleInstance::Result::Acquired:
        break;
    case SingleInstance::Result::AlreadyRunning:
        return 0; // a Tethra with this title runs already
    case SingleInstance::Result::Failed:
        QMessageBox::information(nullptr, title, texts.text(TethraTexts::MsgMutex));
        return 1;
    }
    QApplication::setApplicationName(linkcontract::kServerTitle);
    // The window lives minimized or in the tray, so closing it must not end the loop by itself;
    // closeEvent quits explicitly.
    app.setQuitOnLastWindowClosed(false);

    BtDatabase db;
    QString error;
    switch (db.create(files.tempDir(), &error)) {
    case BtDatabase::Status::Ok:
        break;
    // CannotConnect ends with code 1 and no message or output.
    case BtDatabase::Status::CannotConnect:
        return 1;
    case BtDatabase::Status::Failed:
        std::fprintf(stderr, "tethra: %s\n", qPrintable(error));
        QMessageBox::information(nullptr, texts.text(TethraTexts::MsgCaption), texts.text(TethraTexts::MsgDatabase));
        return 1;
    }

    std::unique_ptr<BluetoothKit> kit;
    if (!options.simulateScript.isEmpty()) {
        // A script that cannot be loaded ends with code 2, the same code as a bad option.
        const auto script = SimScript::load(options.simulateScript, &error);
        if (!script) {
            QMessageBox::information(nullptr, title, texts.text(TethraTexts::MsgScript, error));
            return 2;
        }
        kit = std::make_unique<SimulatedKit>(*script, options.simulateScript);
    } else {
        kit = createSystemKit();
    }

    // kit and db are locals declared before server and window, so they are destroyed after both
    // and outlive the raw pointers handed over here.
    LinkServer server(files.root(), kit.get(), &db);
    server.watchParent(options.parentPid);
    TForm_BT window(&server);
    // FormCreate starts the server; a failure shows the server's error text as a warning and ends
    // with 1, before the window is shown.
    if (!window.FormCreate(&error)) {
        QMessageBox::warning(nullptr, title, error);
        return 1;
    }
    // A quit signal takes the same close path as the tray's quit, so closeEvent's clean-up runs
    // before the loop ends; the note records the signal number and the time.
    QObject::connect(&quitSignals, &QuitSignals::received, &window, [&server, &window](int number) {
        server.note(QStringLiteral("Signal %1 received at : ").arg(number) + LinkLog::timeText());
        window.close();
    });
    window.showAtStart();
    return app.exec();
}

} // namespace mirvale::linkserver
