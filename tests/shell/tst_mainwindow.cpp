// The main window on a database of patients and records of every kind: the patient tree, the
// patient page and record list of a patient node, the description of a record node, moving up
// to the patient, the splitter rules, and a screenshot of the whole window.
#include "common/datetimes.h"
#include "records/recordqueries.h"
#include "settings/ui/messages.h"
#include "shell/ui/recordlisttab.h"
#include "shell/ui/tform_main.h"
#include "shell/ui/treeimages.h"
#include "shellfixture.h"
#include "windowtestutil.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

using namespace mirvale;
using namespace mirvale::test;

namespace {

// Builds a start time in March 2024 from the day, so the day must exist in March or QDate is
// invalid. Li Lei's records pass their CureNo as the day, so record n starts on n March at
// 09:15:00.
QDateTime at(int day, int hour = 9, int minute = 15, int second = 0)
{
    return QDateTime(QDate(2024, 3, day), QTime(hour, minute, second));
}

// Patients in Indexno order; by name they come as Chen Jing, Li Lei, Wang Fang, Zhou Min.
bool addPatientsAndRecords(ShellFixture &fx)
{
    // The fields run: index number, case ID, name, sex index, sex text, age, blood group, phone,
    // height, weight, note. The page test reads them back in that order. The && chain stops at the
    // first failed add and returns false, so prepare fails rather than leaving a half-filled
    // database.
    bool ok =
        fx.addPatient({1, "P-001", "Wang Fang", 1, "女", 52, "A", "13900000001", 160, 52, "allergic to iodine"}) &&
        fx.addPatient({2, "P-002", "Li Lei", 2, "男", 40, "AB", "13800000000", 175, 70, "follow-up in May"}) &&
        fx.addPatient({3, "P-003", "Chen Jing", 0, "", 33, "", "", {}, {}, ""}) &&
        fx.addPatient({4, "P-004", "Zhou Min", 1, "女", 61, "O", "", 158, "", ""});
    // Li Lei: one record of every family and mode, each newer than the one before.
    struct Kind
    {
        // deviceType is the family: 11 shows as "B" and 13 as "D" in the list and the description.
        // clTimeS is the length in seconds. spo2 1 adds "  S" to the tree text, recordType 1 marks
        // the live record ("  R"), and filter 1 shows as enhanced filtering.
        int deviceType, mode, clTimeS, spo2, recordType, filter;
    };
    // Entry n becomes CureNo n and starts on n March. The tree lists newest first, so entry 12 is
    // child 0 and entry 1 is child 11. For example, entry 8 {11, 5, 95, 0, 1, 1} is the live type
    // B record the tests reach as child 4.
    const Kind kinds[] = {{13, 1, 30, 1, 0, 0},  {13, 2, 30, 0, 0, 0}, {13, 3, 600, 0, 0, 0}, {13, 4, 30, 0, 0, 0},
                          {13, 5, 600, 1, 0, 0}, {11, 1, 30, 0, 0, 1}, {11, 3, 300, 0, 0, 0}, {11, 5, 95, 0, 1, 1},
                          {0, 1, 30, 0, 0, 0},   {12, 1, 30, 0, 0, 0}, {11, 2, 30, 0, 0, 0},  {11, 4, 30, 0, 0, 0}};
    int cureNo = 0;
    for (const Kind &k : kinds) {
        ++cureNo;
        // Patient index 2 is Li Lei; the start time, length, mode and family come from the entry,
        // and the remaining fields are set below.
        RecordRow r = recordRow(cureNo, 2, at(cureNo), k.clTimeS, k.mode, k.deviceType);
        r.spo2 = k.spo2;
        r.recordType = k.recordType;
        r.filterMode = k.filter;
        r.jhReNo = cureNo % 4;
        // Once one add fails, ok stays false and the && skips the rest.
        ok = ok && fx.addRecord(r);
    }
    // CureNos count per patient. Wang Fang (index 1) gets 1 and 2 on 20 and 21 March, and Chen
    // Jing (index 3) gets one mode-4 record on 22 March. Zhou Min gets none, which the tests use
    // for the empty record list and the missing expander.
    ok = ok && fx.addRecord(recordRow(1, 1, at(20, 8, 0), 30, 1)) &&
         fx.addRecord(recordRow(2, 1, at(21, 8, 0), 30, 1)) && fx.addRecord(recordRow(1, 3, at(22, 8, 0), 30, 4));
    return ok;
}

// Chinese texts, dates as dd/mm/yyyy, patients and records, a backup directory with files.
bool prepare(ShellFixture &fx, int language = LanguagePack::Chinese)
{
    // Each step returns false on failure so openPrepared can hand back null and the test stops at
    // its QVERIFY.
    if (!fx.start(language))
        return false;
    // Writes dd/MM/yyyy as the date format of the chosen language, so every expected tree and list
    // text below is day/month/year.
    if (!fx.setDateFormat(LanguagePack::fileNameOf(language), QStringLiteral("dd/MM/yyyy"), 2))
        return false;
    // The context read its date formats when it started, so they are read again here; without this
    // the window would keep showing the earlier format.
    fx.ctx->dates = fx.ctx->lang.loadDateFormats(fx.ctx->dates);
    // The backup directory gets a 2023 subdirectory, two backup files at its top, a .json beside
    // one of them and a text file. The browser must hide the .json and the text file, and the 2023
    // file appears only once that subdirectory is chosen.
    const QString backup = fx.ctx->dir.path(QStringLiteral("backup"));
    if (!ensureDirectory(backup + QStringLiteral("/2023")))
        return false;
    for (const char *name : {"devD_P-002_20240305.ESK", "devD_P-002_20240305.ESK.json", "devB_P-002_20240308.EMK",
                             "notes.txt", "2023/devD_P-001_20231102.ESK"}) {
        // Opening for writing creates an empty file, and QFile closes it when f leaves scope at
        // the end of each pass.
        QFile f(backup + QLatin1Char('/') + QLatin1String(name));
        if (!f.open(QIODevice::WriteOnly))
            return false;
    }
    // Stores the path, so the browser opens on this directory whenever a patient is opened.
    if (!fx.ctx->data->saveBackupDir(backup))
        return false;
    return addPatientsAndRecords(fx);
}

// Collects column 0 of the direct children in tree order; an unopened or empty node gives an empty
// list.
QStringList childTexts(const QTreeWidgetItem *node)
{
    QStringList texts;
    for (int i = 0; i < node->childCount(); ++i)
        texts << node->child(i)->text(0);
    return texts;
}

// Collects every column of one row, including hidden ones such as the trailing mode column of the
// record list.
QStringList rowTexts(const QTreeWidgetItem *row)
{
    QStringList texts;
    for (int c = 0; c < row->columnCount(); ++c)
        texts << row->text(c);
    return texts;
}

} // namespace

