/*
 * Produces a continuous synthetic ECG one page at a time. nextPage first has scheduleUntil place
 * beats a little past the page end, then sums baseline wander, noise and each beat's precomputed
 * template into every lead, and fills per-beat measurements, a heart-rate trend, SpO2 and pulse
 * rate. All randomness comes from one splitmix64 Random seeded from Params, so the same seed and
 * the same sequence of page sizes give the same output. Beats whose template still reaches past a
 * page are kept in m_beats for the next call, so pages join without a seam.
 */
#include "storagegen/ecgsynth.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace mirvale {
namespace storagegen {
namespace {

constexpr double kRate = 150.0; // samples per second
// A template covers offsets -kBefore..kAfter around the R peak and is stored at index offset +
// kBefore, so 161 values per kind.
constexpr int kBefore = 60;     // template span before the R peak (0.4 s)
constexpr int kAfter = 100;     // and after it (0.67 s)
constexpr double kPi = 3.14159265358979323846;

double gauss(double x, double sigma)
{
    // Unnormalised Gaussian bump: 1 at x = 0 and about 0.61 at x = sigma.
    return std::exp(-x * x / (2 * sigma * sigma));
}

// Lead II shape of a beat at offset o samples from its R peak, in mV.
double beatShape(BeatKind kind, int o)
{
    // Each term is a bump at a time offset in seconds. A normal beat has P at -0.18 s, Q, R at 0,
    // S and T at +0.30 s. The atrial beat has an earlier, inverted P, and the ventricular beat a
    // broad R and an inverted T.
    const double t = o / kRate;
    switch (kind) {
    case BeatKind::Normal:
        return 0.15 * gauss(t + 0.18, 0.022) - 0.12 * gauss(t + 0.028, 0.009) + 1.25 * gauss(t, 0.011) -
               0.30 * gauss(t - 0.03, 0.011) + 0.32 * gauss(t - 0.30, 0.05);
    case BeatKind::Atrial:
        return -0.08 * gauss(t + 0.14, 0.02) - 0.12 * gauss(t + 0.028, 0.009) + 1.15 * gauss(t, 0.011) -
               0.28 * gauss(t - 0.03, 0.011) + 0.28 * gauss(t - 0.28, 0.05);
    case BeatKind::Ventricular:
        return 1.6 * gauss(t, 0.03) - 0.6 * gauss(t - 0.07, 0.03) - 0.45 * gauss(t - 0.32, 0.07);
    }
    return 0;
}

struct Templates
{
    // Indexed [kind][offset + kBefore], where kind is the BeatKind's underlying value, so the enum
    // order Normal, Ventricular, Atrial fixes the rows.
    double shape[3][kBefore + kAfter + 1];
    Templates()
    {
        for (int k = 0; k < 3; ++k)
            for (int o = -kBefore; o <= kAfter; ++o)
                shape[k][o + kBefore] = beatShape(static_cast<BeatKind>(k), o);
    }
};

const Templates &templates()
{
    // Built once on first use; C++ makes the initialisation of a function-local static
    // thread-safe.
    static const Templates t;
    return t;
}

quint8 clampByte(double v)
{
    // Rounds to nearest, then clamps, so 300.4 gives 255 and -2.6 gives 0.
    return static_cast<quint8>(std::clamp<long>(std::lround(v), 0, 255));
}

quint8 resultCodeOf(BeatKind kind)
{
    switch (kind) {
    case BeatKind::Normal:
        return 0;
    case BeatKind::Atrial:
        return 1;
    case BeatKind::Ventricular:
        return 3;
    }
    return 0;
}

} // namespace

quint64 Random::next()
{
    quint64 z = (m_state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

double Random::uniform()
{
    // The top 53 bits are scaled by 2^-53, which gives [0, 1) with full double precision.
    return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0);
}

double Random::normal()
{
    // Twelve uniforms sum to mean 6 and variance 1, so subtracting 6 gives an approximate standard
    // normal bounded to ±6.
    double sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += uniform();
    return sum - 6.0;
}

int Random::range(int low, int high)
{
    if (high <= low)
        return low;
    return low + static_cast<int>(next() % static_cast<quint64>(high - low + 1));
}

// The draws happen in a fixed order: first R peak 20..100 samples in, first rate change after
// 60..180 s, first desaturation at second 20..90.
EcgSynth::EcgSynth(const Params &params) : m_params(params), m_random(params.seed * 7919 + 17)
{
    m_nextR = m_random.range(20, 100);
    m_nextRateChange = static_cast<qint64>(kRate * m_random.range(60, 180));
    m_nextDesat = static_cast<qint64>(m_random.range(20, 90));
    m_wanderPhase = m_random.uniform() * 2 * kPi;
}

double EcgSynth::rateAt(qint64 sample) const
{
    // Base rate plus the random step plus a 5 bpm sine with a 170 s period, clamped to 40..180;
    // for example 72 with step 0 at t = 42.5 s gives 77.
    const double t = sample / kRate;
    return std::clamp(m_params.heartRate + m_rateStep + 5.0 * std::sin(2 * kPi * t / 170.0), 40.0, 180.0);
}

void EcgSynth::scheduleUntil(qint64 sample)
{
    // Appends beats until the next R peak lies past `sample`. A beat's kind was already chosen
    // when the beat before it was scheduled, through m_pendingKind.
    while (m_nextR <= sample) {
        if (m_nextR >= m_nextRateChange) {
            m_rateStep = std::clamp(m_rateStep + m_random.range(-12, 12), -25.0, 30.0);
            m_nextRateChange = m_nextR + static_cast<qint64>(kRate * m_random.range(60, 180));
        }
        // The nominal RR interval in samples with 2.5 % jitter; at 72 bpm this is 150 * 60 / 72 =
        // 125.
        const int nominal =
            static_cast<int>(std::lround(kRate * 60.0 / rateAt(m_nextR) * (1.0 + 0.025 * m_random.normal())));
        const qint64 r = m_nextR;
        const BeatKind kind = m_pendingKind;
        m_pendingKind = BeatKind::Normal;
        // The first beat has no predecessor and takes the nominal interval as its previous RR.
        const int prevRr = m_lastR < 0 ? nominal : static_cast<int>(r - m_lastR);
        m_beats.push_back(Beat{r, kind, prevRr});
        m_lastR = r;
        // A ventricular beat is followed by a compensatory pause; after a normal beat the next
        // one may come early as an ectopic beat.
        int rr = kind == BeatKind::Ventricular ? static_cast<int>(nominal * 1.3) : nominal;
        if (kind == BeatKind::Normal) {
            if (m_random.chance(m_params.ventricularPercent)) {
                m_pendingKind = BeatKind::Ventricular;
                rr = static_cast<int>(nominal * 0.7);
            } else if (m_random.chance(m_params.atrialPercent)) {
                m_pendingKind = BeatKind::Atrial;
                rr = static_cast<int>(nominal * 0.75);
            }
        }
        // With nominal 125, a ventricular beat is followed after 162 samples, and an ectopic beat
        // comes after 87 (ventricular) or 93 (atrial). The floor of 40 samples keeps peaks at
        // least 0.27 s apart.
        m_nextR = r + std::max(40, rr);
    }
}

int EcgSynth::spo2At(qint64 second)
{
    // Stateful: a desaturation starts only when none is running, so the seconds must be passed in
    // nondecreasing order, as nextPage does.
    if (m_desatStart < 0 && second >= m_nextDesat) {
        m_desatStart = second;
        m_desatDepth = m_random.range(5, 11);
    }
    double value = 97.0 + 0.6 * std::sin(second / 23.0);
    if (m_desatStart >= 0) {
        // The value ramps down over 15 s, holds for 12 s and recovers over 13 s. With depth 8 at t
        // = 7 it lies 3.73 below the baseline.
        const qint64 t = second - m_desatStart;
        if (t < 15)
            value -= m_desatDepth * t / 15.0;
        else if (t < 27)
            value -= m_desatDepth;
        else if (t < 40)
            value -= m_desatDepth * (40 - t) / 13.0;
        else {
            // After 40 s the episode ends and the next one is scheduled 90..300 s later.
            m_desatStart = -1;
            m_nextDesat = second + m_random.range(90, 300);
        }
    }
    return std::clamp(static_cast<int>(std::lround(value)), 70, 100);
}

SynthPage EcgSynth::nextPage(int samples)
{
    SynthPage page;
    const qint64 start = m_pageStart;
    const qint64 end = start + samples;
    // Scheduling kBefore samples past the end ensures that a beat whose P wave begins inside this
    // page is already known.
    scheduleUntil(end + kBefore);
    const Templates &tpl = templates();
    // Any lead count other than 3 yields a single lead.
    const int leads = m_params.leads == 3 ? 3 : 1;
    for (int l = 0; l < leads; ++l)
        page.leadMv[l].assign(static_cast<size_t>(samples), 0.0);

    for (int i = 0; i < samples; ++i) {
        const double t = (start + i) / kRate;
        const double wander =
            0.10 * std::sin(2 * kPi * 0.21 * t + m_wanderPhase) + 0.05 * std::sin(2 * kPi * 0.047 * t);
        // The wander and the noise are drawn once per sample and shared by all leads.
        const double noise = 0.008 * m_random.normal();
        for (int l = 0; l < leads; ++l)
            page.leadMv[l][static_cast<size_t>(i)] = wander + noise;
    }
    // Lead weights of the beat shape: single lead uses lead II; three-lead I, II, III = II - I.
    const double weights[3] = {leads == 3 ? 0.6 : 1.0, 1.0, 0.4};
    std::map<quint8, int> findings;
    // Each kept beat adds its weighted template to every lead. Lead III's weight 0.4 equals II's
    // 1.0 minus I's 0.6.
    for (const Beat &b : m_beats) {
        // Limits the template span to the samples inside this page.
        for (qint64 s = std::max(start, b.r - kBefore); s <= std::min(end - 1, b.r + kAfter); ++s) {
            const double v = tpl.shape[static_cast<int>(b.kind)][s - b.r + kBefore];
            for (int l = 0; l < leads; ++l)
                page.leadMv[l][static_cast<size_t>(s - start)] += weights[l] * v;
        }
        if (b.r < start || b.r >= end)
            continue;
        SynthBeat beat;
        beat.rSample = static_cast<int>(b.r - start);
        beat.kind = b.kind;
        beat.flagged = b.kind == BeatKind::Ventricular;
        // Rate from the preceding RR interval, for example 125 samples gives 72.
        beat.heartRate = clampByte(kRate * 60.0 / std::max(1, b.rrSamples));
        beat.st = clampByte(128 + 3 * m_random.normal());
        beat.qrs = clampByte((b.kind == BeatKind::Ventricular ? 150 : 88) + 6 * m_random.normal());
        beat.resultCode = resultCodeOf(b.kind);
        if (beat.resultCode)
            ++findings[beat.resultCode];
        page.beats.push_back(beat);
    }
    // Ties go to the lower code, because the map is ordered ascending and max_element returns the
    // first maximum.
    if (!findings.empty())
        page.resultCode = std::max_element(findings.begin(), findings.end(), [](const auto &a, const auto &b) {
                              return a.second < b.second;
                          })->first;

    // The trend and SpO2 always describe 30 s from the page start, whatever `samples` is. Trend
    // entry k is the rate at the middle of block k, for example sample 375 (2.5 s) for k = 0.
    for (int k = 0; k < 6; ++k)
        page.trend[static_cast<size_t>(k)] = clampByte(rateAt(start + static_cast<qint64>((k + 0.5) * 5 * kRate)));
    for (int s = 0; s < 30; ++s) {
        // Integer seconds since the recording start, so a page starting at sample 4500 begins at
        // second 30.
        const qint64 second = start / static_cast<qint64>(kRate) + s;
        page.spo2[static_cast<size_t>(s)] = static_cast<quint8>(spo2At(second));
        page.pulseRate[static_cast<size_t>(s)] =
            clampByte(rateAt(start + static_cast<qint64>(s * kRate)) + m_random.normal());
    }
    // Keep the beats that still reach into the next page.
    m_beats.erase(std::remove_if(m_beats.begin(), m_beats.end(), [end](const Beat &b) { return b.r + kAfter < end; }),
                  m_beats.end());
    // The next page continues exactly where this one ended.
    m_pageStart = end;
    return page;
}

} // namespace storagegen
} // namespace mirvale
