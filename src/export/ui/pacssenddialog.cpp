/*
 * Asks for the PACS to send to, as AET@HOST:PORT text, and for the local calling AE title, both
 * prefilled from the arguments. Send accepts only when PacsAddress::parse takes the address and
 * the calling title passes isValidAeTitle. Either failure shows the same pacsBadAddress warning
 * and keeps the dialog open. After acceptance the caller reads address(), which combines the
 * parsed address with the calling title.
 */
#include "export/ui/pacssenddialog.h"

#include "settings/languagepack.h"
#include "settings/ui/messages.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirvale {

PacsSendDialog::PacsSendDialog(const LanguagePack &lang, const QString &address, const QString &calling,
                               QWidget *parent)
    : QDialog(parent), m_lang(lang)
{
    setObjectName(QStringLiteral("Form_PacsSend"));
    // Captions come from the language file when one is loaded, else from the built-in text. The
    // Cancel caption reuses the export dialog's expCancel key.
    auto text = [&lang](const QString &key, const char *builtIn) {
        return lang.hasFile() ? lang.text(key) : QString::fromUtf8(builtIn);
    };
    setWindowTitle(text(QStringLiteral("pacsTitle"), "发送到 PACS"));
    auto *box = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    edtPacsAddress = new QLineEdit(this);
    edtPacsAddress->setObjectName(QStringLiteral("edtPacsAddress"));
    edtPacsAddress->setMinimumWidth(320);
    edtPacsAddress->setPlaceholderText(QStringLiteral("AET@HOST:PORT"));
    edtPacsAddress->setText(address);
    form->addRow(text(QStringLiteral("pacsAddress"), "PACS 地址 (AET@主机:端口):"), edtPacsAddress);
    edtCallingAet = new QLineEdit(this);
    edtCallingAet->setObjectName(QStringLiteral("edtCallingAet"));
    // At most 16 characters, the DICOM length limit for an AE title.
    edtCallingAet->setMaxLength(16);
    edtCallingAet->setText(calling);
    form->addRow(text(QStringLiteral("pacsCalling"), "本机 AE 名称:"), edtCallingAet);
    box->addLayout(form);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BitBtnSend = new QPushButton(text(QStringLiteral("pacsSend"), "发送"), this);
    BitBtnSend->setObjectName(QStringLiteral("BitBtnSend"));
    BitBtnSend->setDefault(true);
    connect(BitBtnSend, &QPushButton::clicked, this, &PacsSendDialog::BitBtnSendClick);
    BitBtnCancel = new QPushButton(text(QStringLiteral("expCancel"), "取消"), this);
    BitBtnCancel->setObjectName(QStringLiteral("BitBtnCancel"));
    connect(BitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(BitBtnSend);
    buttons->addWidget(BitBtnCancel);
    box->addLayout(buttons);
}

QString PacsSendDialog::addressText() const
{
    return edtPacsAddress->text().trimmed();
}

QString PacsSendDialog::callingText() const
{
    return edtCallingAet->text().trimmed();
}

// Text that does not parse gives a default PacsAddress that still carries the calling title. The
// result holds a parsed address only after BitBtnSendClick has accepted.
PacsAddress PacsSendDialog::address() const
{
    auto parsed = PacsAddress::parse(addressText());
    PacsAddress a = parsed ? *parsed : PacsAddress{};
    a.callingAeTitle = callingText();
    return a;
}

void PacsSendDialog::BitBtnSendClick()
{
    const auto parsed = PacsAddress::parse(addressText());
    if (!parsed || !PacsAddress::isValidAeTitle(callingText())) {
        Messages::warning(this, m_lang.text(QStringLiteral("pacsBadAddress")), m_lang.text(QStringLiteral("sysWarn")));
        return;
    }
    accept();
}

} // namespace mirvale
