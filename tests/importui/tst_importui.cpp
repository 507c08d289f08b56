// The import windows driven as a user drives them: the source dialog, the record dialog's
// search, list, tick commands, sorting and reading, and the main window's Import command
// end to end on generated recorder storages.
#include "importuifixture.h"
#include "shell/textfit.h"

#include "common/datetimes.h"
#include "import/importscan.h"
#include "import/ui/importdialogs.h"
#include "import/ui/recordlisttexts.h"
#include "import/ui/tform_download.h"
#include "import/ui/tform_dqecg.h"
#include "settings/languagepack.h"
#include "settings/ui/messages.h"
#include "storagegen/scpbuilder.h"
#include "shell/ui/tform_main.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <cmath>

using namespace mirvale;
using namespace importui;

namespace {

// Finds a descendant of parent by object name, searching at any depth as QObject::findChild does
// by default. The result is null when no child of type T has that name, and callers dereference it
// directly, so each name used below has to exist in the dialog with that exact type.
template <typename T> T *child(QObject *parent, const char *name)
{
    return parent->findChild<T *>(QLatin1String(name));
}

QTableWidget *listOf(TForm_DQECG &d)
{
    // The record dialog's list is the QTableWidget named RLView_JL. Every row, cell and tick check
    // below goes through this lookup.
    return child<QTableWidget>(&d, "RLView_JL");
}

QString cell(TForm_DQECG &d, int row, int column)
{
    // Precondition: the cell at row and column holds an item. A cell that was never given a
    // QTableWidgetItem returns null from item().
    return listOf(d)->item(row, column)->text();
}

// Reads the record numbers in display order from the select column, whose text is the record
// number. For example, 12 records sorted descending give 12, 11, ..., 1. toInt yields 0 for a cell
// whose text is not a number.
QList<int> listedNumbers(TForm_DQECG &d)
{
    QList<int> numbers;
    for (int row = 0; row < listOf(d)->rowCount(); ++row)
        numbers << cell(d, row, TForm_DQECG::ColSelect).toInt();
    return numbers;
}

// A row counts as ticked only when its select item is fully Checked. Unchecked, partially checked,
// and an item with no check state at all all give false.
bool ticked(TForm_DQECG &d, int row)
{
    return listOf(d)->item(row, TForm_DQECG::ColSelect)->checkState() == Qt::Checked;
}

// The search of a chosen directory, run by one tick of the search timer.
void scan(TForm_DQECG &d, const QString &root)
{
    // prepareSearch and show put the dialog into search mode and start its timers. The direct
    // Timer1Timer call then runs the search at once instead of waiting 3000 ms for the timer, so
    // the list or the resulting message is already there when scan returns.
    d.prepareSearch(root);
    d.show();
    d.Timer1Timer();
}

// DATE + "   HH:MM:SS" with the fixture's date format "yyyy/MM/dd", spelt out here.
QString dateTimeText(const QDateTime &t)
{
    // The separators come from the system helpers, so the expected text follows the machine the
    // tests run on. Year, month and day are zero-padded to 4, 2 and 2 digits, and each time field
    // to 2. Example: 12 March 2011 at 08:05:09 with '/' and ':' gives "2011/03/12   08:05:09".
    const QChar ds = systemDateSeparator();
    const QChar ts = systemTimeSeparator();
    const QDate d = t.date();
    const QTime h = t.time();
    return QStringLiteral("%1%2%3%4%5   %6%7%8%9%10")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(ds)
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(ds)
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(h.hour(), 2, 10, QLatin1Char('0'))
        .arg(ts)
        .arg(h.minute(), 2, 10, QLatin1Char('0'))
        .arg(ts)
        .arg(h.second(), 2, 10, QLatin1Char('0'));
}

// A click on a check box's box or caption, where the style takes clicks.
void clickCheckBox(QCheckBox *box)
{
    // Clicks the centre of the style's clickable rectangle for a check box with this text, not the
    // widget centre that QTest::mouseClick uses when no point is given. That rectangle depends on
    // the style and the caption, so the widget centre can fall outside it and leave the box
    // unchanged.
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    const QRect target = box->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, target.center());
}

QList<Messages::Shown> shownWith(QMessageBox::Icon icon)
{
    // Keeps, in their original order, only the recorded messages shown with the given icon. A scan
    // can record several kinds of message, and some tests count only the warnings.
    QList<Messages::Shown> out;
    for (const Messages::Shown &m : Messages::history())
        if (m.icon == icon)
            out << m;
    return out;
}

QString summaryLine(const QString &caption, int count)
{
    // Builds the expected summary block for a caption and a count, starting and ending with a
    // newline and wrapping the count in " ( " and " ) ". A caption "Added" with count 4 gives
    // "\nAdded ( 4 ) \n". A damaged-file summary appends further lines after this one.
    return QStringLiteral("\n") + caption + QStringLiteral(" ( ") + QString::number(count) + QStringLiteral(" ) \n");
}

} // namespace

// QtTest runs each private slot below as a test function, in declaration order. A slot ending in
// _data fills the data table of the slot with the same name minus that suffix. That slot then runs
// once per newRow, and QFETCH reads the columns of the current row.
class TstImportUi : public QObject
{
    Q_OBJECT

private slots:
    // Set once for the whole run, so message boxes are not left waiting for a person. Each shown
    // box is recorded in Messages::history(), and the tests read that history to check what a user
    // would have seen, with which icon and caption.
    void initTestCase() { Messages::setUnattended(true); }
    void init()
    {
        // init runs before every test function and every data row. Clearing the history lets
        // checks such as history().size() == 1 count only this test's messages.
        Messages::clearHistory();
        // Answerers set by earlier tests capture that test's locals by reference, so they are
        // dropped before the next test can invoke them.
        Messages::setAnswerer(nullptr);
    }

    // Each name_data slot declares columns and rows for the slot named without the suffix. Slots
    // without a data partner run once.
    void listTexts_data();
    void listTexts();
    void searchModeStartsBothTimers();
    void searchCanBeCancelled();
    void listFitsItsTexts_data();
    void listFitsItsTexts();
    void listShowsEveryColumn_data();
    void listShowsEveryColumn();
    void tickCommands();
    void sortClicks();
    void nothingTickedWarns();
    void answeringNoRegistersNothing();
    void readRegistersAndSummarises();
    void patientButtonFollowsTheTree();
    void recordWithoutPagesCannotBeTicked();
    void liveRecordIsSuperseded();
    void missingScpFileListsTheRecordsBefore();
    void badTypeDRecordLineShowsTheErrorLine();
    void noRecordsCloses_data();
    void noRecordsCloses();
    void badIndexNamesItsLine_data();
    void badIndexNamesItsLine();
    void damagedFileAsksBeforeImport_data();
    void damagedFileAsksBeforeImport();
    void givesUpAfter300Seconds();
    void scanKeepsTheWindowResponsive();
    void sourceDialogShow_data();
    void sourceDialogShow();
    void sourceDialogHeights();
    void sourceDialogListsOnlyTheIndex();
    void sourceDialogRefusesANonStorage();
    void sourceDialogAutomaticSearch();
    void sourceDialogKeysStartNoSearch_data();
    void sourceDialogKeysStartNoSearch();
    void searchPanelSaysWhatItReads_data();
    void searchPanelSaysWhatItReads();
    void scpToText();
    void importCommandChecks();
    void scratchDirectoryFailure_data();
    void scratchDirectoryFailure();
    void importThroughMainWindow_data();
    void importThroughMainWindow();
    void dialogsFindAllTheirKeys_data();
    void dialogsFindAllTheirKeys();
    void grabDialogs();
    void fullStorageTimings_data();
    void fullStorageTimings();
};

void TstImportUi::listTexts_data()
{
    // Columns: the family code (11 in the type B rows, 13 in the type D rows), the recorder mode,
    // the record length in seconds, the SpO2 flag and the result code. Then the expected texts:
    // time suffix, language key of the mode name, device letter, and language key of the result
    // text, which is empty where no result is expected.
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("spo2");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("modeKey");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("resultKey");
    // The time suffix is the length in 30-second pages: 30 s gives "   1", 150 s gives "   5", and
    // 600 s gives "   20". The SpO2 row appends "   SpO2". Only the 30-second rows, modes 1 and 2
    // here, expect a result text.
    QTest::newRow("type B 30 s") << 11 << 1 << 30 << 0 << 4 << "   1"
                                 << "CZLModeB1"
                                 << "B"
                                 << "Vpc_Type_30sAll4";
    QTest::newRow("type B continuous") << 11 << 5 << 150 << 0 << 4 << "   5"
                                       << "CZLModeB5"
                                       << "B"
                                       << "";
    QTest::newRow("type D three-lead 30 s") << 13 << 2 << 30 << 0 << 16 << "   1"
                                            << "CZLMode2"
                                            << "D"
                                            << "Vpc_Type_30sAll16";
    QTest::newRow("type D continuous SpO2") << 13 << 5 << 150 << 1 << 2 << "   5   SpO2"
                                            << "CZLMode5"
                                            << "D"
                                            << "";
    QTest::newRow("type D three-lead continuous") << 13 << 3 << 600 << 0 << 0 << "   20"
                                                  << "CZLMode3"
                                                  << "D"
                                                  << "";
}

void TstImportUi::listTexts()
{
    QFETCH(int, family);
    QFETCH(int, mode);
    QFETCH(int, seconds);
    QFETCH(int, spo2);
    QFETCH(int, result);
    QFETCH(QString, time);
    QFETCH(QString, modeKey);
    QFETCH(QString, device);
    QFETCH(QString, resultKey);
    // Default fixture: language 1, txt switch off, and the patient AB-12 registered. Only its
    // language pack is used here.
    Fixture f;
    RecordTableEntry e;
    e.number = 7;
    e.mode = mode;
    // The identification is 30 bytes padded with NUL bytes. The expected text "ID-7" shows that
    // recordListTexts drops the padding.
    e.identification = QByteArray("ID-7").leftJustified(30, '\0');
    e.start = QDateTime(QDate(2011, 3, 12), QTime(8, 5, 9));
    e.lengthSeconds = seconds;
    e.resultCode = result;
    e.heartRate = 72;
    e.family = family;
    e.spo2Flag = spo2;
    e.hasData = true;
    // The texts are built with the fixture's language pack and the same date format the fixture
    // set, so dateTimeText, which spells that format out, gives the matching start time.
    const RecordListTexts t =
        recordListTexts(e, static_cast<RecordFamily>(family), f.ctx->lang, QStringLiteral("yyyy/MM/dd"));
    QCOMPARE(t.number, QStringLiteral("7"));
    QCOMPARE(t.startTime, dateTimeText(e.start) + time);
    QCOMPARE(t.identification, QStringLiteral("ID-7"));
    QCOMPARE(t.modeName, f.lang(modeKey));
    QVERIFY(!t.modeName.isEmpty());
    QCOMPARE(t.device, device);
    QCOMPARE(t.heartRate, QStringLiteral("72"));
    QCOMPARE(t.result, resultKey.isEmpty() ? QString() : f.lang(resultKey));

    // A record whose files gave no page shows its number and mode only.
    e.hasData = false;
    // The same entry with hasData false keeps only its number and mode name. Start time, device,
    // heart rate and result must all come back empty.
    const RecordListTexts empty =
        recordListTexts(e, static_cast<RecordFamily>(family), f.ctx->lang, QStringLiteral("yyyy/MM/dd"));
    QCOMPARE(empty.number, QStringLiteral("7"));
    QCOMPARE(empty.modeName, f.lang(modeKey));
    QVERIFY(empty.startTime.isEmpty() && empty.device.isEmpty() && empty.heartRate.isEmpty() && empty.result.isEmpty());
}

