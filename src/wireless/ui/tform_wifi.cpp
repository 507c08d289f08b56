/*
 * A modal dialog for live wireless ECG reception: it shows the incoming trace, device status, the
 * transfer's progress and a list of received 30-second segment files with a preview. showFor
 * connects the dialog to a WirelessReception's signals and resets the display through FormShow.
 * Sample bytes become display values and queue in m_pacer. Timer_draw drains them by elapsed time
 * into the MonitorStripView, which repaints only the changed area. Protocol and assembly events
 * update the labels and the list, and choosing a list row reads that segment file into the
 * SegmentPreview. Closing stops the timer, detaches from and ends the reception, then calls
 * m_closed with the patient.
 */
#include "wireless/ui/tform_wifi.h"

#include "common/overloaded.h"
#include "settings/ui/messages.h"
#include "settings/ui/windowtexts.h"
#include "wireless/wirelessreception.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mirvale {

namespace {

// The progress bar is an activity indicator, not a fraction: each TransferProgress event adds one,
// and after 167 the next step goes back to 0.
constexpr int kProgressMaximum = 167;
constexpr int kListMinWidth = 150;
// Segment files are grouped 300 to a folder: numbers 1 to 300 go in ECG_0, and 301 starts ECG_1.
constexpr int kSegmentsPerFolder = 300;
// itemRenew looks for at most this many segment numbers on disk.
constexpr int kListedSegments = 1200;

// The object name is set because applyWindowTexts is given widgets by these same names, such as
// "Label4" and "lblSW".
QLabel *makeLabel(QWidget *parent, const char *name, const QString &text = QString())
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

QFrame *makePanel(QWidget *parent, const char *name)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(QLatin1String(name));
    return panel;
}

} // namespace

// MonitorStripView ---------------------------------------------------------------------------

MonitorStripView::MonitorStripView(QWidget *parent) : QWidget(parent)
{
    // paintEvent fills every exposed rectangle itself, so Qt does not need to clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 100);
}

// imageRect is the strip-image area changed by addValues, and a null rectangle means nothing
// changed. The repainted area also covers an 11×11 box around the old and new pen positions, which
// holds the radius-3 dot and its antialiased edge. For example, a pen at (100,40) adds the box
// from (95,35) to (105,45).
void MonitorStripView::showChange(const QRect &imageRect)
{
    if (imageRect.isNull())
        return;
    // The pen picture moves with the last point: its old and new places are repainted too.
    QRect area = imageRect;
    const QPoint pen = m_strips.penPosition();
    // A negative x means no pen was shown, so there is no old dot to erase.
    if (m_shownPen.x() >= 0)
        area |= QRect(m_shownPen - QPoint(5, 5), QSize(11, 11));
    if (pen.x() >= 0)
        area |= QRect(pen - QPoint(5, 5), QSize(11, 11));
    update(area);
}

// Row 1 of the strip geometry at full width; placeLeadOff centres the lead-off text on it.
QRect MonitorStripView::secondStripRect() const
{
    const auto &g = m_strips.geometry();
    return QRect(0, g.tops[1], g.width, g.height);
}

// m_frames counts paints, and TForm_wifi reads it to count frames shown since FormShow. Only the
// exposed part of the strip image is copied. m_shownPen is stored so the next showChange also
// repaints, and so erases, this dot.
void MonitorStripView::paintEvent(QPaintEvent *event)
{
    ++m_frames;
    QPainter p(this);
    const QRect area = event->rect();
    p.fillRect(area, palette().window());
    p.drawImage(area.topLeft(), m_strips.image(), area);
    const QPoint pen = m_strips.penPosition();
    if (pen.x() >= 0) {
        // The pen: a small dark-green dot on the newest point.
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(QColor(0, 80, 0), 1));
        p.setBrush(QColor(0, 200, 0));
        p.drawEllipse(pen, 3, 3);
    }
    m_shownPen = pen;
}

// The strip image takes the new widget size and the whole widget is repainted. The resized signal
// lets the dialog re-centre the lead-off label.
void MonitorStripView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_strips.resize(size());
    update();
    emit resized();
}

// SegmentPreview -----------------------------------------------------------------------------

SegmentPreview::SegmentPreview(QWidget *parent) : QWidget(parent)
{
    setMinimumHeight(20);
}

void SegmentPreview::setSegment(const QByteArray &bytes, bool received)
{
    m_bytes = bytes;
    m_received = received;
    update();
}

// Only the bytes are cleared and m_received keeps its value; with no bytes, paintEvent draws just
// the preview background.
void SegmentPreview::clear()
{
    m_bytes.clear();
    update();
}