class TstMainWindow : public QObject
{
    Q_OBJECT

private:
    // The caller owns the window, so it is destroyed when the test function returns.
    std::unique_ptr<TForm_Main> open(ShellFixture &fx) { return showMainWindow(*fx.ctx); }

    // The prepared program directory in a shown window, after the first showing opened the
    // top patient (Chen Jing).
    std::unique_ptr<TForm_Main> openPrepared(ShellFixture &fx, int language = LanguagePack::Chinese)
    {
        // Any failed step returns null, which the calling test's QVERIFY(window) turns into a
        // failure.
        if (!prepare(fx, language))
            return nullptr;
        auto window = open(fx);
        // Chen Jing (index 3) sorts first by name, so the first showing opens her. Waiting up to 3
        // s for the context to say so means each test starts after that opening has finished, not
        // in the middle of it.
        if (!window || !QTest::qWaitFor([&] { return fx.ctx->patient.indexNo == 3; }, 3000))
            return nullptr;
        return window;
    }

private slots:
    // QtTest calls this once before the first test function, so every window opened later runs
    // with messages set unattended.
    void initTestCase() { Messages::setUnattended(true); }
    void emptyDatabaseShowsOnlyThePlaceholder();
    void treeShowsEveryKindOfRecord();
    void recordNodesAreMadeWhenTheBranchOpens();
    void unreadableDatabaseIsShownNotTakenForEmpty_data();
    void unreadableDatabaseIsShownNotTakenForEmpty();
    void reselectRules_data();
    void reselectRules();
    void patientNodeFillsPageAndRecordList();
    void patientWithoutRecords();
    void recordNodeWritesDescription();
    void movingUpToThePatient();
    void recordListTicking();
    void recordListExportTakesTickedElseClickedRow_data();
    void recordListExportTakesTickedElseClickedRow();
    void englishTexts();
    void splitterRules();
    void backupBrowserTakesThirtyPercent();
    void backupBrowserFollowsTheDirectoryTree();
    void everyImageIsDrawn();
    void screenshots();
};

void TstMainWindow::emptyDatabaseShowsOnlyThePlaceholder()
{
    ShellFixture fx;
    QVERIFY(fx.start(LanguagePack::Chinese));
    auto window = open(fx);
    QVERIFY(window);
    // Processes events for 50 ms so that whatever the first showing queued has run before the
    // checks.
    QTest::qWait(50);
    QCOMPARE(window->tree()->topLevelItemCount(), 0);
    auto *placeholder = child<QLabel>(window.get(), "Panel1");
    QVERIFY(placeholder);
    QVERIFY(placeholder->isVisible());
    QCOMPARE(placeholder->text(), QStringLiteral("请先建立用户..."));
    QVERIFY(!child<QStackedWidget>(window.get(), "PageControl1")->isVisible());
    QVERIFY(window->grab().save(screenshotDir() + QStringLiteral("/mainwindow_empty.png")));
}

void TstMainWindow::unreadableDatabaseIsShownNotTakenForEmpty_data()
{
    // One row per language: the message at the top of the tree must begin with that language's
    // caption.
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("caption");
    QTest::newRow("English") << int(LanguagePack::English) << "The patient list cannot be read from the database:";
    QTest::newRow("Chinese") << int(LanguagePack::Chinese) << "无法从数据库读取病人列表：";
}

void TstMainWindow::unreadableDatabaseIsShownNotTakenForEmpty()
{
    QFETCH(int, language);
    QFETCH(QString, caption);
    ShellFixture fx;
    auto window = openPrepared(fx, language);
    QVERIFY(window);
    // A record table that cannot be read: the tree says so instead of asking for a first patient.
    QVERIFY(fx.ctx->db().exec(QStringLiteral("ALTER TABLE CureInfo_Table RENAME TO CureInfo_gone")));
    // Confirms the rename alone makes the read fail, so what follows exercises the window's
    // failure path and not an empty result.
    QVERIFY(!loadPatientTree(fx.ctx->db()).hasValue());
    window->buildTree(TreeSelection::First);
    QTreeWidget *tree = window->tree();
    QCOMPARE(tree->topLevelItemCount(), 1);
    // On failure, QVERIFY2 prints the text the tree actually shows.
    QVERIFY2(tree->topLevelItem(0)->text(0).startsWith(caption), qPrintable(tree->topLevelItem(0)->text(0)));
    // The message carries the database error, which names the missing table.
    QVERIFY(tree->topLevelItem(0)->text(0).contains(QLatin1String("CureInfo_Table")));
    QVERIFY(!window->findChild<QLabel *>(QStringLiteral("Panel1"))->isVisible());
    // Nothing takes the message for a patient.
    QVERIFY(!window->patientTree()->currentPatient());
}

