// The rules behind the main window's patient page, record list and record description, and
// behind the settings and about windows, without any window.
#include "records/displaytexts.h"
#include "records/patienttree.h"
#include "records/recordqueries.h"
#include "settings/languagepack.h"
#include "settings/systemsettings.h"
#include "shellfixture.h"

#include <QtTest>

using namespace mirvale;
using namespace mirvale::test;

namespace {

// Checks the functions behind the main window's record list and description, the BMI text, record
// counts, the disk gauge and the settings dialog, without creating any window. record builds a
// fixed TuserFileRec: CureNo 7, started 2024-03-05 14:09:30, 95 s long, HR 72, version 2.21. Only
// the device type, mode, filter, record type, SpO2 flag and result number vary per data row.
// Read-only tests share m_fx, started once in English. Tests that write patients or settings start
// their own fixture so their changes stay apart.
TuserFileRec record(int deviceType, int mode, int filterMode, int recordType, int spo2, int jhReNo)
{
    TuserFileRec r;
    r.CureNo = 7;
    r.IndexNo = 1;
    r.StarTime = QDateTime(QDate(2024, 3, 5), QTime(14, 9, 30));
    r.CLTime = 95;
    r.Mode = mode;
    r.JH_reNo = jhReNo;
    r.Hr = 72;
    r.TFileName = QStringLiteral("20240305-7");
    r.DeviceType = deviceType;
    r.RecordType = recordType;
    r.FilterMode = filterMode;
    r.VersionType = QStringLiteral("2.21");
    r.Spo2Idx = spo2;
    return r;
}

// Month first, so 5 March 2024 shows as 03/05/2024 in the expected texts.
const QString kDate = QStringLiteral("MM/dd/yyyy");

} // namespace

class TstShellLogic : public QObject
{
    Q_OBJECT

private:
    // Started once by initTestCase and only read afterwards; its English texts give the expected
    // strings.
    ShellFixture m_fx; // English texts

private slots:
    void initTestCase() { QVERIFY(m_fx.start(LanguagePack::English)); }
    void familyOfDeviceType_data();
    void familyOfDeviceType();
    void recordListRow_data();
    void recordListRow();
    void recordDescription_data();
    void recordDescription();
    void bmi_data();
    void bmi();
    void recordCount();
    void patientRecordsNewestFirst();
    void defaultsOfTheSettingsDialog();
    void diskGauge_data();
    void diskGauge();
    void languageChangeRewritesSexNames();
    void sameLanguageLeavesSexNames();
    void formatIsStoredInLanguageFileInForce();
    void withoutParaIniTheChoiceHoldsForThisRunOnly();
};

void TstShellLogic::familyOfDeviceType_data()
{
    QTest::addColumn<int>("deviceType");
    QTest::addColumn<int>("family");
    // 13 and 0 both map to type D and 11 to type B; 12 and negative types have no family, which
    // blanks the family columns below.
    QTest::newRow("13") << 13 << int(RecordFamily::TypeD);
    QTest::newRow("0") << 0 << int(RecordFamily::TypeD);
    QTest::newRow("11") << 11 << int(RecordFamily::TypeB);
    QTest::newRow("12") << 12 << int(RecordFamily::None);
    QTest::newRow("-1") << -1 << int(RecordFamily::None);
}

void TstShellLogic::familyOfDeviceType()
{
    QFETCH(int, deviceType);
    QFETCH(int, family);
    QCOMPARE(int(recordFamily(deviceType)), family);
}

