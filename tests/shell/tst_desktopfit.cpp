// The main window on a desktop screen: it opens inside the screen's free area, comes back
// where the user left it (geometry, splitters, column widths), and its tables show every
// heading and cell text whole, in English and in Chinese. Pictures of the windows go to the
// screenshots directory. The screen size comes from MIRVALE_TEST_SCREEN ("1366x800" when
// unset); the test starts the toolkit on an off-screen screen of that size.
#include "settings/languagepack.h"
#include "settings/qttranslations.h"
#include "settings/ui/messages.h"
#include "settings/ui/windowtexts.h"
#include "shell/ui/recordlisttab.h"
#include "shell/ui/tform_main.h"
#include "shell/windowlayout.h"
#include "shellfixture.h"
#include "textfit.h"
#include "windowtestutil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace mirvale;
using namespace mirvale::test;

namespace {

// Splits the size text at each 'x', so the default "1366x800" gives QSize(1366, 800); a part that
// is missing or not a number reads as 0, so "1366" alone gives a height of 0.
QSize testScreenSize()
{
    const QStringList parts = qEnvironmentVariable("MIRVALE_TEST_SCREEN", QStringLiteral("1366x800")).split('x');
    return QSize(parts.value(0).toInt(), parts.value(1).toInt());
}

// Each record number passed as the day gets a day of its own in the same month at a quarter past
// the hour, so the records sort apart.
QDateTime at(int day, int hour = 9)
{
    return QDateTime(QDate(2024, 3, day), QTime(hour, 15, 0));
}

// Two patients; the second has a record of every family and mode with long result texts.
bool prepare(ShellFixture &fx, int language)
{
    // When the fixture cannot start, nothing is added and the preparation fails at once.
    if (!fx.start(language))
        return false;
    // The && stops at the first failed insert, so the second patient is only added when the first
    // was.
    bool ok = fx.addPatient({1, "P-001", "Wang Fang", 1, "女", 52, "A", "13900000001", 160, 52, "iodine"}) &&
              fx.addPatient({2, "P-002", "Li Lei", 2, "男", 40, "AB", "13800000000", 175, 70, "follow-up"});
    // One row of the table below per record; its fields are copied onto the record row unchanged.
    struct Kind
    {
        int deviceType, mode, clTimeS, spo2, recordType, filter;
    };
    // Ten entries give ten records, which is the row count tablesShowTheirTexts expects in the
    // record list.
    const Kind kinds[] = {{13, 1, 30, 1, 0, 0},   {13, 2, 30, 0, 0, 0}, {13, 3, 600, 0, 0, 0}, {13, 4, 30, 0, 0, 0},
                          {13, 5, 3600, 1, 0, 0}, {11, 1, 30, 0, 0, 1}, {11, 3, 300, 0, 0, 0}, {11, 5, 95, 0, 1, 1},
                          {11, 2, 30, 0, 0, 0},   {11, 4, 30, 0, 0, 0}};
    // Incremented before use, so the records are numbered 1 to 10 and the number doubles as the
    // day given to at().
    int cureNo = 0;
    for (const Kind &k : kinds) {
        ++cureNo;
        // The second argument is 2, the first field of the second patient added above.
        RecordRow r = recordRow(cureNo, 2, at(cureNo), k.clTimeS, k.mode, k.deviceType);
        r.spo2 = k.spo2;
        r.recordType = k.recordType;
        r.filterMode = k.filter;
        r.jhReNo = cureNo;
        // Once one insert fails, ok stays false and the later records are no longer added.
        ok = ok && fx.addRecord(r);
    }
    return ok;
}

// Keeps pictures from different screens, languages and scales apart: "en" on the default screen
// gives "_1366x800_en", and with QT_SCALE_FACTOR=1.5 it gives "_1366x800_en_x1.5".
QString suffix(const QString &language)
{
    const QSize size = testScreenSize();
    QString s = QStringLiteral("_%1x%2_").arg(size.width()).arg(size.height()) + language;
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        s += QStringLiteral("_x") + qEnvironmentVariable("QT_SCALE_FACTOR");
    return s;
}

} // namespace

