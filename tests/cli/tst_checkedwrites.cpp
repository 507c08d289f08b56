// Every write checked: a write, flush or sync that fails (disk full, file-size limit) leaves no
// short file under a record's or a backup's name, nothing is counted as done, and the message
// names the file. Failures are injected through the file layer, or forced in a real mirvale-cli
// process by a file-size limit.
#include "archive/backup.h"
#include "cli/clihome.h"
#include "cli/clirun.h"
#include "common/fileutil.h"
#include "common/programdir.h"
#include "import/pageblock.h"
#include "records/recordregistry.h"
#include "store/database.h"
#include "store/datamodule.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

using namespace mirvale;
using namespace mirvale::test;

// Registers WriteStage with Qt's metatype system, which QTest::addColumn<WriteStage> and QFETCH
// need so that the data rows can carry it.
Q_DECLARE_METATYPE(mirvale::WriteStage)

namespace {

// The content varies with position: byte i is (i * 7 + 3) cut to a char. For example, i = 0 gives
// 3, i = 1 gives 10, and i = 37 gives 262, which wraps to 6. A file of these bytes is not one
// repeated value.
QByteArray pattern(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = static_cast<char>(i * 7 + 3);
    return b;
}

// Returns true only if the open, the full write and the flush all succeed. The tests call it to
// prepare inputs outside any InjectedFault scope.
bool writePlain(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

// Files of a directory, hidden ones (temporary files) included.
QStringList filesIn(const QString &dir)
{
    // Hidden and System are included so that leftover temporary files with dot-names are counted
    // by the comparisons that check nothing stays behind.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// Fails with ENOSPC every write of a file whose name contains `part` that would take it beyond
// `afterBytes`, or else its sync.
struct InjectedFault
{
    // The hook returns an errno value, and 0 lets the step go on. Only paths that contain `part`
    // are touched, and only at the chosen stage. A Sync stage always fails. A Write stage fails
    // once the offset passes afterBytes: with afterBytes 8192, offset 8192 passes and offset 8193
    // gets ENOSPC.
    InjectedFault(const QString &part, WriteStage stage, qint64 afterBytes = 0)
    {
        setWriteFaultHook([=](const QString &path, qint64 offset, WriteStage s) {
            if (!path.contains(part) || s != stage)
                return 0;
            return stage == WriteStage::Sync || offset > afterBytes ? ENOSPC : 0;
        });
    }
    // Clears the hook with an empty function when the scope ends, so the code after each block
    // runs without injected faults.
    ~InjectedFault() { setWriteFaultHook({}); }
};

} // namespace

class TstCheckedWrites : public QObject
{
    Q_OBJECT

private:
    // Shared by homeWithPatient across the test functions. Each CLI test therefore uses its own
    // storage and backup subpaths inside it.
    QTemporaryDir m_tmp;

    // An initialised program directory with the patient AB-12.
    ProgramDir homeWithPatient()
    {
        // Runs one command on the initialised directory: patient add with id AB-12 and name Ann.
        return freshHome(m_tmp, HomeSetup::Initialised,
                         {{QStringLiteral("patient"), QStringLiteral("add"), QStringLiteral("--id"),
                           QStringLiteral("AB-12"), QStringLiteral("--name"), QStringLiteral("Ann")}});
    }

private slots:
    void atomicCopyFails_data();
    void atomicCopyFails();
    void registrationLeavesNothing();
    void backupCountsNoFailedCopy();
    void importUnderFileSizeLimit();
    void backupUnderFileSizeLimit();
};

// There are three rows: a write that fails from the start, a write that fails past 8192 bytes, and
// a sync that fails. In the sync row afterBytes is ignored because the hook fails every sync.
void TstCheckedWrites::atomicCopyFails_data()
{
    QTest::addColumn<WriteStage>("stage");
    QTest::addColumn<qint64>("afterBytes");
    QTest::newRow("first write") << WriteStage::Write << qint64(0);
    QTest::newRow("after 8192 bytes") << WriteStage::Write << qint64(8192);
    QTest::newRow("sync") << WriteStage::Sync << qint64(0);
}

void TstCheckedWrites::atomicCopyFails()
{
    QFETCH(WriteStage, stage);
    QFETCH(qint64, afterBytes);
    // Each data row gets its own directory, so filesIn sees only the files of that row.
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.dat"));
    const QString target = dir.filePath(QStringLiteral("target.dat"));
    // The source is 100000 bytes, well past 8192, so the "after 8192 bytes" row also reaches the
    // failing offset.
    QVERIFY(writePlain(source, pattern(100000)));
    {
        // A new file: nothing under its name afterwards.
        InjectedFault fault(QStringLiteral("target.dat"), stage, afterBytes);
        QString error;
        QVERIFY(!copyAtomically(source, target, &error));
        // The message must name the target in native separators and carry the disk-full text
        // mapped from ENOSPC, not a generic "Unknown error".
        QVERIFY2(error.contains(QDir::toNativeSeparators(target)), qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("the disk is full")), qPrintable(error));
        QVERIFY2(!error.contains(QStringLiteral("Unknown error")), qPrintable(error));
        // Only the source is left: neither the target nor any temporary copy remains.
        QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("source.dat")});
    }
    {
        // An existing file keeps its old content.
        QVERIFY(writePlain(target, "old"));
        InjectedFault fault(QStringLiteral("target.dat"), stage, afterBytes);
        QVERIFY(!copyAtomically(source, target));
        QVERIFY(!writeFileAtomically(target, pattern(20000)));
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old"));
        // The two files are the source and the old target; a third would be a leftover temporary
        // file.
        QCOMPARE(filesIn(dir.path()).size(), 2);
    }
    // Scratch files written page by page are checked as well.
    {
        // This hook is always at the Write stage whatever the row says. The second page starts at
        // offset 10024, which is past both 0 and 8192. Its outcome is asserted only in the Write
        // rows.
        InjectedFault fault(QStringLiteral("scratch"), WriteStage::Write, afterBytes);
        QString error;
        const QString scratch = dir.filePath(QStringLiteral("scratch.ECG"));
        // The && stops after a failed first page, so the second page is written only if the first
        // one succeeded.
        const bool written = writeFileAt(scratch, 0, pattern(10024), true, &error) &&
                             writeFileAt(scratch, 10024, pattern(10024), false, &error);
        if (stage == WriteStage::Write) {
            QVERIFY(!written);
            QVERIFY2(error.contains(QStringLiteral("scratch.ECG")) && error.contains(QStringLiteral("disk is full")),
                     qPrintable(error));
        }
    }
    // Once every fault is out of scope, the same copy succeeds, so a failure leaves nothing behind
    // that blocks a retry.
    QVERIFY(copyAtomically(source, target));
}

