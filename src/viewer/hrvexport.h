#pragma once

#include "common/expected.h"
#include "spo2/hrv.h"

#include <QByteArray>
#include <QString>

namespace mirvale {

// The heart-rate variability of the pages that lie in the window [start, end] (a page counts
// when any part of it is in view), from the R marks of the first lead, with the beats the
// figures come from.
Expected<HrvAnalysis> hrvAnalysisOfWindow(const QString &path, int mode, double recordStart, double start,
                                          double end);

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
