#pragma once

#include "common/expected.h"
#include "import/pageblock.h"
#include "import/recordfile.h"
#include "viewer/recordview.h"
#include "viewer/resultwording.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <functional>
#include <vector>

namespace mirvale {

class Database;

inline constexpr int kRowSamples = 1500;
inline constexpr int kMaxPageBeats = 128;
inline constexpr int kSamplesPerSecond = 150;

// One beat of a page: its R-wave sample and its result entry.
struct PageBeat
{
    int sampleIndex = 0;
    quint16 word = 0; // the lead-1 sample word with its mark bits
    quint8 heartRate = 0;
    quint8 st = 0;
    quint8 qrs = 0;
    quint8 code = 0;
};

// One page of the open record in memory. A missing file gives a page of zeros.
struct LoadedPage
{
    int pageNumber = 0; // 1-based
    int pageCount = 0;
    bool threeLead = false;
    QDateTime recordStart;
    QDateTime pageStart;
    PageHeader header;
    std::array<std::vector<quint16>, 3> leads; // 4500 words each; leads 2 and 3 zero single-lead
    std::vector<PageBeat> beats;               // at most 128, in sample order

    LoadedPage();
    // The beat at a sample index of the page, or nullptr.
    const PageBeat *beatAt(int sampleIndex) const;
    // The 1500 samples of page-view row 0..2 at the window offset (three-lead: leads 1..3).
    std::vector<quint16> row(int rowIndex, int windowOffset) const;
};

// Start of a record from its first page header: the clamped date and time (1 January 2000 when
// no date can be formed), 30 seconds earlier for version texts beginning with "1.2".
QDateTime recordStartOf(const PageHeader &firstHeader, const QString &version);

// The beats of a page block's sample area: every R-wave word of lead 1 with its result entry,
// at most 128 (the words themselves are kept as stored).
std::vector<PageBeat> beatsOfBlock(const QByteArray &block, bool threeLead);

// Reads page p (1-based; outside 1..page count gives page 1) of the record. A missing file
// gives zero buffers and no beats; a read failure after the file was found is the error.
Expected<LoadedPage> loadPage(const QString &path, int mode, int page, const QString &version);

// Replaces the rows of ECGR_tmp by the beats of the page, one transaction.
Expected<int> fillBeatTable(Database &db, const LoadedPage &page, const ResultWording &wording);

// Result of a scan of every page.
struct EventPoint
{
    QDateTime time; // the wall-clock reading, as a time without time zone (Qt::UTC)
    int value = 0;  // the code (type B) or its class
};

struct EventScan
{
    int pageCount = 0;
    QDateTime recordStart;
    std::array<int, kEventCounters> counters{};
    std::vector<EventPoint> points;
    int eventRows = 0;
    int beatsSeen = 0;
    qint64 readMs = 0;   // time spent reading and walking the file
    qint64 insertMs = 0; // time spent inserting rows
    qint64 commitMs = 0; // time of the closing commit
};

// Rebuilds Arr_tmp and TotArr_tmp from every page of the record (one transaction with
// prepared statements). `progress` gets (pages done, page count) and returns false to stop.
// A missing file leaves both tables empty (TotArr_tmp then holds its rows with count 0).
Expected<EventScan> scanEvents(Database &db, const QString &path, int mode, const QString &version,
                               const ResultWording &wording, const std::function<bool(int, int)> &progress = nullptr);

// Cancels a beat's result, or restores a cancelled one: code c becomes 256 - c (0 stays 0) in
// block `pageIndex` (0-based), entry `beat`. The file is rewritten through a temporary file,
// so a failed write leaves it as it was. Returns the new code.
Expected<quint8> toggleBeatResult(const QString &path, int mode, int pageIndex, int beat);

// The code byte of a beat as stored (for the question before toggling).
Expected<quint8> beatResultCode(const QString &path, int mode, int pageIndex, int beat);

// Presence of each result type in the record (from the last page's header): types 1..20
// (type D) or 1..16 (type B); index 0 unused.
std::array<bool, 21> presentTypes(const PageHeader &lastHeader, bool typeB);

} // namespace mirvale
