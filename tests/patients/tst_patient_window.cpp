// The patient window and the find-patient window, driven like a user: typing into the editor,
// clicking buttons, grid titles and rows, on a real database in a temporary program directory.
#include "patientfixture.h"
#include "patients/ui/datagrid.h"
#include "patients/ui/tform_cxuser.h"
#include "patients/ui/tform_patient.h"
#include "records/displaytexts.h"
#include "records/patienttree.h"
#include "records/recordqueries.h"
#include "settings/ui/messages.h"

#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>

using namespace mirvale;
using namespace mirvale::test;

namespace {

// Role under which each tree node stores its TUserRec. rebuild writes it, and patientOf and
// selectedCaseId read it back with the same role. Being above Qt::UserRole, it stays clear of the
// display text set at construction.
constexpr int kRoleData = Qt::UserRole + 1;

// The main window's side of the patient windows: a patient tree built from the database.
struct TreeHost
{
    // Holds only top-level nodes, one per patient, so select and neighbourOfCurrent walk the top
    // level and nothing else.
    QTreeWidget tree;
    // Every rule passed to rebuild, in call order. open() clears it after the first build, so
    // tests see only the rebuilds the window asked for.
    QList<TreeSelection> rebuilds;
    // Counts showRecordList calls; doubleClickCloseRules expects it to stay 0 after a patient-row
    // double click and become 1 after a record-row one.
    int recordListShown = 0;
    // Must be set before rebuild runs, since rebuild dereferences it.
    Database *db = nullptr;
    // rebuildTree writes through this pointer, so it has to point at a live OpenPatient before the
    // window can call that callback.
    OpenPatient *open = nullptr; // the main window's open patient

    // Records the rule, then reloads the whole tree from the database. A failed load gives an
    // empty tree through valueOr, not an error. Only First picks a node here. After clear() with
    // any other rule, such as Keep, nothing is current until the window calls selectPatient or
    // selectPatientByCaseId.
    void rebuild(TreeSelection rule)
    {
        rebuilds << rule;
        tree.clear();
        for (const PatientBranch &b : loadPatientTree(*db).valueOr({})) {
            // Giving the tree as parent makes the node top-level and owned by the tree, so the
            // next clear() frees it.
            auto *node = new QTreeWidgetItem(&tree, {patientNodeText(b.patient)});
            node->setData(0, kRoleData, QVariant::fromValue(b.patient));
        }
        if (rule == TreeSelection::First && tree.topLevelItemCount() > 0)
            tree.setCurrentItem(tree.topLevelItem(0));
    }

    // A node without data under kRoleData yields a default-constructed TUserRec.
    static TUserRec patientOf(const QTreeWidgetItem *item) { return item->data(0, kRoleData).value<TUserRec>(); }

    // Empty when no node is current, for example on an empty database or after a rebuild with a
    // rule other than First.
    std::optional<TUserRec> current() const
    {
        return tree.currentItem() ? std::optional<TUserRec>(patientOf(tree.currentItem())) : std::nullopt;
    }

    // Linear scan in tree order. The first match wins, so with duplicate keys the upper node is
    // chosen. On no match it returns false and leaves the current node as it was.
    bool select(const std::function<bool(const TUserRec &)> &match)
    {
        for (int i = 0; i < tree.topLevelItemCount(); ++i) {
            if (match(patientOf(tree.topLevelItem(i)))) {
                tree.setCurrentItem(tree.topLevelItem(i));
                return true;
            }
        }
        return false;
    }

    // Builds the callbacks the window uses to reach the tree. Each captures this, so the TreeHost
    // must outlive the window holding them. cleanup resets the window before the host for that
    // reason.
    PatientWindowHost host()
    {
        PatientWindowHost h;
        h.currentPatient = [this] { return current(); };
        // Prefers the node below the current one, then the one above. With three nodes and the
        // last one current, topLevelItem(3) is null, so the middle node is returned. With a single
        // node both lookups are null and the result is empty.
        h.neighbourOfCurrent = [this]() -> std::optional<TUserRec> {
            const int at = tree.indexOfTopLevelItem(tree.currentItem());
            for (const int i : {at + 1, at - 1})
                if (QTreeWidgetItem *node = tree.topLevelItem(i))
                    return patientOf(node);
            return std::nullopt;
        };
        h.selectPatient = [this](int indexNo) {
            return select([indexNo](const TUserRec &p) { return p.Indexno == indexNo; });
        };
        // Compares CaseID with QString equality, which is case-sensitive. The tests therefore look
        // up the stored upper-case form, for example "AB-12".
        h.selectPatientByCaseId = [this](const QString &caseId) {
            return select([caseId](const TUserRec &p) { return p.CaseID == caseId; });
        };
        // A negative openIndexNo resets the whole open patient, a non-negative one updates only
        // its indexNo, and an empty one leaves it alone. The tree is rebuilt in every case.
        h.rebuildTree = [this](TreeSelection rule, std::optional<int> openIndexNo) {
            if (openIndexNo && *openIndexNo < 0)
                *open = OpenPatient{};
            else if (openIndexNo)
                open->indexNo = *openIndexNo;
            rebuild(rule);
        };
        h.showRecordList = [this] { ++recordListShown; };
        return h;
    }