void TstCheckedWrites::registrationLeavesNothing()
{
    QTemporaryDir tmp;
    const ProgramDir dir(tmp.filePath(QStringLiteral("home")));
    DataModule dm(dir);
    QString error;
    QCOMPARE(dm.startUp(&error), DataModule::Status::Ok);
    const QString source = tmp.filePath(QStringLiteral("1.ECG"));
    // Three pages of 10024 bytes make a 30072-byte source.
    QVERIFY(writePlain(source, pattern(3 * 10024)));
    RecordRegistry registry(dm.db(), dir);
    CureRow row;
    row.IndexNo = 1;
    row.StarTime = QDateTime(QDate(2024, 3, 5), QTime(9, 12, 30));
    row.CLTime = 90;
    row.Mode = 5;
    row.DeviceType = 11;
    {
        // The file name is the one the registry gives this row, as the message check shows. The
        // fault cuts the copy after 8192 of its 30072 bytes.
        InjectedFault fault(QStringLiteral("20240305-1.dat"), WriteStage::Write, 8192);
        QVERIFY(!registry.registerRecord(QStringLiteral("AB-12"), row, source, &error));
        QVERIFY2(error.contains(QStringLiteral("20240305-1.dat")) && error.contains(QStringLiteral("disk is full")),
                 qPrintable(error));
    }
    // A failed copy adds no row to CureInfo_Table and leaves no file in the patient directory.
    QCOMPARE(dm.db().scalar(QStringLiteral("select count(*) from CureInfo_Table")).toInt(), 0);
    QVERIFY(filesIn(dir.patientDir(QStringLiteral("AB-12"))).isEmpty());
    // Room again: the same record goes in whole.
    const auto stored = registry.registerRecord(QStringLiteral("AB-12"), row, source, &error);
    QVERIFY2(stored, qPrintable(error));
    // The retried record is whole: 3 × 10024 = 30072 bytes.
    QCOMPARE(QFileInfo(registry.recordFilePath(QStringLiteral("AB-12"), stored->TFileName)).size(), 3 * 10024);
}

