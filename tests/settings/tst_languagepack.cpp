/*
 * Tests LanguagePack: how a locale maps to a default language number, how the lan choice in
 * para.ini is checked and written back, what lookups give when no language file exists, lookups
 * from copied shipped files, and date formats stored in the language file. Each test builds its
 * own ProgramDir inside a QTemporaryDir, so no row sees files left by another, and load(dir) is
 * the call that reads para.ini and picks the file before any text, sexText or date-format lookup.
 */
#include "common/fileutil.h"
#include "common/inifile.h"
#include "settings/languagepack.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirvale;

class TstLanguagePack : public QObject
{
    Q_OBJECT

private slots:
    void defaultLanguage_data();
    void defaultLanguage();
    void choiceIsWrittenBack_data();
    void choiceIsWrittenBack();
    void noLanguageFileGivesEmptyTexts();
    void textsOfChosenFile();
    void dateFormatsLiveInLanguageFile();
};

void TstLanguagePack::defaultLanguage_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("language");
    QTest::newRow("simplified") << "zh_CN" << 1;
    QTest::newRow("Singapore") << "zh_SG" << 1;
    QTest::newRow("traditional TW") << "zh_TW" << 3;
    QTest::newRow("traditional HK") << "zh_HK" << 3;
    QTest::newRow("English") << "en_US" << 2;
    QTest::newRow("German") << "de_DE" << 2;
    QTest::newRow("C") << "C" << 2;
}

void TstLanguagePack::defaultLanguage()
{
    QFETCH(QString, locale);
    QFETCH(int, language);
    QCOMPARE(LanguagePack::defaultLanguageFor(QLocale(locale)), language);
}

void TstLanguagePack::choiceIsWrittenBack_data()
{
    QTest::addColumn<QString>("para");
    // 0 means the row is compared against systemDefaultLanguage(), since that value depends on the
    // machine running the test.
    QTest::addColumn<int>("expected"); // 0: the system default
    QTest::newRow("no para.ini") << QString() << 0;
    QTest::newRow("lan 0") << "[parameter]\r\nlan=0\r\n" << 0;
    // Values outside 1..3 (0 and 4) and non-numbers both fall back to the system default.
    QTest::newRow("lan 4") << "[parameter]\r\nlan=4\r\n" << 0;
    QTest::newRow("not a number") << "[parameter]\r\nlan=zh\r\n" << 0;
    // Section and key names match regardless of case: [Parameter] with LAN=1 still selects
    // language 1.
    QTest::newRow("lan 1") << "[Parameter]\r\nLAN=1\r\n" << 1;
    QTest::newRow("lan 3") << "[parameter]\r\nlan=3\r\ntxt=1\r\n" << 3;
}

void TstLanguagePack::choiceIsWrittenBack()
{
    QFETCH(QString, para);
    QFETCH(int, expected);
    QTemporaryDir home;
    ProgramDir dir(home.path());
    // A null QString means the row has no para.ini; the lan directory is created first because
    // QFile::open does not create missing directories.
    if (!para.isNull()) {
        QVERIFY(ensureDirectory(dir.lan()));
        QFile f(dir.paraIni());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(para.toUtf8());
    }
    LanguagePack lang;
    QVERIFY(lang.load(dir));
    const int language = expected ? expected : LanguagePack::systemDefaultLanguage();
    QCOMPARE(lang.language(), language);
    // load writes the effective language back to para.ini, also when the file was absent or held
    // an invalid value.
    QCOMPARE(IniFile::readInt(dir.paraIni(), QStringLiteral("parameter"), QStringLiteral("lan")), language);
    // load also leaves the temp directory in place.
    QVERIFY(QFileInfo(dir.temp()).isDir());
    // txtSwitch is true only for the row whose para.ini holds txt=1.
    QCOMPARE(lang.txtSwitch(), para.contains(QLatin1String("txt=1")));
}

void TstLanguagePack::noLanguageFileGivesEmptyTexts()
{
    QTemporaryDir home;
    ProgramDir dir(home.path());
    LanguagePack lang;
    QVERIFY(lang.load(dir));
    QVERIFY(!lang.hasFile());
    // Without a language file a plain lookup gives an empty string, while the three-argument form
    // returns its last argument, "Type", as the fallback.
    QVERIFY(lang.text(QStringLiteral("exitWarn")).isEmpty());
    // sexTexts keeps three entries even with no file, all empty.
    QCOMPARE(lang.sexTexts(), (QStringList{QString(), QString(), QString()}));
    QCOMPARE(lang.text(QStringLiteral("Form_main"), QStringLiteral("event_title"), QStringLiteral("Type")),
             QStringLiteral("Type"));
    DateFormats previous;
    previous.applyIndex(2);
    // With no file the formats passed in come back unchanged: index 2 gives display dd/MM/yyyy.
    QCOMPARE(lang.loadDateFormats(previous).display, QStringLiteral("dd/MM/yyyy"));
}

