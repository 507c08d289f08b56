#pragma once

#include "records/appcontext.h"
#include "records/patientrecords.h"
#include "reports/reportcontent.h"
#include "shell/ui/patienttreecontroller.h"

#include <QMainWindow>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QStackedWidget;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QPushButton;

namespace mirvale {

class ArchiveCommands;
class LayoutMemory;
class LinkServerHandover;
class LinkServerSupervisor;
class WirelessCommands;
class PatientPage;
class RecordListTab;
class RecordViewer;
class TFormEventset;
class TrendPages;
class ThumbnailPage;
class TForm_About;
class TForm_sysset;
class UpdateCheck;

// The main window: tool bar and menus, the patient tree on the left with the record
// description below it, and on the right either the patient pages or the record pages.
class TForm_Main : public QMainWindow
{
    Q_OBJECT

public:
    explicit TForm_Main(AppContext &ctx, QWidget *parent = nullptr);
    ~TForm_Main() override;

    // Rebuilds the patient tree from the database and selects a node by the rule.
    void buildTree(TreeSelection rule);
    // Rebuilds the tree with the patient kept as the open one: selected again when a reselect
    // request is pending (after an import), and in any case (after a change to its records).
    void rebuildTreeKeeping(const PatientRef &patient);
    void rebuildTreeOn(const PatientRef &patient);
    PatientTreeController *patientTree() const { return m_tree; }
    void setPatientState();
    void setRecordState();
    // Applies the main window's language section (and writes the version to para.ini).
    void applyLanguage();

    QTreeWidget *tree() const { return fcTV_user; }
    AppContext &context() { return m_ctx; }
    QAction *action(const QString &objectName) const;
    // Quits without asking (used by an unattended smoke start after the first showing).
    void setQuitAfterShow(bool on) { m_quitAfterShow = on; }
    // Ends the program as File > Quit does, without the exit question: the system asked it to
    // end (SIGTERM at logout, SIGINT, SIGHUP). Does nothing once the program is ending.
    void quitWithoutAsking();
    // Puts the window where it was left in the last run, or centred on the screen's free
    // area (maximized when the screen is little larger than the window); called before the
    // first showing.
    void restoreWindowPlacement();
    // Writes the window geometry, the splitter positions and the record list's column widths
    // to the layout file of the program directory; false when it could not be written.
    bool saveLayout();

    static TUserRec patientOf(const QTreeWidgetItem *item);
    static TuserFileRec recordOf(const QTreeWidgetItem *item);
    static bool isRecordNode(const QTreeWidgetItem *item);
    // The index of the node's picture in the tree's image list.
    static int imageIndexOf(const QTreeWidgetItem *item);

    PatientPage *patientPage() const { return m_patientPage; }
    RecordListTab *recordList() const { return m_recordList; }
    RecordViewer *viewer() const { return m_viewer; }
    TrendPages *trends() const { return m_trends; }
    TFormEventset *eventSettings() const { return m_eventSettings; }
    // The settings and about windows, created at their first showing.
    TForm_sysset *settingsWindow();
    TForm_About *aboutWindow();
    // The wireless commands (reception, port search, monitor window), created on first use.
    WirelessCommands &wireless();
    LinkServerSupervisor *linkSupervisor() const { return m_supervisor; }
    // After the settings are confirmed: texts applied again, first pages, tree rebuilt on the
    // current patient.
    void resetAfterSettings();

signals:
    void patientNodeSelected(const mirvale::TUserRec &patient);
    void recordNodeSelected(const mirvale::TuserFileRec &record);

public slots:
    void TB_ExitClick();
    void TB_ReadInfoClick();
    void TB_readDiskInfoClick();
    void TBtn_DrawWifiClick();
    void TB_CreatUserClick();
    void TB_EcgInfoClick();
    void TB_DelUserClick();
    void TB_FindUserClick();
    void TB_DelRecClick();
    void TB_PrintRecClick();
    void TB_PrintECGClick();
    void btnSpo2DescClick();
    void TB_ConfigClick();
    void TB_EventClick();
    void mnuUpdateClick();
    void mnuManualClick();
    void mnuAboutClick();
    void Panel3Click();
    void fcTV_userChange();
    // The record archive, from the record list.
    void deleteListRecords(const QList<int> &cureNos);
    void backupRecords(const QList<int> &cureNos);
    // Asks for the folder and format and exports the records off the window thread.
    void exportRecords(const QList<int> &cureNos);
    // Asks for the PACS (kept in the settings) and sends the records' DICOM waveforms to it
    // off the window thread.
    void sendRecordsToPacs(const QList<int> &cureNos);
    void restoreBackupFiles(const QStringList &fileNames);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    Expected<ViewerResults> viewerResults();
    void createActions();
    void createMenus();
    void createToolBar();
    void createCentralArea();
    void FormShow();
    ArchiveCommands archive();
    // The folder of the last export in this run.
    QString m_exportDir;
    bool FormCloseQuery();
    void FormClose();
    void setWirelessControlsEnabled(bool enabled);
    void Splitter_mMoved();
    // The left panel's width for the window's state: the width the user left it at, or its
    // share of the window while maximized.
    void placeSplitter_m();
    void restoreLayout();
    // Moves a shown window back inside the screen's free area when its frame sticks out.
    void keepOnScreen();
    void Splitter_userMoved();
    void PageControl3Change();
    QAction *makeAction(const QString &name, const QString &text, void (TForm_Main::*slot)() = nullptr);
    QTreeWidgetItem *selectedPatientNode() const;
    void showPatientNode(QTreeWidgetItem *item);
    void showRecordNode(QTreeWidgetItem *item);
    QString currentBackupDir() const;
    void showTreeResult(PatientTreeController::Filled filled);
    QString recordCountTextOf(int indexNo);

