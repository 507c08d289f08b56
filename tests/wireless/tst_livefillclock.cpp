// The fill rule of live streams: the recorder's samples in order, fill only for time the
// recorder did not deliver, whatever the delivery timing.
#include "wireless/livefillclock.h"

#include <QtTest>
#include <algorithm>
#include <cmath>
#include <numeric>

using mirvale::LiveFillClock;

namespace {

// Holds and pauses share this shape: atSecond is the point in recorder time where it begins, and
// ms is how long it lasts.
struct Hold
{
    double atSecond;
    int ms;
};
using Holds = QList<Hold>;

// A fill run in the output: where it starts (in stream samples, fill included) and its length.
struct Run
{
    qint64 at;
    qint64 samples;
};
using Runs = QList<Run>;

// Sample values are 16-bit little-endian and come from the absolute sample index, so a lost,
// repeated or reordered sample changes the bytes. For example, index 3999 gives 4000 and index
// 4000 gives 1.
QByteArray packetBytes(qint64 first, int samples)
{
    QByteArray bytes(samples * 2, '\0');
    for (int i = 0; i < samples; ++i) {
        const quint16 v = static_cast<quint16>(1 + (first + i) % 4000); // never zero
        bytes[2 * i] = static_cast<char>(v & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(v >> 8);
    }
    return bytes;
}

} // namespace

// These declarations let QList<Hold> and QList<Run> be used as QTest columns.
Q_DECLARE_METATYPE(Holds)
Q_DECLARE_METATYPE(Runs)

class TstLiveFillClock : public QObject
{
    Q_OBJECT

private slots:
    void deliveryTimingAndFill_data();
    void deliveryTimingAndFill();
};

void TstLiveFillClock::deliveryTimingAndFill_data()
{
    QTest::addColumn<double>("seconds");    // stream length
    QTest::addColumn<double>("clockRatio"); // the recorder's seconds per receiver second
    QTest::addColumn<Holds>("holds");       // packets held back, then released together
    QTest::addColumn<Holds>("pauses");      // the recorder sends nothing, its clock goes on
    QTest::addColumn<Runs>("fills");        // expected fill runs

    // The stream runs at 150 samples a second. A pause at t seconds lasting d ms should give a
    // fill of d*150/1000 samples at sample t*150; holds deliver late but miss nothing, so they
    // expect no fill.
    QTest::newRow("steady") << 20.0 << 1.0 << Holds{} << Holds{} << Runs{};
    QTest::newRow("one hold of 1 s") << 20.0 << 1.0 << Holds{{5, 1000}} << Holds{} << Runs{};
    QTest::newRow("holds of 0.5 to 2 s") << 60.0 << 1.0
                                         << Holds{{4, 500}, {11, 2000}, {19.5, 1200}, {30, 800}, {41, 1900}, {52, 600}}
                                         << Holds{} << Runs{};
    QTest::newRow("hold at the very end") << 10.0 << 1.0 << Holds{{8.5, 1500}} << Holds{} << Runs{};
    // 10 s * 150 = 1500, and 4000 ms gives 600 samples of fill.
    QTest::newRow("real pause of 4 s") << 20.0 << 1.0 << Holds{} << Holds{{10, 4000}} << Runs{{1500, 600}};
    // The first pause gives 150 samples at sample 750. The second would start at sample 3000, but
    // the 150 fill samples before it move it to 3150, and it lasts 300 samples.
    QTest::newRow("two real pauses") << 30.0 << 1.0 << Holds{} << Holds{{5, 1000}, {20, 2000}}
                                     << Runs{{750, 150}, {3150, 300}};
    QTest::newRow("pause, then a hold while it settles")
        << 20.0 << 1.0 << Holds{{14.5, 1000}} << Holds{{10, 4000}} << Runs{{1500, 600}};
    QTest::newRow("pause shorter than a fill unit") << 10.0 << 1.0 << Holds{} << Holds{{5, 100}} << Runs{};
    // 9.5 s * 150 = 1425, and the 3000 ms pause gives 450 samples, even though the stream ends
    // while the pause settles.
    QTest::newRow("stream ends while a pause settles")
        << 10.0 << 1.0 << Holds{} << Holds{{9.5, 3000}} << Runs{{1425, 450}};
    QTest::newRow("recorder clock 1% fast") << 30.0 << 0.99 << Holds{{10, 1000}} << Holds{} << Runs{};
    QTest::newRow("recorder clock 0.1% slow, pause")
        << 30.0 << 1.001 << Holds{} << Holds{{15, 2000}} << Runs{{2250, 300}};
}

void TstLiveFillClock::deliveryTimingAndFill()
{
    QFETCH(double, seconds);
    QFETCH(double, clockRatio);
    QFETCH(Holds, holds);
    QFETCH(Holds, pauses);
    QFETCH(Runs, fills);

    // The recorder: a packet of 50 samples every third of a second, a pause shifting the rest.
    constexpr int kPacketSamples = 50;
    constexpr qint64 kLatencyMs = 40;
    // Total sample count. For example, 20 s gives 3000 samples.
    const qint64 total = std::llround(seconds * 150);
    struct Arrival
    {
        qint64 ms;
        qint64 first;
        int samples;
    };
    QList<Arrival> arrivals;
    QByteArray sent;
    double shiftMs = 0;
    Holds pending = pauses;
    // Each pause whose start sample has been reached is applied once and then removed. Its length
    // shifts the due time of every later packet.
    for (qint64 first = 0; first < total; first += kPacketSamples) {
        for (int i = 0; i < pending.size();) {
            if (first >= pending[i].atSecond * 150) {
                shiftMs += pending[i].ms;
                pending.removeAt(i);
            } else {
                ++i;
            }
        }
        const int samples = static_cast<int>(qMin<qint64>(kPacketSamples, total - first));
        // Due time is the end of the packet in recorder milliseconds, scaled by the clock ratio,
        // plus the pause shift. For example, the first packet of 50 samples is due at about 333
        // ms.
        double due = (first + samples) * 1000.0 / 150.0 * clockRatio + shiftMs;
        for (const Hold &h : holds) {
            const double from = h.atSecond * 1000.0;
            // A packet due inside a hold window is delayed to the end of the window, so every
            // packet held there arrives at once.
            if (due >= from && due < from + h.ms)
                due = from + h.ms;
        }
        // The added 40 ms of latency and 1000 ms offset place every arrival after the receiver's
        // first tick time of 1000.
        arrivals.push_back({std::llround(due) + kLatencyMs + 1000, first, samples});
        sent += packetBytes(first, samples);
    }
    // stable_sort keeps packets in sending order when they arrive at the same time, which held
    // packets do.
    std::stable_sort(arrivals.begin(), arrivals.end(), [](const Arrival &a, const Arrival &b) { return a.ms < b.ms; });

    // The receiver: reads as the packets come, the timers every 167 ms in between.
    LiveFillClock clock;
    clock.start();
    QByteArray kept;
    Runs runs;
    qint64 position = 0;
    // position counts output samples, fill included, so a run's start can be compared with the
    // expected sample positions. Fill pieces must carry no bytes and cover whole fill units.
    auto take = [&](const std::vector<LiveFillClock::Piece> &pieces) {
        for (const auto &piece : pieces) {
            if (piece.fillSamples > 0) {
                QVERIFY(piece.bytes.isEmpty());
                QVERIFY(piece.fillSamples % LiveFillClock::kFillUnitSamples == 0);
                runs.push_back({position, piece.fillSamples});
                position += piece.fillSamples;
            } else {
                kept += piece.bytes;
                position += piece.bytes.size() / 2;
            }
        }
    };
    qint64 tick = 1000;
    for (const Arrival &a : arrivals) {
        // Fires every 167 ms timer tick that falls before the next arrival, so fill can be decided
        // between packets.
        while (tick + 167 <= a.ms) {
            tick += 167;
            take(clock.advance(tick));
        }
        take(clock.samples(packetBytes(a.first, a.samples), a.ms));
    }
    // One more timer tick and finish() flush whatever the clock still holds.
    take(clock.advance(tick + 167));
    take(clock.finish());

    // Every sent sample must come out once and in order, and the clock must have counted exactly
    // the total sent.
    QCOMPARE(kept.size(), sent.size());
    QVERIFY(kept == sent); // every sample, in order
    QCOMPARE(clock.samplesReceived(), total);
    QCOMPARE(runs.size(), fills.size());
    for (int i = 0; i < fills.size(); ++i) {
        // Each run's position and length may differ from the expected value by up to one fill
        // unit.
        QVERIFY2(qAbs(runs[i].at - fills[i].at) <= LiveFillClock::kFillUnitSamples,
                 qPrintable(QStringLiteral("run %1 at %2").arg(i).arg(runs[i].at)));
        QVERIFY2(qAbs(runs[i].samples - fills[i].samples) <= LiveFillClock::kFillUnitSamples,
                 qPrintable(QStringLiteral("run %1 of %2 samples").arg(i).arg(runs[i].samples)));
    }
    // fillKept must equal the sum of the fill runs handed out.
    QCOMPARE(clock.fillKept(), std::accumulate(runs.begin(), runs.end(), qint64(0),
                                               [](qint64 s, const Run &r) { return s + r.samples; }));
}

QTEST_GUILESS_MAIN(TstLiveFillClock)
#include "tst_livefillclock.moc"
