#pragma once

#include "records/appcontext.h"
#include "spo2/eventthresholds.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace mirvale {

// The event settings dialog: the thresholds of the desaturation and pulse-rate events and the
// SpO2 reference level, read from para.ini when it opens and stored on OK.
class TFormEventset : public QDialog
{
    Q_OBJECT

public:
    TFormEventset(AppContext &ctx, QWidget *parent);

    // Reloads the values (FormShow); show() and exec() run it.
    void FormShow();
    void Btn_okClick();
    void Btn_defaultClick();
    void Btn_cancelClick();
    EventSettingsTexts texts() const;

    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QWidget *TabSheet2 = nullptr;
    QWidget *TabSheet4 = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label10 = nullptr;
    QLineEdit *Edit_drop = nullptr;
    QLineEdit *Edit_sd = nullptr;
    QLineEdit *Edit_change = nullptr;
    QLineEdit *Edit_pd = nullptr;
    QLineEdit *Edit_level = nullptr;
    QPushButton *Btn_ok = nullptr;
    QPushButton *Btn_default = nullptr;
    QPushButton *Btn_cancel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuildBanners();
    void applyTexts();
    void setTexts(const EventSettingsTexts &texts);

    AppContext &m_ctx;
    EventThresholds m_thresholds;
    EventSettingsTexts m_shown; // the texts when the dialog was shown, for Cancel
};

} // namespace mirvale
