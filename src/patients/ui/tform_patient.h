#pragma once

#include "patients/patientrules.h"
#include "patients/ui/patientwindowhost.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace mirvale {

struct AppContext;
class DataGrid;
class GridQueryModel;
class PatientStore;

// The patient window: the list of all patients above, the editor of one patient and the list
// of that patient's records below, and the search box with the CSV export on the right.
// Created once and shown modally each time.
class TForm_Patient : public QDialog
{
    Q_OBJECT

public:
    TForm_Patient(AppContext &ctx, PatientWindowHost host, QWidget *parent = nullptr);
    ~TForm_Patient() override;

    // The grids' hints ("double click closes the window"): the main window switches them on
    // before it shows the window; a double click closes the window only while they are on.
    void setGridHintsShown(bool on);
    // Picks the file of a CSV export (a save dialog unless replaced, for example by tests).
    void setSaveFileChooser(std::function<QString(QWidget *)> chooser) { m_chooseSaveFile = std::move(chooser); }

    DataGrid *patientGrid() const { return m_patients; }
    DataGrid *recordGrid() const { return m_records; }
    // The Indexno of the current list row; -1 when the list is empty.
    int currentIndexNo() const;

signals:
    // The case ID and name of the current patient, for the import dialog's patient box.
    void patientPicked(const QString &caseId, const QString &name);

public slots:
    void SBtnAddClick();
    void SBtnOkClick();
    void SBtnDelClick();
    void SBtnExitClick();
    void SBtnListClick();
    void SBtnExportClick();
    void Edit_valueChange();
    void CBox_qryChange();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

public:
    void done(int result) override;

private:
    void buildLayout();
    void applyLanguage();
    void FormShow();
    void FormClose();
    void resetWindow();
    void runSearch();
    void showPatient(int row);
    void newPatient();
    void clearEditor();
    void loadRecords(int indexNo);
    void openNoRecords();
    void patientRowClick();
    void updateBmi();
    void focusField(PatientField field);
    PatientInput editorInput() const;
    QString text(const QString &key) const;
    void selectInTree(int indexNo);
    void rebuildTree(TreeSelection rule, int openIndexNo);

    AppContext &m_ctx;
    PatientWindowHost m_host;
    std::unique_ptr<PatientStore> m_store;
    std::function<QString(QWidget *)> m_chooseSaveFile;
    bool m_gridHints = false;
    bool m_closing = false;
    bool m_showing = false;

    // Patient list and search box.
    QTableView *DBGrid_pati = nullptr;
    GridQueryModel *Qry_pati = nullptr;
    DataGrid *m_patients = nullptr;
    QGroupBox *Gbox_search = nullptr;
    QComboBox *CBox_qry = nullptr;
    QLineEdit *Edit_value = nullptr;
    QPushButton *SBtnSearch = nullptr;
    QPushButton *SBtnList = nullptr;
    QPushButton *SBtnExport = nullptr;
    QLabel *lblPatiCntV = nullptr;

    // Editor.
    QGroupBox *GBox_userInfo = nullptr;
    QLineEdit *Edit_index = nullptr;
    QLineEdit *Edit_ID = nullptr;
    QLineEdit *edit_Name = nullptr;
    QComboBox *CB_Sex = nullptr;
    QLineEdit *Edit_Age = nullptr;
    QComboBox *CB_Blood = nullptr;
    QLineEdit *Edit_Phone = nullptr;
    QLineEdit *edit_Height = nullptr;
    QLineEdit *edit_Weight = nullptr;
    QPlainTextEdit *Memo_BZ = nullptr;
    QLabel *lblBMI = nullptr;
    QPushButton *SBtnAdd = nullptr;
    QPushButton *SBtnDel = nullptr;
    QPushButton *SBtnOk = nullptr;
    QPushButton *SBtnExit = nullptr;

    // Records of the patient.
    QLabel *Panel_Record = nullptr;
    QLabel *lblDownCntV = nullptr;
    QTableView *DBGrid_InfoAll = nullptr;
    GridQueryModel *Qry_InfoAll = nullptr;
    DataGrid *m_records = nullptr;
};

} // namespace mirvale
