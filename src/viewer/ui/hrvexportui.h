#pragma once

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

// Asks for the file and writes it; the number of beats written, -1 when nothing was written.
int exportHrvWithDialog(QWidget *parent, AppContext &ctx, const HrvExportWindow &window);
// Writes the export into `chosen` (".csv" appended when it has no suffix), asking before
// replacing a file; the reading runs off the window thread. Failures are shown.
int exportHrvTo(QWidget *parent, AppContext &ctx, const HrvExportWindow &window, const QString &chosen);

} // namespace mirvale
