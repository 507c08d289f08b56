// Tethra's window on the simulated kit: the device list, the buttons, sorting, the column
// layout, the close request, and a picture of it.
#include "common/localclose.h"
#include "linkfixture.h"
#include "linkserver/systemkit.h"
#include "linkserver/ui/tethrastartup.h"
#include "linkserver/ui/tform_bt.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStatusBar>
#include <QTableView>

using namespace mirvale;
using namespace mirvale::linkserver;
using namespace mirvale::linkserver::test;

namespace {

// Five simulated devices. The grid checks below expect row 2 to hold 00:80:25:00:00:01, the device
// with the PIN that gets paired and published.
const QByteArray kDevices = "device 00:80:25:00:00:09 name=Phone\n"
                            "device 00:80:25:00:00:05 name=\"Xlorimex wireless\"\n"
                            "device 00:80:25:00:00:01 name=\"lorimex wireless:0042\" pin=1234\n"
                            "device 00:80:25:00:00:07 name=\"lorimex wireless:0043\" pin=1234\n"
                            "device 00:1A:7D:DA:71:13 name=\"Headset BT-200\"\n";

// Uses MIRVALE_BINARY_DIR if it is set, otherwise the working directory, and creates the
// screenshots folder beneath it when missing.
QString screenshotDir()
{
    const QString dir =
        qEnvironmentVariable("MIRVALE_BINARY_DIR", QDir::currentPath()) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

// Builds the whole stack on the simulated kit, from database to server to window, and shows the
// window.
struct WindowFixture : LinkFixture
{
    std::unique_ptr<TForm_BT> window;
    QTemporaryDir sockets;

    // TMPDIR is set before the server exists, so its lock file and local socket land in this
    // fixture's own directory.
    bool open(const QByteArray &script, const LinkTimings &timings = fastTimings())
    {
        // Lock files and local sockets of this test live apart from every other program's.
        qputenv("TMPDIR", sockets.path().toLocal8Bit());
        // DevName and the PIN name the device to publish. SPP=1 makes the port combo visible, and
        // AppName becomes the window title and the local server name.
        writeFile(path(QStringLiteral("BTD.ini")),
                  "[BDT]\r\nDevName=lorimex wireless\r\nPrpass=1234\r\nSPP=1\r\n[AppW]\r\nAppName=Wireless "
                  "Device\r\nAppNum=0\r\n");
        QString error;
        const auto parsed = SimScript::parse(QString::fromUtf8("discovery-ms 5\nopen-ms 5\n" + script), &error);
        if (!parsed)
            return false;
        db = std::make_unique<BtDatabase>(QStringLiteral("windowtest"));
        if (db->create(root.filePath(QStringLiteral("temp")), &error) != BtDatabase::Status::Ok)
            return false;
        kit = std::make_unique<SimulatedKit>(*parsed, QStringLiteral("devices.txt"));
        server = std::make_unique<LinkServer>(root.path(), kit.get(), db.get(), timings);
        // The adapter's port lister is replaced by one that returns an empty list, so the
        // machine's own ports stay out of the test.
        server->adapter()->setPortLister([] { return QStringList(); });
        window = std::make_unique<TForm_BT>(server.get());
        if (!window->FormCreate(&error)) {
            qWarning() << error;
            return false;
        }
        window->show();
        // True only once the window is actually exposed, so the size and grab checks work on a
        // laid-out window.
        return QTest::qWaitForWindowExposed(window.get());
    }

    // The window goes first and then the server it was built on; the base class's kit, database
    // and directory go after this body.
    ~WindowFixture()
    {
        window.reset();
        server.reset();
    }
};

// Finds a child by object name; the result is null when no child of that type has the name.
template <typename T> T *child(QWidget *w, const char *name)
{
    return w->findChild<T *>(QLatin1String(name));
}

} // namespace

class TstTethraWindow : public QObject
{
    Q_OBJECT

private slots:
    void showsPublishedDevice();
    void saysWhenBluetoothIsMissing();
    void titleClickSorts();
    void movedColumnReturns();
    void wheelMovesRow();
    void closeRequestEndsAndCleansUp();
    void options();
    void sortStatement_data();
    void sortStatement();
};

// A full run on the simulated kit: texts, grid contents, selection, status, button sizes and a
// screenshot.
void TstTethraWindow::showsPublishedDevice()
{
    WindowFixture f;
    QVERIFY(f.open(kDevices));
    TForm_BT *w = f.window.get();
    QCOMPARE(w->windowTitle(), QStringLiteral("Wireless Device"));
    QVERIFY(child<QComboBox>(w, "cboCom")->isVisible()); // SPP=1
    // No language file in the directory: the English texts built into Tethra.
    const TethraTexts &texts = f.server->texts();
    QCOMPARE(child<QLabel>(w, "Label1")->text(), QStringLiteral("Device list:"));
    QCOMPARE(child<QLabel>(w, "lblKit")->text(), texts.text(TethraTexts::KitSimulated));
    QTRY_COMPARE(f.server->state(), LinkServer::State::Published);
    QTRY_COMPARE(w->gridModel()->rowCount(), 5);
    QCOMPARE(w->gridModel()->headerData(0, Qt::Horizontal).toString(), texts.text(TethraTexts::ColItemNo));
    QCOMPARE(w->gridModel()->headerData(2, Qt::Horizontal).toString(), texts.text(TethraTexts::ColDevName));
    QCOMPARE(w->gridModel()->index(2, 3).data().toString(), texts.text(TethraTexts::PairedYes));
    QCOMPARE(w->gridModel()->index(0, 3).data().toString(), texts.text(TethraTexts::PairedNo));
    QCOMPARE(w->gridModel()->index(2, 4).data().toString(), f.kit->assignedPort());
    // The published device's row becomes the current one without any click.
    QCOMPARE(w->grid()->currentIndex().row(), 2); // the published row is selected
    QCOMPARE(w->statusBar()->findChild<QLabel *>()->text(), f.server->status());
    QCOMPARE(f.server->status(), texts.text(TethraTexts::StPublished, QStringLiteral("lorimex wireless:0042"),
                                            QStringLiteral("00:80:25:00:00:01"), f.kit->assignedPort()));
    QVERIFY(w->listening());

    // Every text fits.
    for (QPushButton *b : w->findChildren<QPushButton *>())
        QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(b->objectName()));
    // The window must fit a 1280 by 768 screen.
    QVERIFY(w->width() <= 1280 && w->height() <= 768);
    QVERIFY(w->grab().save(screenshotDir() + QStringLiteral("/tethra_devices.png")));
}

