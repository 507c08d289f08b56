// Opening the largest record a storage holds: a type D SpO2 continuous record of 3600 pages
// (36 MB). Prints the time to the first drawn page (opening with page 1 into ECGR_tmp, the scan
// of every page into Arr_tmp and TotArr_tmp, painting the page view) with the share of the
// database inserts, a page change with its repaint, a thumbnail screen of 15 pages, and the
// peak memory of the process (ru_maxrss) before and after.
//
// Usage: bench_viewer [runs]
#include "common/fileutil.h"
#include "import/pageblock.h"
#include "records/patientrecords.h"
#include "settings/languagepack.h"
#include "store/datamodule.h"
#include "store/schema.h"
#include "viewer/ecgpaint.h"
#include "viewer/recordopening.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

using namespace mirvale;

namespace {

constexpr int kPages = 3600;

long peakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// CPU time of this thread: on a busy machine the wall clock also counts other processes.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // Seconds and nanoseconds are both converted to milliseconds.
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // The vector is taken by value, so sorting leaves the caller's samples as they are. For an
    // even count this returns the upper middle value; with 4 runs it returns sorted index 2.
    return v[v.size() / 2];
}

// A page with a beat every 0.8 s; every 9th beat a finding (1..20 in turn), every 50th flagged.
QByteArray page(int k, const QDateTime &start)
{
    PageBlock b = PageBlock::forMode(5);
    b.header.setDateTime(start.addSecs(30LL * k));
    b.header.heartRate = 75;
    b.header.family = 13;
    b.header.mode = 5;
    b.header.spo2Flag = 1;
    b.header.setVersionText(QStringLiteral("2.3"));
    int beat = 0;
    for (int s = 0; s < kSamplesPerPage; ++s) {
        // The offset grows by 17 samples per page, so beats fall at different positions on each
        // page. For example, on page 1 the first beat is at s = 103, because (103 + 17) % 120 = 0.
        const int d = (s + k * 17) % 120;
        // Each beat adds a falling spike on top of a ±15 sine around 512. For d = 0..4 the spike
        // adds 100, 80, 60, 40 and 20.
        int v = 512 + (d < 5 ? 100 - 20 * d : 0) + static_cast<int>(15 * std::sin(s * 0.05));
        quint16 word = static_cast<quint16>(v);
        // At most 128 beats get a four-byte result entry; later R waves on the page still get the
        // wave bit.
        if (d == 0 && beat < 128) {
            // Beats are numbered as if each page held 40. Page 0, beat 0 gives n = 0, which is
            // flagged and has finding 1; n = 9 gives finding 2, and n = 180 wraps back to finding
            // 1.
            const int n = k * 40 + beat;
            word |= kRWaveBit;
            if (n % 50 == 0)
                word |= kFlaggedBit;
            b.beatResults[4 * beat] = 75;
            b.beatResults[4 * beat + 1] = 50;
            b.beatResults[4 * beat + 2] = 9;
            b.beatResults[4 * beat + 3] = static_cast<quint8>(n % 9 == 0 ? 1 + (n / 9) % 20 : 0);
            ++beat;
        }
        // Each sample word is stored low byte first.
        b.samples[2 * s] = static_cast<char>(word & 0xFF);
        b.samples[2 * s + 1] = static_cast<char>(word >> 8);
    }
    return encodePageBlock(b);
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    // A missing or non-numeric argument still gives at least one run, so median() never gets an
    // empty vector.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir temp;
    const ProgramDir dir(temp.path());
    DataModule data(dir);
    QString error;
    // The database lives in the temporary directory and must be started before the patient row is
    // inserted.
    if (data.startUp(&error) != DataModule::Status::Ok) {
        std::fprintf(stderr, "start-up failed: %s\n", qPrintable(error));
        return 1;
    }
    LanguagePack lang; // no language file: the texts are empty, the work is the same
    const QDateTime start(QDate(2024, 5, 1), QTime(22, 0));
    ensureDirectory(dir.patientDir(QStringLiteral("B-1")));
    const QString path = dir.patientDir(QStringLiteral("B-1")) + QStringLiteral("/20240501-1.dat");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        for (int k = 0; k < kPages; ++k)
            file.write(page(k, start));
    }
    // Indexno 1 and CaseID B-1 match the IndexNo and CaseID of the record below.
    data.db().insert(schema::patientTable(), {{QStringLiteral("Indexno"), 1}, {QStringLiteral("CaseID"), "B-1"}});
    TuserFileRec record;
    record.CureNo = 1;
    record.IndexNo = 1;
    record.CaseID = QStringLiteral("B-1");
    record.StarTime = start;
    // Each page covers 30 s, which matches the header times set in page().
    record.CLTime = 30 * kPages;
    record.Mode = 5;
    record.DeviceType = 13;
    record.VersionType = QStringLiteral("2.3");
    record.Spo2Idx = 1;
    // This is the name of the file written above, without its .dat suffix.
    record.TFileName = QStringLiteral("20240501-1");
    // ru_maxrss never falls, so the value after the runs is the peak over all of them.
    const long before = peakKb();

    std::vector<double> open, scan, insert, commit, paint, first, firstCpu, change, changeCpu, thumbs, thumbsCpu;
    int events = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        t.start();
        const double cpu0 = cpuMs();
        OpenedRecord opened =
            openRecord(data.db(), dir, lang, record, QStringLiteral("B-1"), QStringLiteral("yyyy/MM/dd"));
        // Timer t keeps running, so the scan time is the elapsed time minus the open time. The
        // first-page time at the push below also includes the paint.
        const double openMs = t.nsecsElapsed() / 1e6;
        const Expected<EventScan> s =
            scanEvents(data.db(), opened.view.recordFile, 5, opened.view.version, opened.wording);
        const double scanMs = t.nsecsElapsed() / 1e6 - openMs;
        if (!s) {
            std::fprintf(stderr, "scan failed: %s\n", qPrintable(s.error().message));
            return 1;
        }
        events = s->eventRows;
        const ecgpaint::PageGeometry g = ecgpaint::PageGeometry::fromPanel(QSize(1200, 560));
        QElapsedTimer tp;
        tp.start();
        QImage shown = ecgpaint::paintPageView(opened.page, g, 1.0, 0, true);
        const double paintMs = tp.nsecsElapsed() / 1e6;
        open.push_back(openMs);
        scan.push_back(scanMs);
        insert.push_back(static_cast<double>(s->insertMs));
        commit.push_back(static_cast<double>(s->commitMs));
        paint.push_back(paintMs);
        first.push_back(t.nsecsElapsed() / 1e6);
        firstCpu.push_back(cpuMs() - cpu0);

        QElapsedTimer tc;
        tc.start();
        const double cpu1 = cpuMs();
        // Page 1800 lies in the middle of the record. The change time includes the repaint that
        // follows.
        if (!changePage(data.db(), opened, 1800))
            return 1;
        shown = ecgpaint::paintPageView(opened.page, g, 1.0, 0, true);
        change.push_back(tc.nsecsElapsed() / 1e6);
        changeCpu.push_back(cpuMs() - cpu1);

        QElapsedTimer tt;
        tt.start();
        const double cpu2 = cpuMs();
        const ecgpaint::ThumbnailGeometry tg = ecgpaint::ThumbnailGeometry::fromPanel(QSize(1000, 620));
        // One row image is reused for all 15 thumbnails. Each iteration makes its own QPainter,
        // which ends at the close of that iteration.
        QImage row(tg.imageWidth, tg.rowHeight, QImage::Format_RGB32);
        for (int p = 1; p <= 15; ++p) {
            // Pages 2001 to 2015 are loaded straight from the record file, outside the opened
            // record.
            Expected<LoadedPage> lp = loadPage(opened.view.recordFile, 5, 2000 + p, opened.view.version);
            if (!lp)
                return 1;
            QPainter painter(&row);
            ecgpaint::drawThumbnail(painter, row.size(), lp->leads[0], lp->beats);
        }
        thumbs.push_back(tt.nsecsElapsed() / 1e6);
        thumbsCpu.push_back(cpuMs() - cpu2);
    }
    // The size uses 10024 bytes per page, so 3600 pages give about 36.1 MB. The event count comes
    // from the last run.
    std::printf("record: %d pages, %.1f MB, %d events into Arr_tmp\n", kPages, kPages * 10024 / 1e6, events);
    std::printf(
        "first drawn page: %.1f ms median (open with page 1 %.1f, scan %.1f of which inserts %.1f and commit %.1f, "
        "paint %.1f)\n",
        median(first), median(open), median(scan), median(insert), median(commit), median(paint));
    std::printf("  CPU time of the first drawn page: %.1f ms median\n", median(firstCpu));
    std::printf("page change with repaint: %.2f ms median (CPU %.2f ms)\n", median(change), median(changeCpu));
    std::printf("thumbnail screen of 15 pages: %.1f ms median (CPU %.1f ms)\n", median(thumbs), median(thumbsCpu));
    std::printf("peak memory: %ld kB before opening, %ld kB after %d runs\n", before, peakKb(), runs);
    return 0;
}