void TstImportUi::searchModeStartsBothTimers()
{
    // The root gets all kStorageDirCount ECG_n directories and no readme.txt. prepareSearch alone,
    // without a Timer1Timer call, must leave the dialog in search mode.
    Fixture f;
    const QString root = f.storagePath(QStringLiteral("empty"));
    for (int n = 0; n < kStorageDirCount; ++n)
        QVERIFY(ensureDirectory(root + QStringLiteral("/ECG_%1").arg(n)));
    TForm_DQECG d(*f.ctx, f.host());
    d.prepareSearch(root);
    d.show();
    // Both timers are found by object name. Timer1 runs every 3000 ms and drives the search, since
    // scan calls its handler. Timer_DL runs every 5000 ms, which matches the 5-second steps that
    // givesUpAfter300Seconds counts.
    auto *timer1 = child<QTimer>(&d, "Timer1");
    auto *timerDl = child<QTimer>(&d, "Timer_DL");
    QVERIFY(timer1->isActive() && timerDl->isActive());
    QCOMPARE(timer1->interval(), 3000);
    QCOMPARE(timerDl->interval(), 5000);
    QVERIFY(d.isSearching());
    // In search mode only the download panel shows. The list panel, the bottom panel and the error
    // label stay hidden until a scan has results or an error.
    QVERIFY(child<QFrame>(&d, "Panel_download")->isVisible());
    QVERIFY(!child<QFrame>(&d, "Panel_list")->isVisible());
    QVERIFY(!child<QFrame>(&d, "Panel_bottom")->isVisible());
    QVERIFY(!child<QLabel>(&d, "lblError")->isVisible());
    // Label3 shows the readDirLab text, a line break, then the root in native separators, because
    // a folder was named rather than left empty.
    QCOMPARE(child<QLabel>(&d, "Label3")->text(),
             f.lang(QStringLiteral("readDirLab")) + QLatin1Char('\n') + QDir::toNativeSeparators(root));
    QCOMPARE(d.windowTitle(), f.lang(QStringLiteral("Form_DQECG"), QStringLiteral("Form_DQECG")));
    // Without a readme.txt the storage is not found: every tick moves the bar 10 steps and wraps.
    auto *bar = child<QProgressBar>(&d, "ProgressBar1");
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 0);
    // One tick moves the bar from 0 to 10. Nine more make ten ticks, and 10 × 10 = 100 reaches the
    // maximum, so the bar is expected back at 0 rather than full.
    d.Timer1Timer();
    QCOMPARE(bar->value(), 10);
    for (int i = 0; i < 9; ++i)
        d.Timer1Timer();
    QCOMPARE(bar->value(), 0);
    QVERIFY(d.isSearching() && child<QFrame>(&d, "Panel_download")->isVisible());
    QVERIFY(Messages::history().isEmpty());
    // Closing has to stop both timers, which the last check confirms.
    d.BitBtnExitClick();
    QVERIFY(!timer1->isActive() && !timerDl->isActive());
}

void TstImportUi::listShowsEveryColumn_data()
{
    // Three storages: type B with no version, type D "1.2" and type D "2.1". Only the "2.1"
    // storage is expected to list rows carrying the SpO2 flag.
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("version");
    QTest::newRow("type B") << 11 << QString();
    QTest::newRow("type D 1.2") << 13 << QStringLiteral("1.2");
    QTest::newRow("type D SpO2") << 13 << QStringLiteral("2.1");
}

void TstImportUi::listShowsEveryColumn()
{
    QFETCH(int, family);
    QFETCH(QString, version);
    Fixture f;
    // Six records of up to five pages each. When generation fails, storage.ok is false and
    // QVERIFY2 prints storage.error.
    const GeneratedStorage storage = f.makeStorage(storageOptions(static_cast<RecordFamily>(family), version, 6, 5));
    QVERIFY2(storage.ok, qPrintable(storage.error));
    TForm_DQECG d(*f.ctx, f.host());
    scan(d, storage.root);
    QVERIFY(Messages::history().isEmpty());
    QVERIFY(child<QFrame>(&d, "Panel_list")->isVisible());
    QVERIFY(child<QFrame>(&d, "Panel_bottom")->isVisible());
    QVERIFY(!child<QFrame>(&d, "Panel_download")->isVisible());
    QVERIFY(!child<QTimer>(&d, "Timer_DL")->isActive());
    QVERIFY(!child<QTimer>(&d, "Timer1")->isActive());
    // After a scan the bar's maximum is the last file number of the last generated record, so the
    // bar advances in file numbers, not records.
    QCOMPARE(child<QProgressBar>(&d, "ProgressBar1")->maximum(), static_cast<int>(storage.records.back().lastFile));

    const bool typeB = family == 11;
    QCOMPARE(listOf(d)->rowCount(), static_cast<int>(storage.records.size()));
    QCOMPARE(static_cast<int>(d.records().size()), listOf(d)->rowCount());
    bool sawSpo2 = false;
    bool sawFivePages = false;
    for (int row = 0; row < listOf(d)->rowCount(); ++row) {
        const auto &made = storage.records[static_cast<size_t>(row)];
        const RecordTableEntry &e = d.records()[static_cast<size_t>(row)];
        // Mode 1 rows are listed with one page whatever the generator wrote, and other modes with
        // the generated page count. With pages set to 5, at least one row must show 5, which
        // sawFivePages checks after the loop.
        const int pages = made.mode == 1 ? 1 : made.pages;
        QCOMPARE(cell(d, row, TForm_DQECG::ColSelect), QString::number(made.number));
        QString time = dateTimeText(e.start) + QStringLiteral("   ") + QString::number(pages);
        if (e.spo2Flag == 1) {
            time += QStringLiteral("   SpO2");
            sawSpo2 = true;
        }
        QCOMPARE(cell(d, row, TForm_DQECG::ColStartTime), time);
        sawFivePages = sawFivePages || pages == 5;
        // The case number column shows the entry's identification text. The next check requires it
        // to be empty for type B and filled for type D.
        QCOMPARE(cell(d, row, TForm_DQECG::ColCaseNo), e.identificationText());
        QCOMPARE(cell(d, row, TForm_DQECG::ColCaseNo).isEmpty(), typeB);
        // The mode name key is "CZLModeB" plus the mode for type B and "CZLMode" plus the mode for
        // type D, the same keys listTexts checks.
        const QString modeKey =
            (typeB ? QStringLiteral("CZLModeB") : QStringLiteral("CZLMode")) + QString::number(made.mode);
        QCOMPARE(cell(d, row, TForm_DQECG::ColMode), f.lang(modeKey));
        QCOMPARE(cell(d, row, TForm_DQECG::ColDevice), typeB ? QStringLiteral("B") : QStringLiteral("D"));
        QCOMPARE(cell(d, row, TForm_DQECG::ColHeartRate), QString::number(e.heartRate));
        QVERIFY(e.heartRate > 0);
        // Only modes 1 and 2 get a result text, looked up as "Vpc_Type_30sAll" followed by the
        // entry's result code. Every other mode leaves the column empty.
        const QString result = made.mode == 1 || made.mode == 2
                                   ? f.lang(QStringLiteral("Vpc_Type_30sAll") + QString::number(e.resultCode))
                                   : QString();
        QCOMPARE(cell(d, row, TForm_DQECG::ColResult), result);
        QVERIFY(!ticked(d, row));
        QCOMPARE(listOf(d)->item(row, TForm_DQECG::ColCaseNo)->textAlignment(), int(Qt::AlignCenter));
        QCOMPARE(listOf(d)->item(row, TForm_DQECG::ColMode)->textAlignment(), int(Qt::AlignCenter));
    }
    QVERIFY(sawFivePages);
    QCOMPARE(sawSpo2, version == QStringLiteral("2.1"));
    // The fixture's default language is 1, the value the listFitsItsTexts rows call Chinese, so
    // this heading is compared with its literal text.
    QCOMPARE(listOf(d)->horizontalHeaderItem(TForm_DQECG::ColStartTime)->text(), QStringLiteral("测量时间"));
    // The start time and case number columns are at least as wide as their texts.
    for (int column : {int(TForm_DQECG::ColStartTime), int(TForm_DQECG::ColCaseNo)})
        QVERIFY(listOf(d)->columnWidth(column) >=
                static_cast<QAbstractItemView *>(listOf(d))->sizeHintForColumn(column));
    // The start time column is at least 185 pixels wide, and the mode column exactly 85, the same
    // figures listFitsItsTexts treats as least widths.
    QCOMPARE(listOf(d)->columnWidth(TForm_DQECG::ColStartTime) >= 185, true);
    QCOMPARE(listOf(d)->columnWidth(TForm_DQECG::ColMode), 85);
    QVERIFY(!child<QCheckBox>(&d, "CheckBox1")->isChecked());
    // The footer reads two spaces, the lblTotal text, a space, then the record count, so six
    // records end in " 6".
    QCOMPARE(child<QLabel>(&d, "fcBar_List1")->text(), QStringLiteral("  ") + f.lang(QStringLiteral("lblTotal")) +
                                                           QStringLiteral(" ") +
                                                           QString::number(storage.records.size()));
    QCOMPARE(child<QLabel>(&d, "fcBar_List0")->text(), QStringLiteral("  ") + f.lang(QStringLiteral("listvHint")));
    // The patient labels show the host's selected patient, which the fixture sets to AB-12, Ann.
    QCOMPARE(child<QLabel>(&d, "lblIDVal")->text(), QStringLiteral("AB-12"));
    QCOMPARE(child<QLabel>(&d, "lblNameVal")->text(), QStringLiteral("Ann"));
    d.BitBtnExitClick();
}

void TstImportUi::searchCanBeCancelled()
{
    Fixture f;
    TForm_DQECG d(*f.ctx, f.host());
    // With an empty root the hint label shows the searchHint text and the cancel button is visible
    // with a caption.
    d.prepareSearch(QString());
    d.show();
    auto *cancel = child<QPushButton>(&d, "btnCancelSearch");
    auto *hint = child<QLabel>(&d, "lblSearchHint");
    QVERIFY(cancel->isVisible());
    QVERIFY(!cancel->text().isEmpty());
    QVERIFY(hint->isVisible());
    QVERIFY(!hint->text().isEmpty());
    QCOMPARE(hint->text(), f.ctx->text(QStringLiteral("searchHint")));
    // Cancelling hides the dialog and stops both timers.
    cancel->click();
    QVERIFY(!d.isVisible());
    QVERIFY(!child<QTimer>(&d, "Timer1")->isActive());
    QVERIFY(!child<QTimer>(&d, "Timer_DL")->isActive());
    // A folder chosen by hand needs no hint about the recorder.
    d.prepareSearch(f.temp.path());
    d.show();
    QVERIFY(!hint->isVisible());
    QVERIFY(cancel->isVisible());
    d.reject();
}

void TstImportUi::listFitsItsTexts_data()
{
    // Both languages crossed with both families. The dialog is resized to 1166 × 700 pixels, spelt
    // as 1366 − 200, before the scan fills the list.
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("family");
    QTest::newRow("English, type D") << 2 << 13;
    QTest::newRow("English, type B") << 2 << 11;
    QTest::newRow("Chinese, type D") << 1 << 13;
    QTest::newRow("Chinese, type B") << 1 << 11;
}

void TstImportUi::listFitsItsTexts()
{
    QFETCH(int, language);
    QFETCH(int, family);
    Fixture f({language, false, true});
    const GeneratedStorage storage = f.makeStorage(
        storageOptions(static_cast<RecordFamily>(family), family == 13 ? QStringLiteral("2.1") : QString(), 6, 5));
    QVERIFY2(storage.ok, qPrintable(storage.error));
    TForm_DQECG d(*f.ctx, f.host());
    d.resize(1366 - 200, 700);
    scan(d, storage.root);
    QTableWidget *list = listOf(d);
    QVERIFY(list->rowCount() > 0);
    // Both helper lists must be empty. Any entries are printed joined by " | ", so a failure names
    // the affected headings or cells.
    const QStringList headings = mirvale::test::cutHeadings(list->horizontalHeader());
    QVERIFY2(headings.isEmpty(), qPrintable(headings.join(QStringLiteral(" | "))));
    const QStringList cells = mirvale::test::cutCells(list, list->horizontalHeader());
    QVERIFY2(cells.isEmpty(), qPrintable(cells.join(QStringLiteral(" | "))));
    // The widths of the layout stay the least.
    const int least[] = {60, 185, 60, 85};
    for (int c = 0; c < 4; ++c)
        QVERIFY(list->columnWidth(c) >= least[c]);
    // The picture name carries language and family, so language 2 with family 13 gives
    // "/dqecg_list_en_13.png". It is saved under MIRVALE_BINARY_DIR, or the current directory when
    // that is unset.
    const QString name = QStringLiteral("/dqecg_list_%1_%2.png").arg(language == 2 ? "en" : "zh").arg(family);
    QVERIFY(d.grab().save(qEnvironmentVariable("MIRVALE_BINARY_DIR", QDir::currentPath()) + name));
}

