#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace mirvale {

class LanguagePack;
class UpdateExchange;

// The update note: what the newer version brings, and the question whether to update now.
// Closing it writes the answer (updatePermit 1 or -1) into the exchange file.
class TForm_UpdNote : public QDialog
{
    Q_OBJECT

public:
    TForm_UpdNote(const LanguagePack &lang, const UpdateExchange &exchange, QWidget *parent = nullptr);

    // The question's version text and the note shown above it.
    void setUpdate(const QString &version, const QString &note);
    // 1 when the user accepted the update, -1 otherwise (valid after the window closed).
    int permission() const { return m_permission; }
    // Why the answer could not be written; empty when it was.
    QString writeError() const { return m_writeError; }

    void btnOkClick();
    void btnCancelClick();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void FormShow();
    void FormClose();

    const LanguagePack &m_lang;
    const UpdateExchange &m_exchange;
    int m_permission = -1;
    QString m_writeError;
    QPlainTextEdit *Memo_Note = nullptr;
    QLabel *Image1 = nullptr;
    QLabel *lblAsk = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;
};

} // namespace mirvale
