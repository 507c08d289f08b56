#pragma once

#include "patients/csvexport.h"
#include "patients/ui/patientwindowhost.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace mirvale {

struct AppContext;
class DataGrid;
class GridQueryModel;

// The find-patient window: a search by part of the name or case ID, the matching patients by
// name, and their CSV export. Selecting a patient selects it in the main window's tree.
class TForm_CXUser : public QDialog
{
    Q_OBJECT

public:
    TForm_CXUser(AppContext &ctx, PatientWindowHost host, QWidget *parent = nullptr);
    ~TForm_CXUser() override;

    void setSaveFileChooser(std::function<QString(QWidget *)> chooser) { m_chooseSaveFile = std::move(chooser); }
    DataGrid *grid() const { return m_grid; }
    // The visible columns and rows of the grid, as the export writes them.
    CsvTable visibleTable() const;

public slots:
    void btnSearchClick();
    void btnExitClick();
    void sbtnExportClick();

protected:
    void showEvent(QShowEvent *event) override;

public:
    void done(int result) override;

private:
    void buildLayout();
    void applyLanguage();
    void FormShow();
    void runSearch();
    void selectRowPatient(int row);
    QString text(const QString &key) const;

    AppContext &m_ctx;
    PatientWindowHost m_host;
    std::function<QString(QWidget *)> m_chooseSaveFile;
    bool m_showing = false;
    bool m_closing = false;

    QGroupBox *GroupBox1 = nullptr;
    QComboBox *CBox_qry = nullptr;
    QLineEdit *Edit_value = nullptr;
    QPushButton *btnSearch = nullptr;
    QPushButton *btnExit = nullptr;
    QLabel *Lab_re = nullptr;
    QLabel *lblFound = nullptr;
    QLabel *lblNotFind = nullptr;
    QTableView *DBGrid1 = nullptr;
    GridQueryModel *Qry_find = nullptr;
    DataGrid *m_grid = nullptr;
    QPushButton *sbtnExport = nullptr;
    QLabel *lblPatiCnt = nullptr;
    QLabel *lblPatiCntV = nullptr;
};

} // namespace mirvale
