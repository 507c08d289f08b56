/*
 * The patient window keeps a searchable patient list above, and below it an editor for one patient
 * plus that patient's records. showEvent runs FormShow once per showing: it applies the language
 * texts, reopens the full list through resetWindow and sizes the grid columns. done runs FormClose
 * once, which reports the current patient, clears both models and deletes the saved grid layouts.
 * Selecting a row fills the editor and reloads the records through PatientStore. Saving validates
 * the editor, asks for confirmation, creates or updates the patient, then reopens the list and
 * asks the host to rebuild its tree. All host callbacks are optional.
 */
#include "patients/ui/tform_patient.h"

#include "common/fileutil.h"
#include "common/waitcursor.h"
#include "patients/csvexport.h"
#include "patients/patientstore.h"
#include "patients/ui/datagrid.h"
#include "records/appcontext.h"
#include "records/displaytexts.h"
#include "settings/ui/messages.h"
#include "settings/ui/windowtexts.h"
#include "store/schema.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSqlRecord>
#include <QTableView>
#include <QVBoxLayout>

namespace mirvale {

namespace {

// Section name for every language lookup that is specific to this window, such as the grid titles
// DBGrid_pati1..9 and the CBox_qry items.
const QString kSection = QStringLiteral("Form_Patient");

// Patient grid: field, nominal width; the titles are DBGrid_pati1..9.
const std::pair<const char *, int> kPatientColumns[] = {{"CaseID", 125}, {"Name", 250},  {"SexN", 65},
                                                        {"Age", 75},     {"Blood", 75},  {"Phone", 75},
                                                        {"Height", 75},  {"Weight", 75}, {"Memo", 100}};
// Records grid: field, nominal width (CureNo hidden); the titles are DBGrid_InfoAll0..9.
const std::pair<const char *, int> kRecordColumns[] = {
    {"CureNo", 0},      {"StarTime", 120},   {"CLTime", 50},  {"ModeName", 70}, {"FilterModeN", 40},
    {"RecordType", 40}, {"DeviceTypeN", 40}, {"Spo2Idx", 40}, {"Hr", 40},       {"JH_re", 150}};

// Gives the records grid fields in kRecordColumns order, hidden CureNo included. Both the real
// record list and the empty placeholder list are built from it, so both models expose the same
// columns.
QStringList recordColumns()
{
    QStringList fields;
    for (const auto &c : kRecordColumns)
        fields << QLatin1String(c.first);
    return fields;
}

// The object name matches the keys that applyLanguage binds, such as lblID, so captions given here
// are only defaults for a loaded language.
QLabel *label(const QString &name, const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

// Sets the object name and returns the pointer with its own type, so a widget can be created,
// named and stored in one expression.
template <typename W> W *named(W *widget, const QString &name)
{
    widget->setObjectName(name);
    return widget;
}

// The tooltip starts as the caption. With autoDefault off, Enter pressed in a line edit of this
// dialog does not click the first button.
QPushButton *button(const QString &name, const QString &text, QWidget *parent)
{
    auto *b = named(new QPushButton(text, parent), name);
    b->setToolTip(text);
    b->setAutoDefault(false);
    return b;
}

} // namespace

// Only the widgets are built here. No patient data is queried until the window is shown and
// FormShow runs.
TForm_Patient::TForm_Patient(AppContext &ctx, PatientWindowHost host, QWidget *parent)
    : QDialog(parent), m_ctx(ctx), m_host(std::move(host)), m_store(std::make_unique<PatientStore>(ctx.db(), ctx.dir))
{
    setObjectName(QStringLiteral("Form_Patient"));
    setWindowTitle(QStringLiteral("用户信息"));
    setModal(true);
    buildLayout();
}

TForm_Patient::~TForm_Patient() = default;

// Looks the key up without a section, unlike the kSection lookups in applyLanguage.
QString TForm_Patient::text(const QString &key) const
{
    return m_ctx.lang.text(key);
}

// Does nothing when the host gave no selectPatient callback.
void TForm_Patient::selectInTree(int indexNo)
{
    if (m_host.selectPatient)
        m_host.selectPatient(indexNo);
}

// Does nothing when the host gave no rebuildTree callback.
void TForm_Patient::rebuildTree(TreeSelection rule, int openIndexNo)
{
    if (m_host.rebuildTree)
        m_host.rebuildTree(rule, openIndexNo);
}

// Creates the two grids with their models, the search box, the editor and the record header, then
// connects every signal. The column setup waits for FormShow, because the models have no columns
// until they are opened.
void TForm_Patient::buildLayout()
{
    auto *root = new QVBoxLayout(this);

    // Upper half: the patient list and the search box.
    auto *top = new QHBoxLayout;
    DBGrid_pati = named(new QTableView(this), QStringLiteral("DBGrid_pati"));
    Qry_pati = named(new GridQueryModel(this), QStringLiteral("Qry_pati"));
    // The lambda fetches the database each time DataGrid needs it, instead of binding a reference
    // while the dialog is being built.
    m_patients = new DataGrid(DBGrid_pati, Qry_pati, [this]() -> Database & { return m_ctx.db(); });
    top->addWidget(DBGrid_pati, 1);

    Gbox_search = named(new QGroupBox(this), QStringLiteral("Gbox_search"));
    auto *search = new QVBoxLayout(Gbox_search);
    search->addWidget(label(QStringLiteral("lblField"), QStringLiteral("查询条件"), Gbox_search));
    CBox_qry = named(new QComboBox(Gbox_search), QStringLiteral("CBox_qry"));
    CBox_qry->addItems({QStringLiteral("姓名"), QStringLiteral("ID号")});
    search->addWidget(CBox_qry);
    Edit_value = named(new QLineEdit(Gbox_search), QStringLiteral("Edit_value"));
    search->addWidget(Edit_value);
    SBtnSearch = button(QStringLiteral("SBtnSearch"), QStringLiteral("查找"), Gbox_search);
    SBtnList = button(QStringLiteral("SBtnList"), QStringLiteral("全部"), Gbox_search);
    SBtnExport = button(QStringLiteral("SBtnExport"), QStringLiteral("导出"), Gbox_search);
    search->addWidget(SBtnSearch);
    search->addWidget(SBtnList);
    search->addWidget(SBtnExport);
    auto *countRow = new QHBoxLayout;
    countRow->addWidget(label(QStringLiteral("lblPatiCnt"), QStringLiteral("用户总数:"), Gbox_search));
    lblPatiCntV = label(QStringLiteral("lblPatiCntV"), QString(), Gbox_search);
    countRow->addWidget(lblPatiCntV, 1);
    search->addLayout(countRow);
    search->addStretch(1);
    top->addWidget(Gbox_search);
    root->addLayout(top, 1);

    // Lower half: the editor and the patient's records.
    auto *bottom = new QHBoxLayout;
    GBox_userInfo = named(new QGroupBox(QStringLiteral("用户信息"), this), QStringLiteral("GBox_userInfo"));
    auto *form = new QGridLayout(GBox_userInfo);
    Edit_index = named(new QLineEdit(GBox_userInfo), QStringLiteral("Edit_index"));
    Edit_index->setVisible(false);
    Edit_ID = named(new QLineEdit(GBox_userInfo), QStringLiteral("Edit_ID"));
    Edit_ID->setMaxLength(patient_limits::kCaseIdChars);
    edit_Name = named(new QLineEdit(GBox_userInfo), QStringLiteral("edit_Name"));
    edit_Name->setMaxLength(patient_limits::kNameChars);
    CB_Sex = named(new QComboBox(GBox_userInfo), QStringLiteral("CB_Sex"));
    // The empty first item makes index 0 mean "not given". Items are indexed so that a stored Sex
    // value equals the combo index, which showPatient and editorInput rely on.
    CB_Sex->addItems({QString(), QStringLiteral("女"), QStringLiteral("男")});
    Edit_Age = named(new QLineEdit(GBox_userInfo), QStringLiteral("Edit_Age"));
    Edit_Age->setMaxLength(patient_limits::kAgeChars);
    CB_Blood = named(new QComboBox(GBox_userInfo), QStringLiteral("CB_Blood"));
    // Blood is editable so values beyond A, B, AB and O can be typed. NoInsert keeps typed text
    // from being added to the list.
    CB_Blood->setEditable(true);
    CB_Blood->addItems(
        {QString(), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("AB"), QStringLiteral("O")});
    CB_Blood->lineEdit()->setMaxLength(patient_limits::kBloodChars);
    CB_Blood->setInsertPolicy(QComboBox::NoInsert);
    Edit_Phone = named(new QLineEdit(GBox_userInfo), QStringLiteral("Edit_Phone"));
    Edit_Phone->setMaxLength(patient_limits::kPhoneChars);
    edit_Height = named(new QLineEdit(GBox_userInfo), QStringLiteral("edit_Height"));
    edit_Height->setMaxLength(patient_limits::kHeightChars);
    edit_Weight = named(new QLineEdit(GBox_userInfo), QStringLiteral("edit_Weight"));
    edit_Weight->setMaxLength(patient_limits::kWeightChars);
    // These three fields take numbers, so eventFilter drops typed characters that numberKeyAllowed
    // rejects.
    for (QLineEdit *numberEdit : {Edit_Age, edit_Height, edit_Weight})
        numberEdit->installEventFilter(this);
    Memo_BZ = named(new QPlainTextEdit(GBox_userInfo), QStringLiteral("Memo_BZ"));
    Memo_BZ->setTabChangesFocus(true);
    Memo_BZ->setMaximumHeight(Memo_BZ->fontMetrics().height() * 4);
    // QPlainTextEdit has no maximum length, so text past kMemoChars is cut here, typed or pasted.
    // The blocker stops setPlainText from re-entering this handler. Moving the cursor to the end
    // is needed because setPlainText resets it.
    connect(Memo_BZ, &QPlainTextEdit::textChanged, this, [this] {
        const QString memo = Memo_BZ->toPlainText();
        if (memo.size() <= patient_limits::kMemoChars)
            return;
        const QSignalBlocker block(Memo_BZ);
        Memo_BZ->setPlainText(memo.left(patient_limits::kMemoChars));
        Memo_BZ->moveCursor(QTextCursor::End);
    });
    lblBMI = label(QStringLiteral("lblBMI"), QString(), GBox_userInfo);

    const std::pair<const char *, const char *> captions[] = {
        {"lblID", "ID号"},         {"lblName", "姓名"},       {"lblSex", "性别"},
        {"lblAge", "年龄"},        {"lblBlood", "血型"},      {"lblTel", "电话"},
        {"lblHeight", "身高(cm)"}, {"lblWeight", "体重(kg)"}, {"lblRemark", "备注"}};
    // Editors must stay in the same order as the first eight captions. Entry i goes to row i/2 and
    // column (i%2)*2, with the editor one column to the right. For example, Age (i=3) gets row 1,
    // caption in column 2, editor in column 3.
    QWidget *const editors[] = {Edit_ID, edit_Name, CB_Sex, Edit_Age, CB_Blood, Edit_Phone, edit_Height, edit_Weight};
    for (int i = 0; i < 8; ++i) {
        const int row = i / 2;
        const int col = (i % 2) * 2;
        form->addWidget(label(QLatin1String(captions[i].first), QString::fromUtf8(captions[i].second), GBox_userInfo),
                        row, col);
        form->addWidget(editors[i], row, col + 1);
    }
    form->addWidget(label(QLatin1String(captions[8].first), QString::fromUtf8(captions[8].second), GBox_userInfo), 4,
                    0);
    form->addWidget(Memo_BZ, 4, 1, 1, 3);
    form->addWidget(lblBMI, 5, 1, 1, 3);
    // Edit_index is hidden but holds the Indexno being edited: the selected patient's, or the next
    // free one for a new patient. SBtnOkClick reads it.
    form->addWidget(Edit_index, 6, 0);
    auto *buttons = new QHBoxLayout;
    SBtnAdd = button(QStringLiteral("SBtnAdd"), QStringLiteral("新建"), GBox_userInfo);
    SBtnDel = button(QStringLiteral("SBtnDel"), QStringLiteral("删除"), GBox_userInfo);
    SBtnOk = button(QStringLiteral("SBtnOk"), QStringLiteral("保存"), GBox_userInfo);
    SBtnExit = button(QStringLiteral("SBtnExit"), QStringLiteral("退出"), GBox_userInfo);
    // Buttons are 136 pixels at 96 DPI and scale with the screen: at 144 DPI they are 204.
    // FormShow divides SBtnOk's width by 136 to scale the grid columns the same way.
    const int buttonWidth = qRound(136 * logicalDpiX() / 96.0);
    for (QPushButton *b : {SBtnAdd, SBtnDel, SBtnOk, SBtnExit}) {
        b->setFixedWidth(buttonWidth);
        buttons->addWidget(b);
    }
    form->addLayout(buttons, 7, 0, 1, 4);
    bottom->addWidget(GBox_userInfo);

    auto *recordsBox = new QVBoxLayout;
    auto *recordsHead = new QHBoxLayout;
    Panel_Record = label(QStringLiteral("Panel_Record"), QStringLiteral("心电记录"), this);
    lblDownCntV = label(QStringLiteral("lblDownCntV"), QString(), this);
    recordsHead->addWidget(Panel_Record);
    recordsHead->addWidget(lblDownCntV, 1);
    DBGrid_InfoAll = named(new QTableView(this), QStringLiteral("DBGrid_InfoAll"));
    Qry_InfoAll = named(new GridQueryModel(this), QStringLiteral("Qry_InfoAll"));
    m_records = new DataGrid(DBGrid_InfoAll, Qry_InfoAll, [this]() -> Database & { return m_ctx.db(); });
    recordsBox->addLayout(recordsHead);
    recordsBox->addWidget(DBGrid_InfoAll, 1);
    bottom->addLayout(recordsBox, 1);
    root->addLayout(bottom, 1);

    connect(SBtnAdd, &QPushButton::clicked, this, &TForm_Patient::SBtnAddClick);
    connect(SBtnOk, &QPushButton::clicked, this, &TForm_Patient::SBtnOkClick);
    connect(SBtnDel, &QPushButton::clicked, this, &TForm_Patient::SBtnDelClick);
    connect(SBtnExit, &QPushButton::clicked, this, &TForm_Patient::SBtnExitClick);
    connect(SBtnList, &QPushButton::clicked, this, &TForm_Patient::SBtnListClick);
    connect(SBtnExport, &QPushButton::clicked, this, &TForm_Patient::SBtnExportClick);
    connect(SBtnSearch, &QPushButton::clicked, this, &TForm_Patient::runSearch);
    connect(Edit_value, &QLineEdit::textChanged, this, &TForm_Patient::Edit_valueChange);
    connect(CBox_qry, &QComboBox::currentIndexChanged, this, &TForm_Patient::CBox_qryChange);

    // Any row change fills the editor. A negative row, meaning no current row, is ignored so the
    // editor keeps its contents.
    connect(m_patients, &DataGrid::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            showPatient(row);
    });
    connect(m_patients, &DataGrid::rowClicked, this, &TForm_Patient::patientRowClick);
    // A double click closes the window only when the hints are shown and this grid's click flag is
    // set.
    connect(m_patients, &DataGrid::rowDoubleClicked, this, [this] {
        if (m_gridHints && m_patients->clickFlag())
            SBtnExitClick();
    });
    connect(m_records, &DataGrid::rowDoubleClicked, this, [this] {
        if (m_gridHints && m_records->clickFlag())
            SBtnExitClick();
    });
    // Larger on a larger screen, so that the grids show more of their columns.
    QSize size(1000, 640);
    // The base size is 1000x640, widened toward 1280x720 but kept inside the available area less a
    // margin. With 1366x728 available, the target is 1280x668, which already covers 1000x640.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        size = size.expandedTo(QSize(std::min(1280, available.width() - 40), std::min(720, available.height() - 60)));
    }
    resize(size);
}