    // Returns an empty string when no node is current.
    QString selectedCaseId() const
    {
        return tree.currentItem() ? tree.currentItem()->data(0, kRoleData).value<TUserRec>().CaseID : QString();
    }
};

// Looks the widget up by objectName through all descendants. A missing child ends the whole test
// run with qFatal, naming the child, instead of failing one case.
template <typename T> T *child(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("no child %s", name);
    return c;
}

// The view's model must be a GridQueryModel. fetchAll is called first so that rowCount covers
// every row the model holds. The column is found by field name, so the result does not depend on
// column order. Cells are read with the display role, as the user sees them.
QStringList columnTexts(QTableView *view, const QString &field)
{
    auto *model = qobject_cast<GridQueryModel *>(view->model());
    model->fetchAll();
    QStringList out;
    const int c = model->column(field);
    for (int r = 0; r < model->rowCount(); ++r)
        out << model->index(r, c).data().toString();
    return out;
}

// Texts of every box Messages recorded since the last clearHistory, in the order shown. open()
// clears the history, so the list starts with the test's own actions.
QStringList messageTexts()
{
    QStringList out;
    for (const Messages::Shown &s : Messages::history())
        out << s.text;
    return out;
}

// Clicks the middle of a section, given by logical index, in header viewport coordinates.
// sectionViewportPosition accounts for scrolling and moved sections. A section starting at x 100
// with width 80 is clicked at x 140, half the header height down.
void clickHeader(QTableView *view, int column)
{
    QHeaderView *h = view->horizontalHeader();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                      QPoint(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2));
}

} // namespace

class TstPatientWindow : public QObject
{
    Q_OBJECT

private:
    // Recreated by init for every test function and every data row, so each starts on a fresh
    // database and program directory.
    std::unique_ptr<Fixture> fx;
    std::unique_ptr<TreeHost> host;
    // Created only by open(), so a test that never calls it leaves this null.
    std::unique_ptr<TForm_Patient> w;
    // Read by the answerer for Question boxes only. init sets it back to true for each test.
    bool answerYes = true;

    // The order is needed. The host's pointers are set before rebuild dereferences them, and the
    // tree is built with its first patient current before the window reads it. rebuilds is then
    // cleared, and the history is cleared only after the window is exposed. That way rebuilds and
    // messageTexts list only what the test's own actions caused.
    void open()
    {
        host = std::make_unique<TreeHost>();
        host->db = &fx->ctx->db();
        host->open = &fx->ctx->patient;
        host->rebuild(TreeSelection::First);
        host->rebuilds.clear();
        w = std::make_unique<TForm_Patient>(*fx->ctx, host->host());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        Messages::clearHistory();
    }
    QLineEdit *edit(const char *name) { return child<QLineEdit>(w.get(), name); }
    QPushButton *button(const char *name) { return child<QPushButton>(w.get(), name); }
    QTableView *patients() { return child<QTableView>(w.get(), "DBGrid_pati"); }
    // Clicks Add first, then types. keyClicks appends to any text already there. On an empty list
    // Add is disabled and the click has no effect, but the editor is already in new mode then, as
    // emptyListStartsNewPatient checks.
    void typeNew(const QString &id, const QString &name)
    {
        QTest::mouseClick(button("SBtnAdd"), Qt::LeftButton);
        QTest::keyClicks(edit("Edit_ID"), id);
        QTest::keyClicks(edit("edit_Name"), name);
    }

private slots:
    // Runs once for the whole run. In unattended mode no box blocks. Question boxes get Yes or No
    // from answerYes, and every other box gets Ok.
    void initTestCase()
    {
        Messages::setUnattended(true);
        Messages::setAnswerer([this](const Messages::Shown &s) {
            if (s.icon == QMessageBox::Question)
                return answerYes ? QMessageBox::Yes : QMessageBox::No;
            return QMessageBox::Ok;
        });
    }
    // A failed start fails the test here, before any window is opened on a broken fixture.
    void init()
    {
        answerYes = true;
        fx = std::make_unique<Fixture>();
        QVERIFY(fx->start());
    }
    // Reverse order of dependence. The window holds the host's callbacks and a reference into the
    // fixture's context, and the host points into that context too, so the fixture goes last.
    void cleanup()
    {
        w.reset();
        host.reset();
        fx.reset();
    }

    void emptyListStartsNewPatient();
    void createThroughEditor();
    void refusalsThroughEditor_data();
    void refusalsThroughEditor();
    void duplicateIdRefused();
    void declinedConfirmationWritesNothing();
    void saveQuestionAnsweredByKey_data();
    void saveQuestionAnsweredByKey();
    void editThroughEditor();
    void deleteThroughWindowAndLastResets();
    void recordGridShowsPatientRecords();
    void recordGridSaysYesOrNo_data();
    void recordGridSaysYesOrNo();
    void searchBox();
    void titleClickSortsAscThenDesc();
    void columnOrderCannotChange();
    void mouseWheelMovesOneRow();
    void exportWithNameRuleAndOverwriteQuestion();
    void doubleClickCloseRules();
    void findPatientWindow();
};

// With no patients the window opens in new mode: the next index is 1, the ID can be typed, Add is
// disabled and the count label shows 0.
void TstPatientWindow::emptyListStartsNewPatient()
{
    open();
    QCOMPARE(edit("Edit_index")->text(), QStringLiteral("1"));
    QVERIFY(!edit("Edit_ID")->isReadOnly());
    QVERIFY(!button("SBtnAdd")->isEnabled());
    QCOMPARE(child<QLabel>(w.get(), "lblPatiCntV")->text(), QStringLiteral("0"));
    // The texts of section Form_Patient.
    QCOMPARE(w->windowTitle(), QStringLiteral("Patient information"));
    QCOMPARE(button("SBtnOk")->text(), QStringLiteral("Save"));
    QCOMPARE(patients()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("ID"));
}

