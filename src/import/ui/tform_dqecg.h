#pragma once

#include "common/waitcursor.h"
#include "import/registration.h"
#include "import/scpreader.h"
#include "import/storage.h"
#include "import/ui/importwindowhost.h"

#include <QDialog>
#include <optional>
#include <vector>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTableWidget;
class QTimer;

namespace mirvale {

struct AppContext;

// The record dialog: searches the recorder's storage (a chosen directory or the removable
// volumes), reads its records into the scratch directory, lists them and registers the ticked
// ones under the patient. Created once and shown modally for each import.
class TForm_DQECG : public QDialog
{
    Q_OBJECT

public:
    TForm_DQECG(AppContext &ctx, ImportWindowHost host, QWidget *parent = nullptr);
    ~TForm_DQECG() override;

    // Search mode: the import state is cleared and both timers start. An empty chosenRoot
    // searches the removable volumes.
    void prepareSearch(const QString &chosenRoot);
    // prepareSearch, then shown modally.
    int runSearch(const QString &chosenRoot);

    // Columns of RLView_JL.
    enum Column { ColSelect, ColStartTime, ColCaseNo, ColMode, ColDevice, ColHeartRate, ColResult, ColumnCount };

    // The records the scan listed, in index order.
    const std::vector<RecordTableEntry> &records() const { return m_records; }
    // The patient the records are registered under (as the patient box shows it).
    std::optional<RegistrationPatient> patient() const { return m_patient; }
    bool isSearching() const { return m_searching; }
    bool isBusy() const { return m_scanRunning || m_reading; }
    int elapsedTicks() const { return m_dlTicks; }
    // Record numbers of the ticked lines in list order.
    QList<int> tickedNumbers() const;

public slots:
    void Timer1Timer();
    void Timer_DLTimer();
    void BitBtnReadClick();
    void BitBtnExitClick();
    void SBtnUserClick();
    void CheckBox1Click();
    void N_SelectClick();
    void N_UnselectClick();
    void RLView_JLColumnClick(int column);

public:
    // Closing waits while a scan or a registration runs, then closes.
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildLayout();
    void applyLanguage();
    void FormShow();
    void FormClose();
    void runScan(const QString &root);
    void scanFinished();
    void showList();
    void fillList();
    void fitColumns();
    void setPatientBox(const std::optional<RegistrationPatient> &patient);
    void setTicked(bool ticked, bool highlightedOnly);
    void setControlsEnabled(bool on);
    void rebuildTreeKeepingPatient();
    void deleteScratchFiles();
    void closeIfRequested();
    // What the searching panel says: the search among the removable volumes, or the reading
    // of the chosen directory with its path.
    QString searchText() const;
    // Where in the record index a scan's index fault lies, in the user's language: the file
    // and the line, or the file when the fault is the whole of it (empty, no count line).
    QString indexPlace(const ImportStatus &status, const StorageIndex &index) const;
    // Asks whether the records of damaged files among `chosen` are to be imported as well.
    DamagedRecords askDamaged(const std::vector<RecordTableEntry> &chosen);
    QString text(const QString &key) const;

    AppContext &m_ctx;
    ImportWindowHost m_host;

    // The import state of one search.
    QString m_chosenRoot;     // the directory the user chose; empty: the removable volumes
    bool m_searching = false; // the dialog is open for an import
    bool m_storageFound = false;
    bool m_scanRunning = false;
    bool m_reading = false;
    bool m_closeRequested = false;
    int m_closeResult = QDialog::Rejected;
    int m_dlTicks = 0;
    RecordFamily m_family = RecordFamily::TypeD;
    std::vector<RecordTableEntry> m_records;
    int m_scratchCount = 0; // scratch files 1 .. this number are deleted at closing
    QString m_noRecordPlace; // why a scan listed nothing: the index file and line, if known
    std::optional<RegistrationPatient> m_patient;
    std::optional<WaitCursor> m_waitCursor;
    // The first heading click of a run sorts descending; each click reverses the next one.
    bool m_sortDescending = true;

    QLabel *lblError = nullptr;
    QLabel *lblErrorAt = nullptr; // beside lblError: the index file and line it is about
    QFrame *Panel_list = nullptr;
    QTableWidget *RLView_JL = nullptr;
    QStatusBar *fcBar_List = nullptr;
    QLabel *fcBar_List0 = nullptr;
    QLabel *fcBar_List1 = nullptr;
    QMenu *PMnu_list = nullptr;
    QFrame *Panel_download = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *lblCnt = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    // Below the searching bar: how to make the recorder found, and a way out of the search.
    QLabel *lblSearchHint = nullptr;
    QPushButton *btnCancelSearch = nullptr;
    QFrame *Panel_read = nullptr;
    QLabel *Label2 = nullptr;
    QProgressBar *PBar_JL = nullptr;
    QFrame *Panel_bottom = nullptr;
    QFrame *Panel_check = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QLabel *lblID = nullptr;
    QLabel *lblIDVal = nullptr;
    QLabel *lblName = nullptr;
    QLabel *lblNameVal = nullptr;
    QPushButton *SBtnUser = nullptr;
    QFrame *Panel_buttons = nullptr;
    QPushButton *BitBtnRead = nullptr;
    QPushButton *BitBtnExit = nullptr;
    QLabel *lblDataAdd = nullptr;
    QLabel *lblExist = nullptr;
    QTimer *Timer1 = nullptr;
    QTimer *Timer_DL = nullptr;
};

} // namespace mirvale
