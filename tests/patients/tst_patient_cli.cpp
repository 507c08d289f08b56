// mirvale-cli's patient commands, run as the real program on its own program directory.
#include "cli/clirun.h"
#include "patientfixture.h"

#include <QDir>

using namespace mirvale;
using namespace mirvale::test;

// Every test case runs the real CLI as a separate process against m_home. The only state the test
// functions share is that directory, and init recreates it before each one.
class TstPatientCli : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    // Built fresh on each call from m_home's current path, so it always follows the directory that
    // init has just recreated.
    ProgramDir dir() const { return ProgramDir(m_home.path()); }

    Run cli(const QStringList &args)
    {
        // LANG is forced to an English UTF-8 locale and each run gets 60 seconds. The English
        // messages compared below therefore come from para.ini's language, not from the machine's
        // locale.
        return test::cli(
            dir(), args,
            RunOptions().withEnv(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8")).withTimeout(60000));
    }

private slots:
    void init()
    {
        // The old temporary directory is destroyed and a new one is built in the same place. Each
        // test function starts on an empty program directory that holds only the installed
        // language files.
        m_home.~QTemporaryDir();
        new (&m_home) QTemporaryDir();
        QVERIFY(installLanguages(dir()));
    }

    void addListDeleteExport();
    void refusals_data();
    void refusals();
    void messagesInTheLanguageInForce();
};

void TstPatientCli::addListDeleteExport()
{
    // The fields are chosen to exercise normalizing: the lower-case ID, the blanks around the
    // name, two-decimal height and weight, and a memo with a CR LF.
    Run r = cli({"patient", "add", "--id",    "ab-12", "--name",   " Alice ", "--sex",    "1",     "--age",  "45",
                 "--blood", "A",   "--phone", "555",   "--height", "170.46",  "--weight", "72.46", "--memo", "a\r\nb"});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    // add prints the new Indexno and the normalized ID, separated by a tab: "ab-12" becomes
    // "AB-12".
    QCOMPARE(r.out, QStringLiteral("1\tAB-12\n"));
    QVERIFY(QFileInfo(dir().patientDir(QStringLiteral("AB-12"))).isDir());
    QCOMPARE(cli({"patient", "add", "--id", "cd", "--name", "Bob"}).code, 0);
    r = cli({"patient", "list"});
    QCOMPARE(r.code, 0);
    // list writes one tab-separated line per patient. Sex 1 is shown as Female, 170.46 becomes
    // 170.5, 72.46 becomes 72.5, and the memo's CR LF becomes a space. Bob's optional fields are
    // empty, but his sex column shows 0.
    QCOMPARE(r.out, QStringLiteral("1\tAB-12\tAlice\t1\tFemale\t45\tA\t555\t170.5\t72.5\ta b\n"
                                   "2\tCD\tBob\t0\t\t\t\t\t\t\t\n"));

    // The chosen name has a doubled ending, ".CSV.csv". The check reads report.csv, so the endings
    // are folded into one.
    r = cli({"patient", "export", m_home.filePath(QStringLiteral("report.CSV.csv"))});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(readAll(m_home.filePath(QStringLiteral("report.csv"))),
             QByteArray("# Indexno,CaseID,Name,Sex,SexN,Age,Blood,Phone,Height,Weight,Memo,\r\n\r\n"
                        "1,AB-12,Alice,1,Female,45,A,555,170.5,72.5,a b,\r\n"
                        "2,CD,Bob,0,,,,,,,,\r\n"));
    // An existing file is kept unless --overwrite.
    r = cli({"patient", "export", m_home.filePath(QStringLiteral("report"))});
    // Exit code 1 marks the refusal, and err says why.
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.contains(QLatin1String("already exists")));
    QCOMPARE(cli({"patient", "export", m_home.filePath(QStringLiteral("report")), "--overwrite"}).code, 0);

    QCOMPARE(cli({"patient", "delete", "--id", "AB-12"}).code, 0);
    QVERIFY(!QFileInfo::exists(dir().patientDir(QStringLiteral("AB-12"))));
    QCOMPARE(cli({"patient", "list"}).out, QStringLiteral("2\tCD\tBob\t0\t\t\t\t\t\t\t\n"));
    // The patient was already deleted. Asking for the lower-case form of the same ID is normalized
    // to AB-12 and finds nothing, so it fails with exit code 1.
    r = cli({"patient", "delete", "--id", "ab-12"});
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.contains(QLatin1String("No matching patient found.")));

    // The last patient: ECGData starts afresh with an empty database.
    QVERIFY(ensureDirectory(dir().patientDir(QStringLiteral("STRAY"))));
    // CD is the last patient. Deleting it also has to clear the stray directory made just above.
    r = cli({"patient", "delete", "--id", "cd"});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    // ECGData holds no subdirectories at all afterwards, hidden ones included, yet the database
    // file is still there.
    QCOMPARE(QDir(dir().ecgData()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    QVERIFY(QFileInfo::exists(dir().database()));
    QCOMPARE(cli({"patient", "list"}).out, QString());
    r = cli({"patient", "add", "--id", "new", "--name", "N"});
    // After the reset, numbering starts over at 1.
    QCOMPARE(r.out, QStringLiteral("1\tNEW\n"));
}

void TstPatientCli::refusals_data()
{
    // Each row gives the arguments after "patient add" and the start of the error message that is
    // expected.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("no id") << QStringList{"--name", "n"} << "Please enter the patient ID.";
    QTest::newRow("blank id") << QStringList{"--id", "  ", "--name", "n"} << "Please enter the patient ID.";
    QTest::newRow("no name") << QStringList{"--id", "x"} << "Please enter the patient name.";
    // A dot-dot ID, a slash or a control character all get the same refusal.
    QTest::newRow("dot dot") << QStringList{"--id", "..", "--name", "n"} << "This patient ID cannot be used";
    QTest::newRow("path") << QStringList{"--id", "a/b", "--name", "n"} << "This patient ID cannot be used";
    QTest::newRow("control") << QStringList{"--id", "a\x01", "--name", "n"} << "This patient ID cannot be used";
    // One character over the 30-character limit for the ID.
    QTest::newRow("too long") << QStringList{"--id", QString(31, QLatin1Char('x')), "--name", "n"}
                              << "The text is too long. Maximum number of characters: 30";
    QTest::newRow("height") << QStringList{"--id", "x", "--name", "n", "--height", "300.1"}
                            << "Height must not exceed 300 cm !";
    QTest::newRow("weight") << QStringList{"--id", "x", "--name", "n", "--weight", "500.1"}
                            << "Weight must not exceed 500 kg !";
    QTest::newRow("not a number") << QStringList{"--id", "x", "--name", "n", "--age", "1.2.3"}
                                  << "The value entered is not a valid number.";
    // A sex of 3 is refused with the number message, not with a separate one.
    QTest::newRow("sex") << QStringList{"--id", "x", "--name", "n", "--sex", "3"}
                         << "The value entered is not a valid number.";
    // One character over the memo limit of 160.
    QTest::newRow("long memo") << QStringList{"--id", "x", "--name", "n", "--memo", QString(161, QLatin1Char('m'))}
                               << "The text is too long. Maximum number of characters: 160";
    const QString control = QStringLiteral("The text may not contain line breaks, tabs or other control characters.");
    QTest::newRow("newline in the name") << QStringList{"--id", "x", "--name", "Ann\nBob"} << control;
    QTest::newRow("tab in the name") << QStringList{"--id", "x", "--name", "Ann\tBob"} << control;
    QTest::newRow("escape in the name") << QStringList{"--id", "x", "--name", "Ann\x1b[31m"} << control;
    QTest::newRow("escape in the phone") << QStringList{"--id", "x", "--name", "n", "--phone", "5\x1b"} << control;
    QTest::newRow("tab in the memo") << QStringList{"--id", "x", "--name", "n", "--memo", "a\tb"} << control;
}

void TstPatientCli::refusals()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    // A patient is added first. The checks below can then show that a refused add leaves exactly
    // one row and one directory behind.
    QCOMPARE(cli({"patient", "add", "--id", "AB-12", "--name", "Alice"}).code, 0);
    const Run r = cli(QStringList{"patient", "add"} + args);
    QCOMPARE(r.code, 1);
    // Only the start of the message is compared, so text that follows it in err does not matter.
    QVERIFY2(r.err.startsWith(message), qPrintable(r.err));
    QCOMPARE(cli({"patient", "list"}).out.count(QLatin1Char('\n')), 1);
    QCOMPARE(QDir(dir().ecgData()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"AB-12"});
    // " ab-12" is trimmed and upper-cased to AB-12, which collides with the existing patient. The
    // whole err is compared, including its one trailing newline.
    const Run again = cli({"patient", "add", "--id", " ab-12", "--name", "Other"});
    QCOMPARE(again.code, 1);
    QCOMPARE(again.err, QStringLiteral("This patient ID already exists. Please enter another ID.\n"));
}

void TstPatientCli::messagesInTheLanguageInForce()
{
    // para.ini is switched to language 1 after init has installed the files. The CLI has to pick
    // the change up when it starts.
    QVERIFY(IniFile::writeInt(dir().paraIni(), QStringLiteral("parameter"), QStringLiteral("lan"), 1));
    IniFile chinese(dir().lanFile(QStringLiteral("Chinese.ini")));
    QVERIFY(chinese.load());
    const Run r = cli({"patient", "add", "--id", "x"});
    QCOMPARE(r.code, 1);
    // The expected text is read from the copied Chinese.ini instead of being written here, so the
    // test follows whatever that file holds.
    QCOMPARE(r.err, chinese.value(QStringLiteral("Ver_def"), QStringLiteral("enterName")) + QLatin1Char('\n'));
}

QTEST_GUILESS_MAIN(TstPatientCli)
#include "tst_patient_cli.moc"
