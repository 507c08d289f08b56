#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <vector>

namespace mirvale {

// Decides what of a live stream goes into its segment files: the recorder's samples, in order,
// and fill (zero sample words, "no signal") only for time the recorder did not deliver. The
// live display shows every pause as it happens; the segment keeps fill only when the clock
// says samples are missing for good. Data that is merely late and then arrives in a burst
// leaves no fill; a real pause of the recorder is filled as long as it lasted.
//
// The clock is anchored at the first samples (their duration before their arrival) and moves
// earlier whenever more samples arrive than the elapsed time accounts for, so the deficit (what
// the elapsed time calls for beyond the samples received and the fill kept) is never negative.
// When data arrives with a deficit of at least one fill unit, the fill is not written at once:
// the samples are held and every further arrival lowers the candidate fill to its own deficit;
// the fill is kept (in whole fill units, before the held samples) once the deficit has stayed
// for kSettleMs, when a new pause begins, or when the stream ends. No I/O: time is passed in.
class LiveFillClock
{
public:
    static constexpr int kSamplesPerSecond = 150;
    static constexpr int kFillUnitSamples = 25; // 50 bytes, what the gap timer adds per step
    static constexpr qint64 kSettleMs = 5000;   // longer than a burst of late data takes to arrive

    // In stream order: either fill (fillSamples > 0, bytes empty) or the recorder's sample bytes.
    struct Piece
    {
        int fillSamples = 0;
        QByteArray bytes;
    };

    // A new stream: nothing received, nothing anchored.
    void start();
    // Sample bytes (two a sample) that arrived at nowMs. Returns what can be written now.
    std::vector<Piece> samples(const QByteArray &bytes, qint64 nowMs);
    // Keeps a pending fill whose deficit has stayed long enough.
    std::vector<Piece> advance(qint64 nowMs);
    // The stream ends: a pending fill is kept as measured and the held samples are released.
    std::vector<Piece> finish();

    bool holding() const { return m_pending; }
    qint64 samplesReceived() const { return m_received; }
    qint64 fillKept() const { return m_filled; }

private:
    qint64 deficit(qint64 nowMs) const; // in samples
    std::vector<Piece> release(bool keepFill);

    bool m_anchored = false;
    qint64 m_anchorMs = 0; // the stream's time zero on the receiving clock
    qint64 m_received = 0; // samples received
    qint64 m_filled = 0;   // fill samples kept
    bool m_pending = false;
    qint64 m_pendingSinceMs = 0;
    qint64 m_candidate = 0; // the smallest deficit seen since the pending fill began
    QByteArray m_held;
};

} // namespace mirvale
