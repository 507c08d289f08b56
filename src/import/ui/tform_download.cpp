/*
 * Implements the import source dialog. With automatic search ticked, OK hands over to the host's
 * automatic-search command. Otherwise the user picks a directory in a folder tree, and OK checks
 * that it is a storage root, copies its index to Temp/readme.txt and starts the record dialog's
 * search there. The ScpToText button plans a text dump of the selected directory and runs it on a
 * background job, with the progress bar following the file numbers. While a dump runs, the buttons
 * are off and done() is deferred until textDumpEnded replays it. fitHeight reshapes the dialog on
 * every show and on every click of the checkbox.
 */
#include "import/ui/tform_download.h"

#include "common/backgroundjob.h"
#include "import/scptext.h"
#include "import/storage.h"
#include "import/ui/namedwidgets.h"
#include "import/ui/tform_dqecg.h"
#include "records/appcontext.h"
#include "settings/ui/messages.h"
#include "settings/ui/windowtexts.h"

#include <QCheckBox>
#include <QDir>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <cmath>

namespace mirvale {

namespace {

// This is also the minimum margin in folder mode, so the dialog can never be shrunk below its
// automatic-search height.
constexpr int kAutoExtraHeight = 40;      // below the two panels with automatic search
// For example, a 90-pixel OK button gives lround(90 * 272 / 100.0) = lround(244.8) = 245 pixels.
constexpr int kFolderHeightPercent = 272; // folder panel height: this share of BitBtn1's width
constexpr int kMinTreeWidth = 10;

} // namespace

TForm_Download::TForm_Download(AppContext &ctx, ImportWindowHost host, TForm_DQECG *recordDialog, QWidget *parent)
    : QDialog(parent), m_ctx(ctx), m_host(std::move(host)), m_recordDialog(recordDialog)
{
    setObjectName(QStringLiteral("Form_Download"));
    setWindowTitle(QStringLiteral("导入心电记录"));
    setModal(true);
    m_dumpJob = new BackgroundJob(this, QStringLiteral("textDumpJob"));
    // The bar's range is 0 to the index's last file number, so the file number can be used as the
    // value directly. The job's total is ignored.
    connect(m_dumpJob, &BackgroundJob::progressed, this, [this](int fileNumber, int) { PBar_read->setValue(fileNumber); });
    buildLayout();
}

TForm_Download::~TForm_Download() = default;

void TForm_Download::buildLayout()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    Panel_top = namedPanel(this, QStringLiteral("Panel_top"));
    Panel_top->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *top = new QHBoxLayout(Panel_top);
    top->setContentsMargins(12, 10, 12, 6);
    chkAuto = new QCheckBox(QStringLiteral("自动搜索设备"), Panel_top);
    chkAuto->setObjectName(QStringLiteral("chkAuto"));
    connect(chkAuto, &QCheckBox::clicked, this, &TForm_Download::chkAutoClick);
    top->addWidget(chkAuto);
    root->addWidget(Panel_top);
    // Takes the height that the folder panel leaves when it is hidden.
    root->addStretch(0);

    Panel_dir = namedPanel(this, QStringLiteral("Panel_dir"));
    auto *dir = new QHBoxLayout(Panel_dir);
    dir->setContentsMargins(12, 0, 12, 0);
    Splitter1 = new QSplitter(Qt::Horizontal, Panel_dir);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setChildrenCollapsible(false);

    m_dirModel = new QFileSystemModel(this);
    // The tree lists directories and drives only. An empty root path starts it at the top of the
    // file system.
    m_dirModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    m_dirModel->setRootPath(QString());
    rstDir = new QTreeView(Splitter1);
    rstDir->setObjectName(QStringLiteral("rstDir"));
    rstDir->setModel(m_dirModel);
    rstDir->setHeaderHidden(true);
    // Only column 0, the name, stays visible.
    for (int c = 1; c < m_dirModel->columnCount(); ++c)
        rstDir->hideColumn(c);
    rstDir->setEditTriggers(QAbstractItemView::NoEditTriggers);
    rstDir->setMinimumWidth(kMinTreeWidth);

