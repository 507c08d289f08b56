// Reports of a 120-page record (a type D single-lead continuous record with SpO2, one hour):
// opening it as the viewer does, preparing and writing the waveform page report to PDF, the
// same for the all-pages report, and a page of each painted as the preview paints it at 100 %.
// Prints medians of wall-clock and CPU time and the peak memory of the process (ru_maxrss).
//
// Usage: bench_reports [runs] [pages]
#include "common/fileutil.h"
#include "import/pageblock.h"
#include "reports/reportpages.h"
#include "reports/reportsource.h"
#include "settings/languagepack.h"
#include "store/datamodule.h"
#include "store/schema.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

using namespace mirvale;

namespace {

// ru_maxrss is a high-water mark in kilobytes on Linux; it never falls, so a later reading can
// only equal or exceed an earlier one.
long peakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Counts only the calling thread's processor time, so work done on other threads is left out of
// the CPU figures.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The vector is a copy, so sorting it leaves the caller's order; for an even count it takes the
// upper middle ({1,2,3,4} gives 3), and an empty vector gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A page with a beat every 0.8 s, a finding on every 9th beat; SpO2 dipping once a page.
QByteArray page(int k, const QDateTime &start)
{
    PageBlock b = PageBlock::forMode(5);
    // Each page starts 30 s after the one before: page k begins start + 30·k seconds.
    b.header.setDateTime(start.addSecs(30LL * k));
    b.header.heartRate = 75;
    b.header.family = 13;
    b.header.mode = 5;
    b.header.spo2Flag = 1;
    b.header.setVersionText(QStringLiteral("2.3"));
    for (int i = 0; i < 6; ++i)
        b.header.trend[static_cast<size_t>(i)] = static_cast<quint8>(70 + (k + i) % 9);
    for (int i = 0; i < 30; ++i) {
        // On even pages readings 10 to 21 (twelve of them) are 88 and the rest 97; odd pages hold
        // 97 throughout.
        b.header.spo2[static_cast<size_t>(i)] = (k % 2 == 0 && i >= 10 && i < 22) ? 88 : 97;
        b.header.pulseRate[static_cast<size_t>(i)] = 72;
    }
    int beat = 0;
    for (int s = 0; s < kSamplesPerPage; ++s) {
        // A beat falls where d is 0, every 120 samples, shifted by 17 samples per page; its spike
        // rises 100, 80, 60, 40, 20 above the 512 baseline over five samples, plus a sine of
        // amplitude 15.
        const int d = (s + k * 17) % 120;
        const int v = 512 + (d < 5 ? 100 - 20 * d : 0) + static_cast<int>(15 * std::sin(s * 0.05));
        quint16 word = static_cast<quint16>(v);
        // At most 128 beats per page are marked; a later zero of d would get neither the R-wave
        // bit nor a result.
        if (d == 0 && beat < 128) {
            // n numbers the beats across pages; each n divisible by 9 gets a code from 1 to 20 (n
            // = 18 gives 1 + 2 = 3), every other beat gets 0.
            const int n = k * 40 + beat;
            word |= kRWaveBit;
            b.beatResults[4 * beat] = 75;
            b.beatResults[4 * beat + 3] = static_cast<quint8>(n % 9 == 0 ? 1 + (n / 9) % 20 : 0);
            ++beat;
        }
        // Samples are stored low byte first: 612 is written as 0x64 then 0x02.
        b.samples[2 * s] = static_cast<char>(word & 0xFF);
        b.samples[2 * s + 1] = static_cast<char>(word >> 8);
    }
    return encodePageBlock(b);
}

// Each vector gets one entry per run; pages and bytes keep the values of the last run.
struct Timing
{
    std::vector<double> prepare, write, total, totalCpu;
    int pages = 0;
    qint64 bytes = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // A non-numeric argument converts to 0 and is raised to 1, so the vectors are never empty.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int recordPages = argc > 2 ? std::max(1, atoi(argv[2])) : 120;
    QTemporaryDir temp;
    const ProgramDir dir(temp.path());
    DataModule data(dir);
    QString error;
    if (data.startUp(&error) != DataModule::Status::Ok) {
        std::fprintf(stderr, "start-up failed: %s\n", qPrintable(error));
        return 1;
    }
    LanguagePack lang;
    lang.fallBackToBuiltInEnglish();
    const QDateTime start(QDate(2024, 5, 1), QTime(22, 0));
    ensureDirectory(dir.patientDir(QStringLiteral("B-1")));
    {
        // The folder matches the patient row's CaseID and the base name matches the TFileName of
        // the record row inserted below.
        QFile file(dir.patientDir(QStringLiteral("B-1")) + QStringLiteral("/20240501-1.dat"));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        for (int k = 0; k < recordPages; ++k)
            file.write(page(k, start));
    }
    data.db().insert(
        schema::patientTable(),
        {{QStringLiteral("Indexno"), 1}, {QStringLiteral("CaseID"), "B-1"}, {QStringLiteral("Name"), "Bench"}});
    // CLTime is 30 s per page, 3600 for the default 120 pages; Mode, DeviceType and VersionType
    // repeat the values written into every page header.
    data.db().insert(schema::cureInfoTable(), {{QStringLiteral("CureNo"), 1},
                                               {QStringLiteral("IndexNo"), 1},
                                               {QStringLiteral("StarTime"), start},
                                               {QStringLiteral("CLTime"), 30 * recordPages},
                                               {QStringLiteral("Mode"), 5},
                                               {QStringLiteral("TFileName"), "20240501-1"},
                                               {QStringLiteral("DeviceType"), 13},
                                               {QStringLiteral("VersionType"), "2.3"},
                                               {QStringLiteral("Spo2Idx"), 1}});
    const DateFormats dates;
    const QString pdf = temp.filePath(QStringLiteral("report.pdf"));
    // Taken after the record is written and before any report, so the later reading shows what the
    // runs added.
    const long before = peakKb();

