// The monitor window driven from the main window over pseudo-terminals with the recorder
// simulator: reception from the published port, the port search among several ports, the port
// pulled in the middle of a stream; the records appear in the patient tree.
#include "common/inifile.h"
#include "settings/ui/messages.h"
#include "shell/shellfixture.h"
#include "shell/windowtestutil.h"
#include "simulatorprocess.h"
#include "wireless/linkfiles.h"
#include "wireless/portsearch.h"
#include "wireless/ui/tform_wifi.h"
#include "wireless/ui/wirelesscommands.h"
#include "wireless/wirelessreception.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

using namespace mirvale;
using namespace mirvale::test;
using wirelesstest::FakePort;
using wirelesstest::Simulator;

namespace {

// Bundles the shell fixture with a shown main window; the fixture is declared first, so it is
// destroyed after the window.
struct Desk
{
    ShellFixture fx;
    std::unique_ptr<TForm_Main> window;

    // Starts the fixture in the given language, adds one patient with case id W-17, shows the main
    // window and selects that patient's node; it returns false at the first step that fails, so
    // the caller's QVERIFY stops the test.
    bool start(int language)
    {
        if (!fx.start(language))
            return false;
        PatientRow p;
        p.indexNo = 1;
        p.caseId = QStringLiteral("W-17");
        p.name = QStringLiteral("Wen Li");
        if (!fx.addPatient(p))
            return false;
        window = showMainWindow(*fx.ctx);
        if (!window)
            return false;
        QTreeWidgetItem *node = patientNode(*window, p.caseId);
        // The selected node decides which patient the monitor opens for;
        // liveStreamShownAndRegistered checks the patient's name in the title.
        return node && selectNode(*window, node);
    }
    TForm_wifi *monitor() { return window->wireless().monitor(); }
    // Reads the text of one monitor label, found by object name.
    QString text(const char *name) { return child<QLabel>(monitor(), name)->text(); }
    // Returns -1 when the patient's node is not found, otherwise the child items under the opened
    // node, one per record.
    int recordNodes()
    {
        QTreeWidgetItem *node = opened(patientNode(*window, QStringLiteral("W-17")));
        return node ? node->childCount() : -1;
    }
};

} // namespace

class TstMonitorWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void liveStreamShownAndRegistered_data();
    void liveStreamShownAndRegistered();
    void portSearchFindsTheRecorder();
    void portPulledMidStream();
    void noPortKnown();
};

void TstMonitorWindow::initTestCase()
{
    // Messages go into unattended mode before any window opens; the simulator must exist, since
    // every test starts it, and the failure message names the expected path.
    Messages::setUnattended(true);
    QVERIFY2(QFileInfo::exists(wirelesstest::simulatorPath()), qPrintable(wirelesstest::simulatorPath()));
}

void TstMonitorWindow::liveStreamShownAndRegistered_data()
{
    // The value is the language passed to the fixture; each row repeats the stream, the screenshot
    // and the caption-fit check in that language.
    QTest::addColumn<int>("language");
    QTest::newRow("Chinese") << 1;
    QTest::newRow("English") << 2;
    QTest::newRow("Traditional Chinese") << 3;
}