void TstMainWindow::treeShowsEveryKindOfRecord()
{
    ShellFixture fx;
    auto window = openPrepared(fx);
    QVERIFY(window);
    QTreeWidget *tree = window->tree();
    // Four patients, sorted by name, each shown as "[case ID] name".
    QCOMPARE(tree->topLevelItemCount(), 4);
    QStringList patients;
    for (int i = 0; i < 4; ++i)
        patients << tree->topLevelItem(i)->text(0);
    QCOMPARE(patients, (QStringList{"[P-003] Chen Jing", "[P-002] Li Lei", "[P-001] Wang Fang", "[P-004] Zhou Min"}));

    // Newest first, the user's date format, the page count, "  S" and "  R".
    QTreeWidgetItem *li = opened(tree->topLevelItem(1));
    const QStringList expected{
        "12/03/2024   09:15:00   1",  "11/03/2024   09:15:00   1",     "10/03/2024   09:15:00   1",
        "09/03/2024   09:15:00   1",  "08/03/2024   09:15:00   3  R",  "07/03/2024   09:15:00   10",
        "06/03/2024   09:15:00   1",  "05/03/2024   09:15:00   20  S", "04/03/2024   09:15:00   1",
        "03/03/2024   09:15:00   20", "02/03/2024   09:15:00   1",     "01/03/2024   09:15:00   1  S"};
    // The expected texts pass through withSystemSeparators, just as the tree's texts are made.
    QStringList expectedShown;
    for (const QString &text : expected)
        expectedShown << withSystemSeparators(text);
    QCOMPARE(childTexts(li), expectedShown);
    QCOMPARE(childTexts(opened(tree->topLevelItem(2))), (QStringList{withSystemSeparators("21/03/2024   08:00:00   1"),
                                                             withSystemSeparators("20/03/2024   08:00:00   1")}));
    // Zhou Min has no records, so opening her node makes no children.
    QCOMPARE(opened(tree->topLevelItem(3))->childCount(), 0);

    // Images by family and mode: B 4, B 2, family 12, family 0, B 5, B 3, B 1, D 5, D 4, D 3, D 2, D 1.
    QList<int> images;
    for (int i = 0; i < li->childCount(); ++i)
        images << TForm_Main::imageIndexOf(li->child(i));
    // Same family and mode share an image: B 4 and D 4 both give 12, B 2 and D 2 both give 10, and
    // family 0 mode 1 gives 16 like D 1. Family 12 mode 1 gives 3.
    QCOMPARE(images, (QList<int>{12, 10, 3, 16, 19, 17, 15, 20, 12, 18, 10, 16}));
    // The node data.
    const TuserFileRec live = TForm_Main::recordOf(li->child(4));
    QCOMPARE(live.CureNo, 8);
    QCOMPARE(live.IndexNo, 2);
    QCOMPARE(live.CaseID, QStringLiteral("P-002"));
    QCOMPARE(live.recordType(), 1);
    QCOMPARE(live.CLTime, 95);
    // patientOf reads the patient node's data; height is kept as text, so 175 comes back as "175".
    QCOMPARE(TForm_Main::patientOf(li).Height, QStringLiteral("175"));
    // The first showing selects the top node with the selected-patient image.
    QCOMPARE(tree->currentItem(), tree->topLevelItem(0));
    // Only the current patient node has the selected image; Li Lei's node keeps the plain one.
    QCOMPARE(TForm_Main::imageIndexOf(tree->topLevelItem(0)), int(ImagePatientSelected));
    QCOMPARE(TForm_Main::imageIndexOf(li), int(ImagePatient));
}

void TstMainWindow::recordNodesAreMadeWhenTheBranchOpens()
{
    ShellFixture fx;
    auto window = openPrepared(fx);
    QVERIFY(window);
    QTreeWidget *tree = window->tree();
    QTreeWidgetItem *li = patientNode(*window, QStringLiteral("P-002"));
    QTreeWidgetItem *zhou = patientNode(*window, QStringLiteral("P-004"));
    // Asks the model rather than childCount, because a patient node can show an expander before
    // any record nodes exist.
    const auto hasExpander = [&](QTreeWidgetItem *node) {
        return tree->model()->hasChildren(tree->model()->index(tree->indexOfTopLevelItem(node), 0));
    };
    // Not opened yet: the expander shows for a patient with records, none for one without.
    QCOMPARE(li->childCount(), 0);
    QVERIFY(hasExpander(li));
    QVERIFY(!hasExpander(zhou));
    // The save result is not checked; this picture is only for looking at.
    tree->grab().save(screenshotDir() + QStringLiteral("/tree_unopened.png"));
    // Opened as the user opens it: the records, newest first; opening again adds nothing.
    tree->expandItem(li);
    QCOMPARE(li->childCount(), 12);
    QCOMPARE(TForm_Main::recordOf(li->child(0)).StarTime, QDateTime(QDate(2024, 3, 12), QTime(9, 15)));
    // Collapsing and expanding again must not add a second set: the count stays at 12.
    tree->collapseItem(li);
    tree->expandItem(li);
    QCOMPARE(li->childCount(), 12);

    // The selected-patient picture follows the current node.
    QVERIFY(selectNode(*window, li));
    QCOMPARE(TForm_Main::imageIndexOf(li), int(ImagePatientSelected));
    QCOMPARE(TForm_Main::imageIndexOf(tree->topLevelItem(0)), int(ImagePatient));
    // Selecting a record under Li Lei moves the current node off the patient, so his node goes
    // back to the plain image.
    QVERIFY(selectNode(*window, li->child(1)));
    QCOMPARE(TForm_Main::imageIndexOf(li), int(ImagePatient));

    // Records that cannot be read when a branch opens: one node says why, nothing else is made.
    QTreeWidgetItem *wang = patientNode(*window, QStringLiteral("P-001"));
    QVERIFY(hasExpander(wang));
    QVERIFY(fx.ctx->db().exec(QStringLiteral("ALTER TABLE CureInfo_Table RENAME TO CureInfo_gone")));
    tree->expandItem(wang);
    QCOMPARE(wang->childCount(), 1);
    QVERIFY(!TForm_Main::isRecordNode(wang->child(0)));
    // The single node starts with the dbReadFail text and is not a record node, so nothing treats
    // it as data.
    QVERIFY(wang->child(0)->text(0).startsWith(fx.ctx->lang.text(QStringLiteral("dbReadFail"))));
    QVERIFY(wang->child(0)->text(0).contains(QLatin1String("CureInfo_Table")));
    // Li Lei's branch was filled before the rename and keeps its 12 nodes.
    QCOMPARE(li->childCount(), 12);
}

void TstMainWindow::reselectRules_data()
{
    // rule is a TreeSelection as int, request goes into reselectRequest, and current goes into the
    // open patient's indexNo before the rebuild.
    QTest::addColumn<int>("rule");
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("selected"); // empty: nothing selected
    QTest::newRow("first") << int(TreeSelection::First) << QString() << 2 << "[P-003] Chen Jing";
    QTest::newRow("last") << int(TreeSelection::Last) << QString() << 2 << "[P-004] Zhou Min";
    // Keep with a request selects the patient whose index is current (1, Wang Fang). Without a
    // request nothing is selected. Index 9 matches no patient, so nothing is selected either.
    QTest::newRow("keep with a request") << int(TreeSelection::Keep) << "import" << 1 << "[P-001] Wang Fang";
    QTest::newRow("keep without a request") << int(TreeSelection::Keep) << QString() << 1 << QString();
    QTest::newRow("keep, patient gone") << int(TreeSelection::Keep) << "import" << 9 << QString();
    QTest::newRow("current") << int(TreeSelection::Current) << QString() << 2 << "[P-002] Li Lei";
}