void TstShellLogic::recordListRow_data()
{
    QTest::addColumn<TuserFileRec>("rec");
    QTest::addColumn<QStringList>("expected"); // sub-item 2 with "/" and ":" as separators
    // Sub-items in order: CureNo, start, mode text, filter, real-time flag, family letter,
    // version, SpO2, HR, result, file name, and the raw mode number.
    const QString time = QStringLiteral("03/05/2024   14:09:30   3");
    const QString file = QStringLiteral("20240305-7");
    // Filter and real-time columns are filled only for type B; type D leaves them empty even with
    // filter 1 and record type 1.
    QTest::newRow("type D, single lead, SpO2")
        << record(13, 1, 1, 1, 1, 3)
        << QStringList{"7",  time, "1-lead 30 s", "", "", "D", "2.21", "Yes", "72", "Suspected irregular rhythm",
                       file, "1"};
    QTest::newRow("family 0 is type D") << record(0, 2, 0, 0, 0, 0)
                                        << QStringList{"7", time, "3-lead 30 s",          "",   "", "D", "2.21",
                                                       "",  "--", "No abnormality found", file, "2"};
    // In these rows HR is shown only for mode 1, and every other mode gives --. The continuous
    // modes 3 and 5 also leave the result empty, whatever its number.
    QTest::newRow("type B live continuous")
        << record(11, 5, 1, 1, 1, 4)
        << QStringList{"7",  time, "1-lead continuous", "Enhanced filter", "Yes", "B", "2.21", "Yes", "--", "",
                       file, "5"};
    // A filter number with no text, 7 here, gives an empty filter column.
    QTest::newRow("type B filter outside the table")
        << record(11, 3, 7, 0, 0, 0)
        << QStringList{"7", time, "3-lead continuous", "", "", "B", "2.21", "", "--", "", file, "3"};
    QTest::newRow("type B trend, normal filter")
        << record(11, 4, 0, 0, 0, 16) << QStringList{"7",
                                                     time,
                                                     "1-lead 30 s + trend",
                                                     "Normal filter",
                                                     "",
                                                     "B",
                                                     "2.21",
                                                     "",
                                                     "--",
                                                     "Poor signal, please measure again",
                                                     file,
                                                     "4"};
    // Family 12 blanks the mode text and the family letter but still shows HR and the result.
    QTest::newRow("family 12") << record(12, 1, 1, 1, 0, 2)
                               << QStringList{"7",  time, "", "", "", "", "2.21", "", "72", "Suspected bradycardia",
                                              file, "1"};
    // Result number 17 has no text, while 16 in the row above maps to the poor-signal message.
    QTest::newRow("result outside the table")
        << record(13, 4, 0, 0, 0, 17)
        << QStringList{"7", time, "1-lead 30 s + trend", "", "", "D", "2.21", "", "--", "", file, "4"};
    // Mode 9 has no mode text, yet its raw number still fills the last column.
    QTest::newRow("mode outside the table")
        << record(13, 9, 0, 0, 0, 0)
        << QStringList{"7", time, "", "", "", "D", "2.21", "", "--", "No abnormality found", file, "9"};
}

void TstShellLogic::recordListRow()
{
    QFETCH(TuserFileRec, rec);
    QFETCH(QStringList, expected);
    QCOMPARE(recordListSubItems(rec, m_fx.ctx->lang, kDate, QLatin1Char('/'), QLatin1Char(':')), expected);
    // The system's separators go where the format has "/" and ":".
    expected[1] = QStringLiteral("03.05.2024   14-09-30   3");
    // Only sub-item 1 depends on the separators, so the rest of the expected list is reused
    // unchanged.
    QCOMPARE(recordListSubItems(rec, m_fx.ctx->lang, kDate, QLatin1Char('.'), QLatin1Char('-')), expected);
}

