// mirvale-storagegen: writes a synthetic recorder storage (ECG_0 .. ECG_3, readme.txt).
#include "storagegen/storagegen.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Drops the program name.
    const QStringList args = app.arguments().mid(1);
    // -h or --help anywhere exits with 0; otherwise runGeneratorCommand's result becomes the exit
    // code.
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        out << "Usage: mirvale-storagegen [options] DIR\n" << mirvale::storagegen::storageOptionsHelp();
        return 0;
    }
    return mirvale::storagegen::runGeneratorCommand(args, out, err, QStringLiteral("mirvale-storagegen"));
}