void TstMonitorWindow::liveStreamShownAndRegistered()
{
    QFETCH(int, language);
    Desk desk;
    QVERIFY(desk.start(language));
    Simulator recorder;
    // The script waits for the query, then streams type B live data with heart rate 75, which the
    // heart-rate check expects; --linger keeps the simulator running for the whole test.
    QVERIFY(recorder.start({QStringLiteral("wait-query"), QStringLiteral("liveb:70,rate=5,hr=75")},
                           {"--battery", "2", "--linger", "60000"}));
    // The link server's port, published after the main window was created.
    QVERIFY(IniFile::write(linkfiles::devIni(desk.fx.ctx->dir), "System", "COM", recorder.device));
    // This device text is what lblDevName shows later.
    QVERIFY(IniFile::write(linkfiles::devIni(desk.fx.ctx->dir), "System", "DEVICE", "lorimex wireless:0042"));
    // Opening the monitor modally and turning CheckBox1 on are both checked right after the click.
    desk.window->TBtn_DrawWifiClick();
    TForm_wifi *monitor = desk.monitor();
    QVERIFY(monitor->isVisible());
    QVERIFY(monitor->isModal());
    QVERIFY(child<QCheckBox>(desk.window.get(), "CheckBox1")->isChecked());
    QVERIFY(monitor->windowTitle().contains(QStringLiteral("Wen Li")));

    // The first segment arrives after six seconds; the strips sweep meanwhile.
    QTRY_COMPARE_WITH_TIMEOUT(monitor->segmentList()->topLevelItemCount(), 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(monitor->heartRateText(), QStringLiteral("75"), 5000);
    // A non-zero cache key means a battery pixmap was set from the simulator's battery level.
    QTRY_VERIFY_WITH_TIMEOUT(child<QLabel>(monitor, "ImageBat")->pixmap().cacheKey() != 0, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!desk.text("lblSwVal").isEmpty(), 5000);
    QCOMPARE(desk.text("lblSerialNo"), QStringLiteral("0C0B0A090807060504030201"));
    QCOMPARE(desk.text("lblDevName"), QStringLiteral("lorimex wireless:0042"));
    QVERIFY(!desk.text("lblPeriod").isEmpty());
    QVERIFY(monitor->samplesDrawn() > 0);

    // A screenshot at 1280 x 768 during the stream.
    monitor->resize(1280, 768);
    // The wait lets the strips redraw at the new size before the grab.
    QTest::qWait(1500);
    const QImage shot = monitor->grab().toImage();
    QCOMPARE(shot.size(), QSize(1280, 768));
    // One screenshot per language, named by its number.
    QVERIFY(shot.save(screenshotDir() + QStringLiteral("/monitor_live_%1.png").arg(language)));
    // Every caption fits its label.
    for (QLabel *label : monitor->findChildren<QLabel *>()) {
        // Hidden, word-wrapped and empty labels are skipped, since they cannot overflow one line;
        // one pixel of slack is allowed.
        if (!label->isVisible() || label->wordWrap() || label->text().isEmpty())
            continue;
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width() + 1,
                 qPrintable(label->objectName() + QStringLiteral(": ") + label->text()));
    }

    // Closing ends the reception: the two full segments and the open one make one record.
    QTRY_COMPARE_WITH_TIMEOUT(monitor->segmentList()->topLevelItemCount(), 2, 30000);
    monitor->close();
    QVERIFY(!monitor->isVisible());
    // After closing, CheckBox1 is off and the reception is no longer active.
    QVERIFY(!child<QCheckBox>(desk.window.get(), "CheckBox1")->isChecked());
    QVERIFY(!desk.window->wireless().reception()->isActive());
    // The record node is polled rather than read once, since the tree is not assumed to update
    // within close().
    QTRY_COMPARE(desk.recordNodes(), 1);
    const auto rows = desk.fx.ctx->db().rows(QStringLiteral("select * from CureInfo_Table"));
    QCOMPARE(rows.size(), 1);
    // The stored record covers at least 60 s and has record type 1.
    QVERIFY(rows[0].value("CLTime").toInt() >= 60);
    QCOMPARE(rows[0].value("RecordType").toInt(), 1);
}

void TstMonitorWindow::portSearchFindsTheRecorder()
{
    Desk desk;
    QVERIFY(desk.start(2));
    // The ports are listed as silent, garbage, recorder, so the recorder is reached only after
    // both others are given up.
    FakePort silent(FakePort::Behaviour::Silent);
    FakePort garbage(FakePort::Behaviour::Garbage);
    Simulator recorder;
    // The script answers the query after 1.5 s, then sends the test value 4660 and a battery
    // answer.
    QVERIFY(recorder.start({QStringLiteral("wait-query"), QStringLiteral("sleep:1500"), QStringLiteral("test:4660"),
                            QStringLiteral("battery:1")},
                           {"--linger", "30000"}));
    // The lister replaces the system's port list with the three devices of this test.
    desk.window->wireless().setPortLister([&] {
        return QStringList{silent.device(), garbage.device(), recorder.device};
    });
    auto *button = child<QToolButton>(desk.window.get(), "SBtn_connect");
    auto *combo = child<QComboBox>(desk.window.get(), "CBox_com");
    button->click();
    // During the search the combo box shows the three candidates; it hides once the monitor opens.
    QVERIFY(combo->isVisible());
    QCOMPARE(combo->count(), 3);
    QTRY_VERIFY_WITH_TIMEOUT(desk.monitor()->isVisible(), 30000);
    QVERIFY(!combo->isVisible());
    QCOMPARE(button->text(), QStringLiteral(">"));
    QCOMPARE(desk.window->wireless().reception()->portName(), recorder.device);
    // The found port is saved in the link file for the next reception.
    QCOMPARE(IniFile::read(linkfiles::devComIni(desk.fx.ctx->dir), "System", "COM"), recorder.device);
    // 4660 is 0x1234, shown as its two bytes in hex and then its value.
    QTRY_COMPARE_WITH_TIMEOUT(desk.text("lblEE"), QStringLiteral("12,34=4660"), 10000);
    desk.monitor()->close();
    // No stream ran, so closing registers no record.
    QCOMPARE(desk.recordNodes(), 0);
}

