// The update check end to end: the exchange file, the two timers, the updater program against
// a feed file, an unreachable feed and a proxy, the proxy and note windows, and the manual.
#include "common/inifile.h"
#include "records/appcontext.h"
#include "settings/languagepack.h"
#include "settings/manualfile.h"
#include "settings/ui/manualopening.h"
#include "settings/ui/messages.h"
#include "settings/ui/tform_proxy.h"
#include "settings/ui/tform_updnote.h"
#include "settings/updatecheck.h"
#include "shell/ui/tform_main.h"
#include "updater/updatefeed.h"
#include "updater/updaterrun.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace mirvale;

namespace {

void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    // QVERIFY and QCOMPARE return only from this helper, so a failed write records the failure
    // while the calling test goes on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(text), text.size());
}

QString para(const QString &path, const QString &key)
{
    // The "<missing>" default tells an absent key apart from a key present with an empty value, as
    // the newVer checks need.
    return IniFile::read(path, QStringLiteral("parameter"), key, QStringLiteral("<missing>"));
}

LanguagePack englishPack(const ProgramDir &dir)
{
    // Returns a pack that uses the shipped English file copied into the temporary lan directory,
    // for the window tests below.
    QDir().mkpath(dir.lan());
    QFile::copy(QStringLiteral(MIRVALE_LAN_DIR "/English.ini"), dir.lanFile(QStringLiteral("English.ini")));
    LanguagePack lang;
    lang.useLanguage(dir, LanguagePack::English);
    return lang;
}

} // namespace

class TstUpdateCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void displayVersion_data();
    void displayVersion();
    void versionOrder_data();
    void versionOrder();
    void feedParsing_data();
    void feedParsing();

    void pollAnswers_data();
    void pollAnswers();
    void checkWithoutUpdaterEnds();
    void checkNeedsAnUpdateSource_data();
    void checkNeedsAnUpdateSource();
    void helpMenuTellsThereIsNoUpdateSource();
    void runningUpdaterIsClosedFirst();
    void checkThatCannotEndGivesTheCommandsBack_data();
    void checkThatCannotEndGivesTheCommandsBack();

    void updaterAnswers_data();
    void updaterAnswers();
    void updaterGoesThroughSocksProxy();
    void wholeCheckWithUpdaterProgram();

    void proxyWindow_data();
    void proxyWindow();
    void proxyCancelWritesNothing();
    void noteWindowButtons_data();
    void noteWindowButtons();

    void manualChoice_data();
    void manualChoice();
    void manualOpening();
};

void TstUpdateCheck::initTestCase()
{
    // Set once for the whole run so message boxes do not wait for a user; tests read what was
    // shown from Messages::history().
    Messages::setUnattended(true);
}

void TstUpdateCheck::displayVersion_data()
{
    QTest::addColumn<QString>("newVer");
    QTest::addColumn<QString>("shown");
    // A V is prefixed only to the bare number; values that already hold a v, at the start or
    // inside as in 5.7-dev, come back unchanged.
    QTest::newRow("bare") << "5.7"
                          << "V5.7";
    QTest::newRow("lower-case v kept") << "v5.7"
                                       << "v5.7";
    QTest::newRow("upper-case V kept") << "V5.7.1"
                                       << "V5.7.1";
    QTest::newRow("v inside") << "5.7-dev"
                              << "5.7-dev";
}

void TstUpdateCheck::displayVersion()
{
    QFETCH(QString, newVer);
    QFETCH(QString, shown);
    QCOMPARE(UpdateExchange::displayVersion(newVer), shown);
}

void TstUpdateCheck::versionOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    // Rows marked 2 expect compareVersions to return no value at all.
    QTest::addColumn<int>("order"); // 2: not comparable
    QTest::newRow("newer minor") << "5.7.0"
                                 << "5.6.0.0" << 1;
    // Missing parts count as zero, so 5.6 equals 5.6.0.0.
    QTest::newRow("same, fewer parts") << "5.6"
                                       << "5.6.0.0" << 0;
    // Parts compare as numbers, so 10 is after 9 although "10" sorts before "9" as text; the
    // leading v is ignored.
    QTest::newRow("ten after nine") << "v5.10"
                                    << "5.9.9" << 1;
    QTest::newRow("older") << "V4.99"
                           << "5.6.0.0" << -1;
    // Text without a version and an empty string give no ordering.
    QTest::newRow("text") << "latest"
                          << "5.6.0.0" << 2;
    QTest::newRow("empty") << ""
                           << "5.6.0.0" << 2;
}

void TstUpdateCheck::versionOrder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    const std::optional<int> result = compareVersions(a, b);
    if (order == 2)
        QVERIFY(!result);
    else
        QCOMPARE(result.value(), order);
}