void TstImportUi::tickCommands()
{
    Fixture f;
    // Five type B records of two pages each, all tickable.
    const GeneratedStorage storage = f.makeStorage(storageOptions(RecordFamily::TypeB, {}, 5, 2));
    QVERIFY(storage.ok);
    TForm_DQECG d(*f.ctx, f.host());
    scan(d, storage.root);
    QCOMPARE(listOf(d)->rowCount(), 5);
    // "选取" and "不选取" act on the highlighted lines.
    listOf(d)->selectRow(1);
    listOf(d)->selectionModel()->select(listOf(d)->model()->index(3, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    d.N_SelectClick();
    QCOMPARE(d.tickedNumbers(), (QList<int>{2, 4}));
    // selectRow(3) now highlights only row 3, so N_Unselect unticks record 4 and leaves record 2.
    listOf(d)->selectRow(3);
    d.N_UnselectClick();
    QCOMPARE(d.tickedNumbers(), (QList<int>{2}));
    // "选择全部" ticks and unticks every line.
    auto *all = child<QCheckBox>(&d, "CheckBox1");
    QCOMPARE(all->text(), QStringLiteral("选择全部"));
    // Each click toggles the box, and the dialog ticks or unticks every row to match: first all
    // five, then none.
    all->click();
    QCOMPARE(d.tickedNumbers(), (QList<int>{1, 2, 3, 4, 5}));
    all->click();
    QVERIFY(d.tickedNumbers().isEmpty());
    // A tick made in the list itself counts as well.
    listOf(d)->item(4, TForm_DQECG::ColSelect)->setCheckState(Qt::Checked);
    QCOMPARE(d.tickedNumbers(), (QList<int>{5}));
    // Both menu actions take their captions from the language keys of the same name.
    auto *menu = child<QAction>(&d, "N_Select");
    QCOMPARE(menu->text(), f.lang(QStringLiteral("N_Select")));
    QCOMPARE(child<QAction>(&d, "N_Unselect")->text(), f.lang(QStringLiteral("N_Unselect")));
    d.BitBtnExitClick();
}

void TstImportUi::sortClicks()
{
    Fixture f;
    // Twelve type B records of one page, all mode 1, so every row has data and a check box.
    StorageOptions o = storageOptions(RecordFamily::TypeB, {}, 12, 1);
    o.modes = {1};
    const GeneratedStorage storage = f.makeStorage(o);
    QVERIFY(storage.ok);
    TForm_DQECG d(*f.ctx, f.host());
    scan(d, storage.root);
    QCOMPARE(listOf(d)->rowCount(), 12);
    listOf(d)->item(2, TForm_DQECG::ColSelect)->setCheckState(Qt::Checked); // record 3
    // Case numbers that only a case-insensitive order puts in this order.
    const QStringList ids = {QStringLiteral("b"), QStringLiteral("A"), QStringLiteral("d"), QStringLiteral("C")};
    // Row r gets ids[r % 4] followed by r / 4, so rows 0 to 3 read b0, A0, d0, C0, rows 4 to 7 b1,
    // A1, d1, C1, and row 11 reads C2. A case-sensitive descending order would put every b before
    // every C, which the expected order rules out.
    for (int row = 0; row < 12; ++row)
        listOf(d)->item(row, TForm_DQECG::ColCaseNo)->setText(ids.at(row % 4) + QString::number(row / 4));

    QList<int> ascending;
    for (int n = 1; n <= 12; ++n)
        ascending << n;
    // The descending list is the ascending one reversed: 12, 11, ..., 1.
    QList<int> descending(ascending.rbegin(), ascending.rend());
    // The first click sorts descending, whole numbers (12 before 9), and every click reverses.
    d.RLView_JLColumnClick(TForm_DQECG::ColSelect);
    QCOMPARE(listedNumbers(d), descending);
    d.RLView_JLColumnClick(TForm_DQECG::ColSelect);
    QCOMPARE(listedNumbers(d), ascending);
    // Other headings do nothing, not even turning the direction.
    for (int column : {int(TForm_DQECG::ColStartTime), int(TForm_DQECG::ColMode), int(TForm_DQECG::ColResult)}) {
        // Clicks on the start time, mode and result headings keep the ascending order from the
        // previous click.
        d.RLView_JLColumnClick(column);
        QCOMPARE(listedNumbers(d), ascending);
    }
    // The first click on the case number heading sorts descending, which the expected list's
    // comparator (compare > 0, case-insensitive) spells out. That puts d2 first and A0 last, and
    // the next click brings A0 to the top.
    d.RLView_JLColumnClick(TForm_DQECG::ColCaseNo);
    QStringList caseNumbers;
    for (int row = 0; row < 12; ++row)
        caseNumbers << cell(d, row, TForm_DQECG::ColCaseNo);
    QStringList expected = caseNumbers;
    std::sort(expected.begin(), expected.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) > 0; });
    QCOMPARE(caseNumbers, expected);
    QCOMPARE(caseNumbers.first(), QStringLiteral("d2"));
    QCOMPARE(caseNumbers.last(), QStringLiteral("A0"));
    d.RLView_JLColumnClick(TForm_DQECG::ColCaseNo);
    QCOMPARE(cell(d, 0, TForm_DQECG::ColCaseNo), QStringLiteral("A0"));
    // Ticks travel with their lines; reading takes them in list order.
    QCOMPARE(d.tickedNumbers(), QList<int>{3});
    d.RLView_JLColumnClick(TForm_DQECG::ColSelect);
    QCOMPARE(listedNumbers(d), descending);
    // In the descending list 12, 11, ..., 1, record 3 sits at row 9.
    QVERIFY(ticked(d, 9));
    d.BitBtnExitClick();
}

void TstImportUi::nothingTickedWarns()
{
    Fixture f;
    const GeneratedStorage storage = f.makeStorage(storageOptions(RecordFamily::TypeB, {}, 2, 2));
    TForm_DQECG d(*f.ctx, f.host());
    scan(d, storage.root);
    // With nothing ticked, reading shows one warning with the sysWarn caption and SelRec text,
    // registers nothing, and leaves the dialog open.
    d.BitBtnReadClick();
    QCOMPARE(Messages::history().size(), 1);
    QCOMPARE(Messages::history().first().icon, QMessageBox::Warning);
    QCOMPARE(Messages::history().first().caption, f.lang(QStringLiteral("sysWarn")));
    QCOMPARE(Messages::history().first().text, f.lang(QStringLiteral("SelRec")));
    QVERIFY(f.rows().isEmpty());
    QVERIFY(d.isVisible());
    d.BitBtnExitClick();
}

void TstImportUi::answeringNoRegistersNothing()
{
    Fixture f;
    const GeneratedStorage storage = f.makeStorage(storageOptions(RecordFamily::TypeD, QStringLiteral("1.2"), 3, 2));
    TForm_DQECG d(*f.ctx, f.host());
    scan(d, storage.root);
    // All three rows ticked, then the confirming question answered No. Exactly one message is
    // recorded, no row is written, the tree is not rebuilt, and the reading panel never appears.
    child<QCheckBox>(&d, "CheckBox1")->click();
    Messages::setAnswerer([](const Messages::Shown &) { return QMessageBox::No; });
    d.BitBtnReadClick();
    QCOMPARE(Messages::history().size(), 1);
    QCOMPARE(Messages::history().first().icon, QMessageBox::Question);
    QVERIFY(f.rows().isEmpty());
    QCOMPARE(f.rebuilds, 0);
    QVERIFY(!child<QFrame>(&d, "Panel_read")->isVisible());
    d.BitBtnExitClick();
}

void TstImportUi::readRegistersAndSummarises()
{
    Fixture f;
    const GeneratedStorage storage = f.makeStorage(storageOptions(RecordFamily::TypeB, {}, 4, 3));
    QVERIFY(storage.ok);
    TForm_DQECG d(*f.ctx, f.host());
    scan(d, storage.root);
    QCOMPARE(listOf(d)->rowCount(), 4);
    child<QCheckBox>(&d, "CheckBox1")->click();

    // While the records are registered the reading panel shows and the window handles events.
    bool busyInBetween = false;
    bool panelShown = false;
    bool listDisabled = false;
    // A zero-delay single shot queued before the read can only run when the read lets the event
    // loop turn. It then sees the dialog mid-read: busy, reading panel visible, list and read
    // button disabled. If it ran after the read instead, busy would be false and the check would
    // fail.
    QTimer::singleShot(0, &d, [&] {
        busyInBetween = d.isBusy();
        panelShown = child<QFrame>(&d, "Panel_read")->isVisible();
        listDisabled = !listOf(d)->isEnabled() && !child<QPushButton>(&d, "BitBtnRead")->isEnabled();
    });
    d.BitBtnReadClick();
    QVERIFY(busyInBetween && panelShown && listDisabled);

    const QList<Messages::Shown> shown = Messages::history();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0].icon, QMessageBox::Question);
    QCOMPARE(shown[0].caption, f.lang(QStringLiteral("sysWarn")));
    // The question names the patient with the Form_Patient labels, a blank line, then readRecWarn
    // and the ticked count as " ( 4 )".
    QCOMPARE(shown[0].text,
             f.lang(QStringLiteral("Form_Patient"), QStringLiteral("lblID")) + QStringLiteral(" AB-12\n") +
                 f.lang(QStringLiteral("Form_Patient"), QStringLiteral("lblName")) + QStringLiteral(" Ann\n\n") +
                 f.lang(QStringLiteral("readRecWarn")) + QStringLiteral(" ( 4 )"));
    QCOMPARE(shown[1].icon, QMessageBox::Information);
    QCOMPARE(shown[1].caption, f.lang(QStringLiteral("sysInfo")));
    // The second message is the information summary: the lblDataAdd caption with 4 added.
    QCOMPARE(shown[1].text, summaryLine(f.lang(QStringLiteral("Form_DQECG"), QStringLiteral("lblDataAdd")), 4));

    // Rows numbered from 1, each with its record file byte for byte the scratch file.
    const QList<Row> rows = f.rows();
    QCOMPARE(rows.size(), 4);
    for (int i = 0; i < rows.size(); ++i) {
        const Row &r = rows[i];
        const RecordTableEntry &e = d.records()[static_cast<size_t>(i)];
        QCOMPARE(r.value(QStringLiteral("CureNo")).toInt(), i + 1);
        QCOMPARE(r.value(QStringLiteral("StarTime")).toString(), toDbText(e.start));
        QCOMPARE(r.value(QStringLiteral("ModeName")).toString(),
                 f.lang(QStringLiteral("CZLModeB") + QString::number(e.mode)));
        // TFileName is the start date as yyyyMMdd, a dash and the CureNo, so a record starting 12
        // March 2011 registered as number 1 gives "20110312-1".
        const QString tFileName =
            e.start.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("-") + QString::number(i + 1);
        QCOMPARE(r.value(QStringLiteral("TFileName")).toString(), tFileName);
        // The record's .dat file below the patient directory must equal, byte for byte, the
        // scratch .ECG file of the same record number.
        const QByteArray dat = fileBytes(f.dir.patientDir(QStringLiteral("AB-12")) + QLatin1Char('/') + tFileName +
                                         QStringLiteral(".dat"));
        QVERIFY(!dat.isEmpty());
        QCOMPARE(dat, fileBytes(f.scratchFile(e.number)));
    }
    // PBar_JL ends at 4 of 4, one step per registered record.
    auto *bar = child<QProgressBar>(&d, "PBar_JL");
    QCOMPARE(bar->maximum(), 4);
    QCOMPARE(bar->value(), 4);
    QVERIFY(!child<QFrame>(&d, "Panel_read")->isVisible());
    QVERIFY(listOf(d)->isEnabled() && child<QPushButton>(&d, "BitBtnRead")->isEnabled());
    // The tree is rebuilt with this patient selected again.
    QCOMPARE(f.rebuilds, 1);
    // The host's rebuildTree copied the kept patient into ctx->patient and set reselectRequest, as
    // the fixture's host does for a kept patient.
    QCOMPARE(f.ctx->patient.indexNo, 1);
    QVERIFY(!f.ctx->reselectRequest.isEmpty());

    // Reading the same records again adds nothing: only the present line.
    Messages::clearHistory();
    // A second read of the same four records asks again and summarises with lblExist and 4. No
    // rows are added, but the tree is rebuilt a second time.
    d.BitBtnReadClick();
    QCOMPARE(Messages::history().size(), 2);
    QCOMPARE(Messages::history()[1].text,
             summaryLine(f.lang(QStringLiteral("Form_DQECG"), QStringLiteral("lblExist")), 4));
    QCOMPARE(f.rows().size(), 4);
    QCOMPARE(f.rebuilds, 2);

    // Closing removes the scratch files and rebuilds the tree once more.
    d.BitBtnExitClick();
    // Closing hides the dialog, deletes scratch files 1 to 4, rebuilds the tree a third time, and
    // leaves the registered rows in place.
    QVERIFY(!d.isVisible());
    for (int n = 1; n <= 4; ++n)
        QVERIFY(!QFile::exists(f.scratchFile(n)));
    QCOMPARE(f.rebuilds, 3);
    QCOMPARE(f.rows().size(), 4);
}

