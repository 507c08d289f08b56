#pragma once

#include "viewer/pageloader.h"

#include <QImage>
#include <QObject>
#include <QWidget>
#include <vector>

class QFrame;
class QLabel;
class QScrollBar;
class QTabWidget;

namespace mirvale {

class RecordViewer;

// One thumbnail row: a whole page of one lead at 25 mm/s with its page number and the mark
// of the current page.
class TFrame_recall : public QWidget
{
    Q_OBJECT

public:
    TFrame_recall(int tag, QWidget *parent = nullptr);
    void clear();
    void draw(const LoadedPage &page, int lead, int imageWidth, int rowHeight);
    void setMarked(bool on);
    bool marked() const { return m_marked; }
    int pageNumber() const { return m_page; }
    QImage image() const { return m_image; }

signals:
    void clicked(int tag);
    void doubleClicked(int tag);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    int m_tag;
    int m_page = 0;
    bool m_marked = false;
    QImage m_image;
    QImage m_calibration;
};

// The thumbnail page (Tab_sECG): 15 pages of a single-lead record, or 5 of a three-lead record
// (three rows each), a screen at a time, with the screen bar scrbPage.
class ThumbnailPage : public QObject
{
    Q_OBJECT

public:
    ThumbnailPage(RecordViewer *viewer, QWidget *tabSEcg, QFrame *panelScrbPage, QTabWidget *pages);

    // The page became active: fill once per opened record, choose the screen of the page bar's
    // position and mark it.
    void activated();
    void scrbPageChange(int screen);
    int pagesPerScreen() const;

    QWidget *Panel_ecgS = nullptr;
    QScrollBar *scrbPage = nullptr;
    QLabel *lblScrbPageMin = nullptr;
    QLabel *lblScrbPageMax = nullptr;
    std::vector<TFrame_recall *> rows;

private:
    void fill();
    void mark();
    void rowClicked(int tag);
    void rowDoubleClicked(int tag);

    RecordViewer *m_viewer;
    QTabWidget *m_pages;
    bool m_quiet = false;
};

} // namespace mirvale