// Stores the flag that the double-click handlers test and shows the double-click hint as the
// tooltip of both grids, or clears it.
void TForm_Patient::setGridHintsShown(bool on)
{
    m_gridHints = on;
    const QString hint = on ? text(QStringLiteral("dblClickClose")) : QString();
    DBGrid_pati->setToolTip(hint);
    DBGrid_InfoAll->setToolTip(hint);
}

// Binds the window caption, the labels and the buttons to their language keys. Then it replaces
// the sex and query items and the grid titles, but only when a language file is loaded; otherwise
// the built-in captions stay.
void TForm_Patient::applyLanguage()
{
    std::vector<TextBinding> b;
    for (const char *key : {"Form_Patient", "lblID", "lblName", "lblSex", "lblAge", "lblBlood", "lblTel", "lblHeight",
                            "lblWeight", "lblRemark", "lblField", "lblPatiCnt", "Panel_Record", "GBox_userInfo"})
        b.push_back({QLatin1String(key), {}, {}});
    const std::pair<const char *, const char *> buttons[] = {
        {"btnSearch", "SBtnSearch"}, {"btnList", "SBtnList"}, {"btnExport", "SBtnExport"}, {"btnAdd", "SBtnAdd"},
        {"btnDel", "SBtnDel"},       {"btnOK", "SBtnOk"},     {"btnExit", "SBtnExit"}};
    for (const auto &[key, receiver] : buttons)
        b.push_back({QLatin1String(key), {QLatin1String(receiver) + QStringLiteral(".hint=caption")}, {}});
    applyWindowTexts(this, m_ctx.lang, kSection, b);

    // The sex list gets its three items again, the selection kept.
    const int sex = CB_Sex->currentIndex();
    if (m_ctx.lang.hasFile()) {
        CB_Sex->clear();
        CB_Sex->addItems(m_ctx.lang.sexTexts());
        CB_Sex->setCurrentIndex(std::max(0, sex));
        for (int i = 0; i < 2; ++i)
            CBox_qry->setItemText(i, m_ctx.lang.text(kSection, QStringLiteral("CBox_qry%1").arg(i + 1)));
    }
    // Patient titles are numbered from 1 (DBGrid_pati1 is CaseID), but record titles from 0
    // (DBGrid_InfoAll0 is the hidden CureNo). Without a language file a column is titled with its
    // field name.
    for (int i = 0; i < static_cast<int>(std::size(kPatientColumns)); ++i) {
        const QString field = QLatin1String(kPatientColumns[i].first);
        Qry_pati->setTitle(field, m_ctx.lang.hasFile()
                                      ? m_ctx.lang.text(kSection, QStringLiteral("DBGrid_pati%1").arg(i + 1))
                                      : field);
    }
    for (int i = 0; i < static_cast<int>(std::size(kRecordColumns)); ++i) {
        const QString field = QLatin1String(kRecordColumns[i].first);
        Qry_InfoAll->setTitle(
            field, m_ctx.lang.hasFile() ? m_ctx.lang.text(kSection, QStringLiteral("DBGrid_InfoAll%1").arg(i)) : field);
    }
    // Reapplies the current flag so that the tooltip picks up the hint text of the new language.
    setGridHintsShown(m_gridHints);
    Qry_InfoAll->setDateTimeField(QStringLiteral("StarTime"), m_ctx.dates.display + QStringLiteral(" HH:mm:ss"));
    // Whether a record was received live and whether it holds SpO2 data, in words.
    for (const char *flag : {"RecordType", "Spo2Idx"})
        Qry_InfoAll->setYesNoField(QLatin1String(flag), text(QStringLiteral("stYes")), text(QStringLiteral("stNo")));
}

