/*
 * Runs the program's data-store start-up as a command: take the writer lock, load the language
 * pack, start the data module, make the tempESK directory and close the module again. Each failing
 * step prints one message and exits 1, and nothing after it runs. With --timing it prints the
 * elapsed milliseconds, measured from before the lock to after the close, on standard output.
 */
#include "cli/init_command.h"

#include "cli/session.h"
#include "common/fileutil.h"
#include "settings/languagepack.h"
#include "store/datamodule.h"

#include <QDir>
#include <QElapsedTimer>

namespace mirvale {

int cliInit(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err)
{
    // Only --timing is looked at; any other argument is ignored rather than refused.
    const bool timing = args.contains(QStringLiteral("--timing"));
    QElapsedTimer timer;
    timer.start();
    const auto lock = takeWriterLock(dir, err);
    if (!lock)
        return 1;
    LanguagePack language;
    QString error;
    if (!language.load(dir, &error)) {
        err << "mirvale-cli: " << error << "\n";
        return 1;
    }
    DataModule dm(dir);
    const DataModule::Status status = dm.startUp(&error);
    // Every status other than Ok prints one message and returns 1; the not-a-database case also
    // names the database file and says it was left as it was.
    switch (status) {
    case DataModule::Status::Ok:
        break;
    case DataModule::Status::NotADatabase:
        err << "mirvale-cli: " << QDir::toNativeSeparators(dir.database())
            << " is not a database this program can open; it was left unchanged (" << error << ")\n";
        return 1;
    case DataModule::Status::CannotConnect:
        err << "mirvale-cli: cannot open the database: " << error << "\n";
        return 1;
    case DataModule::Status::EmptyDatabaseWithData:
    case DataModule::Status::OnNetworkFileSystem:
    case DataModule::Status::ArchiveUnavailable:
        err << "mirvale-cli: " << error << "\n";
        return 1;
    case DataModule::Status::SchemaFailed:
        err << "mirvale-cli: the database could not be brought to the current schema: " << error << "\n";
        return 1;
    case DataModule::Status::DirectoryFailed:
    case DataModule::Status::CleanFailed:
        err << "mirvale-cli: " << error << "\n";
        return 1;
    }
    // tempESK is made only after a successful start-up, so it is not created when start-up fails.
    if (!ensureDirectory(dir.tempEsk())) {
        err << "mirvale-cli: " << QStringLiteral("创建") << QDir::toNativeSeparators(dir.tempEsk())
            << QStringLiteral("失败！") << "\n";
        return 1;
    }
    dm.close();
    if (timing)
        out << "init: " << QString::number(timer.nsecsElapsed() / 1e6, 'f', 2) << " ms\n";
    return 0;
}

} // namespace mirvale
