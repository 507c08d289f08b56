/*
 * Runs a list of record exports on a ProgressRun job and reports the outcome. start() sums the
 * pages for the progress range. The worker exports the records one by one with exportRecord and
 * maps each record's page progress onto the whole run. The completion callback hands the Outcome
 * to done(), which shows the result box, emits finished and deletes the runner.
 */
#include "export/ui/exportrunner.h"

#include "settings/languagepack.h"
#include "settings/ui/messages.h"
#include "settings/ui/progressrun.h"

#include <QDir>

namespace mirvale {

ExportRunner::ExportRunner(QWidget *parent, const LanguagePack &lang) : QObject(parent), m_parent(parent), m_lang(lang)
{}

ExportRunner::~ExportRunner() = default;

ExportRunner *ExportRunner::start(QWidget *parent, std::vector<ExportSource> sources, const QString &folder,
                                  const ExportOptions &options, const LanguagePack &lang)
{
    auto *runner = new ExportRunner(parent, lang);
    // Each record counts as at least one page, so one with no pages still moves the bar. The
    // worker adds the same amount per record, keeping pagesBefore in step with totalPages: records
    // of 3 and 0 pages give 4, and the second starts at 3.
    int totalPages = 0;
    for (const ExportSource &s : sources)
        totalPages += std::max(1, s.record.pageCount());
    auto *run = new ProgressRun(parent,
                                {QStringLiteral("Form_ExportProgress"), lang.text(QStringLiteral("expTitle")),
                                 lang.text(QStringLiteral("expProgress")), lang.text(QStringLiteral("expCancel"))},
                                totalPages, runner);
    run->start<Outcome>(
        [sources = std::move(sources), folder, options, totalPages](const std::atomic<bool> &stop,
                                                                    const JobControl &control) {
            Outcome outcome;
            int pagesBefore = 0;
            for (const ExportSource &source : sources) {
                // Checked before each record. Files of records finished earlier stay, since each
                // record is written by its own exportRecord call and nothing here removes them.
                if (stop.load()) {
                    outcome.cancelled = true;
                    break;
                }
                const auto written = exportRecord(source, folder, options, [&](int done, int) {
                    control.progress(pagesBefore + done, totalPages);
                    // Returning false asks exportRecord to stop partway through the record.
                    return !stop.load();
                });
                pagesBefore += std::max(1, source.record.pageCount());
                if (written) {
                    ++outcome.records;
                    outcome.files << *written;
                } else if (stop.load()) {
                    outcome.cancelled = true;
                    break;
                } else {
                    // Each failure line reads "CureNo: reason".
                    outcome.failures << QStringLiteral("%1: %2").arg(source.record.CureNo).arg(written.error().message);
                }
            }
            return outcome;
        },
        [runner](Outcome outcome) { runner->done(outcome); });
    return runner;
}

// Blocks are separated by a blank line with CRLF endings: the count, then the cancel note, then
// the failure heading and lines.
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

void ExportRunner::done(const Outcome &outcome)
{
    Messages::information(m_parent, resultText(outcome, m_lang), m_lang.text(QStringLiteral("sysInfo")));
    emit finished(outcome);
    deleteLater();
}

} // namespace mirvale