// Uses the machine's real kit and skips the test where Bluetooth works. FormCreate runs before
// that check, so creating the window is tested on every machine.
void TstTethraWindow::saysWhenBluetoothIsMissing()
{
    QTemporaryDir root;
    QTemporaryDir sockets;
    qputenv("TMPDIR", sockets.path().toLocal8Bit());
    BtDatabase db(QStringLiteral("nobluetooth"));
    QString error;
    QCOMPARE(db.create(root.filePath(QStringLiteral("temp")), &error), BtDatabase::Status::Ok);
    std::unique_ptr<BluetoothKit> kit = createSystemKit();
    LinkServer server(root.path(), kit.get(), &db, fastTimings());
    TForm_BT window(&server);
    QVERIFY(window.FormCreate(&error));
    if (kit->bluetoothUsable())
        QSKIP("this machine has a usable Bluetooth radio");
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The wait lasts until the server has found the kit unusable and switched the tray icon.
    QTRY_COMPARE(server.trayIcon(), int(LinkServer::TrayNoBluetooth));
    auto *kitLabel = child<QLabel>(&window, "lblKit");
    QCOMPARE(kitLabel->text(), server.texts().text(TethraTexts::KitMissing));
    QCOMPARE(window.statusBar()->findChild<QLabel *>()->text(), server.status());
    // The missing-kit sentence must fit its label without being cut.
    QVERIFY(kitLabel->width() >= kitLabel->sizeHint().width());
    QVERIFY(window.grab().save(screenshotDir() + QStringLiteral("/tethra_nobluetooth.png")));
}