// The preview's size comes from monitor::previewSize, and it is drawn at the widget's bottom edge
// by moving the origin down by the height left over.
void SegmentPreview::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    const QSize size = monitor::previewSize(this->size());
    p.translate(0, height() - size.height());
    if (m_bytes.isEmpty())
        p.fillRect(QRect(QPoint(0, 0), size), monitor::kPreviewBackground);
    else
        monitor::paintSegmentPreview(p, size, m_bytes, m_received);
}

// TForm_wifi ---------------------------------------------------------------------------------

TForm_wifi::TForm_wifi(AppContext &ctx, QWidget *parent) : QDialog(parent), m_ctx(ctx)
{
    // "Form_wifi" is also the section name that applyLanguage looks up.
    setObjectName(QStringLiteral("Form_wifi"));
    setWindowTitle(QStringLiteral("Wireless reception"));
    setModal(true);
    setSizeGripEnabled(true);
    resize(1016, 711);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 4);
    root->setSpacing(4);

    // Top bar.
    Panel_info = makePanel(this, "Panel_info");
    Panel_info->setFrameShape(QFrame::StyledPanel);
    auto *top = new QHBoxLayout(Panel_info);
    top->setContentsMargins(6, 2, 6, 2);
    lblPeriod = makeLabel(Panel_info, "lblPeriod");
    lblECG_Info = makeLabel(Panel_info, "lblECG_Info");
    QFont bold = lblECG_Info->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    lblECG_Info->setFont(bold);
    lblECG_Info->setAlignment(Qt::AlignCenter);
    lblEE = makeLabel(Panel_info, "lblEE");
    lblNotice = makeLabel(Panel_info, "lblNotice");
    lblNotice->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
    lblNotice->setWordWrap(true);
    lblNotice->setVisible(false);
    pbarStatus = new QProgressBar(Panel_info);
    pbarStatus->setObjectName(QStringLiteral("pbarStatus"));
    pbarStatus->setMaximum(kProgressMaximum);
    pbarStatus->setTextVisible(false);
    pbarStatus->setMaximumWidth(200);
    pbarStatus->setVisible(false);
    BitBtn1 = new QPushButton(QStringLiteral("Exit"), Panel_info);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setVisible(false);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::close);
    top->addWidget(lblPeriod);
    top->addWidget(lblECG_Info, 1);
    top->addWidget(lblNotice, 2);
    top->addWidget(lblEE);
    top->addWidget(pbarStatus);
    top->addWidget(BitBtn1);
    root->addWidget(Panel_info);

    // ECG panel and status bar above, segment list below.
    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setChildrenCollapsible(false);
    auto *upper = new QWidget(Splitter1);
    auto *upperLayout = new QVBoxLayout(upper);
    upperLayout->setContentsMargins(0, 0, 0, 0);
    upperLayout->setSpacing(2);
    Panel_ECG = makePanel(upper, "Panel_ECG");
    auto *ecgLayout = new QVBoxLayout(Panel_ECG);
    ecgLayout->setContentsMargins(0, 0, 0, 0);
    Image1 = new MonitorStripView(Panel_ECG);
    Image1->setObjectName(QStringLiteral("Image1"));
    ecgLayout->addWidget(Image1);
    // The lead-off label is a child of Image1 and is not in a layout, so it floats over the
    // strips. placeLeadOff sets its position by hand.
    lblLeadOff = makeLabel(Image1, "lblLeadOff");
    QFont leadOff = lblLeadOff->font();
    leadOff.setPointSize(24);
    leadOff.setBold(true);
    lblLeadOff->setFont(leadOff);
    lblLeadOff->setStyleSheet(QStringLiteral("color: red; background: transparent;"));
    lblLeadOff->setAlignment(Qt::AlignCenter);
    lblLeadOff->setVisible(false);
    // Each resize of the strip view re-centres the lead-off label on the second strip.
    connect(Image1, &MonitorStripView::resized, this, &TForm_wifi::placeLeadOff);
    upperLayout->addWidget(Panel_ECG, 1);

    Panel_Info2 = makePanel(upper, "Panel_Info2");
    Panel_Info2->setFrameShape(QFrame::StyledPanel);
    auto *status = new QHBoxLayout(Panel_Info2);
    status->setContentsMargins(6, 2, 6, 2);
    status->setSpacing(8);
    ImageBat = makeLabel(Panel_Info2, "ImageBat");
    ImageBat->setFixedSize(56, 26);
    lblDevName = makeLabel(Panel_Info2, "lblDevName");
    Label4 = makeLabel(Panel_Info2, "Label4", QStringLiteral("Device Serial No. :"));
    lblSerialNo = makeLabel(Panel_Info2, "lblSerialNo");
    lblSW = makeLabel(Panel_Info2, "lblSW", QStringLiteral("SW Version :"));
    lblSwVal = makeLabel(Panel_Info2, "lblSwVal");
    lblHW = makeLabel(Panel_Info2, "lblHW", QStringLiteral("HW Version :"));
    lblHwVal = makeLabel(Panel_Info2, "lblHwVal");
    QFont statusFont = lblSerialNo->font();
    statusFont.setBold(true);
    for (QLabel *value : {lblSerialNo, lblSwVal, lblHwVal, lblDevName})
        value->setFont(statusFont);
    status->addWidget(ImageBat);
    status->addWidget(lblDevName);
    status->addStretch(1);
    status->addWidget(Label4);
    status->addWidget(lblSerialNo);
    status->addSpacing(12);
    status->addWidget(lblSW);
    status->addWidget(lblSwVal);
    status->addSpacing(12);
    status->addWidget(lblHW);
    status->addWidget(lblHwVal);
    upperLayout->addWidget(Panel_Info2);

    Panel_List = makePanel(Splitter1, "Panel_List");
    auto *listLayout = new QHBoxLayout(Panel_List);
    listLayout->setContentsMargins(0, 0, 0, 0);
    Splitter2 = new QSplitter(Qt::Horizontal, Panel_List);
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    Splitter2->setChildrenCollapsible(false);
    listLayout->addWidget(Splitter2);
    RLView_JL = new QTreeWidget(Splitter2);
    RLView_JL->setObjectName(QStringLiteral("RLView_JL"));
    RLView_JL->setRootIsDecorated(false);
    RLView_JL->setColumnCount(3);
    RLView_JL->setHeaderLabels({QStringLiteral("No."), QStringLiteral("Start time"), QStringLiteral("Realtime")});
    RLView_JL->setMinimumWidth(kListMinWidth);
    RLView_JL->header()->setStretchLastSection(false);
    RLView_JL->setColumnWidth(0, 50);
    RLView_JL->setColumnWidth(1, 190);
    // The sample-kind column is kept narrow, but wide enough for its caption.
    RLView_JL->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    // Both signals redraw the preview: a click re-reads the file even when the row is already
    // current, and keyboard moves are caught by currentItemChanged.
    connect(RLView_JL, &QTreeWidget::itemClicked, this, [this] { drawDat(); });
    connect(RLView_JL, &QTreeWidget::currentItemChanged, this, [this] { drawDat(); });

    auto *right = new QWidget(Splitter2);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    Panel3 = makePanel(right, "Panel3");
    auto *hrLayout = new QHBoxLayout(Panel3);
    hrLayout->setContentsMargins(6, 0, 6, 0);
    lblHr = makeLabel(Panel3, "lblHr", QStringLiteral("HR : "));
    QFont hrCaption = lblHr->font();
    hrCaption.setPointSize(18);
    hrCaption.setBold(true);
    lblHr->setFont(hrCaption);
    stxtHr = makeLabel(Panel3, "stxtHr");
    QFont hrFont = stxtHr->font();
    hrFont.setPointSize(64);
    hrFont.setBold(true);
    stxtHr->setFont(hrFont);
    stxtHr->setStyleSheet(QStringLiteral("color: #00a000;"));
    // The width holds three large digits plus 8 px, so the layout does not jump as the rate
    // changes.
    stxtHr->setMinimumWidth(QFontMetrics(hrFont).horizontalAdvance(QStringLiteral("888")) + 8);
    auto *texts = new QVBoxLayout;
    lblRecOk = makeLabel(Panel3, "lblRecOk");
    lblRecOk->setWordWrap(true);
    Panel_Analysis = makePanel(Panel3, "Panel_Analysis");
    auto *analysis = new QHBoxLayout(Panel_Analysis);
    analysis->setContentsMargins(0, 0, 0, 0);
    lblAnalysis = makeLabel(Panel_Analysis, "lblAnalysis", QStringLiteral("结果:"));
    lblResult = makeLabel(Panel_Analysis, "lblResult");
    QFont resultFont = lblResult->font();
    resultFont.setBold(true);
    lblResult->setFont(resultFont);
    analysis->addWidget(lblAnalysis);
    analysis->addWidget(lblResult, 1);
    Panel_Analysis->setVisible(false);
    texts->addWidget(lblRecOk);
    texts->addWidget(Panel_Analysis);
    texts->addStretch(1);
    hrLayout->addWidget(lblHr);
    hrLayout->addWidget(stxtHr);
    hrLayout->addSpacing(16);
    hrLayout->addLayout(texts, 1);
    rightLayout->addWidget(Panel3, 1);
    Panel_imgS = makePanel(right, "Panel_imgS");
    auto *previewLayout = new QVBoxLayout(Panel_imgS);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    ImageA = new SegmentPreview(Panel_imgS);
    ImageA->setObjectName(QStringLiteral("ImageA"));
    previewLayout->addWidget(ImageA);
    Panel_imgS->setMinimumHeight(40);
    rightLayout->addWidget(Panel_imgS);
    Splitter2->setStretchFactor(0, 0);
    Splitter2->setStretchFactor(1, 1);
    Splitter2->setSizes({280, 700});

    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    Splitter1->setSizes({520, 160});
    root->addWidget(Splitter1, 1);

    // Hidden texts that the language file supplies and the diagnostic panel.
    Panel_test = makePanel(this, "Panel_test");
    auto *testLayout = new QHBoxLayout(Panel_test);
    lblSendMode = makeLabel(Panel_test, "lblSendMode", QStringLiteral("SendMode: XXXX  "));
    lblStartTime = makeLabel(Panel_test, "lblStartTime");
    lblEndTime = makeLabel(Panel_test, "lblEndTime");
    lblCounts = makeLabel(Panel_test, "lblCounts");
    for (QLabel *l : {lblSendMode, lblStartTime, lblEndTime, lblCounts})
        testLayout->addWidget(l);
    lblPrepare = makeLabel(Panel_test, "lblPrepare", QStringLiteral("Preparing to measure..."));
    lblMeasure = makeLabel(Panel_test, "lblMeasure", QStringLiteral("Measuring..."));
    lblAnalyse = makeLabel(Panel_test, "lblAnalyse", QStringLiteral("Analysing..."));
    lblReceive = makeLabel(Panel_test, "lblReceive", QStringLiteral("Receiving data..."));
    lblTitle1 = makeLabel(Panel_test, "lblTitle1", QStringLiteral("Wireless reception"));
    lblTitle2 = makeLabel(Panel_test, "lblTitle2", QStringLiteral("live ECG"));
    stxtVoltage = makeLabel(Panel_test, "stxtVoltage");
    lblBat = makeLabel(Panel_test, "lblBat");
    Panel_test->setVisible(false);
    root->addWidget(Panel_test);

    // drawFrame runs every kFrameMs milliseconds from FormShow until FormClose. A precise timer
    // keeps the trace moving evenly.
    Timer_draw = new QTimer(this);
    Timer_draw->setObjectName(QStringLiteral("Timer_draw"));
    Timer_draw->setInterval(kFrameMs);
    Timer_draw->setTimerType(Qt::PreciseTimer);
    connect(Timer_draw, &QTimer::timeout, this, &TForm_wifi::drawFrame);
}

