#pragma once

#include "viewer/pageloader.h"
#include "viewer/recordview.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace mirvale {

// The second shown in the magnifier: chosen by its position on the page (sample units), with
// the nearest beat when one lies close enough.
struct SecondSelection
{
    int position = 0;             // a: sample index within the page, 0..4499
    int windowStart = 0;          // d: first sample of the one-second window
    int rowPosition = 0;          // p: the position used for the beat look-up
    QDateTime time;               // magnifier time
    std::vector<quint16> samples; // up to 150 samples shown
    std::optional<int> beat;      // index into the page's beats
};

// Chooses the second at `position` with its window starting near `start` (both in samples of
// the page; for three-lead records `row` 0..2 picks the lead of the window shown).
SecondSelection selectSecond(const LoadedPage &page, const RecordView &view, int position, int start, int row);

// Pixels along the three rows (row 2 starting at W, row 3 at 2W) to samples: round(x / W * 1500).
int pixelsToSamples(double pixels, int rowWidth);

// The beat near row position p (window offset o): keys p, p - 10, p + 10, p - 20, p + 20, p - 30;
// for each the first beat at or after the key, accepted within 10 samples.
std::optional<int> beatNear(const std::vector<PageBeat> &beats, int windowOffset, int p, bool threeLead);

// The measuring box reading: Format("%4.0f", ms) + "ms " + Format("%7.2f", mV) + "mV ", or an
// empty text when either is not above 0.009.
QString measureText(int x0, int y0, int x2, int y2, int width, int height, double gain);

// The remark as stored: trimmed, every line break replaced by one space, trimmed again.
QString normalizedRemark(const QString &text);

class Database;
// "update CureInfo_table set Memo = :RM where CureNo=:CN and IndexNo = :ind".
Expected<QString> saveRecordRemark(Database &db, int cureNo, int indexNo, const QString &text);

} // namespace mirvale