    // Only the index file of the selected directory is listed.
    m_fileModel = new QFileSystemModel(this);
    m_fileModel->setFilter(QDir::Files | QDir::CaseSensitive);
    m_fileModel->setNameFilters({QStringLiteral("readme.txt")});
    // Files that do not match are hidden rather than shown disabled, so the list shows at most the
    // one exact "readme.txt".
    m_fileModel->setNameFilterDisables(false);
    m_fileModel->setReadOnly(true);
    ShellListView1 = new QListView(Splitter1);
    ShellListView1->setObjectName(QStringLiteral("ShellListView1"));
    ShellListView1->setModel(m_fileModel);
    ShellListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ShellListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The list starts at the model's top level and is re-rooted once a directory becomes current.
    ShellListView1->setRootIndex(m_fileModel->index(QString()));
    Splitter1->addWidget(rstDir);
    Splitter1->addWidget(ShellListView1);
    Splitter1->setStretchFactor(0, 3);
    Splitter1->setStretchFactor(1, 2);
    dir->addWidget(Splitter1);
    root->addWidget(Panel_dir, 1);
    // The folders load in the background: keep the selected one in sight as they come.
    connect(m_dirModel, &QFileSystemModel::directoryLoaded, this, &TForm_Download::keepSelectionInSight);
    // Every change of the current folder re-roots the file list, so the list shows that folder's
    // readme.txt if it has one.
    connect(rstDir->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        const QString path = m_dirModel->filePath(current);
        m_fileModel->setRootPath(path);
        ShellListView1->setRootIndex(m_fileModel->index(path));
    });

    Panel_bottom = namedPanel(this, QStringLiteral("Panel_bottom"));
    Panel_bottom->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *bottom = new QVBoxLayout(Panel_bottom);
    bottom->setContentsMargins(12, 8, 12, 10);
    bottom->setSpacing(6);
    auto *progressRow = new QHBoxLayout;
    PBar_read = new QProgressBar(Panel_bottom);
    PBar_read->setObjectName(QStringLiteral("PBar_read"));
    lblDir = namedLabel(Panel_bottom, QStringLiteral("lblDir"));
    lblCnt = namedLabel(Panel_bottom, QStringLiteral("lblCnt"));
    progressRow->addWidget(lblDir, 1);
    progressRow->addWidget(lblCnt);
    bottom->addLayout(progressRow);
    bottom->addWidget(PBar_read);
    // Its caption (from the language file) is the message for a directory that is no storage.
    lblInfo = namedLabel(this, QStringLiteral("lblInfo"),
                         QStringLiteral("所选目录不是心电记录设备的目录（缺少 ECG_0 至 ECG_3）！"));
    lblInfo->setVisible(false);

    auto *buttons = new QHBoxLayout;
    btn_ScpToText = namedButton(Panel_bottom, QStringLiteral("btn_ScpToText"), QStringLiteral("ScpToText"));
    connect(btn_ScpToText, &QPushButton::clicked, this, &TForm_Download::btn_ScpToTextClick);
    BitBtn1 = namedButton(Panel_bottom, QStringLiteral("BitBtn1"), QStringLiteral("OK"));
    connect(BitBtn1, &QPushButton::clicked, this, &TForm_Download::BitBtn1Click);
    BitBtn2 = namedButton(Panel_bottom, QStringLiteral("BitBtn2"), QStringLiteral("Cancel"));
    connect(BitBtn2, &QPushButton::clicked, this, &TForm_Download::BitBtn2Click);
    // A search starts only when OK itself is pressed: no button is the default that Enter
    // presses, nor becomes it by taking the focus.
    for (QPushButton *b : {btn_ScpToText, BitBtn1, BitBtn2}) {
        b->setMinimumWidth(90);
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    buttons->addWidget(btn_ScpToText);
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    bottom->addLayout(buttons);
    root->addWidget(Panel_bottom);

    resize(560, height());
    // The width starts at 560 pixels. The height is left to fitHeight, which runs when the dialog
    // is shown.
    setSelectedDirectory(QDir::homePath());
}

QString TForm_Download::text(const QString &key) const
{
    return m_ctx.lang.text(key);
}

void TForm_Download::applyLanguage()
{
    // Besides the window itself, only the checkbox, OK, Cancel and lblInfo take texts from the
    // language pack. lblInfo is included so that the not-a-storage message follows the language
    // too.
    applyWindowTexts(this, m_ctx.lang, QStringLiteral("Form_Download"),
                     {{QStringLiteral("Form_Download"), {}, {}},
                      {QStringLiteral("chkAuto"), {}, {}},
                      {QStringLiteral("BitBtn1"), {}, {}},
                      {QStringLiteral("BitBtn2"), {}, {}},
                      {QStringLiteral("lblInfo"), {}, {}}});
}

