/*
 * Thumbnail rows and the thumbnail tab that holds them. Each TFrame_recall paints a page number, a
 * magenta dot when it is marked, a calibration image and a page trace, and reports left clicks by
 * its tag. ThumbnailPage builds 15 rows and a screen scroll bar. When a record opens, it resets
 * the bar to the record's thumbnail screen count and clears the rows. A screen number sets the
 * RecordView's firstThumbnailPage, fill loads and draws the pages from there, and mark highlights
 * the RecordView's currentPage. m_quiet mutes the bar's valueChanged handler while the code sets
 * the value itself.
 */
#include "viewer/ui/tframe_recall.h"

#include "common/waitcursor.h"
#include "viewer/ecgpaint.h"
#include "viewer/ui/pagebar.h"
#include "viewer/ui/recordviewer.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace mirvale {

namespace {
// The left column holds the page number and the mark; the calibration image follows it and the
// trace starts after both widths.
constexpr int kLabelWidth = 40;
constexpr int kCalibrationWidth = 12;
} // namespace

// Tags are 1-based (ThumbnailPage creates 1..15) and are used as rows[tag - 1].
TFrame_recall::TFrame_recall(int tag, QWidget *parent) : QWidget(parent), m_tag(tag)
{
    setObjectName(QStringLiteral("Frame_recall%1").arg(tag));
    setCursor(Qt::PointingHandCursor);
}

void TFrame_recall::clear()
{
    // Page 0 marks an empty row: paintEvent draws no number for it and both click handlers ignore
    // it.
    m_page = 0;
    m_marked = false;
    m_image = QImage();
    m_calibration = QImage();
    update();
}

void TFrame_recall::draw(const LoadedPage &page, int lead, int imageWidth, int rowHeight)
{
    m_page = page.pageNumber;
    // Both sizes are raised to at least 1, so a collapsed panel still gives valid images; lead
    // selects which entry of page.leads is drawn.
    m_image = QImage(std::max(1, imageWidth), std::max(1, rowHeight), QImage::Format_RGB32);
    QPainter p(&m_image);
    ecgpaint::drawThumbnail(p, m_image.size(), page.leads[static_cast<size_t>(lead)], page.beats);
    m_calibration = QImage(kCalibrationWidth, std::max(1, rowHeight), QImage::Format_RGB32);
    QPainter c(&m_calibration);
    ecgpaint::drawThumbnailCalibration(c, m_calibration.size(), rowHeight);
    update();
}

void TFrame_recall::setMarked(bool on)
{
    m_marked = on;
    update();
}

void TFrame_recall::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_page > 0) {
        p.setPen(Qt::black);
        // The number is right-aligned in the first 26 px, which leaves room for the 8 px dot at
        // 28..36.
        p.drawText(QRect(0, 0, kLabelWidth - 14, height()), Qt::AlignRight | Qt::AlignVCenter, QString::number(m_page));
    }
    if (m_marked) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 0, 255));
        p.drawEllipse(QRect(kLabelWidth - 12, height() / 2 - 4, 8, 8));
    }
    if (!m_calibration.isNull())
        p.drawImage(QPoint(kLabelWidth, 0), m_calibration);
    if (!m_image.isNull())
        p.drawImage(QPoint(kLabelWidth + kCalibrationWidth, 0), m_image);
}

void TFrame_recall::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked(m_tag);
}

void TFrame_recall::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit doubleClicked(m_tag);
}

// Parenting to tabSEcg ties this object's lifetime to the tab widget. The 15 rows get equal
// stretch, so they share the panel height.
ThumbnailPage::ThumbnailPage(RecordViewer *viewer, QWidget *tabSEcg, QFrame *panelScrbPage, QTabWidget *pages)
    : QObject(tabSEcg), m_viewer(viewer), m_pages(pages)
{
    auto *col = new QVBoxLayout(tabSEcg);
    col->setContentsMargins(2, 2, 2, 2);
    Panel_ecgS = new QWidget(tabSEcg);
    Panel_ecgS->setObjectName(QStringLiteral("Panel_ecgS"));
    Panel_ecgS->setAutoFillBackground(true);
    QPalette pal = Panel_ecgS->palette();
    pal.setColor(QPalette::Window, Qt::white);
    Panel_ecgS->setPalette(pal);
    auto *list = new QVBoxLayout(Panel_ecgS);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    for (int i = 1; i <= 15; ++i) {
        auto *row = new TFrame_recall(i, Panel_ecgS);
        rows.push_back(row);
        list->addWidget(row, 1);
        connect(row, &TFrame_recall::clicked, this, &ThumbnailPage::rowClicked);
        connect(row, &TFrame_recall::doubleClicked, this, &ThumbnailPage::rowDoubleClicked);
    }
    col->addWidget(Panel_ecgS, 1);

    auto *bar = new QHBoxLayout(panelScrbPage);
    bar->setContentsMargins(6, 2, 6, 2);
    lblScrbPageMin = new QLabel(QStringLiteral("1"), panelScrbPage);
    lblScrbPageMin->setObjectName(QStringLiteral("lblScrbPageMin"));
    scrbPage = new QScrollBar(Qt::Horizontal, panelScrbPage);
    scrbPage->setObjectName(QStringLiteral("scrbPage"));
    // The bar stays at range 1..1 until a record is opened.
    scrbPage->setRange(1, 1);
    scrbPage->setPageStep(1);
    lblScrbPageMax = new QLabel(QStringLiteral("1"), panelScrbPage);
    lblScrbPageMax->setObjectName(QStringLiteral("lblScrbPageMax"));
    bar->addWidget(lblScrbPageMin);
    bar->addWidget(scrbPage, 1);
    bar->addWidget(lblScrbPageMax);
    panelScrbPage->hide();
    // Code that sets the value itself raises m_quiet, so only user moves trigger a refill here.
    connect(scrbPage, &QScrollBar::valueChanged, this, [this](int v) {
        if (!m_quiet)
            scrbPageChange(v);
    });
    connect(viewer, &RecordViewer::recordOpened, this, [this] {
        // The range keeps a minimum of 1 even when screens is 0, while the label shows screens
        // unchanged.
        const int screens = m_viewer->opened().thumbnailScreens;
        m_quiet = true;
        scrbPage->setRange(1, std::max(1, screens));
        scrbPage->setValue(1);
        m_quiet = false;
        lblScrbPageMax->setText(QString::number(screens));
        lblScrbPageMin->setText(QStringLiteral("1"));
        for (TFrame_recall *row : rows)
            row->clear();
    });
}