void TstImportUi::patientButtonFollowsTheTree()
{
    Fixture f;
    // A second patient, index 2 with case CD-34, gets its row and its directory.
    const RegistrationPatient other{2, QStringLiteral("CD-34"), QStringLiteral("Bo")};
    f.addPatient(other);
    const GeneratedStorage storage = f.makeStorage(storageOptions(RecordFamily::TypeB, {}, 2, 2));
    ImportWindowHost host = f.host();
    int windowsShown = 0;
    // The patient window selects its patient in the tree; here it picks the other one.
    host.choosePatient = [&] {
        ++windowsShown;
        f.selected = other;
    };
    TForm_DQECG d(*f.ctx, host);
    scan(d, storage.root);
    QCOMPARE(child<QLabel>(&d, "lblIDVal")->text(), QStringLiteral("AB-12"));
    child<QPushButton>(&d, "SBtnUser")->click();
    QCOMPARE(windowsShown, 1);
    QCOMPARE(child<QLabel>(&d, "lblIDVal")->text(), QStringLiteral("CD-34"));
    QCOMPARE(child<QLabel>(&d, "lblNameVal")->text(), QStringLiteral("Bo"));
    child<QCheckBox>(&d, "CheckBox1")->click();
    d.BitBtnReadClick();
    // Records go to the patient shown when reading, not to the one shown at the scan: none under
    // index 1, two under index 2, and ctx->patient follows that patient.
    QVERIFY(f.rows(1).isEmpty());
    QCOMPARE(f.rows(2).size(), 2);
    QCOMPARE(f.ctx->patient.indexNo, 2);
    // The first row under CD-34 must hold the bytes of scratch file 1.
    QCOMPARE(fileBytes(f.dir.patientDir(QStringLiteral("CD-34")) + QLatin1Char('/') +
                       f.rows(2).first().value(QStringLiteral("TFileName")).toString() + QStringLiteral(".dat")),
             fileBytes(f.scratchFile(1)));

    // A patient window that leaves no patient selected: nothing can be registered.
    host.choosePatient = [&] { f.selected.reset(); };
    // A second dialog is built with the host whose choosePatient clears the selection. The button
    // then empties the patient labels.
    TForm_DQECG second(*f.ctx, host);
    scan(second, storage.root);
    child<QPushButton>(&second, "SBtnUser")->click();
    QVERIFY(child<QLabel>(&second, "lblIDVal")->text().isEmpty());
    child<QCheckBox>(&second, "CheckBox1")->click();
    Messages::clearHistory();
    // With no patient selected, reading shows only the selUser message and registers nothing, so
    // patient 2 keeps its two rows.
    second.BitBtnReadClick();
    QCOMPARE(Messages::history().size(), 1);
    QCOMPARE(Messages::history().first().text, f.lang(QStringLiteral("selUser")));
    QCOMPARE(f.rows(2).size(), 2);
    second.BitBtnExitClick();
    d.BitBtnExitClick();
}

void TstImportUi::recordWithoutPagesCannotBeTicked()
{
    Fixture f;
    // Three one-page mode 1 records. Record 2's first file is then rewritten.
    StorageOptions o = storageOptions(RecordFamily::TypeB, {}, 3, 1);
    o.modes = {1};
    const GeneratedStorage storage = f.makeStorage(o);
    QVERIFY(storage.ok);
    // Record 2 is one file of a measuring form the reader does not know: it has no pages.
    storagegen::ScpContent content = storage.records[1].files.front().content;
    // Only the form field changes. buildTypeBScp rebuilds the file from the generator's own
    // content, and the result overwrites that record's first file.
    content.form = 7;
    QVERIFY(writeBytes(storage.filePath(storage.records[1].firstFile), storagegen::buildTypeBScp(content)));
    TForm_DQECG d(*f.ctx, f.host());
    scan(d, storage.root);
    QCOMPARE(listedNumbers(d), (QList<int>{1, 2, 3}));
    // The row for record 2 is neither user-checkable nor carries any check-state data, and every
    // column from start time onward is empty.
    QTableWidgetItem *item = listOf(d)->item(1, TForm_DQECG::ColSelect);
    QVERIFY(!(item->flags() & Qt::ItemIsUserCheckable));
    QVERIFY(!item->data(Qt::CheckStateRole).isValid());
    for (int column = TForm_DQECG::ColStartTime; column < TForm_DQECG::ColumnCount; ++column)
        QVERIFY(cell(d, 1, column).isEmpty());
    // Ticking all, and unselecting then selecting over every highlighted row, both skip record 2.
    // Reading therefore registers two rows, and the summary says 2 added.
    child<QCheckBox>(&d, "CheckBox1")->click();
    QCOMPARE(d.tickedNumbers(), (QList<int>{1, 3}));
    listOf(d)->selectAll();
    d.N_UnselectClick();
    d.N_SelectClick();
    QCOMPARE(d.tickedNumbers(), (QList<int>{1, 3}));
    d.BitBtnReadClick();
    QCOMPARE(f.rows().size(), 2);
    QCOMPARE(Messages::history().last().text,
             summaryLine(f.lang(QStringLiteral("Form_DQECG"), QStringLiteral("lblDataAdd")), 2));
    d.BitBtnExitClick();
}

void TstImportUi::liveRecordIsSuperseded()
{
    Fixture f;
    StorageOptions o = storageOptions(RecordFamily::TypeB, {}, 2, 1);
    o.modes = {1};
    const GeneratedStorage storage = f.makeStorage(o);
    QVERIFY(storage.ok);
    TForm_DQECG d(*f.ctx, f.host());
    scan(d, storage.root);
    QCOMPARE(listOf(d)->rowCount(), 2);
    // A 30-second record received live earlier, with the start of record 1.
    CureRow live;
    // An existing CureInfo row for patient 1 with CureNo 1, record 1's start time, 30 seconds,
    // mode 1, RecordType 1, and a .dat file named live-1.
    live.IndexNo = 1;
    live.CureNo = 1;
    live.StarTime = d.records().front().start;
    live.CLTime = 30;
    live.Mode = 1;
    live.RecordType = 1;
    live.TFileName = QStringLiteral("live-1");
    QVERIFY(f.ctx->db().insert(schema::cureInfoTable(), live.toRow()));
    const QString liveFile = f.dir.patientDir(QStringLiteral("AB-12")) + QStringLiteral("/live-1.dat");
    QVERIFY(writeBytes(liveFile, "live"));
    child<QCheckBox>(&d, "CheckBox1")->click();
    // After reading both records, the summary counts both as added, both stored rows have
    // RecordType 0, and live-1.dat is gone from the patient directory.
    d.BitBtnReadClick();
    QCOMPARE(Messages::history().last().text,
             summaryLine(f.lang(QStringLiteral("Form_DQECG"), QStringLiteral("lblDataAdd")), 2));
    const QList<Row> rows = f.rows();
    QCOMPARE(rows.size(), 2);
    for (const Row &r : rows)
        QCOMPARE(r.value(QStringLiteral("RecordType")).toInt(), 0);
    QVERIFY(!QFile::exists(liveFile));
    d.BitBtnExitClick();
}

void TstImportUi::missingScpFileListsTheRecordsBefore()
{
    Fixture f;
    const GeneratedStorage storage = f.makeStorage(storageOptions(RecordFamily::TypeB, {}, 4, 3));
    QVERIFY(storage.ok);
    // Record 3's first file is deleted out of four records.
    QVERIFY(QFile::remove(storage.filePath(storage.records[2].firstFile)));
    TForm_DQECG d(*f.ctx, f.host());
    scan(d, storage.root);
    // The scan records one warning with the fileErr text and the sysWarn caption, and still lists
    // records 1 and 2.
    const QList<Messages::Shown> warnings = shownWith(QMessageBox::Warning);
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.first().text, f.lang(QStringLiteral("fileErr")));
    QCOMPARE(warnings.first().caption, f.lang(QStringLiteral("sysWarn")));
    QCOMPARE(listedNumbers(d), (QList<int>{1, 2}));
    QVERIFY(child<QFrame>(&d, "Panel_list")->isVisible());
    // Scratch files exist for records 1 and 2 only. Reading then registers two rows, and closing
    // deletes both scratch files.
    QVERIFY(QFile::exists(f.scratchFile(1)) && QFile::exists(f.scratchFile(2)));
    QVERIFY(!QFile::exists(f.scratchFile(3)));
    child<QCheckBox>(&d, "CheckBox1")->click();
    d.BitBtnReadClick();
    QCOMPARE(f.rows().size(), 2);
    d.BitBtnExitClick();
    QVERIFY(!QFile::exists(f.scratchFile(1)) && !QFile::exists(f.scratchFile(2)));
}

void TstImportUi::badTypeDRecordLineShowsTheErrorLine()
{
    Fixture f;
    const GeneratedStorage storage = f.makeStorage(storageOptions(RecordFamily::TypeD, QStringLiteral("1.2"), 4, 2));
    QVERIFY(storage.ok);
    const QString readme = storage.root + QStringLiteral("/readme.txt");
    // Splitting on '\n' leaves each line's '\r' at its end, so the replacement keeps its own "\r"
    // and joining with '\n' restores the line endings.
    QList<QByteArray> lines = fileBytes(readme).split('\n');
    for (QByteArray &line : lines)
        if (line.startsWith("3:"))
            line = "3:abc-def.scp\r";
    QVERIFY(writeBytes(readme, lines.join('\n')));
    TForm_DQECG d(*f.ctx, f.host());
    scan(d, storage.root);
    auto *error = child<QLabel>(&d, "lblError");
    QVERIFY(error->isVisible());
    // The error text is compared literally in English, whatever the fixture's language, and
    // reports that two records could not be read.
    QCOMPARE(error->text(),
             QStringLiteral(" i-1 = 2 , n = 4 , 2 records can not be read. Please contact the provider."));
    // Beside it, the index and the line (the fourth record line, after the two heading lines).
    int line = 0;
    // line ends up as the one-based number of the line starting with "3:".
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith("3:"))
            line = i + 1;
    auto *at = child<QLabel>(&d, "lblErrorAt");
    QVERIFY(at->isVisible());
    // idxWhere receives the native path of readme.txt first and the line number second.
    QCOMPARE(at->text(), f.lang(QStringLiteral("idxWhere")).arg(QDir::toNativeSeparators(readme)).arg(line));
    QCOMPARE(listedNumbers(d), (QList<int>{1, 2}));
    // No message box appears: the error stays in the window, and records 1 and 2 before the bad
    // line are listed.
    QVERIFY(Messages::history().isEmpty());
    d.BitBtnExitClick();
}

