// Readers do not block writers: while a second process lists the records again and again with
// mirvale-cli, a writer restores and deletes records, and every command of both ends well.
#include "cli/clihome.h"
#include "cli/clirun.h"
#include "common/fileutil.h"
#include "common/programdir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

using namespace mirvale;
using namespace mirvale::test;

namespace {

// This test program started again as "--read-loop DIR STOPFILE": runs `mirvale-cli record list`
// on DIR until STOPFILE exists, prints "reading" after the first listing and one line for each
// listing that failed; exits with the number of failed listings (at most 100).
int readLoop(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const ProgramDir dir(QString::fromLocal8Bit(argv[2]));
    const QString stop = QString::fromLocal8Bit(argv[3]);
    int failures = 0;
    bool first = true;
    while (!QFileInfo::exists(stop)) {
        QProcess p;
        startCli(p, dir, {QStringLiteral("record"), QStringLiteral("list")});
        const bool done = p.waitForFinished(120000);
        if (!done || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            ++failures;
            std::printf("failed: %s\n", p.readAllStandardError().trimmed().constData());
        }
        if (first) {
            std::printf("reading\n");
            first = false;
        }
        std::fflush(stdout);
    }
    return std::min(failures, 100);
}

} // namespace

class TstReadDuringWrite : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;

private slots:
    void writerIsNotBlockedByReaders();
};

void TstReadDuringWrite::writerIsNotBlockedByReaders()
{
    const QString add = QStringLiteral("patient");
    const ProgramDir dir =
        freshHome(m_tmp, HomeSetup::Initialised,
                  {{add, QStringLiteral("add"), QStringLiteral("--id"), QStringLiteral("SRC"), QStringLiteral("--name"),
                    QStringLiteral("Ann")},
                   {add, QStringLiteral("add"), QStringLiteral("--id"), QStringLiteral("DST"), QStringLiteral("--name"),
                    QStringLiteral("Bob")}});
    // 20 records backed up from one patient, to be restored under the other.
    const QString storage = m_tmp.filePath(QStringLiteral("storage"));
    const Run made = cli(dir, {QStringLiteral("make-storage"), QStringLiteral("--family"), QStringLiteral("D"),
                               QStringLiteral("--version"), QStringLiteral("2.1"), QStringLiteral("--modes"),
                               QStringLiteral("5,1"), QStringLiteral("--records"), QStringLiteral("20"),
                               QStringLiteral("--pages"), QStringLiteral("3"), storage});
    QVERIFY2(made.code == 0, qPrintable(made.what()));
    const Run imported = cli(dir, {QStringLiteral("import"), QStringLiteral("--id"), QStringLiteral("SRC"), storage});
    QVERIFY2(imported.code == 0, qPrintable(imported.what()));
    QStringList all;
    for (int i = 1; i <= 20; ++i)
        all << QString::number(i);
    const QString backupDir = m_tmp.filePath(QStringLiteral("backup"));
    QVERIFY(ensureDirectory(backupDir));
    const Run backup = cli(dir, {QStringLiteral("backup"), QStringLiteral("--id"), QStringLiteral("SRC"),
                                 QStringLiteral("--cure"), all.join(QLatin1Char(',')), QStringLiteral("--dir"),
                                 backupDir});
    QVERIFY2(backup.code == 0, qPrintable(backup.what()));
    QStringList files;
    for (const QString &name : QDir(backupDir).entryList({QStringLiteral("*.ESK"), QStringLiteral("*.EMK")}))
        files << QDir(backupDir).filePath(name);
    QCOMPARE(files.size(), 20);

    // The reader loop runs before the writer starts and until it has ended.
    const QString stop = m_tmp.filePath(QStringLiteral("stop-reading"));
    QProcess readers;
    readers.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--read-loop"), dir.root(), stop});
    QVERIFY(readers.waitForReadyRead(120000));
    QVERIFY(readers.readAll().contains("reading"));

    // Every record number the three rounds can give.
    QStringList upTo100;
    for (int i = 1; i <= 100; ++i)
        upTo100 << QString::number(i);
    const QString numbers = upTo100.join(QLatin1Char(','));
    for (int round = 0; round < 3; ++round) {
        const Run restore = cli(dir, QStringList{QStringLiteral("restore"), QStringLiteral("--id"),
                                                 QStringLiteral("DST")} +
                                         files);
        QVERIFY2(restore.code == 0, qPrintable(restore.what()));
        QCOMPARE(restore.out, QStringLiteral("restored\t20\nexisting\t0\n"));
        const Run removed = cli(dir, {QStringLiteral("record"), QStringLiteral("delete"), QStringLiteral("--id"),
                                      QStringLiteral("DST"), QStringLiteral("--cure"), numbers});
        QVERIFY2(removed.code == 0, qPrintable(removed.what()));
        QVERIFY2(removed.out.startsWith(QStringLiteral("deleted\t20\n")), qPrintable(removed.out));
    }

    QFile marker(stop);
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.close();
    QVERIFY(readers.waitForFinished(120000));
    const QByteArray said = readers.readAll();
    QCOMPARE(readers.exitStatus(), QProcess::NormalExit);
    QVERIFY2(readers.exitCode() == 0, said.constData());
}

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--read-loop") == 0)
        return readLoop(argc, argv);
    QCoreApplication app(argc, argv);
    TstReadDuringWrite test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_readduringwrite.moc"
