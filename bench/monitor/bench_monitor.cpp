// The monitor window during a live stream at the recorder's own pace: the recorder simulator
// plays a live type-B ECG in real time on a pseudo-terminal, the reception registers its
// segments in a real program directory and the monitor window (1280 x 768) sweeps its strips.
// Prints, over the streaming time after a two-second start: the process's CPU time as a share
// of one core, strip frames painted per second and samples drawn per second.
//
// Usage: bench_monitor [seconds]   (default 40)
#include "common/fileutil.h"
#include "common/inifile.h"
#include "records/appcontext.h"
#include "store/schema.h"
#include "wireless/ui/tform_wifi.h"
#include "wireless/wirelessreception.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>

#include <sys/resource.h>

using namespace mirvale;

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(10, atoi(argv[1])) : 40;

    QTemporaryDir home;
    AppContext ctx{ProgramDir(home.path())};
    ensureDirectory(ctx.dir.lan());
    QFile::copy(QStringLiteral(MIRVALE_LAN_DIR "/English.ini"), ctx.dir.lanFile(QStringLiteral("English.ini")));
    IniFile::writeInt(ctx.dir.paraIni(), QStringLiteral("parameter"), QStringLiteral("lan"), 2);
    ctx.lang.load(ctx.dir);
    QString error;
    if (ctx.data->startUp(&error) != DataModule::Status::Ok) {
        std::fprintf(stderr, "database: %s\n", qPrintable(error));
        return 1;
    }
    const PatientRef patient{1, QStringLiteral("B-1"), QStringLiteral("Bench")};
    ctx.db().insert(schema::patientTable(), {{QStringLiteral("Indexno"), patient.indexNo},
                                             {QStringLiteral("CaseID"), patient.caseId},
                                             {QStringLiteral("Name"), patient.name}});
    ensureDirectory(ctx.dir.patientDir(patient.caseId));

    QProcess recorder;
    recorder.start(QStringLiteral(MIRVALE_RECSIM_EXE), {QStringLiteral("--pty"), QStringLiteral("wait-query"),
                                                        QStringLiteral("liveb:%1,rate=1").arg(seconds + 10)});
    if (!recorder.waitForStarted(5000) || !recorder.waitForReadyRead(10000)) {
        std::fprintf(stderr, "the recorder simulator did not start\n");
        return 1;
    }
    const QString device = QString::fromLocal8Bit(recorder.readLine()).trimmed().mid(7);

    WirelessReception reception(ctx.dir, ctx.db(), ctx.lang);
    const auto started = reception.begin(patient, device);
    if (!started.ok()) {
        std::fprintf(stderr, "reception: %s\n", qPrintable(started.message));
        return 1;
    }
    TForm_wifi monitor(ctx);
    monitor.resize(1280, 768);
    monitor.showFor(&reception, patient.name);

    double cpuStart = 0;
    qint64 framesStart = 0;
    qint64 samplesStart = 0;
    QElapsedTimer clock;
    QTimer::singleShot(2000, [&] {
        cpuStart = cpuSeconds();
        framesStart = monitor.framesPainted();
        samplesStart = monitor.samplesDrawn();
        clock.start();
    });
    QTimer::singleShot(2000 + seconds * 1000, [&] {
        const double wall = clock.elapsed() / 1000.0;
        const double cpu = cpuSeconds() - cpuStart;
        std::printf("monitor during a live type-B stream (%s), %.1f s:\n", qPrintable(app.platformName()), wall);
        std::printf("  CPU time of the process:   %.2f s = %.1f %% of one core\n", cpu, 100.0 * cpu / wall);
        std::printf("  strip frames painted:      %.1f per second\n", (monitor.framesPainted() - framesStart) / wall);
        std::printf("  samples drawn:             %.1f per second\n", (monitor.samplesDrawn() - samplesStart) / wall);
        std::printf("  segments listed:           %d\n", monitor.segmentList()->topLevelItemCount());
        monitor.close();
        app.quit();
    });
    const int rc = app.exec();
    recorder.kill();
    recorder.waitForFinished(3000);
    return rc;
}
