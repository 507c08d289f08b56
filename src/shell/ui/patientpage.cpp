/*
 * Builds the read-only patient page: a header with the patient image and the node caption, a group
 * box of caption and field pairs in two columns, and a second box with the record count and the
 * button to the record list. showPatient fills the fields from one TUserRec, setRecordCountText
 * and setSexTexts each update one part, and applyTexts replaces captions from a language pack. The
 * two buttons only forward their clicks as the page's signals; the page itself reads and writes no
 * data.
 */
#include "shell/ui/patientpage.h"

#include "records/displaytexts.h"

#include "settings/languagepack.h"
#include "settings/ui/windowtexts.h"
#include "shell/ui/treeimages.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirvale {

namespace {

// One minimum width for every edit and list, so the two field columns line up.
constexpr int kFieldWidth = 220;

template <typename T> T *named(QWidget *parent, const char *name)
{
    auto *w = new T(parent);
    // The object name is set at creation; the style sheet of lblBMI selects its label by this
    // name.
    w->setObjectName(QLatin1String(name));
    return w;
}

// Every field of the page shows its value as read-only text in one look: the window's colour
// behind the normal text colour, so that no field looks editable and none looks disabled.
void readOnlyLook(QWidget *field)
{
    QPalette pal = field->palette();
    // All three colour groups get the same colours, each read from the Active group; copying the
    // Active text colours into Disabled is what keeps a disabled list's text from greying out.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Base, pal.color(QPalette::Active, QPalette::Window));
        pal.setColor(group, QPalette::Button, pal.color(QPalette::Active, QPalette::Window));
        for (const auto role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
            pal.setColor(group, role, pal.color(QPalette::Active, role));
    }
    field->setPalette(pal);
}

QLineEdit *readOnlyEdit(QWidget *parent, const char *name, int maxLength)
{
    auto *e = named<QLineEdit>(parent, name);
    e->setReadOnly(true);
    readOnlyLook(e);
    // QLineEdit truncates text set by setText at this limit, so a stored value longer than the
    // limit (30 for ID and name, 3 for age, 14 for phone, 5 for height and weight) shows cut off.
    e->setMaxLength(maxLength);
    e->setMinimumWidth(kFieldWidth);
    return e;
}

// A list that shows its value like a read-only edit: no pop-up, no keyboard, normal text colour.
QComboBox *readOnlyCombo(QWidget *parent, const char *name, bool editable)
{
    auto *c = named<QComboBox>(parent, name);
    // Only the blood list is editable, so it can show a value that is none of its items.
    c->setEditable(editable);
    c->setMinimumWidth(kFieldWidth);
    // A disabled list opens no pop-up and takes no keys; readOnlyLook then gives its disabled
    // colour group the active colours.
    c->setEnabled(false);
    readOnlyLook(c);
    return c;
}

} // namespace

