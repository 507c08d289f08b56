/*
 * Detects pulse-rate (PE) and desaturation (SE) events in the SpO2 samples between two axis
 * bounds, derives statistics, durations and an events-per-hour index, and writes two CRLF text
 * files that list every sample with its events marked. analyseSpo2Events picks the window with
 * spo2WindowRange, rounds the readings to integers, runs both detectors over the same Window and
 * keeps the rounded samples in a shared Spo2WindowSamples. spo2DiagnosticFiles later reads only
 * that stored result and returns empty files for one that was not analysed. Each detector walks
 * candidate base samples, skipping past each event it finds, then refines the start and end
 * indexes in a second pass.
 */
#include "spo2/spo2analysis.h"

#include "common/datetimes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace mirvale {

namespace {

constexpr double kSecondsPerDay = 86400.0;
// Floating-point noise of one-second steps must not count as an extra second.
constexpr double kTimeNoise = 1.0 / 864000.0;
// Thresholds are clamped to plus or minus this before detection, so sums such as base +
// holdSeconds + 2 stay within int.
constexpr int kThresholdLimit = 1000000;
// Room for a sample row before its marks: the date, two readings and a delta with separators.
constexpr qsizetype kRowRoom = 128;

// True when `later` is more than `seconds` seconds after `earlier`.
inline bool longerThan(double later, double earlier, double seconds)
{
    // The margin is added on the seconds side: with 1 s samples, a 10 s span computed as
    // 10.0000001 s is not longer than 10 s.
    return (later - earlier) * kSecondsPerDay > seconds + kTimeNoise;
}

// True when the time span in days is at least `seconds` seconds.
inline bool atLeast(double days, double seconds)
{
    // A span computed a hair under 9 s still counts as at least 9 s.
    return days * kSecondsPerDay + kTimeNoise >= seconds;
}

// Writes a diagnostic file straight into its bytes: every row makes sure of room first, so the
// writes themselves are plain stores.
class ReportWriter
{
public:
    // The buffer is sized up front to at least 256 bytes and written through a raw pointer; m_data
    // must be refreshed after every resize, which reserve does.
    explicit ReportWriter(QByteArray &out, qsizetype expectedBytes) : m_out(out)
    {
        m_out.resize(std::max<qsizetype>(expectedBytes, 256));
        m_data = m_out.data();
    }
    // Truncating to the write position drops the unused tail of the presized buffer, so the bytes
    // are final only once the writer is destroyed.
    ~ReportWriter() { m_out.truncate(m_pos); }

