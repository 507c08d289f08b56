// Files that are not what they claim: a standard 12-lead SCP-ECG file in a recorder storage,
// pages of two measuring forms in one record, records of an unknown form, and FIFOs named like
// storage files or backups. Each is refused with a message naming it; nothing is registered
// as if whole, and nothing waits on a FIFO.
#include "archive/backup.h"
#include "cli/import_commands.h"
#include "cli/record_commands.h"
#include "common/fileutil.h"
#include "import/importscan.h"
#include "importtestutil.h"
#include "records/recordregistry.h"
#include "settings/languagepack.h"
#include "storagegen/scpbuilder.h"
#include "store/datamodule.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <sys/stat.h>

using namespace mirvale;
using namespace importtest;

namespace {

// Every storage in these tests uses seed 7; modes cycle over the records.
StorageOptions options(RecordFamily family, const QString &version, std::vector<int> modes, int records, int pages)
{
    StorageOptions o;
    o.family = family;
    o.version = version;
    o.records = records;
    o.pages = pages;
    o.seed = 7;
    o.modes = std::move(modes);
    return o;
}

// A standard twelve-lead SCP-ECG file from the generator with a fixed recording time.
QByteArray standardFile()
{
    RawDateTime when;
    when.year = 2023;
    when.month = 7;
    when.day = 12;
    when.hour = 10;
    when.minute = 20;
    when.second = 30;
    return storagegen::buildStandardTwelveLeadScp(when);
}

// Removes the path first because mkfifo fails when it already exists; the FIFO is readable and
// writable by the owner only.
bool makeFifo(const QString &path)
{
    QFile::remove(path);
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// The exit code and captured output of one command run.
struct Run
{
    int code = 0;
    QString out;
    QString err;
};

// The streams are flushed before returning so any buffered text reaches r.out and r.err.
template <typename Command> Run call(Command command, const ProgramDir &dir, const QStringList &args)
{
    Run r;
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    r.code = command(dir, args, out, err);
    out.flush();
    err.flush();
    return r;
}

} // namespace

// Each private slot is a test, and each _data slot supplies its test's rows.
class TstForeignFiles : public QObject
{
    Q_OBJECT

private slots:
    void standardFileRefused_data();
    void standardFileRefused();
    void pagesOfTwoForms_data();
    void pagesOfTwoForms();
    void unknownFormNamedByImport();
    void fifosAreRefused();
};

// changedByte -1 keeps the standard file intact; otherwise that byte is XORed with 0x5A, and the
// file must still be refused.
void TstForeignFiles::standardFileRefused_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("record"); // the record whose file is replaced
    QTest::addColumn<int>("file");   // 0-based file of that record
    QTest::addColumn<int>("changedByte");
    QTest::newRow("type D, a one-file record") << int(RecordFamily::TypeD) << "1.2" << 1 << 0 << -1;
    QTest::newRow("type D, the middle page") << int(RecordFamily::TypeD) << "1.2" << 2 << 1 << -1;
    QTest::newRow("type D SpO2, one byte changed") << int(RecordFamily::TypeD) << "2.0" << 2 << 1 << 120;
    QTest::newRow("type B, the middle page") << int(RecordFamily::TypeB) << "" << 2 << 1 << -1;
    QTest::newRow("type B, one byte changed") << int(RecordFamily::TypeB) << "" << 2 << 0 << 57;
}

