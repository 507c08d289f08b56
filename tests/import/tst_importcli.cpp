// The import's command-line commands: scan, scp2txt and make-storage, called as mirvale-cli
// calls them, on storages they write themselves.

#include "cli/import_commands.h"
#include "cli/init_command.h"
#include "cli/patient_commands.h"
#include "cli/record_commands.h"
#include "importtestutil.h"
#include "common/programdir.h"
#include "storagegen/scpbuilder.h"
#include "storagegen/storagegen.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirvale;

namespace {

// Holds one command run: its exit code and everything it printed to the output and error streams.
// The tests below read code 0 as success, 1 as a failed scan or import and 2 as a usage error.
struct Run
{
    int code = 0;
    QString out;
    QString err;
};

// Calls a CLI command function the way the command-line tool does, but binds its text streams to
// strings so the printed text can be checked. The flushes must come before returning because
// QTextStream buffers text; without them r.out and r.err could lack the last writes.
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

// Drops empty parts, so a trailing newline adds no empty entry and the size of the result is the
// number of printed lines.
QStringList lines(const QString &text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A program directory with its data store and the patient P1.
bool preparePatient(const ProgramDir &dir)
{
    // cliInit must run first because adding a patient needs the data store it creates; the &&
    // stops at the first step that fails.
    return call(cliInit, dir, {}).code == 0 &&
           call(cliPatientAdd, dir, {"--id", "P1", "--name", "Ann"}).code == 0;
}

// Counts the lines the record listing prints for patient P1. The tests compare this count with the
// number of records an import should have stored, so each listed line stands for one record.
int recordRows(const ProgramDir &dir)
{
    return int(lines(call(cliRecordList, dir, {"--id", "P1"}).out).size());
}

} // namespace

class TstImportCli : public QObject
{
    Q_OBJECT

private slots:
    void makeStorageAndScan_data();
    void makeStorageAndScan();
    void scanStopsAtMissingFile();
    void usageErrors();
    void scp2txt();
    void scanEscapesControlCharacters();
    void damagedFile_data();
    void damagedFile();
    void indexFaults_data();
    void indexFaults();
};

void TstImportCli::makeStorageAndScan_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("expected"); // the scan's lines without the start column
    // In each expected line, %1 and %2 are the result code and heart rate. The generated data
    // decides them, so they are filled in from the scan's own output.
    QTest::newRow("type B") << QStringList{"--family", "B",       "--modes", "1,5",      "--records",
                                           "2",        "--pages", "3",       "--filter", "1"}
                            << QStringList{"1\t1\t\t30\t%1\t%2\t11\t0\t1\t\t0", "2\t5\t\t90\t%1\t%2\t11\t0\t1\t\t0"};
    QTest::newRow("type D 1.2") << QStringList{"--family=D", "--modes=3", "--records=1", "--pages=2"}
                                << QStringList{"1\t3\tMV00001-01\t60\t%1\t%2\t13\t0\t0\t1.2\t0"};
    QTest::newRow("type D SpO2") << QStringList{"--family", "D",         "--version", "2.1",     "--modes",
                                                "5",        "--records", "1",         "--pages", "4"}
                                 << QStringList{"1\t5\tMV00001-01\t120\t%1\t%2\t13\t0\t0\t2.1\t1"};
}

