// mirvale-storagegen: writes a synthetic recorder storage (ECG_0 .. ECG_3, readme.txt).
#include "storagegen/storagegen.h"

#include <QCoreApplication>
#include <QTextStream>

using namespace mirvale;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        out << "Usage: mirvale-storagegen [options] DIR\n" << storagegen::storageOptionsHelp();
        return 0;
    }
    storagegen::StorageOptions options;
    options.keepManifest = false;
    QString outputDir, error;
    if (!storagegen::parseStorageOptions(args, &options, &outputDir, &error)) {
        err << "mirvale-storagegen: " << error << "\nUsage: mirvale-storagegen [options] DIR\n"
            << storagegen::storageOptionsHelp();
        return 2;
    }
    const storagegen::GeneratedStorage storage = storagegen::generateStorage(outputDir, options);
    if (!storage.ok) {
        err << "mirvale-storagegen: " << storage.error << "\n";
        return 1;
    }
    for (const QString &line : storagegen::describeStorage(storage))
        out << line << "\n";
    return 0;
}
