// A clinic-sized archive: 10,000 patients with 100,000 records written straight into the
// database, then how long the main window takes to appear with it, how long selecting a patient
// with 100 records takes, and the patient window with its two searches on the same archive.
// Prints milliseconds of wall and CPU time; run from the build directory: bench/archive/bench_archive [PATIENTS]
#include "common/fileutil.h"
#include "common/inifile.h"
#include "common/localzone.h"
#include "patients/ui/tform_cxuser.h"
#include "patients/ui/tform_patient.h"
#include "records/appcontext.h"
#include "records/recordqueries.h"
#include "settings/ui/messages.h"
#include "shell/ui/tform_main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cstdio>
#include <ctime>

using namespace mirvale;

namespace {

// Wall time and the CPU time of this thread since the last restart: on a busy machine the
// second shows the work apart from the waiting.
class StepTimer
{
public:
    // Both clocks restart together, so wallMs and cpuMs measure the same span.
    void restart()
    {
        m_wall.start();
        m_cpu = cpuNs();
    }
    double wallMs() const { return m_wall.nsecsElapsed() / 1e6; }
    // Reads the thread clock again and subtracts the value stored by restart; calling it without a
    // restart measures from zero.
    double cpuMs() const { return (cpuNs() - m_cpu) / 1e6; }

private:
    static qint64 cpuNs()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        // Seconds and nanoseconds joined into one nanosecond count; qint64 keeps the product from
        // overflowing.
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    QElapsedTimer m_wall;
    qint64 m_cpu = 0;
};

void print(const char *what, const StepTimer &t)
{
    // One aligned line per step: label padded to 52 columns, then wall and CPU milliseconds.
    std::printf("%-52s %9.1f ms  (CPU %7.1f ms)\n", what, t.wallMs(), t.cpuMs());
}

// Patients 1..count; patient i has (i % 19) records, the last patient 100, about 10 on average.
bool fillArchive(Database &db, int count, int *records)
{
    // All rows go in one transaction; a failed insert returns false before the commit is reached.
    Transaction tx(db);
    QSqlQuery patient(db.handle());
    patient.prepare(QStringLiteral("insert into Patient_Table (Indexno, CaseID, Name, Sex, Age, Height, Weight) "
                                   "values (?, ?, ?, ?, ?, ?, ?)"));
    QSqlQuery record(db.handle());
    record.prepare(QStringLiteral("insert into CureInfo_Table (CureNo, IndexNo, StarTime, CLTime, Mode, ModeName, "
                                  "JH_reNo, Hr, TFileName, DeviceType, VersionType, Spo2Idx, FilterMode, RecordType) "
                                  "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    const QStringList syllables{"ab", "ka", "mi", "to", "ru", "se", "no", "ha", "li", "zo"};
    // Fixed origin, so every run writes the same start times.
    const QDateTime origin(QDate(2021, 1, 4), QTime(8, 0));
    *records = 0;
    for (int i = 1; i <= count; ++i) {
        patient.addBindValue(i);
        // Zero-padded to six digits: patient 42 gets ID000042.
        patient.addBindValue(QStringLiteral("ID%1").arg(i, 6, 10, QLatin1Char('0')));
        // Two syllables picked by the last two decimal digits: patient 42 is "miru Patient 42".
        // The fixed letters let the name searches below find matches.
        patient.addBindValue(syllables.at(i % 10) + syllables.at((i / 10) % 10) + QStringLiteral(" Patient ") +
                             QString::number(i));
        patient.addBindValue(i % 3);
        patient.addBindValue(20 + i % 60);
        patient.addBindValue(150.0 + i % 50);
        patient.addBindValue(50.0 + i % 40);
        if (!patient.exec())
            return false;
        // Example: patient 38 has 38 % 19 = 0 records, while the last patient always has 100,
        // whatever its own remainder.
        const int own = i == count ? 100 : i % 19;
        for (int n = 1; n <= own; ++n) {
            // Patients are 3607 s apart and their records one day apart: patient 1, record 1
            // starts at 2021-01-05 09:00:07.
            const QDateTime start = origin.addSecs(qint64(i) * 3607 + qint64(n) * 86400);
            const int mode = 1 + n % 5;
            record.addBindValue(n);
            record.addBindValue(i);
            record.addBindValue(toDbText(start));
            // Only modes 3 and 5 get varied lengths: record 2 has mode 3 and length 30 * 3 = 90;
            // the other modes get 30.
            record.addBindValue(mode == 3 || mode == 5 ? 30 * (1 + n % 40) : 30);
            record.addBindValue(mode);
            record.addBindValue(QStringLiteral("mode"));
            record.addBindValue(n % 17);
            record.addBindValue(60 + n % 40);
            // The file name is the start day plus the record number, for example 20210105-1.
            record.addBindValue(start.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('-') + QString::number(n));
            record.addBindValue(n % 2 ? 13 : 11);
            record.addBindValue(QStringLiteral("1.2"));
            record.addBindValue(n % 7 == 0 ? 1 : 0);
            record.addBindValue(0);
            record.addBindValue(n % 11 == 0 ? 1 : 0);
            if (!record.exec())
                return false;
            ++*records;
        }
    }
    return tx.commit();
}

} // namespace

int main(int argc, char *argv[])
{
    // The zone is settled first, as the program's own entry point does.
    settleLocalTimeZone(); // as the program does
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Messages::setUnattended(true);
    // A count that is not a number gives toInt 0, which max raises to 1.
    const int count = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10000;

    // The whole program directory lives in a temporary folder that is removed when home goes out
    // of scope.
    QTemporaryDir home;
    AppContext ctx{ProgramDir(home.path())};
    ensureDirectory(ctx.dir.lan());
    for (const char *name : {"Chinese.ini", "English.ini", "Tw.ini"})
        QFile::copy(QStringLiteral(MIRVALE_LAN_DIR "/") + QLatin1String(name), ctx.dir.lanFile(QLatin1String(name)));
    // Language 2 is stored before ctx.lang.load reads the parameter file.
    IniFile::writeInt(ctx.dir.paraIni(), QStringLiteral("parameter"), QStringLiteral("lan"), 2);
    ctx.lang.load(ctx.dir);
    ctx.dates = ctx.lang.loadDateFormats(ctx.dates);
    QString error;
    if (ctx.data->startUp(&error) != DataModule::Status::Ok) {
        std::fprintf(stderr, "start-up failed: %s\n", qPrintable(error));
        return 1;
    }
    // Set only after a successful start-up, before any window uses the database.
    ctx.databaseReady = true;

    StepTimer t;
    t.restart();
    int records = 0;
    if (!fillArchive(ctx.db(), count, &records)) {
        std::fprintf(stderr, "cannot fill the archive: %s\n", qPrintable(ctx.db().lastError()));
        return 1;
    }
    std::printf("patients: %d, records: %d\n", count, records);
    print("fill the database", t);

    t.restart();
    // The tree query is timed on its own, before any window, so its cost shows apart from the
    // drawing.
    const auto tree = loadPatientTree(ctx.db());
    print("read the patients and their record counts", t);
    if (!tree)
        return 1;

    {
        t.restart();
        TForm_Main window(ctx);
        window.show();
        // One pass of pending events, so the timed span includes the first showing.
        QCoreApplication::processEvents();
        print("main window shown with the archive", t);
        // The first showing selects the top patient after a short delay: let it settle.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 200)
            QCoreApplication::processEvents();

        QTreeWidget *nodes = window.tree();
        QTreeWidgetItem *busiest = nullptr;
        // Looks for the last patient, the one with 100 records, by its Indexno rather than by its
        // position in the tree.
        for (int i = 0; i < nodes->topLevelItemCount() && !busiest; ++i)
            if (TForm_Main::patientOf(nodes->topLevelItem(i)).Indexno == count)
                busiest = nodes->topLevelItem(i);
        if (!busiest)
            return 1;
        t.restart();
        nodes->setCurrentItem(busiest);
        // The change handler is called directly after the selection, so its work falls inside the
        // timed span.
        window.fcTV_userChange();
        print("select the patient with 100 records", t);
        window.setQuitAfterShow(true);
    }

    // The main window's block has ended, so it is destroyed before the patient windows are built
    // on the same context.
    PatientWindowHost host;
    TForm_Patient patients(ctx, host);
    t.restart();
    patients.show();
    QCoreApplication::processEvents();
    print("open the patient window", t);
    t.restart();
    // The timed span covers setting the text of Edit_value and one pass of the events it queues.
    patients.findChild<QLineEdit *>(QStringLiteral("Edit_value"))->setText(QStringLiteral("AB"));
    QCoreApplication::processEvents();
    print("patient window: search the name for \"AB\"", t);
    patients.close();

    TForm_CXUser find(ctx, host);
    t.restart();
    find.show();
    QCoreApplication::processEvents();
    print("open the find-patient window", t);
    t.restart();
    // Lower-case "ab", unlike "AB" in the patient window, on the same archive.
    find.findChild<QLineEdit *>(QStringLiteral("Edit_value"))->setText(QStringLiteral("ab"));
    QCoreApplication::processEvents();
    print("find-patient window: search for \"ab\"", t);
    find.close();
    return 0;
}
