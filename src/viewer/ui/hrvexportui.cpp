#include "viewer/ui/hrvexportui.h"

#include "common/waitcursor.h"
#include "records/appcontext.h"
#include "settings/ui/messages.h"
#include "viewer/hrvexport.h"

#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QThread>
#include <optional>

namespace mirvale {

int exportHrvWithDialog(QWidget *parent, AppContext &ctx, const HrvExportWindow &window)
{
    if (window.recordFile.isEmpty() || window.end <= window.start)
        return -1;
    // The program asks before replacing a file (in exportHrvTo), the dialog does not.
    const QString chosen = QFileDialog::getSaveFileName(parent, QString(), QString(), QStringLiteral("*.csv *.CSV"),
                                                        nullptr, QFileDialog::DontConfirmOverwrite);
    if (chosen.isEmpty())
        return -1;
    return exportHrvTo(parent, ctx, window, chosen);
}

int exportHrvTo(QWidget *parent, AppContext &ctx, const HrvExportWindow &window, const QString &chosen)
{
    const QString path = QFileInfo(chosen).suffix().isEmpty() ? chosen + QStringLiteral(".csv") : chosen;
    if (QFileInfo::exists(path) &&
        !Messages::question(parent, QFileInfo(path).fileName() + QStringLiteral("  ") + ctx.text(QStringLiteral("fExistRep")),
                            ctx.text(QStringLiteral("sysWarn"))))
        return -1;
    WaitCursor wait;
    // A whole day's record is some thousand pages to read: off the window thread, which keeps
    // painting meanwhile.
    std::optional<Expected<int>> result;
    QThread *thread = QThread::create([&] {
        const Expected<HrvAnalysis> a =
            hrvAnalysisOfWindow(window.recordFile, window.mode, window.recordStart, window.start, window.end);
        if (!a)
            result = a.error();
        else
            result = exportHrvCsv(path, *a, window.start, window.end);
    });
    QEventLoop loop;
    QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    thread->wait();
    delete thread;
    if (!result || !*result) {
        Messages::error(parent, result ? result->error().message : path);
        return -1;
    }
    return **result;
}

} // namespace mirvale