// QTest runs the private slots in their declared order, and each slot with a _data partner runs
// once per row that partner adds.
class TstDesktopFit : public QObject
{
    Q_OBJECT

private:
    // The window as the program opens it: placed on the screen, then shown.
    std::unique_ptr<TForm_Main> openPlaced(ShellFixture &fx)
    {
        // The window is placed before show(), so its first frame appears where the saved or
        // computed placement puts it.
        auto window = std::make_unique<TForm_Main>(*fx.ctx);
        window->restoreWindowPlacement();
        window->show();
        // Returns null when the window is never exposed; every caller checks this with QVERIFY
        // before using the window.
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        // Gives pending layout and resize events 50 ms to be handled before the callers measure
        // the window.
        QTest::qWait(50);
        return window;
    }

private slots:
    void initTestCase()
    {
        // Set before any window opens, ahead of every other slot.
        Messages::setUnattended(true);
        // The screen's size in device pixels; the windows see it divided by the scale factor.
        const double scale =
            qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble() : 1.0;
        // The off-screen screen is built from the device-pixel size, so with QT_SCALE_FACTOR=2 a
        // 1366x800 screen must report 683x400 here.
        QCOMPARE(QGuiApplication::primaryScreen()->size(), testScreenSize() / scale);
    }
    void placement_data();
    void placement();
    void layoutFile();
    void windowFitsTheScreen();
    void layoutComesBackAfterARestart();
    void tablesShowTheirTexts_data();
    void tablesShowTheirTexts();
    void mnemonicTexts_data();
    void mnemonicTexts();
    void menusWorkFromTheKeyboard_data();
    void menusWorkFromTheKeyboard();
    void toolkitTextsFollowTheLanguage();
    void messageBoxShowsItsCaption();
};

void TstDesktopFit::placement_data()
{
    // Each row gives the free area of the screen, whether the window must open maximized, and the
    // client geometry it must get.
    QTest::addColumn<QRect>("available");
    QTest::addColumn<bool>("maximized");
    QTest::addColumn<QRect>("geometry");
    // A 1272 x 780 window with a 30-pixel title bar and 4-pixel borders.
    QTest::newRow("large screen") << QRect(0, 0, 1920, 1040) << false << QRect(324, 143, 1272, 780);
    // (1366-1280)/2 = 43 plus 4 gives 47, and (860-814)/2 = 23 plus 30 gives 53; the 1280-pixel
    // frame is wider than nine tenths of 1366 (1229.4), and this row expects maximized.
    QTest::newRow("just larger") << QRect(0, 0, 1366, 860) << true << QRect(47, 53, 1272, 780);
    // The framed width equals the screen width, so x is just the border 4; the height shrinks to
    // 768-30-4 = 734 so that the frame fits.
    QTest::newRow("smaller") << QRect(0, 0, 1280, 768) << true << QRect(4, 30, 1272, 734);
    // The offset of the free area counts: 70 + (1850-1280)/2 + 4 = 359, and (1080-814)/2 + 30 =
    // 163.
    QTest::newRow("panel on the left") << QRect(70, 0, 1850, 1080) << false << QRect(359, 163, 1272, 780);
}

void TstDesktopFit::placement()
{
    QFETCH(QRect, available);
    QFETCH(bool, maximized);
    QFETCH(QRect, geometry);
    const QMargins frame(4, 30, 4, 4);
    const WindowPlacement p = placeWindow(available, QSize(1272, 780), frame);
    QCOMPARE(p.maximized, maximized);
    QCOMPARE(p.geometry, geometry);
    // Besides the exact numbers, the whole frame around the returned client rectangle must lie in
    // the free area.
    QVERIFY(fitsInside(p.geometry.marginsAdded(frame), available));
}