// Returns -1 when the patient grid has no current row. Otherwise it gives that row's Indexno from
// the model, not from the editor.
int TForm_Patient::currentIndexNo() const
{
    const int row = m_patients->currentRow();
    if (row < 0)
        return -1;
    return Qry_pati->record(row).value(QStringLiteral("Indexno")).toInt();
}

// m_showing makes FormShow run once per opening, not on every show event. Clearing m_closing lets
// the next done run FormClose again.
void TForm_Patient::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_showing) {
        m_showing = true;
        m_closing = false;
        FormShow();
    }
}

// Order matters. applyLanguage sets the titles, resetWindow opens the models, and only then do the
// columns exist to be hidden and sized. Every patient column is hidden first, so model fields
// missing from kPatientColumns, such as Indexno and Sex, stay hidden.
void TForm_Patient::FormShow()
{
    m_patients->setClickFlag(false);
    m_records->setClickFlag(false);
    setWindowState(Qt::WindowNoState);
    applyLanguage();
    resetWindow();
    // Column widths, scaled like the buttons.
    const double scale = SBtnOk->width() / 136.0;
    for (int i = 0; i < Qry_pati->columnCount(); ++i)
        DBGrid_pati->setColumnHidden(i, true);
    for (const auto &[field, width] : kPatientColumns) {
        const int c = Qry_pati->column(QLatin1String(field));
        DBGrid_pati->setColumnHidden(c, false);
        DBGrid_pati->setColumnWidth(c, qRound(width * scale));
    }
    for (const auto &[field, width] : kRecordColumns) {
        const int c = Qry_InfoAll->column(QLatin1String(field));
        DBGrid_InfoAll->setColumnHidden(c, width == 0);
        if (width > 0)
            DBGrid_InfoAll->setColumnWidth(c, qRound(width * scale));
    }
    // The widths above are the least: a column widens to its texts and heading.
    fitGridColumns(DBGrid_pati);
    fitGridColumns(DBGrid_InfoAll);
    // Reselects the patient recorded in the context if the full list holds it; otherwise the first
    // row chosen by resetWindow stays current.
    const int row = Qry_pati->findRow(QStringLiteral("Indexno"), m_ctx.patient.indexNo);
    if (row >= 0)
        m_patients->setCurrentRow(row);
    // The layouts are written to the temp directory each time the window opens, and FormClose
    // deletes them.
    ensureDirectory(m_ctx.dir.temp());
    m_patients->setLayoutFile(m_ctx.dir.temp() + QStringLiteral("/userDBGridPatiPA.txt"));
    m_records->setLayoutFile(m_ctx.dir.temp() + QStringLiteral("/userDBGridDownPA.txt"));
    m_patients->saveLayout();
    m_records->saveLayout();
}