    std::vector<double> open;
    Timing wave, all;
    std::vector<double> turnWave, turnAll;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        t.start();
        const double cpu0 = cpuMs();
        // The two 1s are the Indexno and CureNo inserted above; the last argument is half the page
        // count, 60 for the default.
        const Expected<ViewerResults> viewer = openForReport(data.db(), dir, lang, dates, 1, 1, recordPages / 2);
        if (!viewer) {
            std::fprintf(stderr, "open failed: %s\n", qPrintable(viewer.error().message));
            return 1;
        }
        const double openMs = t.nsecsElapsed() / 1e6;
        // The open time and CPU of each run are added to the totals of both report kinds prepared
        // from it.
        const double openCpu = cpuMs() - cpu0;
        open.push_back(openMs);
        ReportEnvironment env;
        env.lang = &lang;
        env.dates = dates;
        env.now = QDateTime::currentDateTime();
        for (const ReportKind kind : {ReportKind::WavePage, ReportKind::AllPages}) {
            Timing &timing = kind == ReportKind::WavePage ? wave : all;
            QElapsedTimer tk;
            tk.start();
            const double cpu1 = cpuMs();
            // Both kinds are prepared from the same opened record, and building the paged document
            // counts as part of preparing.
            auto content = prepareReport(kind, *viewer, env);
            if (!content) {
                std::fprintf(stderr, "prepare failed: %s\n", qPrintable(content.error().message));
                return 1;
            }
            const reportpage::Document doc =
                reportpage::Document::build(std::make_shared<const ReportContent>(std::move(*content)));
            const double prepareMs = tk.nsecsElapsed() / 1e6;
            // Each PDF overwrites the same file, so its size is read right after the write.
            const Expected<int> written = reportpage::writePdf(doc, pdf);
            if (!written) {
                std::fprintf(stderr, "write failed: %s\n", qPrintable(written.error().message));
                return 1;
            }
            timing.prepare.push_back(prepareMs);
            // Write time is what follows preparing on the same timer: 250 ms elapsed with 180 ms
            // prepare gives 70 ms.
            timing.write.push_back(tk.nsecsElapsed() / 1e6 - prepareMs);
            // Opening the record is part of preparing the report from a closed record.
            timing.total.push_back(openMs + tk.nsecsElapsed() / 1e6);
            // cpu1 is taken afresh for each kind, so the all-pages CPU does not include the
            // waveform report's.
            timing.totalCpu.push_back(openCpu + cpuMs() - cpu1);
            timing.pages = doc.pageCount();
            timing.bytes = QFile(pdf).size();
            QElapsedTimer tt;
            tt.start();
            // The page turn is measured on its own timer after the totals are recorded, so it is
            // not part of them.
            const QImage shown = reportpage::renderPage(doc, doc.pageCount() - 1, 1.0);
            (kind == ReportKind::WavePage ? turnWave : turnAll).push_back(tt.nsecsElapsed() / 1e6);
        }
    }
    // The size is the page count times a fixed number of bytes per page, not the file's size: 120
    // pages print 1.2 MB.
    std::printf("record: %d pages (%.1f MB)\n", recordPages, recordPages * 10024 / 1e6);
    std::printf("opening as the viewer does (page, event scan, trends, SpO2 events): %.1f ms median\n", median(open));
    // The pairs hold references, so each line prints the medians gathered in wave and all.
    for (const auto &[name, t] : {std::pair<const char *, const Timing &>{"waveform page report", wave},
                                  std::pair<const char *, const Timing &>{"all-pages report", all}})
        std::printf("%s: %d PDF pages, %lld kB; prepare %.1f ms, write PDF %.1f ms; with opening %.1f ms "
                    "(CPU %.1f ms) median\n",
                    name, t.pages, static_cast<long long>(t.bytes / 1024), median(t.prepare), median(t.write),
                    median(t.total), median(t.totalCpu));
    std::printf("preview page turn at 100 %%: waveform page %.1f ms, all-pages page %.1f ms median\n", median(turnWave),
                median(turnAll));
    std::printf("peak memory: %ld kB before, %ld kB after %d runs\n", before, peakKb(), runs);
    return 0;
}