void TstUpdateCheck::feedParsing_data()
{
    QTest::addColumn<QByteArray>("feed");
    QTest::addColumn<QString>("version"); // empty: refused
    QTest::addColumn<QString>("note");
    // The feed holds a backslash and n, written here as \\n; the parser turns it into a real line
    // break in the note.
    QTest::newRow("ini") << QByteArray("[update]\nversion=5.7.0\nnote=Faster import\\nNew reports\n") << "5.7.0"
                         << "Faster import\nNew reports";
    // A JSON feed is accepted with leading whitespace before the brace.
    QTest::newRow("json") << QByteArray(" {\"version\": \"5.8\", \"note\": \"Export\"}") << "5.8"
                          << "Export";
    QTest::newRow("no version") << QByteArray("[update]\nnote=x\n") << QString() << QString();
    // A version value with extra characters is refused as a whole rather than cut to its numeric
    // start.
    QTest::newRow("not a version") << QByteArray("{\"version\": \"5.7; rm -rf\"}") << QString() << QString();
    QTest::newRow("broken json") << QByteArray("{\"version\": ") << QString() << QString();
    QTest::newRow("html page") << QByteArray("<html><body>Not found</body></html>") << QString() << QString();
}

void TstUpdateCheck::feedParsing()
{
    QFETCH(QByteArray, feed);
    QFETCH(QString, version);
    QFETCH(QString, note);
    const Expected<UpdateFeed> parsed = parseUpdateFeed(feed);
    if (version.isEmpty()) {
        QVERIFY(!parsed);
        // A refused feed always carries a non-empty error message.
        QVERIFY(!parsed.error().message.isEmpty());
        return;
    }
    QVERIFY(parsed);
    QCOMPARE(parsed->version, version);
    QCOMPARE(parsed->note, note);
}

void TstUpdateCheck::pollAnswers_data()
{
    QTest::addColumn<QByteArray>("downInfo");
    // "none" means no answer signal fires and polling continues.
    QTest::addColumn<QString>("signal"); // connect, newest, newer, none
    QTest::addColumn<QString>("version");
    // connected=-1 wins even when the same file reports a newer version.
    QTest::newRow("connect failed wins over newer")
        << QByteArray("[parameter]\r\nconnected=-1\r\nupdateFind=1\r\nnewVer=5.7\r\n") << "connect" << QString();
    QTest::newRow("newest") << QByteArray("[parameter]\r\nconnected=1\r\nupdateFind=-1\r\n") << "newest" << QString();
    QTest::newRow("newer gets a V") << QByteArray("[parameter]\r\nupdateFind=1\r\nnewVer=5.7\r\n") << "newer"
                                    << "V5.7";
    QTest::newRow("newer with v") << QByteArray("[parameter]\r\nupdateFind=1\r\nnewVer=v5.7\r\n") << "newer"
                                  << "v5.7";
    QTest::newRow("not decided") << QByteArray("[parameter]\r\nupdateFind=0\r\n") << "none" << QString();
    // A file that is not an ini and a missing file both count as undecided.
    QTest::newRow("garbage") << QByteArray("\x01\x02 not an ini") << "none" << QString();
    QTest::newRow("no file") << QByteArray() << "none" << QString();
}

void TstUpdateCheck::pollAnswers()
{
    QFETCH(QByteArray, downInfo);
    QFETCH(QString, signal);
    QFETCH(QString, version);
    QTemporaryDir tmp;
    const ProgramDir dir(tmp.path());
    if (!downInfo.isEmpty())
        writeText(dir.path(QStringLiteral("DownInfo.ini")), downInfo);
    // The note file's text is passed on as the second argument of newerVersion.
    writeText(dir.path(QStringLiteral("Mirvale_Note.txt")), "What is new");
    UpdateCheck check(dir);
    QSignalSpy enabled(&check, &UpdateCheck::updateCommandsEnabled);
    QSignalSpy connectFailed(&check, &UpdateCheck::connectFailed);
    QSignalSpy newest(&check, &UpdateCheck::newestVersion);
    QSignalSpy newer(&check, &UpdateCheck::newerVersion);
    // The timer is started and the slot called directly, so no interval is waited for; isActive
    // afterwards shows whether polling stopped.
    check.Timer_update->start();
    check.Timer_updateTimer();

    QCOMPARE(connectFailed.count(), signal == QLatin1String("connect") ? 1 : 0);
    QCOMPARE(newest.count(), signal == QLatin1String("newest") ? 1 : 0);
    QCOMPARE(newer.count(), signal == QLatin1String("newer") ? 1 : 0);
    // Any decided answer stops the poll timer; only the undecided rows keep it running.
    QCOMPARE(check.Timer_update->isActive(), signal == QLatin1String("none"));
    if (signal == QLatin1String("newer")) {
        QCOMPARE(newer.first().at(0).toString(), version);
        QCOMPARE(newer.first().at(1).toString(), QStringLiteral("What is new"));
        // A newer version leaves the commands disabled; the other answers re-enable them at once.
        QCOMPARE(enabled.count(), 0); // enabled again when the note window closes
    } else if (signal != QLatin1String("none")) {
        QCOMPARE(enabled.count(), 1);
        QCOMPARE(enabled.first().at(0).toBool(), true);
    }
}