void TstMainWindow::reselectRules()
{
    QFETCH(int, rule);
    QFETCH(QString, request);
    QFETCH(int, current);
    QFETCH(QString, selected);
    ShellFixture fx;
    auto window = openPrepared(fx);
    QVERIFY(window);
    // buildTree reads these two context values, so they are set before it runs.
    fx.ctx->patient.indexNo = current;
    fx.ctx->reselectRequest = request;
    window->buildTree(static_cast<TreeSelection>(rule));
    QTreeWidgetItem *item = window->tree()->currentItem();
    // A missing current item compares as an empty string, matching the rows that expect no
    // selection.
    QCOMPARE(item ? item->text(0) : QString(), selected);
    if (item) {
        // The change event then opens the patient.
        QTRY_COMPARE(fx.ctx->patient.caseId, TForm_Main::patientOf(item).CaseID);
        QCOMPARE(TForm_Main::imageIndexOf(item), int(ImagePatientSelected));
    }
}

void TstMainWindow::patientNodeFillsPageAndRecordList()
{
    ShellFixture fx;
    auto window = openPrepared(fx);
    QVERIFY(window);
    QWidget *w = window.get();
    // Leaves state that opening a patient must reset: the select-all tick and the old description.
    child<QCheckBox>(w, "chkSelectAll")->setChecked(true);
    child<QPlainTextEdit>(w, "Memo_file")->setPlainText(QStringLiteral("old"));
    QTreeWidgetItem *li = opened(patientNode(*window, QStringLiteral("P-002")));
    QVERIFY(selectNode(*window, li));

    // The patient page.
    QCOMPARE(child<QLineEdit>(w, "Edit_ID")->text(), QStringLiteral("P-002"));
    QCOMPARE(child<QLineEdit>(w, "edit_Name")->text(), QStringLiteral("Li Lei"));
    // Sex index 2 of the patient row selects the combo entry whose text is "男".
    QCOMPARE(child<QComboBox>(w, "CB_Sex")->currentIndex(), 2);
    QCOMPARE(child<QComboBox>(w, "CB_Sex")->currentText(), QStringLiteral("男"));
    QCOMPARE(child<QLineEdit>(w, "Edit_Age")->text(), QStringLiteral("40"));
    QCOMPARE(child<QComboBox>(w, "CB_Blood")->currentText(), QStringLiteral("AB"));
    QCOMPARE(child<QLineEdit>(w, "Edit_Phone")->text(), QStringLiteral("13800000000"));
    QCOMPARE(child<QLineEdit>(w, "edit_Height")->text(), QStringLiteral("175"));
    QCOMPARE(child<QLineEdit>(w, "edit_Weight")->text(), QStringLiteral("70"));
    QCOMPARE(child<QPlainTextEdit>(w, "Memo_BZ")->toPlainText(), QStringLiteral("follow-up in May"));
    QCOMPARE(child<QLineEdit>(w, "Edit_index")->text(), QStringLiteral("2"));
    // The index number is loaded into the page but the field stays hidden.
    QVERIFY(child<QLineEdit>(w, "Edit_index")->isHidden());
    // 70 kg over 1.75 m squared is 22.857, shown with one decimal as 22.9.
    QCOMPARE(child<QLabel>(w, "lblBMI")->text(), QStringLiteral("BMI = 22.9"));
    QVERIFY(!child<QCheckBox>(w, "chkSelectAll")->isChecked());
    QVERIFY(child<QPlainTextEdit>(w, "Memo_file")->toPlainText().isEmpty());

    // The open patient, the page, the command state, the expanded node.
    QCOMPARE(fx.ctx->patient.indexNo, 2);
    QCOMPARE(fx.ctx->patient.caseId, QStringLiteral("P-002"));
    QCOMPARE(fx.ctx->patient.name, QStringLiteral("Li Lei"));
    QCOMPARE(fx.ctx->patient.sexText, QStringLiteral("男"));
    QCOMPARE(fx.ctx->patient.age, QStringLiteral("40"));
    // TabSheet1 is the patient page. On a patient node the record commands are off and creating a
    // patient stays on.
    QCOMPARE(child<QStackedWidget>(w, "PageControl1")->currentWidget()->objectName(), QStringLiteral("TabSheet1"));
    QVERIFY(li->isExpanded());
    QVERIFY(!window->action(QStringLiteral("TB_DelRec"))->isEnabled());
    QVERIFY(!window->action(QStringLiteral("N_PrintRec"))->isEnabled());
    QVERIFY(window->action(QStringLiteral("TB_CreatUser"))->isEnabled());

    // The record list: newest first, numbered, with tick boxes and twelve sub-items.
    QTreeWidget *list = child<QTreeWidget>(w, "RLView_JL");
    // Columns, as the rows show: number, record no., start time, mode, filter, live, device,
    // version, SpO2, HR, result, file name, then the hidden mode value.
    QCOMPARE(list->topLevelItemCount(), 12);
    // Row 0 is entry 12: family 11 shows "B", the file name is the start date plus the CureNo, and
    // the last column holds mode 4.
    QCOMPARE(rowTexts(list->topLevelItem(0)),
             (QStringList{"1", "12", withSystemSeparators("12/03/2024   09:15:00   1"), "单导30秒+心率趋势", "标准滤波",
                          "", "B", "2.21", "", "--", fx.ctx->text("Vpc_Type_30sAll0"), "20240312-12", "4"}));
    // Row 4 is entry 8: live "是", enhanced filtering, 95 s shown as three pages, mode 5.
    QCOMPARE(rowTexts(list->topLevelItem(4)),
             (QStringList{"5", "8", withSystemSeparators("08/03/2024   09:15:00   3"), "单导连续", "增强滤波", "是",
                          "B", "2.21", "", "--", "", "20240308-8", "5"}));
    // Row 11 is entry 1, type D with SpO2. Only the first ten columns are compared.
    QCOMPARE(rowTexts(list->topLevelItem(11)).mid(0, 10),
             (QStringList{"12", "1", withSystemSeparators("01/03/2024   09:15:00   1"), "单导30秒", "", "", "D", "2.21",
                          "是", "70"}));
    // Each row carries a tick box and starts unticked, since select-all was cleared above.
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QVERIFY(list->topLevelItem(i)->flags() & Qt::ItemIsUserCheckable);
        QCOMPARE(list->topLevelItem(i)->checkState(0), Qt::Unchecked);
    }
    QCOMPARE(list->headerItem()->text(1), QStringLiteral("记录号"));
    QCOMPARE(list->headerItem()->text(11), QStringLiteral("文件名"));
    // The mode column is hidden, but its text is still there, as rowTexts shows.
    QVERIFY(list->isColumnHidden(RecordListTab::ColMode));
    QVERIFY(child<QPushButton>(w, "BitBtnBackup")->isEnabled());
    QVERIFY(child<QPushButton>(w, "BitBtnDelete")->isEnabled());
    for (const char *name : {"N_Select", "N_Unselect", "N_Delete"})
        QVERIFY(child<QAction>(w, name)->isEnabled());
    QCOMPARE(child<QLabel>(w, "stBar_RLView1")->text(), QStringLiteral("  总数: 12"));
    QCOMPARE(child<QLabel>(w, "stBar_RLView0")->text(), QStringLiteral("  ") + fx.ctx->text("recListHint"));

    // The backup browser on the backup directory, showing only backup files.
    const QString backup = fx.ctx->dir.path(QStringLiteral("backup"));
    QCOMPARE(child<QLineEdit>(w, "edtBakDir")->text(), QDir::toNativeSeparators(backup));
    auto *files = child<QListView>(w, "ShellListView1");
    // QTRY because the browser's model fills in after the window opens.
    QTRY_COMPARE(files->model()->rowCount(files->rootIndex()), 2);
    QStringList names;
    for (int r = 0; r < 2; ++r)
        names << files->model()->index(r, 0, files->rootIndex()).data().toString();
    // Sorted, so the comparison does not depend on the model's order.
    names.sort();
    // Only the two top-level backup files are listed; the .json, the text file and the 2023
    // directory are left out.
    QCOMPARE(names, (QStringList{"devB_P-002_20240308.EMK", "devD_P-002_20240305.ESK"}));
}