void TstShellLogic::recordDescription_data()
{
    QTest::addColumn<TuserFileRec>("rec");
    QTest::addColumn<QStringList>("expected");
    const QString head = QStringLiteral("[P-1] Li Lei");
    const QString time = QStringLiteral("Recorded: 03/05/2024   14:09:30");
    // CLTime 95 seconds reads as 1 min 35 s.
    const QString period = QStringLiteral("Duration: 1 min 35 s");
    // Type D descriptions end with version, SpO2 and device lines after a blank line. HR and
    // result lines appear here for modes 1, 2 and 4 but not for the continuous modes 3 and 5.
    QTest::newRow("type D mode 1 with SpO2") << record(13, 1, 0, 0, 1, 3)
                                             << QStringList{head,
                                                            time,
                                                            period,
                                                            "Mode: 1-lead 30 s",
                                                            "HR (bpm): 72",
                                                            "Result: Suspected irregular rhythm",
                                                            "",
                                                            "Device version: 2.21",
                                                            "SpO2 data: Yes",
                                                            "Device: KV-12D / Varnel 7D"};
    QTest::newRow("family 0 mode 3") << record(0, 3, 0, 0, 0, 3)
                                     << QStringList{head,
                                                    time,
                                                    period,
                                                    "Mode: 3-lead continuous",
                                                    "",
                                                    "Device version: 2.21",
                                                    "SpO2 data: No",
                                                    "Device: KV-12D / Varnel 7D"};
    // Type B shows a filter line instead of version and SpO2, and record type 1 adds the real-time
    // line.
    QTest::newRow("type B live mode 5") << record(11, 5, 1, 1, 1, 0)
                                        << QStringList{head,
                                                       time,
                                                       period,
                                                       "Mode: 1-lead continuous",
                                                       "",
                                                       "Filter: Enhanced filter",
                                                       "Record received in real time",
                                                       "Device: KV-12B / Varnel 7B"};
    // A filter value of 256 gives the normal filter text, the same as 0.
    QTest::newRow("type B filter byte 256 reads as 0") << record(11, 2, 256, 0, 0, 1)
                                                       << QStringList{head,
                                                                      time,
                                                                      period,
                                                                      "Mode: 3-lead 30 s",
                                                                      "HR (bpm): 72",
                                                                      "Result: Suspected tachycardia",
                                                                      "",
                                                                      "Filter: Normal filter",
                                                                      "Device: KV-12B / Varnel 7B"};
    // Family 12 keeps the header, time, duration, HR and result, and drops the mode line along
    // with every family line.
    QTest::newRow("family 12 leaves out the family lines")
        << record(12, 4, 0, 0, 0, 2)
        << QStringList{head, time, period, "HR (bpm): 72", "Result: Suspected bradycardia", ""};
}

void TstShellLogic::recordDescription()
{
    QFETCH(TuserFileRec, rec);
    QFETCH(QStringList, expected);
    QCOMPARE(recordDescriptionLines(rec, QStringLiteral("[P-1] Li Lei"), m_fx.ctx->lang, kDate, QLatin1Char('/'),
                                    QLatin1Char(':')),
             expected);
}

void TstShellLogic::bmi_data()
{
    QTest::addColumn<QString>("height");
    QTest::addColumn<QString>("weight");
    QTest::addColumn<QString>("text");
    // Weight over height in metres squared, to one decimal: 65 / 1.70² = 22.49 gives 22.5, and
    // 72.5 / 1.80² = 22.38 gives 22.4.
    QTest::newRow("170 cm, 65 kg") << "170"
                                   << "65"
                                   << "BMI = 22.5";
    QTest::newRow("180 cm, 72.5 kg") << "180"
                                     << "72.5"
                                     << "BMI = 22.4";
    // 22.25 / 1.00² is exactly 22.25, and the tie rounds to the even tenth, 22.2.
    QTest::newRow("tie to the even tenth") << "100"
                                           << "22.25"
                                           << "BMI = 22.2";
    // The number sits right-aligned in five characters, so 123.4 leaves no space after the equals
    // sign while 22.5 keeps one.
    QTest::newRow("three digits") << "100"
                                  << "123.4"
                                  << "BMI =123.4";
    // A missing, zero, negative or unparsable value gives an empty text instead of a BMI.
    QTest::newRow("no height") << ""
                               << "65"
                               << "";
    QTest::newRow("no weight") << "170"
                               << ""
                               << "";
    QTest::newRow("height 0") << "0"
                              << "65"
                              << "";
    QTest::newRow("negative weight") << "170"
                                     << "-65"
                                     << "";
    QTest::newRow("height not a number") << "1.7.0"
                                         << "65"
                                         << "";
}