void TstImportUi::noRecordsCloses_data()
{
    // Each row gives the index bytes, the language key expected to name the place in the message,
    // and the line at fault, or 0 where that key takes only the path.
    QTest::addColumn<QByteArray>("index");
    QTest::addColumn<QString>("placeKey"); // how the message names the index
    QTest::addColumn<int>("line");
    QTest::newRow("type D without a record line")
        << QByteArray("ECG Recorder D\r\nVersion: 1.2\r\n") << "idxNoCount" << 0;
    QTest::newRow("type D with 0 records")
        << QByteArray("ECG Recorder D\r\nVersion: 1.2\r\nTotal record: 0\r\n") << "idxWhere" << 3;
    QTest::newRow("type B with 0 records")
        << QByteArray("Corvessa\r\nSN:\r\n1234\r\nTotal records: 0\r\nNo.         From          To\r\n")
        << "idxWhere" << 4;
    QTest::newRow("empty index") << QByteArray() << "idxEmpty" << 0;
}

void TstImportUi::noRecordsCloses()
{
    QFETCH(QByteArray, index);
    QFETCH(QString, placeKey);
    QFETCH(int, line);
    Fixture f;
    const QString root = f.storagePath();
    for (int n = 0; n < kStorageDirCount; ++n)
        QVERIFY(ensureDirectory(root + QStringLiteral("/ECG_%1").arg(n)));
    QVERIFY(writeBytes(root + QStringLiteral("/readme.txt"), index));
    TForm_DQECG d(*f.ctx, f.host());
    scan(d, root);
    QCOMPARE(Messages::history().size(), 1);
    // The window's own text, then the index file (and its line when one is at fault).
    QString place = f.lang(placeKey).arg(QDir::toNativeSeparators(root + QStringLiteral("/readme.txt")));
    // idxNoCount and idxEmpty take only the path, while idxWhere also takes the line. So the
    // second arg applies only when line > 0, as in the type D row with 0 records, where it is 3.
    if (line > 0)
        place = place.arg(line);
    QVERIFY(!f.lang(placeKey).isEmpty());
    // The message is the noRec text, a blank line, then the place text.
    QCOMPARE(Messages::history().first().text, f.lang(QStringLiteral("noRec")) + QStringLiteral("\n\n") + place);
    QCOMPARE(Messages::history().first().caption, f.lang(QStringLiteral("sysWarn")));
    // An index with no records closes the dialog, ends the search, and rebuilds the tree once.
    QVERIFY(!d.isVisible());
    QVERIFY(!d.isSearching());
    QCOMPARE(f.rebuilds, 1);
}

void TstImportUi::badIndexNamesItsLine_data()
{
    QTest::addColumn<QByteArray>("index");
    QTest::addColumn<int>("line");
    // Lines count from 1. In the type B row the bad record line "2 none" is the seventh. The count
    // lines are the second in the type B count row and the third in the type D count row.
    QTest::newRow("type B record line")
        << QByteArray("Corvessa\r\nSN:\r\n1234\r\nTotal records: 2\r\nNo.         From          To\r\n"
                      "1          1.scp       1.scp\r\n2 none\r\n")
        << 7;
    QTest::newRow("type B count") << QByteArray("Corvessa\r\nTotal records: x\r\n") << 2;
    QTest::newRow("type D count") << QByteArray("Recorder\r\nVersion: 1.2\r\nTotal record: ??\r\n1:0-0.scp\r\n") << 3;
}

void TstImportUi::badIndexNamesItsLine()
{
    // An index that cannot be used: the file error names readme.txt, then its path and line.
    QFETCH(QByteArray, index);
    QFETCH(int, line);
    Fixture f;
    const QString root = f.storagePath();
    for (int n = 0; n < kStorageDirCount; ++n)
        QVERIFY(ensureDirectory(root + QStringLiteral("/ECG_%1").arg(n)));
    const QString readme = root + QStringLiteral("/readme.txt");
    QVERIFY(writeBytes(readme, index));
    TForm_DQECG d(*f.ctx, f.host());
    // The log names the file and the line as well.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^") +
                                            QRegularExpression::escape(QStringLiteral("import: %1, line %2: ")
                                                                           .arg(QDir::toNativeSeparators(readme))
                                                                           .arg(line))));
    scan(d, root);
    QCOMPARE(Messages::history().size(), 1);
    // The message is fileErr, " readme.txt", a blank line, then idxWhere with path and line.
    QCOMPARE(Messages::history().first().text,
             f.lang(QStringLiteral("fileErr")) + QStringLiteral(" readme.txt\n\n") +
                 f.lang(QStringLiteral("idxWhere")).arg(QDir::toNativeSeparators(readme)).arg(line));
    QVERIFY(!d.isSearching());
}

void TstImportUi::damagedFileAsksBeforeImport_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("offsetKind"); // 0 a sample byte, 1 the rhythm section's CRC, 2 the file CRC
    QTest::addColumn<bool>("accept");
    // Three recorder kinds, three damaged places and two answers give 18 rows, named like "D 1.2:
    // section CRC, No".
    const struct
    {
        const char *name;
        int family;
        const char *version;
    } kinds[] = {{"B", 11, ""}, {"D 1.2", 13, "1.2"}, {"D SpO2", 13, "2.1"}};
    const char *where[] = {"sample byte", "section CRC", "file CRC"};
    for (const auto &k : kinds)
        for (int w = 0; w < 3; ++w)
            for (bool accept : {false, true})
                QTest::newRow(qPrintable(QStringLiteral("%1: %2, %3")
                                             .arg(QLatin1String(k.name), QLatin1String(where[w]),
                                                  accept ? QStringLiteral("Yes") : QStringLiteral("No"))))
                    << k.family << QString::fromLatin1(k.version) << w << accept;
}

void TstImportUi::damagedFileAsksBeforeImport()
{
    QFETCH(int, family);
    QFETCH(QString, version);
    QFETCH(int, offsetKind);
    QFETCH(bool, accept);
    Fixture f;
    StorageOptions o = storageOptions(RecordFamily(family), version, 3, 3);
    // Three records with modes 1, 5 and 1. Record 2, the mode 5 record, receives the damaged file.
    o.modes = {1, 5, 1};
    const GeneratedStorage storage = f.makeStorage(o);
    QVERIFY(storage.ok);
    // One byte of the last file of record 2 flipped.
    const auto &victim = storage.records[1].files.back();
    QByteArray bytes = victim.bytes;
    // scpOffsetsOf locates the rhythm section in the file's bytes, with true for type B. The
    // flipped byte is rhythm + 24 + 101 for the sample byte, the rhythm offset itself for the
    // section CRC, and offset 0 for the file CRC. XOR 0x01 changes only the lowest bit.
    const storagegen::ScpOffsets at = storagegen::scpOffsetsOf(bytes, family == 11);
    const qint64 offset = offsetKind == 0 ? at.rhythm + 24 + 101 : offsetKind == 1 ? at.rhythm : 0;
    bytes[offset] = char(bytes.at(offset) ^ 0x01);
    const QString victimPath = QDir::toNativeSeparators(storage.filePath(victim.number));
    QVERIFY(writeBytes(storage.filePath(victim.number), bytes));

    TForm_DQECG d(*f.ctx, f.host());
    scan(d, storage.root);
    QCOMPARE(listedNumbers(d), (QList<int>{1, 2, 3}));
    // Listing makes no check that asks the user. The damaged file is only questioned once reading
    // starts.
    QVERIFY(Messages::history().isEmpty()); // listing is not importing: nothing asked yet
    child<QCheckBox>(&d, "CheckBox1")->click();
    const QString ask = f.lang(QStringLiteral("crcAsk"));
    QVERIFY(!ask.isEmpty());
    // The answerer says No only to the crcAsk question and only in the No rows. Every other
    // question, including the usual confirmation, gets Yes.
    Messages::setAnswerer([&](const Messages::Shown &m) {
        return m.text.startsWith(ask) && !accept ? QMessageBox::No : QMessageBox::Yes;
    });
    const QString logged = accept ? QStringLiteral("import: damaged file, its record is imported as the user asked: ")
                                  : QStringLiteral("import: damaged file, its record is not imported: ");
    // The expected log line is the fixed prefix for the chosen answer, the native path, then any
    // text containing CRC and ending in "(record 2)".
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(logged + victimPath) +
                                                          QStringLiteral(": .*CRC.*\\(record 2\\)$")));
    d.BitBtnReadClick();

    const QList<Messages::Shown> shown = Messages::history();
    QCOMPARE(shown.size(), 3);
    // The usual question, then the one about the damaged file, naming it.
    QVERIFY(shown[0].text.contains(f.lang(QStringLiteral("readRecWarn"))));
    QCOMPARE(shown[1].icon, QMessageBox::Question);
    QCOMPARE(shown[1].caption, f.lang(QStringLiteral("sysWarn")));
    // The damaged-file question is crcAsk, a blank line, then the file's native path.
    QCOMPARE(shown[1].text, ask + QStringLiteral("\n\n") + victimPath);
    // The summary names the file under what was done with it.
    const QString caption = f.lang(accept ? QStringLiteral("crcTaken") : QStringLiteral("crcSkipped"));
    QVERIFY(!caption.isEmpty());
    // The summary is the lblDataAdd line with 3 or 2, then a line with crcTaken or crcSkipped,
    // then the path on its own line.
    QCOMPARE(shown[2].text,
             summaryLine(f.lang(QStringLiteral("Form_DQECG"), QStringLiteral("lblDataAdd")), accept ? 3 : 2) +
                 QStringLiteral("\n") + caption + QStringLiteral("\n") + victimPath + QStringLiteral("\n"));
    const QList<Row> rows = f.rows();
    QCOMPARE(rows.size(), accept ? 3 : 2);
    QList<QString> starts;
    for (const Row &r : rows)
        starts << r.value(QStringLiteral("StarTime")).toString();
    // Record 2's start time appears among the stored rows only when the damaged record was
    // accepted.
    QCOMPARE(starts.contains(toDbText(d.records()[1].start)), accept);
    d.BitBtnExitClick();
}

void TstImportUi::givesUpAfter300Seconds()
{
    Fixture f;
    // A storage without its index is never found.
    const QString root = f.storagePath();
    for (int n = 0; n < kStorageDirCount; ++n)
        QVERIFY(ensureDirectory(root + QStringLiteral("/ECG_%1").arg(n)));
    TForm_DQECG d(*f.ctx, f.host());
    d.prepareSearch(root);
    d.show();
    auto *count = child<QLabel>(&d, "lblCnt");
    QVERIFY(count->text().isEmpty());
    // Ticks 1 to 59 call Timer_DLTimer 59 times, 5 seconds each, so 295 s. Timer1Timer runs at
    // ticks 20 and 40, finds nothing, and must leave the count running.
    for (int tick = 1; tick < 60; ++tick) {
        d.Timer_DLTimer();
        if (tick % 20 == 0)
            d.Timer1Timer();
    }
    QCOMPARE(count->text(), QStringLiteral("295s"));
    QVERIFY(d.isVisible() && d.isSearching());
    QVERIFY(Messages::history().isEmpty());
    // The sixtieth tick reaches 300 s. It shows failConnect followed by " 300s" as a warning,
    // hides the dialog, stops both timers, and elapsedTicks reports 60.
    d.Timer_DLTimer();
    QCOMPARE(count->text(), QStringLiteral("300s"));
    QCOMPARE(Messages::history().size(), 1);
    QCOMPARE(Messages::history().first().icon, QMessageBox::Warning);
    QCOMPARE(Messages::history().first().caption, f.lang(QStringLiteral("sysWarn")));
    QCOMPARE(Messages::history().first().text, f.lang(QStringLiteral("failConnect")) + QStringLiteral(" 300s"));
    QVERIFY(!d.isVisible());
    QVERIFY(!child<QTimer>(&d, "Timer1")->isActive() && !child<QTimer>(&d, "Timer_DL")->isActive());
    QCOMPARE(d.elapsedTicks(), 60);
}

