// The record pages of the main window: opening records from the tree, paging, the gain, the
// beat grid, cancelling a beat result, the remark, and screenshots of what a user sees.
#include "common/backgroundjob.h"
#include "common/datetimes.h"
#include "settings/ui/messages.h"
#include "shell/windowtestutil.h"
#include "viewer/ui/hrvexportui.h"
#include "viewer/ui/magnifierview.h"
#include "viewer/ui/pagebar.h"
#include "viewer/ui/recordviewer.h"
#include "viewer/ui/tframe_recall.h"
#include "viewer/ui/tframe_swave.h"
#include "viewer/ui/tframe_wave.h"
#include "viewerfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlQueryModel>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirvale;
using namespace mirvale::test;

namespace {

// Fixed clock for every record: addRecord starts record N at kStart plus N hours, so record 1
// begins at 10:15:00 and its page 20 at 10:15:00 + 19 × 30 s = 10:24:30, as the paging test
// expects.
const QDateTime kStart(QDate(2024, 3, 5), QTime(9, 15, 0));

// Builds the plan for page k of a record, so the pages of one record differ. The beat count cycles
// through 40, 45, … 70 with k % 7, and the heart rate through 70 to 79 with k % 10. Beats 4 and 11
// are always flagged. Beat 4 always carries code 1. Beat 11 carries code 3 on odd pages and 240 on
// even ones.
PagePlan busyPage(int k)
{
    PagePlan p;
    // Example: k = 8 gives 8 % 7 = 1, so 45 beats. The smallest count, 40, keeps indexes 4 and 11
    // below inside the vector.
    p.beats = regularBeats(40 + (k % 7) * 5, 112);
    p.heartRate = static_cast<quint8>(70 + k % 10);
    p.leadCode = 1;
    // Two flagged beats per page is what the event table counts rest on: a 20-page record gives 40
    // rows in Arr_tmp.
    p.beats[4].flagged = true;
    p.beats[4].code = 1;
    p.beats[11].flagged = true;
    p.beats[11].code = static_cast<quint8>(k % 2 ? 3 : 240);
    return p;
}

} // namespace

// Each slot builds its own ShellFixture and main window, so no test relies on the database, files
// or widgets left by another.
class TstViewerWindow : public QObject
{
    Q_OBJECT

private:
    // Adds a record of `pages` generated pages for the patient.
    static bool addRecord(ShellFixture &fx, int indexNo, const QString &caseId, int cureNo, int mode, int family,
                          int pages, int recordType = 0)
    {
        // The length 30 × pages matches the pages written below, each stamped 30 s after the one
        // before. The hour offset per record number keeps the records of a patient from
        // overlapping.
        RecordRow r = recordRow(cureNo, indexNo, kStart.addSecs(3600 * cureNo), 30 * pages, mode, family);
        r.recordType = recordType;
        // The data file is <patient dir>/rec-<record number>.dat. damagedRecordOpensEmpty
        // truncates rec-1.dat of P-1 by this name.
        r.fileName = QStringLiteral("rec-%1").arg(cureNo);
        QByteArray bytes;
        // Pages are concatenated into one byte array and written in one go. Page k starts at the
        // record start plus 30·k seconds.
        for (int k = 0; k < pages; ++k) {
            PagePlan plan = busyPage(k);
            plan.family = family;
            bytes += makePage(mode, r.start.addSecs(30 * k), plan);
        }
        // Because of the short-circuit &&, the file is written only when the database row was
        // added. A false result from either step fails the caller's prepare.
        return fx.addRecord(r) &&
               writeBytes(fx.ctx->dir.patientDir(caseId) + QLatin1Char('/') + r.fileName + QStringLiteral(".dat"),
                          bytes);
    }

    // Starts the fixture in the given language and adds two patients and five records. P-1 gets
    // record 1 (mode 5, family 13, 20 pages), record 2 (mode 3, 7 pages, the three-lead record),
    // record 3 (mode 1, family 11, 1 page) and record 4 (mode 5, family 11, 2 pages, record type
    // 1). P-2 gets one single-page record. Stops at the first failing step and returns false.
    static bool prepare(ShellFixture &fx, int language)
    {
        if (!fx.start(language))
            return false;
        PatientRow a;
        a.indexNo = 1;
        a.caseId = QStringLiteral("P-1");
        a.name = QStringLiteral("Ann");
        PatientRow b;
        b.indexNo = 2;
        b.caseId = QStringLiteral("P-2");
        b.name = QStringLiteral("Bob");
        return fx.addPatient(a) && fx.addPatient(b) && addRecord(fx, 1, a.caseId, 1, 5, 13, 20) &&
               addRecord(fx, 1, a.caseId, 2, 3, 13, 7) && addRecord(fx, 1, a.caseId, 3, 1, 11, 1) &&
               addRecord(fx, 1, a.caseId, 4, 5, 11, 2, 1) && addRecord(fx, 2, b.caseId, 1, 1, 13, 1);
    }

    // The record node of the patient with this record number.
    static QTreeWidgetItem *recordNode(TForm_Main &w, const QString &caseId, int cureNo)
    {
        // Searches the children of the node that opened() returns for P-1 or P-2. Returns nullptr
        // when the patient node is missing or when no child's record has that CureNo.
        QTreeWidgetItem *patient = opened(patientNode(w, caseId));
        for (int i = 0; patient && i < patient->childCount(); ++i)
            if (TForm_Main::recordOf(patient->child(i)).CureNo == cureNo)
                return patient->child(i);
        return nullptr;
    }