void TstShellLogic::bmi()
{
    QFETCH(QString, height);
    QFETCH(QString, weight);
    QFETCH(QString, text);
    QCOMPARE(bmiText(height, weight), text);
}

void TstShellLogic::recordCount()
{
    // The text carries two leading spaces, and zero is shown rather than left blank.
    QCOMPARE(recordCountText(m_fx.ctx->lang, 0), QStringLiteral("  Total: 0"));
    QCOMPARE(recordCountText(m_fx.ctx->lang, 12), QStringLiteral("  Total: 12"));
}

void TstShellLogic::patientRecordsNewestFirst()
{
    ShellFixture fx;
    QVERIFY(fx.start(LanguagePack::English));
    QVERIFY(fx.addPatient({3, "P-3", "Li Lei", 2, "Male", 40, "A", "", 170, 65, ""}));
    QVERIFY(fx.addPatient({4, "P-4", "Han Mei", 1, "Female", 30, "", "", {}, {}, ""}));
    const QDateTime t(QDate(2024, 3, 5), QTime(8, 0));
    // Added out of date order: CureNo 2 is two days after CureNo 1 and CureNo 3 one day after, so
    // newest first gives 2, 3, 1 rather than CureNo order.
    QVERIFY(fx.addRecord(recordRow(1, 3, t, 30, 1)));
    QVERIFY(fx.addRecord(recordRow(2, 3, t.addDays(2), 600, 5)));
    QVERIFY(fx.addRecord(recordRow(3, 3, t.addDays(1), 90, 3)));
    // Patient 4's record is the newest of all but must not appear in patient 3's list.
    QVERIFY(fx.addRecord(recordRow(1, 4, t.addDays(9), 30, 1)));
    TUserRec li;
    li.Indexno = 3;
    li.CaseID = QStringLiteral("P-3");
    const std::vector<TuserFileRec> records = patientRecords(fx.ctx->db(), li).value();
    QCOMPARE(records.size(), size_t(3));
    QCOMPARE(records[0].CureNo, 2);
    QCOMPARE(records[1].CureNo, 3);
    QCOMPARE(records[2].CureNo, 1);
    // CaseID in the results comes from the patient passed in.
    QCOMPARE(records[0].CaseID, QStringLiteral("P-3"));
    QCOMPARE(patientRecordCount(fx.ctx->db(), 3).value(), 3);
    QCOMPARE(patientRecordCount(fx.ctx->db(), 4).value(), 1);
    // An IndexNo with no records, here one with no patient at all, counts 0.
    QCOMPARE(patientRecordCount(fx.ctx->db(), 5).value(), 0);
}

void TstShellLogic::defaultsOfTheSettingsDialog()
{
    // Chinese defaults to date format 0, English and traditional Chinese to 1.
    QCOMPARE(defaultDateFormatIndex(LanguagePack::Chinese), 0);
    QCOMPARE(defaultDateFormatIndex(LanguagePack::English), 1);
    QCOMPARE(defaultDateFormatIndex(LanguagePack::Traditional), 1);
    // Languages 1, 3 and 4 are shown as they are; 0 and 5 fall back to 2, the number English has
    // in para.ini below.
    QCOMPARE(languageShownInSettings(1), 1);
    QCOMPARE(languageShownInSettings(3), 3);
    QCOMPARE(languageShownInSettings(4), 4);
    QCOMPARE(languageShownInSettings(0), 2);
    QCOMPARE(languageShownInSettings(5), 2);
}

