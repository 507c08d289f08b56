/*
 * Creates the patient and find-patient dialogs on first request, parented to the main window and
 * kept for later calls, and shows them modally only while the context reports the database ready.
 * Deleting the tree's patient asks the user first, remembers the case ID of a neighbouring node,
 * removes the patient through PatientStore, then rebuilds the tree and reselects that neighbour.
 */
#include "patients/patientwindows.h"

#include "patients/patientstore.h"
#include "patients/tform_cxuser.h"
#include "patients/tform_patient.h"
#include "settings/messages.h"
#include "shell/appcontext.h"

#include <QTreeWidget>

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
    QTreeWidgetItem *node = m_host.currentPatientNode();
    if (!node || !m_host.patientOf || !m_ctx.databaseReady)
        return;
    const TUserRec patient = m_host.patientOf(node);
    const QString question = m_ctx.text(QStringLiteral("delUserWarn1")) + QLatin1Char(' ') + patient.Name +
                             QLatin1Char(' ') + m_ctx.text(QStringLiteral("delUserWarn2"));
    if (!Messages::question(m_mainWindow, question, m_ctx.text(QStringLiteral("sysWarn"))))
        return;
    // The patient shown after the deleted one, else the one before it.
    QTreeWidget *tree = node->treeWidget();
    // The neighbour is read before the removal because the rebuild replaces every node.
    // topLevelItem gives nullptr for an index out of range, so for the last node the one before it
    // is taken, and for an only patient next stays empty.
    const int position = tree->indexOfTopLevelItem(node);
    QString next;
    if (QTreeWidgetItem *after = tree->topLevelItem(position + 1))
        next = m_host.patientOf(after).CaseID;
    else if (QTreeWidgetItem *before = tree->topLevelItem(position - 1))
        next = m_host.patientOf(before).CaseID;

    PatientStore store(m_ctx.db(), m_ctx.dir);
    const PatientStore::Result result = store.remove(patient.Indexno);
    if (!result.ok()) {
        Messages::error(m_mainWindow, result.error);
        return;
    }
    if (!result.warning.isEmpty())
        Messages::warning(m_mainWindow, result.warning, m_ctx.text(QStringLiteral("sysWarn")));
    // The rebuild first selects the first patient; the remembered case ID then overrides that when
    // there was a neighbour.
    m_host.rebuild(TreeSelection::First);
    if (!next.isEmpty())
        m_host.selectPatientByCaseId(next);
}

} // namespace mirvale