void TstImportCli::makeStorageAndScan()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, expected);
    QTemporaryDir temp;
    // The program directory is a subdirectory that does not exist yet, apart from the storage, so
    // the commands must create what they need.
    const ProgramDir dir(temp.filePath(QStringLiteral("program")));
    const QString storage = temp.filePath(QStringLiteral("storage"));
    // The storage directory is passed as the last positional argument, after the generator
    // options.
    const Run made = call(cliMakeStorage, dir, options + QStringList{storage});
    QCOMPARE(made.code, 0);
    QVERIFY(made.out.startsWith(QDir::toNativeSeparators(storage) + QStringLiteral(": type ")));
    // make-storage prints one line naming the storage and its type, then one line per record,
    // which is why there is one line more than the expected scan rows.
    QCOMPARE(lines(made.out).size(), expected.size() + 1);

    const Run scan = call(cliScan, dir, {storage});
    QCOMPARE(scan.code, 0);
    QCOMPARE(scan.err, QString());
    const QStringList got = lines(scan.out);
    QCOMPARE(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i) {
        QStringList fields = got.at(i).split(QLatin1Char('\t'));
        // Each record line has twelve tab-separated fields. The start (index 3), result code
        // (index 5) and heart rate (index 6) depend on the generated data, so they are checked by
        // range instead of by value.
        QCOMPARE(fields.size(), 12);
        // Start as yyyy-MM-dd HH:mm:ss; result code and heart rate vary with the data.
        QVERIFY(QDateTime::fromString(fields.at(3), QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid());
        const QString result = fields.at(5), rate = fields.at(6);
        QVERIFY(result.toInt() >= 0 && result.toInt() <= 16);
        QVERIFY(rate.toInt() > 30);
        // Once the start column is removed, the fields line up with the expected strings. After
        // the observed result and rate are put in, every remaining field must match exactly.
        fields.removeAt(3);
        QCOMPARE(fields.join(QLatin1Char('\t')), expected.at(i).arg(result, rate));
    }
    // Scanning also leaves a page file for record 1 in the program directory's tmpda directory.
    QVERIFY(QFileInfo::exists(dir.tmpda() + QStringLiteral("/1.ECG")));
}

void TstImportCli::scanStopsAtMissingFile()
{
    QTemporaryDir temp;
    const ProgramDir dir(temp.filePath(QStringLiteral("program")));
    const QString storage = temp.filePath(QStringLiteral("storage"));
    // Three mode-1 records. Deleting ECG_0/3.scp makes the scan read records 1 and 2 and then
    // fail.
    QCOMPARE(call(cliMakeStorage, dir, {"--modes", "1", "--records", "3", storage}).code, 0);
    QVERIFY(QFile::remove(storage + QStringLiteral("/ECG_0/3.scp")));
    const Run scan = call(cliScan, dir, {storage});
    QCOMPARE(scan.code, 1);
    QCOMPARE(lines(scan.out).size(), 2); // the records before the missing file
    // The error names the missing file and carries fileErr in brackets, the language key that file
    // faults such as ImportError::FileMissing map to.
    QVERIFY(scan.err.contains(QStringLiteral("3.scp")));
    QVERIFY(scan.err.contains(QStringLiteral("[fileErr]")));

    // A path that does not exist is no storage at all. Nothing is listed, and the message carries
    // lblInfo, the key of ImportError::NotStorageRoot.
    const Run none = call(cliScan, dir, {temp.filePath(QStringLiteral("nothing"))});
    QCOMPARE(none.code, 1);
    QCOMPARE(none.out, QString());
    QVERIFY(none.err.contains(QStringLiteral("[lblInfo]")));
}

void TstImportCli::usageErrors()
{
    QTemporaryDir temp;
    const ProgramDir dir(temp.path());
    // Each malformed command line returns 2: two storage paths, an unknown option, scp2txt with no
    // storage, and make-storage options it refuses.
    QCOMPARE(call(cliScan, dir, {"a", "b"}).code, 2);
    QCOMPARE(call(cliScan, dir, {"--bogus"}).code, 2);
    QCOMPARE(call(cliScp2Txt, dir, {}).code, 2);
    QCOMPARE(call(cliMakeStorage, dir, {"--family", "B"}).code, 2);                      // no directory
    QCOMPARE(call(cliMakeStorage, dir, {"--family", "B", "--modes", "3", "x"}).code, 2); // no mode 3 on type B
    QCOMPARE(call(cliMakeStorage, dir, {"--records", "0", "x"}).code, 2);
}

