#pragma once

#include <QFrame>

class QLabel;
class QLineEdit;
class QScrollBar;
class QProgressBar;

namespace mirvale {

// A page bar: page date, average heart rate, current page, the page scroll bar, the page edit
// box and the page count. The main bar (Panel8) and the strip frame's bar differ only in the
// names of their labels.
class PageBar : public QFrame
{
    Q_OBJECT

public:
    enum class Kind { Main, Strip };
    PageBar(Kind kind, QWidget *parent = nullptr);

    // Sets the count text and the bar's maximum; the bar is enabled unless the count is 1.
    void setPageCount(int count);
    // Moves the bar without running the page change.
    void setPositionQuietly(int page);
    int position() const;
    int maximum() const;

    QLabel *dateLabel = nullptr;   // Label21 / Label1
    QLabel *hrCaption = nullptr;   // Label25 / Label4
    QLabel *hrValue = nullptr;     // Label24 / Lab_Hr
    QLabel *pageCaption = nullptr; // Label23 / Label3
    QLabel *Lab_pos = nullptr;
    QScrollBar *RzSE_DQ = nullptr;
    QLineEdit *txtPos = nullptr;
    QLabel *Lab_Count = nullptr;
    QProgressBar *scanProgress = nullptr; // the event scan of the open record

signals:
    // The page change of the bar (RzSE_DQChange), with the bar's position.
    void pageChanged(int position);

private:
    void txtPosChange();
    bool m_quiet = false;
};

} // namespace mirvale