void TstDesktopFit::layoutFile()
{
    // The temporary directory stands in as the program directory, so the file written is removed
    // with it.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const ProgramDir dir(home.path());
    {
        LayoutMemory layout(dir);
        QVERIFY(layout.load());
        // A fresh directory has no saved geometry, which the window treats as first start.
        QVERIFY(!layout.contains(QStringLiteral("Form_Main/geometry")));
        layout.setValue(QStringLiteral("Form_Main/geometry"), QByteArray("\x01\x02\xff", 3));
        layout.setText(QStringLiteral("Form_Main/Splitter_m"), QStringLiteral("300"));
        QVERIFY(layout.save());
    }
    LayoutMemory again(dir);
    QVERIFY(again.load());
    QCOMPARE(again.value(QStringLiteral("Form_Main/geometry")), QByteArray("\x01\x02\xff", 3));
    QCOMPARE(again.text(QStringLiteral("Form_Main/Splitter_m")), QStringLiteral("300"));

    // Column widths: damaged pairs are left out.
    const QHash<int, int> widths{{3, 120}, {9, 222}};
    // Writing the widths as text and reading them back gives the same hash.
    QCOMPARE(columnWidthsFromText(columnWidthsText(widths)), widths);
    // "x:5" has a key that is not a number, "2:-4" a negative width and "3" no colon, so only 1:80
    // and 4:90 survive.
    QCOMPARE(columnWidthsFromText(QStringLiteral("1:80,x:5,2:-4,3,4:90")), (QHash<int, int>{{1, 80}, {4, 90}}));

    // A program directory that cannot be written: the failure is told, with the file's name.
    if (QFileInfo(QStringLiteral("/proc/version")).exists()) {
        LayoutMemory unwritable(ProgramDir(QStringLiteral("/proc")));
        unwritable.setText(QStringLiteral("Form_Main/Splitter_m"), QStringLiteral("300"));
        QString error;
        QVERIFY(!unwritable.save(&error));
        // The error text must end with the layout file's name, so a user can tell which file could
        // not be written.
        QVERIFY(error.endsWith(QStringLiteral("layout.ini")));
    }
}

void TstDesktopFit::windowFitsTheScreen()
{
    ShellFixture fx;
    QVERIFY(prepare(fx, LanguagePack::English));
    auto window = openPlaced(fx);
    QVERIFY(window);
    // The free area excludes panels, so the frame must fit inside it rather than inside the whole
    // screen.
    const QRect available = window->screen()->availableGeometry();
    // The window's own size is larger than nine tenths of either test screen.
    QTRY_VERIFY(window->isMaximized());
    // The failure message shows the frame's position and size.
    QTRY_VERIFY2(available.contains(window->frameGeometry()), qPrintable(QStringLiteral("frame %1,%2 %3x%4")
                                                                             .arg(window->frameGeometry().x())
                                                                             .arg(window->frameGeometry().y())
                                                                             .arg(window->frameGeometry().width())
                                                                             .arg(window->frameGeometry().height())));
    // The record list's status line lies inside the window.
    window->action(QStringLiteral("TB_EcgInfo"))->trigger();
    // child() finds the widget by object name; the status line only becomes visible once the
    // record list page is shown.
    auto *status = child<QWidget>(window.get(), "stBar_RLView");
    QTRY_VERIFY(status->isVisible());
    // Maps the status line's origin into window coordinates, so the containment check compares
    // like with like.
    const QRect statusRect(status->mapTo(window.get(), QPoint(0, 0)), status->size());
    QVERIFY(window->rect().contains(statusRect));
    // The tree's pane takes its share of the maximized window.
    auto *splitter = child<QSplitter>(window.get(), "Splitter_m");
    const QList<int> sizes = splitter->sizes();
    // The pane keeps the ratio of 241 pixels to the 1272-pixel design width; with 1300 pixels
    // shared between the two panes that is about 246 before paneWidth applies its limit of 150.
    QCOMPARE(sizes.at(0), paneWidth(241.0 / 1272, sizes.at(0) + sizes.at(1), 150));
}