void TForm_Download::setSelectedDirectory(const QString &path)
{
    // cleanPath drops a trailing separator. A path the model cannot resolve leaves the current
    // selection unchanged.
    const QModelIndex index = m_dirModel->index(QDir::cleanPath(path));
    if (!index.isValid())
        return;
    rstDir->setCurrentIndex(index);
    keepSelectionInSight();
}

void TForm_Download::keepSelectionInSight()
{
    // After the view has laid out its rows and its own size.
    QTimer::singleShot(0, rstDir,
                       [this] { rstDir->scrollTo(rstDir->currentIndex(), QAbstractItemView::PositionAtCenter); });
}

QString TForm_Download::selectedDirectory() const
{
    const QModelIndex current = rstDir->currentIndex();
    if (!current.isValid())
        return QString();
    QString path = m_dirModel->filePath(current);
    // For example, "/media/usb" becomes "/media/usb/". The result is empty when no folder is
    // current.
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

void TForm_Download::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // FormShow runs on every show, so each exec resets the dialog: automatic search is ticked, the
    // labels are cleared and the bar is hidden.
    FormShow();
}

void TForm_Download::FormShow()
{
    setButtonsEnabled(true);
    chkAuto->setChecked(true);
    applyLanguage();
    lblCnt->clear();
    lblDir->clear();
    PBar_read->setVisible(false);
    // The dump button appears only when the language pack's txtSwitch is on.
    btn_ScpToText->setVisible(m_ctx.lang.txtSwitch());
    fitHeight();
    // The dialog opens on the choice between searching and picking a folder, not on OK.
    chkAuto->setFocus(Qt::OtherFocusReason);
}

void TForm_Download::chkAutoClick()
{
    fitHeight();
}

void TForm_Download::fitHeight()
{
    // Automatic search needs no folder panel: the dialog is the two panels and a margin.
    // Picking a directory adds a folder panel as high as 272 % of the OK button's width.
    const bool automatic = chkAuto->isChecked();
    Panel_dir->setVisible(!automatic);
    // The OK button grows by its default frame when the dialog shows: measure afresh.
    for (QFrame *p : {Panel_top, Panel_bottom})
        for (QLayout *l : p->findChildren<QLayout *>())
            l->invalidate();
    const int panels = Panel_top->sizeHint().height() + Panel_bottom->sizeHint().height();
    const int extra =
        automatic ? kAutoExtraHeight : static_cast<int>(std::lround(BitBtn1->width() * kFolderHeightPercent / 100.0));
    // For example, with panels 80 pixels high and a 90-pixel OK button, the automatic height is 80
    // + 40 = 120, fixed. Folder mode resizes to 80 + 245 = 325 with a minimum of 120.
    const int target = panels + extra;
    if (automatic) {
        setFixedHeight(target);
    } else {
        setMinimumHeight(panels + kAutoExtraHeight);
        // This undoes the maximum that setFixedHeight set in automatic mode. Without it the dialog
        // could not grow back.
        setMaximumHeight(QWIDGETSIZE_MAX);
        resize(width(), target);
    }
    if (!automatic)
        keepSelectionInSight();
    // The dialog is re-centred after every height change.
    centre();
}

void TForm_Download::centre()
{
    // Centred on the screen, 10 pixels above the centre.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2) - QPoint(0, 10));
}

void TForm_Download::setButtonsEnabled(bool on)
{
    for (QPushButton *b : {BitBtn1, BitBtn2, btn_ScpToText})
        b->setEnabled(on);
}

