// Small input faults of mirvale-cli on a real program directory: a directory without language
// files, IDs outside ASCII, and export names that are empty, links or not regular files.
#include "cli/clirun.h"
#include "common/fileutil.h"
#include "common/programdir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace mirvale;
using namespace mirvale::test;

namespace {

// Reads English.ini from MIRVALE_LAN_DIR and follows section headers, matching them without regard
// to case. It returns the text after "key=" on the first trimmed line in that section that starts
// with it. Key matching is case-sensitive. The result is an empty string if the file cannot be
// opened or the key is missing.
QString englishText(const QString &section, const QString &key)
{
    QFile f(QStringLiteral(MIRVALE_LAN_DIR "/English.ini"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    bool inSection = false;
    for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (t.startsWith(QLatin1Char('[')))
            inSection = t.compare(QLatin1Char('[') + section + QLatin1Char(']'), Qt::CaseInsensitive) == 0;
        else if (inSection && t.startsWith(key + QLatin1Char('=')))
            return t.mid(key.size() + 1);
    }
    return QString();
}

} // namespace

class TstCliInputs : public QObject
{
    Q_OBJECT

private:
    // Shared by all three tests; each one works in its own subdirectory.
    QTemporaryDir m_tmp;

private slots:
    void refusalsWithoutLanguageFiles();
    void idsLookedUpAsStored();
    void exportTargets();
};

void TstCliInputs::refusalsWithoutLanguageFiles()
{
    // A directory made by init alone has no language file: the built-in English texts speak.
    const ProgramDir dir(m_tmp.filePath(QStringLiteral("bare")));
    QCOMPARE(cli(dir, {QStringLiteral("init")}).code, 0);
    QVERIFY(!QFileInfo::exists(dir.lanFile(QStringLiteral("English.ini"))));
    const Run noName =
        cli(dir, {QStringLiteral("patient"), QStringLiteral("add"), QStringLiteral("--id"), QStringLiteral("AB-12")});
    QCOMPARE(noName.code, 1);
    // The expected text comes from the language file instead of being written into the test. The
    // non-empty check below keeps contains() from passing on an empty string.
    const QString enterName = englishText(QStringLiteral("Ver_def"), QStringLiteral("enterName"));
    QVERIFY(!enterName.isEmpty());
    QVERIFY2(noName.err.contains(enterName), qPrintable(noName.err));
    const Run missing =
        cli(dir, {QStringLiteral("patient"), QStringLiteral("delete"), QStringLiteral("--id"), QStringLiteral("NOPE")});
    QCOMPARE(missing.code, 1);
    // The refusal for an unknown ID must begin with the lblNotFind text from Form_CXuser.
    QVERIFY2(missing.err.startsWith(englishText(QStringLiteral("Form_CXuser"), QStringLiteral("lblNotFind"))),
             qPrintable(missing.err));
}

void TstCliInputs::idsLookedUpAsStored()
{
    const ProgramDir dir(m_tmp.filePath(QStringLiteral("ids")));
    QVERIFY(ensureDirectory(dir.lan()));
    // English.ini is copied into the program directory before init, unlike the bare directory
    // above.
    QVERIFY(QFile::copy(QStringLiteral(MIRVALE_LAN_DIR "/English.ini"), dir.lanFile(QStringLiteral("English.ini"))));
    QCOMPARE(cli(dir, {QStringLiteral("init")}).code, 0);
    const Run added = cli(dir, {QStringLiteral("patient"), QStringLiteral("add"), QStringLiteral("--id"),
                                QString::fromUtf8("josé"), QStringLiteral("--name"), QStringLiteral("José")});
    QCOMPARE(added.code, 0);
    // The lower-case ID comes back upper-cased, including the non-ASCII letter.
    QVERIFY2(added.out.contains(QString::fromUtf8("JOSÉ")), qPrintable(added.out));
    // Lower case, mixed case padded with spaces, and upper case must each find the same patient.
    for (const QString &typed : {QString::fromUtf8("josé"), QString::fromUtf8(" José "), QString::fromUtf8("JOSÉ")}) {
        const Run listed = cli(dir, {QStringLiteral("record"), QStringLiteral("list"), QStringLiteral("--id"), typed});
        QVERIFY2(listed.code == 0, qPrintable(typed + QStringLiteral(": ") + listed.err));
    }
    const Run deleted = cli(
        dir, {QStringLiteral("patient"), QStringLiteral("delete"), QStringLiteral("--id"), QString::fromUtf8("josé")});
    QVERIFY2(deleted.code == 0, qPrintable(deleted.err));
    // Deleting by the lower-case ID removes the directory under the stored upper-case ID.
    QVERIFY(!QFileInfo::exists(dir.patientDir(QString::fromUtf8("JOSÉ"))));
}

void TstCliInputs::exportTargets()
{
    const ProgramDir dir(m_tmp.filePath(QStringLiteral("export")));
    QVERIFY(ensureDirectory(dir.lan()));
    QVERIFY(QFile::copy(QStringLiteral(MIRVALE_LAN_DIR "/English.ini"), dir.lanFile(QStringLiteral("English.ini"))));
    QCOMPARE(cli(dir, {QStringLiteral("init")}).code, 0);
    QCOMPARE(cli(dir, {QStringLiteral("patient"), QStringLiteral("add"), QStringLiteral("--id"),
                       QStringLiteral("AB-12"), QStringLiteral("--name"), QStringLiteral("Ann")})
                 .code,
             0);
    const QString work = m_tmp.filePath(QStringLiteral("work"));
    QVERIFY(ensureDirectory(work));

    // An empty name writes no hidden ".csv".
    const Run empty =
        cli(dir, {QStringLiteral("patient"), QStringLiteral("export"), QString()}, RunOptions().inDirectory(work));
    QCOMPARE(empty.code, 2);
    QVERIFY(QDir(work).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // A dangling link is an existing file: not replaced without --overwrite, never written through.
    const QString linkTarget = work + QStringLiteral("/elsewhere.csv");
    const QString link = work + QStringLiteral("/out.csv");
    // The link points at a file that does not exist, so it dangles.
    QVERIFY(QFile::link(linkTarget, link));
    const Run refused = cli(dir, {QStringLiteral("patient"), QStringLiteral("export"), link});
    QCOMPARE(refused.code, 1);
    QVERIFY2(refused.err.contains(QStringLiteral("--overwrite")), qPrintable(refused.err));
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(!QFileInfo::exists(linkTarget));
    // With --overwrite the link itself is replaced by a regular file, and its former target is
    // still never created.
    const Run replaced =
        cli(dir, {QStringLiteral("patient"), QStringLiteral("export"), link, QStringLiteral("--overwrite")});
    QVERIFY2(replaced.code == 0, qPrintable(replaced.err));
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(QFileInfo(link).isFile());
    QVERIFY(!QFileInfo::exists(linkTarget));

    // Something that is not a regular file is never replaced.
    const QString fifo = work + QStringLiteral("/pipe.csv");
    // mkfifo returns 0 on success; the FIFO is made with mode 0600.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const Run notRegular =
        cli(dir, {QStringLiteral("patient"), QStringLiteral("export"), fifo, QStringLiteral("--overwrite")});
    QCOMPARE(notRegular.code, 1);
    QVERIFY2(notRegular.err.contains(QStringLiteral("not a regular file")), qPrintable(notRegular.err));
    struct stat st;
    // lstat does not follow links, so this checks that the path itself is still the FIFO and was
    // not replaced.
    QCOMPARE(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
}

QTEST_GUILESS_MAIN(TstCliInputs)
#include "tst_cli_inputs.moc"