// Puts the window in its start state: empty editor, full list, empty search text. The blocker
// stops clearing the search text from firing textChanged and so a second query. A failed count is
// treated as 0, which opens a new patient with an empty records grid.
void TForm_Patient::resetWindow()
{
    clearEditor();
    m_patients->open(allPatientsList());
    SBtnAdd->setEnabled(true);
    {
        const QSignalBlocker block(Edit_value);
        Edit_value->clear();
    }
    const int count = m_store->count().value_or(0);
    lblPatiCntV->setText(QString::number(count));
    if (count == 0) {
        newPatient();
        openNoRecords();
    } else {
        m_patients->setCurrentRow(0);
    }
}

// Leaves the BMI label and the read-only state of ID and Name untouched; newPatient and
// showPatient set those.
void TForm_Patient::clearEditor()
{
    for (QLineEdit *e : {Edit_index, Edit_ID, edit_Name, Edit_Age, Edit_Phone, edit_Height, edit_Weight})
        e->clear();
    CB_Blood->setCurrentIndex(0);
    CB_Blood->setEditText(QString());
    Memo_BZ->clear();
    CB_Sex->setCurrentIndex(0);
}

// Prepares a new patient. It takes the next Indexno from the store, makes ID and Name editable
// (they are read-only for an existing patient) and disables New while the new patient is open.
void TForm_Patient::newPatient()
{
    clearEditor();
    lblBMI->clear();
    Edit_index->setText(QString::number(m_store->nextIndexNo()));
    Edit_ID->setReadOnly(false);
    edit_Name->setReadOnly(false);
    SBtnAdd->setEnabled(false);
}

