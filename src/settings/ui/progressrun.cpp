/*
 * Builds the progress dialog and background job that ProgressRun ties together. Job progress moves
 * the bar, Cancel sets the shared stop flag, and destruction sets the flag, waits for the work by
 * deleting the job, and closes the dialog. The dialog is held through a QPointer, so closeDialog
 * can run both from start's completion handler and from the destructor.
 */
#include "settings/ui/progressrun.h"

#include <QProgressDialog>

namespace mirvale {

ProgressRun::ProgressRun(QWidget *window, const Texts &texts, int total, QObject *owner) : QObject(owner)
{
    m_job = new BackgroundJob(this, texts.dialogName + QStringLiteral("Job"));
    m_dialog = new QProgressDialog(window);
    m_dialog->setObjectName(texts.dialogName);
    m_dialog->setWindowTitle(texts.title);
    m_dialog->setLabelText(texts.label);
    if (texts.cancel.isEmpty())
        m_dialog->setCancelButton(nullptr);
    else
        m_dialog->setCancelButtonText(texts.cancel);
    // A negative total counts as 0, which gives a busy bar; showProgress then ignores every
    // report.
    m_dialog->setRange(0, std::max(0, total));
    m_dialog->setWindowModality(Qt::WindowModal);
    m_dialog->setMinimumDuration(0);
    // With autoClose and autoReset off, reaching the maximum leaves the dialog open until
    // closeDialog.
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    // The lambda copies the shared flag rather than capturing this, so it keeps the flag alive on
    // its own.
    const auto stop = m_stop;
    connect(m_dialog, &QProgressDialog::canceled, this, [stop] { stop->store(true); });
    connect(m_job, &BackgroundJob::progressed, this, [this](int done, int) { showProgress(done); });
    m_dialog->show();
}

ProgressRun::~ProgressRun()
{
    m_stop->store(true);
    delete m_job; // waits for the work
    closeDialog();
}

QProgressDialog *ProgressRun::dialog() const
{
    return m_dialog.data();
}

void ProgressRun::showProgress(int done)
{
    if (m_dialog && m_dialog->maximum() > 0)
        m_dialog->setValue(std::min(done, m_dialog->maximum()));
}

void ProgressRun::closeDialog()
{
    if (!m_dialog)
        return;
    m_dialog->close();
    m_dialog->deleteLater();
    // Nulling it makes a second closeDialog return early.
    m_dialog = nullptr;
}

} // namespace mirvale