void TstShellLogic::diskGauge_data()
{
    constexpr qint64 MB = 1024 * 1024;
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<qint64>("totalBytes");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("warning");
    // A 300 MB reserve comes off the free space: 10240 - 300 = 9940.0M and 1300.5 - 300 = 1000.5M.
    // The percent is of the total after the reserve: 9940 / 102400 rounds to 10 and 1000.5 / 2000
    // to 50.
    QTest::newRow("200 MB free") << 200 * MB << 100000 * MB << 0 << "0M" << true;
    QTest::newRow("exactly the reserve") << 300 * MB << 100000 * MB << 0 << "0M" << true;
    // 700 - 300 leaves 400 MB of 100000, 0.4 percent, which rounds to 0. In these rows a 0 percent
    // always reads 0M with the warning set, even though space remains.
    QTest::newRow("under half a percent") << 700 * MB << 100000 * MB << 0 << "0M" << true;
    QTest::newRow("10 GB of 100 GB") << 10240 * MB << 102400 * MB << 10 << "9940.0M" << false;
    QTest::newRow("fraction of a MB") << 1300 * MB + MB / 2 << 2000 * MB << 50 << "1000.5M" << false;
    // A drive reporting zero total and zero free space gets 0 percent, 0M and the warning.
    QTest::newRow("unknown drive") << qint64(0) << qint64(0) << 0 << "0M" << true;
}

void TstShellLogic::diskGauge()
{
    QFETCH(qint64, freeBytes);
    QFETCH(qint64, totalBytes);
    QFETCH(int, percent);
    QFETCH(QString, text);
    QFETCH(bool, warning);
    // Qualified because the test class's own diskGauge slot would otherwise hide the library
    // function inside this member.
    const DiskGauge gauge = mirvale::diskGauge({freeBytes, totalBytes});
    QCOMPARE(gauge.percent, percent);
    QCOMPARE(gauge.freeText, text);
    QCOMPARE(gauge.warning, warning);
}

namespace {

// Reads SexN in patient order so the three patients compare as a fixed list.
QStringList sexNames(Database &db)
{
    QStringList names;
    for (const Row &row : db.rows(QStringLiteral("select SexN from Patient_Table order By Indexno ASC")))
        names << row.value(QStringLiteral("SexN")).toString();
    return names;
}

// Stored with Chinese sex names whatever the fixture language: one patient with no name, one 女 and
// one 男. The language tests check how these names are rewritten.
bool addThreePatients(ShellFixture &fx)
{
    return fx.addPatient({1, "P-1", "Zhao", 0, "", {}, "", "", {}, {}, ""}) &&
           fx.addPatient({2, "P-2", "Qian", 1, "女", {}, "", "", {}, {}, ""}) &&
           fx.addPatient({3, "P-3", "Sun", 2, "男", {}, "", "", {}, {}, ""});
}

} // namespace

void TstShellLogic::languageChangeRewritesSexNames()
{
    ShellFixture fx;
    QVERIFY(fx.start(LanguagePack::Chinese));
    QVERIFY(addThreePatients(fx));
    // Format index 0 with English: the language change switches the texts, rewrites the stored sex
    // names and saves lan=2 in para.ini.
    const SettingsResult result = confirmSystemSettings(*fx.ctx, 0, LanguagePack::English);
    QVERIFY(result.ok);
    QVERIFY(result.languageChanged);
    QCOMPARE(fx.ctx->lang.language(), int(LanguagePack::English));
    // The empty name stays empty; only the named ones are translated.
    QCOMPARE(sexNames(fx.ctx->db()), (QStringList{"", "Female", "Male"}));
    QCOMPARE(IniFile::readInt(fx.ctx->dir.paraIni(), "parameter", "lan"), 2);
    QCOMPARE(fx.ctx->text(QStringLiteral("sexF")), QStringLiteral("Female"));

    // And on to traditional Chinese.
    QVERIFY(confirmSystemSettings(*fx.ctx, 1, LanguagePack::Traditional).languageChanged);
    QCOMPARE(sexNames(fx.ctx->db()), (QStringList{"", "女", "男"}));
}

