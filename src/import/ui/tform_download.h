#pragma once

#include "import/importerror.h"
#include "import/ui/importwindowhost.h"

#include <QDialog>

class QCheckBox;
class QFileSystemModel;
class QFrame;
class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTreeView;

namespace mirvale {

struct AppContext;
class BackgroundJob;
class TForm_DQECG;

// The source dialog of an import: search the recorder automatically, or pick its storage
// directory in a folder tree beside a list of the directory's readme.txt. Also starts the
// service text dump of a storage's SCP-ECG files when the txt switch is on.
class TForm_Download : public QDialog
{
    Q_OBJECT

public:
    TForm_Download(AppContext &ctx, ImportWindowHost host, TForm_DQECG *recordDialog, QWidget *parent = nullptr);
    ~TForm_Download() override;

    // Selects a directory in the folder tree, as a click does.
    void setSelectedDirectory(const QString &path);
    // The tree's selected directory with a trailing separator; empty when none.
    QString selectedDirectory() const;
    // The storage chosen by the last OK with a directory.
    QString chosenStorage() const { return m_chosenStorage; }

public slots:
    void BitBtn1Click();
    void BitBtn2Click();
    void btn_ScpToTextClick();
    void chkAutoClick();

public:
    // Closing waits while a text dump runs.
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildLayout();
    void applyLanguage();
    void FormShow();
    void fitHeight();
    void centre();
    void keepSelectionInSight();
    void setButtonsEnabled(bool on);
    void showDumpPlanError(ImportError code, bool typeB);
    void textDumpEnded();
    QString text(const QString &key) const;

    AppContext &m_ctx;
    ImportWindowHost m_host;
    TForm_DQECG *m_recordDialog;
    QString m_chosenStorage;
    bool m_dumping = false;
    bool m_closeRequested = false;
    int m_closeResult = QDialog::Rejected;
    BackgroundJob *m_dumpJob = nullptr;

    QFrame *Panel_top = nullptr;
    QCheckBox *chkAuto = nullptr;
    QFrame *Panel_dir = nullptr;
    QSplitter *Splitter1 = nullptr;
    QTreeView *rstDir = nullptr;
    QListView *ShellListView1 = nullptr;
    QFileSystemModel *m_dirModel = nullptr;
    QFileSystemModel *m_fileModel = nullptr;
    QFrame *Panel_bottom = nullptr;
    QProgressBar *PBar_read = nullptr;
    QLabel *lblInfo = nullptr;
    QLabel *lblDir = nullptr;
    QLabel *lblCnt = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QPushButton *BitBtn2 = nullptr;
    QPushButton *btn_ScpToText = nullptr;
};

} // namespace mirvale
