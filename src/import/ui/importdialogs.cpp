/*
 * Owns the two import windows of the main window and prepares the scratch directories that both
 * import commands start from. Each window is created on its first request and parented to the main
 * window, then reused for the rest of the run. The source dialog is built around the record
 * dialog, so asking for the source dialog creates the record dialog first if it does not exist
 * yet.
 */
#include "import/ui/importdialogs.h"

#include "common/fileutil.h"
#include "import/ui/tform_download.h"
#include "import/ui/tform_dqecg.h"
#include "records/appcontext.h"
#include "settings/ui/messages.h"

#include <QDir>
#include <QWidget>

namespace mirvale {

// Parenting to the main window makes Qt delete this object when the main window is deleted.
ImportDialogs::ImportDialogs(AppContext &ctx, QWidget *mainWindow, ImportWindowHost host)
    : QObject(mainWindow), m_ctx(ctx), m_mainWindow(mainWindow), m_host(std::move(host))
{
    setObjectName(QStringLiteral("ImportDialogs"));
}

ImportDialogs::~ImportDialogs() = default;

TForm_DQECG *ImportDialogs::recordDialog()
{
    if (!m_recordDialog)
        m_recordDialog = new TForm_DQECG(m_ctx, m_host, m_mainWindow);
    return m_recordDialog;
}

TForm_Download *ImportDialogs::sourceDialog()
{
    if (!m_sourceDialog)
        m_sourceDialog = new TForm_Download(m_ctx, m_host, recordDialog(), m_mainWindow);
    return m_sourceDialog;
}

bool ImportDialogs::renewScratchDirectories(Command command)
{
    // Temp is renewed before Tmpda. A failure on Temp returns at once, so Tmpda is then left as it
    // was.
    for (const QString &path : {m_ctx.dir.temp(), m_ctx.dir.tmpda()}) {
        removeTree(path);
        if (ensureDirectory(path))
            continue;
        const QString shown = QDir::toNativeSeparators(path);
        Messages::error(m_mainWindow, command == Command::AutomaticSearch
                                          ? QStringLiteral("创建") + shown + QStringLiteral("失败！")
                                          : QStringLiteral("Create ") + shown + QStringLiteral(" fail！"));
        return false;
    }
    return true;
}

void ImportDialogs::showSourceDialog()
{
    sourceDialog()->exec();
}

void ImportDialogs::runAutomaticSearch()
{
    // The empty path means no directory was chosen.
    recordDialog()->runSearch(QString());
}

} // namespace mirvale