void TstImportUi::scanKeepsTheWindowResponsive()
{
    Fixture f;
    const GeneratedStorage storage = f.makeStorage(storageOptions(RecordFamily::TypeD, QStringLiteral("2.1"), 6, 4));
    QVERIFY(storage.ok);
    TForm_DQECG d(*f.ctx, f.host());
    auto *bar = child<QProgressBar>(&d, "ProgressBar1");
    auto *label3 = child<QLabel>(&d, "Label3");
    // A timer of the window fires between the files; at its third turn the user closes the
    // dialog, which waits until the scan has finished.
    int turnsWhileBusy = 0;
    int barValueSeen = 0;
    QString labelSeen;
    // A zero-interval timer whose context is the dialog fires whenever the scan lets events
    // through. It counts such turns only while the dialog reports busy.
    QTimer ticker;
    ticker.setInterval(0);
    connect(&ticker, &QTimer::timeout, &d, [&] {
        if (!d.isBusy())
            return;
        ++turnsWhileBusy;
        barValueSeen = std::max(barValueSeen, bar->value());
        // Label3 is sampled on the second busy turn and must show importLab, the text used while
        // the files are read.
        if (turnsWhileBusy == 2)
            labelSeen = label3->text();
        // reject on the third busy turn does not cut the scan short. turnsWhileBusy > 3 shows the
        // busy turns went on afterwards. The dialog then ends hidden, with no message, scratch
        // files 1 to 6 deleted, and the tree rebuilt once.
        if (turnsWhileBusy == 3)
            d.reject();
    });
    ticker.start();
    scan(d, storage.root);
    ticker.stop();
    QVERIFY(turnsWhileBusy > 3);
    QVERIFY(barValueSeen > 0);
    QCOMPARE(labelSeen, f.lang(QStringLiteral("importLab")));
    QVERIFY(!d.isVisible());
    QVERIFY(Messages::history().isEmpty());
    for (int n = 1; n <= 6; ++n)
        QVERIFY(!QFile::exists(f.scratchFile(n)));
    QCOMPARE(f.rebuilds, 1);
}

void TstImportUi::sourceDialogShow_data()
{
    QTest::addColumn<bool>("txt");
    QTest::newRow("txt off") << false;
    QTest::newRow("txt on") << true;
}

void TstImportUi::sourceDialogShow()
{
    QFETCH(bool, txt);
    // English language, the txt switch from the row, and the default patient. The txt switch alone
    // decides whether ScpToText is visible.
    Fixture f({2, txt, true});
    TForm_Download d(*f.ctx, f.host(), nullptr);
    d.show();
    auto *automatic = child<QCheckBox>(&d, "chkAuto");
    QVERIFY(automatic->isChecked());
    QCOMPARE(automatic->text(), f.lang(QStringLiteral("Form_Download"), QStringLiteral("chkAuto")));
    QCOMPARE(d.windowTitle(), f.lang(QStringLiteral("Form_Download"), QStringLiteral("Form_Download")));
    // OK, Cancel and ScpToText are compared as literal texts, not language keys.
    QCOMPARE(child<QPushButton>(&d, "BitBtn1")->text(), QStringLiteral("OK"));
    QCOMPARE(child<QPushButton>(&d, "BitBtn2")->text(), QStringLiteral("Cancel"));
    QCOMPARE(child<QPushButton>(&d, "btn_ScpToText")->text(), QStringLiteral("ScpToText"));
    QCOMPARE(child<QPushButton>(&d, "btn_ScpToText")->isVisible(), txt);
    // No button is pressed by Enter: a search starts only on OK itself.
    for (QPushButton *b : d.findChildren<QPushButton *>())
        QVERIFY2(!b->isDefault() && !b->autoDefault(), qPrintable(b->objectName()));
    // No read progress, count or directory text shows before anything has run.
    QVERIFY(!child<QProgressBar>(&d, "PBar_read")->isVisible());
    QVERIFY(child<QLabel>(&d, "lblCnt")->text().isEmpty() && child<QLabel>(&d, "lblDir")->text().isEmpty());
    // Each showing starts with automatic search ticked again.
    automatic->click();
    QVERIFY(!automatic->isChecked());
    d.BitBtn2Click();
    QVERIFY(!d.isVisible());
    d.show();
    QVERIFY(automatic->isChecked());
    d.reject();
}

void TstImportUi::sourceDialogHeights()
{
    Fixture f;
    TForm_Download d(*f.ctx, f.host(), nullptr);
    d.show();
    auto *top = child<QFrame>(&d, "Panel_top");
    auto *bottom = child<QFrame>(&d, "Panel_bottom");
    auto *folders = child<QFrame>(&d, "Panel_dir");
    // panels is the sum of the size hints of the top and bottom panels. With automatic search
    // ticked the height is panels + 40. With the folders shown it is panels + round(okWidth × 272
    // / 100), so an OK button 75 pixels wide adds 204.
    const int panels = top->sizeHint().height() + bottom->sizeHint().height();
    QVERIFY(!folders->isVisible());
    QCOMPARE(d.height(), panels + 40);
    child<QCheckBox>(&d, "chkAuto")->click();
    QVERIFY(folders->isVisible());
    const int okWidth = child<QPushButton>(&d, "BitBtn1")->width();
    QCOMPARE(d.height(), panels + static_cast<int>(std::lround(okWidth * 272 / 100.0)));
    // The folder tree keeps a minimum width of at least 10 pixels.
    QVERIFY(child<QWidget>(&d, "rstDir")->minimumWidth() >= 10);
    child<QCheckBox>(&d, "chkAuto")->click();
    QCOMPARE(d.height(), panels + 40);
    d.reject();
}

void TstImportUi::sourceDialogListsOnlyTheIndex()
{
    Fixture f;
    const QString root = f.storagePath(QStringLiteral("files"));
    QVERIFY(ensureDirectory(root + QStringLiteral("/ECG_0")));
    // Only the exact name readme.txt should be listed. README.TXT differs by case, notes.txt and
    // readme.txt.bak by name. On a case-insensitive file system the first two are one file, and
    // the count is still 1.
    for (const char *name : {"readme.txt", "README.TXT", "notes.txt", "readme.txt.bak"})
        QVERIFY(writeBytes(root + QLatin1Char('/') + QLatin1String(name), "x"));
    TForm_Download d(*f.ctx, f.host(), nullptr);
    d.show();
    child<QCheckBox>(&d, "chkAuto")->click();
    d.setSelectedDirectory(root);
    // selectedDirectory returns the path with a trailing slash.
    QCOMPARE(d.selectedDirectory(), root + QLatin1Char('/'));
    auto *list = child<QListView>(&d, "ShellListView1");
    auto *model = qobject_cast<QFileSystemModel *>(list->model());
    QVERIFY(model);
    // QTRY_COMPARE polls because QFileSystemModel fills its rows asynchronously.
    QTRY_COMPARE(model->rowCount(list->rootIndex()), 1);
    QCOMPARE(model->fileName(model->index(0, 0, list->rootIndex())), QStringLiteral("readme.txt"));
    QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    d.reject();
}

void TstImportUi::sourceDialogRefusesANonStorage()
{
    Fixture f;
    const QString root = f.storagePath(QStringLiteral("partial"));
    for (int n = 0; n < 3; ++n) // ECG_3 is missing
        QVERIFY(ensureDirectory(root + QStringLiteral("/ECG_%1").arg(n)));
    TForm_Download d(*f.ctx, f.host(), nullptr);
    d.show();
    child<QCheckBox>(&d, "chkAuto")->click();
    d.setSelectedDirectory(root);
    // OK on a folder that is not a storage shows the lblInfo information and keeps the dialog
    // open. Nothing is chosen and no automatic search runs.
    d.BitBtn1Click();
    QCOMPARE(Messages::history().size(), 1);
    QCOMPARE(Messages::history().first().icon, QMessageBox::Information);
    QCOMPARE(Messages::history().first().text, f.lang(QStringLiteral("Form_Download"), QStringLiteral("lblInfo")));
    QCOMPARE(Messages::history().first().caption, f.lang(QStringLiteral("sysInfo")));
    QVERIFY(d.isVisible());
    QVERIFY(d.chosenStorage().isEmpty());
    QCOMPARE(f.automaticSearches, 0);
    d.reject();
}

void TstImportUi::sourceDialogAutomaticSearch()
{
    Fixture f;
    TForm_Download d(*f.ctx, f.host(), nullptr);
    d.show();
    // With automatic search ticked, as every showing starts, OK calls the host's automaticSearch
    // once and closes without a message.
    d.BitBtn1Click();
    QCOMPARE(f.automaticSearches, 1);
    QVERIFY(!d.isVisible());
    QVERIFY(Messages::history().isEmpty());
}

void TstImportUi::sourceDialogKeysStartNoSearch_data()
{
    QTest::addColumn<bool>("automatic"); // false: a storage folder picked in the tree
    // Keys are stored as int so the row data stays a plain QTest column, and cast back to Qt::Key
    // when pressed.
    QTest::addColumn<int>("key");
    QTest::newRow("automatic, Space") << true << int(Qt::Key_Space);
    QTest::newRow("automatic, Return") << true << int(Qt::Key_Return);
    QTest::newRow("automatic, keypad Enter") << true << int(Qt::Key_Enter);
    QTest::newRow("folder, Return in the tree") << false << int(Qt::Key_Return);
    QTest::newRow("folder, Space in the tree") << false << int(Qt::Key_Space);
}

void TstImportUi::sourceDialogKeysStartNoSearch()
{
    QFETCH(bool, automatic);
    QFETCH(int, key);
    Fixture f;
    const GeneratedStorage storage = f.makeStorage(storageOptions(RecordFamily::TypeD, QStringLiteral("1.2"), 2, 1));
    QVERIFY(storage.ok);
    TForm_DQECG records(*f.ctx, f.host());
    // The record dialog is handed to the source dialog, while automatic search goes through the
    // host. searches counts the record dialog's runs, and f.automaticSearches counts the automatic
    // case.
    TForm_Download d(*f.ctx, f.host(), &records);
    auto *ok = child<QPushButton>(&d, "BitBtn1");
    auto *autoBox = child<QCheckBox>(&d, "chkAuto");
    auto *tree = child<QTreeView>(&d, "rstDir");
    int searches = 0; // the record dialog's runs and the automatic searches together
    // The dialog shown and set as a user sets it: automatic search, or the storage folder
    // clicked in the tree.
    auto openAs = [&] {
        d.show();
        // Waiting for activation makes the key go to the dialog's real focus widget, as a user's
        // keypress would.
        QVERIFY(QTest::qWaitForWindowActive(&d));
        QVERIFY(autoBox->isChecked());
        if (automatic)
            return;
        clickCheckBox(autoBox);
        QVERIFY(!autoBox->isChecked());
        d.setSelectedDirectory(storage.root);
        // QTRY waits until the tree has scrolled the current item into view, so the click lands on
        // that item and selects the folder.
        QTRY_VERIFY(tree->viewport()->rect().contains(tree->visualRect(tree->currentIndex()).center()));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(tree->currentIndex()).center());
        QCOMPARE(d.selectedDirectory(), storage.root + QLatin1Char('/'));
    };
    // The explicit command: OK clicked.
    auto clickOk = [&] {
        // The ModalStep is created before the click, so its zero-interval timer is already running
        // when the record dialog's exec() starts its own event loop. The step closes that dialog
        // so the click can return.
        ModalStep<TForm_DQECG> close([&](TForm_DQECG *r) {
            ++searches;
            r->BitBtnExitClick();
        });
        QTest::mouseClick(ok, Qt::LeftButton);
        // Exactly one of the two counters rises per OK. Both are then reset for the next showing.
        QCOMPARE(f.automaticSearches + searches, 1);
        QVERIFY(!d.isVisible());
        f.automaticSearches = 0;
        searches = 0;
    };

    // Opened twice: the second time after OK was the last button pressed.
    for (int showing = 1; showing <= 2; ++showing) {
        openAs();
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        QVERIFY2(focus != ok, qPrintable(QString::number(showing)));
        const QString chosenBefore = d.chosenStorage();
        {
            // Inside a block: if the key opens no record dialog, the ModalStep is destroyed at the
            // block's end, stopping its timer, and searches stays 0. qWait(20) lets any queued
            // reaction to the key run first.
            ModalStep<TForm_DQECG> close([&](TForm_DQECG *r) {
                ++searches;
                r->BitBtnExitClick();
            });
            QTest::keyClick(focus, static_cast<Qt::Key>(key));
            QTest::qWait(20);
        }
        QCOMPARE(f.automaticSearches, 0);
        QCOMPARE(searches, 0);
        QCOMPARE(d.chosenStorage(), chosenBefore);
        QVERIFY(d.isVisible());
        if (automatic && !autoBox->isChecked()) // Space ticked the box off: the user ticks it again
            clickCheckBox(autoBox);
        // OK is pressed at the end of each showing, so on the second showing the focus check shows
        // that OK did not keep focus.
        clickOk();
    }
    if (!automatic)
        QCOMPARE(d.chosenStorage(), storage.root + QLatin1Char('/'));
}