void TstUpdateCheck::checkWithoutUpdaterEnds()
{
    QTemporaryDir tmp;
    // The empty directory holds no updater, so the click only emits updateCommandsEnabled(false)
    // and starts neither timer.
    UpdateCheck check{ProgramDir(tmp.path())};
    QSignalSpy enabled(&check, &UpdateCheck::updateCommandsEnabled);
    check.Timer_update->start();
    check.mnuUpdateClick();
    QCOMPARE(enabled.count(), 1);
    QCOMPARE(enabled.first().at(0).toBool(), false);
    QVERIFY(!check.Timer_update->isActive());
    QVERIFY(!check.Timer_endUpdate->isActive());
}

void TstUpdateCheck::checkNeedsAnUpdateSource_data()
{
    QTest::addColumn<QByteArray>("updateIni"); // empty: no update.ini
    QTest::addColumn<QString>("builtIn");
    QTest::addColumn<bool>("started");
    QTest::newRow("no update.ini, none built in") << QByteArray() << QString() << false;
    QTest::newRow("empty url, none built in") << QByteArray("[feed]\r\nurl=\r\n") << QString() << false;
    QTest::newRow("blank url, blank built in") << QByteArray("[feed]\r\nurl=   \r\n") << QStringLiteral("  ") << false;
    QTest::newRow("other section only") << QByteArray("[proxy]\r\nurl=feed.ini\r\n") << QString() << false;
    QTest::newRow("url in update.ini") << QByteArray("[feed]\r\nurl=feed.ini\r\n") << QString() << true;
    QTest::newRow("built in only") << QByteArray() << QStringLiteral("https://updates.invalid/feed.ini") << true;
}

void TstUpdateCheck::checkNeedsAnUpdateSource()
{
    QFETCH(QByteArray, updateIni);
    QFETCH(QString, builtIn);
    QFETCH(bool, started);
    QTemporaryDir tmp;
    const ProgramDir dir(tmp.path());
    // A file named testmirvale_t in the program directory is what the check starts as the updater.
    writeText(dir.path(QStringLiteral("testmirvale_t")), "#!/bin/sh\n");
    if (!updateIni.isEmpty())
        writeText(dir.path(QStringLiteral("update.ini")), updateIni);
    UpdateCheck check(dir);
    check.setBuiltInFeedLocation(builtIn);
    int starts = 0;
    // The launcher takes three callables in order: whether an updater is running, a close request,
    // and a start with program and working directory returning success; here nothing runs and each
    // start is counted.
    check.setLauncher({[] { return false; }, [] {}, [&](const QString &, const QString &) {
                           ++starts;
                           return true;
                       }});
    QSignalSpy enabled(&check, &UpdateCheck::updateCommandsEnabled);
    QSignalSpy noSource(&check, &UpdateCheck::noUpdateSource);
    QSignalSpy connectFailed(&check, &UpdateCheck::connectFailed);
    check.mnuUpdateClick();
    // If the check reached the closing phase, one tick lets it start the updater, because the
    // launcher reports nothing running.
    if (check.Timer_endUpdate->isActive())
        check.Timer_endUpdateTimer();
    QCOMPARE(starts, started ? 1 : 0);
    // Blank values in update.ini and blank built-in locations count as no source, like empty or
    // missing ones; a url outside [feed] is ignored.
    QCOMPARE(noSource.count(), started ? 0 : 1);
    QCOMPARE(connectFailed.count(), 0);
    QCOMPARE(check.Timer_update->isActive(), started);
    // Without a source the commands are usable again at once; with one they wait for the answer.
    QCOMPARE(enabled.last().at(0).toBool(), !started);
}

