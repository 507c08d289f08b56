// Start-up of the data store on an existing database: in process (language, directories,
// schema check, temporary tables, backup directory) and as a whole `mirvale-cli init` run.
// Usage: bench_init [runs] [patients]
#include "common/fileutil.h"
#include "settings/languagepack.h"
#include "store/datamodule.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace mirvale;

// Sorts a copy and takes the upper middle; runs is at least 1, so the vectors are never empty.
static double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    // A negative patient count is raised to 0, which times start-up on an empty database.
    const int patients = argc > 2 ? std::max(0, atoi(argv[2])) : 1000;
    QTemporaryDir home;
    const ProgramDir dir(home.path());
    {
        // The first start-up creates the database in the empty home; this module goes out of scope
        // before any timed run.
        DataModule dm(dir);
        if (dm.startUp(nullptr) != DataModule::Status::Ok)
            return 1;
        Transaction tx(dm.db());
        for (int i = 1; i <= patients; ++i) {
            dm.db().insert(schema::patientTable(), {{QStringLiteral("Indexno"), i},
                                                    {QStringLiteral("CaseID"), QStringLiteral("ID%1").arg(i)},
                                                    {QStringLiteral("Name"), QStringLiteral("Patient %1").arg(i)}});
            // Ten records per patient, CureNo 1 to 10, starting one hour apart: r = 3 starts three
            // hours after the base time.
            for (int r = 1; r <= 10; ++r)
                dm.db().insert(
                    schema::cureInfoTable(),
                    {{QStringLiteral("CureNo"), r},
                     {QStringLiteral("IndexNo"), i},
                     {QStringLiteral("StarTime"), QDateTime(QDate(2020, 1, 1), QTime(0, 0)).addSecs(r * 3600)}});
        }
        tx.commit();
    }
    std::vector<double> inProcess, whole;
    // Each timed run loads the language, starts and closes a new data module from scratch, as a
    // program start does.
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        LanguagePack lang;
        lang.load(dir);
        DataModule dm(dir);
        if (dm.startUp(nullptr) != DataModule::Status::Ok)
            return 1;
        ensureDirectory(dir.tempEsk());
        dm.close();
        inProcess.push_back(t.nsecsElapsed() / 1e6);
    }
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        QProcess p;
        // The separate program gets the same home through --home; waitForFinished(-1) waits with
        // no time limit, and a nonzero exit ends the benchmark with 1.
        p.start(QStringLiteral(MIRVALE_CLI_EXE), {QStringLiteral("--home"), dir.root(), QStringLiteral("init")});
        p.waitForFinished(-1);
        if (p.exitCode() != 0)
            return 1;
        whole.push_back(t.nsecsElapsed() / 1e6);
    }
    // The record count is patients × 10, the ten records inserted for each patient.
    std::printf("data-store start-up on an existing database (%d patients, %d records), %d runs\n", patients,
                patients * 10, runs);
    std::printf("  in process:        median %.2f ms, best %.2f ms\n", median(inProcess),
                *std::min_element(inProcess.begin(), inProcess.end()));
    std::printf("  mirvale-cli init:  median %.2f ms, best %.2f ms (whole process)\n", median(whole),
                *std::min_element(whole.begin(), whole.end()));
    return 0;
}