// Timer1 is set far beyond the test's length, so only the scan started here fills the grid.
void TstTethraWindow::titleClickSorts()
{
    WindowFixture f;
    LinkTimings t = fastTimings();
    t.timer1Ms = 100000;
    QVERIFY(f.open(kDevices, t));
    f.server->btnScanClick();
    QTRY_COMPARE(f.window->gridModel()->rowCount(), 5);
    auto names = [&] {
        QStringList out;
        for (int r = 0; r < f.window->gridModel()->rowCount(); ++r)
            out << f.window->gridModel()->index(r, 2).data().toString();
        return out;
    };
    // Column 2 is DEVNAME, compared as plain text, so upper case comes before lower case.
    // Ascending puts "Headset BT-200" first; the second click turns to descending, which puts
    // "lorimex wireless:0043" first.
    f.window->DBGrid_btTitleClick(2);
    QCOMPARE(names().first(), QStringLiteral("Headset BT-200"));
    QVERIFY(f.window->gridSql().endsWith(QStringLiteral(" Order By DEVNAME Asc")));
    f.window->DBGrid_btTitleClick(2);
    QCOMPARE(names().first(), QStringLiteral("lorimex wireless:0043"));
    // Changing from DEVNAME to ItemNo starts ascending, giving ItemNo 1 first. Clicking again
    // turns to descending, giving 5.
    f.window->DBGrid_btTitleClick(0);
    QCOMPARE(f.window->gridModel()->index(0, 0).data().toInt(), 1);
    f.window->DBGrid_btTitleClick(0);
    QCOMPARE(f.window->gridModel()->index(0, 0).data().toInt(), 5);
}

// After a header section is dragged from place 0 to place 3, the window puts every column back in
// its place.
void TstTethraWindow::movedColumnReturns()
{
    WindowFixture f;
    QVERIFY(f.open(kDevices));
    QVERIFY(QFile::exists(f.path(QStringLiteral("temp/DBGrid_btx.txt"))));
    QHeaderView *header = f.window->grid()->horizontalHeader();
    header->moveSection(0, 3);
    QCOMPARE(header->logicalIndex(0), 0);
    QCOMPARE(header->logicalIndex(3), 3);
}

// A wheel step of -120 moves the current row from 1 to 2. Two steps of +120 then move it to 2, 1
// and 0, and the server's selected item follows the grid: 1 for the top row.
void TstTethraWindow::wheelMovesRow()
{
    WindowFixture f;
    LinkTimings t = fastTimings();
    t.timer1Ms = 100000;
    QVERIFY(f.open(kDevices, t));
    f.server->btnScanClick();
    QTRY_COMPARE(f.window->gridModel()->rowCount(), 5);
    QTableView *grid = f.window->grid();
    grid->selectRow(1);
    QWidget *viewport = grid->viewport();
    const QPointF pos(10, 10);
    QWheelEvent towards(pos, viewport->mapToGlobal(pos), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &towards);
    QCOMPARE(grid->currentIndex().row(), 2);
    QWheelEvent away(pos, viewport->mapToGlobal(pos), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &away);
    QApplication::sendEvent(viewport, &away);
    QCOMPARE(grid->currentIndex().row(), 0);
    QCOMPARE(f.server->selectedItem(), 1);
}

// A close request over the local socket makes Tethra hide its window, remove dev.ini and the grid
// layout file, and stop listening.
void TstTethraWindow::closeRequestEndsAndCleansUp()
{
    WindowFixture f;
    QVERIFY(f.open(kDevices));
    QTRY_COMPARE(f.server->state(), LinkServer::State::Published);
    QVERIFY(QFile::exists(f.path(QStringLiteral("dev.ini"))));
    QVERIFY(localServerListening(QStringLiteral("Wireless Device")));
    QVERIFY(sendLocalCloseRequest(QStringLiteral("Wireless Device"), 1));
    QTRY_VERIFY(f.server->cleanupDone());
    QVERIFY(!f.window->isVisible());
    QVERIFY(!QFile::exists(f.path(QStringLiteral("dev.ini"))));
    QVERIFY(!QFile::exists(f.path(QStringLiteral("temp/DBGrid_btx.txt"))));
    QVERIFY(!localServerListening(QStringLiteral("Wireless Device")));
}