    void reserve(qsizetype bytes)
    {
        if (m_pos + bytes <= m_out.size())
            return;
        // Growth at least doubles the size, so the per-row reserves cost amortised constant time.
        m_out.resize(std::max(m_out.size() * 2, m_pos + bytes));
        m_data = m_out.data();
    }
    void text(const char *s)
    {
        const qsizetype len = static_cast<qsizetype>(std::strlen(s));
        reserve(len);
        std::memcpy(m_data + m_pos, s, static_cast<size_t>(len));
        m_pos += len;
    }
    // literal does not reserve: callers must already have room for its length, as endLine and the
    // row code ensure.
    template <size_t N> void literal(const char (&s)[N])
    {
        std::memcpy(m_data + m_pos, s, N - 1);
        m_pos += static_cast<qsizetype>(N - 1);
    }
    void number(qint64 v)
    {
        reserve(24);
        char buf[24];
        int len = 0;
        const bool negative = v < 0;
        // Negating v + 1 before adding 1 back converts the smallest qint64 without overflow.
        quint64 u = negative ? static_cast<quint64>(-(v + 1)) + 1 : static_cast<quint64>(v);
        do {
            // Digits are stored backward from the end of buf and then copied in one piece; 24
            // bytes cover 19 digits and a sign.
            buf[sizeof buf - 1 - len++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u);
        if (negative)
            buf[sizeof buf - 1 - len++] = '-';
        std::memcpy(m_data + m_pos, buf + sizeof buf - len, static_cast<size_t>(len));
        m_pos += len;
    }
    qsizetype position() const { return m_pos; }
    // The pointer stays valid only until this writer's buffer is next resized.
    const char *dataAt(qsizetype position) const { return m_data + position; }
    void bytes(const char *data, qsizetype length)
    {
        reserve(length);
        std::memcpy(m_data + m_pos, data, static_cast<size_t>(length));
        m_pos += length;
    }
    void endLine()
    {
        reserve(2);
        literal("\r\n");
    }

    // " MM/dd/yyyy hh:mm:ss"; the date part is kept from the previous row of the same day.
    void sampleDate(double days)
    {
        reserve(20);
        const CivilDateTime c = civilDateTime(dayCountMs(days));
        // The 12-byte date prefix is rebuilt only when the day changes; the first row always
        // rebuilds it, since no civil date has day 0.
        if (c.day != m_cachedDate.day || c.month != m_cachedDate.month || c.year != m_cachedDate.year) {
            m_dateText[0] = ' ';
            two(m_dateText + 1, c.month);
            m_dateText[3] = '/';
            two(m_dateText + 4, c.day);
            m_dateText[6] = '/';
            four(m_dateText + 7, c.year);
            m_dateText[11] = ' ';
            m_cachedDate = c;
        }
        char *p = m_data + m_pos;
        std::memcpy(p, m_dateText, 12);
        two(p + 12, c.hour);
        p[14] = ':';
        two(p + 15, c.minute);
        p[17] = ':';
        two(p + 18, c.second);
        // A row's date is always 20 bytes: the 12-byte prefix plus hh:mm:ss.
        m_pos += 20;
    }
    // " YYYY/MM/DD HH:MM:SS"
    void totalDate(double days)
    {
        reserve(20);
        const CivilDateTime c = civilDateTime(dayCountMs(days));
        char *buf = m_data + m_pos;
        buf[0] = ' ';
        four(buf + 1, c.year);
        buf[5] = '/';
        two(buf + 6, c.month);
        buf[8] = '/';
        two(buf + 9, c.day);
        buf[11] = ' ';
        two(buf + 12, c.hour);
        buf[14] = ':';
        two(buf + 15, c.minute);
        buf[17] = ':';
        two(buf + 18, c.second);
        m_pos += 20;
    }

private:
    static void two(char *p, int v)
    {
        // Writes the last two decimal digits, zero-padded, so 7 becomes 07.
        p[0] = static_cast<char>('0' + v / 10 % 10);
        p[1] = static_cast<char>('0' + v % 10);
    }
    static void four(char *p, int v)
    {
        p[0] = static_cast<char>('0' + v / 1000 % 10);
        p[1] = static_cast<char>('0' + v / 100 % 10);
        p[2] = static_cast<char>('0' + v / 10 % 10);
        p[3] = static_cast<char>('0' + v % 10);
    }

    QByteArray &m_out;
    char *m_data = nullptr;
    qsizetype m_pos = 0;
    CivilDateTime m_cachedDate; // day 0: no row written yet
    char m_dateText[12] = {};
};

// Writes two header lines: the thresholds, with an s after the two times in the SE file only, then
// the column names. The caller adds the event count as a third line.
void writeHeader(ReportWriter &writer, const EventThresholds &thresholds, bool seFile)
{
    writer.text("prtime = ");
    writer.number(thresholds.prtime);
    writer.text(seFile ? "s , prChange = " : " , prChange = ");
    writer.number(thresholds.prchange);
    writer.text(" , spo2time = ");
    writer.number(thresholds.spo2time);
    writer.text(seFile ? "s , spo2Drop = " : " , spo2Drop = ");
    writer.number(thresholds.spo2drop);
    writer.endLine();
    writer.text("time , Spo2 , Pr , Delta , Event");
    writer.endLine();
}

// Per sample, the events that mark it, so that the rows are written in one pass.
struct MarkIndex
{
    std::vector<int> first; // per sample, first entry in `entries` or -1
    // For each entry, the next entry of the same sample, or -1.
    std::vector<int> next;
    // For each entry, the 1-based event number.
    std::vector<int> eventNo;

