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
constexpr int kThresholdLimit = 1000000;
// Room for a sample row before its marks: the date, two readings and a delta with separators.
constexpr qsizetype kRowRoom = 128;

// True when `later` is more than `seconds` seconds after `earlier`.
inline bool longerThan(double later, double earlier, double seconds)
{
    return (later - earlier) * kSecondsPerDay > seconds + kTimeNoise;
}

// True when the time span in days is at least `seconds` seconds.
inline bool atLeast(double days, double seconds)
{
    return days * kSecondsPerDay + kTimeNoise >= seconds;
}

// Writes a diagnostic file straight into its bytes: every row makes sure of room first, so the
// writes themselves are plain stores.
class ReportWriter
{
public:
    explicit ReportWriter(QByteArray &out, qsizetype expectedBytes) : m_out(out)
    {
        m_out.resize(std::max<qsizetype>(expectedBytes, 256));
        m_data = m_out.data();
    }
    ~ReportWriter() { m_out.truncate(m_pos); }

    void reserve(qsizetype bytes)
    {
        if (m_pos + bytes <= m_out.size())
            return;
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
        quint64 u = negative ? static_cast<quint64>(-(v + 1)) + 1 : static_cast<quint64>(v);
        do {
            buf[sizeof buf - 1 - len++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u);
        if (negative)
            buf[sizeof buf - 1 - len++] = '-';
        std::memcpy(m_data + m_pos, buf + sizeof buf - len, static_cast<size_t>(len));
        m_pos += len;
    }
    qsizetype position() const { return m_pos; }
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

void writeHeader(ReportWriter &w, const EventThresholds &t, bool seFile)
{
    w.text("prtime = ");
    w.number(t.prtime);
    w.text(seFile ? "s , prChange = " : " , prChange = ");
    w.number(t.prchange);
    w.text(" , spo2time = ");
    w.number(t.spo2time);
    w.text(seFile ? "s , spo2Drop = " : " , spo2Drop = ");
    w.number(t.spo2drop);
    w.endLine();
    w.text("time , Spo2 , Pr , Delta , Event");
    w.endLine();
}

// Per sample, the events that mark it, so that the rows are written in one pass.
struct MarkIndex
{
    std::vector<int> first; // per sample, first entry in `entries` or -1
    std::vector<int> next;
    std::vector<int> eventNo;

    explicit MarkIndex(int n) : first(static_cast<size_t>(n), -1) {}
    void add(int sample, int k)
    {
        if (sample <= 0 || sample >= static_cast<int>(first.size()))
            return;
        // Events are added in order; keep them in order per sample and without repeats.
        int *link = &first[static_cast<size_t>(sample)];
        while (*link >= 0) {
            if (eventNo[static_cast<size_t>(*link)] == k)
                return;
            link = &next[static_cast<size_t>(*link)];
        }
        *link = static_cast<int>(eventNo.size());
        eventNo.push_back(k);
        next.push_back(-1);
    }
};

void writeMarks(ReportWriter &w, const MarkIndex &marks, const std::vector<Spo2Event> &events, int i, bool seFile)
{
    for (int e = marks.first[static_cast<size_t>(i)]; e >= 0; e = marks.next[static_cast<size_t>(e)]) {
        const int k = marks.eventNo[static_cast<size_t>(e)];
        const Spo2Event &ev = events[static_cast<size_t>(k - 1)];
        w.text(" , ");
        w.number(k);
        if (i == ev.start)
            w.text(seFile ? " event_start" : " pevent_start");
        if (i == ev.startNew)
            w.text(seFile ? " event_start_new" : " pevent_start_new");
        if (i == ev.end)
            w.text(seFile ? " event_end" : " pevent_end");
        if (seFile && i == ev.endNew)
            w.text(" event_end_new");
    }
}

MarkIndex markIndexFor(const std::vector<Spo2Event> &events, int n)
{
    MarkIndex marks(n);
    for (size_t e = 0; e < events.size(); ++e) {
        const int k = static_cast<int>(e) + 1;
        // Unset refined indexes are 0 and sample 0 is never marked.
        marks.add(events[e].start, k);
        marks.add(events[e].startNew, k);
        marks.add(events[e].end, k);
        marks.add(events[e].endNew, k);
    }
    return marks;
}

struct Window
{
    const double *time;
    const int *spo2;
    const int *pr;
    int n;
};

std::vector<Spo2Event> detectPulseRateEvents(const Window &w, const EventThresholds &t)
{
    std::vector<Spo2Event> events;
    const int n = w.n;
    const double *time = w.time;
    const int *pr = w.pr;
    auto outOfChange = [&](int b, int j) { return std::abs(pr[j] - pr[b]) < t.prchange || pr[j] == 0 || pr[b] == 0; };
    qint64 skip = 0;
    for (int m = 0; m < n; ++m) {
        const qint64 b64 = m + skip;
        if (b64 + t.prtime + 1 >= n || t.prtime < 0)
            break;
        const int b = static_cast<int>(b64);
        int p = -1;
        for (int s = 1; s <= t.prtime + 1; ++s) {
            if (outOfChange(b, b + s))
                break;
            if (longerThan(time[b + s], time[b], t.prtime)) {
                p = s;
                break;
            }
        }
        if (p < 0 && static_cast<qint64>(b) + t.prtime + 2 < n && b + 2 < n) {
            if (pr[b] > 0 && pr[b + 1] > 0 && pr[b + 2] > 0 && pr[b + 1] != pr[b] &&
                std::abs(pr[b + 2] - pr[b]) >= t.prchange) {
                for (int s = 2; s <= t.prtime + 2; ++s) {
                    if (outOfChange(b, b + s))
                        break;
                    if (longerThan(time[b + s], time[b + 1], t.prtime)) {
                        p = s;
                        break;
                    }
                }
            }
        }
        if (p < 0)
            continue;
        Spo2Event ev;
        ev.start = b;
        const double o = time[b];
        double last = time[b + p];
        int u = p + 1;
        for (; u <= n - 1 - b; ++u) {
            last = time[b + u - 1];
            if (outOfChange(b, b + u))
                break;
        }
        if (!longerThan(last, o, 60))
            skip += u - 1;
        else
            skip += 3;
        if (m + skip > n - 1)
            skip = n - 1 - m;
        ev.end = static_cast<int>(m + skip);
        events.push_back(ev);
    }
    for (Spo2Event &ev : events) {
        for (int j = ev.start + 1; j <= ev.end; ++j) {
            if (pr[j] > 0 && std::abs(pr[j] - pr[ev.start]) >= t.prchange) {
                ev.startNew = j;
                break;
            }
        }
    }
    return events;
}

std::vector<Spo2Event> detectDesaturationEvents(const Window &w, const EventThresholds &t)
{
    std::vector<Spo2Event> events;
    const int n = w.n;
    const double *time = w.time;
    const int *spo2 = w.spo2;
    qint64 skip = 0;
    for (int m = 0; m < n; ++m) {
        const qint64 b64 = m + skip;
        if (b64 + t.spo2time + 1 >= n || t.spo2time < 0)
            break;
        const int b = static_cast<int>(b64);
        if (spo2[b] <= 0)
            continue;
        const int fallLevel = spo2[b] - t.spo2drop;
        int f = -1;
        for (int s = 1; s <= t.spo2time + 1; ++s) {
            const int v = spo2[b + s];
            if (v <= 0 || v >= spo2[b])
                break;
            if (v <= fallLevel) {
                f = s;
                break;
            }
            if (s > 3 && longerThan(time[b + s], time[b], t.spo2time))
                break;
        }
        if (f < 0)
            continue;
        int q = -1;
        for (int i = f; i <= t.spo2time + 1; ++i) {
            const int v = spo2[b + i];
            if (v > fallLevel || v == 0 || spo2[b] == 0)
                break;
            if (longerThan(time[b + i], time[b], t.spo2time)) {
                q = i;
                break;
            }
        }
        if (q < 0)
            continue;
        Spo2Event ev;
        ev.start = b;
        const double o = time[b];
        double last = time[b + q];
        int u = q + 1;
        for (; u <= n - 1 - b; ++u) {
            last = time[b + u - 1];
            const int v = spo2[b + u];
            if (v > fallLevel || v == 0 || spo2[b] == 0)
                break;
        }
        if (!longerThan(last, o, 48))
            skip += u - 1;
        else
            skip += q;
        if (m + skip > n - 1)
            skip = n - 1 - m;
        ev.end = static_cast<int>(m + skip);
        events.push_back(ev);
    }
    const int count = static_cast<int>(events.size());
    auto down = [&](int j, int k) {
        return spo2[j] > 0 && spo2[j] <= spo2[events[static_cast<size_t>(k)].start] - t.spo2drop;
    };
    for (int k = 0; k < count; ++k) {
        Spo2Event &ev = events[static_cast<size_t>(k)];
        for (int j = ev.start + 1; j <= ev.end; ++j) {
            if (spo2[j] > 0 && spo2[j] <= spo2[ev.start] - t.spo2drop) {
                ev.startNew = j;
                break;
            }
        }
        if (k > 0) {
            Spo2Event &prev = events[static_cast<size_t>(k - 1)];
            if (ev.start > prev.end + 1) {
                for (int j = prev.end + 1; j <= ev.start - 1 && down(j, k - 1); ++j)
                    prev.endNew = j;
            }
        }
        if (k == count - 1) {
            for (int j = ev.end + 1; j <= n - 1 && down(j, k); ++j)
                ev.endNew = j;
        }
    }
    return events;
}

QString decimal(int v)
{
    return QString::number(v);
}

} // namespace

double computeAnalysedTime(const double *time, const int *spo2, int n)
{
    if (n <= 0)
        return 0;
    double analysed = time[n - 1] - time[0] + 1.0 / kSecondsPerDay;
    for (int i = 1; i < n; ++i) {
        const double g = time[i] - time[i - 1];
        if (!(g > 0))
            continue;
        if (spo2[i - 1] > 0 && spo2[i] > 0) {
            if (atLeast(g, 9))
                analysed -= g;
        } else if (spo2[i - 1] > 0 && spo2[i] <= 0) {
            analysed -= g;
        }
    }
    int j = 0;
    while (j < n) {
        if (spo2[j] > 0) {
            ++j;
            continue;
        }
        int k = j + 1;
        while (k <= n - 1 && spo2[k] <= 0)
            ++k;
        double length = 0;
        if (k >= n)
            length = time[n - 1] - time[j];
        else if (j == 0)
            length = time[k] - time[0];
        else
            length = time[k - 1] - time[j];
        if (length > 0 && atLeast(length, 1))
            analysed -= length;
        j = k;
    }
    return analysed;
}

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
    return QStringLiteral("%1  %2:%3:%4")
        .arg(whole)
        .arg(secs / 3600, 2, 10, QLatin1Char('0'))
        .arg(secs / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(secs % 60, 2, 10, QLatin1Char('0'));
}

QStringList reportLines(const QByteArray &report)
{
    QStringList lines = QString::fromLatin1(report).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

Spo2WindowRange spo2WindowRange(const std::vector<double> &times, int pointCount, double axisMin, double axisMax,
                                int previousWindowStart)
{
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
    if (count > 0 && dayCountMs(times[static_cast<size_t>(count - 1)]) > maxMs)
        range.end = firstAtOrAfter(maxMs);
    return range;
}

int spo2PointsBetween(const std::vector<double> &times, double from, double to)
{
    const qint64 fromMs = dayCountMs(from);
    const qint64 toMs = dayCountMs(to);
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
    EventThresholds t = given;
    for (int *v : {&t.spo2drop, &t.spo2time, &t.prchange, &t.prtime, &t.eventlevel})
        *v = std::clamp(*v, -kThresholdLimit, kThresholdLimit);
    Spo2Analysis r;
    const int c = static_cast<int>(std::min({series.times.size(), series.spo2.size(), series.pulseRate.size()}));
    const std::vector<double> &x = series.times;

    const Spo2WindowRange range = spo2WindowRange(x, c, axisMin, axisMax, previousWindowStart);
    const int s = range.start;
    const int e = range.end;
    r.windowStart = s;
    r.windowEnd = e;
    const int n = e - s;
    if (n <= 10 || s < 0)
        return r;
    r.analysed = true;

    std::vector<double> time(x.begin() + s, x.begin() + e);
    std::vector<int> spo2(static_cast<size_t>(n));
    std::vector<int> pr(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        spo2[static_cast<size_t>(i)] = static_cast<int>(roundHalfEven(series.spo2[static_cast<size_t>(s + i)]));
        pr[static_cast<size_t>(i)] = static_cast<int>(roundHalfEven(series.pulseRate[static_cast<size_t>(s + i)]));
    }
    const Window w{time.data(), spo2.data(), pr.data(), n};

    // Statistics over all samples of the window.
    Spo2Statistics &st = r.statistics;
    qint64 spo2Sum = 0, spo2Count = 0, belowLevel = 0, prSum = 0, prCount = 0;
    bool spo2Seen = false, prSeen = false;
    for (int i = 0; i < n; ++i) {
        const int v = spo2[static_cast<size_t>(i)];
        st.spo2Max = std::max(st.spo2Max, v);
        if (v > 0) {
            if (!spo2Seen || v < st.spo2Min)
                st.spo2Min = v;
            spo2Seen = true;
            spo2Sum += v;
            ++spo2Count;
            if (v < t.eventlevel)
                ++belowLevel;
        }
        const int p = pr[static_cast<size_t>(i)];
        st.prMax = std::max(st.prMax, p);
        if (p > 0) {
            if (!prSeen || p < st.prMin)
                st.prMin = p;
            prSeen = true;
            prSum += p;
            ++prCount;
        }
    }
    if (spo2Count > 0) {
        st.spo2Avg = static_cast<int>(roundHalfEven(static_cast<double>(spo2Sum) / static_cast<double>(spo2Count)));
        st.percentBelowLevel = static_cast<double>(belowLevel) / static_cast<double>(spo2Count) * 100.0;
    }
    if (prCount > 0)
        st.prAvg = static_cast<int>(roundHalfEven(static_cast<double>(prSum) / static_cast<double>(prCount)));
    Spo2Labels &lb = r.labels;
    lb.spo2MaxVal = decimal(st.spo2Max);
    lb.spo2MinVal = decimal(st.spo2Min);
    lb.spo2AvgVal = decimal(st.spo2Avg);
    lb.prMaxVal = decimal(st.prMax);
    lb.prMinVal = decimal(st.prMin);
    lb.prAvgVal = decimal(st.prAvg);
    lb.spo2levelPctVal = QString::asprintf("%-7.2f", st.percentBelowLevel);

    // Both kinds of event; then the two files, written side by side since their rows share the
    // date and the readings.
    r.peEvents = detectPulseRateEvents(w, t);
    for (const Spo2Event &ev : r.peEvents) {
        r.peMarkers.push_back(time[static_cast<size_t>(ev.start)]);
        r.peTotal += time[static_cast<size_t>(ev.end)] - time[static_cast<size_t>(ev.start)];
    }
    r.seEvents = detectDesaturationEvents(w, t);
    int k = 0;
    for (const Spo2Event &ev : r.seEvents) {
        ++k;
        const size_t start = static_cast<size_t>(ev.start);
        r.seMarkers.push_back(time[start]);
        const int effectiveEnd = ev.endNew > 0 ? ev.endNew : ev.end;
        const double duration = time[static_cast<size_t>(effectiveEnd)] - time[start];
        r.seTotal += duration + (time[static_cast<size_t>(effectiveEnd)] - time[static_cast<size_t>(effectiveEnd - 1)]);
        int low = spo2[start];
        int prLo = pr[start];
        int prHi = pr[start];
        for (int j = ev.start; j <= effectiveEnd && j < n; ++j) {
            const int v = spo2[static_cast<size_t>(j)];
            if (v > 0 && v < low)
                low = v;
            const int p = pr[static_cast<size_t>(j)];
            if (p > 0 && p < prLo)
                prLo = p;
            if (p > 0 && p > prHi)
                prHi = p;
        }
        if (t.eventlevel > low)
            ++r.seLevelCount;
        if (prLo > 0 && low > 0) {
            Spo2EventRow row;
            row.eventNo = k;
            row.startTime = time[start];
            row.finishTime = time[static_cast<size_t>(effectiveEnd)];
            row.duration = duration;
            row.onset = spo2[start];
            row.low = low;
            row.prLo = prLo;
            row.prHi = prHi;
            r.rows.push_back(row);
        }
    }

    r.totalDuration = time[static_cast<size_t>(n - 1)] - time[0] + 1.0 / kSecondsPerDay;
    r.analysedDuration = computeAnalysedTime(time.data(), spo2.data(), n);
    r.scoring = scoreDesaturations(time.data(), spo2.data(), n);
    if (r.seCount() > 0 && r.analysedDuration > 0)
        r.odi = static_cast<double>(roundHalfEven(r.seCount() / (r.analysedDuration * 24.0) * 100.0)) / 100.0;

    lb.durationV = durationLabelText(r.totalDuration);
    lb.analysedV = durationLabelText(r.analysedDuration);
    lb.odiVal = QString::asprintf("%10.2f", r.odi).trimmed();
    lb.seCntVal = decimal(r.seCount());
    lb.peCntVal = decimal(r.peCount());
    lb.selevelCntVal = decimal(r.seLevelCount);
    r.thresholds = t;
    r.samples = std::make_shared<const Spo2WindowSamples>(Spo2WindowSamples{std::move(time), std::move(spo2), std::move(pr)});
    return r;
}

Spo2DiagnosticFiles spo2DiagnosticFiles(const Spo2Analysis &r)
{
    Spo2DiagnosticFiles files;
    if (!r.analysed || !r.samples)
        return files;
    const EventThresholds &t = r.thresholds;
    const std::vector<double> &time = r.samples->times;
    const std::vector<int> &spo2 = r.samples->spo2;
    const std::vector<int> &pr = r.samples->pulseRate;
    const int n = static_cast<int>(std::min({time.size(), spo2.size(), pr.size()}));
    // The writers cut the files to what they wrote when they end, before the files are returned.
    {
        ReportWriter pe(files.reportPE, static_cast<qsizetype>(n + 4) * 40);
        ReportWriter se(files.reportSE, static_cast<qsizetype>(n + 4) * 40);
        writeHeader(pe, t, false);
        pe.text(" PeCnt = ");
        pe.number(r.peCount());
        pe.endLine();
        writeHeader(se, t, true);
        se.text(" SeCnt = ");
        se.number(r.seCount());
        se.endLine();
        const MarkIndex peMarks = markIndexFor(r.peEvents, n);
        const MarkIndex seMarks = markIndexFor(r.seEvents, n);
        for (int i = 0; i < n; ++i) {
            const size_t at = static_cast<size_t>(i);
            pe.reserve(kRowRoom);
            const qsizetype rowStart = pe.position();
            pe.sampleDate(time[at]);
            pe.literal(" , ");
            pe.number(spo2[at]);
            pe.literal(" , ");
            pe.number(pr[at]);
            pe.literal(",");
            se.reserve(kRowRoom);
            se.bytes(pe.dataAt(rowStart), pe.position() - rowStart);
            if (i > 1) {
                const int delta = std::abs(pr[at] - pr[at - 1]);
                if (delta >= t.prchange)
                    pe.number(delta);
            }
            if (i > 0 && spo2[at] <= spo2[at - 1] - t.spo2drop)
                se.number(spo2[at] - spo2[at - 1]);
            if (i > 0) {
                writeMarks(pe, peMarks, r.peEvents, i, false);
                writeMarks(se, seMarks, r.seEvents, i, true);
            }
            pe.endLine();
            se.endLine();
        }
        pe.text(" ");
        pe.totalDate(r.peTotal);
        pe.endLine();
        se.text("# ");
        se.totalDate(r.seTotal);
        se.endLine();
    }
    return files;
}

} // namespace mirvale