void TstImportCli::scp2txt()
{
    QTemporaryDir temp;
    const ProgramDir dir(temp.filePath(QStringLiteral("program")));
    const QString storage = temp.filePath(QStringLiteral("storage"));
    QCOMPARE(call(cliMakeStorage, dir, {"--family", "D", "--records", "2", "--pages", "2", storage}).code, 0);
    // scp2txt converts the storage's SCP files to text in the program directory's tempEsk/txt_tmp
    // and reports how many it wrote.
    const Run run = call(cliScp2Txt, dir, {storage});
    QCOMPARE(run.code, 0);
    // Type D files are numbered from 0: the last number + 1 files.
    QCOMPARE(run.out, QStringLiteral("3 textfiles have been written to directory ") +
                          QDir::toNativeSeparators(dir.tempEsk() + QStringLiteral("/txt_tmp")) + QLatin1Char('\n'));
    // The number of files on disk must agree with the count in the message.
    QCOMPARE(QDir(dir.tempEsk() + QStringLiteral("/txt_tmp")).entryList(QDir::Files).size(), 3);
}

void TstImportCli::scanEscapesControlCharacters()
{
    // A type D identification text with a tab, line breaks and a backslash stays one field of
    // one line.
    QTemporaryDir temp;
    const ProgramDir dir(temp.filePath(QStringLiteral("program")));
    const QString storage = temp.filePath(QStringLiteral("storage"));
    // The storage is generated through the library instead of make-storage, so that one file can
    // be rebuilt with a chosen identification.
    storagegen::StorageOptions o;
    o.family = RecordFamily::TypeD;
    o.records = 2;
    o.modes = {1};
    const storagegen::GeneratedStorage made = storagegen::generateStorage(storage, o);
    QVERIFY(made.ok);
    storagegen::ScpContent content = made.records[0].files[0].content;
    // Eleven bytes: letters mixed with a tab, a line feed, a carriage return, a backslash and the
    // byte 0x7f.
    content.identification = QByteArray("AB\tC\nD\rE\\F\x7f", 11);
    // The rebuilt bytes overwrite the first file of record 1 in place, so the index still points
    // at them.
    QFile file(made.filePath(made.records[0].firstFile));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(storagegen::buildTypeDScp(content, false)) > 0);
    file.close();
    const Run scan = call(cliScan, dir, {storage});
    QCOMPARE(scan.code, 0);
    const QStringList out = lines(scan.out);
    // Two lines for two records shows that the embedded line breaks did not split the first
    // record's line.
    QCOMPARE(out.size(), 2);
    QCOMPARE(out.first().split(QLatin1Char('\t')).size(), 12);
    // Control bytes become \x followed by two lower-case hex digits (tab 09, LF 0a, CR 0d, 0x7f as
    // 7f), and a backslash is doubled. Letters stay as they are, so nothing in the text can act as
    // a field or line separator.
    QCOMPARE(out.first().split(QLatin1Char('\t')).at(2), QStringLiteral("AB\\x09C\\x0aD\\x0dE\\\\F\\x7f"));
}

void TstImportCli::damagedFile_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("damage");
    QTest::addColumn<QString>("fault"); // what the message names first
    const struct
    {
        const char *name;
        const char *family;
        const char *version;
    } kinds[] = {{"B", "B", "1.2"}, {"D 1.2", "D", "1.2"}, {"D SpO2", "D", "2.1"}};
    // Nine rows: each of three record kinds crossed with the three places withCrcDamage can
    // damage. Each row expects "file CRC" to be named first. In the generated files, the CRC at
    // offset 0 covers every byte from offset 2 on, so a changed sample byte or section CRC field
    // also breaks it.
    for (const auto &k : kinds) {
        const QString name = QLatin1String(k.name);
        QTest::newRow(qPrintable(name + QStringLiteral(": sample byte")))
            << k.family << k.version << int(importtest::CrcDamage::SampleByte) << "file CRC";
        QTest::newRow(qPrintable(name + QStringLiteral(": section CRC field")))
            << k.family << k.version << int(importtest::CrcDamage::SectionCrcField) << "file CRC";
        QTest::newRow(qPrintable(name + QStringLiteral(": file CRC field")))
            << k.family << k.version << int(importtest::CrcDamage::FileCrcField) << "file CRC";
    }
}