void TstForeignFiles::standardFileRefused()
{
    QFETCH(int, family);
    QFETCH(QString, version);
    QFETCH(int, record);
    QFETCH(int, file);
    QFETCH(int, changedByte);
    Workspace ws;
    // Modes cycle 1, 5: record 2 is a 3-page continuous record.
    const GeneratedStorage storage =
        storagegen::generateStorage(ws.storageRoot, options(static_cast<RecordFamily>(family), version, {1, 5}, 3, 3));
    QVERIFY(storage.ok);
    const ManifestRecord &victim = storage.records[static_cast<size_t>(record - 1)];
    // The file index is clamped to the record's last file, so a one-file record has its only file
    // replaced.
    const int fileNumber = victim.firstFile + std::min(file, int(victim.files.size()) - 1);
    QByteArray bytes = standardFile();
    if (changedByte >= 0)
        bytes[changedByte] = static_cast<char>(bytes.at(changedByte) ^ 0x5A);
    const QString path = storage.filePath(fileNumber);
    QVERIFY(writeFile(path, bytes));

    // The scan must fail with a file fault naming the path, the record and the 1-based file within
    // the record.
    const ScanResult scan = runImportScan(ws.dir, ws.storageRoot);
    QVERIFY(!scan.status.ok());
    QVERIFY2(isFileFault(scan.status.code), qPrintable(scan.status.message()));
    QVERIFY2(scan.status.message().contains(QDir::toNativeSeparators(path)) || scan.status.message().contains(path),
             qPrintable(scan.status.message()));
    QCOMPARE(scan.status.recordNumber, record);
    QCOMPARE(scan.status.fileNumber, fileNumber);
    QVERIFY2(scan.status.message().contains(
                 QStringLiteral("file %1 of record %2").arg(fileNumber - victim.firstFile + 1).arg(record)),
             qPrintable(scan.status.message()));
    // The records before it are listed whole; the damaged one is not listed at all.
    QCOMPARE(int(scan.read.records.size()), record - 1);
    // The refused record must leave no scratch file behind.
    QVERIFY(!QFileInfo::exists(ScpReader(ws.dir.tmpda()).scratchFile(record)));
}

void TstForeignFiles::pagesOfTwoForms_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("form");
    // For version 1.2, form 2 maps to mode 3 and form 0 to mode 1, both differing from the
    // record's mode 5; form 7 is of no known form.
    QTest::newRow("type D continuous, page 2 says three-lead") << int(RecordFamily::TypeD) << "1.2" << 2;
    QTest::newRow("type D continuous, page 2 says 30 s") << int(RecordFamily::TypeD) << "1.2" << 0;
    QTest::newRow("type D continuous, page 2 of no known form") << int(RecordFamily::TypeD) << "1.2" << 7;
    QTest::newRow("type B continuous, page 2 says 30 s") << int(RecordFamily::TypeB) << "" << 0;
}

void TstForeignFiles::pagesOfTwoForms()
{
    QFETCH(int, family);
    QFETCH(QString, version);
    QFETCH(int, form);
    Workspace ws;
    const GeneratedStorage storage =
        storagegen::generateStorage(ws.storageRoot, options(static_cast<RecordFamily>(family), version, {1, 5}, 3, 3));
    QVERIFY(storage.ok);
    const ManifestRecord &continuous = storage.records[1];
    // Only the form changes and the file is rebuilt, so it is otherwise well formed and fails only
    // on FormMismatch.
    storagegen::ScpContent content = continuous.files[1].content;
    content.form = static_cast<quint8>(form);
    const QString path = storage.filePath(continuous.firstFile + 1);
    QVERIFY(writeFile(path, rebuild(storage, content)));

    const ScanResult scan = runImportScan(ws.dir, ws.storageRoot);
    QCOMPARE(scan.status.code, ImportError::FormMismatch);
    QVERIFY2(scan.status.message().contains(path), qPrintable(scan.status.message()));
    QVERIFY2(scan.status.message().contains(QStringLiteral("file 2 of record 2")), qPrintable(scan.status.message()));
    QCOMPARE(int(scan.read.records.size()), 1);
    QVERIFY(!QFileInfo::exists(ScpReader(ws.dir.tmpda()).scratchFile(2)));
}