void TstImportUi::searchPanelSaysWhatItReads_data()
{
    QTest::addColumn<bool>("automatic"); // false: the storage folder chosen in the source dialog
    QTest::newRow("removable volumes") << true;
    QTest::newRow("chosen folder") << false;
}

void TstImportUi::searchPanelSaysWhatItReads()
{
    QFETCH(bool, automatic);
    Fixture f;
    const GeneratedStorage storage = f.makeStorage(storageOptions(RecordFamily::TypeD, QStringLiteral("1.2"), 2, 1));
    QVERIFY(storage.ok);
    // The whole chain from the main window: the TB_readDiskInfo action opens the source dialog,
    // the outer step sets automatic or folder and clicks OK, and the inner step reads the record
    // dialog's texts and cancels.
    TForm_Main window(*f.ctx);
    window.buildTree(TreeSelection::First);
    QString said;
    bool hintShown = true;
    ModalStep<TForm_Download> source([&](TForm_Download *d) {
        if (!automatic) {
            clickCheckBox(child<QCheckBox>(d, "chkAuto"));
            d->setSelectedDirectory(storage.root);
        }
        // The inner ModalStep starts while the source dialog's exec() is running, before OK is
        // clicked, so it catches the record dialog opened inside that nested event loop.
        ModalStep<TForm_DQECG> records([&](TForm_DQECG *r) {
            said = child<QLabel>(r, "Label3")->text();
            hintShown = child<QLabel>(r, "lblSearchHint")->isVisible();
            QTest::mouseClick(child<QPushButton>(r, "btnCancelSearch"), Qt::LeftButton);
        });
        QTest::mouseClick(child<QPushButton>(d, "BitBtn1"), Qt::LeftButton);
        QVERIFY(records.ran());
    });
    window.action(QStringLiteral("TB_readDiskInfo"))->trigger();
    QVERIFY(source.ran());
    if (automatic) {
        QCOMPARE(said, f.lang(QStringLiteral("searchLab")));
        QVERIFY(hintShown);
    } else {
        // A chosen folder shows readDirLab, a newline, and the cleaned native path without the
        // trailing slash that selectedDirectory adds.
        QCOMPARE(said, f.lang(QStringLiteral("readDirLab")) + QLatin1Char('\n') +
                           QDir::toNativeSeparators(QDir::cleanPath(storage.root)));
        QVERIFY(!said.contains(f.lang(QStringLiteral("searchLab"))));
        QVERIFY(!hintShown);
    }
}

void TstImportUi::scpToText()
{
    // Chinese language with the txt switch on, so the ScpToText button is shown.
    Fixture f({1, true, true});
    StorageOptions o = storageOptions(RecordFamily::TypeB, {}, 3, 2);
    o.modes = {1};
    const GeneratedStorage storage = f.makeStorage(o);
    QVERIFY(storage.ok);
    TForm_Download d(*f.ctx, f.host(), nullptr);
    d.show();
    auto *button = child<QPushButton>(&d, "btn_ScpToText");
    QVERIFY(button->isVisible());
    d.setSelectedDirectory(storage.root);
    bool disabledMeanwhile = false;
    // The answerer runs while the question is open: OK, Cancel and ScpToText must all be disabled
    // by then.
    Messages::setAnswerer([&](const Messages::Shown &) {
        disabledMeanwhile = !child<QPushButton>(&d, "BitBtn1")->isEnabled() &&
                            !child<QPushButton>(&d, "BitBtn2")->isEnabled() && !button->isEnabled();
        return QMessageBox::Yes;
    });
    button->click();
    QVERIFY(disabledMeanwhile);
    // The files are written off the window thread: the buttons stay off until the outcome.
    QVERIFY(!button->isEnabled());
    // QTRY waits for the second message, the outcome, which arrives once writing off the window
    // thread is done.
    QTRY_COMPARE(Messages::history().size(), 2);
    const QList<Messages::Shown> shown = Messages::history();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0].icon, QMessageBox::Question);
    // The question names the count and the device letter in fixed English: 3 files from the type B
    // storage.
    QCOMPARE(shown[0].text, QStringLiteral("Are sure to read the 3 SCP files (Device B) to textfiles ?"));
    QCOMPARE(shown[1].text, QStringLiteral("3 textfiles have been written to directory ") +
                                QDir::toNativeSeparators(f.dir.root() + QStringLiteral("/tempESK/txt_tmp")));
    for (int n = 1; n <= 3; ++n)
        QVERIFY(QFile::exists(f.dir.tempEsk() + QStringLiteral("/txt_tmp/test%1.txt").arg(n)));
    auto *bar = child<QProgressBar>(&d, "PBar_read");
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->maximum(), 3);
    QCOMPARE(bar->value(), 3);
    // The read bar reaches 3 of 3 and lblCnt shows "3". The buttons come back on, and no record is
    // registered.
    QCOMPARE(child<QLabel>(&d, "lblCnt")->text(), QStringLiteral("3"));
    QVERIFY(button->isEnabled() && child<QPushButton>(&d, "BitBtn1")->isEnabled());
    QVERIFY(f.rows().isEmpty());

    // A directory that is no storage.
    Messages::clearHistory();
    // The program directory is not a storage, so the button shows only the lblInfo text.
    d.setSelectedDirectory(f.dir.root());
    button->click();
    QCOMPARE(Messages::history().size(), 1);
    QCOMPARE(Messages::history().first().text, f.lang(QStringLiteral("Form_Download"), QStringLiteral("lblInfo")));

    // Closing the window while the files are written waits for them, then closes.
    Messages::clearHistory();
    d.setSelectedDirectory(storage.root);
    button->click();
    // Rejecting while files are being written leaves the dialog visible until writing ends, then
    // it closes. Both the question and the outcome appear, and the last file exists.
    d.reject();
    QVERIFY(d.isVisible());
    QTRY_VERIFY(!d.isVisible());
    QCOMPARE(Messages::history().size(), 2);
    QVERIFY(QFile::exists(f.dir.tempEsk() + QStringLiteral("/txt_tmp/test3.txt")));
}

void TstImportUi::importCommandChecks()
{
    {
        // Without patients.
        Fixture f({1, false, false});
        TForm_Main window(*f.ctx);
        window.buildTree(TreeSelection::First);
        window.TB_readDiskInfoClick();
        window.TB_ReadInfoClick();
        QCOMPARE(Messages::history().size(), 2);
        for (const Messages::Shown &m : Messages::history()) {
            QCOMPARE(m.icon, QMessageBox::Information);
            QCOMPARE(m.text, f.lang(QStringLiteral("creUser")));
            QCOMPARE(m.caption, f.lang(QStringLiteral("sysInfo")));
        }
    }
    Messages::clearHistory();
    Fixture f;
    CureRow record;
    record.IndexNo = 1;
    record.CureNo = 1;
    record.StarTime = QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5));
    record.CLTime = 30;
    record.Mode = 1;
    record.TFileName = QStringLiteral("20200102-1");
    // One stored record, so the patient node gets a record child once expanded.
    QVERIFY(f.ctx->db().insert(schema::cureInfoTable(), record.toRow()));
    TForm_Main window(*f.ctx);
    window.buildTree(TreeSelection::First);
    QTreeWidget *tree = window.tree();
    QCOMPARE(tree->topLevelItemCount(), 1);

    // Nothing selected.
    tree->setCurrentItem(nullptr);
    // With no current tree item, the command shows only selUser.
    window.TB_readDiskInfoClick();
    QCOMPARE(Messages::history().size(), 1);
    QCOMPARE(Messages::history().first().text, f.lang(QStringLiteral("selUser")));

    // A record node gives way to its patient; Temp and Tmpda are made afresh.
    QVERIFY(writeBytes(f.dir.temp() + QStringLiteral("/readme.txt"), "old"));
    // The stale readme.txt in Temp and scratch file 7 must be gone by the time the source dialog
    // is shown.
    QVERIFY(writeBytes(f.scratchFile(7), "old"));
    tree->topLevelItem(0)->setExpanded(true); // its record nodes are made when it opens
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    QVERIFY(TForm_Main::isRecordNode(tree->currentItem()));
    bool patientSelected = false;
    bool freshScratch = false;
    bool automaticTicked = false;
    // Inside the source dialog: the tree's current item has moved from the record node to its
    // patient, Temp and Tmpda are empty, and automatic search is ticked.
    ModalStep<TForm_Download> source([&](TForm_Download *d) {
        patientSelected = tree->currentItem() == tree->topLevelItem(0);
        freshScratch = QDir(f.dir.temp()).isEmpty() && QDir(f.dir.tmpda()).isEmpty();
        automaticTicked = child<QCheckBox>(d, "chkAuto")->isChecked();
        d->reject();
    });
    window.TB_readDiskInfoClick();
    QVERIFY(source.ran());
    QVERIFY(patientSelected && freshScratch && automaticTicked);

    // The automatic-search command opens the record dialog searching the removable volumes.
    QVERIFY(writeBytes(f.scratchFile(7), "old"));
    bool searching = false;
    // TB_ReadInfo opens the record dialog directly in search mode, with the download panel shown
    // and the scratch file just written already deleted.
    ModalStep<TForm_DQECG> record2([&](TForm_DQECG *d) {
        searching =
            d->isSearching() && child<QFrame>(d, "Panel_download")->isVisible() && !QFile::exists(f.scratchFile(7));
        d->BitBtnExitClick();
    });
    window.TB_ReadInfoClick();
    QVERIFY(record2.ran());
    QVERIFY(searching);
    // Closed while searching: the rebuilt tree still has the patient selected.
    QVERIFY(tree->currentItem() && tree->currentItem() == tree->topLevelItem(0));

    // OK in the source dialog with automatic search ticked runs the same command.
    bool searchingFromSource = false;
    // BitBtn1Click with automatic ticked leads, through the main window's own host, to the record
    // dialog in search mode, which the inner step catches and closes.
    ModalStep<TForm_Download> source2([&](TForm_Download *d) {
        ModalStep<TForm_DQECG> record3([&](TForm_DQECG *r) {
            searchingFromSource = r->isSearching();
            r->BitBtnExitClick();
        });
        d->BitBtn1Click();
        QVERIFY(record3.ran());
        QVERIFY(!d->isVisible());
    });
    window.TB_readDiskInfoClick();
    QVERIFY(source2.ran());
    QVERIFY(searchingFromSource);
    // Only the earlier selUser message is in the history. None of the later steps recorded a
    // message.
    QCOMPARE(Messages::history().size(), 1);
}

void TstImportUi::scratchDirectoryFailure_data()
{
    QTest::addColumn<bool>("automatic");
    // Each row gives the expected text around the Temp path: English words for Import and Chinese
    // words for automatic search.
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("import") << false << "Create "
                            << " fail！";
    QTest::newRow("automatic search") << true << "创建"
                                      << "失败！";
}