// Worked values. "ab-12" is stored upper-cased as "AB-12", and " Alice " is stored trimmed. Weight
// 72.46 is stored with one decimal as 72.5. The memo lines "a" and "b" are joined as "a b". The
// BMI label uses the stored values: 72.5 / (1.705 × 1.705) = 72.5 / 2.907 ≈ 24.94, shown as "BMI =
// 24.9".
void TstPatientWindow::createThroughEditor()
{
    open();
    typeNew(QStringLiteral("ab-12"), QStringLiteral(" Alice "));
    child<QComboBox>(w.get(), "CB_Sex")->setCurrentIndex(1);
    QTest::keyClicks(edit("Edit_Age"), QStringLiteral("45"));
    // Letters and "-" are dropped by the number edits.
    QTest::keyClicks(edit("edit_Height"), QStringLiteral("-17a0.5"));
    // "-17a0.5" loses "-" and "a", leaving "170.5".
    QCOMPARE(edit("edit_Height")->text(), QStringLiteral("170.5"));
    QTest::keyClicks(edit("edit_Weight"), QStringLiteral("72.46"));
    auto *memo = child<QPlainTextEdit>(w.get(), "Memo_BZ");
    QTest::keyClicks(memo, QStringLiteral("a"));
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClicks(memo, QStringLiteral("b"));
    QTest::mouseClick(button("SBtnOk"), Qt::LeftButton);

    // The save question is the only box; the answerer said Yes, and no other box followed.
    QCOMPARE(messageTexts(), QStringList{QStringLiteral("Do you want to save the patient information?")});
    const auto row = fx->store().byIndexNo(1);
    QVERIFY(row);
    QCOMPARE(row->value(QStringLiteral("CaseID")).toString(), QStringLiteral("AB-12"));
    QCOMPARE(row->value(QStringLiteral("Name")).toString(), QStringLiteral("Alice"));
    QCOMPARE(row->value(QStringLiteral("SexN")).toString(), QStringLiteral("Female"));
    QCOMPARE(row->value(QStringLiteral("Weight")).toDouble(), 72.5);
    QCOMPARE(row->value(QStringLiteral("Memo")).toString(), QStringLiteral("a b"));
    QVERIFY(QFileInfo(fx->ctx->dir.patientDir(QStringLiteral("AB-12"))).isDir());
    // The window shows the saved patient in edit mode, the tree follows.
    QCOMPARE(edit("Edit_ID")->text(), QStringLiteral("AB-12"));
    QVERIFY(edit("Edit_ID")->isReadOnly());
    QCOMPARE(edit("edit_Weight")->text(), QStringLiteral("72.5"));
    QCOMPARE(child<QLabel>(w.get(), "lblBMI")->text(), QStringLiteral("BMI = 24.9"));
    QCOMPARE(child<QLabel>(w.get(), "lblPatiCntV")->text(), QStringLiteral("1"));
    QCOMPARE(w->currentIndexNo(), 1);
    // Exactly one rebuild, with Keep. The tree still ends on AB-12, so that selection came from
    // the window's selectPatient or selectPatientByCaseId call after the rebuild.
    QCOMPARE(host->rebuilds, QList<TreeSelection>{TreeSelection::Keep});
    QCOMPARE(host->selectedCaseId(), QStringLiteral("AB-12"));
    QCOMPARE(fx->ctx->patient.indexNo, 1);
}

// Each row has one bad input, the start of the expected message and the widget that should hold
// the focus afterwards.
void TstPatientWindow::refusalsThroughEditor_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("height");
    QTest::addColumn<QString>("weight");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focused");
    // An ID of two spaces counts as missing, so blanks are trimmed before the check.
    QTest::newRow("no id") << "  "
                           << "n"
                           << ""
                           << ""
                           << "Please enter the patient ID."
                           << "Edit_ID";
    QTest::newRow("no name") << "x"
                             << ""
                             << ""
                             << ""
                             << "Please enter the patient name."
                             << "edit_Name";
    // 300.1 is just above the 300 cm limit, so 300 itself is allowed. Weight below does the same
    // with 500 kg.
    QTest::newRow("height 300.1") << "x"
                                  << "n"
                                  << "300.1"
                                  << ""
                                  << "Height must not exceed 300 cm !"
                                  << "edit_Height";
    QTest::newRow("weight 500.1") << "x"
                                  << "n"
                                  << ""
                                  << "500.1"
                                  << "Weight must not exceed 500 kg !"
                                  << "edit_Weight";
    // "1.2.3" gets past the key filter of the number edit, since the parse message is the one
    // shown.
    QTest::newRow("two separators") << "x"
                                    << "n"
                                    << "1.2.3"
                                    << ""
                                    << "The value entered is not a valid number."
                                    << "edit_Height";
    // An ID that climbs out of the data directory, or that holds a path separator, is refused
    // before any folder is made.
    QTest::newRow("path") << "../up"
                          << "n"
                          << ""
                          << ""
                          << "This patient ID cannot be used as a folder name."
                          << "Edit_ID";
    QTest::newRow("separator") << "a/b"
                               << "n"
                               << ""
                               << ""
                               << "This patient ID cannot be used as a folder name."
                               << "Edit_ID";
}

