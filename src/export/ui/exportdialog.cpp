/*
 * Builds the export options dialog in code and turns its widgets into ExportOptions. Captions come
 * from the language file when one is loaded, else from built-in text. The format combo stores each
 * ExportFormat as item data, which options() casts back. The pseudonym field is enabled only while
 * anonymising. The Export button accepts only after the folder and pseudonym pass their checks, so
 * callers read folder() and options() once exec() accepts.
 */
#include "export/ui/exportdialog.h"

#include "settings/languagepack.h"
#include "settings/ui/messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace mirvale {

namespace {

// Creates a child of type T owned by parent and gives it the object name.
template <typename T> T *named(QWidget *parent, const char *name)
{
    auto *w = new T(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

} // namespace

ExportDialog::ExportDialog(const LanguagePack &lang, const QString &folder, QWidget *parent)
    : QDialog(parent), m_lang(lang)
{
    setObjectName(QStringLiteral("Form_Export"));
    // The captions of a language file, else the built-in ones.
    auto text = [&lang](const QString &key, const char *builtIn) {
        return lang.hasFile() ? lang.text(key) : QString::fromUtf8(builtIn);
    };
    setWindowTitle(text(QStringLiteral("expTitle"), "导出心电记录"));
    auto *box = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);

    auto *dirRow = new QHBoxLayout;
    edtExpDir = named<QLineEdit>(this, "edtExpDir");
    edtExpDir->setMinimumWidth(360);
    btnExpBrowse = named<QPushButton>(this, "btnExpBrowse");
    btnExpBrowse->setText(text(QStringLiteral("expBrowse"), "浏览…"));
    connect(btnExpBrowse, &QPushButton::clicked, this, &ExportDialog::btnExpBrowseClick);
    dirRow->addWidget(edtExpDir, 1);
    dirRow->addWidget(btnExpBrowse);
    form->addRow(text(QStringLiteral("expDir"), "导出目录:"), dirRow);

    CBox_format = named<QComboBox>(this, "CBox_format");
    CBox_format->addItem(QStringLiteral("EDF+ (.edf)"), static_cast<int>(ExportFormat::Edf));
    CBox_format->addItem(QStringLiteral("SCP-ECG (.scp)"), static_cast<int>(ExportFormat::Scp));
    CBox_format->addItem(QStringLiteral("DICOM ECG (.dcm)"), static_cast<int>(ExportFormat::Dicom));
    form->addRow(text(QStringLiteral("expFormat"), "格式:"), CBox_format);

    chkAnon = named<QCheckBox>(this, "chkAnon");
    chkAnon->setText(text(QStringLiteral("expAnon"), "匿名（不写入姓名和病历号）"));
    connect(chkAnon, &QCheckBox::toggled, this, &ExportDialog::chkAnonClick);
    form->addRow(QString(), chkAnon);

    lblPseudonym = named<QLabel>(this, "lblPseudonym");
    lblPseudonym->setText(text(QStringLiteral("expPseudonym"), "代号:"));
    edtPseudonym = named<QLineEdit>(this, "edtPseudonym");
    // Thirty matches the pseudonym length isValidPseudonym accepts, so the field cannot hold a
    // longer one.
    edtPseudonym->setMaxLength(30);
    form->addRow(lblPseudonym, edtPseudonym);

    lblShift = named<QLabel>(this, "lblShift");
    lblShift->setText(text(QStringLiteral("expShift"), "日期平移（天）:"));
    spinShift = named<QSpinBox>(this, "spinShift");
    // Up to 36500 days either way; 0 leaves the dates as recorded.
    spinShift->setRange(-36500, 36500);
    form->addRow(lblShift, spinShift);
    box->addLayout(form);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BitBtnExport = named<QPushButton>(this, "BitBtnExport");
    BitBtnExport->setText(text(QStringLiteral("expRun"), "导出"));
    BitBtnExport->setDefault(true);
    connect(BitBtnExport, &QPushButton::clicked, this, &ExportDialog::BitBtnExportClick);
    BitBtnCancel = named<QPushButton>(this, "BitBtnCancel");
    BitBtnCancel->setText(text(QStringLiteral("expCancel"), "取消"));
    connect(BitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(BitBtnExport);
    buttons->addWidget(BitBtnCancel);
    box->addLayout(buttons);

    // Called once here so the pseudonym row starts disabled, matching the unchecked box; the
    // toggled signal only covers later changes.
    setFolder(folder);
    chkAnonClick();
}

QString ExportDialog::folder() const
{
    // Trimmed and converted back from native separators, the inverse of setFolder.
    return QDir::fromNativeSeparators(edtExpDir->text().trimmed());
}

void ExportDialog::setFolder(const QString &folder)
{
    edtExpDir->setText(QDir::toNativeSeparators(folder));
}

ExportOptions ExportDialog::options() const
{
    ExportOptions o;
    o.format = static_cast<ExportFormat>(CBox_format->currentData().toInt());
    o.anonymise = chkAnon->isChecked();
    // The pseudonym is dropped when not anonymising, so text left in the field never reaches the
    // export.
    o.pseudonym = o.anonymise ? edtPseudonym->text().trimmed() : QString();
    o.shiftDays = spinShift->value();
    return o;
}

void ExportDialog::chkAnonClick()
{
    lblPseudonym->setEnabled(chkAnon->isChecked());
    edtPseudonym->setEnabled(chkAnon->isChecked());
}

void ExportDialog::btnExpBrowseClick()
{
    // A cancelled chooser returns an empty string, which keeps the current folder.
    const QString chosen = QFileDialog::getExistingDirectory(this, windowTitle(), folder());
    if (!chosen.isEmpty())
        setFolder(chosen);
}

// The dialog stays open on a refusal. An empty folder, or one that is not a directory or cannot be
// written, gets the expNoDir warning. An empty pseudonym is let through, but a non-empty one must
// pass isValidPseudonym.
void ExportDialog::BitBtnExportClick()
{
    const QFileInfo dir(folder());
    if (folder().isEmpty() || !dir.isDir() || !dir.isWritable()) {
        Messages::warning(this, m_lang.text(QStringLiteral("expNoDir")), m_lang.text(QStringLiteral("sysWarn")));
        return;
    }
    const ExportOptions o = options();
    if (o.anonymise && !o.pseudonym.isEmpty() && !isValidPseudonym(o.pseudonym)) {
        Messages::warning(this, m_lang.text(QStringLiteral("expBadPseudonym")), m_lang.text(QStringLiteral("sysWarn")));
        return;
    }
    accept();
}

} // namespace mirvale