void TstMainWindow::patientWithoutRecords()
{
    ShellFixture fx;
    auto window = openPrepared(fx);
    QVERIFY(window);
    QWidget *w = window.get();
    // Li Lei is opened first so the list has 12 rows, proving the next patient empties the list
    // rather than keeping stale rows.
    QVERIFY(selectNode(*window, patientNode(*window, QStringLiteral("P-002"))));
    QCOMPARE(child<QTreeWidget>(w, "RLView_JL")->topLevelItemCount(), 12);
    QVERIFY(selectNode(*window, patientNode(*window, QStringLiteral("P-004"))));
    QCOMPARE(child<QTreeWidget>(w, "RLView_JL")->topLevelItemCount(), 0);
    // With an empty list, the backup, delete and tick commands are all off.
    QVERIFY(!child<QPushButton>(w, "BitBtnBackup")->isEnabled());
    QVERIFY(!child<QPushButton>(w, "BitBtnDelete")->isEnabled());
    for (const char *name : {"N_Select", "N_Unselect", "N_Delete"})
        QVERIFY(!child<QAction>(w, name)->isEnabled());
    QCOMPARE(child<QLabel>(w, "stBar_RLView1")->text(), QStringLiteral("  总数: 0"));
    // Weight missing: no BMI.
    QCOMPARE(child<QLineEdit>(w, "edit_Height")->text(), QStringLiteral("158"));
    QCOMPARE(child<QLabel>(w, "lblBMI")->text(), QString());
    QCOMPARE(child<QComboBox>(w, "CB_Sex")->currentText(), QStringLiteral("女"));
}

void TstMainWindow::recordNodeWritesDescription()
{
    ShellFixture fx;
    auto window = openPrepared(fx);
    QVERIFY(window);
    QTreeWidgetItem *li = opened(patientNode(*window, QStringLiteral("P-002")));
    QVERIFY(selectNode(*window, li));
    QWidget *w = window.get();
    // The row count before a record is selected; selecting a record must leave the list unchanged.
    const int listRows = child<QTreeWidget>(w, "RLView_JL")->topLevelItemCount();

    QVERIFY(selectNode(*window, li->child(4))); // the type B live record
    // The description: patient, start time, 95 s written as "1 分 35 秒", mode, a blank line,
    // filter, the live line and the device line.
    const QString expected =
        QStringLiteral("[P-002] Li Lei\n测量时间: ") + withSystemSeparators(QStringLiteral("08/03/2024   09:15:00")) +
        QStringLiteral("\n记录时长: 1 分 35 秒\n测量模式: 单导连续\n\n滤波模式: 增强滤波\n实时接收的记录\n"
                       "设备型号: KV-12B / Varnel 7B");
    QCOMPARE(child<QPlainTextEdit>(w, "Memo_file")->toPlainText(), expected);
    // Record state; the record pages stay for the viewer.
    for (const char *name : {"TB_DelRec", "TB_PrintRec", "TB_PrintECG", "N_delRec", "N_PrintRec", "N_PrintECG"})
        QVERIFY2(window->action(QLatin1String(name))->isEnabled(), name);
    QVERIFY(!window->action(QStringLiteral("TB_DelUser"))->isEnabled());
    QVERIFY(!window->action(QStringLiteral("TB_FindUser"))->isEnabled());
    QCOMPARE(child<QTreeWidget>(w, "RLView_JL")->topLevelItemCount(), listRows);

    // Family 0 describes itself as type D.
    QVERIFY(selectNode(*window, li->child(3)));
    const QStringList lines = child<QPlainTextEdit>(w, "Memo_file")->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.last(), QStringLiteral("设备型号: KV-12D / Varnel 7D"));
    QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("血氧数据: 否"));
}