void TstUpdateCheck::helpMenuTellsThereIsNoUpdateSource()
{
    // Help > Check for updates in the main window of a program directory with an updater and
    // no update source: the message says so; no updater starts, no proxy question comes.
    QTemporaryDir tmp;
    const ProgramDir dir(tmp.path());
    QVERIFY(QDir().mkpath(dir.lan()));
    for (const char *name : {"Chinese.ini", "English.ini", "Tw.ini"})
        QVERIFY(QFile::copy(QStringLiteral(MIRVALE_LAN_DIR "/") + QLatin1String(name), dir.lanFile(QLatin1String(name))));
    QVERIFY(IniFile::writeInt(dir.paraIni(), QStringLiteral("parameter"), QStringLiteral("lan"), LanguagePack::English));
    writeText(dir.path(QStringLiteral("testmirvale")), "#!/bin/sh\n");
    AppContext ctx(dir);
    QVERIFY(ctx.lang.load(dir));
    TForm_Main window(ctx);
    auto *check = window.findChild<UpdateCheck *>();
    QVERIFY(check);
    // The built-in location is cleared so the directory, which has no update.ini, offers no source
    // at all.
    check->setBuiltInFeedLocation(QString());
    int starts = 0;
    check->setLauncher({[] { return false; }, [] {}, [&](const QString &, const QString &) {
                            ++starts;
                            return true;
                        }});
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // The Help menu opened on the menu bar, its first item clicked.
    QMenuBar *bar = window.menuBar();
    auto *help = window.findChild<QMenu *>(QStringLiteral("NHelp"));
    QVERIFY(help);
    // Clicking the centre of Help's entry in the menu bar opens the menu; QTRY_VERIFY waits until
    // it is shown.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(help->menuAction()).center());
    QTRY_VERIFY(help->isVisible());
    QAction *item = window.findChild<QAction *>(QStringLiteral("N_update"));
    QVERIFY(item && item->isEnabled());
    // Ampersands are removed before comparing, since mnemonic markers are not part of the visible
    // text.
    QCOMPARE(item->text().remove(QLatin1Char('&')), ctx.lang.text(QStringLiteral("Form_main"), QStringLiteral("N_update")).remove(QLatin1Char('&')));
    // History is cleared just before the click so the single entry expected is this click's
    // message.
    Messages::clearHistory();
    QTest::mouseClick(help, Qt::LeftButton, {}, help->actionGeometry(item).center());
    QTRY_COMPARE(Messages::history().size(), 1);
    const Messages::Shown shown = Messages::history().first();
    QCOMPARE(shown.text, ctx.lang.text(QStringLiteral("updNoSource")));
    QCOMPARE(shown.caption, ctx.lang.text(QStringLiteral("Form_main"), QStringLiteral("Form_Main")));
    QVERIFY(shown.text != ctx.lang.text(QStringLiteral("connectFail")));
    QCOMPARE(shown.icon, QMessageBox::Information);
    // The short wait gives any delayed start or proxy window time to appear before the absence
    // checks.
    QTest::qWait(50);
    QCOMPARE(starts, 0);
    QVERIFY(!check->Timer_endUpdate->isActive() && !check->Timer_update->isActive());
    QVERIFY(!QApplication::activeModalWidget()); // no proxy window
    QVERIFY(item->isEnabled());
}

void TstUpdateCheck::runningUpdaterIsClosedFirst()
{
    QTemporaryDir tmp;
    const ProgramDir dir(tmp.path());
    writeText(dir.path(QStringLiteral("testmirvale_t")), "#!/bin/sh\n");
    // A stale answer (updateFind=-1 and newVer) plus a stored proxy gateway, to see which keys the
    // start resets.
    writeText(dir.path(QStringLiteral("DownInfo.ini")),
              "[parameter]\r\nupdateFind=-1\r\nnewVer=5.5\r\nGateway20=proxy.local\r\n");
    writeText(dir.path(QStringLiteral("update.ini")), "[feed]\r\nurl=feed.ini\r\n");
    UpdateCheck check(dir);
    bool running = true;
    int closeRequests = 0;
    QStringList started;
    check.setLauncher({[&] { return running; }, [&] { ++closeRequests; },
                       [&](const QString &program, const QString &workingDir) {
                           started << program << workingDir;
                           return true;
                       }});
    check.mnuUpdateClick();
    QVERIFY(check.Timer_endUpdate->isActive());
    // While the updater runs, a tick sends one close request, starts nothing and keeps the close
    // timer going.
    check.Timer_endUpdateTimer();
    QCOMPARE(closeRequests, 1);
    QVERIFY(started.isEmpty());
    QVERIFY(check.Timer_endUpdate->isActive());

    running = false;
    // Once it reports not running, the next tick starts testmirvale_t with the root as working
    // directory, stops the close timer and starts polling.
    check.Timer_endUpdateTimer();
    QVERIFY(!check.Timer_endUpdate->isActive());
    QCOMPARE(started, QStringList({dir.path(QStringLiteral("testmirvale_t")), dir.root()}));
    QVERIFY(check.Timer_update->isActive());
    const QString downInfo = dir.path(QStringLiteral("DownInfo.ini"));
    // Before the start the answer keys are reset, updateFind to 0 and newVer to empty, while the
    // proxy gateway stays as it was.
    QCOMPARE(para(downInfo, QStringLiteral("updateFind")), QStringLiteral("0"));
    QCOMPARE(para(downInfo, QStringLiteral("newVer")), QString());
    QCOMPARE(para(downInfo, QStringLiteral("Gateway20")), QStringLiteral("proxy.local"));
}

void TstUpdateCheck::checkThatCannotEndGivesTheCommandsBack_data()
{
    QTest::addColumn<bool>("updaterKeepsRunning"); // else it starts and never answers
    QTest::newRow("a running updater that never closes") << true;
    QTest::newRow("an updater that never answers") << false;
}

