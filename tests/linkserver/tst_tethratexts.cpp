// Tethra's texts come from the language file Mirvale uses (key lan of para.ini in Tethra's
// directory), in all three languages: every key is there, the window shows them, and the status
// line speaks plain sentences - never the kit's or the program's internal wording, which goes
// to the log.
#include "common/inifile.h"
#include "linkfixture.h"
#include "linkserver/tethratexts.h"
#include "linkserver/ui/tform_bt.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQueryModel>
#include <QStatusBar>
#include <QSystemTrayIcon>

using namespace mirvale;
using namespace mirvale::linkserver;
using namespace mirvale::linkserver::test;

namespace {

// The data rows expect lan=1 to pick Chinese.ini, lan=2 English.ini and lan=3 Tw.ini; the tests
// copy these files from MIRVALE_LAN_DIR into a directory of their own.
const QStringList kFiles{QStringLiteral("Chinese.ini"), QStringLiteral("English.ini"), QStringLiteral("Tw.ini")};

// Words of the kit, the log and the link files that a user is never shown.
const QStringList kInternal{QStringLiteral("BlueZ"),     QStringLiteral("system bus"), QStringLiteral("api"),
                            QStringLiteral("No find"),   QStringLiteral("Name2"),      QStringLiteral("dev.ini"),
                            QStringLiteral("Destroyed"), QStringLiteral("kit"),        QStringLiteral("COM "),
                            QStringLiteral(" , "),       QStringLiteral("...."),       QStringLiteral("timer"),
                            QStringLiteral("simulated,")};

// A single Han character is enough for a match, so a text passes when it mixes Chinese with
// numbers, addresses or device names.
bool hasChinese(const QString &text)
{
    // Static, so the pattern is built once for all the texts a run checks.
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    return han.match(text).hasMatch();
}

// Every text a run shows: each status line and the window's own texts.
struct Shown
{
    // The texts sent through statusChanged, followed by the status bar's last text.
    QStringList statuses;
    // Labels, button captions, grid column titles and tray menu entries, read once the run has
    // settled.
    QStringList window;
};

} // namespace

class TstTethraTexts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyKeyInEveryFile_data();
    void everyKeyInEveryFile();
    void languageFromParaIni_data();
    void languageFromParaIni();
    void statusesArePlainSentences_data();
    void statusesArePlainSentences();

private:
    // TMPDIR points here for the whole test case, so the locks and sockets of the servers built
    // below stay apart from every other program's.
    QTemporaryDir m_sockets;
};

void TstTethraTexts::initTestCase()
{
    qputenv("TMPDIR", m_sockets.path().toLocal8Bit());
}

// One row for each language file, plus the English texts built into Tethra, whose path starts with
// ':' and is used as it stands.
void TstTethraTexts::everyKeyInEveryFile_data()
{
    QTest::addColumn<QString>("file");
    for (const QString &name : kFiles)
        QTest::newRow(qPrintable(name)) << name;
    QTest::newRow("built in") << TethraTexts::builtInPath();
}

void TstTethraTexts::everyKeyInEveryFile()
{
    QFETCH(QString, file);
    IniFile ini(file.startsWith(QLatin1Char(':')) ? file : QStringLiteral(MIRVALE_LAN_DIR "/") + file);
    QVERIFY(ini.load());
    const QString section = QLatin1String(TethraTexts::kSection);
    // Each Id from 0 to Count - 1 needs a key and a non-blank value. Together with the count check
    // after the loop, this leaves no room for keys that no Id uses, as long as keyOf gives each Id
    // its own key.
    for (int id = 0; id < TethraTexts::Count; ++id) {
        const QString key = TethraTexts::keyOf(TethraTexts::Id(id));
        QVERIFY2(!key.isEmpty(), qPrintable(QString::number(id)));
        QVERIFY2(!ini.value(section, key).trimmed().isEmpty(), qPrintable(file + QLatin1Char(' ') + key));
    }
    QCOMPARE(ini.keys(section).size(), int(TethraTexts::Count));
}

