#pragma once

// A program directory of its own for a command-line test, under the test's temporary directory,
// with the shipped English language file (MIRVALE_LAN_DIR, defined by the test's build target).
#include "cli/clirun.h"
#include "common/fileutil.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace mirvale::test {

enum class HomeSetup {
    LanguageFile, // the language file alone
    Initialised,  // and `mirvale-cli init` run on it
};

// A new directory "homeN" in `parent`, N the first number not taken there, set up as asked and
// then given each of `commands` through mirvale-cli. A step that fails fails the running test.
inline ProgramDir freshHome(const QTemporaryDir &parent, HomeSetup setup = HomeSetup::Initialised,
                            const QList<QStringList> &commands = {})
{
    int n = 1;
    while (QFileInfo::exists(parent.filePath(QStringLiteral("home%1").arg(n))))
        ++n;
    const ProgramDir dir(parent.filePath(QStringLiteral("home%1").arg(n)));
    [&] {
        QVERIFY(ensureDirectory(dir.lan()));
        QVERIFY(
            QFile::copy(QStringLiteral(MIRVALE_LAN_DIR "/English.ini"), dir.lanFile(QStringLiteral("English.ini"))));
        QList<QStringList> all = commands;
        if (setup == HomeSetup::Initialised)
            all.prepend({QStringLiteral("init")});
        for (const QStringList &args : all) {
            const Run r = cli(dir, args);
            QVERIFY2(r.code == 0, qPrintable(r.what()));
        }
    }();
    return dir;
}

} // namespace mirvale::test
