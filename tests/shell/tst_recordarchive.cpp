// Deleting, backing up and restoring records from the main window: the tree's record node, the
// ticked and the highlighted rows of the record list, and the backup browser's buttons.
#include "settings/ui/messages.h"
#include "shell/ui/recordlisttab.h"
#include "shellfixture.h"
#include "windowtestutil.h"

#include <QAction>
#include <QDir>
#include <QPushButton>
#include <QTreeWidget>

using namespace mirvale;
using namespace mirvale::test;

namespace {

// Drives a shown main window over a fixture database to check how records are deleted, backed up
// and restored. prepare builds one patient with four records and their data files. Each test then
// shows the window, selects a tree node, and presses the named buttons, actions or window methods.
// It reads the outcome back from the database, the patient directory, the tree and the message
// history kept by Messages. t0 is the base time: record n starts n hours after it.
const QDateTime t0(QDate(2011, 3, 12), QTime(8, 5, 9));

// Patient P-1 with four records (CureNo 1..4) and their files; patient P-2 without records.
bool prepare(ShellFixture &fx)
{
    PatientRow ann, bo;
    ann.indexNo = 1;
    ann.caseId = QStringLiteral("P-1");
    ann.name = QStringLiteral("Ann");
    bo.indexNo = 2;
    bo.caseId = QStringLiteral("P-2");
    bo.name = QStringLiteral("Bo");
    if (!fx.start(2) || !fx.addPatient(ann) || !fx.addPatient(bo))
        return false;
    for (const QString &id : {QStringLiteral("P-1"), QStringLiteral("P-2")})
        ensureDirectory(fx.ctx->dir.patientDir(id));
    for (int n = 1; n <= 4; ++n) {
        // Record n starts n hours after t0 and belongs to patient IndexNo 1. For example, CureNo 4
        // starts 2011-03-12 12:05:09, the time that reappears in the backup file name below.
        RecordRow r = recordRow(n, 1, t0.addSecs(3600 * n), 30 * n, 5);
        if (!fx.addRecord(r))
            return false;
        // The name is the start date plus the record number, for example 20110312-3.dat for record
        // 3, in P-1's directory, so every record has its own file for a delete to remove.
        QFile f(fx.ctx->dir.patientDir(QStringLiteral("P-1")) + r.start.toString(QStringLiteral("/yyyyMMdd-")) +
                QString::number(n) + QStringLiteral(".dat"));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        // Real single-lead pages, as many as the row counts: mode 5, type D, the start in the header.
        QByteArray block(10024, '\0');
        // The start is written byte by byte into the page header; the year needs two bytes, low
        // byte at 28 and high byte at 29.
        block[8] = char(r.start.time().second());
        block[12] = char(r.start.time().minute());
        block[16] = char(r.start.time().hour());
        block[20] = char(r.start.date().day());
        block[24] = char(r.start.date().month());
        block[28] = char(r.start.date().year() & 0xFF);
        block[29] = char(r.start.date().year() >> 8);
        block[54] = char(13);
        block[511] = char(5);
        // Record n gets n identical pages, so the four files differ in size.
        f.write(block.repeated(n));
    }
    return true;
}

// Collects the CureNo column of every row in the order given, so callers can compare whole ordered
// lists.
QList<int> cureNumbers(const QList<Row> &rows)
{
    QList<int> out;
    for (const Row &r : rows)
        out << r.value(QStringLiteral("CureNo")).toInt();
    return out;
}

// Reads the table directly instead of the window, so checks see what was stored; ascending CureNo
// keeps the expected lists simple.
QList<int> storedRecords(ShellFixture &fx, int indexNo)
{
    return cureNumbers(
        fx.ctx->db().rows(QStringLiteral("select CureNo from CureInfo_Table where IndexNo=:n order by CureNo"),
                          {{QStringLiteral("n"), indexNo}}));
}

} // namespace

class TstRecordArchive : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Runs before each test function. With no answerer set, the unattended questions let the
        // deletes below go ahead, and each test starts with an empty history.
        Messages::setUnattended(true);
        Messages::setAnswerer(nullptr);
        Messages::clearHistory();
    }
    void deleteTickedThenHighlighted();
    void deleteFromTheTree();
    void backupAndRestore();
};

