// Tethra's settings and link files, and the name rules of both paths.
#include "common/inifile.h"
#include "linkserver/linkfiles.h"
#include "linkserver/namerules.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirvale;
using namespace mirvale::linkserver;

namespace {

// A QVERIFY failure in a void helper returns from the helper only; the failure is recorded, but
// the calling test goes on.
void writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

} // namespace

class TstLinkFiles : public QObject
{
    Q_OBJECT

private slots:
    void defaultsWithoutSettingsFile();
    void builtInPinIsASetting();
    void settingsFile();
    void settingsMissingKeys();
    void hostileSettings();
    void excludedAddresses();
    void listsKeepOtherKeys();
    void publishStandard();
    void publishAdapter();
    void quitFlag_data();
    void quitFlag();
    void startFilesDeleted();

    void scanListFilter_data();
    void scanListFilter();
    void pairingCandidate_data();
    void pairingCandidate();
    void adapterName_data();
    void adapterName();
};

// With no settings file at all, every value comes from built-in defaults.
void TstLinkFiles::defaultsWithoutSettingsFile()
{
    QTemporaryDir dir;
    const LinkSettings s = LinkFiles(dir.path()).loadSettings();
    QCOMPARE(s.title(), QStringLiteral("Wireless Device"));
    QCOMPARE(s.nameFilters, QStringList{QStringLiteral("lorimex wireless")});
    QCOMPARE(s.currentName, QStringLiteral("lorimex wireless"));
    QCOMPARE(s.pairingPin, kBuiltInPin);
    // The built-in PIN is four characters long.
    QCOMPARE(s.pairingPin.size(), 4);
    QCOMPARE(s.sppMode, 0);
    QVERIFY(s.notes.isEmpty());
}

void TstLinkFiles::builtInPinIsASetting()
{
    QTemporaryDir dir;
    LinkFiles files(dir.path());
    // The Defaults section's Prpass replaces the built-in PIN while no BTD.ini exists.
    writeText(files.defaultsIni(), "[Defaults]\r\nPrpass=8642\r\n");
    QCOMPARE(files.loadSettings().pairingPin, QStringLiteral("8642"));
    // BTD.ini, once present, decides alone (a missing Prpass pairs with an empty PIN).
    writeText(files.settingsIni(), "[BDT]\r\nDevName=x\r\n");
    QCOMPARE(files.loadSettings().pairingPin, QString());
}

void TstLinkFiles::settingsFile()
{
    QTemporaryDir dir;
    LinkFiles files(dir.path());
    // Sections and keys match regardless of case; DevName is split at commas with blanks trimmed,
    // its first entry becomes currentName, and the title joins AppName and AppNum with an
    // underscore.
    writeText(files.settingsIni(), "[bdt]\r\ndevname= lorimex wireless ,  other rec \r\nPRPASS=4711\r\nSPP=1\r\n"
                                   "[AppW]\r\nAppName=Link Box\r\nAppNum=2\r\n");
    const LinkSettings s = files.loadSettings();
    QCOMPARE(s.nameFilters, (QStringList{QStringLiteral("lorimex wireless"), QStringLiteral("other rec")}));
    QCOMPARE(s.currentName, QStringLiteral("lorimex wireless"));
    QCOMPARE(s.pairingPin, QStringLiteral("4711"));
    QCOMPARE(s.sppMode, 1);
    QCOMPARE(s.title(), QStringLiteral("Link Box_2"));
    QCOMPARE(files.title(), QStringLiteral("Link Box_2"));
}

void TstLinkFiles::settingsMissingKeys()
{
    QTemporaryDir dir;
    LinkFiles files(dir.path());
    writeText(files.settingsIni(), "[BDT]\r\n");
    const LinkSettings s = files.loadSettings();
    QCOMPARE(s.nameFilters, QStringList{QString()}); // an empty value gives one empty filter
    QCOMPARE(s.currentName, QString());
    QCOMPARE(s.pairingPin, QString());
    QCOMPARE(s.sppMode, 0);
    // Without an [AppW] section the title falls back to the default.
    QCOMPARE(s.title(), QStringLiteral("Wireless Device"));
}

