#pragma once

#include "settings/systemsettings.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace mirvale {

struct AppContext;

// A round gauge that fills a share of its circle (0 to 100 %).
class PieGauge : public QWidget
{
public:
    explicit PieGauge(QWidget *parent = nullptr);
    int progress() const { return m_progress; }
    void setProgress(int percent);
    QSize sizeHint() const override { return QSize(96, 96); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_progress = 0;
};

// The about box: product picture, the program's full version and the free space of the
// program's drive.
class TForm_About : public QDialog
{
    Q_OBJECT

public:
    explicit TForm_About(AppContext &ctx, QWidget *parent = nullptr);

    // Where the free space comes from (the program directory's drive unless replaced).
    void setDiskSpaceSource(DiskSpaceSource source) { m_diskSpace = std::move(source); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();

    AppContext &m_ctx;
    DiskSpaceSource m_diskSpace;
    QLabel *Image1 = nullptr;
    QLabel *Label3 = nullptr;
    PieGauge *Gg_void = nullptr;
    QLabel *Lbl_Num = nullptr;
    QLabel *Lab_Warning = nullptr;
    QPushButton *Button1 = nullptr;
};

} // namespace mirvale