void TstMainWindow::movingUpToThePatient()
{
    ShellFixture fx;
    auto window = openPrepared(fx);
    QVERIFY(window);
    QTreeWidgetItem *li = opened(patientNode(*window, QStringLiteral("P-002")));
    // Child 2 is entry 10; Panel3 moves the current node up to its patient.
    QVERIFY(selectNode(*window, li->child(2)));
    child<QPushButton>(window.get(), "Panel3")->click();
    QCOMPARE(window->tree()->currentItem(), li);
    // QTRY because the record commands are switched off once the change of node has been handled.
    QTRY_VERIFY(!window->action(QStringLiteral("TB_DelRec"))->isEnabled());

    QVERIFY(selectNode(*window, li->child(0)));
    auto *pages = child<QTabWidget>(window.get(), "PageControl2");
    QCOMPARE(pages->currentIndex(), 0);
    // From a record node, TB_EcgInfo both moves to the patient and shows the record list page.
    window->action(QStringLiteral("TB_EcgInfo"))->trigger();
    QCOMPARE(window->tree()->currentItem(), li);
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("Tab_recList"));
    // The patient page's button does the same.
    pages->setCurrentIndex(0);
    child<QPushButton>(window.get(), "Button1")->click();
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("Tab_recList"));
}

void TstMainWindow::recordListTicking()
{
    ShellFixture fx;
    auto window = openPrepared(fx);
    QVERIFY(window);
    QVERIFY(selectNode(*window, patientNode(*window, QStringLiteral("P-002"))));
    RecordListTab *tab = window->recordList();
    QTreeWidget *list = tab->list();
    // Shows the record list page before ticking, as a user would see it.
    window->action(QStringLiteral("TB_EcgInfo"))->trigger();
    // Maps records to their CureNos in the order returned, so the comparisons also check row
    // order.
    auto cureNos = [](const std::vector<TuserFileRec> &records) {
        QList<int> numbers;
        for (const TuserFileRec &r : records)
            numbers << r.CureNo;
        return numbers;
    };
    auto *all = child<QCheckBox>(window.get(), "chkSelectAll");
    // The first click ticks all 12 rows; the second unticks them all.
    all->click();
    QCOMPARE(tab->checkedRecords().size(), size_t(12));
    all->click();
    QVERIFY(tab->checkedRecords().empty());
    // Highlights rows 0 and 2, which hold CureNos 12 and 10 (row r holds 12 - r).
    list->topLevelItem(0)->setSelected(true);
    list->topLevelItem(2)->setSelected(true);
    child<QAction>(window.get(), "N_Select")->trigger();
    QCOMPARE(cureNos(tab->checkedRecords()), (QList<int>{12, 10}));
    QCOMPARE(cureNos(tab->highlightedRecords()), (QList<int>{12, 10}));
    list->topLevelItem(2)->setSelected(false);
    // N_Unselect unticks only the still-highlighted row 0 (CureNo 12), so 10 stays ticked.
    child<QAction>(window.get(), "N_Unselect")->trigger();
    QCOMPARE(cureNos(tab->checkedRecords()), (QList<int>{10}));
}

void TstMainWindow::recordListExportTakesTickedElseClickedRow_data()
{
    // Rows of Li Lei's list, newest first: row r holds CureNo 12 - r.
    QTest::addColumn<QList<int>>("tickedRows");
    QTest::addColumn<int>("rightClickedRow"); // -1: the empty part of the list
    QTest::addColumn<QList<int>>("exported"); // empty: the "select a record" message instead
    // Ticked rows win over the right-clicked one, even when it is ticked. With nothing ticked,
    // right-clicking row 4 gives CureNo 8. Right-clicking beside the rows gives nothing.
    QTest::newRow("ticked rows, right-click on another") << QList<int>{0, 2} << 5 << QList<int>{12, 10};
    QTest::newRow("ticked rows, right-click on one of them") << QList<int>{1, 3} << 3 << QList<int>{11, 9};
    QTest::newRow("nothing ticked: the right-clicked row") << QList<int>{} << 4 << QList<int>{8};
    QTest::newRow("nothing ticked, right-click beside the rows") << QList<int>{} << -1 << QList<int>{};
}

void TstMainWindow::recordListExportTakesTickedElseClickedRow()
{
    QFETCH(QList<int>, tickedRows);
    QFETCH(int, rightClickedRow);
    QFETCH(QList<int>, exported);
    ShellFixture fx;
    auto window = openPrepared(fx, LanguagePack::English);
    QVERIFY(window);
    QVERIFY(selectNode(*window, patientNode(*window, QStringLiteral("P-002"))));
    window->action(QStringLiteral("TB_EcgInfo"))->trigger();
    QTreeWidget *list = window->recordList()->list();
    // The row rectangles used for the clicks are only meaningful once the list is shown.
    QTRY_VERIFY(list->isVisible());
    QCOMPARE(list->topLevelItemCount(), 12);
    // The hint under the list names Export among the pop-up commands.
    const QString hint = fx.ctx->text("recListHint");
    QVERIFY(hint.contains(QStringLiteral("export")));
    QCOMPARE(child<QLabel>(window.get(), "stBar_RLView0")->text(), QStringLiteral("  ") + hint);
    QCOMPARE(list->toolTip(), hint);

    // Ticked as a user ticks: a click on the row's first cell, then Space.
    for (const int row : tickedRows) {
        const QRect cell = list->visualRect(list->model()->index(row, RecordListTab::ColNumber));
        // The click lands near the right end of the row's first cell and Space toggles the tick.
        // The check after each row shows the pair left it ticked exactly once.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(cell.right() - 4, cell.center().y()));
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(list->topLevelItem(row)->checkState(RecordListTab::ColNumber), Qt::Checked);
    }
    // A right-click on the row (or below the last row) opens the pop-up menu there.
    const int lastBottom = list->visualItemRect(list->topLevelItem(11)).bottom();
    QPoint at(list->header()->sectionPosition(2) + 10, lastBottom + 20);
    if (rightClickedRow >= 0)
        at = QPoint(list->visualItemRect(list->topLevelItem(rightClickedRow)).left() + 200,
                    list->visualItemRect(list->topLevelItem(rightClickedRow)).center().y());
    QVERIFY(at.y() < list->viewport()->height());
    // QTest's press and release do not produce a context-menu event, so one is sent explicitly at
    // the same point.
    QTest::mousePress(list->viewport(), Qt::RightButton, {}, at);
    QTest::mouseRelease(list->viewport(), Qt::RightButton, {}, at);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &menuEvent);
    auto *menu = child<QMenu>(window.get(), "PopupMenu1");
    QTRY_VERIFY(menu->isVisible());

    // Export: the export window comes for records (closed here with Escape), else the message.
    QSignalSpy requested(window->recordList(), &RecordListTab::exportRequested);
    bool dialogSeen = false;
    // A modal export window would hold up the click until closed. The timer checks every 10 ms,
    // notes that a window came and closes it with Escape.
    QTimer closer;
    closer.setInterval(10);
    connect(&closer, &QTimer::timeout, &closer, [&] {
        if (QWidget *dialog = QApplication::activeModalWidget()) {
            dialogSeen = true;
            QTest::keyClick(dialog, Qt::Key_Escape);
        }
    });
    closer.start();
    // Clears the history so that only messages from the Export click are counted.
    Messages::clearHistory();
    QAction *exportItem = child<QAction>(window.get(), "N_Export");
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(exportItem).center());
    QTRY_COMPARE(requested.size(), 1);
    closer.stop();
    // The first argument of the first emission, read back as the CureNo list.
    QCOMPARE(requested.first().first().value<QList<int>>(), exported);
    QCOMPARE(dialogSeen, !exported.isEmpty());
    if (exported.isEmpty()) {
        QCOMPARE(Messages::history().size(), 1);
        QCOMPARE(Messages::history().first().text, fx.ctx->text("SelRec"));
    } else {
        QVERIFY(Messages::history().isEmpty());
    }
}

