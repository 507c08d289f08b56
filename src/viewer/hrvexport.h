#pragma once

#include "common/expected.h"
#include "spo2/hrv.h"
#include "viewer/trendseries.h" // hrvAnalysisOfWindow

#include <QByteArray>
#include <QString>

namespace mirvale {

// The export file of a window's variability, UTF-8, lines ending in LF: first the figures as
// "name,value" lines (window_start, window_end, beats, nn_intervals, analysed_s, mean_nn_ms,
// sdnn_ms, rmssd_ms, pnn50_pct; a figure that cannot be computed is empty), an empty line, then
// the beat list with the header "time,rr_ms,class,included,reason" and one line a beat: its
// time "yyyy-MM-dd HH:mm:ss.zzz", its interval from the beat before (empty when it has none),
// "normal" or "flagged", "yes" or "no", and the reason (see hrvBeatReason).
QByteArray hrvCsv(const HrvAnalysis &analysis, double windowStart, double windowEnd);

// Writes hrvCsv into `path` through the checked atomic write; the number of beats written.
Expected<int> exportHrvCsv(const QString &path, const HrvAnalysis &analysis, double windowStart, double windowEnd);

} // namespace mirvale
