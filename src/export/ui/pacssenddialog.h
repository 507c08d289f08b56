#pragma once

#include "export/pacssend.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace mirvale {

class LanguagePack;

// Asks for the PACS to send records to: its address AET@HOST:PORT and the program's calling AE
// title, both filled from and kept in the settings (lan/para.ini). Refuses an address or AE
// title that is not one.
class PacsSendDialog : public QDialog
{
    Q_OBJECT

public:
    PacsSendDialog(const LanguagePack &lang, const QString &address, const QString &calling,
                   QWidget *parent = nullptr);

    QString addressText() const;
    QString callingText() const;
    // The address as entered, once accepted.
    PacsAddress address() const;

public slots:
    void BitBtnSendClick();

private:
    const LanguagePack &m_lang;
    QLineEdit *edtPacsAddress = nullptr;
    QLineEdit *edtCallingAet = nullptr;
    QPushButton *BitBtnSend = nullptr;
    QPushButton *BitBtnCancel = nullptr;
};

} // namespace mirvale