    AppContext &m_ctx;
    std::unique_ptr<LinkServerHandover> m_handover;
    bool m_shownOnce = false;
    bool m_quitAfterShow = false;
    bool m_closing = false;
    LinkServerSupervisor *m_supervisor = nullptr;
    WirelessCommands *m_wireless = nullptr;

    // Tool bar and its right-hand panel.
    QToolBar *ToolBar1 = nullptr;
    QFrame *Panel6 = nullptr;
    QLabel *lblVersion = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QToolButton *SBtn_connect = nullptr;
    QComboBox *CBox_com = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QMenu *PMnu_help = nullptr;

    // Left panel.
    QSplitter *Splitter_m = nullptr;
    QFrame *Panel_UserEcg = nullptr;
    QPushButton *Panel3 = nullptr;
    QSplitter *Splitter_user = nullptr;
    QTreeWidget *fcTV_user = nullptr;
    PatientTreeController *m_tree = nullptr;
    QFrame *Panel_ecgInfo = nullptr;
    QLabel *Panel5 = nullptr;
    QPlainTextEdit *Memo_file = nullptr;

    // Main area.
    QFrame *Panel_pageM = nullptr;
    QLabel *lblPageM = nullptr;
    QStackedWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QWidget *TabSheet2 = nullptr;
    QTabWidget *PageControl2 = nullptr;
    QTabWidget *PageControl3 = nullptr;
    QWidget *Tab_User = nullptr;
    QWidget *Tab_recList = nullptr;
    PatientPage *m_patientPage = nullptr;
    RecordListTab *m_recordList = nullptr;
    RecordViewer *m_viewer = nullptr;
    TrendPages *m_trends = nullptr;
    TFormEventset *m_eventSettings = nullptr;
    ThumbnailPage *m_thumbnails = nullptr;
    TForm_sysset *Form_sysset = nullptr;
    TForm_About *Form_About = nullptr;
    QWidget *Tab_ECG = nullptr;
    QWidget *Tab_sECG = nullptr;
    QWidget *Tab_HR = nullptr;
    QWidget *Tab_ARR = nullptr;
    QWidget *Tab_Spo2 = nullptr;
    QFrame *PanelScrbPage = nullptr;

    // The window layout kept between runs.
    std::unique_ptr<LayoutMemory> m_layout;
    int m_leftWidth = 0;
    double m_leftShare = 0;
    bool m_wasMaximized = false;
    // Set by restoreWindowPlacement: the shown window is moved back inside the screen.
    bool m_keepOnScreen = false;

    // The update check with its timers Timer_endUpdate and Timer_update.
    UpdateCheck *m_update = nullptr;

private:
    // What every way out of the program does: the link server asked to close, the database
    // closed, the report engine's temporary files removed.
    void releaseForExit();
    void showProxyWindow();
    void showUpdateNote(const QString &version, const QString &note);
};

} // namespace mirvale
