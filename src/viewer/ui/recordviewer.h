#pragma once

#include "records/appcontext.h"
#include "records/patientrecords.h"
#include "viewer/recordopening.h"
#include "viewer/selection.h"

#include <QObject>
#include <QPointer>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSqlQueryModel;
class QTabWidget;
class QTableView;

namespace mirvale {

class BackgroundJob;
class GridLayoutSnapshot;
class MagnifierView;
class PageBar;
class TFrame_SWave;
class TFrame_Wave;

// The record pages' waveform page (Tab_ECG): opens the record of a tree node, shows its pages,
// the beat table, the magnifier and the remark, and runs the event scan of the whole record
// on a background job (object name "scanJob") with its own database connection.
class RecordViewer : public QObject
{
    Q_OBJECT

public:
    // Builds the page's controls inside `tabEcg`; `pages` is the record pages' tab control
    // (for the pages that a record's kind shows or hides).
    RecordViewer(AppContext &ctx, QWidget *tabEcg, QTabWidget *pages);
    ~RecordViewer() override;

    // The record branch of the tree: everything from the reset to the first second selected.
    void openRecord(const TuserFileRec &record, const QString &patientCaption);
    void applyTexts();

    const RecordView &view() const { return m_opened.view; }
    // The navigation state, for the thumbnail page.
    RecordView &viewState() { return m_opened.view; }
    const OpenedRecord &opened() const { return m_opened; }
    // The record's row and its patient, as the tree gave them.
    const TuserFileRec &record() const { return m_record; }
    const std::optional<EventScan> &lastScan() const { return m_scan; }
    const std::optional<SecondSelection> &selection() const { return m_selection; }
    bool scanRunning() const;

    // Page change of the record's page bar (strip frame's bar for three-lead records).
    void goToPage(int page);
    // Back on the page view: the page chosen on the thumbnail page is shown.
    void returnToPageView();
    void SelectSecond(int position, int start, int row);
    // Beat-row selection of DBGrid_ECGR (row of the grid's model).
    void selectBeatRow(int modelRow);
    // The ECGR_tmp row of beat number itemNo (1-based), selected and shown.
    void selectBeatItem(int itemNo);
    // Page `page` of the record shown with the second around `sample` selected (the jump from a
    // trend chart), or with beat `itemNo` selected (an event row).
    void showSample(int page, int sample);
    void showBeat(int page, int itemNo);
    void setGainIndex(int index);
    PageBar *activeBar() const;
    // The beat grid's column layout (DBGrid_ECGR.txt).
    GridLayoutSnapshot *beatLayout() const;

    TFrame_Wave *Frame_Wave = nullptr;
    TFrame_SWave *Frame_SWave = nullptr;
    QFrame *Panel_ECG30 = nullptr;
    PageBar *Panel8 = nullptr;
    QComboBox *CBox_Ga = nullptr;
    QCheckBox *chkDisplayRb = nullptr;
    QPushButton *SBtn_Calipers = nullptr; // checkable: the page view's drag measures
    QLabel *lblCaliper = nullptr;         // the calipers' read-out
    MagnifierView *Image1 = nullptr;
    QLabel *lbl1sTime = nullptr;
    QFrame *Pan_EBZ = nullptr;
    QLabel *Lab_HR = nullptr;
    QLabel *Lab_ARR = nullptr;
    QLabel *Label17 = nullptr;
    QLabel *Lab_ST = nullptr;
    QLabel *Lab_QR = nullptr;
    QCheckBox *chkRbCancel = nullptr;
    QTableView *DBGrid_ECGR = nullptr;
    QSqlQueryModel *Qry_ECGR = nullptr;
    QGroupBox *Label14 = nullptr;
    QPlainTextEdit *Memo_EMGZS = nullptr;
    QPushButton *Button_EMGUp = nullptr;

signals:
    void recordOpened();
    void eventsScanned();
    // The remark stored for the record (the tree keeps it in the node).
    void remarkSaved(int cureNo, int indexNo, const QString &remark);
    // Emitted when another record is opened: the arrhythmia list window closes on it.
    void recordChanging();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls(QWidget *tabEcg);
    void applyPanels();
    void reloadBeatGrid();
    void loadShownPage(int page);
    void redrawRows();
    void startScan();
    void stopScan();
    void chkRbCancelMouseUp();
    void Button_EMGUpClick();
    void DBGrid_ECGRTitleClick(int column);
    void moveWindowTo(int windowOffset);
    void selectSample(int r);
    void showPage(int page);
    void pageKey(int key);
    double gain() const;
    void showBeatDetails(const std::optional<int> &beat);

    AppContext &m_ctx;
    QTabWidget *m_pages;
    TuserFileRec m_record;
    bool m_open = false;
    OpenedRecord m_opened;
    std::optional<EventScan> m_scan;
    std::optional<SecondSelection> m_selection;
    BackgroundJob *m_scanJob = nullptr;
    QPointer<QProgressBar> m_scanBar; // the page bar's scan progress of the current scan
    // Held by a scan while it rebuilds the event tables: a scan made stale by a newer one ends
    // (it stops at its next page) before the newer one empties the tables again.
    std::shared_ptr<std::mutex> m_scanLock = std::make_shared<std::mutex>();
    bool m_selectingRow = false;
    QString m_orderColumn = QStringLiteral("RWave");
    bool m_orderAscending = true;
    std::unique_ptr<GridLayoutSnapshot> m_beatLayout;
};

} // namespace mirvale