// Neither a running updater that ignores the close requests nor an updater that never writes
// its answer leaves the update commands disabled: the check fails and gives them back.
void TstUpdateCheck::checkThatCannotEndGivesTheCommandsBack()
{
    QFETCH(bool, updaterKeepsRunning);
    QTemporaryDir tmp;
    const ProgramDir dir(tmp.path());
    writeText(dir.path(QStringLiteral("testmirvale_t")), "#!/bin/sh\n");
    writeText(dir.path(QStringLiteral("update.ini")), "[feed]\r\nurl=feed.ini\r\n");
    UpdateCheck check(dir);
    // A 50 ms deadline for the updater's answer.
    check.setAnswerDeadlineMs(50);
    int closeRequests = 0;
    int starts = 0;
    check.setLauncher({[&] { return updaterKeepsRunning; }, [&] { ++closeRequests; },
                       [&](const QString &, const QString &) {
                           ++starts;
                           return true;
                       }});
    QSignalSpy enabled(&check, &UpdateCheck::updateCommandsEnabled);
    QSignalSpy failed(&check, &UpdateCheck::checkFailed);
    check.mnuUpdateClick();
    QCOMPARE(check.phase(), UpdateCheck::Phase::ClosingUpdater);
    // Three times kMaxCloseRequests ticks is more than enough to exhaust the close requests; the
    // loop stops early once the close timer ends.
    for (int tick = 0; tick < 3 * UpdateCheck::kMaxCloseRequests && check.Timer_endUpdate->isActive(); ++tick)
        check.Timer_endUpdateTimer();
    if (updaterKeepsRunning) {
        // The check gives up after exactly kMaxCloseRequests close requests and never starts the
        // updater.
        QCOMPARE(closeRequests, UpdateCheck::kMaxCloseRequests);
        QCOMPARE(starts, 0);
    } else {
        QCOMPARE(starts, 1);
        QCOMPARE(check.phase(), UpdateCheck::Phase::AwaitingAnswer);
        // Polls before the deadline wait; the first one after it ends the check.
        check.setAnswerDeadlineMs(60000);
        check.Timer_updateTimer();
        QCOMPARE(failed.count(), 0);
        QVERIFY(check.Timer_update->isActive());
        check.setAnswerDeadlineMs(0);
        check.Timer_updateTimer();
    }
    QCOMPARE(failed.count(), 1);
    // The failure text tells the two cases apart.
    QVERIFY2(failed.first().at(0).toString().contains(updaterKeepsRunning ? QStringLiteral("did not close")
                                                                          : QStringLiteral("did not answer")),
             qPrintable(failed.first().at(0).toString()));
    QCOMPARE(check.phase(), UpdateCheck::Phase::Idle);
    QVERIFY(!check.Timer_update->isActive() && !check.Timer_endUpdate->isActive());
    // The commands are enabled again when the check fails.
    QCOMPARE(enabled.last().at(0).toBool(), true);
}

void TstUpdateCheck::updaterAnswers_data()
{
    QTest::addColumn<QString>("feed"); // written to feed.ini; "unreachable": a closed loopback port
    QTest::addColumn<int>("connected");
    QTest::addColumn<int>("updateFind");
    QTest::addColumn<QString>("newVer");
    QTest::newRow("newer") << "[update]\nversion=99.1\nnote=Better beats\n" << 1 << 1 << "99.1";
    // MIRVALE_VERSION is pasted into the literal, so the feed offers the program's own version and
    // updateFind is -1.
    QTest::newRow("same") << "[update]\nversion=" MIRVALE_VERSION "\n" << 1 << -1 << QString();
    QTest::newRow("older") << "{\"version\": \"1.0\"}" << 1 << -1 << QString();
    // A feed that cannot be parsed counts as a failed connection: connected is -1 and updateFind
    // stays 0.
    QTest::newRow("unreadable feed") << "garbage" << -1 << 0 << QString();
    QTest::newRow("unreachable") << "unreachable" << -1 << 0 << QString();
}

