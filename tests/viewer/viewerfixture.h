#pragma once

// Record files made page by page for the viewer tests: a clean synthetic ECG with beats at
// chosen samples, their result entries, and a program directory with the record's row.
#include "import/pageblock.h"
#include "shell/shellfixture.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <array>
#include <cmath>
#include <vector>

namespace mirvale::test {

struct BeatPlan
{
    int sample = 0;
    quint8 code = 0;
    bool flagged = false;
    quint8 heartRate = 72;
    quint8 st = 50;
    quint8 qrs = 9;
};

struct PagePlan
{
    std::vector<BeatPlan> beats;
    quint8 heartRate = 72;
    quint8 leadCode = 0;
    int family = 13;
    QString version = QStringLiteral("2.21");
    // Trend bytes of the header: heart rate every 5 s, SpO2 and pulse rate every second.
    std::array<quint8, 6> trend{};
    std::array<quint8, 30> spo2{};
    std::array<quint8, 30> pulseRate{};
};

// The value of the synthetic trace at sample s of a page whose R waves are at `beats`:
// baseline 512 with a 1 mV R spike (up 100 counts) around each beat and a small T wave.
inline int syntheticValue(int s, const std::vector<BeatPlan> &beats, int lead = 0)
{
    double v = 512;
    for (const BeatPlan &b : beats) {
        const int d = s - b.sample;
        if (d >= -4 && d <= 4)
            v += (100 - 20 * lead) * (1.0 - std::abs(d) / 5.0);
        if (d >= 30 && d <= 60)
            v += 20 * std::sin((d - 30) * M_PI / 30.0);
    }
    return std::clamp(static_cast<int>(std::lround(v)), 0, 1023);
}

inline QByteArray makePage(int mode, const QDateTime &start, const PagePlan &plan)
{
    PageBlock block = PageBlock::forMode(mode);
    block.header.setDateTime(start);
    block.header.heartRate = plan.heartRate;
    block.header.leadCode = plan.leadCode;
    block.header.family = static_cast<quint8>(plan.family);
    block.header.mode = static_cast<quint8>(mode);
    block.header.setVersionText(plan.version);
    block.header.trend = plan.trend;
    block.header.spo2 = plan.spo2;
    block.header.pulseRate = plan.pulseRate;
    block.header.spo2Flag = plan.spo2[0] != 0 ? 1 : 0;
    const bool three = isThreeLeadMode(mode);
    const int step = three ? 6 : 2;
    for (int s = 0; s < kSamplesPerPage; ++s) {
        for (int l = 0; l < (three ? 3 : 1); ++l) {
            quint16 word = static_cast<quint16>(syntheticValue(s, plan.beats, l));
            if (l == 0)
                for (const BeatPlan &b : plan.beats)
                    if (b.sample == s)
                        word |= b.flagged ? (kRWaveBit | kFlaggedBit) : kRWaveBit;
            block.samples[s * step + 2 * l] = static_cast<char>(word & 0xFF);
            block.samples[s * step + 2 * l + 1] = static_cast<char>(word >> 8);
        }
    }
    for (size_t b = 0; b < plan.beats.size() && b < 128; ++b) {
        block.beatResults[4 * b] = plan.beats[b].heartRate;
        block.beatResults[4 * b + 1] = plan.beats[b].st;
        block.beatResults[4 * b + 2] = plan.beats[b].qrs;
        block.beatResults[4 * b + 3] = plan.beats[b].code;
    }
    return encodePageBlock(block);
}

// Regular beats every `interval` samples starting at `first`, all with code 0.
inline std::vector<BeatPlan> regularBeats(int first, int interval)
{
    std::vector<BeatPlan> beats;
    for (int s = first; s < kSamplesPerPage; s += interval)
        beats.push_back({s});
    return beats;
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace mirvale::test