void TstCheckedWrites::backupCountsNoFailedCopy()
{
    QTemporaryDir tmp;
    const ProgramDir dir(tmp.filePath(QStringLiteral("home")));
    DataModule dm(dir);
    QString error;
    QCOMPARE(dm.startUp(&error), DataModule::Status::Ok);
    const QString source = tmp.filePath(QStringLiteral("1.ECG"));
    RecordRegistry registry(dm.db(), dir);
    QList<int> numbers;
    // The start seconds are 30, 31 and 32, so the three records differ in time. The second one
    // (09:12:31) is the one the fault below picks out by "_091231_".
    for (int i = 0; i < 3; ++i) {
        CureRow row;
        row.IndexNo = 1;
        row.StarTime = QDateTime(QDate(2024, 3, 5), QTime(9, 12, 30 + i));
        row.CLTime = 60;
        row.Mode = 5;
        row.DeviceType = 13;
        // Two pages of the record, dated as its row.
        PageBlock page = PageBlock::forMode(5);
        page.header.mode = 5;
        page.header.family = 13;
        page.header.setDateTime(row.StarTime);
        page.samples = pattern(kSingleLeadSampleBytes);
        // The source is rewritten on each pass with two copies of the same encoded page, so each
        // record is two pages long.
        QVERIFY(writePlain(source, encodePageBlock(page) + encodePageBlock(page)));
        const auto stored = registry.registerRecord(QStringLiteral("AB-12"), row, source, &error);
        QVERIFY2(stored, qPrintable(error));
        numbers << stored->CureNo;
    }
    const QString backupDir = tmp.filePath(QStringLiteral("backup"));
    QVERIFY(ensureDirectory(backupDir));
    BackupCounts counts;
    {
        // The second backup file hits a full disk after its first 4096 bytes.
        InjectedFault fault(QStringLiteral("_091231_"), WriteStage::Write, 4096);
        counts = backupRecords(registry, 1, QStringLiteral("AB-12"), numbers, backupDir);
    }
    QCOMPARE(counts.copied, 2);
    QCOMPARE(counts.skipped, 0);
    QCOMPARE(counts.failures.size(), 1);
    QVERIFY2(counts.failures.first().contains(QStringLiteral("devD_AB-12_20240305_091231_2.ESK")) &&
                 counts.failures.first().contains(QStringLiteral("disk is full")),
             qPrintable(counts.failures.first()));
    // The two backups made, each with the sidecar of its row; nothing of the failed one.
    const QStringList files = filesIn(backupDir);
    // Four files: two backups and one .json sidecar for each.
    QCOMPARE(files.size(), 4);
    for (const QString &f : files) {
        QVERIFY2(!f.contains(QLatin1String("_091231_")), qPrintable(f));
        if (!f.endsWith(QLatin1String(".json")))
            QCOMPARE(QFileInfo(QDir(backupDir).filePath(f)).size(), qint64(2 * 10024));
    }
}