// Each row opens the window, types the bad value and clicks Save. Exactly one box must follow, so
// the refusal comes instead of the save question, not after it. No row may be stored and no folder
// may appear under ecgData.
void TstPatientWindow::refusalsThroughEditor()
{
    QFETCH(QString, id);
    QFETCH(QString, name);
    QFETCH(QString, height);
    QFETCH(QString, weight);
    QFETCH(QString, message);
    QFETCH(QString, focused);
    open();
    // The window is made active first, because QApplication::focusWidget is null while no window
    // of the application is active, and the focus check relies on it.
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    typeNew(id, name);
    QTest::keyClicks(edit("edit_Height"), height);
    QTest::keyClicks(edit("edit_Weight"), weight);
    QTest::mouseClick(button("SBtnOk"), Qt::LeftButton);
    QCOMPARE(Messages::history().size(), 1);
    QVERIFY2(Messages::history().first().text.startsWith(message), qPrintable(Messages::history().first().text));
    QCOMPARE(QApplication::focusWidget()->objectName(), focused);
    QCOMPARE(fx->store().count(), 0);
    QCOMPARE(QDir(fx->ctx->dir.ecgData()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
}

// Here the save question comes first and the duplicate message second, so the ID check against
// stored patients runs after confirmation, unlike the checks in refusalsThroughEditor. The
// upper-cased ID stays in the edit with the cursor at 5, the end of "AB-12".
void TstPatientWindow::duplicateIdRefused()
{
    QCOMPARE(fx->add(QStringLiteral("AB-12"), QStringLiteral("Alice")), 1);
    open();
    typeNew(QStringLiteral("ab-12"), QStringLiteral("Other"));
    QTest::mouseClick(button("SBtnOk"), Qt::LeftButton);
    QCOMPARE(messageTexts(), (QStringList{QStringLiteral("Do you want to save the patient information?"),
                                          QStringLiteral("This patient ID already exists. Please enter another ID.")}));
    QCOMPARE(edit("Edit_ID")->text(), QStringLiteral("AB-12"));
    QCOMPARE(edit("Edit_ID")->cursorPosition(), 5);
    QCOMPARE(fx->store().count(), 1);
}

// Answering No stores no row, makes no folder and asks for no rebuild. The single box is the
// question itself.
void TstPatientWindow::declinedConfirmationWritesNothing()
{
    open();
    answerYes = false;
    typeNew(QStringLiteral("no"), QStringLiteral("Nobody"));
    QTest::mouseClick(button("SBtnOk"), Qt::LeftButton);
    QCOMPARE(Messages::history().size(), 1);
    QCOMPARE(fx->store().count(), 0);
    QVERIFY(!QFileInfo::exists(fx->ctx->dir.patientDir(QStringLiteral("NO"))));
    QVERIFY(host->rebuilds.isEmpty());
}

// When isNew is false, a patient is added before the window opens, so the window starts in edit
// mode on it. Return, Space and keypad Enter must accept; Escape must decline.
void TstPatientWindow::saveQuestionAnsweredByKey_data()
{
    QTest::addColumn<bool>("isNew"); // false: an existing patient edited
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("saved");
    QTest::newRow("new patient, Return") << true << int(Qt::Key_Return) << true;
    QTest::newRow("new patient, Space") << true << int(Qt::Key_Space) << true;
    QTest::newRow("new patient, Escape") << true << int(Qt::Key_Escape) << false;
    QTest::newRow("edited patient, Return") << false << int(Qt::Key_Return) << true;
    QTest::newRow("edited patient, keypad Enter") << false << int(Qt::Key_Enter) << true;
    QTest::newRow("edited patient, Escape") << false << int(Qt::Key_Escape) << false;
}

void TstPatientWindow::saveQuestionAnsweredByKey()
{
    // The save question as the user sees it: a real message box, answered with one key.
    QFETCH(bool, isNew);
    QFETCH(int, key);
    QFETCH(bool, saved);
    // Both paths end with Indexno 1, the new patient or Eve, so the row check at the end reads the
    // same row either way.
    if (!isNew)
        QCOMPARE(fx->add(QStringLiteral("e1"), QStringLiteral("Eve")), 1);
    open();
    if (isNew)
        typeNew(QStringLiteral("n1"), QStringLiteral("Nina"));
    // Age 33 is typed in both paths, so a stored Age of 33 tells whether the save went through.
    QTest::keyClicks(edit("Edit_Age"), QStringLiteral("33"));

    bool seen = false;
    bool yesIsDefault = false;
    int focusWaits = 0;
    QString caption;
    // The click on Save blocks inside the box's own event loop. This timer polls every 10 ms for
    // the modal box and answers it from within that loop.
    QTimer answer;
    answer.setInterval(10);
    connect(&answer, &QTimer::timeout, &answer, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // The key goes where the user's would: to the box's focused button, once the box has
        // taken the focus (on a loaded machine that comes a moment after the showing).
        QWidget *focused = QApplication::focusWidget();
        // Waits up to 200 ticks, about 2 s at 10 ms, for the focus to reach the box. After that
        // the key is sent anyway.
        if ((!focused || focused->window() != box) && ++focusWaits < 200)
            return;
        answer.stop();
        seen = true;
        caption = box->windowTitle();
        // Read before the key is sent, while the box still exists with its buttons.
        yesIsDefault = box->defaultButton() == box->button(QMessageBox::Yes);
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus && focus->window() == box ? focus : box, static_cast<Qt::Key>(key));
        if (box->isVisible()) // the key did nothing: answer No, so that the test goes on
            box->button(QMessageBox::No)->click();
    });
    answer.start();
    // Unattended mode is off only around the click, so the one box shown is a real one. Every
    // later box is answered by the answerer again.
    Messages::setUnattended(false);
    QTest::mouseClick(button("SBtnOk"), Qt::LeftButton);
    Messages::setUnattended(true);
    QVERIFY(seen);
    QVERIFY(yesIsDefault);
    // The caption the saving steps give every box of theirs.
    QCOMPARE(caption, fx->ctx->lang.text(QStringLiteral("sysWarn")));
    const auto row = fx->store().byIndexNo(1);
    // Saved means the row exists with age 33. A declined new patient leaves no row; a declined
    // edit leaves Eve's row without that age.
    QCOMPARE(row.has_value() && row->value(QStringLiteral("Age")).toDouble() == 33.0, saved);
    QCOMPARE(host->rebuilds.size(), saved ? 1 : 0);
}