void TstDesktopFit::layoutComesBackAfterARestart()
{
    ShellFixture fx;
    QVERIFY(prepare(fx, LanguagePack::English));
    // A normal geometry smaller than both test screens, so it can be restored as it is.
    const QRect normal(60, 50, 1000, 600);
    {
        auto window = openPlaced(fx);
        QVERIFY(window);
        // openPlaced maximizes on the test screens, so the window is made normal before its
        // geometry is set.
        window->showNormal();
        window->setGeometry(normal);
        QTRY_COMPARE(window->geometry(), normal);
        auto *splitter = child<QSplitter>(window.get(), "Splitter_m");
        const QList<int> sizes = splitter->sizes();
        // The first pane is set to 300 and the second gets the rest, keeping the total unchanged.
        splitter->setSizes({300, sizes.at(0) + sizes.at(1) - 300});
        // setSizes does not emit splitterMoved, so the signal is emitted by hand as a drag would
        // emit it.
        emit splitter->splitterMoved(300, 1);
        auto *user = child<QSplitter>(window.get(), "Splitter_user");
        const QList<int> userSizes = user->sizes();
        // Here the second pane is the one fixed at 180, and the first takes what is left.
        user->setSizes({userSizes.at(0) + userSizes.at(1) - 180, 180});
        // The position passed is the new size of the first pane, where the handle now sits.
        emit user->splitterMoved(userSizes.at(0) + userSizes.at(1) - 180, 1);
        window->action(QStringLiteral("TB_EcgInfo"))->trigger();
        // The record list page must be shown first, for its header to exist with sections to
        // resize.
        window->recordList()->list()->header()->resizeSection(RecordListTab::ColMode - 3, 222);
        // Closing the window is what must write layout.ini, which the next line checks.
        QVERIFY(window->close());
    }
    QVERIFY(QFile::exists(fx.ctx->dir.path(QStringLiteral("layout.ini"))));
    QString error;
    // Starting the data module again, as a restart of the program would, before a new window reads
    // the layout.
    QCOMPARE(fx.ctx->data->startUp(&error), DataModule::Status::Ok);

    auto window = openPlaced(fx);
    QVERIFY(window);
    // The saved state was normal, so the new window must not maximize even though the screen is
    // small.
    QVERIFY(!window->isMaximized());
    QTRY_COMPARE(window->geometry(), normal);
    QCOMPARE(child<QSplitter>(window.get(), "Splitter_m")->sizes().at(0), 300);
    QCOMPARE(child<QSplitter>(window.get(), "Splitter_user")->sizes().at(1), 180);
    window->action(QStringLiteral("TB_EcgInfo"))->trigger();
    QCOMPARE(window->recordList()->list()->header()->sectionSize(RecordListTab::ColMode - 3), 222);

    // Maximized, the pane keeps the share the user gave it.
    window->showMaximized();
    QTRY_VERIFY(window->isMaximized());
    auto *splitter = child<QSplitter>(window.get(), "Splitter_m");
    // Waits until the splitter has grown to the maximized width before the share is compared.
    QTRY_VERIFY(splitter->sizes().at(0) + splitter->sizes().at(1) > 1000);
    const QList<int> sizes = splitter->sizes();
    // With a 5-pixel handle the share is 300/995, about 0.3015 of the new total; 2 pixels of slack
    // absorb rounding.
    QVERIFY(qAbs(sizes.at(0) -
                 paneWidth(300.0 / (normal.width() - splitter->handleWidth()), sizes.at(0) + sizes.at(1), 150)) <= 2);
    // Back to the normal window, back to the width the user set.
    window->showNormal();
    // Going back to normal must give the user's 300 pixels again, not the share scaled back down.
    QTRY_COMPARE(child<QSplitter>(window.get(), "Splitter_m")->sizes().at(0), 300);
}

void TstDesktopFit::tablesShowTheirTexts_data()
{
    // The language runs the window, and the name goes into the picture file names.
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("name");
    QTest::newRow("English") << int(LanguagePack::English) << QStringLiteral("en");
    QTest::newRow("Chinese") << int(LanguagePack::Chinese) << QStringLiteral("zh");
}

