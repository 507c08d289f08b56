// mirvale-recsim: plays a recorder on a serial device or a pseudo-terminal.
#include "recsim/recsim.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

// Exit codes: 2 for no arguments or bad options, 0 for --help, and otherwise whatever run()
// returns.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = app.arguments();
    args.removeFirst();
    // With no arguments the usage text is printed and the exit code is 2. --help anywhere in the
    // list prints it and exits 0, even next to other arguments.
    if (args.isEmpty() || args.contains(QStringLiteral("--help"))) {
        out << mirvale::recsim::usage();
        return args.isEmpty() ? 2 : 0;
    }
    mirvale::recsim::Options options;
    QString error;
    // On a parse error both the error and the usage text go to stderr.
    if (!mirvale::recsim::parseOptions(args, &options, &error)) {
        err << "mirvale-recsim: " << error << "\n" << mirvale::recsim::usage();
        return 2;
    }
    return mirvale::recsim::run(options, out, err);
}