void TstMainWindow::englishTexts()
{
    ShellFixture fx;
    auto window = openPrepared(fx, LanguagePack::English);
    QVERIFY(window);
    QWidget *w = window.get();
    QTreeWidget *list = child<QTreeWidget>(w, "RLView_JL");
    QStringList headers;
    // Columns 1 to 11 only; column 0 (the running number) and the hidden mode column are skipped.
    for (int c = 1; c <= 11; ++c)
        headers << list->headerItem()->text(c);
    QCOMPARE(headers, (QStringList{"Record No.", "Start time", "Mode", "Filter", "Live", "Device", "Version", "SpO2",
                                   "HR", "Result", "File name"}));
    QCOMPARE(list->toolTip(), fx.ctx->text("recListHint"));
    QCOMPARE(child<QListView>(w, "ShellListView1")->toolTip(), fx.ctx->text("listvHint"));
    QCOMPARE(child<QAction>(w, "N_Select")->text(), QStringLiteral("Select"));
    QCOMPARE(child<QAction>(w, "N_Unselect")->text(), QStringLiteral("Unselect"));
    QCOMPARE(child<QAction>(w, "N_Delete")->text(), QStringLiteral("Delete"));
    QCOMPARE(child<QCheckBox>(w, "chkSelectAll")->text(), QStringLiteral("Select all"));
    QCOMPARE(child<QPushButton>(w, "BitBtnBackup")->text(), QStringLiteral("Back up"));
    QCOMPARE(child<QPushButton>(w, "SBtnPatiAll")->text(), QStringLiteral("Patient information"));
    QCOMPARE(child<QPushButton>(w, "Button1")->text(), QStringLiteral("View ECG records"));
    QCOMPARE(child<QLabel>(w, "lblHeight")->text(), QStringLiteral("Height (cm)"));
    QCOMPARE(child<QComboBox>(w, "CB_Sex")->itemText(2), QStringLiteral("Male"));
    QCOMPARE(child<QTabWidget>(w, "PageControl2")->tabText(1), QStringLiteral("ECG records"));
    // Chen Jing is open after the first showing, and her single record gives "Total: 1".
    QCOMPARE(child<QLabel>(w, "stBar_RLView1")->text(), QStringLiteral("  Total: 1"));

    QTreeWidgetItem *li = opened(patientNode(*window, QStringLiteral("P-002")));
    QVERIFY(selectNode(*window, li));
    QVERIFY(window->grab().save(screenshotDir() + QStringLiteral("/mainwindow_patient_en.png")));
    window->action(QStringLiteral("TB_EcgInfo"))->trigger();
    QVERIFY(selectNode(*window, li->child(0)));
    QVERIFY(window->grab().save(screenshotDir() + QStringLiteral("/mainwindow_records_en.png")));
}

void TstMainWindow::splitterRules()
{
    ShellFixture fx;
    auto window = openPrepared(fx);
    QVERIFY(window);
    auto *splitM = child<QSplitter>(window.get(), "Splitter_m");
    auto *left = child<QWidget>(window.get(), "Panel_UserEcg");
    // The left panel starts 241 px wide.
    QCOMPARE(left->width(), 241);
    // setSizes does not emit splitterMoved, so the signal is emitted by hand to run the window's
    // handler, and events are then processed.
    auto dragM = [&](int leftWidth) {
        const QList<int> sizes = splitM->sizes();
        const int total = sizes[0] + sizes[1];
        splitM->setSizes({leftWidth, total - leftWidth});
        emit splitM->splitterMoved(leftWidth, 1);
        QCoreApplication::processEvents();
    };
    // A 50 px left pane is widened to the 150 px minimum.
    dragM(50);
    QCOMPARE(splitM->sizes().at(0), 150);
    // Nearly the full width is cut back so that the right side keeps at least 150 px; a 10 px
    // range is allowed.
    dragM(window->width() - 20);
    QVERIFY(splitM->sizes().at(0) <= window->width() - 150);
    QVERIFY(splitM->sizes().at(0) >= window->width() - 160);
    dragM(300);
    QCOMPARE(splitM->sizes().at(0), 300);

    auto *splitUser = child<QSplitter>(window.get(), "Splitter_user");
    auto *info = child<QWidget>(window.get(), "Panel_ecgInfo");
    // The info panel is the second pane, so the moved position is the height left for the top
    // pane.
    auto dragUser = [&](int infoHeight) {
        const QList<int> sizes = splitUser->sizes();
        const int total = sizes[0] + sizes[1];
        splitUser->setSizes({total - infoHeight, infoHeight});
        emit splitUser->splitterMoved(total - infoHeight, 1);
        QCoreApplication::processEvents();
    };
    QCOMPARE(info->height(), 240);
    // A 20 px info panel is raised to 100 px, and a near-full one is cut so the top keeps at least
    // 100 px.
    dragUser(20);
    QCOMPARE(splitUser->sizes().at(1), 100);
    dragUser(left->height() - 20);
    QVERIFY(splitUser->sizes().at(1) <= left->height() - 100);
    dragUser(200);
    QCOMPARE(splitUser->sizes().at(1), 200);
}