TForm_wifi::~TForm_wifi() = default;

void TForm_wifi::applyLanguage()
{
    // The third entry for lblSW and lblHW is a short alternative caption; the other widgets pass
    // empty values.
    applyWindowTexts(this, m_ctx.lang, QStringLiteral("Form_wifi"),
                     {{QStringLiteral("Label4"), {}, {}},
                      {QStringLiteral("lblSW"), {}, QStringLiteral("SW :")},
                      {QStringLiteral("lblHW"), {}, QStringLiteral("HW :")},
                      {QStringLiteral("BitBtn1"), {}, {}},
                      {QStringLiteral("lblReceive"), {}, {}},
                      {QStringLiteral("lblTitle1"), {}, {}},
                      {QStringLiteral("lblTitle2"), {}, {}},
                      {QStringLiteral("lblPrepare"), {}, {}},
                      {QStringLiteral("lblMeasure"), {}, {}},
                      {QStringLiteral("lblAnalyse"), {}, {}}});
    // Without a language file, the English column captions from the constructor stay, and only the
    // lead-off text gets a built-in English default.
    if (m_ctx.lang.hasFile()) {
        const QString section = QStringLiteral("Form_wifi");
        RLView_JL->setHeaderLabels({m_ctx.lang.text(section, QStringLiteral("RLView_JL0")),
                                    m_ctx.lang.text(section, QStringLiteral("RLView_JL1")),
                                    m_ctx.lang.text(section, QStringLiteral("RLView_JL2"))});
        lblAnalysis->setText(m_ctx.text(QStringLiteral("titAnalysis")));
        lblLeadOff->setText(m_ctx.text(QStringLiteral("lead_off")));
        setMonitorNoSignalText(m_ctx.text(QStringLiteral("noSignal")));
    } else {
        lblLeadOff->setText(QStringLiteral("Lead off"));
    }
}