// Opens an empty list with the records grid columns, so headings stay visible when there is no
// patient.
void TForm_Patient::openNoRecords()
{
    m_records->open(noRecordList(recordColumns()));
    lblDownCntV->clear();
}

void TForm_Patient::SBtnAddClick()
{
    newPatient();
    Edit_ID->setFocus();
}

// Fills the editor from the model row and loads that patient's records. An empty model switches to
// a new patient instead. The tree is updated and patientPicked emitted only while the patient grid
// has focus, so rows selected by code, as in resetWindow, do not move the main window.
void TForm_Patient::showPatient(int row)
{
    if (Qry_pati->rowCount() == 0) {
        newPatient();
        openNoRecords();
        return;
    }
    const QSqlRecord r = Qry_pati->record(row);
    const QString height = csvDisplayText(r.value(QStringLiteral("Height")));
    const QString weight = csvDisplayText(r.value(QStringLiteral("Weight")));
    lblBMI->setText(bmiLabelText(height, weight));
    const int indexNo = r.value(QStringLiteral("Indexno")).toInt();
    Edit_index->setText(QString::number(indexNo));
    Edit_ID->setText(r.value(QStringLiteral("CaseID")).toString());
    edit_Name->setText(r.value(QStringLiteral("Name")).toString());
    const int sex = r.value(QStringLiteral("Sex")).toInt();
    // A stored Sex outside the combo's range shows as the empty item 0.
    CB_Sex->setCurrentIndex(sex >= 0 && sex < CB_Sex->count() ? sex : 0);
    Edit_Age->setText(csvDisplayText(r.value(QStringLiteral("Age"))));
    CB_Blood->setEditText(r.value(QStringLiteral("Blood")).toString());
    Edit_Phone->setText(r.value(QStringLiteral("Phone")).toString());
    edit_Height->setText(height);
    edit_Weight->setText(weight);
    Memo_BZ->setPlainText(r.value(QStringLiteral("Memo")).toString());
    Edit_ID->setReadOnly(true);
    edit_Name->setReadOnly(true);
    SBtnAdd->setEnabled(true);
    loadRecords(indexNo);
    if (DBGrid_pati->hasFocus()) {
        selectInTree(indexNo);
        emit patientPicked(Edit_ID->text(), edit_Name->text());
    }
}

