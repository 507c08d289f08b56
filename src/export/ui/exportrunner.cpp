#include "export/ui/exportrunner.h"

#include "settings/languagepack.h"
#include "settings/ui/messages.h"

#include <QDir>
#include <QProgressDialog>
#include <QThread>

namespace mirvale {

ExportRunner::ExportRunner(QWidget *parent, const LanguagePack &lang)
    : QObject(parent), m_parent(parent), m_lang(lang), m_cancel(std::make_shared<std::atomic<bool>>(false)),
      m_outcome(std::make_shared<Outcome>())
{}

ExportRunner::~ExportRunner()
{
    if (m_thread) {
        m_cancel->store(true);
        m_thread->wait();
    }
}

ExportRunner *ExportRunner::start(QWidget *parent, std::vector<ExportSource> sources, const QString &folder,
                                  const ExportOptions &options, const LanguagePack &lang)
{
    auto *runner = new ExportRunner(parent, lang);
    int totalPages = 0;
    for (const ExportSource &s : sources)
        totalPages += std::max(1, s.record.pageCount());
    runner->m_progress = new QProgressDialog(parent);
    runner->m_progress->setObjectName(QStringLiteral("Form_ExportProgress"));
    runner->m_progress->setWindowTitle(lang.text(QStringLiteral("expTitle")));
    runner->m_progress->setLabelText(lang.text(QStringLiteral("expProgress")));
    runner->m_progress->setCancelButtonText(lang.text(QStringLiteral("expCancel")));
    runner->m_progress->setRange(0, totalPages);
    runner->m_progress->setWindowModality(Qt::WindowModal);
    runner->m_progress->setMinimumDuration(0);
    runner->m_progress->setAutoClose(false);
    runner->m_progress->setAutoReset(false);
    const auto cancel = runner->m_cancel;
    connect(runner->m_progress, &QProgressDialog::canceled, runner, [cancel] { cancel->store(true); });
    runner->m_progress->show();

    const auto outcome = runner->m_outcome;
    runner->m_thread = QThread::create([runner, sources = std::move(sources), folder, options, cancel, outcome] {
        int pagesBefore = 0;
        for (const ExportSource &source : sources) {
            if (cancel->load()) {
                outcome->cancelled = true;
                break;
            }
            const auto written = exportRecord(source, folder, options, [&](int done, int) {
                const int pages = pagesBefore + done;
                QMetaObject::invokeMethod(
                    runner, [runner, pages] { runner->showProgress(pages); }, Qt::QueuedConnection);
                return !cancel->load();
            });
            pagesBefore += std::max(1, source.record.pageCount());
            if (written) {
                ++outcome->records;
                outcome->files << *written;
            } else if (cancel->load()) {
                outcome->cancelled = true;
                break;
            } else {
                outcome->failures << QStringLiteral("%1: %2").arg(source.record.CureNo).arg(written.error().message);
            }
        }
    });
    connect(runner->m_thread, &QThread::finished, runner, &ExportRunner::done);
    runner->m_thread->start();
    return runner;
}

void ExportRunner::showProgress(int pagesDone)
{
    if (m_progress)
        m_progress->setValue(std::min(pagesDone, m_progress->maximum()));
}

QString ExportRunner::resultText(const Outcome &outcome, const LanguagePack &lang)
{
    QString text = lang.text(QStringLiteral("expDone")) + QStringLiteral(" ( ") + QString::number(outcome.records) +
                   QStringLiteral(" )");
    if (outcome.cancelled)
        text += QStringLiteral("\r\n\r\n") + lang.text(QStringLiteral("expCancelled"));
    if (!outcome.failures.isEmpty())
        text += QStringLiteral("\r\n\r\n") + lang.text(QStringLiteral("expFail")) + QStringLiteral("\r\n") +
                outcome.failures.join(QStringLiteral("\r\n"));
    return text;
}

void ExportRunner::done()
{
    m_thread->wait();
    m_thread->deleteLater();
    m_thread = nullptr;
    if (m_progress) {
        m_progress->close();
        m_progress->deleteLater();
        m_progress = nullptr;
    }
    const Outcome outcome = *m_outcome;
    Messages::information(m_parent, resultText(outcome, m_lang), m_lang.text(QStringLiteral("sysInfo")));
    emit finished(outcome);
    deleteLater();
}

} // namespace mirvale