void TstImportCli::damagedFile()
{
    QFETCH(QString, family);
    QFETCH(QString, version);
    QFETCH(int, damage);
    QFETCH(QString, fault);
    QTemporaryDir temp;
    const ProgramDir dir(temp.filePath(QStringLiteral("program")));
    QVERIFY(preparePatient(dir));
    storagegen::StorageOptions o;
    o.family = family == QLatin1String("B") ? RecordFamily::TypeB : RecordFamily::TypeD;
    o.version = version;
    // Three records of three pages each. The damaged file is the last file of the second record,
    // so records 1 and 3 stay whole.
    o.records = 3;
    o.pages = 3;
    o.modes = {1, 5, 1};
    const storagegen::GeneratedStorage made = storagegen::generateStorage(temp.filePath(QStringLiteral("st")), o);
    QVERIFY(made.ok);
    const storagegen::ManifestFile &victim = made.records[1].files.back(); // a later file of record 2
    const QString victimPath = made.filePath(victim.number);
    // The damaged copy replaces the generated file on disk.
    QVERIFY(importtest::writeFile(
        victimPath, importtest::withCrcDamage(victim.bytes, o.family == RecordFamily::TypeB,
                                              importtest::CrcDamage(damage))));

    // scan lists every record and fails, naming the file and what does not match.
    const Run scan = call(cliScan, dir, {made.root});
    // The scan still lists all three records, but it exits 1 with a single error line. That line
    // gives the damaged file's path, the fault and the record number.
    QCOMPARE(scan.code, 1);
    QCOMPARE(lines(scan.out).size(), 3);
    QCOMPARE(lines(scan.err).size(), 1);
    QVERIFY2(scan.err.contains(QDir::toNativeSeparators(victimPath) + QStringLiteral(": ") + fault),
             qPrintable(scan.err));
    QVERIFY(scan.err.contains(QStringLiteral("(record 2)")));

    // import leaves the damaged record out, names its file and fails.
    const Run import = call(cliImport, dir, {"--id", "P1", made.root});
    // Without --accept-damaged, import stores the two whole records and exits 1. Its last output
    // line reports one damaged record, ending with record number 2, and the error points to the
    // option.
    QCOMPARE(import.code, 1);
    QVERIFY2(import.out.startsWith(QStringLiteral("added\t2\t")), qPrintable(import.out));
    const QStringList out = lines(import.out);
    QVERIFY(out.last().startsWith(QStringLiteral("damaged\t1\t")) && out.last().endsWith(QStringLiteral(" 2")));
    QVERIFY2(import.err.contains(victimPath), qPrintable(import.err));
    QVERIFY(import.err.contains(QStringLiteral("--accept-damaged")));
    QCOMPARE(recordRows(dir), 2);

    // --accept-damaged takes it as read, still naming the file.
    const Run accepted = call(cliImport, dir, {"--id", "P1", made.root, "--accept-damaged"});
    QCOMPARE(accepted.code, 0);
    QVERIFY2(accepted.out.startsWith(QStringLiteral("added\t1\t")), qPrintable(accepted.out));
    QVERIFY(accepted.out.contains(QStringLiteral("present\t2\t")));
    QVERIFY(lines(accepted.out).last().startsWith(QStringLiteral("damaged\t1\t")));
    QVERIFY(accepted.err.contains(victimPath));
    QCOMPARE(recordRows(dir), 3);
}

