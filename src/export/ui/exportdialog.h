#pragma once

#include "export/recordexport.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace mirvale {

class LanguagePack;

// Asks where and how to export records: the folder, EDF+ or SCP-ECG, and whether the files are
// anonymised (with an optional pseudonym and a date shift). Refuses a folder that cannot be
// written and a pseudonym that cannot name a file.
class ExportDialog : public QDialog
{
    Q_OBJECT

public:
    ExportDialog(const LanguagePack &lang, const QString &folder, QWidget *parent = nullptr);

    QString folder() const;
    ExportOptions options() const;
    void setFolder(const QString &folder);

public slots:
    void btnExpBrowseClick();
    void BitBtnExportClick();

private:
    void chkAnonClick();

    const LanguagePack &m_lang;
    QLineEdit *edtExpDir = nullptr;
    QPushButton *btnExpBrowse = nullptr;
    QComboBox *CBox_format = nullptr;
    QCheckBox *chkAnon = nullptr;
    QLabel *lblPseudonym = nullptr;
    QLineEdit *edtPseudonym = nullptr;
    QLabel *lblShift = nullptr;
    QSpinBox *spinShift = nullptr;
    QPushButton *BitBtnExport = nullptr;
    QPushButton *BitBtnCancel = nullptr;
};

} // namespace mirvale