// refillRecordList returns the record count, or a negative value when it fails. On failure the
// database error is shown, the grid still opens, and the count is shown as 0.
void TForm_Patient::loadRecords(int indexNo)
{
    WaitCursor wait;
    Qry_InfoAll->clear();
    const int count = m_store->refillRecordList(indexNo, m_ctx.lang);
    if (count < 0)
        Messages::error(this, m_ctx.db().lastError());
    m_records->open(recordList(recordColumns()));
    fitGridColumns(DBGrid_InfoAll);
    lblDownCntV->setText(QString::number(std::max(count, 0)));
    if (m_host.showRecordCount)
        m_host.showRecordCount(recordCountText(m_ctx.lang, std::max(count, 0)));
}

// Sends the current patient to the tree and to patientPicked listeners. It does nothing when there
// is no current row.
void TForm_Patient::patientRowClick()
{
    const int indexNo = currentIndexNo();
    if (indexNo < 0)
        return;
    selectInTree(indexNo);
    const QSqlRecord r = Qry_pati->record(m_patients->currentRow());
    emit patientPicked(r.value(QStringLiteral("CaseID")).toString(), r.value(QStringLiteral("Name")).toString());
}

// Collects the editor texts unchecked; validatePatient checks them. The sex index is clamped to 0
// for an empty combo.
PatientInput TForm_Patient::editorInput() const
{
    PatientInput in;
    in.caseId = Edit_ID->text();
    in.name = edit_Name->text();
    in.sex = std::max(0, CB_Sex->currentIndex());
    in.age = Edit_Age->text();
    in.blood = CB_Blood->currentText();
    in.phone = Edit_Phone->text();
    in.height = edit_Height->text();
    in.weight = edit_Weight->text();
    in.memo = Memo_BZ->toPlainText();
    return in;
}