void TstImportCli::indexFaults_data()
{
    QTest::addColumn<QByteArray>("index");
    QTest::addColumn<int>("line");       // the line the messages name; 0: the file as a whole
    QTest::addColumn<int>("listed");     // records scan lists (read before the fault)
    QTest::addColumn<QString>("detail"); // part of the message
    QTest::newRow("empty") << QByteArray() << 0 << 0 << "the record index is empty";
    // Both index lines are searched for a count line, and the message says how many lines there
    // were.
    QTest::newRow("type D without a count line")
        << QByteArray("Recorder\r\nVersion: 1.2\r\n") << 0 << 0 << "none of the 2 lines";
    QTest::newRow("type D with 0 records")
        << QByteArray("Recorder\r\nVersion: 1.2\r\nTotal record: 0\r\n") << 3 << 0 << "the record count is 0";
    QTest::newRow("type B with 0 records")
        << QByteArray("Corvessa\r\nSN:\r\n1234\r\nTotal records: 0\r\nNo.         From          To\r\n") << 4 << 0
        << "the record count is 0";
    // The fourth index line is bad, and record 1 is read before it, so scan lists 1 record. The
    // detail's numbers follow from this: i-1 = 1 record read, n = 3 counted, 3 - 1 = 2 that cannot
    // be read.
    QTest::newRow("type D bad record line")
        << QByteArray("Recorder\r\nTotal record: 3\r\n1:0-0.scp\r\n2:x-y.scp\r\n3:2-2.scp\r\n") << 4 << 1
        << " i-1 = 1 , n = 3 , 2 records can not be read. Please contact the provider.";
    QTest::newRow("type D count not a number")
        << QByteArray("Recorder\r\nTotal record: many\r\n1:0-0.scp\r\n") << 2 << 0 << "record count is not a number";
    // Type B: the seventh index line, "2 none", is the bad one. Unlike type D, none of the records
    // before it are listed.
    QTest::newRow("type B bad record line")
        << QByteArray("Corvessa\r\nSN:\r\n1234\r\nTotal records: 2\r\nNo.         From          To\r\n"
                      "1          1.scp       1.scp\r\n2 none\r\n")
        << 7 << 0 << "record 2 of 2 cannot be read";
}

void TstImportCli::indexFaults()
{
    QFETCH(QByteArray, index);
    QFETCH(int, line);
    QFETCH(int, listed);
    QFETCH(QString, detail);
    QTemporaryDir temp;
    const ProgramDir dir(temp.filePath(QStringLiteral("program")));
    QVERIFY(preparePatient(dir));
    const QString storage = temp.filePath(QStringLiteral("st"));
    // A type D storage of three one-file records 0, 1 and 2 under whichever index is given.
    storagegen::StorageOptions o;
    o.family = RecordFamily::TypeD;
    o.records = 3;
    o.pages = 1;
    o.modes = {1};
    QVERIFY(storagegen::generateStorage(storage, o).ok);
    const QString readme = storage + QStringLiteral("/readme.txt");
    // The given bytes replace the generated readme.txt. The type D files stay, but the index alone
    // decides how they are read, so the type B rows put a type B index over them.
    QVERIFY(importtest::writeFile(readme, index));
    // Messages name the index path. The ", line N: " part follows only when the fault belongs to
    // one line of the index.
    const QString where = QDir::toNativeSeparators(readme) +
                          (line > 0 ? QStringLiteral(", line %1: ").arg(line) : QString());

    // One rule for both commands: the same exit, the same message naming the file and line.
    const Run scan = call(cliScan, dir, {storage});
    const Run import = call(cliImport, dir, {"--id", "P1", storage});
    QCOMPARE(scan.code, 1);
    QCOMPARE(import.code, 1);
    QCOMPARE(lines(scan.out).size(), listed);
    for (const Run *run : {&scan, &import}) {
        QVERIFY2(run->err.contains(where), qPrintable(run->err));
        QVERIFY2(run->err.contains(detail), qPrintable(run->err));
    }
    // Import stores exactly the records scan could list before the fault: 1 for the bad type D
    // record line, 0 in every other row.
    QCOMPARE(recordRows(dir), listed);
}

QTEST_GUILESS_MAIN(TstImportCli)
#include "tst_importcli.moc"