// The window opens on the context's current patient, 2. In edit mode the ID and name cannot be
// typed into. Weight 81.04 is stored as 81.0, one decimal. The name and the row count stay as they
// were.
void TstPatientWindow::editThroughEditor()
{
    QCOMPARE(fx->add(QStringLiteral("e1"), QStringLiteral("Eve")), 1);
    QCOMPARE(fx->add(QStringLiteral("e2"), QStringLiteral("Ed")), 2);
    fx->ctx->patient.indexNo = 2; // the window opens on the main window's current patient
    open();
    QCOMPARE(w->currentIndexNo(), 2);
    QCOMPARE(edit("Edit_ID")->text(), QStringLiteral("E2"));
    QVERIFY(edit("Edit_ID")->isReadOnly() && edit("edit_Name")->isReadOnly());
    QTest::keyClicks(edit("edit_Weight"), QStringLiteral("81.04"));
    QTest::mouseClick(button("SBtnOk"), Qt::LeftButton);
    QCOMPARE(fx->store().byIndexNo(2)->value(QStringLiteral("Weight")).toDouble(), 81.0);
    QCOMPARE(fx->store().byIndexNo(2)->value(QStringLiteral("Name")).toString(), QStringLiteral("Ed"));
    QCOMPARE(fx->store().count(), 2);
    QCOMPARE(w->currentIndexNo(), 2);
}

