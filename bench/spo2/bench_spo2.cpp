// Event detection over the longest SpO2 record a storage can hold: 3,600 pages of 30 one-second
// SpO2 and pulse-rate readings (108,000 samples), the whole record as the visible window.
// The series has a desaturation every few minutes, pulse-rate changes, short dropouts of the
// sensor and a few longer gaps. Prints the median and fastest of the runs, the event counts and
// the size of the two diagnostic files; the goal is 10 ms per run.
//
// Usage: bench_spo2 [runs]
#include "spo2/eventthresholds.h"
#include "spo2/spo2analysis.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>

using namespace mirvale;

namespace {

Spo2Series longRecord()
{
    constexpr int kSamples = 3600 * 30;
    Spo2Series s;
    s.times.reserve(kSamples);
    s.spo2.reserve(kSamples);
    s.pulseRate.reserve(kSamples);
    std::mt19937 random(2024);
    std::uniform_int_distribution<int> noise(-1, 1);
    const double t0 = 46095.0 + 22.0 / 24.0; // 14 March 2026 22:00
    for (int i = 0; i < kSamples; ++i) {
        s.times.push_back(t0 + i / 86400.0);
        int spo2 = 96 + noise(random);
        int pr = 68 + noise(random);
        const int inCycle = i % 240; // a desaturation every four minutes
        if (inCycle >= 100 && inCycle < 130)
            spo2 = 87 + noise(random);
        const int prCycle = i % 420; // a pulse-rate change every seven minutes
        if (prCycle >= 200 && prCycle < 240)
            pr = 84 + noise(random);
        if (i % 3000 < 5) // short sensor dropouts
            spo2 = pr = 0;
        if (i % 30000 >= 29000 && i % 30000 < 29120) // a two-minute gap now and then
            spo2 = pr = 0;
        s.spo2.push_back(spo2);
        s.pulseRate.push_back(pr);
    }
    return s;
}

// Processor time of this thread, so that a loaded machine shows less in the figure.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const Spo2Series series = longRecord();
    const EventThresholds thresholds = missingKeyEventThresholds();
    std::vector<double> ms;
    std::vector<double> cpu;
    Spo2Analysis last;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        const double cpuStart = threadCpuMs();
        timer.start();
        last = analyseSpo2Events(series, series.times.front(), series.times.back() + 1.0 / 86400.0, thresholds);
        ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        cpu.push_back(threadCpuMs() - cpuStart);
    }
    // The diagnostic files are formatted apart from the analysis, off the window thread.
    std::vector<double> formatMs;
    Spo2DiagnosticFiles files;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        files = spo2DiagnosticFiles(last);
        formatMs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    std::sort(formatMs.begin(), formatMs.end());
    std::printf("samples: %zu\n", series.times.size());
    std::printf("SE events: %d, PE events: %d, ODI: %s\n", last.seCount(), last.peCount(),
                qPrintable(last.labels.odiVal));
    std::printf("reportSE.csv: %lld bytes, reportPE.csv: %lld bytes, formatted in %.2f ms (median, writer thread)\n",
                static_cast<long long>(files.reportSE.size()), static_cast<long long>(files.reportPE.size()),
                formatMs[formatMs.size() / 2]);
    std::printf("AnalyseSpo2Events: median %.2f ms, fastest %.2f ms over %d runs (goal 10 ms)\n", ms[ms.size() / 2],
                ms.front(), runs);
    std::printf("processor time: median %.2f ms, fastest %.2f ms\n", cpu[cpu.size() / 2], cpu.front());
    return 0;
}