void TstLinkFiles::hostileSettings()
{
    QTemporaryDir dir;
    LinkFiles files(dir.path());
    QByteArray names;
    for (int i = 0; i < 40; ++i)
        names += "name" + QByteArray::number(i) + ",";
    // Forty names ending in a comma, a 5000-character PIN, a non-numeric SPP, an AppName with a
    // path and a negative AppNum.
    writeText(files.settingsIni(), "[BDT]\r\nDevName=" + names + "\r\nPrpass=" + QByteArray(5000, '9') +
                                       "\r\nSPP=yes\r\n[AppW]\r\nAppName=../../etc/x\r\nAppNum=-3\r\n");
    const LinkSettings s = files.loadSettings();
    // The filters are cut to kMaxNameFilters and end at name20.
    QCOMPARE(s.nameFilters.size(), kMaxNameFilters);
    QCOMPARE(s.nameFilters.last(), QStringLiteral("name20"));
    // Values longer than kMaxSettingLength are cut to that length.
    QCOMPARE(s.pairingPin.size(), kMaxSettingLength);
    QCOMPARE(s.sppMode, 0);
    // Neither the path-like AppName nor the negative AppNum is used, so the title is the default.
    QCOMPARE(s.title(), QStringLiteral("Wireless Device"));
    // Three notes are recorded for the problems found while loading.
    QCOMPARE(s.notes.size(), 3);
}

void TstLinkFiles::excludedAddresses()
{
    QTemporaryDir dir;
    LinkFiles files(dir.path());
    QVERIFY(files.loadExcludedAddresses().isEmpty());
    // Keys are read from ADDR_ERR0 upward and stop at the first missing number, so ADDR_ERR3 after
    // the absent ADDR_ERR2 is ignored; values are kept as written, parentheses included.
    writeText(files.excludedIni(),
              "[System]\r\nADDR_ERR0=(00:11:22:33:44:55)\r\nADDR_ERR1=AA:BB:CC:DD:EE:FF\r\nADDR_ERR3=late\r\n");
    QCOMPARE(files.loadExcludedAddresses(),
             (QStringList{QStringLiteral("(00:11:22:33:44:55)"), QStringLiteral("AA:BB:CC:DD:EE:FF")}));

    QByteArray many = "[System]\r\n";
    for (int i = 0; i < 150; ++i)
        many += "ADDR_ERR" + QByteArray::number(i) + "=a" + QByteArray::number(i) + "\r\n";
    writeText(files.excludedIni(), many);
    const QStringList all = files.loadExcludedAddresses();
    QCOMPARE(all.size(), kMaxExcludedAddresses);
    // Of 150 keys the list is cut to kMaxExcludedAddresses, ending at a100.
    QCOMPARE(all.last(), QStringLiteral("a100"));
}

void TstLinkFiles::listsKeepOtherKeys()
{
    QTemporaryDir dir;
    LinkFiles files(dir.path());
    QVERIFY(files.writeScanList(
        {{QStringLiteral("(A)"), QStringLiteral("one")}, {QStringLiteral("(B)"), QStringLiteral("two")}}));
    QVERIFY(files.writeScanList({{QStringLiteral("(C)"), QStringLiteral("three")}}));
    IniFile scan(files.scanListIni());
    QVERIFY(scan.load());
    QCOMPARE(scan.intValue(QStringLiteral("Scan"), QStringLiteral("scan_cnt")), 1);
    QCOMPARE(scan.value(QStringLiteral("Scan"), QStringLiteral("DevName0")), QStringLiteral("three"));
    QCOMPARE(scan.value(QStringLiteral("Scan"), QStringLiteral("Address0")), QStringLiteral("(C)"));
    // Entries past the count stay from the earlier write and are not valid.
    QCOMPARE(scan.value(QStringLiteral("Scan"), QStringLiteral("DevName1")), QStringLiteral("two"));

    // An empty adapter list still writes the file, with BDE_cnt set to 0.
    QVERIFY(files.writeAdapterList({}));
    IniFile bde(files.adapterListIni());
    QVERIFY(bde.load());
    QCOMPARE(bde.value(QStringLiteral("BDE"), QStringLiteral("BDE_cnt")), QStringLiteral("0"));
    QVERIFY(QFile(files.adapterListIni()).open(QIODevice::ReadOnly));
}