void TstImportUi::scratchDirectoryFailure()
{
    QFETCH(bool, automatic);
    QFETCH(QString, prefix);
    QFETCH(QString, suffix);
    QTemporaryDir temp;
    // The program directory is a file: nothing can be made below it.
    const QString notADirectory = temp.path() + QStringLiteral("/file");
    QVERIFY(writeBytes(notADirectory, "x"));
    AppContext ctx{ProgramDir(notADirectory)};
    // ImportDialogs gets a null parent and a default-constructed host. Only
    // renewScratchDirectories is exercised.
    ImportDialogs dialogs(ctx, nullptr, {});
    // It returns false and records one Critical message naming the Temp path below the program
    // directory.
    QVERIFY(!dialogs.renewScratchDirectories(automatic ? ImportDialogs::Command::AutomaticSearch
                                                       : ImportDialogs::Command::Import));
    QCOMPARE(Messages::history().size(), 1);
    QCOMPARE(Messages::history().first().icon, QMessageBox::Critical);
    QCOMPARE(Messages::history().first().text,
             prefix + QDir::toNativeSeparators(notADirectory + QStringLiteral("/Temp")) + suffix);
}

void TstImportUi::importThroughMainWindow_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("version");
    QTest::newRow("type B") << 11 << QString();
    QTest::newRow("type D 1.2") << 13 << QStringLiteral("1.2");
    QTest::newRow("type D SpO2") << 13 << QStringLiteral("2.1");
}

void TstImportUi::importThroughMainWindow()
{
    QFETCH(int, family);
    QFETCH(QString, version);
    Fixture f;
    const GeneratedStorage storage = f.makeStorage(storageOptions(static_cast<RecordFamily>(family), version, 5, 3));
    QVERIFY(storage.ok);
    const int count = static_cast<int>(storage.records.size());
    TForm_Main window(*f.ctx);
    window.buildTree(TreeSelection::First);
    const QString patientText = QStringLiteral("[AB-12] Ann");
    QCOMPARE(window.tree()->currentItem()->text(0), patientText);

    // One import as the user makes it: Import, a chosen directory, OK, the list, tick all, read.
    auto importOnce = [&](const QString &expectedSummary) {
        int listed = -1;
        QString summary;
        bool datFilesMatch = true;
        bool indexCopied = false;
        ModalStep<TForm_Download> source([&](TForm_Download *d) {
            child<QCheckBox>(d, "chkAuto")->click();
            d->setSelectedDirectory(storage.root);
            ModalStep<TForm_DQECG> records([&](TForm_DQECG *r) {
                // Before the search tick runs, the storage's readme.txt has already been copied
                // into Temp.
                indexCopied = fileBytes(f.dir.temp() + QStringLiteral("/readme.txt")) ==
                              fileBytes(storage.root + QStringLiteral("/readme.txt"));
                // Timer1Timer is called directly so the list is ready without waiting 3 seconds.
                r->Timer1Timer();
                listed = listOf(*r)->rowCount();
                child<QCheckBox>(r, "CheckBox1")->click();
                // The history is cleared first so that the last message after reading is the
                // summary.
                Messages::clearHistory();
                r->BitBtnReadClick();
                if (!Messages::history().isEmpty())
                    summary = Messages::history().last().text;
                // Every stored row's .dat is compared with the scratch file whose number is the
                // row's CureNo.
                for (const Row &row : f.rows())
                    datFilesMatch =
                        datFilesMatch &&
                        fileBytes(f.dir.patientDir(QStringLiteral("AB-12")) + QLatin1Char('/') +
                                  row.value(QStringLiteral("TFileName")).toString() + QStringLiteral(".dat")) ==
                            fileBytes(f.scratchFile(row.value(QStringLiteral("CureNo")).toInt()));
                r->BitBtnExitClick();
            });
            d->BitBtn1Click();
            QVERIFY(records.ran());
            QCOMPARE(d->chosenStorage(), storage.root + QLatin1Char('/'));
        });
        window.TB_readDiskInfoClick();
        QVERIFY(source.ran());
        QCOMPARE(listed, count);
        QCOMPARE(summary, expectedSummary);
        QVERIFY(datFilesMatch);
        QVERIFY(indexCopied);
    };

    importOnce(summaryLine(f.lang(QStringLiteral("Form_DQECG"), QStringLiteral("lblDataAdd")), count));
    // Later checks rely on the first import, so the test stops once it has failed.
    if (QTest::currentTestFailed())
        return;
    const QList<Row> rows = f.rows();
    QCOMPARE(rows.size(), count);
    for (int i = 0; i < count; ++i) {
        // DeviceType holds the family code, 11 or 13, and Mode the generated record's mode.
        QCOMPARE(rows[i].value(QStringLiteral("DeviceType")).toInt(), family);
        QCOMPARE(rows[i].value(QStringLiteral("Mode")).toInt(), storage.records[static_cast<size_t>(i)].mode);
    }
    // The tree holds the records under the patient, who is selected again.
    QTreeWidgetItem *patient = window.tree()->currentItem();
    QVERIFY(patient);
    QCOMPARE(patient->text(0), patientText);
    QCOMPARE(patient->childCount(), count);
    for (int n = 1; n <= count; ++n)
        QVERIFY(!QFile::exists(f.scratchFile(n)));

    // Importing again, with a record node selected: nothing is added, only the present line.
    window.tree()->setCurrentItem(patient->child(1));
    importOnce(summaryLine(f.lang(QStringLiteral("Form_DQECG"), QStringLiteral("lblExist")), count));
    QCOMPARE(f.rows().size(), count);
    QCOMPARE(window.tree()->currentItem()->text(0), patientText);
    QCOMPARE(window.tree()->currentItem()->childCount(), count);
}

void TstImportUi::dialogsFindAllTheirKeys_data()
{
    QTest::addColumn<int>("language");
    QTest::newRow("Chinese") << 1;
    QTest::newRow("English") << 2;
    QTest::newRow("traditional") << 3;
}

void TstImportUi::dialogsFindAllTheirKeys()
{
    QFETCH(int, language);
    Fixture f({language, true, true});
    const GeneratedStorage storage = f.makeStorage(storageOptions(RecordFamily::TypeD, QStringLiteral("2.1"), 5, 2));
    QStringList missing;
    // The observer receives section and key of every lookup the language pack cannot satisfy. It
    // is set before the dialogs are built, so their construction counts too, and reset afterwards
    // because it captures a local list.
    LanguagePack::setMissingKeyObserver(
        [&](const QString &s, const QString &k) { missing << s + QLatin1Char('/') + k; });
    {
        TForm_DQECG records(*f.ctx, f.host());
        TForm_Download source(*f.ctx, f.host(), &records);
        source.show();
        source.reject();
        scan(records, storage.root);
        child<QCheckBox>(&records, "CheckBox1")->click();
        records.BitBtnReadClick();
        records.BitBtnExitClick();
        records.prepareSearch(f.storagePath(QStringLiteral("nothing")));
        records.show();
        // Sixty Timer_DL ticks reach the 300-second give-up, so its message texts are looked up as
        // well.
        for (int i = 0; i < 60; ++i)
            records.Timer_DLTimer();
    }
    LanguagePack::setMissingKeyObserver(nullptr);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' '))));
    // Reading in the scan step registered all five records.
    QCOMPARE(f.rows().size(), 5);
}

void TstImportUi::grabDialogs()
{
    // Pictures of the dialogs for a look by eye: MIRVALE_GRAB_DIR names where they go.
    const QString out = qEnvironmentVariable("MIRVALE_GRAB_DIR");
    // Skipped unless MIRVALE_GRAB_DIR names a directory. This test writes pictures and checks only
    // that each save succeeds.
    if (out.isEmpty())
        QSKIP("MIRVALE_GRAB_DIR not set");
    QVERIFY(ensureDirectory(out));
    Fixture f({1, true, true});
    const GeneratedStorage storage = f.makeStorage(storageOptions(RecordFamily::TypeD, QStringLiteral("2.1"), 9, 4));
    TForm_DQECG records(*f.ctx, f.host());
    TForm_Download source(*f.ctx, f.host(), &records);
    source.show();
    QVERIFY(source.grab().save(out + QStringLiteral("/download_auto.png")));
    child<QCheckBox>(&source, "chkAuto")->click();
    source.setSelectedDirectory(storage.root);
    // The 200 ms wait gives the folder model time to fill before the picture.
    QTest::qWait(200); // let the folder model fill for the picture
    QVERIFY(source.grab().save(out + QStringLiteral("/download_folders.png")));
    source.reject();
    records.prepareSearch(storage.root);
    records.show();
    records.Timer_DLTimer();
    QVERIFY(records.grab().save(out + QStringLiteral("/dqecg_search.png")));
    records.Timer1Timer();
    // Rows 1 and 2 ticked and row 2 highlighted, so the list picture shows both states.
    listOf(records)->item(1, 0)->setCheckState(Qt::Checked);
    listOf(records)->item(2, 0)->setCheckState(Qt::Checked);
    listOf(records)->selectRow(2);
    QVERIFY(records.grab().save(out + QStringLiteral("/dqecg_list.png")));
    // The single shot grabs the dialog during the read, the same way readRegistersAndSummarises
    // looks inside it.
    QTimer::singleShot(0, &records, [&] { records.grab().save(out + QStringLiteral("/dqecg_reading.png")); });
    records.BitBtnReadClick();
    records.BitBtnExitClick();
}

void TstImportUi::fullStorageTimings_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("version");
    QTest::newRow("type B") << 11 << QString();
    QTest::newRow("type D 1.2") << 13 << QStringLiteral("1.2");
    QTest::newRow("type D SpO2") << 13 << QStringLiteral("2.1");
}

void TstImportUi::fullStorageTimings()
{
    // A measurement, not a check of speed: a full storage (every file number used) through
    // the record dialog, against the same scan without a window. MIRVALE_IMPORTUI_FULL=1.
    if (qEnvironmentVariableIntValue("MIRVALE_IMPORTUI_FULL") != 1)
        QSKIP("MIRVALE_IMPORTUI_FULL not set");
    QFETCH(int, family);
    QFETCH(QString, version);
    Fixture f;
    // Four records of 20 pages with fill set, so every file number is used. keepManifest false
    // asks the generator for less bookkeeping.
    StorageOptions o = storageOptions(static_cast<RecordFamily>(family), version, 4, 20);
    o.fill = true;
    o.keepManifest = false;
    QElapsedTimer clock;
    clock.start();
    const GeneratedStorage storage = f.makeStorage(o);
    QVERIFY2(storage.ok, qPrintable(storage.error));
    const qint64 generateMs = clock.restart();

    // Tmpda is removed and made again, so the plain scan starts from an empty scratch directory.
    QVERIFY(removeTree(f.dir.tmpda()) && ensureDirectory(f.dir.tmpda()));
    const ScanResult plain = runImportScan(f.dir, storage.root);
    const qint64 plainMs = clock.restart();
    QVERIFY(plain.status.ok());

    TForm_DQECG d(*f.ctx, f.host());
    d.prepareSearch(storage.root);
    d.show();
    int turns = 0;
    QTimer ticker;
    ticker.setInterval(0);
    // Counts event turns while busy: how often the dialog let events through during its scan and
    // registration.
    connect(&ticker, &QTimer::timeout, &d, [&] { turns += d.isBusy() ? 1 : 0; });
    ticker.start();
    clock.restart();
    d.Timer1Timer();
    const qint64 dialogScanMs = clock.restart();
    // The dialog lists as many records as the plain scan found usable, and registration writes
    // that many rows.
    QCOMPARE(static_cast<int>(d.records().size()), plain.read.usableRecords());
    child<QCheckBox>(&d, "CheckBox1")->click();
    clock.restart();
    d.BitBtnReadClick();
    const qint64 registerMs = clock.restart();
    ticker.stop();
    d.BitBtnExitClick();
    const qint64 closeMs = clock.elapsed();
    QCOMPARE(f.rows().size(), plain.read.usableRecords());
    // Results are printed with qInfo. No timing is compared against a limit.
    qInfo("%s: %d files, %d records (%lld bytes written by the generator in %lld ms)", QTest::currentDataTag(),
          storage.filesWritten, plain.read.usableRecords(), storage.bytesWritten, generateMs);
    qInfo("  scan without window %lld ms; dialog scan %lld ms; registration %lld ms; closing %lld ms; "
          "event turns while busy %d",
          plainMs, dialogScanMs, registerMs, closeMs, turns);
}

QTEST_MAIN(TstImportUi)
#include "tst_importui.moc"