void TstUpdateCheck::updaterAnswers()
{
    QFETCH(QString, feed);
    QFETCH(int, connected);
    QFETCH(int, updateFind);
    QFETCH(QString, newVer);
    QTemporaryDir tmp;
    const ProgramDir dir(tmp.path());
    QString location = QStringLiteral("feed.ini");
    if (feed == QLatin1String("unreachable")) {
        QTcpServer probe;
        // listen without a port picks a free one; after close the URL points at a loopback port
        // with no listener.
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        location = QStringLiteral("http://127.0.0.1:%1/feed.ini").arg(probe.serverPort());
        probe.close(); // nobody listens there any more
    } else {
        writeText(dir.path(QStringLiteral("feed.ini")), feed.toUtf8());
    }
    IniFile::write(dir.path(QStringLiteral("update.ini")), QStringLiteral("feed"), QStringLiteral("url"), location);
    // updatePermit=-1 is planted to check that the updater keeps keys it does not write.
    writeText(dir.path(QStringLiteral("DownInfo.ini")), "[parameter]\r\nupdateFind=0\r\nupdatePermit=-1\r\n");

    UpdaterRun run(dir, QStringLiteral(MIRVALE_VERSION));
    QSignalSpy finished(&run, &UpdaterRun::finished);
    run.start();
    // finished may already have fired inside start(), so the count is checked before waiting up to
    // 20 s.
    QVERIFY(finished.count() == 1 || finished.wait(20000));
    // finished reports true even when the connection failed; the outcome is read from
    // DownInfo.ini.
    QCOMPARE(finished.first().at(0).toBool(), true);
    const QString downInfo = dir.path(QStringLiteral("DownInfo.ini"));
    QCOMPARE(IniFile::readInt(downInfo, QStringLiteral("parameter"), QStringLiteral("connected")), connected);
    QCOMPARE(IniFile::readInt(downInfo, QStringLiteral("parameter"), QStringLiteral("updateFind")), updateFind);
    // After a failed connection newVer is not written, so it reads back as "<missing>"; otherwise
    // it holds the newer version or is empty.
    QCOMPARE(para(downInfo, QStringLiteral("newVer")), connected == -1 ? QStringLiteral("<missing>") : newVer);
    QCOMPARE(para(downInfo, QStringLiteral("updatePermit")), QStringLiteral("-1")); // other keys kept
    // The note file exists only when a newer version was found, and starts with the feed's note.
    QCOMPARE(QFileInfo::exists(dir.path(QStringLiteral("Mirvale_Note.txt"))), updateFind == 1);
    if (updateFind == 1) {
        QFile note(dir.path(QStringLiteral("Mirvale_Note.txt")));
        QVERIFY(note.open(QIODevice::ReadOnly));
        QVERIFY(note.readAll().startsWith("Better beats"));
    }
}

void TstUpdateCheck::updaterGoesThroughSocksProxy()
{
    // A stand-in SOCKS proxy that takes the greeting and hangs up: the updater must have
    // knocked there (SOCKS version 5), and then answers "failed to connect".
    QTcpServer proxy;
    QVERIFY(proxy.listen(QHostAddress::LocalHost));
    QByteArray greeting;
    // The listener records the first bytes a client sends and disconnects; a SOCKS5 greeting
    // begins with the version byte 5.
    connect(&proxy, &QTcpServer::newConnection, this, [&] {
        QTcpSocket *peer = proxy.nextPendingConnection();
        connect(peer, &QTcpSocket::readyRead, peer, [&greeting, peer] {
            greeting += peer->readAll();
            peer->disconnectFromHost();
        });
    });
    QTemporaryDir tmp;
    const ProgramDir dir(tmp.path());
    IniFile::write(dir.path(QStringLiteral("update.ini")), QStringLiteral("feed"), QStringLiteral("url"),
                   QStringLiteral("http://updates.invalid/feed.ini"));
    // The host is stored with surrounding spaces; the updater still reaching the listener shows
    // the padded host is accepted.
    UpdateExchange(dir).writeProxy(QStringLiteral(" 127.0.0.1 "), QString::number(proxy.serverPort()));

    UpdaterRun run(dir, QStringLiteral(MIRVALE_VERSION));
    QSignalSpy finished(&run, &UpdaterRun::finished);
    run.start();
    QVERIFY(finished.wait(20000));
    QVERIFY(!greeting.isEmpty());
    QCOMPARE(greeting.at(0), '\x05');
    QCOMPARE(IniFile::readInt(dir.path(QStringLiteral("DownInfo.ini")), QStringLiteral("parameter"),
                              QStringLiteral("connected")),
             -1);
}

void TstUpdateCheck::wholeCheckWithUpdaterProgram()
{
    // The real updater program as the working copy in a program directory, started by the check.
    QTemporaryDir tmp;
    const ProgramDir dir(tmp.path());
    const QString copy = dir.path(QStringLiteral("testmirvale_t"));
    // MIRVALE_UPDATER names the built updater program, copied under the name the check starts and
    // made executable for its owner.
    QVERIFY(QFile::copy(QStringLiteral(MIRVALE_UPDATER), copy));
    QFile::setPermissions(copy, QFile::permissions(copy) | QFile::ExeOwner);
    writeText(dir.path(QStringLiteral("feed.ini")), "[update]\nversion=99.0\nnote=Reports as PDF\n");
    IniFile::write(dir.path(QStringLiteral("update.ini")), QStringLiteral("feed"), QStringLiteral("url"),
                   QStringLiteral("feed.ini"));
    // Left unreset, this stale answer would make the check report newestVersion.
    writeText(dir.path(QStringLiteral("DownInfo.ini")), "[parameter]\r\nupdateFind=-1\r\nnewVer=1.0\r\n");

    UpdateCheck check(dir);
    // Short intervals keep the real run fast; newerVersion is awaited for up to 30 s.
    check.Timer_endUpdate->setInterval(50);
    check.Timer_update->setInterval(100);
    QSignalSpy newer(&check, &UpdateCheck::newerVersion);
    QSignalSpy newest(&check, &UpdateCheck::newestVersion);
    check.mnuUpdateClick();
    QVERIFY(newer.wait(30000));
    QCOMPARE(newest.count(), 0); // the stale answer of the file was reset before the start
    // The V is added to the bare 99.0 from the feed.
    QCOMPARE(newer.first().at(0).toString(), QStringLiteral("V99.0"));
    QVERIFY(newer.first().at(1).toString().startsWith(QStringLiteral("Reports as PDF")));
}

