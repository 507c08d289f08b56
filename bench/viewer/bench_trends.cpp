// The trend pages on the longest SpO2 record a storage holds (3600 pages, 108,000 one-second
// SpO2 and pulse-rate readings): opening the record up to the drawn SpO2 trend page (trend
// series from the page headers, the charts filled, the event analysis of the whole record), a
// range change and a scroll of the SpO2 and heart-rate trends up to the redrawn page (each with
// its event analysis), a drag of the SpO2 cursor, with wall-clock and CPU times. The pages'
// controls are found by their object names, as a user finds them by their place.
//
// Usage: bench_trends [runs]
#include "common/fileutil.h"
#include "common/inifile.h"
#include "import/pageblock.h"
#include "records/appcontext.h"
#include "records/patientrecords.h"
#include "spo2/spo2store.h"
#include "store/schema.h"
#include "viewer/trendseries.h"
#include "viewer/ui/recordviewer.h"
#include "viewer/ui/trendchart.h"
#include "viewer/ui/trendpages.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QFile>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

using namespace mirvale;

namespace {

constexpr int kPages = 3600;

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A page with a beat every 0.8 s and SpO2 readings that fall by 8 points for 20 s every
// 10 minutes and a pulse rate that rises by 15 bpm for 15 s every 7 minutes.
QByteArray page(int k, const QDateTime &start)
{
    PageBlock b = PageBlock::forMode(5);
    b.header.setDateTime(start.addSecs(30LL * k));
    b.header.heartRate = 75;
    b.header.family = 13;
    b.header.mode = 5;
    b.header.spo2Flag = 1;
    b.header.setVersionText(QStringLiteral("2.3"));
    for (int i = 0; i < 6; ++i)
        b.header.trend[static_cast<size_t>(i)] = static_cast<quint8>(65 + (k * 6 + i) % 30);
    for (int i = 0; i < 30; ++i) {
        const int s = 30 * k + i;
        b.header.spo2[static_cast<size_t>(i)] = static_cast<quint8>(s % 600 >= 300 && s % 600 < 320 ? 89 : 97);
        b.header.pulseRate[static_cast<size_t>(i)] = static_cast<quint8>(s % 420 >= 100 && s % 420 < 115 ? 90 : 75);
    }
    int beat = 0;
    for (int s = 0; s < kSamplesPerPage; ++s) {
        const int d = (s + k * 17) % 120;
        quint16 word = static_cast<quint16>(512 + (d < 5 ? 100 - 20 * d : 0));
        if (d == 0 && beat < 128) {
            word |= kRWaveBit;
            b.beatResults[4 * beat] = 75;
            b.beatResults[4 * beat + 3] = static_cast<quint8>((k * 40 + beat) % 97 == 0 ? 1 : 0);
            ++beat;
        }
        b.samples[2 * s] = static_cast<char>(word & 0xFF);
        b.samples[2 * s + 1] = static_cast<char>(word >> 8);
    }
    return encodePageBlock(b);
}

// Runs the window's events until `ready` holds (the worker threads' results arrive as events).
template <typename Ready>
void waitUntil(Ready ready)
{
    QElapsedTimer clock;
    clock.start();
    while (!ready() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
}

template <typename T>
T *control(QWidget *root, const char *name)
{
    T *found = root->findChild<T *>(QLatin1String(name));
    if (!found) {
        std::fprintf(stderr, "no control %s\n", name);
        std::exit(1);
    }
    return found;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir temp;
    AppContext ctx{ProgramDir(temp.path())};
    ensureDirectory(ctx.dir.lan());
    for (const char *name : {"Chinese.ini", "English.ini", "Tw.ini"})
        QFile::copy(QStringLiteral(MIRVALE_LAN_DIR "/") + QLatin1String(name), ctx.dir.lanFile(QLatin1String(name)));
    IniFile::writeInt(ctx.dir.paraIni(), QStringLiteral("parameter"), QStringLiteral("lan"), 2);
    ctx.lang.load(ctx.dir);
    QString error;
    if (ctx.data->startUp(&error) != DataModule::Status::Ok) {
        std::fprintf(stderr, "start-up failed: %s\n", qPrintable(error));
        return 1;
    }
    ctx.databaseReady = true;
    const QDateTime start(QDate(2024, 5, 1), QTime(22, 0));
    ensureDirectory(ctx.dir.patientDir(QStringLiteral("B-1")));
    const QString path = ctx.dir.patientDir(QStringLiteral("B-1")) + QStringLiteral("/20240501-1.dat");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        for (int k = 0; k < kPages; ++k)
            file.write(page(k, start));
    }
    ctx.db().insert(schema::patientTable(), {{QStringLiteral("Indexno"), 1}, {QStringLiteral("CaseID"), "B-1"}});
    ctx.patient.indexNo = 1;
    ctx.patient.name = QStringLiteral("B");
    TuserFileRec record;
    record.CureNo = 1;
    record.IndexNo = 1;
    record.CaseID = QStringLiteral("B-1");
    record.StarTime = start;
    record.CLTime = 30 * kPages;
    record.Mode = 5;
    record.DeviceType = 13;
    record.VersionType = QStringLiteral("2.3");
    record.Spo2Idx = 1;
    record.TFileName = QStringLiteral("20240501-1");

    QTabWidget pages;
    QWidget *tabs[5];
    const char *names[] = {"Tab_ECG", "Tab_sECG", "Tab_HR", "Tab_ARR", "Tab_Spo2"};
    for (int i = 0; i < 5; ++i) {
        tabs[i] = new QWidget(&pages);
        tabs[i]->setObjectName(QLatin1String(names[i]));
        pages.addTab(tabs[i], QLatin1String(names[i]));
    }
    RecordViewer viewer(ctx, tabs[0], &pages);
    TrendPages trends(ctx, &viewer, tabs[2], tabs[3], tabs[4], &pages);
    pages.resize(1010, 640);
    pages.show();
    QCoreApplication::processEvents();
    auto *spo2Range = control<QComboBox>(tabs[4], "cboRange");
    auto *spo2Scroll = control<QScrollBar>(tabs[4], "scrbRange");
    auto *hrRangeBox = control<QComboBox>(tabs[2], "cboRangeHR");
    auto *meanNn = control<QLabel>(tabs[2], "lblMeanNNVal");
    auto *chart1 = control<TrendChartView>(tabs[4], "Chart1");
    const auto hrvShown = [meanNn] { return meanNn->text() != QLatin1String("..."); };

    std::vector<double> axes, analysis, files, table, series, open, openCpu, range, rangeCpu, scroll, scrollCpu,
        hrRange, hrRangeCpu, drag, dragCpu;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer ts;
        ts.start();
        const Expected<TrendSeries> loaded = loadTrendSeries(path, 5, QStringLiteral("2.3"), true);
        series.push_back(ts.nsecsElapsed() / 1e6);
        if (!loaded)
            return 1;

        pages.setCurrentIndex(0);
        QCoreApplication::processEvents();
        // Opening the record up to the drawn SpO2 page (the event scan of every page runs on
        // its own thread meanwhile; it is waited for outside the timing).
        QElapsedTimer t;
        t.start();
        const double c0 = cpuMs();
        viewer.openRecord(record, QStringLiteral("B-1"));
        pages.setCurrentIndex(4);
        QCoreApplication::processEvents();
        tabs[4]->grab();
        open.push_back(t.nsecsElapsed() / 1e6);
        openCpu.push_back(cpuMs() - c0);
        waitUntil([&viewer] { return !viewer.scanRunning(); });
        waitUntil(hrvShown);

        // Range changes of the SpO2 trend (each analyses the new window) up to the redrawn page.
        for (int item : {1, 4, 2, 7}) {
            QElapsedTimer tr;
            tr.start();
            const double c1 = cpuMs();
            spo2Range->setCurrentIndex(item);
            QCoreApplication::processEvents();
            tabs[4]->grab();
            range.push_back(tr.nsecsElapsed() / 1e6);
            rangeCpu.push_back(cpuMs() - c1);
        }
        // Scroll steps of a one-hour window, as a user's click beside the scroll bar's slider
        // (with the analysis).
        spo2Range->setCurrentIndex(4);
        QCoreApplication::processEvents();
        for (int step = 2; step <= 12; ++step) {
            QElapsedTimer tr;
            tr.start();
            const double c1 = cpuMs();
            spo2Scroll->triggerAction(QAbstractSlider::SliderPageStepAdd);
            QCoreApplication::processEvents();
            tabs[4]->grab();
            scroll.push_back(tr.nsecsElapsed() / 1e6);
            scrollCpu.push_back(cpuMs() - c1);
        }
        // A drag of the SpO2 cursor across the plot, up to the redrawn page.
        {
            const TrendPlotArea area = chart1->plotArea();
            const int y = chart1->height() / 2;
            QElapsedTimer tr;
            tr.start();
            const double c1 = cpuMs();
            QTest::mousePress(chart1->viewport(), Qt::LeftButton, {}, QPoint(area.left + 5, y));
            for (int x = area.left + 25; x < area.right; x += 20) {
                QTest::mouseMove(chart1->viewport(), QPoint(x, y));
                QCoreApplication::processEvents();
            }
            QTest::mouseRelease(chart1->viewport(), Qt::LeftButton, {}, QPoint(area.right - 5, y));
            QCoreApplication::processEvents();
            tabs[4]->grab();
            drag.push_back(tr.nsecsElapsed() / 1e6);
            dragCpu.push_back(cpuMs() - c1);
        }
        // The parts of a range change: the chart's axes and repaint alone, the analysis, the files
        // and the table.
        {
            const double a = trends.series().wholeMin();
            for (double hours : {1.0, 24.0}) {
                QElapsedTimer tr;
                tr.start();
                for (const char *name : {"Chart1", "Chart2", "Chart4", "Chart5"})
                    control<TrendChartView>(tabs[4], name)->setWindow(a, a + hours / 24);
                QCoreApplication::processEvents();
                tabs[4]->grab();
                axes.push_back(tr.nsecsElapsed() / 1e6);
            }
            EventThresholds th;
            loadEventThresholds(ctx.dir.paraIni(), &th);
            QElapsedTimer ta;
            ta.start();
            const Spo2Analysis whole = analyseSpo2Events(trends.series().spo2, a, trends.series().wholeMax(), th);
            analysis.push_back(ta.nsecsElapsed() / 1e6);
            ta.restart();
            if (!writeSpo2Reports(ctx.dir.temp(), spo2DiagnosticFiles(whole)))
                std::fprintf(stderr, "the SpO2 files could not be written\n");
            files.push_back(ta.nsecsElapsed() / 1e6);
            ta.restart();
            if (!storeSpo2Events(ctx.db(), 1, QStringLiteral("B"), whole.rows))
                std::fprintf(stderr, "EventInfo_Table could not be written\n");
            table.push_back(ta.nsecsElapsed() / 1e6);
        }
        // The heart-rate trend: range change with the statistics (the variability of the
        // window is computed on its own thread and not waited for here).
        pages.setCurrentIndex(2);
        QCoreApplication::processEvents();
        for (int item : {1, 5, 7}) {
            QElapsedTimer tr;
            tr.start();
            const double c1 = cpuMs();
            hrRangeBox->setCurrentIndex(item);
            QCoreApplication::processEvents();
            tabs[2]->grab();
            hrRange.push_back(tr.nsecsElapsed() / 1e6);
            hrRangeCpu.push_back(cpuMs() - c1);
            waitUntil(hrvShown);
        }
    }
    std::printf("record: %d pages, %zu SpO2 readings, %d SE and %d PE events over the whole record\n", kPages,
                trends.series().spo2.times.size(), trends.lastAnalysis() ? trends.lastAnalysis()->seCount() : -1,
                trends.lastAnalysis() ? trends.lastAnalysis()->peCount() : -1);
    std::printf("trend series from the page headers: %.1f ms median\n", median(series));
    std::printf("open to the drawn SpO2 page: %.1f ms median (CPU %.1f ms)\n", median(open), median(openCpu));
    std::printf("SpO2 range change with analysis, redrawn: %.1f ms median, %.1f ms worst (CPU %.1f ms median)\n",
                median(range), *std::max_element(range.begin(), range.end()), median(rangeCpu));
    std::printf("SpO2 scroll with analysis, redrawn: %.1f ms median, %.1f ms worst (CPU %.1f ms median)\n",
                median(scroll), *std::max_element(scroll.begin(), scroll.end()), median(scrollCpu));
    std::printf("SpO2 cursor drag across the plot, redrawn: %.1f ms median (CPU %.1f ms median)\n", median(drag),
                median(dragCpu));
    std::printf("  of which: axes and repaint %.1f ms, analysis of the whole record %.1f ms, the two files %.1f ms, "
                "EventInfo_Table %.1f ms (medians)\n",
                median(axes), median(analysis), median(files), median(table));
    std::printf("heart-rate range change, redrawn: %.1f ms median, %.1f ms worst (CPU %.1f ms median)\n",
                median(hrRange), *std::max_element(hrRange.begin(), hrRange.end()), median(hrRangeCpu));
    return 0;
}
