// A record file is used only when it is the file its row describes: every command that reads a
// record (view, events, heart-rate variability, report, export, backup) refuses a missing,
// empty, short, foreign or impossible file with exit 1, names the file and the fault, and writes
// nothing. A partial block at the end of a file (a write cut short) is ignored by every one of
// them alike.
#include "cli/clihome.h"
#include "cli/clirun.h"
#include "common/fileutil.h"
#include "common/programdir.h"
#include "import/pageblock.h"
#include "store/database.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirvale;
using namespace mirvale::test;

namespace {

// The template's record files are checked to be exactly this many blocks long, and the "a page
// short" and "pages more" messages count pages against it.
constexpr int kPages = 4;

// Hidden and system files are listed too, so a temporary file left behind by a refused command
// counts as a change. The list is sorted by name, so two listings of the same files compare equal.
QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Copies the tree under `from` to `to`, making directories with mkpath and copying files one by
// one. It stops and returns false at the first directory or file that fails.
bool copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // The root is made first so that files at the top of `from` have a directory to land in.
    if (!QDir().mkpath(to))
        return false;
    while (it.hasNext()) {
        const QString source = it.next();
        // Swaps the `from` prefix for `to`: from "/t/home" and source "/t/home/ECGData/x.dat" give
        // to + "/ECGData/x.dat".
        const QString target = to + source.mid(from.size());
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(target))
                return false;
        } else if (!QFile::copy(source, target)) {
            return false;
        }
    }
    return true;
}

// The record file of record `cure` of AB-12, from its row.
QString recordFileOf(const ProgramDir &dir, int cure)
{
    // If the database does not open, the function returns an empty path, and damage() then fails
    // on its file operations.
    Database db(QStringLiteral("record-file-%1").arg(cure));
    if (db.open(dir.database()) != Database::OpenResult::Ok)
        return QString();
    // TFileName holds the name without extension, so ".dat" is added below to reach the file in
    // AB-12's patient directory.
    const QVariant name = db.scalar(QStringLiteral("select TFileName from CureInfo_Table where CureNo=%1").arg(cure));
    return dir.patientDir(QStringLiteral("AB-12")) + QLatin1Char('/') + name.toString() + QStringLiteral(".dat");
}

// True only if the file opened for appending and every byte was written.
bool appendBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::Append) && f.write(bytes) == bytes.size();
}

} // namespace

class TstDamagedRecords : public QObject
{
    Q_OBJECT

private:
    // Holds the template, every per-row copy and every output directory.
    QTemporaryDir m_tmp;
    QString m_template; // a program directory with AB-12 and three records, never changed
    // Numbers each row's copy of the template and its output directory, so rows never share
    // either.
    int m_next = 0;