    static int tableCount(ShellFixture &fx, const QString &table)
    {
        // The table name is pasted into the SQL text, so only the fixed table names used in these
        // tests are passed.
        return fx.ctx->db().scalar(QStringLiteral("select count(*) from ") + table).toInt();
    }

private slots:
    // Runs once before every slot, so message boxes raised by the window are recorded instead of
    // blocking the test.
    void initTestCase() { Messages::setUnattended(true); }

    // Opening record 1 must switch to the record pages, fill the viewer and start the background
    // event scan. Opening the live record must hide the parts that only apply to stored records.
    void recordNodeShowsTheRecordPages()
    {
        ShellFixture fx;
        QVERIFY(prepare(fx, LanguagePack::English));
        auto w = showMainWindow(*fx.ctx);
        QVERIFY(w);
        // The other patient's page first, then a record of the first patient.
        QVERIFY(selectNode(*w, patientNode(*w, QStringLiteral("P-2"))));
        // Selecting P-2's patient page first checks that nothing of that patient stays on screen
        // when a P-1 record opens.
        QVERIFY(selectNode(*w, recordNode(*w, QStringLiteral("P-1"), 1)));
        auto *pages = child<QStackedWidget>(w.get(), "PageControl1");
        QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("TabSheet2"));
        // Nothing of the patient pages is on screen: no restore for another patient.
        QVERIFY(!child<QWidget>(w.get(), "BitBtnRestore")->isVisible());
        QVERIFY(!child<QWidget>(w.get(), "Tab_User")->isVisible());
        auto *pc3 = child<QTabWidget>(w.get(), "PageControl3");
        QCOMPARE(pc3->currentWidget()->objectName(), QStringLiteral("Tab_ECG"));
        RecordViewer *v = w->viewer();
        // Mode 5 and 20 pages are exactly what prepare gave record 1.
        QCOMPARE(v->view().mode, 5);
        QCOMPARE(v->view().pageCount, 20);
        QCOMPARE(child<QPlainTextEdit>(w.get(), "Memo_file")->toPlainText(), v->opened().description.join('\n'));
        QVERIFY(v->Panel8->isVisible());
        QVERIFY(!v->Frame_SWave->isVisible());
        QVERIFY(v->DBGrid_ECGR->isVisible());
        QCOMPARE(v->Frame_Wave->Lab_W1->text(), QStringLiteral("V1"));
        QVERIFY(v->CBox_Ga->isEnabled());
        QCOMPARE(v->CBox_Ga->currentText(), QStringLiteral("X1"));
        QCOMPARE(v->Panel8->Lab_Count->text(), QStringLiteral("20"));
        // The beat grid reads ECGR_tmp, so its row count must equal that table's count.
        QCOMPARE(v->Qry_ECGR->rowCount(), tableCount(fx, QStringLiteral("ECGR_tmp")));
        // The scan runs in the background. The event tables are only complete once it stops, and
        // 30 s is the upper bound the test allows.
        QTRY_VERIFY_WITH_TIMEOUT(!v->scanRunning(), 30000);
        QVERIFY(v->lastScan());
        QCOMPARE(v->lastScan()->pageCount, 20);
        // 20 pages × 2 flagged beats per page (busyPage) = 40 event rows.
        QCOMPARE(tableCount(fx, QStringLiteral("Arr_tmp")), 40);
        QCOMPARE(tableCount(fx, QStringLiteral("TotArr_tmp")), 11);
        QVERIFY(pc3->isTabVisible(pc3->indexOf(child<QWidget>(w.get(), "Tab_HR"))));
        // The first second is selected.
        QVERIFY(v->selection());
        QVERIFY(!v->Image1->samples().empty());

        // The live type B record hides trends, heart rate, the R-wave box and the beat grid.
        QVERIFY(selectNode(*w, recordNode(*w, QStringLiteral("P-1"), 4)));
        QVERIFY(!pc3->isTabVisible(pc3->indexOf(child<QWidget>(w.get(), "Tab_HR"))));
        QVERIFY(!v->DBGrid_ECGR->isVisible());
        QVERIFY(!v->chkDisplayRb->isVisible());
        QVERIFY(!v->Panel8->hrValue->isVisible());
        QVERIFY(v->opened().description.join('\n').contains(fx.ctx->lang.text(QStringLiteral("titRealTime"))));
        // The scan started for record 4 is awaited so it does not run on into fixture teardown.
        QTRY_VERIFY_WITH_TIMEOUT(!v->scanRunning(), 30000);

