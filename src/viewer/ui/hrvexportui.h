#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace mirvale {

struct AppContext;

// The heart-rate page's export of the variability of the window in view: the figures and the
// beat list as CSV (see hrvCsv). The window to export, from the open record.
struct HrvExportWindow
{
    QString recordFile;
    int mode = 0;
    double recordStart = 0;
    double start = 0;
    double end = 0;
};

// One export: a whole day's record is some thousand pages to read, so the file is written on a
// background job while a busy dialog over the window shows that it runs and the window keeps
// painting. When it ends the result box shows the beats written or the failure; the run then
// emits finished and deletes itself.
class HrvExportRun : public QObject
{
    Q_OBJECT

public:
    // Starts the export into `chosen` (".csv" appended when it has no suffix), asking before
    // replacing a file; null when nothing was started.
    static HrvExportRun *start(QWidget *parent, AppContext &ctx, const HrvExportWindow &window, const QString &chosen);

    QString path() const { return m_path; }

signals:
    // The beats written, -1 when nothing was written.
    void finished(int beats);

private:
    HrvExportRun(QWidget *parent, AppContext &ctx, const QString &path);

    QWidget *m_parent = nullptr;
    AppContext &m_ctx;
    QString m_path;
};

// Asks for the file and starts the export; null when nothing was started.
HrvExportRun *exportHrvWithDialog(QWidget *parent, AppContext &ctx, const HrvExportWindow &window);
// The same export written on the calling thread, for callers that wait for it: the number of
// beats written, -1 when nothing was written (asking before replacing a file; failures shown).
int exportHrvTo(QWidget *parent, AppContext &ctx, const HrvExportWindow &window, const QString &chosen);

} // namespace mirvale
