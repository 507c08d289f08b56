// The system settings window and the about box, opened from the main window of a program
// directory with patients: storing the date format and the language, rewriting the sex names,
// the default button, and the free-space gauge with its 300 MB reserve.
#include "settings/ui/messages.h"
#include "settings/ui/tform_about.h"
#include "settings/ui/tform_sysset.h"
#include "shell/ui/tform_main.h"
#include "shellfixture.h"
#include "windowtestutil.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

using namespace mirvale;
using namespace mirvale::test;

namespace {

// Disk figures handed to setDiskSpaceSource are bytes, written as multiples of this, e.g. 200 *
// kMb.
constexpr qint64 kMb = 1024 * 1024;

// Patients 1 to 3 carry sex 0, 1 and 2, and only patient 2 (Qian Li) gets a record, of 5 March
// 2024 10:30; the && chain stops at the first add that fails and returns false.
bool addPatients(ShellFixture &fx)
{
    return fx.addPatient({1, "P-001", "Zhao Yun", 0, "", 30, "", "", {}, {}, ""}) &&
           fx.addPatient({2, "P-002", "Qian Li", 1, "女", 41, "B", "", 162, 55, ""}) &&
           fx.addPatient({3, "P-003", "Sun Hao", 2, "男", 57, "O", "", 178, 80, ""}) &&
           fx.addRecord(recordRow(1, 2, QDateTime(QDate(2024, 3, 5), QTime(10, 30)), 30, 1));
}

// The SexN values in index order, so entry k belongs to patient k + 1 and the list can be compared
// before and after a language change.
QStringList sexNames(Database &db)
{
    QStringList names;
    for (const Row &row : db.rows(QStringLiteral("select SexN from Patient_Table order By Indexno ASC")))
        names << row.value(QStringLiteral("SexN")).toString();
    return names;
}

// Runs a command that shows a modal window; returns the object name of that window, closed.
QString modalWindowOf(QAction *command)
{
    QString name;
    // The single shot is armed before the trigger so that it fires inside the modal window's own
    // event loop, reads that window's object name and closes it with close(), as the close box
    // would; the name is returned only after the command's window has closed again.
    QTimer::singleShot(50, [&name] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            name = w->objectName();
            w->close();
        }
    });
    command->trigger();
    return name;
}

} // namespace

class TstSysset : public QObject
{
    Q_OBJECT

private:
    // Null when the fixture cannot start in this language or the patients cannot be added, so each
    // test's QVERIFY(window) stops there.
    std::unique_ptr<TForm_Main> open(ShellFixture &fx, int language)
    {
        if (!fx.start(language) || !addPatients(fx))
            return nullptr;
        return showMainWindow(*fx.ctx);
    }

private slots:
    // Runs once before the first test function, so every test below works with unattended
    // messages.
    void initTestCase() { Messages::setUnattended(true); }
    void chineseToEnglish();
    void cancelKeepsEverything();
    void defaultButton_data();
    void defaultButton();
    void picturesChooseTheLanguage();
    void aboutBoxWithLowSpace();
    void aboutBoxWithSpace();
    void commandsOpenTheWindows();
    void aboutBoxFromHelpMenuShowsTheFullVersion_data();
    void aboutBoxFromHelpMenuShowsTheFullVersion();
    void screenshots();
};