    explicit MarkIndex(int sampleCount) : first(static_cast<size_t>(sampleCount), -1) {}
    void add(int sample, int eventNumber)
    {
        // Sample 0 and indexes past the window are never marked.
        if (sample <= 0 || sample >= static_cast<int>(first.size()))
            return;
        // Events are added in order; keep them in order per sample and without repeats.
        int *link = &first[static_cast<size_t>(sample)];
        // The walk ends at the list tail. An event already listed for this sample is not added
        // twice, for example when its startNew equals its end; writeMarks then prints both labels
        // after one number.
        while (*link >= 0) {
            if (eventNo[static_cast<size_t>(*link)] == eventNumber)
                return;
            link = &next[static_cast<size_t>(*link)];
        }
        *link = static_cast<int>(eventNo.size());
        eventNo.push_back(eventNumber);
        next.push_back(-1);
    }
};

// For each event marking the sample, appends " , N" followed by every role the sample plays in
// that event; endNew is printed only in the SE file.
void writeMarks(ReportWriter &writer, const MarkIndex &marks, const std::vector<Spo2Event> &events, int sample,
                bool seFile)
{
    for (int entry = marks.first[static_cast<size_t>(sample)]; entry >= 0;
         entry = marks.next[static_cast<size_t>(entry)]) {
        const int eventNumber = marks.eventNo[static_cast<size_t>(entry)];
        const Spo2Event &event = events[static_cast<size_t>(eventNumber - 1)];
        writer.text(" , ");
        writer.number(eventNumber);
        if (sample == event.start)
            writer.text(seFile ? " event_start" : " pevent_start");
        if (sample == event.startNew)
            writer.text(seFile ? " event_start_new" : " pevent_start_new");
        if (sample == event.end)
            writer.text(seFile ? " event_end" : " pevent_end");
        if (seFile && sample == event.endNew)
            writer.text(" event_end_new");
    }
}

// Event numbers are 1-based positions in the vector, matching the numbers written in the rows.
MarkIndex markIndexFor(const std::vector<Spo2Event> &events, int sampleCount)
{
    MarkIndex marks(sampleCount);
    for (size_t index = 0; index < events.size(); ++index) {
        const int eventNumber = static_cast<int>(index) + 1;
        // Unset refined indexes are 0 and sample 0 is never marked.
        marks.add(events[index].start, eventNumber);
        marks.add(events[index].startNew, eventNumber);
        marks.add(events[index].end, eventNumber);
        marks.add(events[index].endNew, eventNumber);
    }
    return marks;
}

// The samples of the analysed window.
struct Window
{
    // These point into the rounded copies made by analyseSpo2Events; all three arrays have
    // sampleCount entries.
    const double *time;
    const int *spo2;
    const int *pulseRate;
    int sampleCount;
};

// A pulse-rate event starts at a base sample whose rate then differs by at least prchange, with no
// zero reading, for longer than prtime seconds.
std::vector<Spo2Event> detectPulseRateEvents(const Window &window, const EventThresholds &thresholds)
{
    std::vector<Spo2Event> events;
    const int sampleCount = window.sampleCount;
    const double *time = window.time;
    const int *pulseRate = window.pulseRate;
    const int minimumChange = thresholds.prchange;
    const int holdSeconds = thresholds.prtime;
    // True when a sample is back within the change of the base, or either has no reading.
    auto outOfChange = [&](int base, int sample) {
        return std::abs(pulseRate[sample] - pulseRate[base]) < minimumChange || pulseRate[sample] == 0 ||
               pulseRate[base] == 0;
    };
    // Each candidate base is the scan step plus the samples skipped over by earlier events.
    qint64 skipOffset = 0;
    for (int step = 0; step < sampleCount; ++step) {
        const qint64 wideBase = step + skipOffset;
        // A base is tried only while the hold window after it fits in the window; a negative hold
        // time finds nothing.
        if (wideBase + holdSeconds + 1 >= sampleCount || holdSeconds < 0)
            break;
        const int base = static_cast<int>(wideBase);
        // Test A: the change from the base lasts longer than the hold time.
        int heldOffset = -1;
        // Example with 1 s samples, prtime 10 and prchange 10: a base at 70 followed by readings
        // of 85 passes at offset 11, which is 11 s after the base.
        for (int offset = 1; offset <= holdSeconds + 1; ++offset) {
            if (outOfChange(base, base + offset))
                break;
            if (longerThan(time[base + offset], time[base], holdSeconds)) {
                heldOffset = offset;
                break;
            }
        }
        // Test B: the change spread over two samples, timed from the second.
        if (heldOffset < 0 && static_cast<qint64>(base) + holdSeconds + 2 < sampleCount && base + 2 < sampleCount) {
            if (pulseRate[base] > 0 && pulseRate[base + 1] > 0 && pulseRate[base + 2] > 0 &&
                pulseRate[base + 1] != pulseRate[base] &&
                std::abs(pulseRate[base + 2] - pulseRate[base]) >= minimumChange) {
                for (int offset = 2; offset <= holdSeconds + 2; ++offset) {
                    if (outOfChange(base, base + offset))
                        break;
                    if (longerThan(time[base + offset], time[base + 1], holdSeconds)) {
                        heldOffset = offset;
                        break;
                    }
                }
            }
        }
        if (heldOffset < 0)
            continue;
        Spo2Event event;
        event.start = base;
        const double startTime = time[base];
        double lastChangedTime = time[base + heldOffset];
        // The first offset back within the change (the window's end when none is).
        int returnOffset = heldOffset + 1;
        // When no sample returns within the change, the loop stops with returnOffset one past the
        // last sample and lastChangedTime at the last sample.
        for (; returnOffset <= sampleCount - 1 - base; ++returnOffset) {
            lastChangedTime = time[base + returnOffset - 1];
            if (outOfChange(base, base + returnOffset))
                break;
        }
        // An event of up to 60 s ends at its last changed sample, and scanning resumes at the
        // return sample. For example, 15 changed samples give end = base + 15 and a next base of
        // base + 16. A longer event ends at base + 3, and scanning resumes right after it.
        if (!longerThan(lastChangedTime, startTime, 60))
            skipOffset += returnOffset - 1;
        else
            skipOffset += 3;
        // Keeps end inside the window; the next step then breaks, because its base passes the last
        // sample.
        if (step + skipOffset > sampleCount - 1)
            skipOffset = sampleCount - 1 - step;
        // step + skipOffset is the old base plus the skip just added.
        event.end = static_cast<int>(step + skipOffset);
        events.push_back(event);
    }
    for (Spo2Event &event : events) {
        for (int sample = event.start + 1; sample <= event.end; ++sample) {
            // startNew is the first sample after the start, up to the end, whose rate is nonzero
            // and at least prchange from the start's rate.
            if (pulseRate[sample] > 0 && std::abs(pulseRate[sample] - pulseRate[event.start]) >= minimumChange) {
                event.startNew = sample;
                break;
            }
        }
    }
    return events;
}

std::vector<Spo2Event> detectDesaturationEvents(const Window &window, const EventThresholds &thresholds)
{
    std::vector<Spo2Event> events;
    const int sampleCount = window.sampleCount;
    const double *time = window.time;
    const int *spo2 = window.spo2;
    const int holdSeconds = thresholds.spo2time;
    // Each candidate base is the scan step plus the samples skipped over by earlier events.
    qint64 skipOffset = 0;
    for (int step = 0; step < sampleCount; ++step) {
        const qint64 wideBase = step + skipOffset;
        if (wideBase + holdSeconds + 1 >= sampleCount || holdSeconds < 0)
            break;
        const int base = static_cast<int>(wideBase);
        // A base without a positive reading cannot start an event.
        if (spo2[base] <= 0)
            continue;
        const int fallLevel = spo2[base] - thresholds.spo2drop;
        // Fall phase: every sample strictly below the base until one reaches the fall level.
        int fallOffset = -1;
        // Example: base 96 with spo2drop 4 gives fall level 92, and readings 95, 93, 91 reach it
        // at offset 3. A reading at or above the base, or a zero, ends the try; after the third
        // offset, so does passing the hold time.
        for (int offset = 1; offset <= holdSeconds + 1; ++offset) {
            const int reading = spo2[base + offset];
            if (reading <= 0 || reading >= spo2[base])
                break;
            if (reading <= fallLevel) {
                fallOffset = offset;
                break;
            }
            if (offset > 3 && longerThan(time[base + offset], time[base], holdSeconds))
                break;
        }
        if (fallOffset < 0)
            continue;
        // Hold phase: the readings stay at or below the fall level for longer than the hold time.
        int heldOffset = -1;
        // The hold is timed from the base, not from the fall: with 1 s samples and spo2time 10,
        // readings at or below 92 through offset 11 give heldOffset 11.
        for (int offset = fallOffset; offset <= holdSeconds + 1; ++offset) {
            const int reading = spo2[base + offset];
            if (reading > fallLevel || reading == 0 || spo2[base] == 0)
                break;
            if (longerThan(time[base + offset], time[base], holdSeconds)) {
                heldOffset = offset;
                break;
            }
        }
        if (heldOffset < 0)
            continue;
        Spo2Event event;
        event.start = base;
        const double startTime = time[base];
        double lastLowTime = time[base + heldOffset];
        // The first offset back above the fall level (the window's end when none is).
        int returnOffset = heldOffset + 1;
        for (; returnOffset <= sampleCount - 1 - base; ++returnOffset) {
            lastLowTime = time[base + returnOffset - 1];
            const int reading = spo2[base + returnOffset];
            if (reading > fallLevel || reading == 0 || spo2[base] == 0)
                break;
        }
        // If the low run ends within 48 s of the start, the event ends at its last low sample and
        // scanning resumes at the first sample back above the fall level. A longer event ends at
        // base + heldOffset, and scanning resumes right after it.
        if (!longerThan(lastLowTime, startTime, 48))
            skipOffset += returnOffset - 1;
        else
            skipOffset += heldOffset;
        if (step + skipOffset > sampleCount - 1)
            skipOffset = sampleCount - 1 - step;
        event.end = static_cast<int>(step + skipOffset);
        events.push_back(event);
    }
    const int eventCount = static_cast<int>(events.size());
    // True when a sample is a reading at or below the fall level of event `index`.
    auto belowFallOf = [&](int sample, int index) {
        return spo2[sample] > 0 &&
               spo2[sample] <= spo2[events[static_cast<size_t>(index)].start] - thresholds.spo2drop;
    };
    for (int index = 0; index < eventCount; ++index) {
        Spo2Event &event = events[static_cast<size_t>(index)];
        for (int sample = event.start + 1; sample <= event.end; ++sample) {
            if (belowFallOf(sample, index)) {
                event.startNew = sample;
                break;
            }
        }
        // endNew extends the previous event through the samples after its end that stay at or
        // below its own fall level, stopping before this event's start. It stays 0 when the events
        // touch or the next sample is already above.
        if (index > 0) {
            Spo2Event &previous = events[static_cast<size_t>(index - 1)];
            if (event.start > previous.end + 1) {
                for (int sample = previous.end + 1; sample <= event.start - 1 && belowFallOf(sample, index - 1);
                     ++sample)
                    previous.endNew = sample;
            }
        }
        // Only the last event can extend to the window's last sample.
        if (index == eventCount - 1) {
            for (int sample = event.end + 1; sample <= sampleCount - 1 && belowFallOf(sample, index); ++sample)
                event.endNew = sample;
        }
    }
    return events;
}

QString decimal(int v)
{
    return QString::number(v);
}

} // namespace

// Starts from the window span plus one sample second and subtracts time without valid readings.
// Example with 1 s samples: 100 samples with readings 40 to 44 invalid give 100 s, minus the 1 s
// step into sample 40, minus the 4 s from sample 40 to 44, leaving 95 s.
double computeAnalysedTime(const double *time, const int *spo2, int sampleCount)
{
    if (sampleCount <= 0)
        return 0;
    const int last = sampleCount - 1;
    double analysed = time[last] - time[0] + 1.0 / kSecondsPerDay;
    for (int i = 1; i < sampleCount; ++i) {
        const double gap = time[i] - time[i - 1];
        // Zero, negative and NaN gaps are skipped.
        if (!(gap > 0))
            continue;
        if (spo2[i - 1] > 0 && spo2[i] > 0) {
            // A step of 9 s or more between two valid readings counts as a gap in the recording
            // and is removed whole.
            if (atLeast(gap, 9))
                analysed -= gap;
        } else if (spo2[i - 1] > 0 && spo2[i] <= 0) {
            analysed -= gap;
        }
    }
    // The runs of invalid readings.
    int runStart = 0;
    while (runStart < sampleCount) {
        if (spo2[runStart] > 0) {
            ++runStart;
            continue;
        }
        int runEnd = runStart + 1; // the first valid reading after the run, or sampleCount
        while (runEnd <= last && spo2[runEnd] <= 0)
            ++runEnd;
        double length = 0;
        // A run that reaches the end counts from its start to the last sample. A leading run
        // counts up to the first valid sample. An inner run counts only across its own samples.
        if (runEnd >= sampleCount)
            length = time[last] - time[runStart];
        else if (runStart == 0)
            length = time[runEnd] - time[0];
        else
            length = time[runEnd - 1] - time[runStart];
        // A single inner invalid sample has length 0 here; the step into it was already taken off
        // above.
        if (length > 0 && atLeast(length, 1))
            analysed -= length;
        runStart = runEnd;
    }
    return analysed;
}

// Joins the two texts around the level with single spaces and ends the result with " :".
QString spo2LevelLabelText(const QString &text0, int eventlevel, const QString &text1)
{
    return text0 + QLatin1Char(' ') + QString::number(eventlevel) + QLatin1Char(' ') + text1 + QStringLiteral(" :");
}

QString durationLabelText(double days)
{
    // A duration, not a date: a negative one stays negative.
    const qint64 ms = roundHalfEven(days * static_cast<double>(kMsPerDay));
    const qint64 whole = ms / kMsPerDay;
    const qint64 secs = (ms % kMsPerDay) / 1000;
    // Whole days, two spaces, then hours, minutes and seconds, each zero-padded to two digits;
    // milliseconds are dropped.
    return QStringLiteral("%1  %2:%3:%4")
        .arg(whole)
        .arg(secs / 3600, 2, 10, QLatin1Char('0'))
        .arg(secs / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(secs % 60, 2, 10, QLatin1Char('0'));
}

QStringList reportLines(const QByteArray &report)
{
    // The report is read as Latin-1 and split on CRLF. The final CRLF leaves an empty last
    // element, which is dropped.
    QStringList lines = QString::fromLatin1(report).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

Spo2WindowRange spo2WindowRange(const std::vector<double> &times, int pointCount, double axisMin, double axisMax,
                                int previousWindowStart)
{
    // Times are compared after conversion to whole milliseconds. The start is the first point at
    // or after axisMin; when no point reaches it, the previous window's start is kept.
    const int count = std::clamp(pointCount, 0, static_cast<int>(times.size()));
    const qint64 minMs = dayCountMs(axisMin);
    const qint64 maxMs = dayCountMs(axisMax);
    auto firstAtOrAfter = [&](qint64 boundMs) {
        return static_cast<int>(std::find_if(times.begin(), times.begin() + count,
                                             [boundMs](double time) { return dayCountMs(time) >= boundMs; }) -
                                times.begin());
    };
    Spo2WindowRange range;
    range.start = firstAtOrAfter(minMs);
    if (range.start == count)
        range.start = previousWindowStart;
    range.end = count;
    // The end is exclusive. Only when the last point lies beyond axisMax is the window cut at the
    // first point at or after axisMax, so a point exactly on axisMax is left out.
    if (count > 0 && dayCountMs(times[static_cast<size_t>(count - 1)]) > maxMs)
        range.end = firstAtOrAfter(maxMs);
    return range;
}

int spo2PointsBetween(const std::vector<double> &times, double from, double to)
{
    const qint64 fromMs = dayCountMs(from);
    const qint64 toMs = dayCountMs(to);
    // Counts the points in the half-open millisecond range [from, to).
    return static_cast<int>(std::count_if(times.begin(), times.end(), [&](double time) {
        const qint64 ms = dayCountMs(time);
        return ms >= fromMs && ms < toMs;
    }));
}

Spo2Analysis analyseSpo2Events(const Spo2Series &series, double axisMin, double axisMax, const EventThresholds &given,
                               int previousWindowStart)
{
    // Hand-edited settings can hold any integer; far beyond any window they all act alike, and
    // the limit keeps the arithmetic below from overflowing.
    EventThresholds thresholds = given;
    for (int *value : {&thresholds.spo2drop, &thresholds.spo2time, &thresholds.prchange, &thresholds.prtime,
                       &thresholds.eventlevel})
        *value = std::clamp(*value, -kThresholdLimit, kThresholdLimit);
    Spo2Analysis result;
    // Only points present in all three series are used.
    const int pointCount =
        static_cast<int>(std::min({series.times.size(), series.spo2.size(), series.pulseRate.size()}));

    const Spo2WindowRange range = spo2WindowRange(series.times, pointCount, axisMin, axisMax, previousWindowStart);
    const int first = range.start;
    result.windowStart = range.start;
    result.windowEnd = range.end;
    const int sampleCount = range.end - range.start;
    // A window of ten samples or fewer, or a negative start, returns only the window bounds, with
    // analysed left false.
    if (sampleCount <= 10 || first < 0)
        return result;
    result.analysed = true;

    std::vector<double> time(series.times.begin() + range.start, series.times.begin() + range.end);
    std::vector<int> spo2(static_cast<size_t>(sampleCount));
    std::vector<int> pulseRate(static_cast<size_t>(sampleCount));
    for (int i = 0; i < sampleCount; ++i) {
        const size_t point = static_cast<size_t>(first + i);
        // Readings are rounded to integers with roundHalfEven, and every detector and statistic
        // below works on those integers.
        spo2[static_cast<size_t>(i)] = static_cast<int>(roundHalfEven(series.spo2[point]));
        pulseRate[static_cast<size_t>(i)] = static_cast<int>(roundHalfEven(series.pulseRate[point]));
    }
    const Window window{time.data(), spo2.data(), pulseRate.data(), sampleCount};

    // Statistics over all samples of the window.
    Spo2Statistics &stats = result.statistics;
    qint64 spo2Sum = 0, spo2Count = 0, belowLevel = 0, prSum = 0, prCount = 0;
    bool spo2Seen = false, prSeen = false;
    for (int i = 0; i < sampleCount; ++i) {
        const int saturation = spo2[static_cast<size_t>(i)];
        // Maxima include every reading; minima and averages use only positive ones.
        stats.spo2Max = std::max(stats.spo2Max, saturation);
        if (saturation > 0) {
            if (!spo2Seen || saturation < stats.spo2Min)
                stats.spo2Min = saturation;
            spo2Seen = true;
            spo2Sum += saturation;
            ++spo2Count;
            // percentBelowLevel counts valid readings strictly below eventlevel as a share of all
            // valid readings: 30 of 600 give 5.00.
            if (saturation < thresholds.eventlevel)
                ++belowLevel;
        }
        const int rate = pulseRate[static_cast<size_t>(i)];
        stats.prMax = std::max(stats.prMax, rate);
        if (rate > 0) {
            if (!prSeen || rate < stats.prMin)
                stats.prMin = rate;
            prSeen = true;
            prSum += rate;
            ++prCount;
        }
    }
    if (spo2Count > 0) {
        stats.spo2Avg = static_cast<int>(roundHalfEven(static_cast<double>(spo2Sum) / static_cast<double>(spo2Count)));
        stats.percentBelowLevel = static_cast<double>(belowLevel) / static_cast<double>(spo2Count) * 100.0;
    }
    if (prCount > 0)
        stats.prAvg = static_cast<int>(roundHalfEven(static_cast<double>(prSum) / static_cast<double>(prCount)));
    Spo2Labels &labels = result.labels;
    labels.spo2MaxVal = decimal(stats.spo2Max);
    labels.spo2MinVal = decimal(stats.spo2Min);
    labels.spo2AvgVal = decimal(stats.spo2Avg);
    labels.prMaxVal = decimal(stats.prMax);
    labels.prMinVal = decimal(stats.prMin);
    labels.prAvgVal = decimal(stats.prAvg);
    // Left-justified in seven characters with two decimals.
    labels.spo2levelPctVal = QString::asprintf("%-7.2f", stats.percentBelowLevel);

    // Both kinds of event; then the two files, written side by side since their rows share the
    // date and the readings.
    result.peEvents = detectPulseRateEvents(window, thresholds);
    for (const Spo2Event &event : result.peEvents) {
        result.peMarkers.push_back(time[static_cast<size_t>(event.start)]);
        // peTotal sums the start-to-end times, in days.
        result.peTotal += time[static_cast<size_t>(event.end)] - time[static_cast<size_t>(event.start)];
    }
    result.seEvents = detectDesaturationEvents(window, thresholds);
    int eventNo = 0;
    for (const Spo2Event &event : result.seEvents) {
        ++eventNo;
        const size_t start = static_cast<size_t>(event.start);
        result.seMarkers.push_back(time[start]);
        // An SE event's extent runs to endNew when that is set, otherwise to end.
        const int effectiveEnd = event.endNew > 0 ? event.endNew : event.end;
        const double duration = time[static_cast<size_t>(effectiveEnd)] - time[start];
        // seTotal also adds the step from the sample before the effective end, so the end sample's
        // own time counts.
        result.seTotal +=
            duration + (time[static_cast<size_t>(effectiveEnd)] - time[static_cast<size_t>(effectiveEnd - 1)]);
        // The lowest SpO2 and the pulse-rate range run from the event start through its effective
        // end, skipping zero readings but seeded from the start sample.
        int low = spo2[start];
        int prLo = pulseRate[start];
        int prHi = pulseRate[start];
        for (int sample = event.start; sample <= effectiveEnd && sample < sampleCount; ++sample) {
            const int saturation = spo2[static_cast<size_t>(sample)];
            if (saturation > 0 && saturation < low)
                low = saturation;
            const int rate = pulseRate[static_cast<size_t>(sample)];
            if (rate > 0 && rate < prLo)
                prLo = rate;
            if (rate > 0 && rate > prHi)
                prHi = rate;
        }
        // An event counts toward seLevelCount when its lowest reading is strictly below
        // eventlevel.
        if (thresholds.eventlevel > low)
            ++result.seLevelCount;
        // A start sample with no pulse-rate reading leaves prLo at 0, so that event gets no row,
        // though it still counts elsewhere.
        if (prLo > 0 && low > 0) {
            Spo2EventRow row;
            row.eventNo = eventNo;
            row.startTime = time[start];
            row.finishTime = time[static_cast<size_t>(effectiveEnd)];
            row.duration = duration;
            row.onset = spo2[start];
            row.low = low;
            row.prLo = prLo;
            row.prHi = prHi;
            result.rows.push_back(row);
        }
    }

    // The total time spans the window plus one sample second.
    result.totalDuration = time[static_cast<size_t>(sampleCount - 1)] - time[0] + 1.0 / kSecondsPerDay;
    result.analysedDuration = computeAnalysedTime(time.data(), spo2.data(), sampleCount);
    result.scoring = scoreDesaturations(time.data(), spo2.data(), sampleCount);
    // ODI is events per analysed hour, rounded to two decimals: 12 events over 0.25 days give 12 /
    // 6 = 2.00.
    if (result.seCount() > 0 && result.analysedDuration > 0)
        result.odi =
            static_cast<double>(roundHalfEven(result.seCount() / (result.analysedDuration * 24.0) * 100.0)) / 100.0;

    labels.durationV = durationLabelText(result.totalDuration);
    labels.analysedV = durationLabelText(result.analysedDuration);
    labels.odiVal = QString::asprintf("%10.2f", result.odi).trimmed();
    labels.seCntVal = decimal(result.seCount());
    labels.peCntVal = decimal(result.peCount());
    labels.selevelCntVal = decimal(result.seLevelCount);
    result.thresholds = thresholds;
    // The vectors are moved into the shared samples last, after every use above;
    // spo2DiagnosticFiles reads them from there.
    result.samples = std::make_shared<const Spo2WindowSamples>(
        Spo2WindowSamples{std::move(time), std::move(spo2), std::move(pulseRate)});
    return result;
}

Spo2DiagnosticFiles spo2DiagnosticFiles(const Spo2Analysis &analysis)
{
    Spo2DiagnosticFiles files;
    // Without an analysed result and its samples, both files stay empty.
    if (!analysis.analysed || !analysis.samples)
        return files;
    const EventThresholds &thresholds = analysis.thresholds;
    const std::vector<double> &time = analysis.samples->times;
    const std::vector<int> &spo2 = analysis.samples->spo2;
    const std::vector<int> &pulseRate = analysis.samples->pulseRate;
    const int sampleCount = static_cast<int>(std::min({time.size(), spo2.size(), pulseRate.size()}));
    // The writers cut the files to what they wrote when they end, before the files are returned.
    {
        // Both files are presized at 40 bytes per row for the samples plus four rows, and grow as
        // needed.
        ReportWriter pe(files.reportPE, static_cast<qsizetype>(sampleCount + 4) * 40);
        ReportWriter se(files.reportSE, static_cast<qsizetype>(sampleCount + 4) * 40);
        writeHeader(pe, thresholds, false);
        pe.text(" PeCnt = ");
        pe.number(analysis.peCount());
        pe.endLine();
        writeHeader(se, thresholds, true);
        se.text(" SeCnt = ");
        se.number(analysis.seCount());
        se.endLine();
        const MarkIndex peMarks = markIndexFor(analysis.peEvents, sampleCount);
        const MarkIndex seMarks = markIndexFor(analysis.seEvents, sampleCount);
        for (int i = 0; i < sampleCount; ++i) {
            const size_t at = static_cast<size_t>(i);
            // The date and the two readings are written once into the PE row and copied byte for
            // byte into the SE row, since both rows begin alike.
            pe.reserve(kRowRoom);
            const qsizetype rowStart = pe.position();
            pe.sampleDate(time[at]);
            pe.literal(" , ");
            pe.number(spo2[at]);
            pe.literal(" , ");
            pe.number(pulseRate[at]);
            pe.literal(",");
            se.reserve(kRowRoom);
            se.bytes(pe.dataAt(rowStart), pe.position() - rowStart);
            // The PE delta starts at the third row. It is the absolute rate change from the row
            // before, written only when it reaches prchange.
            if (i > 1) {
                const int delta = std::abs(pulseRate[at] - pulseRate[at - 1]);
                if (delta >= thresholds.prchange)
                    pe.number(delta);
            }
            // The SE delta is the signed fall from the row before, written only when the reading
            // fell by at least spo2drop: 95 after 99 with spo2drop 4 writes -4.
            if (i > 0 && spo2[at] <= spo2[at - 1] - thresholds.spo2drop)
                se.number(spo2[at] - spo2[at - 1]);
            if (i > 0) {
                // Marks start at row 1, matching MarkIndex, which never marks sample 0.
                writeMarks(pe, peMarks, analysis.peEvents, i, false);
                writeMarks(se, seMarks, analysis.seEvents, i, true);
            }
            pe.endLine();
            se.endLine();
        }
        // Each file ends with its event total, formatted by totalDate after a different prefix.
        pe.text(" ");
        pe.totalDate(analysis.peTotal);
        pe.endLine();
        se.text("# ");
        se.totalDate(analysis.seTotal);
        se.endLine();
    }
    return files;
}

} // namespace mirvale
