#pragma once

#include <QDialog>
#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace mirvale {

class LanguagePack;
class UpdateExchange;

// Asks for the SOCKS proxy after the updater failed to connect. OK stores the proxy in the
// exchange file and starts a new update check.
class TForm_proxy : public QDialog
{
    Q_OBJECT

public:
    TForm_proxy(const LanguagePack &lang, const UpdateExchange &exchange, QWidget *parent = nullptr);

    void setRecheck(std::function<void()> recheck) { m_recheck = std::move(recheck); }
    QString writeError() const { return m_writeError; }

    void btnOkClick();
    void btnCancelClick();

    QLineEdit *edtProxy = nullptr;
    QLineEdit *edtPort = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();

    const LanguagePack &m_lang;
    const UpdateExchange &m_exchange;
    std::function<void()> m_recheck;
    QString m_writeError;
    QLabel *lblMessage = nullptr;
    QGroupBox *gboxProxy = nullptr;
    QLabel *lblProxy = nullptr;
    QLabel *lblPort = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;
};

} // namespace mirvale