void TstRecordArchive::deleteTickedThenHighlighted()
{
    ShellFixture fx;
    QVERIFY(prepare(fx));
    auto window = showMainWindow(*fx.ctx);
    QVERIFY(window);
    QVERIFY(selectNode(*window, patientNode(*window, QStringLiteral("P-1"))));
    QTreeWidget *list = window->recordList()->list();
    QCOMPARE(list->topLevelItemCount(), 4);
    // Nothing ticked: SelRec, nothing changes.
    Messages::clearHistory();
    // With nothing ticked the button only warns, even though the list holds four rows.
    child<QPushButton>(window.get(), "BitBtnDelete")->click();
    QCOMPARE(Messages::history().size(), 1);
    QCOMPARE(Messages::history().first().text, fx.ctx->lang.text(QStringLiteral("SelRec")));
    QCOMPARE(storedRecords(fx, 1).size(), 4);
    // Rows are newest first: CureNo 4, 3, 2, 1. Tick three, highlight the fourth.
    for (int i = 0; i < 3; ++i)
        list->topLevelItem(i)->setCheckState(RecordListTab::ColNumber, Qt::Checked);
    list->topLevelItem(3)->setSelected(true);
    // Ticked rows win over the highlighted one: only CureNo 4, 3 and 2 go. The count in the
    // warning and the single record 1 left both show this.
    child<QPushButton>(window.get(), "BitBtnDelete")->click();
    QCOMPARE(Messages::history().last().text,
             fx.ctx->lang.text(QStringLiteral("delRecWarn")) + QStringLiteral(" ( 3 )"));
    QCOMPARE(storedRecords(fx, 1), (QList<int>{1}));
    // The data files go with the rows, leaving only record 1's file.
    QCOMPARE(QDir(fx.ctx->dir.patientDir(QStringLiteral("P-1"))).entryList(QDir::Files).size(), 1);
    // The tree was rebuilt with the same patient selected; the list shows what is left.
    QTRY_COMPARE(TForm_Main::patientOf(window->tree()->currentItem()).CaseID, QStringLiteral("P-1"));
    QTRY_COMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(patientNode(*window, QStringLiteral("P-1"))->childCount(), 1);

    // The pop-up item takes the highlighted rows only; "No" keeps them.
    Messages::setAnswerer([](const Messages::Shown &) { return QMessageBox::No; });
    list->topLevelItem(0)->setSelected(true);
    child<QAction>(window.get(), "N_Delete")->trigger();
    QCOMPARE(Messages::history().last().text,
             fx.ctx->lang.text(QStringLiteral("delRecWarn")) + QStringLiteral(" ( 1 )"));
    QCOMPARE(storedRecords(fx, 1), (QList<int>{1}));
    Messages::setAnswerer(nullptr);
    // Without an answerer the same action deletes the last record.
    child<QAction>(window.get(), "N_Delete")->trigger();
    QCOMPARE(storedRecords(fx, 1), QList<int>{});
    // The number column keeps a width after the list has been emptied.
    QVERIFY(list->columnWidth(RecordListTab::ColNumber) > 0);
}

void TstRecordArchive::deleteFromTheTree()
{
    ShellFixture fx;
    QVERIFY(prepare(fx));
    auto window = showMainWindow(*fx.ctx);
    QVERIFY(window);
    QTreeWidgetItem *patient = opened(patientNode(*window, QStringLiteral("P-1")));
    // A patient node selected: nothing happens.
    QVERIFY(selectNode(*window, patient));
    Messages::clearHistory();
    // Called directly rather than through the toolbar action; with a patient node current it shows
    // no message at all.
    window->TB_DelRecClick();
    QVERIFY(Messages::history().isEmpty());
    QCOMPARE(storedRecords(fx, 1).size(), 4);

    // Child 0 of an opened patient node is its newest record, CureNo 4, so records 1 to 3 must
    // remain.
    QTreeWidgetItem *newest = patient->child(0);
    QVERIFY(selectNode(*window, newest));
    QVERIFY(window->action(QStringLiteral("TB_DelRec"))->isEnabled());
    window->action(QStringLiteral("TB_DelRec"))->trigger();
    QCOMPARE(Messages::history().last().text, fx.ctx->lang.text(QStringLiteral("delRecWarn1")));
    QCOMPARE(storedRecords(fx, 1), (QList<int>{1, 2, 3}));
    QCOMPARE(patient->childCount(), 3);
    QVERIFY(!QFileInfo::exists(fx.ctx->dir.patientDir(QStringLiteral("P-1")) +
                               t0.addSecs(4 * 3600).toString(QStringLiteral("/yyyyMMdd-4.dat"))));
}