// Record 2's single file gets form 7; the import must still add the other two records and report
// the skip on both outputs.
void TstForeignFiles::unknownFormNamedByImport()
{
    Workspace ws;
    const GeneratedStorage storage =
        storagegen::generateStorage(ws.storageRoot, options(RecordFamily::TypeD, "1.2", {1}, 3, 1));
    QVERIFY(storage.ok);
    storagegen::ScpContent content = storage.records[1].files[0].content;
    content.form = 7;
    QVERIFY(writeFile(storage.filePath(storage.records[1].firstFile), rebuild(storage, content)));
    QVERIFY(ensureDirectory(ws.dir.lan()));
    QVERIFY(QFile::copy(QStringLiteral(MIRVALE_LAN_DIR "/English.ini"), ws.dir.lanFile(QStringLiteral("English.ini"))));
    {
        DataModule dm(ws.dir);
        QString error;
        QCOMPARE(dm.startUp(&error), DataModule::Status::Ok);
        QVERIFY(dm.db().insert(schema::patientTable(), {{QStringLiteral("Indexno"), 1},
                                                        {QStringLiteral("CaseID"), QStringLiteral("AB-12")},
                                                        {QStringLiteral("Name"), QStringLiteral("Ann")}}));
        QVERIFY(ensureDirectory(ws.dir.patientDir(QStringLiteral("AB-12"))));
        dm.close();
    }
    const Run r = call(cliImport, ws.dir, {QStringLiteral("--id"), QStringLiteral("AB-12"), ws.storageRoot});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.startsWith(QStringLiteral("added\t2\t")), qPrintable(r.out));
    QVERIFY2(r.out.contains(QStringLiteral("skipped\t1\tunrecognised measuring form: record 2\n")), qPrintable(r.out));
    QVERIFY2(r.err.contains(QStringLiteral("record 2 skipped")), qPrintable(r.err));
}

void TstForeignFiles::fifosAreRefused()
{
    Workspace ws;
    const GeneratedStorage storage =
        storagegen::generateStorage(ws.storageRoot, options(RecordFamily::TypeB, QString(), {1}, 3, 1));
    QVERIFY(storage.ok);

    // A FIFO in place of an SCP-ECG file: the scan stops there, naming it.
    const QString scp = storage.filePath(storage.records[1].firstFile);
    // A FIFO in place of record 2's file must be refused as not a regular file rather than opened,
    // since opening a FIFO for reading waits for a writer; record 1 is still listed.
    QVERIFY(makeFifo(scp));
    ScanResult scan = runImportScan(ws.dir, ws.storageRoot);
    QCOMPARE(scan.status.code, ImportError::FileMissing);
    QVERIFY2(scan.status.message().contains(QStringLiteral("not a regular file")), qPrintable(scan.status.message()));
    QCOMPARE(int(scan.read.records.size()), 1);
    const Run dump = call(cliScp2Txt, ws.dir, {ws.storageRoot});
    QCOMPARE(dump.code, 1);
    QVERIFY2(dump.err.contains(QStringLiteral("not a regular file")), qPrintable(dump.err));

    // A FIFO in place of the index.
    QVERIFY(makeFifo(ws.storageRoot + QStringLiteral("/readme.txt")));
    scan = runImportScan(ws.dir, ws.storageRoot);
    QVERIFY(!scan.status.ok());
    QVERIFY2(scan.status.message().contains(QStringLiteral("readme.txt")), qPrintable(scan.status.message()));
    const Run scanned = call(cliScan, ws.dir, {ws.storageRoot});
    QCOMPARE(scanned.code, 1);
    const Run dumped = call(cliScp2Txt, ws.dir, {ws.storageRoot});
    QCOMPARE(dumped.code, 1);

    // A FIFO named like a backup file.
    DataModule dm(ws.dir);
    QString error;
    QCOMPARE(dm.startUp(&error), DataModule::Status::Ok);
    // A FIFO with a backup file name inside the temporary directory, which restoreFiles must
    // refuse.
    const QString backup = ws.temp.filePath(QStringLiteral("devB_AB-12_20240305_091230_1.ESK"));
    QVERIFY(makeFifo(backup));
    RecordRegistry registry(dm.db(), ws.dir);
    LanguagePack lang;
    // The user reads the file's name and the language's words; the reason goes to the log.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not restored: .*not a regular file")));
    const RestoreCounts counts = restoreFiles(registry, lang, 1, QStringLiteral("AB-12"), {backup});
    QCOMPARE(counts.restored, 0);
    QCOMPARE(counts.files.size(), 1);
    QCOMPARE(counts.files.first().outcome, RestoreOutcome::Refused);
    QCOMPARE(counts.files.first().message,
             QStringLiteral("devB_AB-12_20240305_091230_1.ESK: ") + lang.text(QStringLiteral("restoreNoRead")));
}

// Builds main with a QCoreApplication, since the tests need no GUI.
QTEST_GUILESS_MAIN(TstForeignFiles)
#include "tst_foreignfiles.moc"