void TstMainWindow::backupBrowserTakesThirtyPercent()
{
    ShellFixture fx;
    auto window = openPrepared(fx);
    QVERIFY(window);
    window->action(QStringLiteral("TB_EcgInfo"))->trigger();
    QWidget *tab = window->recordList();
    auto *dir = child<QWidget>(window.get(), "Panel_dir0");
    // The directory panel takes 30% of the tab's height, rounded half to even: a 605 px tab gives
    // 181.5, which rounds to 182.
    QTRY_COMPARE(dir->height(), int(roundHalfEven(tab->height() * 0.3)));
    // QTRY waits for the resize and the relayout to settle before the ratio is checked again.
    window->resize(1400, 900);
    QTRY_COMPARE(window->height(), 900);
    QTRY_COMPARE(dir->height(), int(roundHalfEven(tab->height() * 0.3)));
    QVERIFY(dir->height() > 200);
}

void TstMainWindow::backupBrowserFollowsTheDirectoryTree()
{
    ShellFixture fx;
    auto window = openPrepared(fx);
    QVERIFY(window);
    window->action(QStringLiteral("TB_EcgInfo"))->trigger();
    const QString backup = fx.ctx->dir.path(QStringLiteral("backup"));
    auto *tree = child<QTreeView>(window.get(), "STV_Dir");
    auto *bakDir = child<QLineEdit>(window.get(), "edtBakDir");
    // The backup directory is the tree's one top node, open on its subdirectory.
    QCOMPARE(tree->model()->rowCount(tree->rootIndex()), 1);
    const QModelIndex top = tree->model()->index(0, 0, tree->rootIndex());
    QCOMPARE(top.data().toString(), QStringLiteral("backup"));
    // The file system model fills in the background, and the proxy may re-map its rows meanwhile:
    // the indexes are looked up afresh each time.
    auto subdirectory = [&] {
        const QModelIndex backupNode = tree->model()->index(0, 0, tree->rootIndex());
        for (int r = 0; r < tree->model()->rowCount(backupNode); ++r)
            if (tree->model()->index(r, 0, backupNode).data().toString() == QLatin1String("2023"))
                return tree->model()->index(r, 0, backupNode);
        return QModelIndex();
    };
    // Waits until the background fill has added 2023.
    QTRY_VERIFY(subdirectory().isValid());
    const QModelIndex sub = subdirectory();
    // Before a choice, the edit shows the backup directory with no trailing separator.
    QCOMPARE(bakDir->text(), QDir::toNativeSeparators(backup));

    tree->setCurrentIndex(sub);
    // Choosing the subdirectory gives its native path with a trailing separator, both in the edit
    // and in the tab's backupDir.
    const QString chosen = QDir::toNativeSeparators(backup + QStringLiteral("/2023")) + QDir::separator();
    QCOMPARE(bakDir->text(), chosen);
    QCOMPARE(window->recordList()->backupDir(), chosen);
    auto *files = child<QListView>(window.get(), "ShellListView1");
    // Only the one file in 2023 is listed.
    QTRY_COMPARE(files->model()->rowCount(files->rootIndex()), 1);
    const QModelIndex file = files->model()->index(0, 0, files->rootIndex());
    QCOMPARE(file.data().toString(), QStringLiteral("devD_P-001_20231102.ESK"));
    files->setCurrentIndex(file);
    QCOMPARE(child<QLineEdit>(window.get(), "edtResFiles")->text(), QStringLiteral("devD_P-001_20231102.ESK"));

    // The next patient opens the browser on the directory chosen last.
    QVERIFY(selectNode(*window, patientNode(*window, QStringLiteral("P-001"))));
    QCOMPARE(bakDir->text(), QDir::toNativeSeparators(chosen));
    QVERIFY(child<QLineEdit>(window.get(), "edtResFiles")->text().isEmpty());
}

void TstMainWindow::everyImageIsDrawn()
{
    // Counts pixels with alpha above 128; a null image counts 0, so a missing icon fails the
    // checks.
    auto drawn = [](const QIcon &icon, int size) {
        const QImage image = icon.pixmap(size, size).toImage();
        if (image.isNull())
            return 0;
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                opaque += qAlpha(image.pixel(x, y)) > 128;
        return opaque;
    };
    // A tree image must have more than 40 such pixels out of 576 at 24×24, and a tool image more
    // than 60 out of 1024 at 32×32.
    for (int index : {0, 2, 3, 10, 12, 15, 16, 17, 18, 19, 20})
        QVERIFY2(drawn(treeImage(index), 24) > 40, qPrintable(QString::number(index)));
    // Walks every tool id from ToolReadDevice through ToolRestore.
    for (int tool = ToolReadDevice; tool <= ToolRestore; ++tool)
        QVERIFY2(drawn(toolImage(tool), 32) > 60, qPrintable(QString::number(tool)));
    // The record kinds look different from each other.
    QSet<QByteArray> looks;
    for (int index : {3, 10, 12, 15, 16, 17, 18, 19, 20}) {
        const QImage image = treeImage(index).pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
        looks.insert(QByteArray(reinterpret_cast<const char *>(image.constBits()), int(image.sizeInBytes())));
    }
    QCOMPARE(looks.size(), 9);
}

void TstMainWindow::screenshots()
{
    ShellFixture fx;
    auto window = openPrepared(fx);
    QVERIFY(window);
    // 1280×768 is the size the window opens at.
    QCOMPARE(window->size(), QSize(1280, 768));
    QTreeWidgetItem *li = opened(patientNode(*window, QStringLiteral("P-002")));
    QVERIFY(selectNode(*window, li));
    const QString dir = screenshotDir();
    QVERIFY(window->grab().save(dir + QStringLiteral("/mainwindow_patient.png")));
    window->action(QStringLiteral("TB_EcgInfo"))->trigger();
    auto *files = child<QListView>(window.get(), "ShellListView1");
    // Waits for the browser's two files before the record page is grabbed.
    QTRY_COMPARE(files->model()->rowCount(files->rootIndex()), 2);
    QVERIFY(selectNode(*window, li->child(4)));
    // Gives the newly selected record time to be painted before the grab.
    QTest::qWait(100);
    QVERIFY(window->grab().save(dir + QStringLiteral("/mainwindow_records.png")));
}

QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