void TstCheckedWrites::importUnderFileSizeLimit()
{
    const ProgramDir dir = homeWithPatient();
    const QString storage = m_tmp.filePath(QStringLiteral("storage-import"));
    // Records of 1 and 60 pages: the 60-page record (601 kB) does not fit under the limit.
    const Run made = cli(dir, {QStringLiteral("make-storage"), QStringLiteral("--family"), QStringLiteral("B"),
                               QStringLiteral("--modes"), QStringLiteral("1,5"), QStringLiteral("--pages"),
                               QStringLiteral("60"), QStringLiteral("--records"), QStringLiteral("4"), storage});
    QVERIFY2(made.code == 0, qPrintable(made.err));
    // The limit is the larger of three times the database size and 300 KiB (307200 bytes). With a
    // 120 KiB database it is 360 KiB. The limit must stay above the database and a 10024-byte
    // one-page record, and below the 60-page record of 601440 bytes.
    const qint64 limit = std::max<qint64>(QFileInfo(dir.database()).size() * 3, 300 * 1024);
    const Run imported = cli(dir, {QStringLiteral("import"), QStringLiteral("--id"), QStringLiteral("AB-12"), storage},
                             RunOptions().withFileSizeLimit(limit));
    // Exit code 1. The message names 2.ECG with "File too large", the system text for a write past
    // the file-size limit.
    QCOMPARE(imported.code, 1);
    QVERIFY2(imported.err.contains(QStringLiteral("2.ECG")) && imported.err.contains(QStringLiteral("File too large")),
             qPrintable(imported.err));
    // Only the record read before the failure is registered, whole.
    QVERIFY2(imported.out.startsWith(QStringLiteral("added\t1\t")), qPrintable(imported.out));
    // A separate connection reads the database after the CLI process has exited.
    Database db(QStringLiteral("check"));
    QCOMPARE(db.open(dir.database()), Database::OpenResult::Ok);
    const QList<Row> rows = db.rows(QStringLiteral("select * from CureInfo_Table"));
    QCOMPARE(rows.size(), 1);
    // The one registered record is a single page of 10024 bytes, and it is the only file in the
    // patient directory.
    QCOMPARE(QFileInfo(dir.patientDir(QStringLiteral("AB-12")) + QLatin1Char('/') +
                       rows.first().value(QStringLiteral("TFileName")).toString() + QStringLiteral(".dat"))
                 .size(),
             qint64(10024));
    QCOMPARE(filesIn(dir.patientDir(QStringLiteral("AB-12"))).size(), 1);
}

void TstCheckedWrites::backupUnderFileSizeLimit()
{
    const ProgramDir dir = homeWithPatient();
    const QString storage = m_tmp.filePath(QStringLiteral("storage-backup"));
    const Run made = cli(dir, {QStringLiteral("make-storage"), QStringLiteral("--family"), QStringLiteral("B"),
                               QStringLiteral("--modes"), QStringLiteral("1,5"), QStringLiteral("--pages"),
                               QStringLiteral("40"), QStringLiteral("--records"), QStringLiteral("2"), storage});
    QVERIFY2(made.code == 0, qPrintable(made.err));
    // The import runs without a limit, so both records go in.
    QCOMPARE(cli(dir, {QStringLiteral("import"), QStringLiteral("--id"), QStringLiteral("AB-12"), storage}).code, 0);
    const QString backupDir = m_tmp.filePath(QStringLiteral("backup-limit"));
    QVERIFY(ensureDirectory(backupDir));
    // The 200 KiB limit (204800 bytes) lets the one-page record through. The 40-page record, at
    // 400960 bytes, cannot fit.
    const Run backup = cli(dir,
                           {QStringLiteral("backup"), QStringLiteral("--id"), QStringLiteral("AB-12"),
                            QStringLiteral("--cure"), QStringLiteral("1,2"), QStringLiteral("--dir"), backupDir},
                           RunOptions().withFileSizeLimit(200 * 1024));
    QCOMPARE(backup.code, 1);
    // One backup is counted as copied, and the error names the 40-page backup that failed.
    QVERIFY2(backup.out.contains(QStringLiteral("copied\t1\n")), qPrintable(backup.out));
    QVERIFY2(backup.err.contains(QStringLiteral("devB_AB-12_")) && backup.err.contains(QStringLiteral("_40.ESK")),
             qPrintable(backup.err));
    // The backup that fitted, with the sidecar of its row.
    const QStringList files = filesIn(backupDir);
    QCOMPARE(files.size(), 2);
    // entryList sorts by name, so the sidecar, which is the backup's name plus ".json", comes
    // second.
    QCOMPARE(files.last(), files.first() + QStringLiteral(".json"));
    QCOMPARE(QFileInfo(QDir(backupDir).filePath(files.first())).size(), qint64(10024));
}

QTEST_GUILESS_MAIN(TstCheckedWrites)
#include "tst_checkedwrites.moc"
