/*
 * Paces a live stream of 2-byte samples against elapsed time and inserts fill for gaps. samples()
 * anchors the clock on the first block, then compares the samples received and filled with those
 * the elapsed time calls for. A block that arrives after a gap of at least one fill unit is held,
 * with the gap kept as a candidate. A later block, advance() after kSettleMs, or finish() releases
 * the held bytes, preceded by the candidate rounded down to whole fill units as a fill piece.
 */
#include "wireless/livefillclock.h"

namespace mirvale {

void LiveFillClock::start()
{
    *this = LiveFillClock();
}

qint64 LiveFillClock::deficit(qint64 nowMs) const
{
    // The samples the elapsed time calls for, minus those received and filled. It is positive when
    // data is missing and negative when more has arrived than the time allows.
    return (nowMs - m_anchorMs) * kSamplesPerSecond / 1000 - m_received - m_filled;
}

std::vector<LiveFillClock::Piece> LiveFillClock::release(bool keepFill)
{
    std::vector<Piece> out;
    if (!m_pending)
        return out;
    // Only whole fill units are filled: for example, a candidate of 2.5 units gives 2 units of
    // fill, and the rest is not filled.
    const qint64 units = keepFill ? qMax<qint64>(0, m_candidate) / kFillUnitSamples : 0;
    if (units > 0) {
        m_filled += units * kFillUnitSamples;
        // A fill piece carries a sample count and no bytes, while a data piece carries a count of
        // 0 and the bytes.
        out.push_back({static_cast<int>(units * kFillUnitSamples), {}});
    }
    if (!m_held.isEmpty())
        out.push_back({0, m_held});
    m_held.clear();
    m_pending = false;
    m_candidate = 0;
    return out;
}

std::vector<LiveFillClock::Piece> LiveFillClock::samples(const QByteArray &bytes, qint64 nowMs)
{
    std::vector<Piece> out;
    if (bytes.isEmpty())
        return out;
    const qint64 count = bytes.size() / 2;
    if (!m_anchored) {
        m_anchored = true;
        // The anchor is set back by the first block's duration, so that block counts as on time
        // and the deficit starts at zero.
        m_anchorMs = nowMs - count * 1000 / kSamplesPerSecond;
        m_received = count;
        out.push_back({0, bytes});
        return out;
    }
    m_received += count;
    qint64 d = deficit(nowMs);
    if (d < 0) {
        // More samples than the elapsed time accounts for: the stream began earlier.
        m_anchorMs -= ((-d) * 1000 + kSamplesPerSecond - 1) / kSamplesPerSecond;
        d = qMax<qint64>(0, deficit(nowMs));
    }
    if (m_pending) {
        if (d >= m_candidate + kFillUnitSamples) {
            // A new pause after some of the held samples: the first one is settled as it is.
            out = release(true);
            d = qMax<qint64>(0, deficit(nowMs));
        } else {
            m_held += bytes;
            // The candidate only shrinks. Later data that closes the gap lowers it, and below one
            // unit the held bytes are released without any fill.
            m_candidate = qMin(m_candidate, d);
            if (m_candidate < kFillUnitSamples)
                out = release(false);
            return out;
        }
    }
    // A deficit of one fill unit or more starts a pause, and the block is held instead of being
    // passed on.
    if (d >= kFillUnitSamples) {
        m_pending = true;
        m_pendingSinceMs = nowMs;
        m_candidate = d;
        m_held = bytes;
        return out;
    }
    out.push_back({0, bytes});
    return out;
}

std::vector<LiveFillClock::Piece> LiveFillClock::advance(qint64 nowMs)
{
    if (m_pending && nowMs - m_pendingSinceMs >= kSettleMs)
        return release(true);
    return {};
}

std::vector<LiveFillClock::Piece> LiveFillClock::finish()
{
    return release(true);
}

} // namespace mirvale