void TstSysset::chineseToEnglish()
{
    ShellFixture fx;
    auto window = open(fx, LanguagePack::Chinese);
    QVERIFY(window);
    // English.ini is given MM/dd/yyyy at index 1 beforehand, so that after the switch the display
    // format and the combo's index can only have come from that file.
    QVERIFY(fx.setDateFormat(QStringLiteral("English.ini"), QStringLiteral("MM/dd/yyyy"), 1));
    // QTRY waits because the current patient follows the tree's selection through the event loop.
    QTRY_COMPARE(fx.ctx->patient.indexNo, 2); // by name: Qian Li first
    QVERIFY(window->tree()->topLevelItem(0)->isExpanded());
    window->tree()->setCurrentItem(window->tree()->topLevelItem(2)); // Zhao Yun
    QTRY_COMPARE(fx.ctx->patient.indexNo, 1);
    // The second page is made current so that the reset after OK can be seen to bring it back to
    // page 0.
    child<QTabWidget>(window.get(), "PageControl2")->setCurrentIndex(1);

    TForm_sysset *dialog = window->settingsWindow();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    auto *dates = child<QComboBox>(dialog, "CB_Date");
    QCOMPARE(dates->currentIndex(), 0);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("系统配置"));
    QVERIFY(child<QRadioButton>(dialog, "rdoLan1")->isChecked());
    QCOMPARE(dialog->chosenLanguage(), 1);
    // Only three language buttons are offered; the fourth stays hidden.
    QVERIFY(child<QRadioButton>(dialog, "rdoLan4")->isHidden());
    child<QRadioButton>(dialog, "rdoLan2")->click();
    QCOMPARE(dialog->chosenLanguage(), 2);
    QVERIFY(!child<QLabel>(dialog, "ImageLan")->pixmap().isNull());
    // Index 2 is chosen while Chinese is still in force, so it is written to Chinese.ini as
    // dd/MM/yyyy with FormatDateI 2, and English.ini keeps MM/dd/yyyy.
    dates->setCurrentIndex(2);
    child<QPushButton>(dialog, "Btn_ok")->click();
    QVERIFY(!dialog->isVisible());

    // The sex names in English; sex 0 stays empty.
    QCOMPARE(sexNames(fx.ctx->db()), (QStringList{"", "Female", "Male"}));
    // The chosen format went to the language file in force when it was chosen.
    const QString chinese = fx.ctx->dir.lanFile(QStringLiteral("Chinese.ini"));
    const QString english = fx.ctx->dir.lanFile(QStringLiteral("English.ini"));
    QCOMPARE(IniFile::read(chinese, "parameter", "FormatDate"), QStringLiteral("dd/MM/yyyy"));
    QCOMPARE(IniFile::readInt(chinese, "parameter", "FormatDateI"), 2);
    QCOMPARE(IniFile::read(english, "parameter", "FormatDate"), QStringLiteral("MM/dd/yyyy"));
    QCOMPARE(IniFile::readInt(fx.ctx->dir.paraIni(), "parameter", "lan"), 2);
    QCOMPARE(fx.ctx->lang.language(), 2);
    QCOMPARE(fx.ctx->dates.display, QStringLiteral("MM/dd/yyyy"));

    // The main window is reset: English texts, first pages, the tree on the current patient.
    QVERIFY(window->windowTitle().startsWith(fx.ctx->lang.text("Form_Main", "Form_Main")));
    QCOMPARE(window->action(QStringLiteral("N_exit"))->text(), QStringLiteral("E&xit"));
    QCOMPARE(child<QTabWidget>(window.get(), "PageControl2")->currentIndex(), 0);
    QCOMPARE(window->tree()->currentItem()->text(0), QStringLiteral("[P-001] Zhao Yun"));
    // Patient 1 has sex 0, whose name is empty in every language.
    QTRY_COMPARE(fx.ctx->patient.sexText, QString());
    QTreeWidgetItem *qian = opened(window->tree()->topLevelItem(0));
    // The record of 5 March shows as 03/05/2024, in the MM/dd/yyyy now in force;
    // withSystemSeparators adapts the expected text to the system's separators.
    QCOMPARE(qian->child(0)->text(0), withSystemSeparators(QStringLiteral("03/05/2024   10:30:00   1")));
    QCOMPARE(child<QComboBox>(window.get(), "CB_Sex")->itemText(1), QStringLiteral("Female"));

    // Opened again, the window shows English and the English file's format.
    dialog->show();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("System settings"));
    QCOMPARE(child<QPushButton>(dialog, "Btn_ok")->text(), QStringLiteral("OK"));
    child<QTabWidget>(dialog, "PCtrl_sysset")->setCurrentIndex(1);
    QVERIFY(dialog->grab().save(screenshotDir() + QStringLiteral("/sysset_language_en.png")));
    // Index 1 is the FormatDateI that English.ini was given before the switch.
    QCOMPARE(dates->currentIndex(), 1);
    QVERIFY(child<QRadioButton>(dialog, "rdoLan2")->isChecked());
    dialog->reject();
}

