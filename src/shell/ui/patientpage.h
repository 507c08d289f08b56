#pragma once

#include "records/patientrecords.h"

#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace mirvale {

class LanguagePack;

// The patient page of the main window (Tab_User): the selected patient's details, shown
// read-only, the button that opens the patient window and the way to the record list.
class PatientPage : public QWidget
{
    Q_OBJECT

public:
    explicit PatientPage(QWidget *parent = nullptr);

    // Fills the fields from the node's data; the BMI label shows `bmi` (empty for none).
    void showPatient(const TUserRec &patient, const QString &bmi);
    void setRecordCountText(const QString &text);
    // Texts of section Form_main (this page's part) and of the patient window's labels.
    void applyTexts(const LanguagePack &lang);
    // The sex list is refilled from the language; the chosen item stays.
    void setSexTexts(const QStringList &texts);

signals:
    void patientWindowRequested(); // SBtnPatiAll
    void recordListRequested();    // Button1

private:
    QLabel *lblTitle = nullptr;
    QGroupBox *GBox_userInfo = nullptr;
    QLineEdit *Edit_ID = nullptr;
    QLineEdit *edit_Name = nullptr;
    QComboBox *CB_Sex = nullptr;
    QLineEdit *Edit_Age = nullptr;
    QComboBox *CB_Blood = nullptr;
    QLineEdit *Edit_Phone = nullptr;
    QLineEdit *edit_Height = nullptr;
    QLineEdit *edit_Weight = nullptr;
    QLabel *lblBMI = nullptr;
    QPlainTextEdit *Memo_BZ = nullptr;
    QLineEdit *Edit_index = nullptr;
    QPushButton *SBtnPatiAll = nullptr;
    QGroupBox *GBox_records = nullptr;
    QLabel *lblRecordCount = nullptr;
    QPushButton *Button1 = nullptr;
};

} // namespace mirvale