void TForm_Download::BitBtn1Click()
{
    // Clicks are ignored while a text dump runs.
    if (m_dumping)
        return;
    if (chkAuto->isChecked()) {
        // The host's command runs before accept(), so the source dialog closes only after it
        // returns.
        if (m_host.automaticSearch)
            m_host.automaticSearch();
        accept();
        return;
    }
    const QString path = selectedDirectory();
    // An empty selection and a directory missing one of ECG_0 to ECG_3 both get lblInfo's message,
    // and the dialog stays open.
    if (path.isEmpty() || !isStorageRoot(path)) {
        Messages::information(this, lblInfo->text(), text(QStringLiteral("sysInfo")));
        return;
    }
    // The index is copied into the program's Temp directory before the record dialog searches the
    // chosen path, which keeps its trailing separator.
    copyIndex(path, m_ctx.dir.temp() + QStringLiteral("/readme.txt"));
    m_chosenStorage = path;
    if (m_recordDialog)
        m_recordDialog->runSearch(path);
    accept();
}

void TForm_Download::BitBtn2Click()
{
    reject();
}

void TForm_Download::showDumpPlanError(ImportError code, bool typeB)
{
    const QString readmeError = text(QStringLiteral("fileErr")) + QStringLiteral(" readme.txt");
    // NotStorageRoot gets lblInfo's message as information. IndexNoRecordLine gets it as a warning
    // for type B only. Every other code gets the file-error text naming readme.txt.
    switch (code) {
    case ImportError::NotStorageRoot:
        Messages::information(this, lblInfo->text(), text(QStringLiteral("sysInfo")));
        break;
    case ImportError::IndexNoRecordLine:
        // A type B index that lost its marker or count line is no index of a recorder.
        Messages::warning(this, typeB ? lblInfo->text() : readmeError, text(QStringLiteral("sysWarn")));
        break;
    default:
        Messages::warning(this, readmeError, text(QStringLiteral("sysWarn")));
        break;
    }
}

void TForm_Download::btn_ScpToTextClick()
{
    if (m_dumping)
        return;
    const QString root = selectedDirectory();
    // These two steps come before the plan is made, and every path below ends in textDumpEnded,
    // which undoes them. That happens directly after a failed plan or a declined question, or from
    // the job's completion callback.
    setButtonsEnabled(false);
    m_dumping = true;
    const TextDumpPlan plan = prepareTextDump(m_ctx.dir, root);
    const bool typeB = plan.index.family == RecordFamily::TypeB;
    if (!plan.status.ok()) {
        showDumpPlanError(plan.status.code, typeB);
    } else {
        // A type D index that stopped at a bad record line still gives a plan. Its error line is
        // shown first, and then the records before it are offered for the dump.
        if (plan.index.status.code == ImportError::IndexBadRecordLine)
            Messages::warning(this, plan.index.status.detail, text(QStringLiteral("sysWarn")));
        if (Messages::question(this, plan.question(), text(QStringLiteral("sysWarn")))) {
            // The floor of 1 keeps the range from being 0 to 0, which QProgressBar would show as a
            // busy indicator.
            PBar_read->setRange(0, std::max(1, plan.index.totalFiles()));
            PBar_read->setValue(0);
            PBar_read->setVisible(true);
            lblDir->setText(QDir::toNativeSeparators(root));
            lblCnt->setText(QString::number(plan.announcedFiles));
            // The files are read and written off the window thread; the bar follows them and
            // the buttons stay off until the outcome is shown.
            m_dumpJob->start<TextDumpOutcome>(
                [dir = m_ctx.dir, plan](const JobControl &control) {
                    return runTextDump(dir, plan, [&control](int fileNumber, int total) {
                        control.progress(fileNumber, total);
                    });
                },
                [this](TextDumpOutcome outcome) {
                    if (outcome.status.ok())
                        Messages::information(this, outcome.message, text(QStringLiteral("sysInfo")));
                    else
                        Messages::error(this, outcome.status.message());
                    textDumpEnded();
                });
            // Returning here leaves the buttons off and m_dumping set until the job's callback
            // calls textDumpEnded.
            return;
        }
    }
    textDumpEnded();
}

void TForm_Download::textDumpEnded()
{
    m_dumping = false;
    setButtonsEnabled(true);
    // A close asked for during the dump is replayed now. m_dumping is already false, so done()
    // goes through to QDialog::done.
    if (m_closeRequested) {
        m_closeRequested = false;
        done(m_closeResult);
    }
}

void TForm_Download::done(int result)
{
    // Accept, reject and close requests during a dump are only recorded. A later request
    // overwrites the stored result, so the last one wins.
    if (m_dumping) {
        m_closeRequested = true;
        m_closeResult = result;
        return;
    }
    QDialog::done(result);
}

} // namespace mirvale
