#pragma once

#include <QDialog>
#include <array>
#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;

namespace mirvale {

struct AppContext;

// The system settings window: the date format and the language. Confirming stores both,
// reloads every text and has the main window reset itself.
class TForm_sysset : public QDialog
{
    Q_OBJECT

public:
    explicit TForm_sysset(AppContext &ctx, QWidget *parent = nullptr);

    // Runs after OK has stored the settings, before the window closes (the main window's reset).
    void setAfterConfirm(std::function<void()> afterConfirm) { m_afterConfirm = std::move(afterConfirm); }
    int chosenLanguage() const { return m_chosen; }

public slots:
    void rdoLan1Click() { chooseLanguage(1); }
    void rdoLan2Click() { chooseLanguage(2); }
    void rdoLan3Click() { chooseLanguage(3); }
    void rdoLan4Click() { chooseLanguage(4); }
    void imgLan1Click() { chooseLanguage(1); }
    void imgLan2Click() { chooseLanguage(2); }
    void imgLan3Click() { chooseLanguage(3); }
    void imgLan4Click() { chooseLanguage(4); }
    void Btn_defaultClick();
    void Btn_okClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
    // Ticks the language's radio button and shows its picture.
    void chooseLanguage(int language);
    void showDatePreview();

    AppContext &m_ctx;
    std::function<void()> m_afterConfirm;
    int m_chosen = 2;

    QTabWidget *PCtrl_sysset = nullptr;
    QWidget *Tab_para = nullptr;
    QWidget *Tab_lan = nullptr;
    QGroupBox *GBox_date = nullptr;
    QComboBox *CB_Date = nullptr;
    QLabel *lblDatePreview = nullptr;
    std::array<QRadioButton *, 4> rdoLan{};
    std::array<QToolButton *, 4> imgLan{};
    QLabel *ImageLan = nullptr;
    QPushButton *Btn_ok = nullptr;
    QPushButton *Btn_default = nullptr;
    QPushButton *Btn_cancel = nullptr;
};

// A picture of a language (1 Chinese, 2 English, 3 traditional Chinese); a null icon otherwise.
QIcon languagePicture(int language);

} // namespace mirvale