PatientPage::PatientPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Tab_User"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(16, 12, 16, 12);
    page->setSpacing(12);

    // Header: the patient's node caption beside the patient image.
    auto *header = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setPixmap(treeImage(ImagePatient).pixmap(40, 40));
    lblTitle = named<QLabel>(this, "lblPatiTitle");
    QFont titleFont = lblTitle->font();
    // The title scales the platform font's size: 9 pt becomes 12.6 pt.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    lblTitle->setFont(titleFont);
    header->addWidget(icon);
    header->addWidget(lblTitle, 1);
    page->addLayout(header);

    GBox_userInfo = named<QGroupBox>(this, "GBox_userInfo");
    GBox_userInfo->setTitle(QStringLiteral("用户信息"));
    auto *grid = new QGridLayout(GBox_userInfo);
    grid->setContentsMargins(14, 14, 14, 14);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    auto label = [this](const char *name, const char *text) {
        auto *l = named<QLabel>(GBox_userInfo, name);
        l->setText(QString::fromUtf8(text));
        return l;
    };
    Edit_ID = readOnlyEdit(GBox_userInfo, "Edit_ID", 30);
    edit_Name = readOnlyEdit(GBox_userInfo, "edit_Name", 30);
    CB_Sex = readOnlyCombo(GBox_userInfo, "CB_Sex", false);
    // Item 0 is blank, so a Sex of 0 shows nothing; showPatient uses Sex directly as the item
    // index.
    CB_Sex->addItems({QString(), QStringLiteral("女"), QStringLiteral("男")});
    Edit_Age = readOnlyEdit(GBox_userInfo, "Edit_Age", 3);
    CB_Blood = readOnlyCombo(GBox_userInfo, "CB_Blood", true);
    CB_Blood->addItems(
        {QString(), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("AB"), QStringLiteral("O")});
    Edit_Phone = readOnlyEdit(GBox_userInfo, "Edit_Phone", 14);
    edit_Height = readOnlyEdit(GBox_userInfo, "edit_Height", 5);
    edit_Weight = readOnlyEdit(GBox_userInfo, "edit_Weight", 5);
    lblBMI = named<QLabel>(GBox_userInfo, "lblBMI");
    lblBMI->setStyleSheet(QStringLiteral("QLabel#lblBMI { color: #1E5FA8; font-weight: bold; }"));
    QFont bold = lblBMI->font();
    bold.setBold(true);
    // The width is measured in the bold font for the text "BMI =100.0" plus 8 px, so a BMI text of
    // that length fits without widening the label.
    lblBMI->setMinimumWidth(QFontMetrics(bold).horizontalAdvance(QStringLiteral("BMI =100.0")) + 8);
    Memo_BZ = named<QPlainTextEdit>(GBox_userInfo, "Memo_BZ");
    Memo_BZ->setReadOnly(true);
    readOnlyLook(Memo_BZ);
    Memo_BZ->setFixedHeight(72);
    // The hidden edit only holds the Indexno as text.
    Edit_index = named<QLineEdit>(GBox_userInfo, "Edit_index");
    Edit_index->setVisible(false);

    // Two columns of caption and field.
    const struct
    {
        const char *label;
        const char *text;
        QWidget *field;
    } fields[] = {{"lblID", "ID号", Edit_ID},
                  {"lblName", "姓名", edit_Name},
                  {"lblSex", "性别", CB_Sex},
                  {"lblAge", "年龄", Edit_Age},
                  {"lblBlood", "血型", CB_Blood},
                  {"lblTel", "电话", Edit_Phone},
                  {"lblHeight", "身高(cm)", edit_Height},
                  {"lblWeight", "体重(kg)", edit_Weight}};
    int n = 0;
    for (const auto &f : fields) {
        // n runs 0 to 7: even n puts caption and field in columns 0 and 1, odd n in columns 3 and
        // 4, two pairs per row; phone (n = 5) lands on row 2, columns 3 and 4, and weight (n = 7)
        // on row 3.
        const int row = n / 2;
        const int column = n % 2 == 0 ? 0 : 3;
        grid->addWidget(label(f.label, f.text), row, column);
        grid->addWidget(f.field, row, column + 1);
        ++n;
    }
    // BMI sits right of the weight field in column 5 of row 3; the memo below spans columns 1 to
    // 5.
    grid->addWidget(lblBMI, 3, 5);
    grid->addWidget(label("lblRemark", "备注"), 4, 0, Qt::AlignTop);
    grid->addWidget(Memo_BZ, 4, 1, 1, 5);
    // Column 2 stays empty as a gap of at least 24 px between the two pairs of columns.
    grid->setColumnMinimumWidth(2, 24);

    SBtnPatiAll = named<QPushButton>(GBox_userInfo, "SBtnPatiAll");
    SBtnPatiAll->setText(QStringLiteral("用户信息"));
    SBtnPatiAll->setIcon(toolImage(ToolPatients));
    SBtnPatiAll->setCursor(Qt::PointingHandCursor);
    connect(SBtnPatiAll, &QPushButton::clicked, this, &PatientPage::patientWindowRequested);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(SBtnPatiAll);
    grid->addLayout(buttons, 5, 0, 1, 6);
    // The hidden index edit still takes a grid cell, on its own row below the buttons.
    grid->addWidget(Edit_index, 6, 0);

    // The patient's records: how many, and the way to their list.
    GBox_records = named<QGroupBox>(this, "GBox_records");
    GBox_records->setTitle(QStringLiteral("心电记录信息"));
    auto *records = new QHBoxLayout(GBox_records);
    records->setContentsMargins(14, 12, 14, 12);
    auto *recordIcon = new QLabel(GBox_records);
    recordIcon->setPixmap(toolImage(ToolRecordList).pixmap(32, 32));
    lblRecordCount = named<QLabel>(GBox_records, "lblRecordCount");
    Button1 = named<QPushButton>(GBox_records, "Button1");
    Button1->setText(QStringLiteral("查看心电记录"));
    Button1->setCursor(Qt::PointingHandCursor);
    connect(Button1, &QPushButton::clicked, this, &PatientPage::recordListRequested);
    records->addWidget(recordIcon);
    records->addWidget(lblRecordCount, 1);
    records->addWidget(Button1);

    // Both boxes as wide as the field grid needs in the language shown, not the whole page.
    auto *boxes = new QVBoxLayout;
    boxes->setSpacing(12);
    boxes->addWidget(GBox_userInfo);
    boxes->addWidget(GBox_records);
    auto *row = new QHBoxLayout;
    row->addLayout(boxes);
    row->addStretch(1);
    page->addLayout(row);
    page->addStretch(1);
}