// A null reception is allowed: nothing is connected, and the dialog still opens with reset
// contents. FormClose cuts all of the reception's connections to this dialog, so a later showFor
// does not stack duplicate connections.
void TForm_wifi::showFor(WirelessReception *reception, const QString &patientText)
{
    m_reception = reception;
    // The patient is kept apart from m_reception because FormClose clears m_reception before it
    // hands the patient to m_closed.
    m_patient = reception ? reception->patient() : PatientRef{};
    if (reception) {
        connect(reception, &WirelessReception::protocolEvent, this, &TForm_wifi::onProtocolEvent);
        connect(reception, &WirelessReception::assemblyEvent, this, &TForm_wifi::onAssemblyEvent);
        connect(reception, &WirelessReception::samplesArrived, this, &TForm_wifi::onSamples);
        connect(reception, &WirelessReception::portLost, this, &TForm_wifi::onPortLost);
        connect(reception, &WirelessReception::portReopened, this, [this] { lblNotice->setVisible(false); });
        connect(reception, &WirelessReception::endRequested, this, [this] { close(); });
    }
    FormShow();
    // The patient text goes into the title only when the parent window is visible; otherwise the
    // constructor's title stays.
    if (parentWidget() && parentWidget()->isVisible())
        setWindowTitle(lblTitle1->text() + QStringLiteral(" ( ") + patientText + QStringLiteral(" ) ") +
                       lblTitle2->text());
    if (QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    setWindowModality(Qt::ApplicationModal);
    show();
}

// FormShow brings the dialog back to its starting state. applyLanguage runs before labels are
// cleared so that later clears are not undone by the language texts. The list is rebuilt from the
// segment files already on disk. The frame baseline and clock are taken last, just before the
// timer starts, so the first frame measures time from here.
void TForm_wifi::FormShow()
{
    lblEE->clear();
    pbarStatus->setVisible(false);
    lblSendMode->setText(QStringLiteral("SendMode: XXXX  "));
    ImageBat->clear();
    m_batteryAnswered = false;
    m_abortedWithCheckDevice = false;
    applyLanguage();
    lblDevName->setText(m_reception ? m_reception->deviceName() : QString());
    initDraw();
    m_pacer.clear();
    itemRenew();
    for (QLabel *l :
         {lblPeriod, lblECG_Info, lblResult, stxtHr, stxtVoltage, lblSerialNo, lblRecOk, lblSwVal, lblHwVal, lblNotice})
        l->clear();
    lblNotice->setVisible(false);
    Panel_Analysis->setVisible(false);
    lblLeadOff->setVisible(false);
    ImageA->clear();
    m_samplesDrawn = 0;
    // framesPainted subtracts this snapshot, so it counts only paints since this showing.
    m_framesAtShow = Image1->framesPainted();
    m_frameClock.start();
    Timer_draw->start();
}

void TForm_wifi::initDraw()
{
    Image1->strips().reset();
    Image1->update();
}

qint64 TForm_wifi::framesPainted() const
{
    return Image1->framesPainted() - m_framesAtShow;
}

QString TForm_wifi::heartRateText() const
{
    return stxtHr->text();
}

// A hidden notice counts as none, even if its text was left set.
QString TForm_wifi::noticeText() const
{
    return lblNotice->isVisible() ? lblNotice->text() : QString();
}

// Each pair of bytes becomes one display value, and a trailing odd byte is dropped. For example, 7
// bytes give 3 values, and the seventh byte is ignored.
void TForm_wifi::onSamples(const QByteArray &bytes)
{
    std::vector<int> values;
    values.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        values.push_back(monitor::displayValue(static_cast<quint8>(bytes.at(i)), static_cast<quint8>(bytes.at(i + 1))));
    m_pacer.push(values);
}

// restart returns the milliseconds since the previous frame and resets the clock. The pacer then
// hands out the values due in that time. With nothing due, nothing is drawn and the battery
// fallback is skipped too.
void TForm_wifi::drawFrame()
{
    const qint64 elapsed = m_frameClock.restart();
    const std::vector<int> values = m_pacer.take(elapsed);
    if (values.empty())
        return;
    // The battery from the status bytes when the strip is full and no answer came.
    if (!m_batteryAnswered && m_reception && Image1->strips().rowSamples() > monitor::kStripSamples - 2) {
        const QByteArray &status = m_reception->protocol().status();
        if (status.size() >= 2) {
            // The last two status bytes form a little-endian word with the top bit cleared. For
            // example, bytes 0x34 then 0x92 give 0x9234 & 0x7FFF = 0x1234 = 4660.
            const int word = (static_cast<quint8>(status.at(status.size() - 1)) << 8 |
                              static_cast<quint8>(status.at(status.size() - 2))) &
                             0x7FFF;
            lblBat->setText(QStringLiteral("bat(%1)").arg(word));
            // lblBat always records the raw word; the level is worked out and drawn only in LiveB
            // mode.
            if (m_reception->protocol().mode() == ReceptionMode::LiveB) {
                const int level = monitor::batteryLevelOfVoltage(word);
                stxtVoltage->setText(QString::number(level));
                showBatteryLevel(level);
            }
        }
    }
    m_samplesDrawn += static_cast<qint64>(values.size());
    // addValues returns the changed image area, and showChange repaints just that area plus the
    // pen.
    Image1->showChange(Image1->strips().addValues(values));
}

void TForm_wifi::showBatteryLevel(int level)
{
    // The pixmap is made at the screen's device pixel ratio so the battery drawing stays sharp on
    // high-density displays. It is inset one pixel inside the label.
    QPixmap picture(ImageBat->size() * devicePixelRatioF());
    picture.setDevicePixelRatio(devicePixelRatioF());
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    monitor::paintBattery(p, QRect(QPoint(0, 0), ImageBat->size()).adjusted(1, 1, -1, -1), level);
    p.end();
    ImageBat->setPixmap(picture);
    ImageBat->setToolTip(QString::number(level));
}

void TForm_wifi::placeLeadOff()
{
    const QRect strip = Image1->secondStripRect();
    // adjustSize comes first so the width and height used for centring fit the current text and
    // font.
    lblLeadOff->adjustSize();
    lblLeadOff->move(strip.center() - QPoint(lblLeadOff->width() / 2, lblLeadOff->height() / 2));
}

QString TForm_wifi::timeText(const QDateTime &time) const
{
    // The date uses the user's display format, followed by a 24-hour time three spaces later.
    return time.toString(m_ctx.dates.display + QStringLiteral("   HH:mm:ss"));
}

void TForm_wifi::onProtocolEvent(const ProtocolEvent &event)
{
    namespace pe = protocolevent;
    // Transfer start and end stamps include milliseconds, unlike the list times from timeText.
    const QString stampFormat = m_ctx.dates.display + QStringLiteral(" hh:mm:ss:zzz");
    std::visit(
        Overloaded{
            [&](const pe::Versions &e) {
                lblSwVal->setText(QStringLiteral("V") + e.software);
                lblHwVal->setText(QStringLiteral("V") + e.hardware);
            },
            [&](const pe::SendMode &) { lblSendMode->setText(QStringLiteral("SendMode: 1  ")); },
            [&](const pe::SerialNumber &e) { lblSerialNo->setText(e.text); },
            [&](const pe::TestValue &e) { lblEE->setText(e.text); },
            [&](const pe::HeartRate &e) {
                // A rate of zero or below is shown as "--".
                stxtHr->setText(e.beatsPerMinute > 0 ? QString::number(e.beatsPerMinute) : QStringLiteral("--"));
            },
            [&](const pe::LeadOff &e) {
                // The label is re-centred before it is shown, because the strip may have been
                // resized while it was hidden.
                placeLeadOff();
                lblLeadOff->setVisible(e.off);
            },
            [&](const pe::Battery &e) {
                // From now until the next FormShow, drawFrame no longer works out the battery from
                // the status bytes.
                m_batteryAnswered = true;
                showBatteryLevel(e.level);
                if (m_reception && m_reception->protocol().mode() == ReceptionMode::LiveB)
                    stxtVoltage->setText(QStringLiteral("-") + QString::number(e.level));
            },
            [&](const pe::TransferStarted &e) {
                pbarStatus->setValue(0);
                pbarStatus->setVisible(true);
                lblECG_Info->setText(lblReceive->text());
                // Only a fresh transfer resets the start and end stamps; a continued one keeps its
                // earlier start time.
                if (e.fresh) {
                    lblStartTime->setText(e.time.toString(stampFormat));
                    lblEndTime->clear();
                }
            },
            [&](const pe::TransferProgress &e) {
                lblEE->setText(QStringLiteral("%1 - %2").arg(e.finishRetries).arg(e.packetNumber));
                const int next = pbarStatus->value() + 1;
                // When 167 is passed, the bar starts again from 0 instead of stopping at full.
                pbarStatus->setValue(next > kProgressMaximum ? 0 : next);
            },
            [&](const pe::StoredFileReceived &e) {
                lblCounts->setText(QStringLiteral("%1 / %2").arg(e.fileBytes).arg(e.packetsAppended));
            },
            [&](const pe::TransferFinished &e) { lblEndTime->setText(e.time.toString(stampFormat)); },
            [&](const pe::TransferAborted &) { m_abortedWithCheckDevice = true; },
            [&](const pe::LiveStarted &e) {
                pbarStatus->setVisible(false);
                // Only a fresh live start wipes the readings, the segment list and the preview;
                // otherwise they are kept.
                if (e.fresh) {
                    stxtHr->clear();
                    lblResult->clear();
                    Panel_Analysis->setVisible(false);
                    lblPeriod->clear();
                    lblECG_Info->clear();
                    RLView_JL->clear();
                    ImageA->clear();
                }
            },
            [&](const pe::PhasePrepare &) { lblECG_Info->setText(lblPrepare->text()); },
            [&](const pe::PhaseMeasure &) { lblECG_Info->setText(lblMeasure->text()); },
            [&](const pe::PhaseAnalyse &) { lblECG_Info->setText(lblAnalyse->text()); },
            [&](const pe::TypeDResult &e) {
                stxtHr->setText(e.heartRate > 0 ? QString::number(e.heartRate) : QStringLiteral("--"));
                // The result code is lowered by one before the numbered lookup: a code of 28 asks
                // for number 27.
                lblResult->setText(m_ctx.lang.numbered(QStringLiteral("Vpc_Type_30sAll"), e.resultCode - 1));
                Panel_Analysis->setVisible(true);
                const QString received = m_ctx.text(QStringLiteral("receiveInfo1")) + QStringLiteral("  ") +
                                         timeText(e.time) + QStringLiteral("  ") +
                                         m_ctx.text(QStringLiteral("receiveInfo2"));
                lblRecOk->setText(received);
                lblECG_Info->setText(received);
            },
            [&](const pe::DrawingReset &) {
                // The pacer is emptied first, so values queued for the old trace are not drawn
                // onto the reset strips.
                m_pacer.clear();
                initDraw();
            },
            [](const auto &) {},
        },
        event);
}

void TForm_wifi::onAssemblyEvent(const AssemblyEvent &event)
{
    using Kind = AssemblyEvent::Kind;
    switch (event.kind) {
    case Kind::SegmentListed:
        // Listed segments get the kind "1", so drawDat previews them as received data. The
        // recorded period is shown except in LiveD mode, and only when an assembly exists.
        addListEntry(event.number, event.start, QStringLiteral("1"), event.text);
        if (m_reception && m_reception->protocol().mode() != ReceptionMode::LiveD && m_reception->assembly())
            showPeriod(m_reception->assembly()->recordedSeconds());
        break;
    case Kind::RecordAdded:
        if (event.measuredMs > 0 && m_reception && m_reception->protocol().mode() != ReceptionMode::LiveD) {
            // The start is remembered because RecordExtended events are shown with this start
            // rather than with their own.
            m_liveRecordStart = event.start;
            showLiveRecord(event.start, event.measuredMs);
        }
        break;
    case Kind::RecordExtended:
        if (event.measuredMs > 0)
            showLiveRecord(m_liveRecordStart, event.measuredMs);
        break;
    case Kind::StoredImported:
        // A positive number gives the standard "received at" text; otherwise the event's own text
        // is shown.
        if (event.number > 0) {
            lblRecOk->setText(m_ctx.text(QStringLiteral("receiveInfo1")) + QStringLiteral("  ") +
                              timeText(event.start) + QStringLiteral("  ") +
                              m_ctx.text(QStringLiteral("receiveInfo2")));
        } else {
            lblRecOk->setText(event.text);
        }
        lblEE->clear();
        pbarStatus->setVisible(false);
        break;
    case Kind::StoredImportFailed:
        Messages::warning(this, m_ctx.text(QStringLiteral("noRec")), m_ctx.text(QStringLiteral("sysWarn")));
        break;
    case Kind::SegmentLost:
    case Kind::FileError:
        lblRecOk->setText(event.text);
        break;
    default:
        break;
    }
}

// The reason is shown only as a tooltip. The notice is hidden again by the portReopened connection
// made in showFor.
void TForm_wifi::onPortLost(const QString &why)
{
    lblNotice->setText(m_ctx.text(QStringLiteral("portLost")));
    lblNotice->setToolTip(why);
    lblNotice->setVisible(true);
    stxtHr->setText(QStringLiteral("--"));
    lblLeadOff->setVisible(false);
}

void TForm_wifi::showLiveRecord(const QDateTime &start, qint64 measuredMs)
{
    // Milliseconds are cut to whole seconds and split into hours, minutes and seconds. For
    // example, 3725400 ms gives 3725 s, shown as 1 h 2 min 5 s.
    const qint64 seconds = measuredMs / 1000;
    lblRecOk->setText(QStringList{m_ctx.text(QStringLiteral("receiveInfo1")), timeText(start),
                                  m_ctx.text(QStringLiteral("receiveInfo2")), m_ctx.text(QStringLiteral("recMeasured")),
                                  QString::number(seconds / 3600), m_ctx.text(QStringLiteral("titHh")),
                                  QString::number(seconds % 3600 / 60), m_ctx.text(QStringLiteral("titMm")),
                                  QString::number(seconds % 60), m_ctx.text(QStringLiteral("titSs"))}
                          .join(QLatin1Char(' ')));
}

void TForm_wifi::showPeriod(int seconds)
{
    // The same split applies: 7384 seconds shows as 2 h 3 min 4 s.
    lblPeriod->setText(QStringList{m_ctx.text(QStringLiteral("titPeriod")), QString::number(seconds / 3600),
                                   m_ctx.text(QStringLiteral("titHh")), QString::number(seconds % 3600 / 60),
                                   m_ctx.text(QStringLiteral("titMm")), QString::number(seconds % 60),
                                   m_ctx.text(QStringLiteral("titSs"))}
                           .join(QLatin1Char(' ')));
}

void TForm_wifi::addListEntry(int number, const QDateTime &start, const QString &kind, const QString &path)
{
    // The file path is stored on the row so drawDat does not have to work it out from the number.
    // Making the new row current, then calling drawDat, shows the newest segment's preview.
    auto *item = new QTreeWidgetItem(RLView_JL, {QString::number(number), timeText(start), kind});
    item->setData(0, Qt::UserRole, path);
    RLView_JL->setCurrentItem(item);
    drawDat();
}

QString TForm_wifi::segmentPathOf(int number) const
{
    // Numbers start at 1: 300 gives folder 0, and 301 gives ECG_1/301.dat.
    const int folder = (number - 1) / kSegmentsPerFolder;
    return m_ctx.dir.temp() + QStringLiteral("/tmpDataWifi/ECG_%1/%2.dat").arg(folder).arg(number);
}

void TForm_wifi::itemRenew()
{
    RLView_JL->clear();
    // The scan stops at the first missing number, so any files after a gap are not listed. Each
    // row's start time is the file's last-modified time.
    for (int n = 1; n <= kListedSegments; ++n) {
        const QString path = segmentPathOf(n);
        const QFileInfo info(path);
        if (!info.exists())
            break;
        auto *item =
            new QTreeWidgetItem(RLView_JL, {QString::number(n), timeText(info.lastModified()), QStringLiteral("1")});
        item->setData(0, Qt::UserRole, path);
    }
}

void TForm_wifi::drawDat()
{
    const QTreeWidgetItem *item = RLView_JL->currentItem();
    if (!item)
        return;
    // Rows without a stored path fall back to the path worked out from their number in column 0.
    QString path = item->data(0, Qt::UserRole).toString();
    if (path.isEmpty())
        path = segmentPathOf(item->text(0).toInt());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ImageA->clear();
        return;
    }
    // At most 2 bytes per sample are read for kSegmentSamples samples, and a shorter file gives
    // fewer bytes. Only a kind of "0" draws the preview as not received.
    ImageA->setSegment(file.read(2 * monitor::kSegmentSamples), item->text(2) != QLatin1String("0"));
}

void TForm_wifi::closeEvent(QCloseEvent *event)
{
    // FormClose runs before the base handler, so the reception is ended whether the dialog is
    // closed by the Exit button, the window frame or endRequested.
    FormClose();
    QDialog::closeEvent(event);
}

void TForm_wifi::FormClose()
{
    // The timer and pacer are stopped first so no more frames are drawn from the ending reception.
    Timer_draw->stop();
    m_pacer.clear();
    WirelessReception *reception = m_reception;
    // m_reception is cleared and the reception's signals to this dialog are cut before end(), so
    // nothing end() emits reaches these handlers.
    m_reception = nullptr;
    if (reception) {
        reception->disconnect(this);
        reception->end();
    }
    // The flag is cleared before the message box opens, so the warning is shown once for each
    // abort.
    if (m_abortedWithCheckDevice) {
        m_abortedWithCheckDevice = false;
        Messages::information(this, m_ctx.text(QStringLiteral("checkDevice")), m_ctx.text(QStringLiteral("sysWarn")));
    }
    // The close callback runs only when one is set and a reception was attached; it receives the
    // patient saved in showFor.
    if (m_closed && reception)
        m_closed(m_patient);
}

} // namespace mirvale