void TstRecordArchive::backupAndRestore()
{
    ShellFixture fx;
    QVERIFY(prepare(fx));
    const QString backups = fx.home.filePath(QStringLiteral("backups"));
    QVERIFY(ensureDirectory(backups));
    auto window = showMainWindow(*fx.ctx);
    QVERIFY(window);
    QVERIFY(selectNode(*window, patientNode(*window, QStringLiteral("P-1"))));
    // The remark of the record backed up goes with it, in the sidecar beside the backup file.
    const QString remark = QStringLiteral("复查 \"ST\"\nnext line");
    // Written straight to the table. The Chinese text, quotes and line break check that the
    // sidecar carries the memo unchanged.
    QVERIFY(fx.ctx->db().exec(QStringLiteral("update CureInfo_Table set Memo=:m where IndexNo=1 and CureNo=4"),
                              {{QStringLiteral("m"), remark}}));
    RecordListTab *tab = window->recordList();
    // The tab is pointed at the folder, and that path is found afterwards as BKpath in the backup
    // ini.
    tab->showBackupDir(backups);
    // Row 0 is the newest record, CureNo 4.
    tab->list()->topLevelItem(0)->setCheckState(RecordListTab::ColNumber, Qt::Checked);
    child<QPushButton>(window.get(), "BitBtnBackup")->click();
    QCOMPARE(Messages::history().last().text, fx.ctx->lang.text(QStringLiteral("BakOk")) + QStringLiteral(" ( 1 )"));
    // The name begins with devD and joins the case ID, the record's start and the CureNo. The
    // start is 08:05:09 plus four hours, giving 20110312_120509. The .json file beside it is the
    // sidecar.
    QCOMPARE(QDir(backups).entryList(QDir::Files, QDir::Name),
             (QStringList{QStringLiteral("devD_P-1_20110312_120509_4.ESK"),
                          QStringLiteral("devD_P-1_20110312_120509_4.ESK.json")}));
    QStringList files{QStringLiteral("devD_P-1_20110312_120509_4.ESK")};
    QCOMPARE(IniFile::read(fx.ctx->dir.backupIni(), QStringLiteral("Path"), QStringLiteral("BKpath")), backups);
    // The backup button stays usable after a backup.
    QVERIFY(child<QPushButton>(window.get(), "BitBtnBackup")->isEnabled());

    // Restored under the other patient: a new record there, the tree shows it.
    QVERIFY(selectNode(*window, patientNode(*window, QStringLiteral("P-2"))));
    tab->showBackupDir(backups);
    window->restoreBackupFiles(files);
    QCOMPARE(Messages::history().last().text,
             fx.ctx->lang.text(QStringLiteral("restoreOk")) + QStringLiteral(" ( 1 )"));
    QCOMPARE(storedRecords(fx, 2), QList<int>{1});
    QCOMPARE(fx.ctx->db().scalar(QStringLiteral("select Memo from CureInfo_Table where IndexNo=2")).toString(), remark);
    QTRY_COMPARE(TForm_Main::patientOf(window->tree()->currentItem()).CaseID, QStringLiteral("P-2"));
    QCOMPARE(patientNode(*window, QStringLiteral("P-2"))->childCount(), 1);
    // Again: already there.
    window->restoreBackupFiles(files);
    QCOMPARE(Messages::history().last().text,
             QStringLiteral("\r\n\r\n") + fx.ctx->lang.text(QStringLiteral("restoreExist")) + QStringLiteral(" ( 1 )"));
    // Nothing highlighted: SelFile.
    window->restoreBackupFiles({});
    QCOMPARE(Messages::history().last().text, fx.ctx->lang.text(QStringLiteral("SelFile")));
    QCOMPARE(Messages::history().last().caption, fx.ctx->lang.text(QStringLiteral("sysWarn")));
}

QTEST_MAIN(TstRecordArchive)
#include "tst_recordarchive.moc"