void TstDesktopFit::tablesShowTheirTexts()
{
    QFETCH(int, language);
    QFETCH(QString, name);
    ShellFixture fx;
    QVERIFY(prepare(fx, language));
    auto window = openPlaced(fx);
    QVERIFY(window);
    // The tables are measured in the maximized window, the size the program opens at on these
    // screens.
    QTRY_VERIFY(window->isMaximized());
    // P-002 is the patient that prepare() gave records to.
    QTreeWidgetItem *node = patientNode(*window, QStringLiteral("P-002"));
    QVERIFY(node);
    QVERIFY(selectNode(*window, node));
    const QString dir = screenshotDir();
    QTest::qWait(50);
    QVERIFY(window->grab().save(dir + QStringLiteral("/desktop_patient") + suffix(name) + QStringLiteral(".png")));

    window->action(QStringLiteral("TB_EcgInfo"))->trigger();
    QTest::qWait(50);
    QTreeWidget *list = window->recordList()->list();
    // Ten rows, one for each entry of the kinds table in prepare().
    QCOMPARE(list->topLevelItemCount(), 10);
    // cutHeadings lists every heading shown cut short, and the list is joined into the failure
    // message.
    QVERIFY2(cutHeadings(list->header()).isEmpty(), qPrintable(cutHeadings(list->header()).join(" | ")));
    QVERIFY2(cutCells(list, list->header()).isEmpty(), qPrintable(cutCells(list, list->header()).join(" | ")));
    // The rows leave room around their tick boxes.
    const int tick = list->style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, list);
    QVERIFY(list->visualItemRect(list->topLevelItem(0)).height() >= tick + 4);
    QVERIFY(window->grab().save(dir + QStringLiteral("/desktop_records") + suffix(name) + QStringLiteral(".png")));

    // The patient window with the patient's records, checked while it is open.
    QStringList problems;
    bool seen = false;
    // trigger() below blocks in the dialog's modal loop, and this timer fires inside that loop
    // while the dialog is open.
    QTimer::singleShot(300, window.get(), [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            problems << QStringLiteral("no patient window");
            return;
        }
        seen = true;
        // Gives the dialog 100 ms to lay out and fill its grids before they are measured.
        QTest::qWait(100);
        for (const char *gridName : {"DBGrid_pati", "DBGrid_InfoAll"}) {
            auto *grid = dialog->findChild<QTableView *>(QLatin1String(gridName));
            // A grid that is not found is reported by its name alone.
            if (!grid) {
                problems << QLatin1String(gridName);
                continue;
            }
            for (const QString &cut : cutHeadings(grid->horizontalHeader()))
                problems << QLatin1String(gridName) + QStringLiteral(" heading ") + cut;
            for (const QString &cut : cutCells(grid, grid->horizontalHeader()))
                problems << QLatin1String(gridName) + QStringLiteral(" cell ") + cut;
        }
        if (!dialog->grab().save(dir + QStringLiteral("/desktop_patientwindow") + suffix(name) +
                                 QStringLiteral(".png")))
            problems << QStringLiteral("picture not saved");
        const QRect available = dialog->screen()->availableGeometry();
        if (!available.contains(dialog->frameGeometry()))
            problems << QStringLiteral("patient window outside the screen");
        // Rejecting ends the modal loop, so trigger() returns and the test goes on.
        dialog->reject();
    });
    window->action(QStringLiteral("TB_CreatUser"))->trigger();
    // When the action returns without running a modal loop, the timer has not yet fired and seen
    // is still false.
    QVERIFY(seen);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("\n"))));
}

void TstDesktopFit::mnemonicTexts_data()
{
    // The text, the letters already taken, the expected marked text, and that text with its mark
    // removed.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("used");
    QTest::addColumn<QString>("marked");
    QTest::addColumn<QString>("plain");
    QTest::newRow("first letter") << "Device"
                                  << ""
                                  << "&Device"
                                  << "Device";
    // D and e are both taken, the check ignoring case here, so the next letter l gets the mark.
    QTest::newRow("next free letter") << "Delete"
                                      << "DE"
                                      << "De&lete"
                                      << "Delete";
    // A text that already has a mark keeps it.
    QTest::newRow("kept") << "E&xit"
                          << "X"
                          << "E&xit"
                          << "Exit";
    // A text without Latin letters gets a bracketed mark taken from the letters of "READ" passed
    // below; with none taken, R is used.
    QTest::newRow("Chinese") << QString::fromUtf8("设备管理") << "" << QString::fromUtf8("设备管理(&R)")
                             << QString::fromUtf8("设备管理");
    // With R and E taken, the next free letter of "READ" is A.
    QTest::newRow("Chinese, letter used")
        << QString::fromUtf8("设备管理") << "RE" << QString::fromUtf8("设备管理(&A)") << QString::fromUtf8("设备管理");
    // A Latin letter inside the text is marked in place instead of adding a bracket.
    QTest::newRow("Chinese with a Latin letter")
        << QString::fromUtf8("打印所有ECG") << "" << QString::fromUtf8("打印所有&ECG")
        << QString::fromUtf8("打印所有ECG");
    // "&&" is a literal ampersand; with R taken, D is marked, giving "R&&&D", and removing the
    // mark leaves "R&D".
    QTest::newRow("doubled ampersand") << "R&&D"
                                       << "R"
                                       << "R&&&D"
                                       << "R&D";
}