// Patient 1 has one record. Deleting it removes the patient row, the patient's folder and every
// CureInfo_Table row. The window then asks for a First rebuild and moves to patient 2. The main
// window's open patient indexNo becomes -1.
void TstPatientWindow::deleteThroughWindowAndLastResets()
{
    QCOMPARE(fx->add(QStringLiteral("a1"), QStringLiteral("Alice")), 1);
    QCOMPARE(fx->add(QStringLiteral("b2"), QStringLiteral("Bob")), 2);
    QVERIFY(fx->addRecord(1, 1, QStringLiteral("2024-03-12 10:00:00"), 30, 1, 13, 0, 0, 70, 0, 0));
    open();
    QTest::mouseClick(button("SBtnDel"), Qt::LeftButton);
    QCOMPARE(messageTexts(), QStringList{QStringLiteral(
                                 "Do you want to delete the patient Alice and all of the patient's ECG records?")});
    QVERIFY(!fx->store().byIndexNo(1));
    QVERIFY(!QFileInfo::exists(fx->ctx->dir.patientDir(QStringLiteral("A1"))));
    QCOMPARE(fx->ctx->db().scalar(QStringLiteral("select count(*) from CureInfo_Table")).toInt(), 0);
    QCOMPARE(host->rebuilds, QList<TreeSelection>{TreeSelection::First});
    QCOMPARE(w->currentIndexNo(), 2);
    QCOMPARE(host->selectedCaseId(), QStringLiteral("B2"));
    QCOMPARE(fx->ctx->patient.indexNo, -1);

    // The last patient: ECGData starts afresh and the editor is in new mode.
    QVERIFY(ensureDirectory(fx->ctx->dir.patientDir(QStringLiteral("STRAY"))));
    QTest::mouseClick(button("SBtnDel"), Qt::LeftButton);
    QCOMPARE(fx->store().count(), 0);
    QCOMPARE(QDir(fx->ctx->dir.ecgData()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    QVERIFY(QFileInfo::exists(fx->ctx->dir.database()));
    QVERIFY(!edit("Edit_ID")->isReadOnly());
    QCOMPARE(edit("Edit_index")->text(), QStringLiteral("1"));
    QCOMPARE(host->tree.topLevelItemCount(), 0);
    // And the window goes on working on the new database.
    typeNew(QStringLiteral("new"), QStringLiteral("N"));
    QTest::mouseClick(button("SBtnOk"), Qt::LeftButton);
    QCOMPARE(fx->store().count(), 1);
}

// Records are listed newest first, so each column list follows that order. The time format is the
// context's date display format with " HH:mm:ss" added. The first column is hidden.
void TstPatientWindow::recordGridShowsPatientRecords()
{
    QCOMPARE(fx->add(QStringLiteral("r"), QStringLiteral("R")), 1);
    QVERIFY(fx->addRecord(1, 1, QStringLiteral("2024-03-12 10:00:00"), 600, 1, 13, 0, 0, 70, 1, 0));
    QVERIFY(fx->addRecord(1, 2, QStringLiteral("2024-03-13 09:30:05"), 60, 3, 11, 1, 0, 70, 0, 1));
    open();
    auto *records = child<QTableView>(w.get(), "DBGrid_InfoAll");
    QCOMPARE(child<QLabel>(w.get(), "lblDownCntV")->text(), QStringLiteral("2"));
    const QString format = fx->ctx->dates.display + QStringLiteral(" HH:mm:ss");
    QCOMPARE(columnTexts(records, QStringLiteral("StarTime")),
             (QStringList{formatDateTime(QDateTime(QDate(2024, 3, 13), QTime(9, 30, 5)), format),
                          formatDateTime(QDateTime(QDate(2024, 3, 12), QTime(10, 0)), format)}));
    QCOMPARE(columnTexts(records, QStringLiteral("CLTime")), (QStringList{"2", "20"}));
    QCOMPARE(columnTexts(records, QStringLiteral("DeviceTypeN")), (QStringList{"B", "D"}));
    QVERIFY(records->isColumnHidden(0));
}

// language goes to Fixture::start. recordType and spo2 become the last two arguments of addRecord,
// and the expected cell texts are in that language.
void TstPatientWindow::recordGridSaysYesOrNo_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("recordType"); // 1: received live
    QTest::addColumn<int>("spo2");
    QTest::addColumn<QString>("live");
    QTest::addColumn<QString>("spo2Text");
    QTest::newRow("English, plain") << 2 << 0 << 0 << "No"
                                    << "No";
    QTest::newRow("English, live") << 2 << 1 << 0 << "Yes"
                                   << "No";
    QTest::newRow("English, SpO2") << 2 << 0 << 1 << "No"
                                   << "Yes";
    QTest::newRow("Chinese, live with SpO2") << 1 << 1 << 1 << "是"
                                             << "是";
    QTest::newRow("traditional, plain") << 3 << 0 << 0 << "否"
                                        << "否";
}

void TstPatientWindow::recordGridSaysYesOrNo()
{
    QFETCH(int, language);
    QFETCH(int, recordType);
    QFETCH(int, spo2);
    QFETCH(QString, live);
    QFETCH(QString, spo2Text);
    // Replaces the fixture made by init, which the assignment destroys, so the database is started
    // in the row's language.
    fx = std::make_unique<Fixture>();
    QVERIFY(fx->start(language));
    QCOMPARE(fx->add(QStringLiteral("y1"), QStringLiteral("Yan")), 1);
    QVERIFY(fx->addRecord(1, 1, QStringLiteral("2024-03-12 10:00:00"), 60, 5, 11, 0, 0, 70, spo2, recordType));
    open();
    auto *records = child<QTableView>(w.get(), "DBGrid_InfoAll");
    auto *model = qobject_cast<GridQueryModel *>(records->model());
    QVERIFY(model);
    QCOMPARE(model->rowCount(), 1);
    // The record row clicked, as the user picks it; then what its cells show.
    QTest::mouseClick(records->viewport(), Qt::LeftButton, {}, records->visualRect(model->index(0, 1)).center());
    const int liveColumn = model->column(QStringLiteral("RecordType"));
    const int spo2Column = model->column(QStringLiteral("Spo2Idx"));
    QVERIFY(!records->isColumnHidden(liveColumn) && !records->isColumnHidden(spo2Column));
    QCOMPARE(model->index(0, liveColumn).data().toString(), live);
    QCOMPARE(model->index(0, spo2Column).data().toString(), spo2Text);
    // Ties the expected text to the language table's stYes or stNo entry, not just to the literal
    // in the data row.
    QCOMPARE(live, fx->ctx->lang.text(recordType ? QStringLiteral("stYes") : QStringLiteral("stNo")));
}

// Each ID is the first two letters of the name plus a hash remainder below 1000. add must succeed,
// so these IDs must not collide. Typing "aB" matches Abby and cab only, case-insensitively, and
// the editor shows the first hit. A quote and a percent sign are matched as plain characters: "%"
// finds only "100% pure", not every patient. SBtnList clears the search and lists all five again.
void TstPatientWindow::searchBox()
{
    for (const char *n : {"Abby", "cab", "O'Brien", "100% pure", "Zed"})
        QVERIFY(fx->add(QString::fromLatin1(n).left(2) + QString::number(qHash(QLatin1String(n)) % 1000),
                        QLatin1String(n)) > 0);
    open();
    QTest::keyClicks(child<QLineEdit>(w.get(), "Edit_value"), QStringLiteral("aB"));
    QCOMPARE(columnTexts(patients(), QStringLiteral("Name")), (QStringList{"Abby", "cab"}));
    QCOMPARE(child<QLabel>(w.get(), "lblPatiCntV")->text(), QStringLiteral("2"));
    QCOMPARE(edit("edit_Name")->text(), QStringLiteral("Abby"));
    child<QLineEdit>(w.get(), "Edit_value")->setText(QStringLiteral("'"));
    QCOMPARE(columnTexts(patients(), QStringLiteral("Name")), QStringList{"O'Brien"});
    child<QLineEdit>(w.get(), "Edit_value")->setText(QStringLiteral("%"));
    QCOMPARE(columnTexts(patients(), QStringLiteral("Name")), QStringList{"100% pure"});
    // No hit: the editor is ready for a new patient.
    child<QLineEdit>(w.get(), "Edit_value")->setText(QStringLiteral("qqq"));
    QCOMPARE(child<QLabel>(w.get(), "lblPatiCntV")->text(), QStringLiteral("0"));
    QVERIFY(!edit("Edit_ID")->isReadOnly());
    QTest::mouseClick(button("SBtnList"), Qt::LeftButton);
    QCOMPARE(child<QLineEdit>(w.get(), "Edit_value")->text(), QString());
    QCOMPARE(columnTexts(patients(), QStringLiteral("Name")).size(), 5);
    QCOMPARE(child<QLabel>(w.get(), "lblPatiCntV")->text(), QStringLiteral("5"));
}

// The first click on the Name title sorts ascending, the second descending and the third ascending
// again. The editor follows the first row after sorting, here "Al".
void TstPatientWindow::titleClickSortsAscThenDesc()
{
    for (const char *n : {"Mia", "Al", "Zoe"})
        QVERIFY(fx->add(QLatin1String(n), QLatin1String(n)) > 0);
    open();
    const int nameColumn = qobject_cast<GridQueryModel *>(patients()->model())->column(QStringLiteral("Name"));
    clickHeader(patients(), nameColumn);
    QCOMPARE(columnTexts(patients(), QStringLiteral("Name")), (QStringList{"Al", "Mia", "Zoe"}));
    clickHeader(patients(), nameColumn);
    QCOMPARE(columnTexts(patients(), QStringLiteral("Name")), (QStringList{"Zoe", "Mia", "Al"}));
    clickHeader(patients(), nameColumn);
    QCOMPARE(columnTexts(patients(), QStringLiteral("Name")), (QStringList{"Al", "Mia", "Zoe"}));
    QCOMPARE(edit("edit_Name")->text(), QStringLiteral("Al"));
}

// Both grid layout files exist in the temp directory while the window is open and are removed when
// it closes. A moved Name section is put back; QTRY_COMPARE polls because the move back may come
// through the event loop.
void TstPatientWindow::columnOrderCannotChange()
{
    open();
    const QString patiLayout = fx->ctx->dir.temp() + QStringLiteral("/userDBGridPatiPA.txt");
    const QString downLayout = fx->ctx->dir.temp() + QStringLiteral("/userDBGridDownPA.txt");
    QVERIFY(QFileInfo::exists(patiLayout));
    QVERIFY(QFileInfo::exists(downLayout));
    QHeaderView *header = patients()->horizontalHeader();
    const int name = qobject_cast<GridQueryModel *>(patients()->model())->column(QStringLiteral("Name"));
    const int before = header->visualIndex(name);
    header->moveSection(before, before + 3);
    QTRY_COMPARE(header->visualIndex(name), before);
    w->close();
    QVERIFY(!QFileInfo::exists(patiLayout));
    QVERIFY(!QFileInfo::exists(downLayout));
}

// One notch of 120 moves the current row by one: -120 goes down and 120 goes up. From row 1, two
// more notches down stop at row 2, the last, so the row is clamped rather than wrapped. The editor
// follows the new row.
void TstPatientWindow::mouseWheelMovesOneRow()
{
    for (const char *n : {"a", "b", "c"})
        QVERIFY(fx->add(QLatin1String(n), QLatin1String(n)) > 0);
    open();
    QCOMPARE(w->patientGrid()->currentRow(), 0);
    auto wheel = [this](int delta) {
        QWidget *viewport = patients()->viewport();
        const QPointF pos(10, 10);
        // Only the angle delta is set, vertical, with no pixel delta and no scroll phase, as a
        // plain mouse wheel sends it.
        QWheelEvent event(pos, viewport->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
    };
    wheel(-120);
    QCOMPARE(w->patientGrid()->currentRow(), 1);
    QCOMPARE(edit("edit_Name")->text(), QStringLiteral("b"));
    wheel(-120);
    wheel(-120);
    QCOMPARE(w->patientGrid()->currentRow(), 2);
    wheel(120);
    QCOMPARE(w->patientGrid()->currentRow(), 1);
}

// The chooser returns "report.CSV.csv" but the file written is "report.csv", with the doubled
// extension reduced. The file starts with a "# " header line and a blank line, and every line ends
// in CRLF. The first export raises no box. A second export over an existing file asks before
// replacing it, and No keeps "old". With "bo" in the search box, only Bob is exported.
void TstPatientWindow::exportWithNameRuleAndOverwriteQuestion()
{
    QCOMPARE(fx->add(QStringLiteral("ab-12"), QStringLiteral("Alice")), 1);
    QCOMPARE(fx->add(QStringLiteral("cd"), QStringLiteral("Bob")), 2);
    open();
    const QString chosen = fx->home.filePath(QStringLiteral("report.CSV.csv"));
    const QString file = fx->home.filePath(QStringLiteral("report.csv"));
    w->setSaveFileChooser([chosen](QWidget *) { return chosen; });
    QTest::mouseClick(button("SBtnExport"), Qt::LeftButton);
    const QByteArray expected("# Indexno,CaseID,Name,Sex,SexN,Age,Blood,Phone,Height,Weight,Memo,\r\n\r\n"
                              "1,AB-12,Alice,0,,,,,,,,\r\n2,CD,Bob,0,,,,,,,,\r\n");
    QCOMPARE(readAll(file), expected);
    QVERIFY(!QFileInfo::exists(chosen));
    QVERIFY(Messages::history().isEmpty());

    // Again: the overwrite question; No keeps the file.
    QFile::remove(file);
    QVERIFY(writeCsvFile(file, QStringLiteral("old"), nullptr));
    answerYes = false;
    QTest::mouseClick(button("SBtnExport"), Qt::LeftButton);
    QCOMPARE(messageTexts(), QStringList{QDir::toNativeSeparators(fx->home.filePath(QStringLiteral("report"))) +
                                         QStringLiteral(".csv already exists. Do you want to replace it?")});
    QCOMPARE(readAll(file), QByteArray("old"));
    answerYes = true;
    // The export follows the current search.
    child<QLineEdit>(w.get(), "Edit_value")->setText(QStringLiteral("bo"));
    QTest::mouseClick(button("SBtnExport"), Qt::LeftButton);
    QCOMPARE(readAll(file), QByteArray("# Indexno,CaseID,Name,Sex,SexN,Age,Blood,Phone,Height,Weight,Memo,\r\n\r\n"
                                       "2,CD,Bob,0,,,,,,,,\r\n"));
}

// Without grid hints a double click on a patient row keeps the window open and selects that
// patient in the tree. With hints shown, the grid's tooltip says so, and a double click on a
// patient row closes the window without the record list. A double click on a record row closes it
// and calls showRecordList once.
void TstPatientWindow::doubleClickCloseRules()
{
    QCOMPARE(fx->add(QStringLiteral("a"), QStringLiteral("A")), 1);
    QVERIFY(fx->addRecord(1, 1, QStringLiteral("2024-03-12 10:00:00"), 30, 1, 13, 0, 0, 70, 0, 0));
    open();
    QWidget *viewport = patients()->viewport();
    const QPoint cell = patients()->visualRect(patients()->model()->index(0, 1)).center();
    // Without the hints a double click does not close.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, cell);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, cell);
    QVERIFY(w->isVisible());
    QCOMPARE(host->selectedCaseId(), QStringLiteral("A"));
    // With the hints (as the main window shows it) a double click on a row closes.
    w->setGridHintsShown(true);
    QCOMPARE(patients()->toolTip(), QStringLiteral("Double-click to close this window"));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, cell);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, cell);
    QVERIFY(!w->isVisible());
    QCOMPARE(host->recordListShown, 0);
    // A double click on a record row closes and opens the record list.
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    auto *records = child<QTableView>(w.get(), "DBGrid_InfoAll");
    const QPoint recordCell = records->visualRect(records->model()->index(0, 1)).center();
    QTest::mouseClick(records->viewport(), Qt::LeftButton, {}, recordCell);
    QTest::mouseDClick(records->viewport(), Qt::LeftButton, {}, recordCell);
    QVERIFY(!w->isVisible());
    QCOMPARE(host->recordListShown, 1);
}

