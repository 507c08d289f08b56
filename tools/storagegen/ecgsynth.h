#pragma once

#include <QtGlobal>
#include <array>
#include <vector>

namespace mirvale {
namespace storagegen {

// A small deterministic random source (splitmix64): the same seed gives the same storage on
// every platform and standard library.
class Random
{
public:
    explicit Random(quint64 seed) : m_state(seed) {}
    quint64 next();
    double uniform();             // [0, 1)
    double normal();              // mean 0, deviation about 1
    int range(int low, int high); // low .. high inclusive
    bool chance(double percent) { return uniform() * 100.0 < percent; }

private:
    quint64 m_state;
};

enum class BeatKind { Normal, Ventricular, Atrial };

struct SynthBeat
{
    int rSample = 0; // within the page
    BeatKind kind = BeatKind::Normal;
    bool flagged = false; // marked with bits 14 and 15
    quint8 heartRate = 0;
    quint8 st = 0;
    quint8 qrs = 0;
    quint8 resultCode = 0;
};

struct SynthPage
{
    std::vector<double> leadMv[3]; // leads I, II, III in mV (single-lead records use lead II as lead 0)
    std::vector<SynthBeat> beats;  // beats whose R peak lies in this page, in order
    std::array<quint8, 6> trend{}; // heart rate per 5 seconds
    std::array<quint8, 30> spo2{};
    std::array<quint8, 30> pulseRate{};
    quint8 resultCode = 0; // the page's finding: the most frequent beat finding, 0 for none
};

// Synthetic ECG at 150 samples per second: P-QRS-T beats at a heart rate that drifts and
// changes now and then, premature ventricular beats (flagged) and atrial beats, baseline
// wander and a little noise; an SpO2 trace with desaturations and a pulse rate that follows
// the heart rate. Pages follow one another without a seam.
class EcgSynth
{
public:
    struct Params
    {
        quint64 seed = 1;
        int heartRate = 72;
        int leads = 1;
        double ventricularPercent = 4.0;
        double atrialPercent = 2.0;
    };
    explicit EcgSynth(const Params &params);

    SynthPage nextPage(int samples);

private:
    struct Beat
    {
        qint64 r;
        BeatKind kind;
        int rrSamples;
    };
    void scheduleUntil(qint64 sample);
    double rateAt(qint64 sample) const;
    int spo2At(qint64 second);

    Params m_params;
    Random m_random;
    qint64 m_pageStart = 0;
    std::vector<Beat> m_beats; // scheduled beats not yet behind the current page
    qint64 m_nextR = 0;
    qint64 m_lastR = -1;
    BeatKind m_pendingKind = BeatKind::Normal;
    double m_rateStep = 0; // changes of the heart rate every two minutes
    qint64 m_nextRateChange = 0;
    qint64 m_desatStart = -1;
    int m_desatDepth = 0;
    qint64 m_nextDesat = 0;
    double m_wanderPhase = 0;
};

} // namespace storagegen
} // namespace mirvale
