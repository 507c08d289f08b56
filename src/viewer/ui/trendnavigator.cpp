#include "viewer/ui/trendnavigator.h"

#include "settings/languagepack.h"
#include "viewer/ui/trendchart.h"
#include "viewer/ui/trendwidgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

namespace mirvale {

namespace {
constexpr double kSecond = 1.0 / 86400.0;
}

TrendNavigator::TrendNavigator(const LanguagePack &lang, QWidget *page, const Names &names)
    : QObject(page), m_lang(lang)
{
    m_row = new QWidget(page);
    auto *h = new QHBoxLayout(m_row);
    h->setContentsMargins(4, 2, 4, 2);
    h->addWidget(trendui::label(m_row, QStringLiteral("lblRange") + QLatin1String(names.labelSuffix),
                                QStringLiteral("Range:")));
    m_range = new QComboBox(m_row);
    m_range->setObjectName(QLatin1String(names.range));
    m_range->setMinimumContentsLength(8);
    m_zoomIn = new QPushButton(QStringLiteral("+"), m_row);
    m_zoomIn->setObjectName(QLatin1String(names.zoomIn));
    m_zoomOut = new QPushButton(QStringLiteral("\u2212"), m_row);
    m_zoomOut->setObjectName(QLatin1String(names.zoomOut));
    for (QPushButton *b : {m_zoomIn, m_zoomOut}) {
        b->setFixedWidth(30);
        b->setAutoDefault(false);
    }
    h->addWidget(m_range);
    h->addWidget(m_zoomIn);
    h->addWidget(m_zoomOut);
    h->addSpacing(16);
    m_scroll = new QScrollBar(Qt::Horizontal, page);
    m_scroll->setObjectName(QLatin1String(names.scroll));
    m_scroll->setRange(1, 1);
    m_scroll->setPageStep(1);

    connect(m_range, &QComboBox::currentIndexChanged, this, &TrendNavigator::rangeChange);
    connect(m_zoomIn, &QPushButton::clicked, this, [this] { zoom(true); });
    connect(m_zoomOut, &QPushButton::clicked, this, [this] { zoom(false); });
    // A scroll is the user's while the bar has the focus, its slider is held or one of its
    // actions (arrows, a click beside the slider) runs.
    connect(m_scroll, &QScrollBar::valueChanged, this, [this] {
        scrollChange(m_scroll->hasFocus() || m_scroll->isSliderDown() || m_scroll->property("acting").toBool());
    });
    connect(m_scroll, &QScrollBar::actionTriggered, this, [this] { m_scroll->setProperty("acting", true); });
    connect(m_scroll, &QScrollBar::sliderReleased, this, [this] { m_scroll->setProperty("acting", false); });
    applyTexts();
}

QHBoxLayout *TrendNavigator::rangeLayout() const
{
    return static_cast<QHBoxLayout *>(m_row->layout());
}

void TrendNavigator::setCharts(std::vector<TrendChartView *> charts)
{
    m_charts = std::move(charts);
    for (TrendChartView *chart : m_charts) {
        connect(chart, &TrendChartView::cursorMoved, this, [this, chart](int x) {
            for (TrendChartView *other : m_charts)
                if (other != chart)
                    other->setCursorX(x);
            readoutAtPixel(x);
        });
        connect(chart, &TrendChartView::cursorPressed, this, &TrendNavigator::cursorPressed);
        connect(chart, &TrendChartView::cursorReleased, this, [this](int x) {
            m_cursorTime = m_charts.front()->timeAt(x);
            readoutAtPixel(x);
            emit cursorReleased();
        });
        connect(chart, &TrendChartView::jumpRequested, this, [this] { emit jumpRequested(m_cursorTime); });
    }
}

void TrendNavigator::reset(double wholeMin, double wholeMax)
{
    m_window = TrendWindow::whole(wholeMin, wholeMax);
    m_cursorTime = wholeMin;
    m_firstPoint = wholeMin;
    {
        QSignalBlocker block(m_range);
        m_range->setCurrentIndex(m_range->count() - 1);
    }
    QSignalBlocker blockScroll(m_scroll);
    m_scroll->setRange(1, 1);
    m_scroll->setValue(1);
    applyWindow();
}

void TrendNavigator::applyTexts()
{
    const QString section = trendui::section();
    const int index = m_range->currentIndex();
    QSignalBlocker block(m_range);
    m_range->clear();
    m_range->addItems(trendRangeItems(m_lang.text(section, QStringLiteral("str_min")),
                                      m_lang.text(section, QStringLiteral("str_hour")),
                                      m_lang.text(section, QStringLiteral("str_All"))));
    m_range->setCurrentIndex(index >= 0 ? index : m_range->count() - 1);
}

void TrendNavigator::applyWindow()
{
    for (TrendChartView *c : m_charts)
        c->setWindow(m_window.start, m_window.end);
}

double TrendNavigator::readout(double from, double to)
{
    return m_readout ? m_readout(from, to) : (from + to) / 2;
}

double TrendNavigator::readoutAtPixel(int x)
{
    TrendChartView *chart = m_charts.front();
    return readout(chart->timeAt(x - 1), chart->timeAt(x + 1));
}

void TrendNavigator::rangeChange()
{
    if (!m_window.wholeMax && !m_window.wholeMin)
        return;
    if (!m_ready)
        return;
    TrendChartView *chart = m_charts.front();
    // The cursor time from the clamped line.
    chart->setCursorX(chart->cursorX());
    m_cursorTime = chart->timeAt(chart->cursorX());
    // The span of the chosen text.
    const QString section = trendui::section();
    const std::optional<double> span = trendSpanForText(
        m_range->currentText(), m_lang.text(section, QStringLiteral("str_min")),
        m_lang.text(section, QStringLiteral("str_hour")), m_lang.text(section, QStringLiteral("str_All")),
        m_window.wholeMin, m_window.wholeMax);
    if (!span)
        return;
    // Step, window, scroll maximum, position 1, the axes.
    m_suspended = true;
    m_window.setSpan(*span);
    m_scroll->setRange(1, m_window.scrollMaximum);
    m_scroll->setValue(1);
    applyWindow();
    m_suspended = false;
    // Keep the cursor in view.
    if (m_window.scrollMaximum > 1) {
        const int position = m_window.positionKeepingCursor(m_cursorTime);
        if (position != m_scroll->value())
            m_scroll->setValue(position); // runs the scroll change
    }
    // The cursor line at its time, then the read-out.
    for (TrendChartView *c : m_charts)
        c->placeCursorAt(m_cursorTime);
    if (m_cursorFollowsReadout)
        m_cursorTime = readoutAtPixel(chart->cursorX());
    else if (chart->pointCount() > 0)
        readoutAtPixel(chart->cursorX());
    emit windowMoved(Move::RangeChosen);
}

void TrendNavigator::scrollChange(bool userScroll)
{
    if (m_suspended)
        return;
    m_window.scrollTo(m_scroll->value());
    applyWindow();
    for (TrendChartView *c : m_charts)
        c->placeCursorAt(m_cursorTime);
    if (userScroll) {
        const double t = readoutAtPixel(m_charts.front()->cursorX());
        if (m_cursorFollowsReadout)
            m_cursorTime = t;
    }
    emit windowMoved(userScroll ? Move::UserScroll : Move::Scroll);
}

void TrendNavigator::zoom(bool in)
{
    if (!m_range->isEnabled())
        return;
    const int i = m_range->currentIndex();
    if (in && i > 0)
        m_range->setCurrentIndex(i - 1);
    else if (!in && i < m_range->count() - 1)
        m_range->setCurrentIndex(i + 1);
}

void TrendNavigator::cursorToTime(double time)
{
    if (m_window.wholeMax <= m_window.wholeMin)
        return;
    if (!m_window.contains(time)) {
        const int position = m_window.positionShowing(time, m_firstPoint);
        if (position != m_scroll->value()) {
            m_suspended = true;
            m_scroll->setValue(position);
            m_suspended = false;
            m_window.scrollTo(position);
            applyWindow();
        }
    }
    for (TrendChartView *c : m_charts)
        c->placeCursorAt(time, 20);
    m_cursorTime = time;
    readout(time - kSecond, time + kSecond);
}

} // namespace mirvale