void TstSysset::cancelKeepsEverything()
{
    ShellFixture fx;
    auto window = open(fx, LanguagePack::Chinese);
    QVERIFY(window);
    // The whole Chinese file is kept as bytes so that any write by Cancel shows; an unreadable
    // file yields an empty array, and the check below then fails.
    const QByteArray chineseBefore = [&] {
        QFile f(fx.ctx->dir.lanFile(QStringLiteral("Chinese.ini")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    TForm_sysset *dialog = window->settingsWindow();
    dialog->show();
    child<QRadioButton>(dialog, "rdoLan3")->click();
    child<QComboBox>(dialog, "CB_Date")->setCurrentIndex(1);
    child<QPushButton>(dialog, "Btn_cancel")->click();
    QVERIFY(!dialog->isVisible());
    QCOMPARE(fx.ctx->lang.language(), 1);
    QCOMPARE(IniFile::readInt(fx.ctx->dir.paraIni(), "parameter", "lan"), 1);
    // Still the Chinese sex names: Cancel rewrote no rows.
    QCOMPARE(sexNames(fx.ctx->db()), (QStringList{"", "女", "男"}));
    QFile f(fx.ctx->dir.lanFile(QStringLiteral("Chinese.ini")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), chineseBefore);
}

void TstSysset::defaultButton_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("dateIndex");
    // Each row gives the language the window opens in and the date index that the default button
    // is expected to restore for it.
    QTest::newRow("Chinese") << 1 << 0;
    QTest::newRow("English") << 2 << 1;
    QTest::newRow("traditional") << 3 << 1;
}

void TstSysset::defaultButton()
{
    QFETCH(int, language);
    QFETCH(int, dateIndex);
    ShellFixture fx;
    auto window = open(fx, language);
    QVERIFY(window);
    TForm_sysset *dialog = window->settingsWindow();
    dialog->show();
    auto *dates = child<QComboBox>(dialog, "CB_Date");
    dates->setCurrentIndex(2);
    // The button clicked always differs from the row's language, so the choice has changed before
    // the default is pressed.
    child<QRadioButton>(dialog, language == 3 ? "rdoLan1" : "rdoLan3")->click();
    QVERIFY(child<QPushButton>(dialog, "Btn_default")->isVisible());
    child<QPushButton>(dialog, "Btn_default")->click();
    // The default sets the date index by the window's language, but the language to the system
    // default, whatever language the window opened in.
    QCOMPARE(dates->currentIndex(), dateIndex);
    const int system = LanguagePack::systemDefaultLanguage();
    QCOMPARE(dialog->chosenLanguage(), system);
    QVERIFY(child<QRadioButton>(dialog, qPrintable(QStringLiteral("rdoLan%1").arg(system)))->isChecked());
    dialog->reject();
}

void TstSysset::picturesChooseTheLanguage()
{
    ShellFixture fx;
    auto window = open(fx, LanguagePack::English);
    QVERIFY(window);
    TForm_sysset *dialog = window->settingsWindow();
    dialog->show();
    auto *large = child<QLabel>(dialog, "ImageLan");
    const QImage english = large->pixmap().toImage();
    QVERIFY(!english.isNull());
    // The small pictures choose a language as the radio buttons do; the large picture changes with
    // it, and clicking imgLan2 brings back the very image of English.
    child<QToolButton>(dialog, "imgLan3")->click();
    QCOMPARE(dialog->chosenLanguage(), 3);
    QVERIFY(child<QRadioButton>(dialog, "rdoLan3")->isChecked());
    QVERIFY(large->pixmap().toImage() != english);
    child<QToolButton>(dialog, "imgLan2")->click();
    QCOMPARE(large->pixmap().toImage(), english);
    for (int language = 1; language <= 3; ++language)
        QVERIFY(!languagePicture(language).isNull());
    dialog->reject();
}

void TstSysset::aboutBoxWithLowSpace()
{
    ShellFixture fx;
    auto window = open(fx, LanguagePack::Chinese);
    QVERIFY(window);
    TForm_About *about = window->aboutWindow();
    // 200 MB free is below the 300 MB reserve, so the box shows 0M, a gauge at 0 and the warning.
    about->setDiskSpaceSource([] { return DiskSpace{200 * kMb, 100000 * kMb}; });
    about->show();
    QVERIFY(QTest::qWaitForWindowExposed(about));
    QCOMPARE(child<QLabel>(about, "Lbl_Num")->text(), QStringLiteral("0M"));
    QCOMPARE(child<PieGauge>(about, "Gg_void")->progress(), 0);
    QVERIFY(child<QLabel>(about, "Lab_Warning")->isVisible());
    QCOMPARE(child<QLabel>(about, "Lab_Warning")->text(), QStringLiteral("警告：磁盘空间不足"));
    QCOMPARE(child<QLabel>(about, "Lbl_void")->text(), QStringLiteral("可用磁盘空间："));
    QCOMPARE(child<QLabel>(about, "lblVersion1")->text(), QStringLiteral("V") + programVersion());
    QCOMPARE(child<QLabel>(about, "lblVersion2")->text(), QStringLiteral("V") + programVersion());
    QCOMPARE(about->windowTitle(), QStringLiteral("关于系统"));
    QVERIFY(about->grab().save(screenshotDir() + QStringLiteral("/about_lowspace.png")));
    child<QPushButton>(about, "Button1")->click();
    QVERIFY(!about->isVisible());
}

void TstSysset::aboutBoxWithSpace()
{
    ShellFixture fx;
    auto window = open(fx, LanguagePack::English);
    QVERIFY(window);
    TForm_About *about = window->aboutWindow();
    // 51200 MB free of 102400: the label shows 51200 - 300 = 50900.0M, the gauge half the disk,
    // and no warning.
    about->setDiskSpaceSource([] { return DiskSpace{51200 * kMb, 102400 * kMb}; });
    about->show();
    QCOMPARE(child<QLabel>(about, "Lbl_Num")->text(), QStringLiteral("50900.0M"));
    QCOMPARE(child<PieGauge>(about, "Gg_void")->progress(), 50);
    QVERIFY(!child<QLabel>(about, "Lab_Warning")->isVisible());
    QCOMPARE(child<QLabel>(about, "Label3")->text(), QStringLiteral("Mirvale "));
    QCOMPARE(child<QLabel>(about, "lblVerH1")->text(), QStringLiteral("Software Released Version :"));
    QVERIFY(about->grab().save(screenshotDir() + QStringLiteral("/about_en.png")));
    // The program's own drive, when nothing else is given.
    about->hide();
    // The directory is captured by value; the real free space varies, so only the unit suffix is
    // checked.
    about->setDiskSpaceSource([dir = fx.ctx->dir] { return diskSpaceOf(dir.root()); });
    about->show();
    QVERIFY(child<QLabel>(about, "Lbl_Num")->text().endsWith(QLatin1Char('M')));
    about->accept();
}

void TstSysset::commandsOpenTheWindows()
{
    ShellFixture fx;
    auto window = open(fx, LanguagePack::Chinese);
    QVERIFY(window);
    // 400 MB free of 1000 keeps the about box off the real disk and above the reserve.
    window->aboutWindow()->setDiskSpaceSource([] { return DiskSpace{400 * kMb, 1000 * kMb}; });
    // Toolbar and menu commands for each window; modalWindowOf closes each window through close(),
    // not through OK or Cancel.
    QCOMPARE(modalWindowOf(window->action(QStringLiteral("TB_Config"))), QStringLiteral("Form_sysset"));
    QCOMPARE(modalWindowOf(window->action(QStringLiteral("N_Config"))), QStringLiteral("Form_sysset"));
    QCOMPARE(modalWindowOf(window->action(QStringLiteral("N_about"))), QStringLiteral("Form_About"));
    QCOMPARE(modalWindowOf(window->action(QStringLiteral("mnuAbout"))), QStringLiteral("Form_About"));
    // Closing the settings window with its close box changes nothing.
    QCOMPARE(fx.ctx->lang.language(), 1);
}

void TstSysset::aboutBoxFromHelpMenuShowsTheFullVersion_data()
{
    QTest::addColumn<int>("language");
    QTest::newRow("Chinese") << int(LanguagePack::Chinese);
    QTest::newRow("English") << int(LanguagePack::English);
    QTest::newRow("traditional") << int(LanguagePack::Traditional);
}

void TstSysset::aboutBoxFromHelpMenuShowsTheFullVersion()
{
    QFETCH(int, language);
    ShellFixture fx;
    auto window = open(fx, language);
    QVERIFY(window);
    window->aboutWindow()->setDiskSpaceSource([] { return DiskSpace{400 * kMb, 1000 * kMb}; });
    // Help > About, clicked in the menu bar; the box read and closed with its button.
    QStringList versions;
    bool shown = false;
    // A polling timer rather than one shot, because the box opens only after two real clicks whose
    // timing varies; it stops at the first visible modal about box, reads both labels and clicks
    // Button1 inside the box's modal loop.
    QTimer reader;
    reader.setInterval(10);
    connect(&reader, &QTimer::timeout, &reader, [&] {
        auto *about = qobject_cast<TForm_About *>(QApplication::activeModalWidget());
        if (!about || !about->isVisible())
            return;
        reader.stop();
        shown = true;
        for (const char *name : {"lblVersion1", "lblVersion2"}) {
            auto *label = child<QLabel>(about, name);
            // A hidden label yields an empty string, which makes the comparison below fail.
            versions << (label->isVisible() ? label->text() : QString());
        }
        QTest::mouseClick(child<QPushButton>(about, "Button1"), Qt::LeftButton);
    });
    reader.start();
    QMenuBar *bar = window->menuBar();
    auto *help = child<QMenu>(window.get(), "NHelp");
    // Help is opened by clicking its title at the centre of its geometry in the menu bar, then
    // N_about is clicked at its centre inside the opened menu.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(help->menuAction()).center());
    QTRY_VERIFY(help->isVisible());
    QTest::mouseClick(help, Qt::LeftButton, {}, help->actionGeometry(window->action(QStringLiteral("N_about"))).center());
    QTRY_VERIFY(shown);
    QTRY_VERIFY(!window->aboutWindow()->isVisible());
    // Every part of the version, as the main window's title carries it.
    const QString full = QStringLiteral("V") + programVersion();
    // The version has four dot-separated parts, all of which the labels must show.
    QCOMPARE(programVersion().split(QLatin1Char('.')).size(), 4);
    QCOMPARE(versions, (QStringList{full, full}));
    // The title ends in " ( V" followed by the full version and " )", the same text as both
    // labels.
    QVERIFY(window->windowTitle().endsWith(QStringLiteral(" ( ") + full + QStringLiteral(" )")));
}

void TstSysset::screenshots()
{
    ShellFixture fx;
    auto window = open(fx, LanguagePack::Chinese);
    QVERIFY(window);
    TForm_sysset *dialog = window->settingsWindow();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    const QString dir = screenshotDir();
    QVERIFY(dialog->grab().save(dir + QStringLiteral("/sysset_date.png")));
    child<QTabWidget>(dialog, "PCtrl_sysset")->setCurrentIndex(1);
    QVERIFY(dialog->grab().save(dir + QStringLiteral("/sysset_language.png")));
    dialog->reject();
    TForm_About *about = window->aboutWindow();
    // Fixed figures keep the screenshot the same on every machine.
    about->setDiskSpaceSource([] { return DiskSpace{123456 * kMb, 476940 * kMb}; });
    about->show();
    QVERIFY(QTest::qWaitForWindowExposed(about));
    QVERIFY(about->grab().save(dir + QStringLiteral("/about.png")));
    about->accept();
}

// QTEST_MAIN makes a full QApplication, which the shown windows and modal loops need.
QTEST_MAIN(TstSysset)
#include "tst_sysset.moc"
