/*
 * Dialog that asks for a proxy gateway and port after a failed connection. The constructor builds
 * the widgets with fixed object names. On each show, FormShow fills the texts from the language
 * file and pre-fills the fields from the proxy stored in UpdateExchange. OK writes the fields back
 * through the exchange: a failed write keeps its error for writeError and rejects, while success
 * runs the recheck callback, if one is set, and then accepts. The language pack and the exchange
 * are held by reference and must outlive the dialog.
 */
#include "settings/ui/tform_proxy.h"

#include "settings/languagepack.h"
#include "settings/ui/windowtexts.h"
#include "settings/updateexchange.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirvale {

TForm_proxy::TForm_proxy(const LanguagePack &lang, const UpdateExchange &exchange, QWidget *parent)
    : QDialog(parent), m_lang(lang), m_exchange(exchange)
{
    setObjectName(QStringLiteral("Form_Proxy"));
    setModal(true);
    setMinimumWidth(420);

    lblMessage = new QLabel(this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setWordWrap(true);
    gboxProxy = new QGroupBox(QStringLiteral("代理服务器"), this);
    gboxProxy->setObjectName(QStringLiteral("gboxProxy"));
    lblProxy = new QLabel(QStringLiteral("服务器:"), gboxProxy);
    lblProxy->setObjectName(QStringLiteral("lblProxy"));
    lblPort = new QLabel(QStringLiteral("端口:"), gboxProxy);
    lblPort->setObjectName(QStringLiteral("lblPort"));
    edtProxy = new QLineEdit(gboxProxy);
    edtProxy->setObjectName(QStringLiteral("edtProxy"));
    edtPort = new QLineEdit(gboxProxy);
    edtPort->setObjectName(QStringLiteral("edtPort"));
    // The port field takes at most five characters, and its text reaches writeProxy unparsed.
    edtPort->setMaxLength(5);
    btnOk = new QPushButton(this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto *form = new QFormLayout(gboxProxy);
    form->addRow(lblProxy, edtProxy);
    form->addRow(lblPort, edtPort);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblMessage);
    layout->addWidget(gboxProxy);
    layout->addLayout(buttons);

    connect(btnOk, &QPushButton::clicked, this, &TForm_proxy::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TForm_proxy::btnCancelClick);
}

void TForm_proxy::showEvent(QShowEvent *event)
{
    // Texts and field values are refilled on every show, so reopening discards edits that were
    // never stored.
    QDialog::showEvent(event);
    FormShow();
}

void TForm_proxy::FormShow()
{
    applyWindowTexts(this, m_lang, QStringLiteral("Form_Proxy"),
                     {{QStringLiteral("gboxProxy"), {}, {}},
                      {QStringLiteral("lblProxy"), {}, {}},
                      {QStringLiteral("lblPort"), {}, {}}});
    lblMessage->setText(m_lang.text(QStringLiteral("connectFail")));
    setWindowTitle(m_lang.text(QStringLiteral("Form_main"), QStringLiteral("Form_Main")));
    // The fields start from the stored proxy, so a second show repeats the last values written.
    const ProxySettings proxy = m_exchange.proxy();
    edtProxy->setText(proxy.gateway);
    edtPort->setText(proxy.port);
    btnOk->setText(m_lang.text(QStringLiteral("stOk")));
    btnCancel->setText(m_lang.text(QStringLiteral("stCancel")));
}

void TForm_proxy::btnOkClick()
{
    // Cleared first so writeError reports only this attempt.
    m_writeError.clear();
    if (!m_exchange.writeProxy(edtProxy->text(), edtPort->text(), &m_writeError)) {
        // Without the stored proxy a new check would fail the same way.
        reject();
        return;
    }
    // The recheck runs while the dialog is still open, before accept; without a callback OK only
    // stores the proxy.
    if (m_recheck)
        m_recheck();
    accept();
}

void TForm_proxy::btnCancelClick()
{
    reject();
}

} // namespace mirvale
