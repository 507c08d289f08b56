/*
 * Builds the variability export text of one window and writes it to a file. hrvCsv first writes
 * the summary figures as name,value lines, then an empty line, then a header and one line per
 * beat. exportHrvCsv passes that text to the atomic file writer and, on success, returns the
 * number of beats.
 */
#include "viewer/hrvexport.h"

#include "common/datetimes.h"
#include "common/fileutil.h"
#include "import/pageblock.h"
#include "records/recordunits.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <vector>

namespace mirvale {

namespace {

// Turns a day-count time into text with millisecond precision through fromDayCount, encoded as
// UTF-8 for the byte array.
QByteArray timeText(double days)
{
    return formatDateTime(fromDayCount(days), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
}

// A figure that cannot be computed gives an empty field, so its name line still appears with
// nothing after the comma.
QByteArray figure(bool has, double value, int decimals)
{
    return has ? QByteArray::number(value, 'f', decimals) : QByteArray();
}

} // namespace

QByteArray hrvCsv(const HrvAnalysis &a, double windowStart, double windowEnd)
{
    const HrvFigures &f = a.figures;
    QByteArray out;
    const auto line = [&out](const char *name, const QByteArray &value) {
        out += name;
        out += ',';
        out += value;
        out += '\n';
    };
    line("window_start", timeText(windowStart));
    line("window_end", timeText(windowEnd));
    line("beats", QByteArray::number(static_cast<qulonglong>(a.beats.size())));
    line("nn_intervals", QByteArray::number(f.nnCount));
    line("analysed_s", QByteArray::number(a.nnSeconds, 'f', 3));
    line("mean_nn_ms", figure(f.hasMean(), f.meanNn, 1));
    line("sdnn_ms", figure(f.hasSdnn(), f.sdnn, 1));
    line("rmssd_ms", figure(f.hasDifferences(), f.rmssd, 1));
    line("pnn50_pct", figure(f.hasDifferences(), f.pnn50, 1));
    out += "\ntime,rr_ms,class,included,reason\n";
    for (const HrvBeat &b : a.beats) {
        out += timeText(b.time);
        out += ',';
        // A beat with no interval from the one before leaves rr_ms empty. The comma that opens the
        // class field comes from the next string, so every beat line keeps five fields.
        if (b.hasRr)
            out += QByteArray::number(b.rrMs, 'f', 1);
        out += b.flagged ? ",flagged," : ",normal,";
        out += b.status == HrvBeatStatus::Included ? "yes," : "no,";
        out += hrvBeatReason(b.status);
        out += '\n';
    }
    return out;
}

Expected<int> exportHrvCsv(const QString &path, const HrvAnalysis &analysis, double windowStart, double windowEnd)
{
    QString error;
    if (!writeFileAtomically(path, hrvCsv(analysis, windowStart, windowEnd), &error))
        return Error{error};
    // The count is the number of beat lines only; the figure lines are not counted.
    return static_cast<int>(analysis.beats.size());
}

} // namespace mirvale
