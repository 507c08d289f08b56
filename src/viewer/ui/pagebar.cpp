/*
 * Builds one page bar of a given kind and keeps its scroll bar, edit box and labels in step. The
 * scroll bar is the single source of the position: both user moves and typed page numbers end in
 * its value, and its valueChanged is turned into pageChanged unless m_quiet is set. setPageCount
 * and setPositionQuietly raise m_quiet around their own scroll bar changes, so only user actions
 * reach the page change.
 */
#include "viewer/ui/pagebar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpressionValidator>
#include <QScrollBar>

namespace mirvale {

PageBar::PageBar(Kind kind, QWidget *parent) : QFrame(parent)
{
    const bool main = kind == Kind::Main;
    // Only the object names depend on the kind; the widgets, their order and their behaviour are
    // the same for both bars.
    setObjectName(main ? QStringLiteral("Panel8") : QStringLiteral("Panel_SBar"));
    setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    // Each call creates a named label and appends it to the row, so the order of the calls below
    // is the order on screen.
    const auto label = [this, row](const QString &name, const QString &text) {
        auto *l = new QLabel(text, this);
        l->setObjectName(name);
        row->addWidget(l);
        return l;
    };
    dateLabel = label(main ? QStringLiteral("Label21") : QStringLiteral("Label1"), QString());
    dateLabel->setMinimumWidth(150);
    row->addSpacing(12);
    hrCaption = label(main ? QStringLiteral("Label25") : QStringLiteral("Label4"), QStringLiteral("平均心率:"));
    hrValue = label(main ? QStringLiteral("Label24") : QStringLiteral("Lab_Hr"), QString());
    hrValue->setMinimumWidth(30);
    row->addSpacing(12);
    pageCaption = label(main ? QStringLiteral("Label23") : QStringLiteral("Label3"), QStringLiteral("页:"));
    Lab_pos = label(QStringLiteral("Lab_pos"), QStringLiteral("1"));
    Lab_pos->setMinimumWidth(36);
    RzSE_DQ = new QScrollBar(Qt::Horizontal, this);
    RzSE_DQ->setObjectName(QStringLiteral("RzSE_DQ"));
    RzSE_DQ->setRange(1, 1);
    RzSE_DQ->setPageStep(1);
    RzSE_DQ->setMinimumWidth(160);
    row->addWidget(RzSE_DQ, 1);
    txtPos = new QLineEdit(this);
    txtPos->setObjectName(QStringLiteral("txtPos"));
    txtPos->setMaxLength(6);
    txtPos->setFixedWidth(60);
    // Digits and the point only; a text with a point is not a page number.
    txtPos->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), txtPos));
    row->addWidget(txtPos);
    label(QStringLiteral("Label_slash"), QStringLiteral("/"));
    Lab_Count = label(QStringLiteral("Lab_Count"), QStringLiteral("1"));
    Lab_Count->setMinimumWidth(40);
    scanProgress = new QProgressBar(this);
    scanProgress->setObjectName(QStringLiteral("ProgressScan"));
    scanProgress->setFixedWidth(90);
    scanProgress->setTextVisible(false);
    scanProgress->hide();
    row->addWidget(scanProgress);
    // A range change or setValue inside setPageCount or setPositionQuietly also lands here, and
    // m_quiet drops those.
    connect(RzSE_DQ, &QScrollBar::valueChanged, this, [this](int v) {
        if (!m_quiet)
            emit pageChanged(v);
    });
    connect(txtPos, &QLineEdit::textChanged, this, &PageBar::txtPosChange);
}

void PageBar::setPageCount(int count)
{
    Lab_Count->setText(QString::number(count));
    // Shrinking the range can clamp the value and emit valueChanged, which m_quiet keeps from
    // becoming a page change.
    m_quiet = true;
    RzSE_DQ->setRange(1, std::max(1, count));
    m_quiet = false;
    // A count of 0 or 1 disables both the bar and the edit box.
    RzSE_DQ->setEnabled(count > 1);
    txtPos->setEnabled(count > 1);
}

void PageBar::setPositionQuietly(int page)
{
    m_quiet = true;
    RzSE_DQ->setValue(page);
    m_quiet = false;
    // The label shows the bar's value after the range clamped it, not the requested page: 9 on a
    // 5-page bar shows 5.
    Lab_pos->setText(QString::number(RzSE_DQ->value()));
}

int PageBar::position() const
{
    return RzSE_DQ->value();
}

int PageBar::maximum() const
{
    return RzSE_DQ->maximum();
}

void PageBar::txtPosChange()
{
    const QString text = txtPos->text();
    if (text.isEmpty())
        return;
    bool ok = false;
    // "007" reads as 7; "1.5", "." or "1..2" fail and are ignored.
    const int value = text.toInt(&ok);
    if (!ok)
        return; // not a page number (a point, or too long): the position stays
    // Typed numbers are clamped into 1..maximum: 0 gives 1, 999 on a 12-page bar gives 12.
    const int page = std::min(std::max(value, 1), RzSE_DQ->maximum());
    // setValue emits nothing when the value does not change, so retyping the current page emits
    // the page change directly to reload it.
    if (page == RzSE_DQ->value())
        emit pageChanged(page);
    else
        RzSE_DQ->setValue(page);
}

} // namespace mirvale
