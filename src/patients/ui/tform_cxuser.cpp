/*
 * A modal find-patient dialog. Each change of the search field or text reruns the search: the grid
 * reopens the matching list, a result label and a separate count query are updated. Clicking a
 * row, or moving the current row while the grid has focus, selects that patient in the main tree
 * through the host. On each showing the dialog resets the inputs, lays out the columns from the
 * design table, and saves that header layout to a temporary file, so column drags revert to it.
 * Closing clears the rows and deletes the file. Export writes the shown columns of every matching
 * row to CSV.
 */
#include "patients/ui/tform_cxuser.h"

#include "common/fileutil.h"
#include "patients/ui/datagrid.h"
#include "records/appcontext.h"
#include "settings/ui/windowtexts.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSqlRecord>
#include <QTableView>
#include <QVBoxLayout>

namespace mirvale {

namespace {

// The section of the language file that holds this dialog's texts.
const QString kSection = QStringLiteral("Form_CXuser");

// The grid's columns, bound in order to the eleven fields of Patient_Table: design title and
// width (0: not shown, -1: the rest of the grid).
const std::pair<const char *, int> kColumns[] = {{"序号", 0},  {"ID", 100},  {"姓名", 150}, {"性别", 0},
                                                 {"性别", 40}, {"年龄", 40}, {"血型", 60},  {"电话", 95},
                                                 {"身高", 40}, {"体重", 40}, {"备注", -1}};

} // namespace

TForm_CXUser::TForm_CXUser(AppContext &ctx, PatientWindowHost host, QWidget *parent)
    : QDialog(parent), m_ctx(ctx), m_host(std::move(host))
{
    setObjectName(QStringLiteral("Form_CXuser"));
    setWindowTitle(QStringLiteral("查找用户"));
    setModal(true);
    buildLayout();
}

TForm_CXUser::~TForm_CXUser() = default;

QString TForm_CXUser::text(const QString &key) const
{
    return m_ctx.lang.text(key);
}

void TForm_CXUser::buildLayout()
{
    auto *root = new QVBoxLayout(this);
    GroupBox1 = new QGroupBox(QStringLiteral("查找"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto *box = new QGridLayout(GroupBox1);
    auto *label1 = new QLabel(QStringLiteral("查找条件:"), GroupBox1);
    label1->setObjectName(QStringLiteral("Label1"));
    CBox_qry = new QComboBox(GroupBox1);
    CBox_qry->setObjectName(QStringLiteral("CBox_qry"));
    // The item order matters: searchFieldOf maps the combo index to the field searched, and the
    // language keys CBox_qry1 and CBox_qry2 follow the same order.
    CBox_qry->addItems({QStringLiteral("姓名"), QStringLiteral("ID号")});
    auto *label2 = new QLabel(QStringLiteral("内容:"), GroupBox1);
    label2->setObjectName(QStringLiteral("Label2"));
    Edit_value = new QLineEdit(GroupBox1);
    Edit_value->setObjectName(QStringLiteral("Edit_value"));
    btnSearch = new QPushButton(QStringLiteral("查找"), GroupBox1);
    btnSearch->setObjectName(QStringLiteral("btnSearch"));
    btnSearch->setAutoDefault(false);
    btnExit = new QPushButton(QStringLiteral("退出"), GroupBox1);
    btnExit->setObjectName(QStringLiteral("btnExit"));
    btnExit->setAutoDefault(false);
    auto *label3 = new QLabel(QStringLiteral("结果:"), GroupBox1);
    label3->setObjectName(QStringLiteral("Label3"));
    Lab_re = new QLabel(QStringLiteral(" "), GroupBox1);
    Lab_re->setObjectName(QStringLiteral("Lab_re"));
    lblFound = new QLabel(QStringLiteral("找到符合条件的用户。"), GroupBox1);
    lblFound->setObjectName(QStringLiteral("lblFound"));
    lblFound->setVisible(false);
    lblNotFind = new QLabel(QStringLiteral("没有找到符合条件的用户。"), GroupBox1);
    lblNotFind->setObjectName(QStringLiteral("lblNotFind"));
    lblNotFind->setVisible(false);
    box->addWidget(label1, 0, 0);
    box->addWidget(CBox_qry, 0, 1);
    box->addWidget(btnSearch, 0, 2);
    box->addWidget(label2, 1, 0);
    box->addWidget(Edit_value, 1, 1);
    box->addWidget(btnExit, 1, 2);
    box->addWidget(label3, 2, 0);
    box->addWidget(Lab_re, 2, 1, 1, 2);
    root->addWidget(GroupBox1);

    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    Qry_find = new GridQueryModel(this);
    Qry_find->setObjectName(QStringLiteral("Qry_find"));
    // The database is fetched through this callback on every open, not held by the grid.
    m_grid = new DataGrid(DBGrid1, Qry_find, [this]() -> Database & { return m_ctx.db(); });
    root->addWidget(DBGrid1, 1);

    auto *bottom = new QHBoxLayout;
    sbtnExport = new QPushButton(QStringLiteral("导出"), this);
    sbtnExport->setObjectName(QStringLiteral("sbtnExport"));
    sbtnExport->setAutoDefault(false);
    lblPatiCnt = new QLabel(QStringLiteral("用户总数:"), this);
    lblPatiCnt->setObjectName(QStringLiteral("lblPatiCnt"));
    lblPatiCntV = new QLabel(this);
    lblPatiCntV->setObjectName(QStringLiteral("lblPatiCntV"));
    bottom->addWidget(sbtnExport);
    bottom->addStretch(1);
    bottom->addWidget(lblPatiCnt);
    bottom->addWidget(lblPatiCntV);
    root->addLayout(bottom);

    connect(btnSearch, &QPushButton::clicked, this, &TForm_CXUser::btnSearchClick);
    connect(btnExit, &QPushButton::clicked, this, &TForm_CXUser::btnExitClick);
    connect(sbtnExport, &QPushButton::clicked, this, &TForm_CXUser::sbtnExportClick);
    // The result label is blanked before each search, and the search runs on every keystroke and
    // every field change.
    auto searchAgain = [this] {
        Lab_re->setText(QStringLiteral(" "));
        runSearch();
    };
    connect(Edit_value, &QLineEdit::textChanged, this, searchAgain);
    connect(CBox_qry, &QComboBox::currentIndexChanged, this, searchAgain);
    connect(m_grid, &DataGrid::rowClicked, this, &TForm_CXUser::selectRowPatient);
    // The tree follows a current-row change only while the grid has keyboard focus, so rows made
    // current while focus is elsewhere select no patient.
    connect(m_grid, &DataGrid::currentRowChanged, this, [this](int row) {
        if (DBGrid1->hasFocus())
            selectRowPatient(row);
    });
    setFixedSize(720, 480);
}

void TForm_CXUser::applyLanguage()
{
    std::vector<TextBinding> b;
    // These bindings carry no extra keys; applyWindowTexts looks each object's text up in the
    // section.
    for (const char *key : {"Form_CXuser", "GroupBox1", "Label1", "Label2", "Label3", "btnSearch", "btnExit",
                            "sbtnExport", "lblFound", "lblNotFind"})
        b.push_back({QLatin1String(key), {}, {}});
    b.push_back({QStringLiteral("lblHint"), {QStringLiteral("DBGrid1.hint")}, {}});
    applyWindowTexts(this, m_ctx.lang, kSection, b);
    // Without a language file the combo items and count label keep their built-in texts.
    if (m_ctx.lang.hasFile()) {
        for (int i = 0; i < 2; ++i)
            CBox_qry->setItemText(i, m_ctx.lang.text(kSection, QStringLiteral("CBox_qry%1").arg(i + 1)));
        lblPatiCnt->setText(text(QStringLiteral("lblUserTotal")));
    }
}

void TForm_CXUser::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // showEvent can come more than once while the dialog is open; m_showing limits FormShow to
    // once per opening, and done() resets it.
    if (!m_showing) {
        m_showing = true;
        m_closing = false;
        FormShow();
    }
}

void TForm_CXUser::FormShow()
{
    applyLanguage();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    {
        // The blockers keep the reset from triggering searchAgain twice; a single search follows
        // explicitly.
        const QSignalBlocker blockField(CBox_qry);
        const QSignalBlocker blockValue(Edit_value);
        CBox_qry->setCurrentIndex(0);
        Edit_value->clear();
    }
    Lab_re->setText(QStringLiteral(" "));
    runSearch();
    // The columns of kColumns are matched to model columns by position. Width 0 hides a column,
    // and -1 sets no width, leaving the column to the stretched last section.
    for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i) {
        const int width = kColumns[i].second;
        DBGrid1->setColumnHidden(i, width == 0);
        if (width > 0)
            DBGrid1->setColumnWidth(i, width);
        // Column 0 is hidden and gets no title. With a language file the title comes from Grid_JL
        // plus the column number, falling back to a space.
        if (i > 0)
            Qry_find->setTitle(Qry_find->fieldName(i),
                               m_ctx.lang.hasFile()
                                   ? m_ctx.lang.text(kSection, QStringLiteral("Grid_JL%1").arg(i), QStringLiteral(" "))
                                   : QString::fromUtf8(kColumns[i].first));
    }
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    // The layout is saved only after widths and hidden columns are set, so the file holds this
    // starting layout and every later drag reverts to it.
    ensureDirectory(m_ctx.dir.temp());
    m_grid->setLayoutFile(m_ctx.dir.temp() + QStringLiteral("/userDBGrid1.txt"));
    m_grid->saveLayout();
}

void TForm_CXUser::runSearch()
{
    const SearchField field = searchFieldOf(CBox_qry->currentIndex());
    const QString value = Edit_value->text();
    m_grid->open(findPatientList(field, value));
    // The label reflects only the rows loaded so far, which is enough to tell an empty result from
    // a non-empty one.
    Lab_re->setText(Qry_find->rowCount() == 0 ? lblNotFind->text() : lblFound->text());
    const SqlStatement count = findPatientCount(field, value);
    // The count comes from its own scalar query built from the same field and value, so it does
    // not depend on how many rows the grid has fetched.
    lblPatiCntV->setText(QString::number(m_ctx.db().scalar(count.text(), count.params).toInt()));
}

void TForm_CXUser::btnSearchClick()
{
    runSearch();
}

void TForm_CXUser::btnExitClick()
{
    close();
}

void TForm_CXUser::selectRowPatient(int row)
{
    // Rows outside the loaded range, including -1 for no current row, select nothing.
    if (row < 0 || row >= Qry_find->rowCount())
        return;
    if (m_host.selectPatient)
        m_host.selectPatient(Qry_find->record(row).value(QStringLiteral("Indexno")).toInt());
}

CsvTable TForm_CXUser::visibleTable() const
{
    CsvTable table;
    // Every row is fetched so the export holds the whole result, not just the batches shown so
    // far.
    Qry_find->fetchAll();
    const QHeaderView *header = DBGrid1->horizontalHeader();
    QList<int> columns;
    // Columns follow the user's visual order and skip hidden ones, matching the grid as seen.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (header->isSectionHidden(logical))
            continue;
        columns << logical;
        table.titles << Qry_find->headerData(logical, Qt::Horizontal).toString();
        table.fieldNames << Qry_find->fieldName(logical);
        table.dateFields << false;
    }
    for (int row = 0; row < Qry_find->rowCount(); ++row) {
        const QSqlRecord r = Qry_find->record(row);
        QVariantList values;
        // The stored record values are exported, not the display texts of data().
        for (int c : columns)
            values << r.value(c);
        table.rows << values;
    }
    return table;
}

void TForm_CXUser::sbtnExportClick()
{
    // An empty result exports nothing, and no file dialog is shown.
    if (Qry_find->rowCount() == 0)
        return;
    exportCsvWithQuestions(this, m_chooseSaveFile, CsvStyle::FindPatient, m_ctx.lang, m_ctx.dates.display,
                           [this] { return visibleTable(); });
    // The statement is run again with its parameters; DataGrid::open keeps the column layout
    // across this.
    m_grid->reopen();
}

void TForm_CXUser::done(int result)
{
    // done() can be reached more than once; the model is cleared and the layout file removed only
    // once per opening, and the next showing writes a new file.
    if (!m_closing) {
        m_closing = true;
        m_showing = false;
        Qry_find->clear();
        m_grid->deleteLayout();
    }
    QDialog::done(result);
}

} // namespace mirvale
