// Export of the longest record a storage can hold: 3600 single-lead pages (30 hours) and a
// three-lead record of the same length. Prints the median time of EDF+ and SCP-ECG exports and
// the peak memory of the process (ru_maxrss); the exports stream page by page, so the peak
// stays near the program's own size whatever the record's length.
//
// Usage: bench_export [runs]
#include "export/recordexport.h"
#include "import/pageblock.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

using namespace mirvale;

namespace {

long peakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// User and system time of the process so far, in ms: on a busy machine the wall time also
// counts the time other processes had the processor.
double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval &t) { return static_cast<double>(t.tv_sec) * 1000 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Writes the record file block by block: a sine wave with an R mark every 120 samples.
bool writeRecord(const QString &path, int mode, int pages)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const int stride = isThreeLeadMode(mode) ? 3 : 1;
    for (int k = 0; k < pages; ++k) {
        PageBlock page = PageBlock::forMode(mode);
        page.header.mode = static_cast<quint8>(mode);
        page.header.family = kFamilyTypeD;
        page.header.heartRate = 75;
        for (int i = 0; i < kSamplesPerPage * stride; ++i) {
            quint16 word = static_cast<quint16>(512 + (i * 37 + k) % 300 - 150);
            if (i % (120 * stride) == 0)
                word |= kRWaveBit;
            page.samples[2 * i] = static_cast<char>(word & 0xFF);
            page.samples[2 * i + 1] = static_cast<char>(word >> 8);
        }
        if (file.write(encodePageBlock(page)) != blockSizeForMode(mode))
            return false;
    }
    return file.flush();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QTemporaryDir tmp;
    const int pages = 3600;
    std::printf("export of a %d-page record (%d s), median of %d runs\n", pages, pages * 30, runs);
    for (const int mode : {5, 3}) {
        const QString recordFile = tmp.filePath(QStringLiteral("record%1.dat").arg(mode));
        if (!writeRecord(recordFile, mode, pages)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(recordFile));
            return 1;
        }
        ExportSource source;
        source.recordFile = recordFile;
        source.record.CureNo = mode;
        source.record.Mode = mode;
        source.record.DeviceType = kFamilyTypeD;
        source.record.StarTime = QDateTime(QDate(2026, 1, 5), QTime(8, 0, 0));
        source.record.CLTime = pages * 30;
        source.record.TFileName = QStringLiteral("20260105-%1").arg(mode);
        source.patient.caseId = QStringLiteral("BENCH");
        source.patient.name = QStringLiteral("Bench");
        for (const ExportFormat format : {ExportFormat::Edf, ExportFormat::Scp}) {
            const QString out = tmp.filePath(QStringLiteral("out"));
            std::vector<double> ms;
            std::vector<double> cpu;
            qint64 bytes = 0;
            int files = 0;
            for (int r = 0; r < runs; ++r) {
                QDir(out).removeRecursively();
                QDir().mkpath(out);
                ExportOptions options;
                options.format = format;
                QElapsedTimer timer;
                const double cpuStart = cpuMs();
                timer.start();
                const auto written = exportRecord(source, out, options);
                ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
                cpu.push_back(cpuMs() - cpuStart);
                if (!written) {
                    std::fprintf(stderr, "%s\n", qPrintable(written.error().message));
                    return 1;
                }
                files = static_cast<int>(written->size());
                bytes = 0;
                for (const QString &p : *written)
                    bytes += QFileInfo(p).size();
            }
            std::printf(
                "mode %d %-4s %8.1f ms (%6.1f ms processor)  %4d file(s)  %7.1f MB written  peak memory %ld MB\n", mode,
                format == ExportFormat::Edf ? "EDF+" : "SCP", median(ms), median(cpu), files,
                static_cast<double>(bytes) / 1e6, peakKb() / 1024);
        }
    }
    return 0;
}