void TstUpdateCheck::proxyWindow_data()
{
    QTest::addColumn<QByteArray>("downInfo");
    QTest::addColumn<QString>("shownPort");
    QTest::addColumn<QString>("typedProxy");
    QTest::addColumn<QString>("typedPort");
    // A missing SocksPort20 shows 1080, while one present but empty stays empty; typed values with
    // spaces are stored trimmed.
    QTest::newRow("port missing shows 1080") << QByteArray("[parameter]\r\nconnected=-1\r\n") << "1080"
                                             << "  socks.clinic.lan "
                                             << " 1081 ";
    QTest::newRow("empty port stays empty")
        << QByteArray("[parameter]\r\nconnected=-1\r\nGateway20=gw\r\nSocksPort20=\r\n") << ""
        << "gw"
        << "";
}

void TstUpdateCheck::proxyWindow()
{
    QFETCH(QByteArray, downInfo);
    QFETCH(QString, shownPort);
    QFETCH(QString, typedProxy);
    QFETCH(QString, typedPort);
    QTemporaryDir tmp;
    const ProgramDir dir(tmp.path());
    const LanguagePack lang = englishPack(dir);
    writeText(dir.path(QStringLiteral("DownInfo.ini")), downInfo);
    const UpdateExchange exchange(dir);
    TForm_proxy window(lang, exchange);
    int rechecks = 0;
    // The callback checks that connected was reset to 0 before the recheck begins.
    window.setRecheck([&] {
        // The new check starts after the proxy has been stored.
        QCOMPARE(para(exchange.path(), QStringLiteral("connected")), QStringLiteral("0"));
        ++rechecks;
    });
    window.show();
    QCOMPARE(window.edtPort->text(), shownPort);
    QCOMPARE(window.windowTitle(), lang.text(QStringLiteral("Form_main"), QStringLiteral("Form_Main")));
    window.edtProxy->setText(typedProxy);
    window.edtPort->setText(typedPort);
    // OK stores the trimmed values, hides the window and calls the recheck exactly once.
    window.btnOkClick();
    QCOMPARE(rechecks, 1);
    QVERIFY(!window.isVisible());
    QCOMPARE(para(exchange.path(), QStringLiteral("Gateway20")), typedProxy.trimmed());
    QCOMPARE(para(exchange.path(), QStringLiteral("SocksPort20")), typedPort.trimmed());

    // A second window reads the port back from the file.
    TForm_proxy again(lang, exchange);
    again.show();
    QCOMPARE(again.edtPort->text(), typedPort.trimmed());
}

