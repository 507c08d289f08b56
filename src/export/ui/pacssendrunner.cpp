#include "export/ui/pacssendrunner.h"

#include "settings/languagepack.h"
#include "settings/ui/messages.h"

#include <QProgressDialog>
#include <QThread>

namespace mirvale {

PacsSendRunner::PacsSendRunner(QWidget *parent, const LanguagePack &lang)
    : QObject(parent), m_parent(parent), m_lang(lang), m_cancel(std::make_shared<std::atomic<bool>>(false)),
      m_result(std::make_shared<PacsJobResult>())
{}

PacsSendRunner::~PacsSendRunner()
{
    if (m_thread) {
        m_cancel->store(true);
        m_thread->wait();
    }
}

PacsSendRunner *PacsSendRunner::start(QWidget *parent, std::vector<ExportSource> sources, const PacsAddress &address,
                                      const LanguagePack &lang)
{
    auto *runner = new PacsSendRunner(parent, lang);
    runner->m_progress = new QProgressDialog(parent);
    runner->m_progress->setObjectName(QStringLiteral("Form_PacsProgress"));
    runner->m_progress->setWindowTitle(lang.text(QStringLiteral("pacsTitle")));
    runner->m_progress->setLabelText(lang.text(QStringLiteral("pacsProgress")));
    runner->m_progress->setCancelButtonText(lang.text(QStringLiteral("expCancel")));
    runner->m_progress->setRange(0, 2 * static_cast<int>(sources.size()));
    runner->m_progress->setWindowModality(Qt::WindowModal);
    runner->m_progress->setMinimumDuration(0);
    runner->m_progress->setAutoClose(false);
    runner->m_progress->setAutoReset(false);
    const auto cancel = runner->m_cancel;
    connect(runner->m_progress, &QProgressDialog::canceled, runner, [cancel] { cancel->store(true); });
    runner->m_progress->show();
    const auto result = runner->m_result;
    runner->m_thread = QThread::create([runner, sources = std::move(sources), address, cancel, result] {
        *result = sendRecordsToPacs(sources, address, cancel.get(), [runner](int done, int) {
            QMetaObject::invokeMethod(
                runner,
                [runner, done] {
                    if (runner->m_progress)
                        runner->m_progress->setValue(std::min(done, runner->m_progress->maximum()));
                },
                Qt::QueuedConnection);
        });
    });
    connect(runner->m_thread, &QThread::finished, runner, &PacsSendRunner::done);
    runner->m_thread->start();
    return runner;
}

QString PacsSendRunner::resultText(const PacsJobResult &result, const LanguagePack &lang)
{
    QString text = lang.text(QStringLiteral("pacsDone")) + QStringLiteral(" ( ") + QString::number(result.stored()) +
                   QStringLiteral(" )");
    if (result.cancelled)
        text += QStringLiteral("\r\n\r\n") + lang.text(QStringLiteral("expCancelled"));
    QStringList failures;
    if (!result.error.isEmpty())
        failures << result.error;
    for (const PacsJobResult::Line &l : result.lines)
        if (!l.stored)
            failures << QStringLiteral("%1: %2").arg(l.cureNo).arg(l.reason);
    if (!failures.isEmpty())
        text += QStringLiteral("\r\n\r\n") + lang.text(QStringLiteral("pacsFail")) + QStringLiteral("\r\n") +
                failures.join(QStringLiteral("\r\n"));
    return text;
}

void PacsSendRunner::done()
{
    m_thread->wait();
    m_thread->deleteLater();
    m_thread = nullptr;
    if (m_progress) {
        m_progress->close();
        m_progress->deleteLater();
        m_progress = nullptr;
    }
    const PacsJobResult result = *m_result;
    Messages::information(m_parent, resultText(result, m_lang), m_lang.text(QStringLiteral("sysInfo")));
    emit finished(result);
    deleteLater();
}

} // namespace mirvale