void PatientPage::showPatient(const TUserRec &patient, const QString &bmi)
{
    // The title uses the same caption as the patient's tree node.
    lblTitle->setText(patientNodeText(patient));
    Edit_ID->setText(patient.CaseID);
    edit_Name->setText(patient.Name);
    edit_Height->setText(patient.Height);
    edit_Weight->setText(patient.Weight);
    // setEditText on the editable blood list shows any text, even one that is not among its items.
    CB_Blood->setEditText(patient.Blood);
    Edit_Age->setText(patient.Age);
    Edit_Phone->setText(patient.Phone);
    // A Sex outside the list's items clears the selection (-1) instead of picking an item; with
    // the built-in list 1 and 2 select the second and third items and 0 the blank one.
    CB_Sex->setCurrentIndex(patient.Sex >= 0 && patient.Sex < CB_Sex->count() ? patient.Sex : -1);
    Edit_index->setText(QString::number(patient.Indexno));
    Memo_BZ->setPlainText(patient.Memo);
    // The BMI text is shown as given; the page computes nothing.
    lblBMI->setText(bmi);
}

void PatientPage::setRecordCountText(const QString &text)
{
    lblRecordCount->setText(text.trimmed());
}

void PatientPage::setSexTexts(const QStringList &texts)
{
    // clear() drops the selection, so the index is read first and set again; since only the index
    // is kept, the new texts must keep the order of the old.
    const int current = CB_Sex->currentIndex();
    CB_Sex->clear();
    CB_Sex->addItems(texts);
    CB_Sex->setCurrentIndex(current);
}

void PatientPage::applyTexts(const LanguagePack &lang)
{
    // Two passes: section Form_main for the record box and its button, then section Form_Patient
    // for the patient box, its button and the captions.
    applyWindowTexts(
        this, lang, QStringLiteral("Form_main"),
        {{QStringLiteral("Label11"), {QStringLiteral("GBox_records")}, {}}, {QStringLiteral("Button1"), {}, {}}});
    std::vector<TextBinding> patient = {{QStringLiteral("Form_Patient"), {QStringLiteral("SBtnPatiAll")}, {}},
                                        {QStringLiteral("GBox_userInfo"), {}, {}}};
    // These keys are the object names given to the captions in the constructor, so renaming a
    // caption there means renaming it here.
    for (const char *key :
         {"lblID", "lblName", "lblSex", "lblAge", "lblBlood", "lblTel", "lblHeight", "lblWeight", "lblRemark"})
        patient.push_back({QLatin1String(key), {}, {}});
    applyWindowTexts(this, lang, QStringLiteral("Form_Patient"), patient);
    // Without a language file the sex list keeps its current texts.
    if (lang.hasFile())
        setSexTexts(lang.sexTexts());
}

} // namespace mirvale
