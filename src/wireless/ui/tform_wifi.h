#pragma once

#include "records/appcontext.h"
#include "wireless/monitorpainting.h"
#include "wireless/recorderprotocol.h"
#include "wireless/wirelessassembly.h"

#include <QDialog>
#include <QElapsedTimer>
#include <functional>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTimer;
class QTreeWidget;

namespace mirvale {

class WirelessReception;

// The live strips with the pen at the last drawn point; repaints only what changed.
class MonitorStripView : public QWidget
{
    Q_OBJECT

public:
    explicit MonitorStripView(QWidget *parent = nullptr);
    MonitorStrips &strips() { return m_strips; }
    void showChange(const QRect &imageRect);
    qint64 framesPainted() const { return m_frames; }
    // The second strip's rectangle in widget coordinates (the lead-off notice sits on it).
    QRect secondStripRect() const;

signals:
    void resized();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    MonitorStrips m_strips;
    QPoint m_shownPen{-1, -1};
    qint64 m_frames = 0;
};

// The preview of the selected segment, kept at 750 : 35 at the bottom of its panel.
class SegmentPreview : public QWidget
{
    Q_OBJECT

public:
    explicit SegmentPreview(QWidget *parent = nullptr);
    void setSegment(const QByteArray &bytes, bool received);
    void clear();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QByteArray m_bytes;
    bool m_received = true;
};

// The modal monitor window of a reception: the live ECG on three strips, heart rate, lead-off
// notice, battery, serial number and versions, the recorder's result, the list of received
// segments with a preview of the selected one. It only shows what the reception reports;
// closing it ends the reception and shows the new records in the patient tree.
class TForm_wifi : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kFrameMs = 33; // the strips are swept about 30 times a second

    TForm_wifi(AppContext &ctx, QWidget *parent = nullptr);
    ~TForm_wifi() override;

    // Called after closing with the patient whose records may have changed.
    void setClosedHandler(std::function<void(const PatientRef &)> handler) { m_closed = std::move(handler); }

    // Shows the window for a reception whose port is open; `patientText` is the tree node's text.
    void showFor(WirelessReception *reception, const QString &patientText);
    void applyLanguage();
    WirelessReception *reception() const { return m_reception; }

    // Frames painted and samples drawn since the window was shown (for the speed figures).
    qint64 framesPainted() const;
    qint64 samplesDrawn() const { return m_samplesDrawn; }
    QTreeWidget *segmentList() const { return RLView_JL; }
    QString heartRateText() const;
    QString noticeText() const;

    // List maintenance.
    void itemRenew();
    void drawDat();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void FormShow();
    void FormClose();
    void initDraw();
    void drawFrame();
    void onProtocolEvent(const ProtocolEvent &event);
    void onAssemblyEvent(const AssemblyEvent &event);
    void onSamples(const QByteArray &bytes);
    void onPortLost(const QString &why);
    void addListEntry(int number, const QDateTime &start, const QString &kind, const QString &path);
    void showPeriod(int seconds);
    // The received-record line of a live record: its start and the ECG the recorder measured
    // (without the fill that completes the last page).
    void showLiveRecord(const QDateTime &start, qint64 measuredMs);
    QDateTime m_liveRecordStart;
    void showBatteryLevel(int level);
    void placeLeadOff();
    QString timeText(const QDateTime &time) const;
    QString segmentPathOf(int number) const;

    AppContext &m_ctx;
    WirelessReception *m_reception = nullptr;
    std::function<void(const PatientRef &)> m_closed;
    PatientRef m_patient;
    bool m_batteryAnswered = false;
    bool m_abortedWithCheckDevice = false;
    qint64 m_samplesDrawn = 0;
    qint64 m_framesAtShow = 0;
    SweepPacer m_pacer;
    QElapsedTimer m_frameClock;

    // Top bar.
    QFrame *Panel_info = nullptr;
    QLabel *lblPeriod = nullptr;
    QLabel *lblECG_Info = nullptr;
    QLabel *lblEE = nullptr;
    QLabel *lblNotice = nullptr;
    QProgressBar *pbarStatus = nullptr;
    QPushButton *BitBtn1 = nullptr;
    // ECG panel.
    QFrame *Panel_ECG = nullptr;
    MonitorStripView *Image1 = nullptr;
    QLabel *lblLeadOff = nullptr;
    // Status bar.
    QFrame *Panel_Info2 = nullptr;
    QLabel *ImageBat = nullptr;
    QLabel *lblDevName = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *lblSerialNo = nullptr;
    QLabel *lblSW = nullptr;
    QLabel *lblSwVal = nullptr;
    QLabel *lblHW = nullptr;
    QLabel *lblHwVal = nullptr;
    // Bottom.
    QSplitter *Splitter1 = nullptr;
    QSplitter *Splitter2 = nullptr;
    QFrame *Panel_List = nullptr;
    QTreeWidget *RLView_JL = nullptr;
    QFrame *Panel3 = nullptr;
    QLabel *lblHr = nullptr;
    QLabel *stxtHr = nullptr;
    QLabel *lblRecOk = nullptr;
    QFrame *Panel_Analysis = nullptr;
    QLabel *lblAnalysis = nullptr;
    QLabel *lblResult = nullptr;
    QFrame *Panel_imgS = nullptr;
    SegmentPreview *ImageA = nullptr;
    // Hidden texts and the diagnostic panel.
    QLabel *lblPrepare = nullptr;
    QLabel *lblMeasure = nullptr;
    QLabel *lblAnalyse = nullptr;
    QLabel *lblReceive = nullptr;
    QLabel *lblTitle1 = nullptr;
    QLabel *lblTitle2 = nullptr;
    QLabel *stxtVoltage = nullptr;
    QLabel *lblBat = nullptr;
    QFrame *Panel_test = nullptr;
    QLabel *lblSendMode = nullptr;
    QLabel *lblStartTime = nullptr;
    QLabel *lblEndTime = nullptr;
    QLabel *lblCounts = nullptr;

    QTimer *Timer_draw = nullptr;
};

} // namespace mirvale