void TstTethraTexts::languageFromParaIni_data()
{
    QTest::addColumn<QByteArray>("para");
    QTest::addColumn<bool>("withFiles");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("file");
    // Rows hold the para.ini contents, whether the language files are present, and the language
    // and file that are expected.
    QTest::newRow("simplified") << QByteArray("[parameter]\r\nlan=1\r\n") << true << 1 << "Chinese.ini";
    QTest::newRow("English") << QByteArray("[parameter]\r\nlan=2\r\n") << true << 2 << "English.ini";
    // The section and key are spelled "[Parameter]" and "LAN", so they must be found regardless of
    // letter case.
    QTest::newRow("traditional") << QByteArray("[Parameter]\r\nLAN=3\r\n") << true << 3 << "Tw.ini";
    // The language number is still reported as 1, but with no files present the built-in English
    // texts are used.
    QTest::newRow("no language files") << QByteArray("[parameter]\r\nlan=1\r\n") << false << 1 << QString();
}

void TstTethraTexts::languageFromParaIni()
{
    QFETCH(QByteArray, para);
    QFETCH(bool, withFiles);
    QFETCH(int, language);
    QFETCH(QString, file);
    QTemporaryDir lan;
    writeFile(lan.filePath(QStringLiteral("para.ini")), para);
    if (withFiles)
        for (const QString &name : kFiles)
            QVERIFY(QFile::copy(QStringLiteral(MIRVALE_LAN_DIR "/") + name, lan.filePath(name)));
    // load reads para.ini in the given directory and picks the language file there.
    const TethraTexts texts = TethraTexts::load(lan.path());
    QCOMPARE(texts.language(), language);
    if (file.isEmpty()) {
        QCOMPARE(texts.filePath(), TethraTexts::builtInPath());
        QCOMPARE(texts.text(TethraTexts::BtnStop), QStringLiteral("Stop"));
    } else {
        QCOMPARE(texts.filePath(), lan.filePath(file));
        // The expected caption is read straight from the copied file, so the check holds for any
        // wording the file has.
        QCOMPARE(texts.text(TethraTexts::BtnStop),
                 IniFile::read(lan.filePath(file), QStringLiteral("Form_BT"), QStringLiteral("btnStop")));
    }
}

// Nine rows: three languages times three simulated runs, named like "English, no radio".
void TstTethraTexts::statusesArePlainSentences_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QByteArray>("script");
    const QByteArray good = "device 00:80:25:00:00:01 name=\"lorimex wireless:0042\" pin=1234\n";
    const QByteArray noPort = "device 00:80:25:00:00:05 name=\"lorimex wireless:1\" prepare=error\n";
    const struct
    {
        const char *name;
        QByteArray script;
    } runs[] = {
        {"no radio", "bluetooth off\n" + good},
        {"no stack", "stack off\n" + good},
        {"search fails, then nothing, then published and closed", "discovery error\ndiscovery empty\n" + noPort + good},
    };
    // Indexed by language - 1, so the row names follow the lan values 1 to 3.
    const char *languages[] = {"Chinese", "English", "traditional"};
    for (int language = 1; language <= 3; ++language)
        for (const auto &run : runs)
            QTest::addRow("%s, %s", languages[language - 1], run.name) << language << run.script;
}

