// The patient window with 10,000 patients: how long it takes to open (list, count, current
// patient), to search, to sort by a column title, and the find-patient window's search.
// Prints milliseconds; run from the build directory: bench/patients/bench_patients [COUNT]
#include "common/fileutil.h"
#include "common/inifile.h"
#include "patients/ui/datagrid.h"
#include "patients/ui/tform_cxuser.h"
#include "patients/ui/tform_patient.h"
#include "records/appcontext.h"
#include "settings/ui/messages.h"
#include "store/schema.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <cstdio>

using namespace mirvale;

namespace {

// nsecsElapsed counts nanoseconds, so dividing by 1e6 gives milliseconds with a fraction:
// 1,534,000 ns prints as 1.5 ms.
double ms(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

void print(const char *what, double value)
{
    // The label is left-aligned in 44 columns and the value right-aligned in 9 with one decimal,
    // so the printed lines form a table.
    std::printf("%-44s %9.1f ms\n", what, value);
}

} // namespace

int main(int argc, char *argv[])
{
    // The offscreen platform lets the windows be shown without a display; a platform the caller
    // already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Messages::setUnattended(true);
    // An argument that is not a number converts to 0 and is raised to 1; with no argument 10,000
    // patients are made.
    const int count = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10000;

    // A fresh home directory, removed when main returns, so every run starts from an empty
    // database.
    QTemporaryDir home;
    AppContext ctx{ProgramDir(home.path())};
    ensureDirectory(ctx.dir.lan());
    // The language files are copied in before ctx.lang.load reads the language directory.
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

    QElapsedTimer t;
    t.start();
    {
        // All rows go in under one transaction that is committed once at the end, so the fill is
        // timed as a single write.
        Transaction tx(ctx.db());
        const QStringList syllables{"ab", "ka", "mi", "to", "ru", "se", "no", "ha", "li", "zo"};
        for (int i = 1; i <= count; ++i) {
            // Two syllables, chosen by the last two digits, start each name: i = 23 gives "tomi
            // Patient 23", and i = 10 gives "abka Patient 10".
            const QString name =
                syllables.at(i % 10) + syllables.at((i / 10) % 10) + QStringLiteral(" Patient ") + QString::number(i);
            // CaseID is zero-padded to six digits (42 gives "ID000042"); Sex cycles 0 to 2, Age 20
            // to 79, Height 150 to 199 and Weight 50 to 89.
            ctx.db().insert(schema::patientTable(),
                            {{QStringLiteral("Indexno"), i},
                             {QStringLiteral("CaseID"), QStringLiteral("ID%1").arg(i, 6, 10, QLatin1Char('0'))},
                             {QStringLiteral("Name"), name},
                             {QStringLiteral("Sex"), i % 3},
                             {QStringLiteral("Age"), 20 + i % 60},
                             {QStringLiteral("Height"), 150.0 + i % 50},
                             {QStringLiteral("Weight"), 50.0 + i % 40}});
        }
        tx.commit();
    }
    std::printf("patients: %d\n", count);
    print("fill the database", ms(t));

    PatientWindowHost host;
    TForm_Patient window(ctx, host);
    ctx.patient.indexNo = count; // the window opens on the last patient: every row is read
    t.restart();
    window.show();
    // Runs the events queued by show, so the time covers the window's first fill and not just the
    // call.
    QCoreApplication::processEvents();
    print("open the patient window (list, last patient)", ms(t));

    auto *value = window.findChild<QLineEdit *>(QStringLiteral("Edit_value"));
    t.restart();
    value->setText(QStringLiteral("AB"));
    QCoreApplication::processEvents();
    print("search the name for \"AB\"", ms(t));
    // The column index is read once and used for both title clicks below.
    const int nameColumn = window.patientGrid()->model()->column(QStringLiteral("Name"));
    t.restart();
    value->setText(QString());
    QCoreApplication::processEvents();
    print("show all again", ms(t));

    t.restart();
    // The first click on the Name column sorts it ascending and the second click on the same
    // column below sorts it descending, as the printed labels state.
    window.patientGrid()->sortByColumn(nameColumn);
    QCoreApplication::processEvents();
    print("sort by name, ascending (title click)", ms(t));
    t.restart();
    window.patientGrid()->sortByColumn(nameColumn);
    QCoreApplication::processEvents();
    print("sort by name, descending (title click)", ms(t));
    t.restart();
    // After a sort the grid may hold only part of the rows; fetchAll reads the rest so their cost
    // is timed apart.
    window.patientGrid()->model()->fetchAll();
    print("read every sorted row into the grid", ms(t));
    window.close();

    // The find-patient window is built on the same context and host as the patient window, which
    // is closed first.
    TForm_CXUser find(ctx, host);
    t.restart();
    find.show();
    QCoreApplication::processEvents();
    print("open the find-patient window (by name)", ms(t));
    t.restart();
    find.findChild<QLineEdit *>(QStringLiteral("Edit_value"))->setText(QStringLiteral("ab"));
    QCoreApplication::processEvents();
    print("find-patient search for \"ab\"", ms(t));
    find.close();
    return 0;
}