// TETHRA_SIMULATE is cleared before the first parse, which expects no simulate script.
void TstTethraWindow::options()
{
    qunsetenv("TETHRA_SIMULATE");
    // The second argument is the root used when no --home is given.
    TethraOptions o = TethraOptions::parse({QStringLiteral("tethra")}, QStringLiteral("/opt/app/lan"));
    QCOMPARE(o.root, QStringLiteral("/opt/app/lan"));
    QVERIFY(o.simulateScript.isEmpty());
    // Options are accepted both as "--simulate value" and as "--home=value".
    o = TethraOptions::parse(
        {QStringLiteral("tethra"), QStringLiteral("--simulate"), QStringLiteral("s.txt"), QStringLiteral("--home=/x")},
        QStringLiteral("/opt/app/lan"));
    QCOMPARE(o.root, QStringLiteral("/x"));
    QCOMPARE(o.simulateScript, QStringLiteral("s.txt"));
    QVERIFY(o.error.isEmpty());
    QCOMPARE(o.parentPid, 0); // started by hand: it runs until told to quit
    o = TethraOptions::parse({QStringLiteral("tethra"), QStringLiteral("--frobnicate")}, QString());
    QVERIFY(!o.error.isEmpty());
    o = TethraOptions::parse({QStringLiteral("tethra"), QStringLiteral("--parent"), QStringLiteral("4321")}, QString());
    QCOMPARE(o.parentPid, 4321);
    QVERIFY(o.error.isEmpty());
    o = TethraOptions::parse({QStringLiteral("tethra"), QStringLiteral("--parent=77")}, QString());
    QCOMPARE(o.parentPid, 77);
    // A value that is not a number, a negative value and a missing value each set an error and
    // leave parentPid at 0.
    for (const QString &bad :
         {QStringLiteral("--parent=x"), QStringLiteral("--parent=-3"), QStringLiteral("--parent")}) {
        o = TethraOptions::parse({QStringLiteral("tethra"), bad}, QString());
        QVERIFY2(!o.error.isEmpty() && o.parentPid == 0, qPrintable(bad));
    }
}

// The rules shown: the same field flips the direction, another field starts ascending, and a
// statement with no order part gets one. Field names are upper-cased, and a name that is not a
// field returns the statement unchanged.
void TstTethraWindow::sortStatement_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("sorted");
    // gridQuery is already ordered by ITEMNO ascending, as the first row's flip to Desc shows.
    const QString base = BtDatabase::gridQuery();
    QTest::newRow("same field ascending") << base << "ItemNo"
                                          << "select * from BT_tmp Order By ITEMNO Desc";
    QTest::newRow("other field") << base << "Address"
                                 << "select * from BT_tmp Order By ADDRESS Asc";
    QTest::newRow("descending again") << "select * from BT_tmp Order By ITEMNO Desc"
                                      << "ItemNo"
                                      << "select * from BT_tmp Order By ITEMNO Asc";
    QTest::newRow("no order part") << "select * from BT_tmp"
                                   << "Com"
                                   << "select * from BT_tmp Order By COM Asc";
    QTest::newRow("not a field") << base << "x; drop table BT_tmp" << base;
}

void TstTethraWindow::sortStatement()
{
    QFETCH(QString, sql);
    QFETCH(QString, field);
    QFETCH(QString, sorted);
    QCOMPARE(BtDatabase::sortedQuery(sql, field), sorted);
}

// QTEST_MAIN, because the window, grabs and wheel events need a widget application.
QTEST_MAIN(TstTethraWindow)
#include "tst_tethrawindow.moc"