void TstTethraTexts::statusesArePlainSentences()
{
    QFETCH(int, language);
    QFETCH(QByteArray, script);
    // window belongs to the derived part, so it is destroyed before the fixture's server, which it
    // was built on.
    struct : LinkFixture
    {
        std::unique_ptr<TForm_BT> window;
    } f;
    for (const QString &name : kFiles)
        QVERIFY(QFile::copy(QStringLiteral(MIRVALE_LAN_DIR "/") + name, f.path(name)));
    // Written before the LinkServer is built, because the server's texts are already checked right
    // after construction.
    QVERIFY(IniFile::writeInt(f.path(QStringLiteral("para.ini")), QStringLiteral("parameter"), QStringLiteral("lan"),
                              language));
    QString error;
    // The short discovery and open times keep each run fast.
    const auto parsed = SimScript::parse(QString::fromUtf8("discovery-ms 5\nopen-ms 5\n" + script), &error);
    QVERIFY2(parsed, qPrintable(error));
    f.db = std::make_unique<BtDatabase>(QStringLiteral("texttest"));
    QCOMPARE(f.db->create(f.path(QStringLiteral("temp")), &error), BtDatabase::Status::Ok);
    f.kit = std::make_unique<SimulatedKit>(*parsed);
    f.server = std::make_unique<LinkServer>(f.root.path(), f.kit.get(), f.db.get(), fastTimings());
    QCOMPARE(f.server->texts().language(), language);
    Shown shown;
    // Connected before the window is created, so every status sent from then on is kept.
    connect(f.server.get(), &LinkServer::statusChanged, this, [&](const QString &t) { shown.statuses << t; });
    f.window = std::make_unique<TForm_BT>(f.server.get());
    QVERIFY(f.window->FormCreate(&error));

    // Both "bluetooth off" and "stack off" leave the kit unusable; only the third run reaches
    // publishing.
    const bool bluetooth = !script.startsWith("bluetooth off") && !script.startsWith("stack off");
    QString port;
    if (bluetooth) {
        // The port is noted for the expected "published" text. Dropping it then closes the link at
        // once, since state() is compared without waiting.
        QTRY_COMPARE(f.server->state(), LinkServer::State::Published);
        port = f.kit->assignedPort();
        f.kit->dropPort();
        QCOMPARE(f.server->state(), LinkServer::State::Closed);
    } else {
        // With no usable kit, the run ends in the no-Bluetooth tray state instead of publishing.
        QTRY_COMPARE(f.server->trayIcon(), int(LinkServer::TrayNoBluetooth));
    }
    // The status bar's current text is added too, in case it never passed through statusChanged.
    shown.statuses << f.window->statusBar()->findChild<QLabel *>()->text();
    for (const QLabel *label : f.window->findChildren<QLabel *>())
        shown.window << label->text();
    for (const QPushButton *button : f.window->findChildren<QPushButton *>())
        shown.window << button->text();
    for (int c = 0; c < f.window->gridModel()->columnCount(); ++c)
        shown.window << f.window->gridModel()->headerData(c, Qt::Horizontal).toString();
    for (const QAction *action : f.window->tray()->contextMenu()->actions())
        shown.window << action->text();
    // Blank and empty statuses carry no words. What remains must not be empty, or the checks below
    // would pass on nothing.
    shown.statuses.removeAll(QStringLiteral(" "));
    shown.statuses.removeAll(QString());
    QVERIFY(!shown.statuses.isEmpty());

    // Every shown text must avoid all internal words, compared case-insensitively. For lan 1 and
    // 3, each non-empty text must also hold Chinese.
    for (const QString &text : std::as_const(shown.statuses) + shown.window) {
        for (const QString &word : kInternal)
            QVERIFY2(!text.contains(word, Qt::CaseInsensitive), qPrintable(text));
        if (language != 2 && !text.isEmpty())
            QVERIFY2(hasChinese(text), qPrintable(text)); // the user's language, not English
    }
    // The log is where the internal wording is expected instead.
    const QString log = QString::fromUtf8(readFile(f.server->logPath()));
    if (bluetooth) {
        // Each of the five sentences must appear among the statuses, filled in with the run's own
        // values. For example, the port error names "lorimex wireless:1" and 00:80:25:00:00:05.
        const QSet<QString> seen(shown.statuses.begin(), shown.statuses.end());
        const TethraTexts &texts = f.server->texts();
        for (const QString &expected :
             {texts.text(TethraTexts::StSearchError), texts.text(TethraTexts::StNothingFound),
              texts.text(TethraTexts::StPortPrepareError, QStringLiteral("lorimex wireless:1"),
                         QStringLiteral("00:80:25:00:00:05")),
              texts.text(TethraTexts::StPublished, QStringLiteral("lorimex wireless:0042"),
                         QStringLiteral("00:80:25:00:00:01"), port),
              texts.text(TethraTexts::StPortClosed, QStringLiteral("00:80:25:00:00:01"))})
            QVERIFY2(seen.contains(expected),
                     qPrintable(expected + QStringLiteral(" not among ") + shown.statuses.join(QStringLiteral(" | "))));
        // The internal lines are the log's.
        QVERIFY(log.contains(QStringLiteral("Discovering complete with error")));
        // One of the internal phrases kept away from the user, found here in the log.
        QVERIFY(log.contains(QStringLiteral("(00:80:25:00:00:01) Port Destroyed...")));
    } else {
        // The whole log is printed if the kit line is missing.
        QVERIFY2(log.contains(QStringLiteral("Bluetooth kit: simulated")), qPrintable(log));
    }
}

// QTEST_MAIN, because the window and tray icon need a widget application.
QTEST_MAIN(TstTethraTexts)
#include "tst_tethratexts.moc"