// Patients 1 and 2 get age 30 through PatientInput. Patient 2's memo is then set directly in the
// database to two CRLF-separated lines.
void TstPatientWindow::findPatientWindow()
{
    PatientInput memo;
    memo.age = QStringLiteral("30");
    QCOMPARE(fx->add(QStringLiteral("x1"), QStringLiteral("Cabot"), memo), 1);
    QCOMPARE(fx->add(QStringLiteral("x2"), QStringLiteral("abe"), memo), 2);
    QCOMPARE(fx->add(QStringLiteral("x3"), QStringLiteral("Zed")), 3);
    // An older row whose remark holds two lines.
    QVERIFY(fx->ctx->db().exec(QStringLiteral("update Patient_Table set Memo = :m where Indexno = 2"),
                               {{QStringLiteral("m"), QStringLiteral("one\r\ntwo")}}));
    // The find window needs only the tree host, so this TreeHost is made here without open() and
    // no TForm_Patient exists.
    host = std::make_unique<TreeHost>();
    host->db = &fx->ctx->db();
    host->open = &fx->ctx->patient;
    host->rebuild(TreeSelection::First);
    // Declared after host is set, so it is destroyed at the end of this function while host still
    // exists for its callbacks.
    TForm_CXUser find(*fx->ctx, host->host());
    find.show();
    QVERIFY(QTest::qWaitForWindowExposed(&find));
    auto *grid = child<QTableView>(&find, "DBGrid1");
    // The order "Cabot", "Zed", "abe" is not Indexno order, and it puts upper-case names before
    // lower-case ones.
    QCOMPARE(columnTexts(grid, QStringLiteral("Name")), (QStringList{"Cabot", "Zed", "abe"}));
    QCOMPARE(child<QLabel>(&find, "lblPatiCntV")->text(), QStringLiteral("3"));
    QCOMPARE(child<QLabel>(&find, "lblPatiCnt")->text(), QStringLiteral("Patients:"));
    // "AB" matches Cabot and abe regardless of case and drops Zed; the result label and the count
    // follow.
    QTest::keyClicks(child<QLineEdit>(&find, "Edit_value"), QStringLiteral("AB"));
    QCOMPARE(columnTexts(grid, QStringLiteral("Name")), (QStringList{"Cabot", "abe"}));
    QCOMPARE(child<QLabel>(&find, "Lab_re")->text(), QStringLiteral("Matching patients found."));
    QCOMPARE(child<QLabel>(&find, "lblPatiCntV")->text(), QStringLiteral("2"));
    // A click on a row selects the patient in the tree.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(1, 2)).center());
    QCOMPARE(host->selectedCaseId(), QStringLiteral("X2"));

    const QString file = fx->home.filePath(QStringLiteral("found.csv"));
    find.setSaveFileChooser([&](QWidget *) { return fx->home.filePath(QStringLiteral("found.Csv")); });
    QTest::mouseClick(child<QPushButton>(&find, "sbtnExport"), Qt::LeftButton);
    // Only the two listed patients are exported. Each remark line after the first goes on its own
    // line with all other cells empty. The chooser's "found.Csv" is written as "found.csv".
    QCOMPARE(readAll(file), QByteArray("ID,Name,Sex,Age,Blood type,Phone,Height,Weight,Remarks,\r\n"
                                       "X1,Cabot,,30,,,,,,\r\n"
                                       "X2,abe,,30,,,,,one,\r\n"
                                       ",,,,,,,,two\r\n"));
    // The file now exists, so this export asks first. The message has two spaces before "already",
    // unlike the patient window's. The answerer's Yes lets the export go on.
    QTest::mouseClick(child<QPushButton>(&find, "sbtnExport"), Qt::LeftButton);
    QCOMPARE(Messages::history().last().text, QDir::toNativeSeparators(fx->home.filePath(QStringLiteral("found"))) +
                                                  QStringLiteral(".csv  already exists. Do you want to replace it?"));

    // "%" is matched as a plain character, so no patient is found and the label says so.
    child<QLineEdit>(&find, "Edit_value")->setText(QStringLiteral("%"));
    QCOMPARE(grid->model()->rowCount(), 0);
    QCOMPARE(child<QLabel>(&find, "Lab_re")->text(), QStringLiteral("No matching patient found."));
    // The grid layout file exists while the find window is open; clicking btnExit removes it.
    QVERIFY(QFileInfo::exists(fx->ctx->dir.temp() + QStringLiteral("/userDBGrid1.txt")));
    QTest::mouseClick(child<QPushButton>(&find, "btnExit"), Qt::LeftButton);
    QVERIFY(!QFileInfo::exists(fx->ctx->dir.temp() + QStringLiteral("/userDBGrid1.txt")));
}

// QTEST_MAIN creates the QApplication the windows need and runs every private slot, with init and
// cleanup around each test function and data row.
QTEST_MAIN(TstPatientWindow)
#include "tst_patient_window.moc"
