// The import's command-line commands: scan, scp2txt and make-storage, called as mirvale-cli
// calls them, on storages they write themselves.

#include "cli/import_commands.h"
#include "common/programdir.h"
#include "storagegen/scpbuilder.h"
#include "storagegen/storagegen.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirvale;

namespace {

struct Run
{
    int code = 0;
    QString out;
    QString err;
};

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

QStringList lines(const QString &text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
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
};

void TstImportCli::makeStorageAndScan_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("expected"); // the scan's lines without the start column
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
    const ProgramDir dir(temp.filePath(QStringLiteral("program")));
    const QString storage = temp.filePath(QStringLiteral("storage"));
    const Run made = call(cliMakeStorage, dir, options + QStringList{storage});
    QCOMPARE(made.code, 0);
    QVERIFY(made.out.startsWith(QDir::toNativeSeparators(storage) + QStringLiteral(": type ")));
    QCOMPARE(lines(made.out).size(), expected.size() + 1);

    const Run scan = call(cliScan, dir, {storage});
    QCOMPARE(scan.code, 0);
    QCOMPARE(scan.err, QString());
    const QStringList got = lines(scan.out);
    QCOMPARE(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i) {
        QStringList fields = got.at(i).split(QLatin1Char('\t'));
        QCOMPARE(fields.size(), 12);
        // Start as yyyy-MM-dd HH:mm:ss; result code and heart rate vary with the data.
        QVERIFY(QDateTime::fromString(fields.at(3), QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid());
        const QString result = fields.at(5), rate = fields.at(6);
        QVERIFY(result.toInt() >= 0 && result.toInt() <= 16);
        QVERIFY(rate.toInt() > 30);
        fields.removeAt(3);
        QCOMPARE(fields.join(QLatin1Char('\t')), expected.at(i).arg(result, rate));
    }
    QVERIFY(QFileInfo::exists(dir.tmpda() + QStringLiteral("/1.ECG")));
}

void TstImportCli::scanStopsAtMissingFile()
{
    QTemporaryDir temp;
    const ProgramDir dir(temp.filePath(QStringLiteral("program")));
    const QString storage = temp.filePath(QStringLiteral("storage"));
    QCOMPARE(call(cliMakeStorage, dir, {"--modes", "1", "--records", "3", storage}).code, 0);
    QVERIFY(QFile::remove(storage + QStringLiteral("/ECG_0/3.scp")));
    const Run scan = call(cliScan, dir, {storage});
    QCOMPARE(scan.code, 1);
    QCOMPARE(lines(scan.out).size(), 2); // the records before the missing file
    QVERIFY(scan.err.contains(QStringLiteral("3.scp")));
    QVERIFY(scan.err.contains(QStringLiteral("[fileErr]")));

    const Run none = call(cliScan, dir, {temp.filePath(QStringLiteral("nothing"))});
    QCOMPARE(none.code, 1);
    QCOMPARE(none.out, QString());
    QVERIFY(none.err.contains(QStringLiteral("[lblInfo]")));
}

void TstImportCli::usageErrors()
{
    QTemporaryDir temp;
    const ProgramDir dir(temp.path());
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
    const Run run = call(cliScp2Txt, dir, {storage});
    QCOMPARE(run.code, 0);
    // Type D files are numbered from 0: the last number + 1 files.
    QCOMPARE(run.out, QStringLiteral("3 textfiles have been written to directory ") +
                          QDir::toNativeSeparators(dir.tempEsk() + QStringLiteral("/txt_tmp")) + QLatin1Char('\n'));
    QCOMPARE(QDir(dir.tempEsk() + QStringLiteral("/txt_tmp")).entryList(QDir::Files).size(), 3);
}

void TstImportCli::scanEscapesControlCharacters()
{
    // A type D identification text with a tab, line breaks and a backslash stays one field of
    // one line.
    QTemporaryDir temp;
    const ProgramDir dir(temp.filePath(QStringLiteral("program")));
    const QString storage = temp.filePath(QStringLiteral("storage"));
    storagegen::StorageOptions o;
    o.family = RecordFamily::TypeD;
    o.records = 2;
    o.modes = {1};
    const storagegen::GeneratedStorage made = storagegen::generateStorage(storage, o);
    QVERIFY(made.ok);
    storagegen::ScpContent content = made.records[0].files[0].content;
    content.identification = QByteArray("AB\tC\nD\rE\\F\x7f", 11);
    QFile file(made.filePath(made.records[0].firstFile));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(storagegen::buildTypeDScp(content, false)) > 0);
    file.close();
    const Run scan = call(cliScan, dir, {storage});
    QCOMPARE(scan.code, 0);
    const QStringList out = lines(scan.out);
    QCOMPARE(out.size(), 2);
    QCOMPARE(out.first().split(QLatin1Char('\t')).size(), 12);
    QCOMPARE(out.first().split(QLatin1Char('\t')).at(2), QStringLiteral("AB\\x09C\\x0aD\\x0dE\\\\F\\x7f"));
}

QTEST_GUILESS_MAIN(TstImportCli)
#include "tst_importcli.moc"