void TstLinkFiles::publishStandard()
{
    QTemporaryDir dir;
    LinkFiles files(dir.path());
    // An existing key in dev.ini must survive the publish.
    writeText(files.devIni(), "[System]\r\nExtra=keep\r\n");
    QVERIFY(files.publishStandard(QStringLiteral("lorimex wireless:7"), QStringLiteral("/dev/pts/9"),
                                  QStringLiteral("(00:11:22:33:44:55)")));
    IniFile dev(files.devIni());
    QVERIFY(dev.load());
    QCOMPARE(dev.value(QStringLiteral("System"), QStringLiteral("DEVICE")), QStringLiteral("lorimex wireless:7"));
    QCOMPARE(dev.value(QStringLiteral("System"), QStringLiteral("COM")), QStringLiteral("/dev/pts/9"));
    QCOMPARE(dev.value(QStringLiteral("System"), QStringLiteral("ADDRESS")), QStringLiteral("(00:11:22:33:44:55)"));
    QCOMPARE(dev.value(QStringLiteral("System"), QStringLiteral("Extra")), QStringLiteral("keep"));
    IniFile addr(files.btAddrIni());
    QVERIFY(addr.load());
    QCOMPARE(addr.value(QStringLiteral("System"), QStringLiteral("DevName")), QStringLiteral("lorimex wireless:7"));
    // Publishing also writes BTaddr.ini with the device name and LinkState 1.
    QCOMPARE(addr.intValue(QStringLiteral("System"), QStringLiteral("LinkState")), 1);
    // Written through a temporary file and a rename: no stray files remain beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

void TstLinkFiles::publishAdapter()
{
    QTemporaryDir dir;
    LinkFiles files(dir.path());
    // With the last argument false only devBDE.ini is written, and dev.ini stays absent.
    QVERIFY(files.publishAdapter(QStringLiteral("n"), QStringLiteral("/dev/ttyUSB0"),
                                 QStringLiteral("00:11:22:33:44:55"), false));
    QVERIFY(!QFile::exists(files.devIni()));
    QCOMPARE(IniFile::read(files.devBdeIni(), QStringLiteral("System"), QStringLiteral("COM")),
             QStringLiteral("/dev/ttyUSB0"));
    // With true, dev.ini is written as well, carrying the new port.
    QVERIFY(files.publishAdapter(QStringLiteral("n"), QStringLiteral("/dev/ttyUSB1"),
                                 QStringLiteral("00:11:22:33:44:55"), true));
    QCOMPARE(IniFile::read(files.devIni(), QStringLiteral("System"), QStringLiteral("COM")),
             QStringLiteral("/dev/ttyUSB1"));

    // A directory that cannot be written: the failure is reported.
    LinkFiles missing(dir.path() + QStringLiteral("/no/such/dir"));
    QString error;
    QVERIFY(!missing.publishAdapter(QStringLiteral("n"), QStringLiteral("p"), QStringLiteral("a"), true, &error));
    QVERIFY(!error.isEmpty());
}

// Section and key match regardless of case, and any non-zero integer asks to quit; text that is
// not a number, or the key in another section, does not.
void TstLinkFiles::quitFlag_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("quit");
    QTest::newRow("missing file") << QByteArray() << false;
    QTest::newRow("true") << QByteArray("[BDT]\r\nclose_flag=1\r\n") << true;
    QTest::newRow("any non-zero") << QByteArray("[bdt]\r\nCLOSE_FLAG=7\r\n") << true;
    QTest::newRow("zero") << QByteArray("[BDT]\r\nclose_flag=0\r\n") << false;
    QTest::newRow("not a number") << QByteArray("[BDT]\r\nclose_flag=yes\r\n") << false;
    QTest::newRow("other section") << QByteArray("[X]\r\nclose_flag=1\r\n") << false;
}

void TstLinkFiles::quitFlag()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, quit);
    QTemporaryDir dir;
    LinkFiles files(dir.path());
    // An empty content stands for the missing-file row, so no file is written.
    if (!content.isEmpty())
        writeText(files.quitIni(), content);
    QCOMPARE(files.quitRequested(), quit);
}