void TstUpdateCheck::proxyCancelWritesNothing()
{
    QTemporaryDir tmp;
    const ProgramDir dir(tmp.path());
    const LanguagePack lang = englishPack(dir);
    // After Cancel the file must match these bytes exactly.
    const QByteArray before("[parameter]\r\nconnected=-1\r\n");
    writeText(dir.path(QStringLiteral("DownInfo.ini")), before);
    const UpdateExchange exchange(dir);
    TForm_proxy window(lang, exchange);
    bool rechecked = false;
    window.setRecheck([&] { rechecked = true; });
    window.show();
    window.edtProxy->setText(QStringLiteral("x"));
    window.btnCancelClick();
    QVERIFY(!rechecked);
    QFile file(exchange.path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

void TstUpdateCheck::noteWindowButtons_data()
{
    QTest::addColumn<QString>("button"); // ok, cancel, escape
    QTest::addColumn<int>("permit");
    // OK stores 1 as updatePermit; Cancel and closing with reject both store -1.
    QTest::newRow("OK") << "ok" << 1;
    QTest::newRow("Cancel") << "cancel" << -1;
    QTest::newRow("closed") << "escape" << -1;
}

void TstUpdateCheck::noteWindowButtons()
{
    QFETCH(QString, button);
    QFETCH(int, permit);
    QTemporaryDir tmp;
    const ProgramDir dir(tmp.path());
    const LanguagePack lang = englishPack(dir);
    const UpdateExchange exchange(dir);
    TForm_UpdNote window(lang, exchange);
    window.setUpdate(QStringLiteral("V5.7"), QStringLiteral("line one\nline two"));
    window.show();
    QCOMPARE(window.windowTitle(), lang.text(QStringLiteral("Form_UpdNote"), QStringLiteral("Title")));
    // The question label ends with the version in " ( V5.7 )".
    QVERIFY(window.findChild<QLabel *>(QStringLiteral("lblAsk"))->text().endsWith(QStringLiteral(" ( V5.7 )")));
    QCOMPARE(window.findChild<QPlainTextEdit *>(QStringLiteral("Memo_Note"))->toPlainText(),
             QStringLiteral("line one\nline two"));
    if (button == QLatin1String("ok"))
        window.btnOkClick();
    else if (button == QLatin1String("cancel"))
        window.btnCancelClick();
    else
        window.reject();
    QCOMPARE(window.permission(), permit);
    QCOMPARE(IniFile::readInt(exchange.path(), QStringLiteral("parameter"), QStringLiteral("updatePermit")), permit);
}

void TstUpdateCheck::manualChoice_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("chosen"); // empty: not found
    const QStringList all{"Mirvale_Manual_CN.pdf", "Mirvale_Manual_TW.pdf", "Mirvale_Manual_EN.pdf"};
    QTest::newRow("simplified") << all << 1 << "Mirvale_Manual_CN.pdf";
    QTest::newRow("traditional") << all << 3 << "Mirvale_Manual_TW.pdf";
    QTest::newRow("English") << all << 2 << "Mirvale_Manual_EN.pdf";
    // Traditional falls back to the English manual, while English never falls back to the Chinese
    // one; with none present nothing is chosen.
    QTest::newRow("traditional falls back") << QStringList{"Mirvale_Manual_EN.pdf"} << 3 << "Mirvale_Manual_EN.pdf";
    QTest::newRow("English with only Chinese") << QStringList{"Mirvale_Manual_CN.pdf"} << 2 << QString();
    QTest::newRow("none") << QStringList{} << 1 << QString();
}

void TstUpdateCheck::manualChoice()
{
    QFETCH(QStringList, present);
    QFETCH(int, language);
    QFETCH(QString, chosen);
    QTemporaryDir tmp;
    const ProgramDir dir(tmp.path());
    QDir().mkpath(dir.lan());
    for (const QString &name : present)
        writeText(dir.lanFile(name), name.toUtf8());
    const ManualFile manual(dir);
    QCOMPARE(manual.choose(language), chosen.isEmpty() ? QString() : dir.lanFile(chosen));
    // prepare copies the chosen manual; when nothing is chosen it fails with Problem::NotFound.
    const auto copy = manual.prepare(language);
    QCOMPARE(copy.hasValue(), !chosen.isEmpty());
    if (copy) {
        QFile file(*copy);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), chosen.toUtf8());
    } else {
        QVERIFY(copy.error().problem == ManualFile::Problem::NotFound);
    }
}

void TstUpdateCheck::manualOpening()
{
    QTemporaryDir tmp;
    const ProgramDir dir(tmp.path());
    const LanguagePack lang = englishPack(dir);
    // openManual changes the current directory, which is restored at the end.
    const QString working = QDir::currentPath();

    // Missing in every language: the "file not found" message and no opener call.
    QList<QUrl> opened;
    QString openedFrom;
    bool answer = true;
    // The opener records each URL and the current directory at call time; answer decides whether
    // opening succeeds.
    setDocumentOpener([&](const QUrl &url) {
        opened << url;
        openedFrom = QDir(QDir::currentPath()).canonicalPath();
        return answer;
    });
    Messages::clearHistory();
    QVERIFY(!openManual(nullptr, lang, dir));
    QVERIFY(opened.isEmpty());
    QCOMPARE(Messages::history().size(), 1);
    QCOMPARE(Messages::history().first().text, lang.text(QStringLiteral("fileNotFound")));

    writeText(dir.lanFile(QStringLiteral("Mirvale_Manual_EN.pdf")), "%PDF-1.4 manual");
    Messages::clearHistory();
    QVERIFY(openManual(nullptr, lang, dir));
    // The opener gets a copy under the fixed name Mirvale_Manual.pdf in the lan directory, not the
    // EN file itself.
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(dir.lanFile(QStringLiteral("Mirvale_Manual.pdf")))});
    QVERIFY(Messages::history().isEmpty());
    // The opener runs with lan as current directory, and afterwards the current directory is the
    // program root.
    QCOMPARE(openedFrom, QDir(dir.lan()).canonicalPath());
    QCOMPARE(QDir(QDir::currentPath()).canonicalPath(), QDir(dir.root()).canonicalPath());

    // No program for PDF files: "cantOpen", " (.pdf) : " and the copy's path.
    answer = false;
    QVERIFY(!openManual(nullptr, lang, dir));
    QCOMPARE(Messages::history().size(), 1);
    QCOMPARE(Messages::history().first().text,
             lang.text(QStringLiteral("cantOpen")) + QStringLiteral(" (.pdf) : ") +
                 QDir::toNativeSeparators(dir.lanFile(QStringLiteral("Mirvale_Manual.pdf"))));
    // The opener is cleared so later code uses the default.
    setDocumentOpener(nullptr);
    QDir::setCurrent(working);
}

QTEST_MAIN(TstUpdateCheck)
#include "tst_updatecheck.moc"