void TstMonitorWindow::portPulledMidStream()
{
    Desk desk;
    QVERIFY(desk.start(2));
    Simulator recorder;
    QVERIFY(recorder.start({QStringLiteral("wait-query"), QStringLiteral("liveb:95,rate=10")}));
    QVERIFY(IniFile::write(linkfiles::devIni(desk.fx.ctx->dir), "System", "COM", recorder.device));
    // The box is enabled first because QAbstractButton::click does nothing on a disabled button;
    // clicking it opens the monitor here.
    child<QCheckBox>(desk.window.get(), "CheckBox1")->setEnabled(true);
    child<QCheckBox>(desk.window.get(), "CheckBox1")->click();
    TForm_wifi *monitor = desk.monitor();
    QVERIFY(monitor->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(monitor->segmentList()->topLevelItemCount(), 1, 30000);
    // The pull comes after the first segment and some further data, so an open segment exists when
    // the port is lost.
    QTest::qWait(700);
    recorder.pull();
    QTRY_VERIFY_WITH_TIMEOUT(!monitor->noticeText().isEmpty(), 10000);
    // The notice is the localized portLost text, and the monitor stays open.
    QCOMPARE(monitor->noticeText(), desk.fx.ctx->text(QStringLiteral("portLost")));
    QVERIFY(monitor->isVisible());
    QCOMPARE(monitor->segmentList()->topLevelItemCount(), 2); // the open segment was kept
    // With no data coming, the heart rate reads "--".
    QCOMPARE(monitor->heartRateText(), QStringLiteral("--"));
    // The list still works: the first segment's preview can be chosen.
    monitor->segmentList()->setCurrentItem(monitor->segmentList()->topLevelItem(0));
    monitor->resize(1280, 768);
    QTest::qWait(100);
    QVERIFY(monitor->grab().toImage().save(screenshotDir() + QStringLiteral("/monitor_port_lost.png")));
    monitor->close();
    QTRY_COMPARE(desk.recordNodes(), 1);
    const auto rows = desk.fx.ctx->db().rows(QStringLiteral("select CLTime from CureInfo_Table"));
    QCOMPARE(rows.size(), 1);
    // The one record is exactly 60 s here.
    QCOMPARE(rows[0].value("CLTime").toInt(), 60);
}

void TstMonitorWindow::noPortKnown()
{
    Desk desk;
    QVERIFY(desk.start(2));
    // The history is cleared after start, so only messages raised by the click below count.
    Messages::clearHistory();
    desk.window->TBtn_DrawWifiClick();
    // No port was written to the link file, so the monitor stays closed and CheckBox1 off; exactly
    // one warning appears, with the checkDevice text and the sysWarn caption.
    QVERIFY(!desk.monitor()->isVisible());
    QVERIFY(!child<QCheckBox>(desk.window.get(), "CheckBox1")->isChecked());
    const auto shown = Messages::history();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.front().text, desk.fx.ctx->text(QStringLiteral("checkDevice")));
    QCOMPARE(shown.front().caption, desk.fx.ctx->text(QStringLiteral("sysWarn")));
}

QTEST_MAIN(TstMonitorWindow)
#include "tst_monitorwindow.moc"