int ThumbnailPage::pagesPerScreen() const
{
    return m_viewer->view().pagesPerThumbnailScreen();
}

void ThumbnailPage::activated()
{
    RecordView &v = m_viewer->viewState();
    if (!v.isOpen())
        return;
    const int n = pagesPerScreen();
    const int position = m_viewer->activeBar()->position();
    // Rounds position / n upwards: with n = 15, position 16 gives screen 2 and position 15 gives
    // screen 1; position 0 gives 0, which is raised to 1 below.
    const int screen = position / n + (position % n != 0 ? 1 : 0);
    // Fills the first time after a record opens, or, for records longer than one screen, when the
    // bar's page lies on a screen other than the one shown.
    if (!v.thumbnailsFilled || (v.pageCount > n && screen != scrbPage->value())) {
        m_quiet = true;
        scrbPage->setValue(std::max(1, screen));
        m_quiet = false;
        scrbPageChange(scrbPage->value());
        v.thumbnailsFilled = true;
    }
    v.currentPage = position;
    mark();
}

void ThumbnailPage::scrbPageChange(int screen)
{
    RecordView &v = m_viewer->viewState();
    // Three-lead screens hold 5 pages and single-lead screens 15: screen 2 starts at page 6 or
    // page 16.
    v.firstThumbnailPage = v.threeLead() ? screen * 5 - 4 : screen * 15 - 14;
    fill();
    if (v.currentPage > 0)
        mark();
}

void ThumbnailPage::fill()
{
    WaitCursor wait;
    RecordView &v = m_viewer->viewState();
    for (TFrame_recall *row : rows)
        row->clear();
    const int n = pagesPerScreen();
    int first = v.firstThumbnailPage;
    int count = 0;
    // A first page beyond the record starts again from page 1. With 20 pages, first 31 gives pages
    // 1..15; first 16 gives pages 16..20.
    if (first > v.pageCount) {
        first = 1;
        count = v.pageCount;
    } else {
        count = v.pageCount - first + 1;
    }
    count = std::min(count, n);
    // Row height is a fifteenth of the panel, at least 8 px. k is the scale step, so images are
    // 7k+1 high and up to 150k+1 wide, and never wider than the panel minus 60. A 450 px panel
    // gives rowHeight 30, k 4, images 29 px high and up to 601 wide.
    const int rowHeight = std::max(8, Panel_ecgS->height() / 15);
    const int k = std::max(1, (rowHeight - 1) / 7);
    const int width = std::min(150 * k + 1, Panel_ecgS->width() - 60);
    for (int i = 0; i < count; ++i) {
        const Expected<LoadedPage> page = loadPage(v.recordFile, v.mode, first + i, v.version);
        // Loading stops at the first page that fails, and the remaining rows stay cleared.
        if (!page)
            break;
        // Three-lead page i takes rows 3i..3i+2, one per lead, so 5 pages fill all 15 rows.
        if (v.threeLead())
            for (int lead = 0; lead < 3; ++lead)
                rows[static_cast<size_t>(3 * i + lead)]->draw(*page, lead, width, 7 * k + 1);
        else
            rows[static_cast<size_t>(i)]->draw(*page, 0, width, 7 * k + 1);
    }
    // The left label shows the screen now displayed.
    lblScrbPageMin->setText(QString::number(scrbPage->value()));
}

void ThumbnailPage::mark()
{
    const int current = m_viewer->view().currentPage;
    for (TFrame_recall *row : rows)
        row->setMarked(current > 0 && row->pageNumber() == current);
}

void ThumbnailPage::rowClicked(int tag)
{
    TFrame_recall *row = rows[static_cast<size_t>(tag - 1)];
    if (row->pageNumber() <= 0)
        return;
    // Clicking the marked row unmarks it by setting currentPage to 0; any other filled row becomes
    // the current page.
    m_viewer->viewState().currentPage = row->marked() ? 0 : row->pageNumber();
    mark();
}

void ThumbnailPage::rowDoubleClicked(int tag)
{
    TFrame_recall *row = rows[static_cast<size_t>(tag - 1)];
    if (row->pageNumber() <= 0)
        return;
    const int page = row->pageNumber();
    // Switches the page tabs to index 0 when they were given.
    if (m_pages)
        m_pages->setCurrentIndex(0);
    PageBar *bar = m_viewer->activeBar();
    bar->txtPos->clear();
    // goToPage is called directly only when the bar already shows that page; otherwise the number
    // goes into the bar's RzSE_DQ control.
    if (bar->position() == page)
        m_viewer->goToPage(page);
    else
        bar->RzSE_DQ->setValue(page);
}

} // namespace mirvale