void TstLanguagePack::textsOfChosenFile()
{
    QTemporaryDir home;
    ProgramDir dir(home.path());
    QVERIFY(ensureDirectory(dir.lan()));
    for (const char *name : {"Chinese.ini", "English.ini", "Tw.ini"})
        QVERIFY(
            QFile::copy(QStringLiteral(MIRVALE_LAN_DIR "/") + QLatin1String(name), dir.lanFile(QLatin1String(name))));
    QVERIFY(IniFile::writeInt(dir.paraIni(), QStringLiteral("parameter"), QStringLiteral("lan"), 1));
    LanguagePack lang;
    QVERIFY(lang.load(dir));
    QVERIFY(lang.hasFile());
    // lan=1 selects Chinese.ini in the program's lan directory.
    QCOMPARE(lang.filePath(), dir.lanFile(QStringLiteral("Chinese.ini")));
    QCOMPARE(lang.sexTexts().size(), 3);
    // Entry 0 is empty, entries 1 and 2 are distinct and non-empty, and an index out of range such
    // as 7 gives an empty string.
    QVERIFY(lang.sexTexts().at(0).isEmpty());
    QVERIFY(!lang.sexText(1).isEmpty() && lang.sexText(1) != lang.sexText(2));
    QVERIFY(lang.sexText(7).isEmpty());
    // First argument 11 selects the CZLModeB keys, while 13 and 0 select CZLMode; the second
    // argument is the number appended to the key.
    QCOMPARE(lang.modeName(11, 5), lang.text(QStringLiteral("CZLModeB5")));
    QCOMPARE(lang.modeName(13, 5), lang.text(QStringLiteral("CZLMode5")));
    QCOMPARE(lang.modeName(0, 1), lang.text(QStringLiteral("CZLMode1")));
    QVERIFY(IniFile::writeInt(dir.paraIni(), QStringLiteral("parameter"), QStringLiteral("lan"), 3));
    // load may be called again on the same object; after lan changes to 3 it switches to Tw.ini.
    QVERIFY(lang.load(dir));
    QCOMPARE(lang.filePath(), dir.lanFile(QStringLiteral("Tw.ini")));
}

void TstLanguagePack::dateFormatsLiveInLanguageFile()
{
    QTemporaryDir home;
    ProgramDir dir(home.path());
    QVERIFY(ensureDirectory(dir.lan()));
    // The language file is built from scratch with a FormatDate and an out-of-range FormatDateI of
    // 7.
    QVERIFY(IniFile::write(dir.lanFile(QStringLiteral("English.ini")), QStringLiteral("parameter"),
                           QStringLiteral("FormatDate"), QStringLiteral("dd/MM/yyyy")));
    QVERIFY(IniFile::writeInt(dir.lanFile(QStringLiteral("English.ini")), QStringLiteral("parameter"),
                              QStringLiteral("FormatDateI"), 7));
    QVERIFY(IniFile::writeInt(dir.paraIni(), QStringLiteral("parameter"), QStringLiteral("lan"), 2));
    LanguagePack lang;
    QVERIFY(lang.load(dir));
    DateFormats before;
    // Index 1 sets print to MM/dd/yyyy and monthDay to MM/dd, the values the checks below expect
    // to survive.
    before.applyIndex(1);
    // An index outside 0..2 keeps FormatDate as the display format and the other two as they were.
    DateFormats f = lang.loadDateFormats(before);
    QCOMPARE(f.display, QStringLiteral("dd/MM/yyyy"));
    QCOMPARE(f.print, QStringLiteral("MM/dd/yyyy"));
    QCOMPARE(f.monthDay, QStringLiteral("MM/dd"));
    f.applyIndex(2);
    // saveDateFormats writes the applied index back as FormatDateI in the language file.
    QVERIFY(lang.saveDateFormats(f));
    QCOMPARE(IniFile::readInt(dir.lanFile(QStringLiteral("English.ini")), QStringLiteral("parameter"),
                              QStringLiteral("FormatDateI")),
             2);
    // With FormatDateI now 2, loading from a default DateFormats gives monthDay dd/MM, so a valid
    // stored index decides the result regardless of what is passed in.
    QCOMPARE(lang.loadDateFormats(DateFormats{}).monthDay, QStringLiteral("dd/MM"));
}

// No widget is created in these tests, so a GUI-less application object is enough.
QTEST_GUILESS_MAIN(TstLanguagePack)
#include "tst_languagepack.moc"
