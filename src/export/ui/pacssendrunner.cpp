/*
 * Runs a PACS send as a background job behind a progress dialog and then reports it. start builds
 * a runner and a ProgressRun. The job calls sendRecordsToPacs with the dialog's stop flag and
 * forwards its progress. When the job ends, done shows resultText in an information box, emits
 * finished and schedules the runner's deletion.
 */
#include "export/ui/pacssendrunner.h"

#include "settings/languagepack.h"
#include "settings/ui/messages.h"
#include "settings/ui/progressrun.h"

namespace mirvale {

PacsSendRunner::PacsSendRunner(QWidget *parent, const LanguagePack &lang)
    : QObject(parent), m_parent(parent), m_lang(lang)
{}

PacsSendRunner::~PacsSendRunner() = default;

PacsSendRunner *PacsSendRunner::start(QWidget *parent, std::vector<ExportSource> sources, const PacsAddress &address,
                                      const LanguagePack &lang)
{
    auto *runner = new PacsSendRunner(parent, lang);
    // The dialog's progress range is twice the number of sources, e.g. 3 sources give 6.
    auto *run = new ProgressRun(parent,
                                {QStringLiteral("Form_PacsProgress"), lang.text(QStringLiteral("pacsTitle")),
                                 lang.text(QStringLiteral("pacsProgress")), lang.text(QStringLiteral("expCancel"))},
                                2 * static_cast<int>(sources.size()), runner);
    run->start<PacsJobResult>(
        [sources = std::move(sources), address](const std::atomic<bool> &stop, const JobControl &control) {
            // The stop flag is passed by address so that Cancel in the dialog reaches the sender;
            // each progress report is forwarded through control.
            return sendRecordsToPacs(sources, address, &stop,
                                     [&control](int done, int total) { control.progress(done, total); });
        },
        [runner](PacsJobResult result) { runner->done(result); });
    return runner;
}

QString PacsSendRunner::resultText(const PacsJobResult &result, const LanguagePack &lang)
{
    // Example: 5 stored objects give the pacsDone text followed by " ( 5 )". A job-level error is
    // listed before the per-record failures, and each record failure reads "cureNo: reason".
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

void PacsSendRunner::done(const PacsJobResult &result)
{
    Messages::information(m_parent, resultText(result, m_lang), m_lang.text(QStringLiteral("sysInfo")));
    emit finished(result);
    deleteLater();
}

} // namespace mirvale
