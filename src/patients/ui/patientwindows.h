#pragma once

#include "patients/ui/patientwindowhost.h"

#include <QObject>

class QWidget;

namespace mirvale {

struct AppContext;
class TForm_CXUser;
class TForm_Patient;

// The patient windows of the main window: created on first use and kept for the run, shown
// modally by the main window's commands.
class PatientWindows : public QObject
{
    Q_OBJECT

public:
    PatientWindows(AppContext &ctx, QWidget *mainWindow, PatientWindowHost host);

    TForm_Patient *patientWindow();
    TForm_CXUser *findWindow();

    // TB_CreatUser, N_NewUser, SBtnPatiAll: the patient window, with its grid hints on.
    void showPatientWindow();
    // TB_FindUser: the find-patient window.
    void showFindWindow();
    // TB_DelUser: deletes the patient selected in the tree after the question, rebuilds the
    // tree and selects the patient that followed it (or the one before). The data directory
    // is kept even when the last patient goes.
    void deleteTreePatient();

private:
    AppContext &m_ctx;
    QWidget *m_mainWindow;
    PatientWindowHost m_host;
    TForm_Patient *m_patientWindow = nullptr;
    TForm_CXUser *m_findWindow = nullptr;
};

} // namespace mirvale
