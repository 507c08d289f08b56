#pragma once

#include "import/ui/importwindowhost.h"

#include <QObject>

class QWidget;

namespace mirvale {

struct AppContext;
class TForm_DQECG;
class TForm_Download;

// The import windows of the main window: created on first use and kept for the run.
class ImportDialogs : public QObject
{
    Q_OBJECT

public:
    ImportDialogs(AppContext &ctx, QWidget *mainWindow, ImportWindowHost host);
    ~ImportDialogs() override;

    TForm_Download *sourceDialog();
    TForm_DQECG *recordDialog();

    enum class Command { Import, AutomaticSearch };
    // Both commands start from empty scratch directories: Temp and Tmpda are deleted with
    // their contents and made again. A directory that cannot be made is reported
    // ("Create <path> fail！", or "创建<path>失败！" for the automatic search) and false returned.
    bool renewScratchDirectories(Command command);
    // The import command: the source dialog, modally.
    void showSourceDialog();
    // The automatic search: the record dialog searching the removable volumes, modally.
    void runAutomaticSearch();

private:
    AppContext &m_ctx;
    QWidget *m_mainWindow;
    ImportWindowHost m_host;
    TForm_DQECG *m_recordDialog = nullptr;
    TForm_Download *m_sourceDialog = nullptr;
};

} // namespace mirvale
