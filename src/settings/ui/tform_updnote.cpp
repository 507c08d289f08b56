/*
 * Builds the update question window: a read-only note above the product picture, the question text
 * and the OK and Cancel buttons. setUpdate fills the question and the note, and each showing
 * resets the answer to -1 and reloads the captions from the language pack. OK sets the answer to 1
 * and accepts. Accepting, rejecting and closing the window all reach done, which writes the answer
 * into the exchange file and keeps any write error for writeError().
 */
#include "settings/ui/tform_updnote.h"

#include "settings/languagepack.h"
#include "settings/updateexchange.h"

#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirvale {

TForm_UpdNote::TForm_UpdNote(const LanguagePack &lang, const UpdateExchange &exchange, QWidget *parent)
    : QDialog(parent), m_lang(lang), m_exchange(exchange)
{
    setObjectName(QStringLiteral("Form_UpdNote"));
    setModal(true);
    resize(560, 420);

    Memo_Note = new QPlainTextEdit(this);
    Memo_Note->setObjectName(QStringLiteral("Memo_Note"));
    Memo_Note->setReadOnly(true);
    Memo_Note->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo_Note->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo_Note->setLineWrapMode(QPlainTextEdit::NoWrap);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    const QString product = QStringLiteral(":/icons/about/product.svg");
    // The picture is set only when an SVG reader is available and the resource exists; otherwise
    // the label stays empty.
    if (QImageReader::supportedImageFormats().contains("svg") && QFile::exists(product))
        Image1->setPixmap(QIcon(product).pixmap(48, 48));
    lblAsk = new QLabel(this);
    lblAsk->setObjectName(QStringLiteral("lblAsk"));
    lblAsk->setWordWrap(true);
    btnOk = new QPushButton(this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Cancel is the default button, so Enter declines the update rather than accepting it.
    btnCancel->setDefault(true);

    auto *panel = new QHBoxLayout;
    panel->addWidget(Image1);
    panel->addWidget(lblAsk, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Memo_Note, 1);
    layout->addLayout(panel);
    layout->addLayout(buttons);

    connect(btnOk, &QPushButton::clicked, this, &TForm_UpdNote::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TForm_UpdNote::btnCancelClick);
}

void TForm_UpdNote::setUpdate(const QString &version, const QString &note)
{
    // Example: version "V2.1" gives the verUpdate text followed by " ( V2.1 )".
    lblAsk->setText(m_lang.text(QStringLiteral("verUpdate")) + QStringLiteral(" ( ") + version + QStringLiteral(" )"));
    Memo_Note->setPlainText(note);
}

void TForm_UpdNote::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TForm_UpdNote::FormShow()
{
    // Each showing starts from the refusal value, so a window closed without OK writes -1, even
    // when it is shown again after an earlier OK.
    m_permission = -1;
    setWindowTitle(m_lang.text(QStringLiteral("Form_UpdNote"), QStringLiteral("Title")));
    btnOk->setText(m_lang.text(QStringLiteral("stOk")));
    btnCancel->setText(m_lang.text(QStringLiteral("stCancel")));
}

void TForm_UpdNote::btnOkClick()
{
    m_permission = 1;
    accept();
}

void TForm_UpdNote::btnCancelClick()
{
    // Cancel leaves m_permission at -1, and done writes that value.
    reject();
}

void TForm_UpdNote::done(int result)
{
    // The answer is written before the base class ends the dialog, so permission() and
    // writeError() are already set when exec() returns.
    FormClose();
    QDialog::done(result);
}

void TForm_UpdNote::FormClose()
{
    // Cleared first so an error from an earlier close does not remain.
    m_writeError.clear();
    m_exchange.writePermit(m_permission, &m_writeError);
}

} // namespace mirvale