        // Back on a patient: the gain box waits for a record.
        QVERIFY(selectNode(*w, patientNode(*w, QStringLiteral("P-1"))));
        QVERIFY(!v->CBox_Ga->isEnabled());
    }

    // Covers the page box (txtPos), the paging keys on the wave frame and the gain box.
    void paging()
    {
        ShellFixture fx;
        QVERIFY(prepare(fx, LanguagePack::English));
        auto w = showMainWindow(*fx.ctx);
        QVERIFY(w);
        QVERIFY(selectNode(*w, recordNode(*w, QStringLiteral("P-1"), 1)));
        RecordViewer *v = w->viewer();
        PageBar *bar = v->Panel8;
        // 999 is clamped to the last page, 20. Its start is record 1's start plus 19 pages of 30
        // s.
        bar->txtPos->setText(QStringLiteral("999"));
        QCOMPARE(v->view().currentPage, 20);
        QCOMPARE(bar->Lab_pos->text(), QStringLiteral("20"));
        QCOMPARE(v->view().pageStart, kStart.addSecs(3600 + 19 * 30));
        // 0 is clamped to the first page. "7.5" is not a whole number and leaves page 1 as it was.
        bar->txtPos->setText(QStringLiteral("0"));
        QCOMPARE(v->view().currentPage, 1);
        bar->txtPos->setText(QStringLiteral("7.5"));
        QCOMPARE(v->view().currentPage, 1);
        // PageDown and PageUp step one page, and End and Home jump to the last and first page.
        QTest::keyClick(v->Frame_Wave, Qt::Key_PageDown);
        QCOMPARE(v->view().currentPage, 2);
        QTest::keyClick(v->Frame_Wave, Qt::Key_End);
        QCOMPARE(v->view().currentPage, 20);
        QTest::keyClick(v->Frame_Wave, Qt::Key_PageUp);
        QCOMPARE(v->view().currentPage, 19);
        QTest::keyClick(v->Frame_Wave, Qt::Key_Home);
        QCOMPARE(v->view().currentPage, 1);
        // The gain redraws the rows without reading the file again.
        const QImage before = v->Frame_Wave->rowImage(0);
        v->CBox_Ga->setCurrentIndex(5);
        QVERIFY(v->Frame_Wave->rowImage(0) != before);
        // The measure reading is checked at gain index 5, where the same trace is drawn larger.
        QCOMPARE(v->Image1->measureReading(), QStringLiteral("1000ms    0.63mV "));
        v->CBox_Ga->setCurrentIndex(3);
        QCOMPARE(v->Frame_Wave->rowImage(0), before);
        QTRY_VERIFY_WITH_TIMEOUT(!v->scanRunning(), 30000);
    }

    // Caliper mode turns a drag on the wave frame into a time and voltage measurement instead of
    // choosing a second. The measurement follows the gain, arrow keys nudge the end point, and a
    // page change or Esc removes it.
    void calipers()
    {
        ShellFixture fx;
        QVERIFY(prepare(fx, LanguagePack::English));
        auto w = showMainWindow(*fx.ctx);
        QVERIFY(w);
        QVERIFY(selectNode(*w, recordNode(*w, QStringLiteral("P-1"), 1)));
        RecordViewer *v = w->viewer();
        // Waiting for the scan first keeps later redraws from racing with its result.
        QTRY_VERIFY_WITH_TIMEOUT(!v->scanRunning(), 30000);
        TFrame_Wave *f = v->Frame_Wave;
        // At 25 mm/s, 5 mm is 0.2 s, so 1 s = 25 mm = 5u. At X1, 10 mm/mV, 1 mV = 10 mm = 2u.
        const int u = f->geometry().u; // pixels per 5 mm of paper: 1 s is 5u, 1 mV at X1 is 2u
        // With u below 5, a millimetre (u / 5) would round to less than one pixel, and the
        // keyboard step below could not be seen.
        QVERIFY(u >= 5);
        const QString secondTime = v->lbl1sTime->text();
        QVERIFY(!v->SBtn_Calipers->isChecked());
        QTest::mouseClick(v->SBtn_Calipers, Qt::LeftButton);
        QVERIFY(f->caliperMode());

        // 0.8 s to the right and 1 mV up on row 2: 800 ms, 75 bpm, 1.00 mV at X1.
        const QPoint from(f->rowRect(1).left() + 3 * u, f->rowRect(1).center().y());
        // 4u right is 0.8 s, which gives 800 ms and 60000 / 800 = 75 bpm. 2u up is 1 mV at X1.
        const QPoint to = from + QPoint(4 * u, -2 * u);
        QTest::mousePress(f, Qt::LeftButton, Qt::NoModifier, from);
        // The intermediate move makes the drag pass through a point between press and release, as
        // a real drag would.
        QTest::mouseMove(f, from + QPoint(u, 0));
        QTest::mouseMove(f, to);
        QTest::mouseRelease(f, Qt::LeftButton, Qt::NoModifier, to);
        QVERIFY(f->calipers().isShown());
        QCOMPARE(f->calipers().from(), from);
        QCOMPARE(f->calipers().to(), to);
        QCOMPARE(v->lblCaliper->text(), QStringLiteral("dt 800 ms   75 bpm   dV 1.00 mV"));
        // The drag measured; it did not choose another second.
        QCOMPARE(v->lbl1sTime->text(), secondTime);
        // The calipers are drawn on the trace.
        QVERIFY(f->grab().toImage() != QImage());

        // The gain in force: X2 halves the voltage of the same points, X1/2 doubles it.
        v->CBox_Ga->setCurrentIndex(4);
        QCOMPARE(v->lblCaliper->text(), QStringLiteral("dt 800 ms   75 bpm   dV 0.50 mV"));
        v->CBox_Ga->setCurrentIndex(2);
        QCOMPARE(v->lblCaliper->text(), QStringLiteral("dt 800 ms   75 bpm   dV 2.00 mV"));
        v->CBox_Ga->setCurrentIndex(ecgpaint::kGainX1);

        // Keyboard: Shift+Right moves the second point one millimetre (40 ms at 25 mm/s), Down a
        // pixel at a time.
        f->setFocus();
        QTest::keyClick(f, Qt::Key_Right, Qt::ShiftModifier);
        // Pixels per millimetre, rounded. Example: u = 10 gives mm = 2. Shift+Right then makes dt
        // = (40 + 2) px / 2 px/mm = 21 mm, and 21 / 25 s = 840 ms.
        const int mm = qRound(u / 5.0);
        QCOMPARE(f->calipers().to(), to + QPoint(mm, 0));
        const CaliperReading r = f->calipers().reading(f->paperScale());
        QCOMPARE(qRound(r.dtMs), qRound((4 * u + mm) / (u / 5.0) / 25.0 * 1000.0));
        QCOMPARE(v->lblCaliper->text(), caliperText(r));
        // Down lowers the end point one pixel. The rise shrinks to 2u − 1 px, so with u = 10 it is
        // 19 / 2 / 10 = 0.95 mV.
        QTest::keyClick(f, Qt::Key_Down);
        QCOMPARE(f->calipers().to(), to + QPoint(mm, 1));
        QCOMPARE(f->calipers().reading(f->paperScale()).dvMv, (2 * u - 1) / (u / 5.0) / 10.0);

        // A page change clears them; the mode stays for the next measurement.
        QTest::keyClick(f, Qt::Key_PageDown);
        QCOMPARE(v->view().currentPage, 2);
        QVERIFY(!f->calipers().isShown());
        QCOMPARE(v->lblCaliper->text(), QString());
        QVERIFY(f->caliperMode());
        // Esc clears, and with the mode off a drag chooses the second again.
        QTest::mousePress(f, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseRelease(f, Qt::LeftButton, Qt::NoModifier, to);
        QVERIFY(f->calipers().isShown());
        QTest::keyClick(f, Qt::Key_Escape);
        QVERIFY(!f->calipers().isShown());
        // The second click on the button turns caliper mode off. A plain click on row 3 must then
        // choose a different second.
        QTest::mouseClick(v->SBtn_Calipers, Qt::LeftButton);
        QVERIFY(!f->caliperMode());
        const QString before = v->lbl1sTime->text();
        QTest::mouseClick(f, Qt::LeftButton, Qt::NoModifier, f->rowRect(2).center());
        QVERIFY(!f->calipers().isShown());
        QVERIFY(v->lbl1sTime->text() != before);
    }

    // Record 2 was written in mode 3. It opens in the strip frame (Frame_SWave) with its own page
    // bar instead of Panel8, and a 10 s window slides over each 30 s page.
    void threeLeadWindow()
    {
        ShellFixture fx;
        QVERIFY(prepare(fx, LanguagePack::English));
        auto w = showMainWindow(*fx.ctx);
        QVERIFY(w);
        QVERIFY(selectNode(*w, recordNode(*w, QStringLiteral("P-1"), 2)));
        RecordViewer *v = w->viewer();
        QVERIFY(v->Frame_SWave->isVisible());
        QVERIFY(!v->Panel8->isVisible());
        QVERIFY(v->Frame_Wave->Lab_W3->isVisible());
        QCOMPARE(v->Frame_SWave->bar->Lab_Count->text(), QStringLiteral("7"));
        StripView *strips = v->Frame_SWave->strips;
        QVERIFY(strips->boxShown());
        // Releasing the box at the far right shows the last 10 seconds.
        QTest::mousePress(strips, Qt::LeftButton, {}, QPoint(strips->width() / 6, 20));
        QTest::mouseMove(strips, QPoint(strips->width() - 1, 20));
        QTest::mouseRelease(strips, Qt::LeftButton, {}, QPoint(strips->width() - 1, 20));
        QCOMPARE(v->view().windowOffset, 3000);
        QCOMPARE(v->view().windowStart, v->view().pageStart.addSecs(20));
        // A beat row outside the window moves the window to it.
        v->selectBeatItem(1);
        QVERIFY(v->view().windowOffset < 3000);
        QVERIFY(v->selection() && v->selection()->beat);
        QCOMPARE(*v->selection()->beat, 0);
        QVERIFY(v->Pan_EBZ->isVisible());
        // The strip bar's page change starts at the window offset 0.
        v->Frame_SWave->bar->RzSE_DQ->setValue(7);
        QCOMPARE(v->view().currentPage, 7);
        QCOMPARE(v->view().windowOffset, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!v->scanRunning(), 30000);
        QCOMPARE(v->lastScan()->pageCount, 7);
    }

    // The thumbnail tab shows 15 recall rows per screen. A single-lead page takes one row, so 20
    // pages make 2 screens, and page 17 lands on screen 2 (pages 16–20) in row 2, which is marked.
    void thumbnails()
    {
        ShellFixture fx;
        QVERIFY(prepare(fx, LanguagePack::English));
        auto w = showMainWindow(*fx.ctx);
        QVERIFY(w);
        QVERIFY(selectNode(*w, recordNode(*w, QStringLiteral("P-1"), 1)));
        RecordViewer *v = w->viewer();
        // Page 17 is chosen before the tab is shown, so the thumbnails open on the screen holding
        // it.
        v->Panel8->RzSE_DQ->setValue(17);
        auto *pc3 = child<QTabWidget>(w.get(), "PageControl3");
        pc3->setCurrentWidget(child<QWidget>(w.get(), "Tab_sECG"));
        auto *scrb = child<QScrollBar>(w.get(), "scrbPage");
        QVERIFY(child<QWidget>(w.get(), "PanelScrbPage")->isVisible());
        QCOMPARE(child<QLabel>(w.get(), "lblScrbPageMax")->text(), QStringLiteral("2"));
        // Page 17 is on screen 2: pages 16 to 20 in rows 1 to 5, the other rows empty.
        QCOMPARE(scrb->value(), 2);
        QList<TFrame_recall *> rows;
        for (int i = 1; i <= 15; ++i)
            rows << child<TFrame_recall>(w.get(), qPrintable(QStringLiteral("Frame_recall%1").arg(i)));
        QCOMPARE(rows[0]->pageNumber(), 16);
        QCOMPARE(rows[4]->pageNumber(), 20);
        QCOMPARE(rows[5]->pageNumber(), 0);
        QVERIFY(rows[1]->marked());
        // Checked first so a missing screenshot directory fails here rather than as a save to a
        // bad path.
        QVERIFY(screenshotDir().size() > 0);
        QVERIFY(w->grab().save(screenshotDir() + QStringLiteral("/viewer-thumbnails-en.png")));
        // A click on the marked row clears the choice; a double click opens the page.
        QTest::mouseClick(rows[1], Qt::LeftButton);
        QCOMPARE(v->view().currentPage, 0);
        QVERIFY(!rows[1]->marked());
        QTest::mouseDClick(rows[3], Qt::LeftButton);
        QCOMPARE(pc3->currentWidget()->objectName(), QStringLiteral("Tab_ECG"));
        QCOMPARE(v->Panel8->position(), 19);
        QCOMPARE(v->view().currentPage, 19);

        // Three-lead, 7 pages: screen 2 shows pages 6 and 7 in rows 1 to 6.
        QVERIFY(selectNode(*w, recordNode(*w, QStringLiteral("P-1"), 2)));
        v->Frame_SWave->bar->RzSE_DQ->setValue(7);
        pc3->setCurrentWidget(child<QWidget>(w.get(), "Tab_sECG"));
        QCOMPARE(scrb->value(), 2);
        QCOMPARE(rows[0]->pageNumber(), 6);
        QCOMPARE(rows[2]->pageNumber(), 6);
        QCOMPARE(rows[5]->pageNumber(), 7);
        QCOMPARE(rows[6]->pageNumber(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!v->scanRunning(), 30000);
    }

    // Cancelling a flagged beat rewrites the record file and the beat grid. Cancelling it again
    // must give back the original bytes. Answering No to the question must change nothing.
    void cancelAndRestoreABeat()
    {
        ShellFixture fx;
        QVERIFY(prepare(fx, LanguagePack::English));
        auto w = showMainWindow(*fx.ctx);
        QVERIFY(w);
        QVERIFY(selectNode(*w, recordNode(*w, QStringLiteral("P-1"), 1)));
        RecordViewer *v = w->viewer();
        // The cancel writes into the same file the scan reads, so the scan must have finished
        // first.
        QTRY_VERIFY_WITH_TIMEOUT(!v->scanRunning(), 30000);
        const QString path = v->view().recordFile;
        const QByteArray before = readBytes(path);
        // Item 5 is busyPage's beats[4] on page 1, flagged with code 1. Items count from 1, which
        // is why the selection reports beat 4.
        v->selectBeatItem(5); // flagged, code 1
        QVERIFY(v->chkRbCancel->isEnabled());
        QVERIFY(!v->chkRbCancel->isChecked());
        // Every message box is answered Yes, including the confirmation the cancel box raises.
        Messages::setAnswerer([](const Messages::Shown &) { return QMessageBox::Yes; });
        v->chkRbCancel->click();
        QTRY_VERIFY_WITH_TIMEOUT(!v->scanRunning(), 30000);
        const QByteArray cancelled = readBytes(path);
        QVERIFY(cancelled != before);
        // Same size but different bytes: the beat is changed in place, not added or removed.
        QCOMPARE(cancelled.size(), before.size());
        QVERIFY(v->chkRbCancel->isChecked());
        QCOMPARE(v->selection()->beat.value_or(-1), 4);
        // A cancelled beat is stored in ECGR_tmp as the negated class of its code.
        QCOMPARE(fx.ctx->db().scalar(QStringLiteral("select Re from ECGR_tmp where ItemNo=5")).toInt(),
                 -v->opened().wording.classes.classOfCode(1));
        // Clicking again restores the beat. The file must match the bytes read before the first
        // cancel.
        v->chkRbCancel->click();
        QTRY_VERIFY_WITH_TIMEOUT(!v->scanRunning(), 30000);
        QCOMPARE(readBytes(path), before);
        // Answering No leaves file and box as they were.
        Messages::setAnswerer([](const Messages::Shown &) { return QMessageBox::No; });
        v->chkRbCancel->click();
        QVERIFY(!v->chkRbCancel->isChecked());
        QCOMPARE(readBytes(path), before);
        // The answerer is cleared so later tests again see no scripted answers.
        Messages::setAnswerer(nullptr);
    }

    // The remark for record 3 is saved on one line. Line breaks become single spaces, in the memo
    // box, in CureInfo_Table and in the record carried by the tree node.
    void remarkIsStored()
    {
        ShellFixture fx;
        QVERIFY(prepare(fx, LanguagePack::English));
        auto w = showMainWindow(*fx.ctx);
        QVERIFY(w);
        QTreeWidgetItem *node = recordNode(*w, QStringLiteral("P-1"), 3);
        QVERIFY(selectNode(*w, node));
        RecordViewer *v = w->viewer();
        v->Memo_EMGZS->setPlainText(QStringLiteral("first\nsecond\nthird"));
        v->Button_EMGUp->click();
        QCOMPARE(v->Memo_EMGZS->toPlainText(), QStringLiteral("first second third"));
        QCOMPARE(fx.ctx->db()
                     .scalar(QStringLiteral("select Memo from CureInfo_Table where IndexNo=1 and CureNo=3"))
                     .toString(),
                 QStringLiteral("first second third"));
        // The node's stored record is checked as well, so reselecting the node shows the new
        // remark without reloading.
        QCOMPARE(TForm_Main::recordOf(node).Memo, QStringLiteral("first second third"));
        QTRY_VERIFY_WITH_TIMEOUT(!v->scanRunning(), 30000);
    }

    void damagedRecordOpensEmpty()
    {
        ShellFixture fx;
        QVERIFY(prepare(fx, LanguagePack::English));
        // The file is cut by 77 bytes before the main window opens, so the record is read damaged
        // from the start. QFile::resize works here by file name without opening the file.
        QFile file(fx.ctx->dir.patientDir(QStringLiteral("P-1")) + QStringLiteral("/rec-1.dat"));
        QVERIFY(file.resize(file.size() - 77));
        auto w = showMainWindow(*fx.ctx);
        QVERIFY(w);
        // History is cleared only after the window opens, so the search below sees just the
        // messages raised by opening the record.
        Messages::clearHistory();
        QVERIFY(selectNode(*w, recordNode(*w, QStringLiteral("P-1"), 1)));
        RecordViewer *v = w->viewer();
        QTRY_VERIFY_WITH_TIMEOUT(!v->scanRunning(), 30000);
        // A damaged record opens with no pages, no beat rows and no event rows, and the user is
        // told with the recDamaged text.
        QCOMPARE(v->view().pageCount, 0);
        QCOMPARE(v->Qry_ECGR->rowCount(), 0);
        QCOMPARE(tableCount(fx, QStringLiteral("Arr_tmp")), 0);
        bool told = false;
        for (const Messages::Shown &m : Messages::history())
            told = told || m.text.startsWith(fx.ctx->lang.text(QStringLiteral("recDamaged")));
        QVERIFY(told);
    }

    // Two behaviours of record 1: the right-click magnifier placed beside the clicked second box
    // and dragged with the left button, and the beat grid keeping its column layout.
    void floatingMagnifierAndColumnOrder()
    {
        ShellFixture fx;
        QVERIFY(prepare(fx, LanguagePack::English));
        auto w = showMainWindow(*fx.ctx);
        QVERIFY(w);
        QVERIFY(selectNode(*w, recordNode(*w, QStringLiteral("P-1"), 1)));
        RecordViewer *v = w->viewer();
        QTRY_VERIFY_WITH_TIMEOUT(!v->scanRunning(), 30000);
        // Choosing beat item 12 gives the frame second boxes to click on.
        v->selectBeatItem(12);
        TFrame_Wave *f = v->Frame_Wave;
        const std::vector<QRect> boxes = f->secondBoxes();
        QVERIFY(!boxes.empty());
        QVERIFY(!f->Image4->isVisible());
        QCOMPARE(f->Image4->toolTip(), fx.ctx->lang.text(QStringLiteral("Frame_wave"), QStringLiteral("Image4")));
        // The right button on the box shows the floating magnifier beside it, not over it.
        QTest::mouseClick(f, Qt::RightButton, {}, boxes.front().center());
        QVERIFY(f->Image4->isVisible());
        QCOMPARE(f->Image4->size(), QSize(151, 151));
        QVERIFY(!f->Image4->geometry().intersects(boxes.front()));
        QCOMPARE(f->Image4->y(), boxes.front().top());
        QVERIFY(!f->Image4->pixmap().isNull());
        // A right click elsewhere does not show it again once hidden; the left button drags it.
        const QPoint before = f->Image4->pos();
        QTest::mousePress(f->Image4, Qt::LeftButton, {}, QPoint(20, 20));
        // The move event is built by hand so that buttons() reports the left button held during
        // the move, which the drag relies on.
        QMouseEvent move(QEvent::MouseMove, QPointF(60, 50), f->Image4->mapToGlobal(QPointF(60, 50)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(f->Image4, &move);
        QTest::mouseRelease(f->Image4, Qt::LeftButton, {}, QPoint(60, 50));
        QVERIFY(f->Image4->pos() != before);
        QVERIFY(w->grab().save(screenshotDir() + QStringLiteral("/viewer-floating-magnifier-en.png")));
        // A right click on the magnifier itself hides it again.
        QTest::mouseClick(f->Image4, Qt::RightButton, {}, QPoint(10, 10));
        QVERIFY(!f->Image4->isVisible());

        // The beat grid's layout is kept in tempESK; a dragged column goes back.
        QVERIFY(QFile::exists(fx.ctx->dir.tempEsk() + QStringLiteral("/DBGrid_ECGR.txt")));
        QHeaderView *header = v->DBGrid_ECGR->horizontalHeader();
        QVERIFY(header->sectionsMovable());
        // Sections report themselves movable, yet moving section 0 to position 2 is undone, so the
        // visual order stays 0, 1, 2.
        header->moveSection(0, 2);
        QCOMPARE(header->visualIndex(0), 0);
        QCOMPARE(header->visualIndex(2), 2);
    }

    // The legend states the paper scale of the gain as soon as the gain changes, whatever the
    // language; at X4 the 1 mV R waves run on out of their rows into the margins between them.
    void gainLegendAndCrossingTraces_data()
    {
        // Each row runs the test in one language. The suffix names that language's screenshot.
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("English") << int(LanguagePack::English) << "en";
        QTest::newRow("Chinese") << int(LanguagePack::Chinese) << "zh";
        QTest::newRow("Traditional") << int(LanguagePack::Traditional) << "tw";
    }
    // The legend strings are the same in every language. Index i of the gain box maps to
    // legends[i], from 1.25 up to 40 mm/mV at a fixed 25 mm/s.
    void gainLegendAndCrossingTraces()
    {
        QFETCH(int, language);
        QFETCH(QString, suffix);
        ShellFixture fx;
        QVERIFY(prepare(fx, language));
        auto w = showMainWindow(*fx.ctx);
        QVERIFY(w);
        QVERIFY(selectNode(*w, recordNode(*w, QStringLiteral("P-1"), 1)));
        RecordViewer *v = w->viewer();
        QTRY_VERIFY_WITH_TIMEOUT(!v->scanRunning(), 30000);
        TFrame_Wave *f = v->Frame_Wave;
        QCOMPARE(f->Label1->text(), QStringLiteral("10mm/mV    25mm/sec"));
        const QStringList legends = {"1.25mm/mV    25mm/sec", "2.5mm/mV    25mm/sec", "5mm/mV    25mm/sec",
                                     "10mm/mV    25mm/sec",   "20mm/mV    25mm/sec",  "40mm/mV    25mm/sec"};
        for (int item = 0; item < v->CBox_Ga->count(); ++item) {
            v->CBox_Ga->setCurrentIndex(item);
            QCOMPARE(f->Label1->text(), legends.at(item));
            // Whole, and right-aligned under the rows.
            QVERIFY(f->Label1->width() >= f->Label1->sizeHint().width());
            QCOMPARE(f->Label1->geometry().right(), f->rowRect(2).right() - 2);
        }
        // Trace ink in the margin between rows 1 and 2, none at X1.
        const QColor trace = ecgpaint::Colours().trace;
        // Counts trace-coloured pixels in the gap between rows 1 and 2. Widget coordinates are
        // multiplied by the rounded device pixel ratio so the count also works on high-DPI grabs.
        const auto marginInk = [&] {
            const QImage shown = f->grab().toImage();
            const int scale = qRound(shown.devicePixelRatio());
            int n = 0;
            for (int y = f->rowRect(0).bottom() + 1; y < f->rowRect(1).top(); ++y)
                for (int x = f->rowRect(0).left(); x <= f->rowRect(0).right(); ++x)
                    n += QColor(shown.pixel(x * scale, y * scale)) == trace;
            return n;
        };
        v->CBox_Ga->setCurrentIndex(ecgpaint::kGainX1);
        // At X1 a 1 mV R wave is 2u high and stays inside its row. At index 5 (40 mm/mV) it is 8u
        // high and must spill into the margin.
        QCOMPARE(marginInk(), 0);
        v->CBox_Ga->setCurrentIndex(5);
        QVERIFY(marginInk() > 0);
        QVERIFY(w->grab().save(screenshotDir() + QStringLiteral("/viewer-gain-x4-%1.png").arg(suffix)));
        // Back at X1 the legend and the rows are as they were.
        v->CBox_Ga->setCurrentIndex(ecgpaint::kGainX1);
        QCOMPARE(f->Label1->text(), legends.at(ecgpaint::kGainX1));
        QCOMPARE(marginInk(), 0);
    }

    // A record opened while the scan of the one before still runs: the older scan is stopped and
    // its result dropped, and the event tables hold the newer record's rows only.
    void newerScanWins()
    {
        // The job named scanJob is looked up before any record opens, to check it belongs to the
        // viewer from the start.
        ShellFixture fx;
        QVERIFY(prepare(fx, LanguagePack::English));
        auto w = showMainWindow(*fx.ctx);
        QVERIFY(w);
        RecordViewer *v = w->viewer();
        QVERIFY(v->findChild<BackgroundJob *>(QStringLiteral("scanJob")));
        // The page count of the scan each time one hands over its result.
        QList<int> scanned;
        // Records the page count of lastScan at each eventsScanned signal, or −1 if no scan result
        // is present at that moment.
        connect(v, &RecordViewer::eventsScanned, this,
                [&] { scanned << (v->lastScan() ? v->lastScan()->pageCount : -1); });
        // Record 2 is selected right after record 1, usually while record 1's 20-page scan still
        // runs.
        QVERIFY(selectNode(*w, recordNode(*w, QStringLiteral("P-1"), 1)));
        QVERIFY(selectNode(*w, recordNode(*w, QStringLiteral("P-1"), 2)));
        // Waiting until the job has no workers, not just until scanRunning is false, ensures the
        // stopped first scan has also ended.
        QTRY_VERIFY_WITH_TIMEOUT(!v->findChild<BackgroundJob *>(QStringLiteral("scanJob"))->hasWorkers(), 30000);
        QVERIFY(v->lastScan());
        QCOMPARE(v->lastScan()->pageCount, 7);
        // The first scan hands over its result only when it ended before the second record opened.
        QVERIFY2(scanned == QList<int>{7} || scanned == (QList<int>{20, 7}),
                 qPrintable(QString::number(scanned.size())));
        // Arr_tmp must hold exactly the rows the last scan reported, with none left over from
        // record 1.
        QCOMPARE(tableCount(fx, QStringLiteral("Arr_tmp")), v->lastScan()->eventRows);
    }

    // The variability export runs off the window thread: a busy dialog over the window while it
    // runs, then the result box with the beats written; a file that cannot be written is told.
    void hrvExportRunsInTheBackground()
    {
        ShellFixture fx;
        QVERIFY(prepare(fx, LanguagePack::English));
        auto w = showMainWindow(*fx.ctx);
        QVERIFY(w);
        QVERIFY(selectNode(*w, recordNode(*w, QStringLiteral("P-1"), 1)));
        RecordViewer *v = w->viewer();
        // The export window is built from the scan's record start, so the test waits for a scan
        // result rather than for the scan to stop.
        QTRY_VERIFY_WITH_TIMEOUT(v->lastScan(), 30000);
        const double t0 = toDayCount(v->lastScan()->recordStart);
        // Times are day counts: 600 / 86400 of a day is 10 minutes after the record start.
        const HrvExportWindow window{v->view().recordFile, v->view().mode, t0, t0, t0 + 600.0 / 86400.0};
        QTemporaryDir out;
        Messages::clearHistory();
        HrvExportRun *run = HrvExportRun::start(w.get(), *fx.ctx, window, out.filePath(QStringLiteral("hrv")));
        QVERIFY(run);
        // The .csv extension is appended to the given base path "hrv".
        QCOMPARE(run->path(), out.filePath(QStringLiteral("hrv.csv")));
        QSignalSpy finished(run, &HrvExportRun::finished);
        // The busy dialog is a child of the main window, found by name while the run is still
        // going, with text from the current language.
        auto *busy = w->findChild<QProgressDialog *>(QStringLiteral("Form_HrvExportProgress"));
        QVERIFY(busy);
        QCOMPARE(busy->labelText(), fx.ctx->text(QStringLiteral("hrvProgress")));
        QCOMPARE(busy->windowTitle(), fx.ctx->text(QStringLiteral("hrvTitle")));
        // The finished signal's first argument is the number of beats written. It must be positive
        // for a good file.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        const int beats = finished.first().first().toInt();
        QVERIFY(beats > 0);
        QVERIFY(QFile::exists(out.filePath(QStringLiteral("hrv.csv"))));
        // Exactly one message is shown: an information box starting with hrvDone followed by the
        // beat count in " ( n )".
        QCOMPARE(Messages::history().size(), 1);
        QCOMPARE(Messages::history().last().icon, QMessageBox::Information);
        QVERIFY(Messages::history().last().text.startsWith(fx.ctx->text(QStringLiteral("hrvDone")) +
                                                           QStringLiteral(" ( %1 )").arg(beats)));
        // QTRY is used because the busy dialog disappears after the finished signal, not with it.
        QTRY_VERIFY(!w->findChild<QProgressDialog *>(QStringLiteral("Form_HrvExportProgress")));

        // The folder "none" does not exist inside the temporary directory, so the file cannot be
        // created. The run must report −1 and add one critical message.
        run = HrvExportRun::start(w.get(), *fx.ctx, window, out.filePath(QStringLiteral("none/x.csv")));
        QVERIFY(run);
        QSignalSpy failed(run, &HrvExportRun::finished);
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 30000);
        QCOMPARE(failed.first().first().toInt(), -1);
        QCOMPARE(Messages::history().size(), 2);
        QCOMPARE(Messages::history().last().icon, QMessageBox::Critical);
        QVERIFY(!QFile::exists(out.filePath(QStringLiteral("none/x.csv"))));
    }

    void screenshots_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("English") << int(LanguagePack::English) << "en";
        QTest::newRow("Chinese") << int(LanguagePack::Chinese) << "zh";
        QTest::newRow("Traditional") << int(LanguagePack::Traditional) << "tw";
    }
    // Takes screenshots of a single-lead record, with the R-wave box ticked and beat 12 selected,
    // and of the three-lead record with beat 5 selected, in each language. It then checks that no
    // page-bar caption or the R-wave check box is cut short.
    void screenshots()
    {
        QFETCH(int, language);
        QFETCH(QString, suffix);
        ShellFixture fx;
        QVERIFY(prepare(fx, language));
        auto w = showMainWindow(*fx.ctx);
        QVERIFY(w);
        QVERIFY(selectNode(*w, recordNode(*w, QStringLiteral("P-1"), 1)));
        RecordViewer *v = w->viewer();
        // The R-wave box is ticked before the beat is chosen, so the screenshot shows both.
        v->chkDisplayRb->click();
        v->selectBeatItem(12);
        QTRY_VERIFY_WITH_TIMEOUT(!v->scanRunning(), 30000);
        QVERIFY(w->grab().save(screenshotDir() + QStringLiteral("/viewer-single-%1.png").arg(suffix)));
        QVERIFY(selectNode(*w, recordNode(*w, QStringLiteral("P-1"), 2)));
        v->selectBeatItem(5);
        QTRY_VERIFY_WITH_TIMEOUT(!v->scanRunning(), 30000);
        QVERIFY(w->grab().save(screenshotDir() + QStringLiteral("/viewer-three-%1.png").arg(suffix)));
        // Every label of the page bar shows its whole text.
        for (QLabel *label : {v->Panel8->hrCaption, v->Panel8->pageCaption, v->Frame_SWave->bar->pageCaption})
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->objectName()));
        QVERIFY(v->chkDisplayRb->width() >= v->chkDisplayRb->sizeHint().width());
    }
};

// QTEST_MAIN supplies main(), which creates the application and runs the private slots in
// declaration order. The .moc include is needed because the Q_OBJECT class is defined in this
// .cpp.
QTEST_MAIN(TstViewerWindow)
#include "tst_viewerwindow.moc"
