/*
 * Creates the patient and find-patient dialogs on first request, keeps them for later calls, and
 * shows them modally only while the database is ready. Deleting the selected patient goes through
 * the host's callbacks alone: the current patient and its neighbour are read from the tree, the
 * patient is removed through PatientStore, the tree is rebuilt and the neighbour is selected
 * again. Every host callback is checked before use, so an unset callback means that step is
 * skipped.
 */
#include "patients/ui/patientwindows.h"

#include "patients/patientstore.h"
#include "patients/ui/tform_cxuser.h"
#include "patients/ui/tform_patient.h"
#include "records/appcontext.h"
#include "settings/ui/messages.h"

namespace mirvale {

PatientWindows::PatientWindows(AppContext &ctx, QWidget *mainWindow, PatientWindowHost host)
    : QObject(mainWindow), m_ctx(ctx), m_mainWindow(mainWindow), m_host(std::move(host))
{
    setObjectName(QStringLiteral("PatientWindows"));
}

TForm_Patient *PatientWindows::patientWindow()
{
    if (!m_patientWindow)
        m_patientWindow = new TForm_Patient(m_ctx, m_host, m_mainWindow);
    return m_patientWindow;
}

TForm_CXUser *PatientWindows::findWindow()
{
    if (!m_findWindow)
        m_findWindow = new TForm_CXUser(m_ctx, m_host, m_mainWindow);
    return m_findWindow;
}

void PatientWindows::showPatientWindow()
{
    if (!m_ctx.databaseReady)
        return;
    TForm_Patient *window = patientWindow();
    window->setGridHintsShown(true);
    window->exec();
}

void PatientWindows::showFindWindow()
{
    if (m_ctx.databaseReady)
        findWindow()->exec();
}

void PatientWindows::deleteTreePatient()
{
    // An unset currentPatient callback counts as no selected patient, so nothing is deleted.
    const std::optional<TUserRec> patient = m_host.currentPatient ? m_host.currentPatient() : std::nullopt;
    if (!patient || !m_ctx.databaseReady)
        return;
    const QString question = m_ctx.text(QStringLiteral("delUserWarn1")) + QLatin1Char(' ') + patient->Name +
                             QLatin1Char(' ') + m_ctx.text(QStringLiteral("delUserWarn2"));
    if (!Messages::question(m_mainWindow, question, m_ctx.text(QStringLiteral("sysWarn"))))
        return;
    // The patient shown after the deleted one, else the one before it.
    const std::optional<TUserRec> next = m_host.neighbourOfCurrent ? m_host.neighbourOfCurrent() : std::nullopt;

    PatientStore store(m_ctx.db(), m_ctx.dir);
    const PatientStore::Result result = store.remove(patient->Indexno);
    if (!result.ok()) {
        Messages::error(m_mainWindow, result.error);
        return;
    }
    if (!result.warning.isEmpty())
        Messages::warning(m_mainWindow, result.warning, m_ctx.text(QStringLiteral("sysWarn")));
    if (m_host.rebuildTree)
        m_host.rebuildTree(TreeSelection::First, std::nullopt);
    if (next && m_host.selectPatientByCaseId)
        m_host.selectPatientByCaseId(next->CaseID);
}

} // namespace mirvale