void TstShellLogic::sameLanguageLeavesSexNames()
{
    ShellFixture fx;
    QVERIFY(fx.start(LanguagePack::English));
    QVERIFY(addThreePatients(fx)); // names still in Chinese
    // Confirming the language already in force leaves the stored names alone, even when they are
    // in another language.
    const SettingsResult result = confirmSystemSettings(*fx.ctx, 2, LanguagePack::English);
    QVERIFY(!result.languageChanged);
    QCOMPARE(sexNames(fx.ctx->db()), (QStringList{"", "女", "男"}));
    // A number outside 1..3 becomes the system's language; unchanged when that is English.
    if (LanguagePack::systemDefaultLanguage() == LanguagePack::English) {
        QVERIFY(!confirmSystemSettings(*fx.ctx, 2, 4).languageChanged);
        QCOMPARE(IniFile::readInt(fx.ctx->dir.paraIni(), "parameter", "lan"), 2);
    }
}

void TstShellLogic::formatIsStoredInLanguageFileInForce()
{
    ShellFixture fx;
    QVERIFY(fx.start(LanguagePack::Chinese));
    // A Chinese start uses year-first dates.
    QCOMPARE(fx.ctx->dates.display, QStringLiteral("yyyy/MM/dd"));
    // English with "dd/mm/yyyy" in one step: the format goes to Chinese.ini.
    QVERIFY(confirmSystemSettings(*fx.ctx, 2, LanguagePack::English).formatsStored);
    const QString chinese = fx.ctx->dir.lanFile(QStringLiteral("Chinese.ini"));
    const QString english = fx.ctx->dir.lanFile(QStringLiteral("English.ini"));
    // Index 2, dd/MM/yyyy, is saved in Chinese.ini, the language file in force at confirmation,
    // while English.ini keeps MM/dd/yyyy.
    QCOMPARE(IniFile::read(chinese, "parameter", "FormatDate"), QStringLiteral("dd/MM/yyyy"));
    QCOMPARE(IniFile::readInt(chinese, "parameter", "FormatDateI"), 2);
    QCOMPARE(IniFile::read(english, "parameter", "FormatDate"), QStringLiteral("MM/dd/yyyy"));
    // The dates now follow English.ini.
    QCOMPARE(fx.ctx->dates.index, 1);
    QCOMPARE(fx.ctx->dates.display, QStringLiteral("MM/dd/yyyy"));
    QCOMPARE(fx.ctx->dates.print, QStringLiteral("MM/dd/yyyy"));
    QCOMPARE(fx.ctx->dates.monthDay, QStringLiteral("MM/dd"));
    // Back to Chinese: its stored format applies again, with the month-day form of index 2.
    QVERIFY(confirmSystemSettings(*fx.ctx, 1, LanguagePack::Chinese).languageChanged);
    // Index 1 passed now is saved to English.ini, in force at that moment, as MM/dd/yyyy, so that
    // file reads the same.
    QCOMPARE(IniFile::read(english, "parameter", "FormatDate"), QStringLiteral("MM/dd/yyyy"));
    QCOMPARE(fx.ctx->dates.display, QStringLiteral("dd/MM/yyyy"));
    QCOMPARE(fx.ctx->dates.monthDay, QStringLiteral("dd/MM"));
}

void TstShellLogic::withoutParaIniTheChoiceHoldsForThisRunOnly()
{
    ShellFixture fx;
    QVERIFY(fx.start(LanguagePack::Chinese));
    QVERIFY(addThreePatients(fx));
    // With para.ini gone the switch still applies to the texts and stored names, but no para.ini
    // is written back.
    QVERIFY(QFile::remove(fx.ctx->dir.paraIni()));
    QVERIFY(confirmSystemSettings(*fx.ctx, 0, LanguagePack::English).languageChanged);
    QCOMPARE(fx.ctx->lang.language(), int(LanguagePack::English));
    QCOMPARE(sexNames(fx.ctx->db()), (QStringList{"", "Female", "Male"}));
    QVERIFY(!QFileInfo::exists(fx.ctx->dir.paraIni()));
}

QTEST_GUILESS_MAIN(TstShellLogic)
#include "tst_shelllogic.moc"
