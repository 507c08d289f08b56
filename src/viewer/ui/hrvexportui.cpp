/*
 * Exports the heart-rate variability of a window to a CSV file in two ways. HrvExportRun::start
 * writes it on a background job under a progress dialog and reports through a message box and the
 * finished signal. exportHrvTo writes it on the calling thread under a wait cursor. Both append
 * ".csv" to a name with no suffix, ask before replacing an existing file, and share writeHrv,
 * which analyses the window and then writes the file.
 */
#include "viewer/ui/hrvexportui.h"

#include "common/waitcursor.h"
#include "records/appcontext.h"
#include "settings/ui/messages.h"
#include "settings/ui/progressrun.h"
#include "viewer/hrvexport.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace mirvale {

namespace {

QString csvPath(const QString &chosen)
{
    // For example "day1" becomes "day1.csv", while "day1.txt" is kept as it is.
    return QFileInfo(chosen).suffix().isEmpty() ? chosen + QStringLiteral(".csv") : chosen;
}

// False when the file exists and may not be replaced.
bool mayWrite(QWidget *parent, AppContext &ctx, const QString &path)
{
    // A missing file is written without asking; an existing one only when the question is answered
    // yes.
    return !QFileInfo::exists(path) ||
           Messages::question(parent,
                              QFileInfo(path).fileName() + QStringLiteral("  ") + ctx.text(QStringLiteral("fExistRep")),
                              ctx.text(QStringLiteral("sysWarn")));
}

Expected<int> writeHrv(const HrvExportWindow &window, const QString &path)
{
    const Expected<HrvAnalysis> a =
        hrvAnalysisOfWindow(window.recordFile, window.mode, window.recordStart, window.start, window.end);
    // A failed analysis returns its error before exportHrvCsv is called.
    if (!a)
        return a.error();
    // On success the returned number is the beat count shown to the user and emitted by finished.
    return exportHrvCsv(path, *a, window.start, window.end);
}

} // namespace

HrvExportRun::HrvExportRun(QWidget *parent, AppContext &ctx, const QString &path)
    : QObject(parent), m_parent(parent), m_ctx(ctx), m_path(path)
{}

HrvExportRun *HrvExportRun::start(QWidget *parent, AppContext &ctx, const HrvExportWindow &window,
                                  const QString &chosen)
{
    const QString path = csvPath(chosen);
    if (!mayWrite(parent, ctx, path))
        return nullptr;
    // The run is a child of parent and deletes itself after its result is shown; the caller gets
    // it back to follow finished.
    auto *run = new HrvExportRun(parent, ctx, path);
    auto *progress = new ProgressRun(parent,
                                     {QStringLiteral("Form_HrvExportProgress"), ctx.text(QStringLiteral("hrvTitle")),
                                      ctx.text(QStringLiteral("hrvProgress")), QString()},
                                     0, run);
    progress->start<Expected<int>>(
        [window, path](const std::atomic<bool> &, const JobControl &) { return writeHrv(window, path); },
        [run](Expected<int> written) {
            if (written)
                Messages::information(run->m_parent,
                                      run->m_ctx.text(QStringLiteral("hrvDone")) + QStringLiteral(" ( ") +
                                          QString::number(*written) + QStringLiteral(" )\r\n") +
                                          QDir::toNativeSeparators(run->m_path),
                                      run->m_ctx.text(QStringLiteral("sysInfo")));
            else
                Messages::error(run->m_parent, written.error().message);
            // finished carries the beat count, or -1 on failure, after the message box closes.
            emit run->finished(written ? *written : -1);
            run->deleteLater();
        });
    return run;
}

HrvExportRun *exportHrvWithDialog(QWidget *parent, AppContext &ctx, const HrvExportWindow &window)
{
    // An empty record file, or a window whose end is not after its start, is rejected before any
    // dialog opens.
    if (window.recordFile.isEmpty() || window.end <= window.start)
        return nullptr;
    // The program asks before replacing a file (in HrvExportRun::start), the dialog does not.
    const QString chosen = QFileDialog::getSaveFileName(parent, QString(), QString(), QStringLiteral("*.csv *.CSV"),
                                                        nullptr, QFileDialog::DontConfirmOverwrite);
    if (chosen.isEmpty())
        return nullptr;
    return HrvExportRun::start(parent, ctx, window, chosen);
}

int exportHrvTo(QWidget *parent, AppContext &ctx, const HrvExportWindow &window, const QString &chosen)
{
    const QString path = csvPath(chosen);
    if (!mayWrite(parent, ctx, path))
        return -1;
    // The wait cursor stays up for the whole blocking analysis and write.
    WaitCursor wait;
    const Expected<int> written = writeHrv(window, path);
    if (!written) {
        Messages::error(parent, written.error().message);
        return -1;
    }
    return *written;
}

} // namespace mirvale
