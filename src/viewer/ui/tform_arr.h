#pragma once

#include "records/appcontext.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTableView;

namespace mirvale {

class EventTrendPage;

// The arrhythmia list window: the event rows of the open record in a large grid, sharing the
// event page's query (its order, current row and contents), with the number of rows and the
// comma-separated export. It closes when another record is opened.
class TFormArr : public QDialog
{
    Q_OBJECT

public:
    TFormArr(AppContext &ctx, EventTrendPage *events, QWidget *parent);

    void setCount(int rows);
    // The export after the save dialog: `chosen` gets ".csv" appended; an existing file is
    // replaced only when the user agrees. The rows written, or -1 when nothing was written.
    int exportTo(const QString &chosen);
    QString layoutFile() const;

    QLabel *lblArrCountT = nullptr;
    QLabel *lblArrCount = nullptr;
    QPushButton *SBtn_Export = nullptr;
    QPushButton *SBtn_Exit = nullptr;
    QTableView *DBGrid_Arr = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyTexts();
    void SBtn_ExportClick();

    AppContext &m_ctx;
    EventTrendPage *m_events;
    QObject *m_viewport = nullptr;
};

} // namespace mirvale
