#pragma once

#include "records/patientrecords.h"

#include <QHash>
#include <QWidget>
#include <vector>

class QAction;
class QCheckBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTreeView;
class QTreeWidget;

namespace mirvale {

class DirectorySubtree;
class LanguagePack;

// The record-list page of the main window (Tab_recList): the selected patient's records with
// tick boxes, the select-all box and the delete button, the status bar with the hint and the
// count, and below them the backup browser (backup directory, directory tree, backup files).
class RecordListTab : public QWidget
{
    Q_OBJECT

public:
    // Columns of RLView_JL: the running number with the tick box, then the twelve sub-items.
    enum Column { ColNumber = 0, ColCureNo = 1, ColFileName = 11, ColMode = 12, ColumnCount = 13 };

    explicit RecordListTab(QWidget *parent = nullptr);

    // Replaces the rows: one per record in the given order, numbered from 1.
    void fill(const std::vector<TuserFileRec> &records, const LanguagePack &lang, const QString &dateFormat);
    void clear();
    // Backup, delete and the list's select/unselect/delete items follow whether there are rows.
    void setRecordCommandsEnabled(bool on);
    void setCountText(const QString &text);
    void setSelectAll(bool on);
    // Shows the backup directory and opens the directory tree on it.
    void showBackupDir(const QString &path);
    QString backupDir() const { return m_backupDir; }
    // Panel_dir0 takes 30 % of the page's height.
    void layoutDirPanel();
    void applyTexts(const LanguagePack &lang);

    QTreeWidget *list() const { return RLView_JL; }
    // Column widths the user set by dragging a heading's edge; the other columns fit their
    // texts and headings.
    QHash<int, int> userColumnWidths() const { return m_userWidths; }
    void setUserColumnWidths(const QHash<int, int> &widths);
    // The backup files highlighted in the file list, by name, in list order.
    QStringList selectedBackupFiles() const;
    void showRestoringFile(const QString &name);
    void setBackupRunning(bool running);
    void setRestoreRunning(bool running);
    int rowCount() const;
    std::vector<TuserFileRec> checkedRecords() const;
    // What the pop-up menu's Export and Send to PACS take: the ticked records, else the row the
    // menu was opened on.
    std::vector<TuserFileRec> menuRecords() const;
    std::vector<TuserFileRec> highlightedRecords() const;

signals:
    // The record archive acts on these: record numbers (CureNo) in list order, file names.
    void deleteRequested(const QList<int> &cureNos);
    void backupRequested(const QList<int> &cureNos);
    void restoreRequested(const QStringList &fileNames);
    // The ticked records (else the row the pop-up menu was opened on) to export, by CureNo in
    // list order; empty when there is neither.
    void exportRequested(const QList<int> &cureNos);
    // The same records, to send to the PACS.
    void sendRequested(const QList<int> &cureNos);

public slots:
    void chkSelectAllClick(bool checked);
    void N_SelectClick();
    void N_UnselectClick();
    // Deleting, backing up and restoring belong to the record archive.
    void N_DeleteClick();
    void N_ExportClick();
    void N_SendPacsClick();
    void BitBtnDeleteClick();
    void BitBtnBackupClick();
    void BitBtnRestoreClick();
    // Picks any folder, removable media among the places offered, for the backup browser.
    void BitBtnBrowseClick();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *createListPanel();
    QWidget *createDirPanel();
    void STV_DirChange();
    void ShellListView1SelectItem();
    void setChecked(bool highlightedOnly, bool on);
    void fitColumns();
    static QList<int> cureNumbers(const std::vector<TuserFileRec> &records);

public:
    // The folders where removable media are mounted for this user (/media/USER, /run/media/USER,
    // /media, /mnt), those that exist.
    static QStringList mediaFolders(const QString &user);

private:
    QString m_backupDir;
    QHash<int, int> m_userWidths;
    bool m_fitting = false;
    int m_menuRow = -1; // the row the pop-up menu was last opened on; -1: none

    QSplitter *Splitter_dirB = nullptr;
    QLabel *Label10 = nullptr;
    QTreeWidget *RLView_JL = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *N_Select = nullptr;
    QAction *N_Unselect = nullptr;
    QAction *N_Delete = nullptr;
    QAction *N_Export = nullptr;
    QAction *N_SendPacs = nullptr;
    QCheckBox *chkSelectAll = nullptr;
    QPushButton *BitBtnDelete = nullptr;
    QStatusBar *stBar_RLView = nullptr;
    QLabel *stBarPanel0 = nullptr;
    QLabel *stBarPanel1 = nullptr;

    QWidget *Panel_dir0 = nullptr;
    QLineEdit *edtBakDir = nullptr;
    QPushButton *BitBtnBackup = nullptr;
    QPushButton *BitBtnBrowse = nullptr;
    QSplitter *Splitter_dirR = nullptr;
    QTreeView *STV_Dir = nullptr;
    QListView *ShellListView1 = nullptr;
    QFileSystemModel *m_dirModel = nullptr;
    DirectorySubtree *m_dirTree = nullptr;
    QFileSystemModel *m_fileModel = nullptr;
    QLineEdit *edtResFiles = nullptr;
    QPushButton *BitBtnRestore = nullptr;
};

} // namespace mirvale