void TstDesktopFit::mnemonicTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, used);
    QFETCH(QString, marked);
    QFETCH(QString, plain);
    // withMnemonic marks the text, and withoutMnemonic must then give back the plain text.
    QCOMPARE(withMnemonic(text, used, QStringLiteral("READ")), marked);
    QCOMPARE(withoutMnemonic(marked), plain);
}

void TstDesktopFit::menusWorkFromTheKeyboard_data()
{
    QTest::addColumn<int>("language");
    QTest::newRow("Chinese") << int(LanguagePack::Chinese);
    QTest::newRow("English") << int(LanguagePack::English);
    QTest::newRow("traditional Chinese") << int(LanguagePack::Traditional);
}

void TstDesktopFit::menusWorkFromTheKeyboard()
{
    QFETCH(int, language);
    ShellFixture fx;
    QVERIFY(prepare(fx, language));
    auto window = openPlaced(fx);
    QVERIFY(window);
    QString titles;
    // Every menu title needs a mark, and no two titles may share one; the marks are gathered in
    // titles.
    for (QAction *title : window->menuBar()->actions()) {
        const QChar key = mnemonicOf(title->text());
        QVERIFY2(!key.isNull() && !titles.contains(key), qPrintable(title->text()));
        titles += key;
        QString items;
        // Within each menu the visible items need marks of their own; a mark may repeat in another
        // menu.
        for (QAction *item : title->menu()->actions()) {
            // Separators and hidden items cannot be reached from the keyboard, so they are not
            // checked.
            if (item->isSeparator() || !item->isVisible())
                continue;
            const QChar itemKey = mnemonicOf(item->text());
            QVERIFY2(!itemKey.isNull() && !items.contains(itemKey), qPrintable(item->text()));
            items += itemKey;
        }
    }
    // The tool tips that share a text with a menu item show it without the mark.
    QVERIFY(!window->action(QStringLiteral("TB_readDiskInfo"))->toolTip().contains(QLatin1Char('&')));
    QVERIFY(!window->action(QStringLiteral("TB_Exit"))->toolTip().contains(QLatin1Char('&')));
    // The standard shortcuts are compared with the platform's bindings, so each platform gets its
    // own keys.
    QCOMPARE(window->action(QStringLiteral("N_exit"))->shortcuts(), QKeySequence::keyBindings(QKeySequence::Quit));
    QCOMPARE(window->action(QStringLiteral("N_manual"))->shortcuts(),
             QKeySequence::keyBindings(QKeySequence::HelpContents));
    QCOMPARE(window->action(QStringLiteral("N_delRec"))->shortcuts(), QKeySequence::keyBindings(QKeySequence::Delete));
    // This one has no standard key, so it is compared with a fixed Ctrl+I.
    QCOMPARE(window->action(QStringLiteral("N_readDisk"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_I));
    QCOMPARE(window->action(QStringLiteral("A_find"))->shortcuts(), QKeySequence::keyBindings(QKeySequence::Find));
    QCOMPARE(window->action(QStringLiteral("A_refresh"))->shortcuts(),
             QKeySequence::keyBindings(QKeySequence::Refresh));
    // Ctrl+R shows the patient's record list.
    window->activateWindow();
    // The key click reaches the window's shortcuts only while the window is active.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_R, Qt::ControlModifier);
    // Waits for the second page of PageControl2, index 1.
    QTRY_COMPARE(child<QTabWidget>(window.get(), "PageControl2")->currentIndex(), 1);
}

void TstDesktopFit::toolkitTextsFollowTheLanguage()
{
    // Skipped, not failed, when the toolkit's Chinese catalogue is missing on the machine.
    if (QtTranslations::catalogueFor(LanguagePack::Chinese).isEmpty() ||
        !QFile::exists(QDir(QtTranslations::directory()).filePath(QStringLiteral("qtbase_zh_CN.qm"))))
        QSKIP("the toolkit's Chinese catalogue is not installed");
    QVERIFY(QtTranslations::install(LanguagePack::Chinese));
    QCOMPARE(QtTranslations::installedLanguage(), int(LanguagePack::Chinese));
    auto box = Messages::makeBox(nullptr, QMessageBox::Question, QStringLiteral("?"), QStringLiteral("t"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    const QString yes = box->button(QMessageBox::Yes)->text();
    // Only the absence of the English text is checked, so no translated string is compared.
    QVERIFY2(!yes.contains(QStringLiteral("Yes")), qPrintable(yes));
    // Installing Traditional and then English checks that the last install decides the language.
    QVERIFY(QtTranslations::install(LanguagePack::Traditional));
    QVERIFY(QtTranslations::install(LanguagePack::English));
    QCOMPARE(QtTranslations::installedLanguage(), int(LanguagePack::English));
    auto english = Messages::makeBox(nullptr, QMessageBox::Question, QStringLiteral("?"), QStringLiteral("t"),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // The ampersand of the button's mark is removed before comparing.
    QCOMPARE(english->button(QMessageBox::Yes)->text().remove(QLatin1Char('&')), QStringLiteral("Yes"));
}

void TstDesktopFit::messageBoxShowsItsCaption()
{
    // Each language gets a fixture of its own for its texts.
    for (const int language : {int(LanguagePack::English), int(LanguagePack::Chinese)}) {
        ShellFixture fx;
        QVERIFY(fx.start(language));
        QVERIFY(QtTranslations::install(language));
        const QString caption = fx.ctx->text(QStringLiteral("sysInfo"));
        auto box = Messages::makeBox(nullptr, QMessageBox::Information, fx.ctx->text(QStringLiteral("SelRec")), caption,
                                     QMessageBox::Ok, QMessageBox::Ok);
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        const QFontMetrics metrics(box->font());
        // The box must be wider than its caption with " - " and the application display name set
        // in main, plus 60 pixels.
        QVERIFY(box->width() > metrics.horizontalAdvance(caption + QStringLiteral(" - Mirvale")) + 60);
        // None of the dialog buttons may show an icon.
        for (QAbstractButton *button : box->buttons())
            QVERIFY(button->icon().isNull());
        const QString name = language == LanguagePack::English ? QStringLiteral("en") : QStringLiteral("zh");
        QVERIFY(box->grab().save(screenshotDir() + QStringLiteral("/desktop_message") + suffix(name) +
                                 QStringLiteral(".png")));
        auto question = Messages::makeBox(nullptr, QMessageBox::Question, fx.ctx->text(QStringLiteral("exitWarn")),
                                          fx.ctx->text(QStringLiteral("sysWarn")), QMessageBox::Yes | QMessageBox::No,
                                          QMessageBox::No);
        question->show();
        QVERIFY(QTest::qWaitForWindowExposed(question.get()));
        QVERIFY(question->grab().save(screenshotDir() + QStringLiteral("/desktop_question") + suffix(name) +
                                      QStringLiteral(".png")));
    }
    // Leaves the toolkit's catalogue in English after the loop installed Chinese.
    QVERIFY(QtTranslations::install(LanguagePack::English));
}

int main(int argc, char *argv[])
{
    // An off-screen screen of the test's size, described in a configuration file.
    QTemporaryDir configDir;
    const QSize size = testScreenSize();
    const QString config = configDir.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    // Exit code 2 tells a failed set-up apart from failed tests.
    if (!configDir.isValid() || !file.open(QIODevice::WriteOnly))
        return 2;
    // One screen at the origin, sized from the environment, at 96 dpi and a device pixel ratio of
    // 1.
    file.write(QStringLiteral("{\"screens\": [{\"name\": \"desk\", \"x\": 0, \"y\": 0, \"width\": %1, \"height\": %2, "
                              "\"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                   .arg(size.width())
                   .arg(size.height())
                   .toUtf8());
    file.close();
    // Set before QApplication is built, since the platform is chosen then; this overrides any
    // platform already set in the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toUtf8());
    QApplication app(argc, argv);
    // The display name is what the caption width check in messageBoxShowsItsCaption adds to the
    // caption.
    QApplication::setApplicationDisplayName(QStringLiteral("Mirvale"));
    TstDesktopFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktopfit.moc"