    // Damages record 1 (mode 5 with SpO2, four pages) of a fresh copy of the template.
    bool damage(const ProgramDir &dir, const QString &kind)
    {
        const QString file = recordFileOf(dir, 1);
        if (kind == QLatin1String("another record's file")) {
            // Record 3 has the same mode and length, and starts later.
            return QFile::remove(file) && QFile::copy(recordFileOf(dir, 3), file);
        }
        if (kind == QLatin1String("a page short")) {
            QFile f(file);
            // Cuts the last whole block: four blocks become three, which matches "the file holds 3
            // pages, the record 4".
            return f.resize(f.size() - kSingleLeadBlockSize);
        }
        if (kind == QLatin1String("pages more")) {
            const QByteArray bytes = contentOf(file);
            // The file's own four pages are appended twice, giving 4 + 8 = 12 pages.
            return appendBytes(file, bytes + bytes);
        }
        if (kind == QLatin1String("impossible SpO2")) {
            // 0xFA in every SpO2 and pulse-rate byte of page 2.
            QFile f(file);
            // Skips the first block to reach page 2, then goes 151 bytes into it. Each of the 60
            // written bytes 0xFA is 250, the value the expected message quotes.
            return f.open(QIODevice::ReadWrite) && f.seek(kSingleLeadBlockSize + 151) &&
                   f.write(QByteArray(60, char(0xFA))) == 60;
        }
        if (kind == QLatin1String("missing"))
            return QFile::remove(file);
        if (kind == QLatin1String("empty")) {
            QFile f(file);
            return f.resize(0);
        }
        // The path still exists but is a directory, so any reader must check the type of entry,
        // not just whether it exists.
        if (kind == QLatin1String("a directory"))
            return QFile::remove(file) && QDir().mkdir(file);
        // This is the one kind whose row expects every command to succeed.
        if (kind == QLatin1String("partial block at the end"))
            return appendBytes(file, QByteArray(100, char(0x55)));
        return false;
    }

private slots:
    // Builds the template once: AB-12 with three records of modes 5 and 1, imported from a
    // generated storage. Every data row copies it, so damage in one row never reaches another.
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        const ProgramDir dir = freshHome(m_tmp, HomeSetup::Initialised,
                                         {{QStringLiteral("patient"), QStringLiteral("add"), QStringLiteral("--id"),
                                           QStringLiteral("AB-12"), QStringLiteral("--name"), QStringLiteral("Ann")}});
        const QString storage = m_tmp.filePath(QStringLiteral("storage"));
        const Run made = cli(dir, {QStringLiteral("make-storage"), QStringLiteral("--family"), QStringLiteral("D"),
                                   QStringLiteral("--version"), QStringLiteral("2.1"), QStringLiteral("--modes"),
                                   QStringLiteral("5,1"), QStringLiteral("--records"), QStringLiteral("3"),
                                   QStringLiteral("--pages"), QString::number(kPages), storage});
        QVERIFY2(made.code == 0, qPrintable(made.what()));
        const Run imported = cli(dir, {QStringLiteral("import"), QStringLiteral("--id"), QStringLiteral("AB-12"), storage});
        QVERIFY2(imported.code == 0, qPrintable(imported.what()));
        // After this, the template is only copied, never run against.
        m_template = dir.root();
        QCOMPARE(QFileInfo(recordFileOf(dir, 1)).size(), qint64(kPages) * kSingleLeadBlockSize);
        QCOMPARE(QFileInfo(recordFileOf(dir, 3)).size(), qint64(kPages) * kSingleLeadBlockSize);
    }

    // Crosses 8 kinds with 8 commands into 64 rows named "kind, command". Each kind expects the
    // same message fragment from every command.
    void everyReaderRefusesTheSameFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("told"); // part of the message; empty: the command succeeds
        const QList<QPair<QString, QString>> kinds{
            {QStringLiteral("another record's file"), QStringLiteral("its first page is dated")},
            {QStringLiteral("a page short"), QStringLiteral("the file holds 3 pages, the record 4")},
            {QStringLiteral("pages more"), QStringLiteral("the file holds 12 pages, the record 4")},
            {QStringLiteral("impossible SpO2"), QStringLiteral("page 2 holds an SpO2 reading of 250 %")},
            {QStringLiteral("missing"), QStringLiteral("the record file is missing")},
            {QStringLiteral("empty"), QStringLiteral("the record file is empty")},
            {QStringLiteral("a directory"), QStringLiteral("not a regular file")},
            {QStringLiteral("partial block at the end"), QString()},
        };
        const QStringList commands{QStringLiteral("view"),       QStringLiteral("events"),
                                   QStringLiteral("hrv"),        QStringLiteral("report"),
                                   QStringLiteral("export edf"), QStringLiteral("export scp"),
                                   QStringLiteral("export dicom"), QStringLiteral("backup")};
        for (const auto &k : kinds)
            for (const QString &c : commands)
                QTest::addRow("%s, %s", qPrintable(k.first), qPrintable(c)) << k.first << c << k.second;
    }

    void everyReaderRefusesTheSameFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, command);
        QFETCH(QString, told);
        // Each row gets a fresh copy of the template under its own number.
        const ProgramDir dir(m_tmp.filePath(QStringLiteral("home-copy-%1").arg(++m_next)));
        QVERIFY(copyTree(m_template, dir.root()));
        // The file name comes from the record's row, so it is known even for the "missing" and "a
        // directory" kinds. The error message must contain it.
        const QString fileName = QFileInfo(recordFileOf(dir, 1)).fileName();
        QVERIFY(damage(dir, kind));

        const QString out = m_tmp.filePath(QStringLiteral("out-%1").arg(m_next));
        QVERIFY(ensureDirectory(out));
        const QStringList record{QStringLiteral("--id"), QStringLiteral("AB-12"), QStringLiteral("--cure"),
                                 QStringLiteral("1")};
        QStringList args;
        QString watched = out; // where a refused command leaves nothing
        if (command == QLatin1String("view")) {
            args = QStringList{QStringLiteral("record"), QStringLiteral("view")} + record +
                   QStringList{QStringLiteral("--png"), out + QStringLiteral("/page.png")};
        } else if (command == QLatin1String("events")) {
            args = QStringList{QStringLiteral("record"), QStringLiteral("events")} + record;
            // The events command writes into the program's temp directory rather than into `out`,
            // so that is the directory watched.
            watched = dir.temp();
        } else if (command == QLatin1String("hrv")) {
            args = QStringList{QStringLiteral("record"), QStringLiteral("hrv")} + record +
                   QStringList{QStringLiteral("--csv"), out + QStringLiteral("/hrv.csv")};
        } else if (command == QLatin1String("report")) {
            args = QStringList{QStringLiteral("report")} + record +
                   QStringList{QStringLiteral("--kind"), QStringLiteral("all"), QStringLiteral("--pdf"),
                               out + QStringLiteral("/all.pdf")};
        } else if (command.startsWith(QLatin1String("export"))) {
            // mid(7) drops "export " and leaves "edf", "scp" or "dicom".
            args = QStringList{QStringLiteral("export")} + record +
                   QStringList{QStringLiteral("--format"), command.mid(7), QStringLiteral("--out"), out};
        } else {
            // Only "backup" reaches this branch.
            args = QStringList{QStringLiteral("backup")} + record + QStringList{QStringLiteral("--dir"), out};
        }
        // Listing taken before the run, so a refusal can be checked to leave the directory exactly
        // as it was.
        const QStringList before = filesIn(watched);
        const Run r = cli(dir, args);
        // The run must have finished before its exit code and output are looked at.
        QVERIFY2(r.finished(), qPrintable(r.what()));
        // An empty expectation is the partial-block case: the command succeeds and must have
        // written something into the watched directory.
        if (told.isEmpty()) {
            QVERIFY2(r.code == 0, qPrintable(r.what()));
            QVERIFY(filesIn(watched) != before);
            return;
        }
        QVERIFY2(r.code == 1, qPrintable(r.what()));
        // The message must name both the record file and the fault.
        QVERIFY2(r.err.contains(fileName) && r.err.contains(told), qPrintable(r.err));
        QCOMPARE(filesIn(watched), before);
    }
};

// Runs the test under a core application without a GUI.
QTEST_GUILESS_MAIN(TstDamagedRecords)
#include "tst_damagedrecords.moc"