void TstLinkFiles::startFilesDeleted()
{
    QTemporaryDir dir;
    LinkFiles files(dir.path());
    // All four files exist before the call, so each deletion is actually tested.
    for (const QString &p : {files.quitIni(), files.devIni(), files.devBdeIni(), files.btAddrIni()})
        writeText(p, "[System]\r\n");
    files.deleteStartFiles();
    QVERIFY(!QFile::exists(files.quitIni()));
    QVERIFY(!QFile::exists(files.devIni()));
    QVERIFY(!QFile::exists(files.devBdeIni()));
    QVERIFY(QFile::exists(files.btAddrIni())); // nobody deletes BTaddr.ini
}

// The result is the index of the first matching filter, or -1: the name must equal the filter, or
// be the filter followed by optional blanks and a colon.
void TstLinkFiles::scanListFilter_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("filters");
    QTest::addColumn<int>("match");
    const QStringList std{QStringLiteral("lorimex wireless")};
    const QStringList two{QStringLiteral("other"), QStringLiteral("lorimex wireless")};
    QTest::newRow("equal") << "lorimex wireless" << std << 0;
    QTest::newRow("serial number") << "lorimex wireless:0042" << std << 0;
    QTest::newRow("blanks before colon") << "lorimex wireless  :1" << std << 0;
    QTest::newRow("letter in front") << "Xlorimex wireless" << std << -1;
    QTest::newRow("letter in front with colon") << "Xlorimex wireless:1" << std << -1;
    QTest::newRow("other device") << "Phone" << std << -1;
    // A trailing blank without a colon after it makes the name differ from the filter.
    QTest::newRow("trailing blank, no colon") << "lorimex wireless " << std << -1;
    // The first filter does not match, so the index of the second, 1, is returned.
    QTest::newRow("second filter") << "lorimex wireless:9" << two << 1;
    QTest::newRow("empty name") << "" << std << -1;
}

void TstLinkFiles::scanListFilter()
{
    QFETCH(QString, name);
    QFETCH(QStringList, filters);
    QFETCH(int, match);
    QCOMPARE(linkserver::scanListFilter(name, filters), match);
}

// Blanks around the name are ignored, and a letter in front of the filter rejects the name whether
// or not a colon follows.
void TstLinkFiles::pairingCandidate_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("candidate");
    QTest::newRow("equal") << "lorimex wireless"
                           << "(00:00:00:00:00:01)" << true;
    QTest::newRow("serial number") << "lorimex wireless:0042"
                                   << "(00:00:00:00:00:01)" << true;
    QTest::newRow("blanks around") << "  lorimex wireless  "
                                   << "(00:00:00:00:00:01)" << true;
    QTest::newRow("letter in front") << "Xlorimex wireless"
                                     << "(00:00:00:00:00:01)" << false;
    QTest::newRow("letter in front, colon") << "Xlorimex wireless:7"
                                            << "(00:00:00:00:00:01)" << false;
    QTest::newRow("excluded") << "lorimex wireless"
                              << "(00:00:00:00:00:0E)" << false;
    // Excluded addresses are compared as exact text, so a lowercase spelling of an excluded
    // address is not excluded.
    QTest::newRow("excluded other spelling") << "lorimex wireless"
                                             << "(00:00:00:00:00:0e)" << true;
    QTest::newRow("empty") << ""
                           << "(00:00:00:00:00:01)" << false;
}

void TstLinkFiles::pairingCandidate()
{
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(bool, candidate);
    QCOMPARE(isPairingCandidate(name, address, {QStringLiteral("lorimex wireless")},
                                {QStringLiteral("(00:00:00:00:00:0E)")}),
             candidate);
}

// Unlike scanListFilter, a name with a colon is accepted even with a letter in front, while the
// same name without a colon is rejected, and so is trailing text without a colon.
void TstLinkFiles::adapterName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("filter alone") << "lorimex wireless" << true;
    QTest::newRow("filter and serial") << "lorimex wireless:0042" << true;
    QTest::newRow("letter in front") << "Xlorimex wireless" << false;
    QTest::newRow("letter in front with colon") << "Xlorimex wireless:1" << true;
    QTest::newRow("trailing text") << "lorimex wireless box" << false;
    QTest::newRow("other") << "Phone" << false;
}

void TstLinkFiles::adapterName()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    QCOMPARE(adapterNameAccepted(name, {QStringLiteral("lorimex wireless")}), accepted);
}

QTEST_GUILESS_MAIN(TstLinkFiles)
#include "tst_linkfiles.moc"