// Indexes by the enumerator's value, so PatientField must list its fields in the same order as
// this array: ID first, memo last.
void TForm_Patient::focusField(PatientField field)
{
    QWidget *const widgets[] = {Edit_ID,    edit_Name,   CB_Sex,      Edit_Age, CB_Blood,
                                Edit_Phone, edit_Height, edit_Weight, Memo_BZ};
    widgets[static_cast<int>(field)]->setFocus();
}

// The patient counts as new when the list is empty or the hidden index differs from the selected
// row's Indexno. For example, after New, Edit_index holds nextIndexNo, which no listed row has.
// Validation failure shows the problem and focuses its field.
void TForm_Patient::SBtnOkClick()
{
    const int editIndex = Edit_index->text().toInt();
    const bool isNew = !(Qry_pati->rowCount() > 0 && editIndex == currentIndexNo());
    PatientProblem problem;
    const std::optional<PatientValues> values = validatePatient(editorInput(), isNew, m_ctx.lang, &problem);
    if (!values) {
        Messages::information(this, problem.text, problem.caption);
        focusField(problem.field);
        return;
    }
    // The normalised age, height, weight and memo are written back before the question, so they
    // stay in the editor even if the user answers No.
    Edit_Age->setText(values->ageText);
    edit_Height->setText(values->heightText);
    edit_Weight->setText(values->weightText);
    Memo_BZ->setPlainText(values->memo);
    // The user asked to save: Yes is the answer that Enter gives.
    if (!Messages::question(this, text(QStringLiteral("infoConfirm")), text(QStringLiteral("sysWarn")),
                            QMessageBox::Yes))
        return;

    PatientStore::Result result;
    if (isNew) {
        Edit_ID->setText(values->caseId);
        result = m_store->create(*values, editIndex);
    } else {
        result = m_store->update(editIndex, *values);
    }
    // An existing case ID is reported as input to correct, not as an error, with the cursor placed
    // at the end of the ID.
    if (result.status == PatientStore::Status::IdExists) {
        const PatientProblem exists = idExistsProblem(m_ctx.lang);
        Messages::information(this, exists.text, exists.caption);
        Edit_ID->setFocus();
        Edit_ID->end(false);
        return;
    }
    if (!result.ok()) {
        Messages::error(this, result.error);
        return;
    }
    // After saving, the full list is reopened and the saved patient reselected by Indexno. The
    // host tree is rebuilt keeping that patient, and it is announced.
    resetWindow();
    const int row = Qry_pati->findRow(QStringLiteral("Indexno"), result.indexNo);
    if (row >= 0)
        m_patients->setCurrentRow(row);
    DBGrid_pati->setFocus();
    rebuildTree(TreeSelection::Keep, result.indexNo);
    selectInTree(result.indexNo);
    emit patientPicked(Edit_ID->text(), edit_Name->text());
}

// Deletes the selected patient after a question that names them. A removal can succeed and still
// carry a warning, which is shown after it.
void TForm_Patient::SBtnDelClick()
{
    if (Qry_pati->rowCount() == 0 || m_patients->currentRow() < 0)
        return;
    const int row = m_patients->currentRow();
    const QSqlRecord r = Qry_pati->record(row);
    const QString question = text(QStringLiteral("delUserWarn1")) + QLatin1Char(' ') +
                             r.value(QStringLiteral("Name")).toString() + QLatin1Char(' ') +
                             text(QStringLiteral("delUserWarn2"));
    if (!Messages::question(this, question, text(QStringLiteral("sysWarn"))))
        return;
    const PatientStore::Result result = m_store->remove(r.value(QStringLiteral("Indexno")).toInt());
    if (!result.ok()) {
        Messages::error(this, result.error);
        return;
    }
    if (!result.warning.isEmpty())
        Messages::warning(this, result.warning, text(QStringLiteral("sysWarn")));
    resetWindow();
    // Keeps the selection at the same position, clamped to the new last row. Deleting row 4 of 5
    // selects row 3. With no rows left the value is -1.
    m_patients->setCurrentRow(std::min(row, Qry_pati->rowCount() - 1));
    // This is true only when count returns a value equal to zero; a failed count skips the data
    // directory reset.
    if (m_store->count() == 0) {
        WaitCursor wait;
        Qry_pati->clear();
        Qry_InfoAll->clear();
        QString error;
        // False means the reset failed. True with a non-empty message means it finished with
        // something to warn about.
        if (!PatientStore::resetDataDirectory(*m_ctx.data, &error))
            Messages::error(this, error);
        else if (!error.isEmpty())
            Messages::warning(this, error, text(QStringLiteral("sysWarn")));
        resetWindow();
        repaint();
    }
    // The tree is rebuilt with its first entry selected. If patients remain, the current row is
    // then sent to the tree and to listeners.
    rebuildTree(TreeSelection::First, -1);
    if (Qry_pati->rowCount() > 0)
        patientRowClick();
}

void TForm_Patient::SBtnExitClick()
{
    // A dialog's close goes through reject and so through done, where FormClose runs.
    close();
}

// m_closing keeps FormClose to one run per showing, even if done is reached more than once.
void TForm_Patient::done(int result)
{
    if (!m_closing) {
        m_closing = true;
        FormClose();
    }
    QDialog::done(result);
}

// Clearing m_showing lets the next show run FormShow. The current patient is read and emitted
// before the models are cleared, since the record comes from them. The host's record list opens
// only when the records grid's click flag is set.
void TForm_Patient::FormClose()
{
    m_showing = false;
    if (m_patients->currentRow() >= 0) {
        const QSqlRecord r = Qry_pati->record(m_patients->currentRow());
        emit patientPicked(r.value(QStringLiteral("CaseID")).toString(), r.value(QStringLiteral("Name")).toString());
    }
    Qry_pati->clear();
    Qry_InfoAll->clear();
    if (m_records->clickFlag() && m_host.showRecordList)
        m_host.showRecordList();
    m_patients->deleteLayout();
    m_records->deleteLayout();
}

// Runs on every edit of the search text. The list and the count are queried with the same field
// and value. No match switches to a new patient with empty records; otherwise the first match is
// selected.
void TForm_Patient::runSearch()
{
    lblPatiCntV->clear();
    const SearchField field = searchFieldOf(CBox_qry->currentIndex());
    const QString value = Edit_value->text();
    m_patients->open(patientWindowList(field, value));
    const SqlStatement count = patientWindowCount(field, value);
    const int n = m_ctx.db().scalar(count.text(), count.params).toInt();
    lblPatiCntV->setText(QString::number(n));
    if (n == 0) {
        newPatient();
        openNoRecords();
    } else {
        m_patients->setCurrentRow(0);
    }
}

void TForm_Patient::Edit_valueChange()
{
    runSearch();
}

// Changing the field re-queries only when a value is typed. With an empty value the list stays as
// it is.
void TForm_Patient::CBox_qryChange()
{
    if (!Edit_value->text().isEmpty())
        runSearch();
}

// If the search text is already empty, clearing it would not emit textChanged, so the search runs
// directly. Otherwise clearing the text triggers it through Edit_valueChange.
void TForm_Patient::SBtnListClick()
{
    if (Edit_value->text().isEmpty())
        runSearch();
    else
        Edit_value->clear();
}

// Nothing is exported from an empty list. The table is built only when the export asks for it,
// from the list's current statement, so it follows the active search.
void TForm_Patient::SBtnExportClick()
{
    if (Qry_pati->rowCount() == 0)
        return;
    exportCsvWithQuestions(this, m_chooseSaveFile, CsvStyle::PatientWindow, m_ctx.lang, m_ctx.dates.display,
                           [this] { return csvTableOf(m_ctx.db(), Qry_pati->statement(), &schema::patientTable()); });
}

// Watches only key presses in the age, height and weight fields. A single typed character that
// numberKeyAllowed rejects beeps and is consumed. Keys with no text, such as arrows and Backspace,
// pass through, and so does pasted text, which never arrives as a key press.
bool TForm_Patient::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress &&
        (watched == Edit_Age || watched == edit_Height || watched == edit_Weight)) {
        const QString typed = static_cast<QKeyEvent *>(event)->text();
        if (typed.size() == 1 && !numberKeyAllowed(typed.at(0))) {
            QApplication::beep();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace mirvale
