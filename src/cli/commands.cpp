#include "cli/commands.h"

#include "cli/export_command.h"
#include "cli/import_commands.h"
#include "cli/init_command.h"
#include "cli/patient_commands.h"
#include "cli/receive_command.h"
#include "cli/record_commands.h"
#include "cli/report_command.h"
#include "cli/spo2_commands.h"

namespace mirvale {

const std::vector<CliCommand> &cliCommands()
{
    static const std::vector<CliCommand> commands = {
        {QStringLiteral("init"), QString(),
         QStringLiteral("create the working directories and bring the database to the current schema"), cliInit},
        {QStringLiteral("patient add"),
         QStringLiteral("--id ID --name NAME [--sex 0|1|2] [--age N] [--blood T] [--phone T] [--height N] [--weight N] "
                        "[--memo T]"),
         QStringLiteral("create a patient and its directory, with the patient editor's rules"), cliPatientAdd},
        {QStringLiteral("patient list"), QString(),
         QStringLiteral("print the Patient_Table rows, tab-separated, in column order"), cliPatientList},
        {QStringLiteral("patient delete"), QStringLiteral("--id ID"),
         QStringLiteral("delete a patient with its records and its directory"), cliPatientDelete},
        {QStringLiteral("patient export"), QStringLiteral("FILE [--overwrite]"),
         QStringLiteral("write all patients to FILE.csv as the patient window exports them"), cliPatientExport},
        {QStringLiteral("import"),
         QStringLiteral("--id CASEID SOURCE [--records N,N,...] [--accept-damaged] [--timing]"),
         QStringLiteral("scan a recorder storage and register its records (default: all) under the patient; a "
                        "record with a damaged file (check sums that do not match) only with --accept-damaged"),
         cliImport},
        {QStringLiteral("receive"), QStringLiteral("--id CASEID --port PATH [--seconds N]"),
         QStringLiteral("receive from a recorder on a serial port and register what arrives under the patient, "
                        "until the exchange ends, N seconds pass without data, or SIGINT/SIGTERM"),
         cliReceive},
        {QStringLiteral("record list"), QStringLiteral("[--id CASEID]"),
         QStringLiteral("print the CureInfo_Table rows, tab-separated, in column order"), cliRecordList},
        {QStringLiteral("record view"), QStringLiteral("--id CASEID --cure N [--page P] [--png FILE] [--timing]"),
         QStringLiteral("open a record as the viewer does: fill ECGR_tmp, Arr_tmp and TotArr_tmp, print its "
                        "description and event totals, paint page P"),
         cliRecordView},
        {QStringLiteral("record delete"), QStringLiteral("--id CASEID --cure N[,N...]"),
         QStringLiteral("delete records of the patient with their record files"), cliRecordDelete},
        {QStringLiteral("record events"),
         QStringLiteral("--id CASEID --cure N [--from \"yyyy-MM-dd HH:mm:ss\" --to \"yyyy-MM-dd HH:mm:ss\"]"),
         QStringLiteral("find the SpO2 and pulse-rate events of a record (or the range), write reportSE.csv and "
                        "reportPE.csv into Temp and EventInfo_Table, print the result labels"),
         cliRecordEvents},
        {QStringLiteral("report"),
         QStringLiteral("--id CASEID --cure N --kind wave|analysis|events|spo2|desat|all (--pdf FILE | --jpg FILE "
                        "[--page K] [--zoom PERCENT]) [--record-page P] [--timing]"),
         QStringLiteral("open a record as the viewer does and write one of its reports as a PDF, or one report page "
                        "as a JPEG picture"),
         cliReport},
        {QStringLiteral("backup"), QStringLiteral("--id CASEID --cure N[,N...] --dir DIR"),
         QStringLiteral("copy records of the patient to backup files in DIR"), cliBackup},
        {QStringLiteral("restore"), QStringLiteral("--id CASEID FILE..."),
         QStringLiteral("register backup files (.ESK, .EMK) under the patient"), cliRestore},
        {QStringLiteral("export"),
         QStringLiteral("--id CASEID --cure N[,N...] --format edf|scp --out DIR [--anonymise [--pseudonym NAME]] "
                        "[--shift-dates DAYS] [--timing]"),
         QStringLiteral("write records of the patient as EDF+ or standard SCP-ECG files into DIR"), cliExport},
        {QStringLiteral("scan"), QStringLiteral("[SOURCE]"),
         QStringLiteral("read a recorder storage (SOURCE, else the removable volumes) into Tmpda and list its records"),
         cliScan},
        {QStringLiteral("scp2txt"), QStringLiteral("SOURCE"),
         QStringLiteral("write every SCP-ECG file of a recorder storage as text into tempESK/txt_tmp"), cliScp2Txt},
        {QStringLiteral("make-storage"), QStringLiteral("[OPTIONS] DIR"),
         QStringLiteral(
             "write a synthetic recorder storage (--family B|D --version --modes --records --pages --seed ...)"),
         cliMakeStorage},
    };
    return commands;
}

static void printHelp(QTextStream &out)
{
    out << "Usage: mirvale-cli [--home DIR] COMMAND [ARGS]\n\n"
        << "The program directory is DIR, else $MIRVALE_HOME, else the directory of mirvale-cli.\n\n"
        << "Commands:\n";
    for (const CliCommand &c : cliCommands()) {
        QString head = QStringLiteral("  ") + c.name;
        if (!c.usage.isEmpty())
            head += QLatin1Char(' ') + c.usage;
        out << head << "\n      " << c.help << "\n";
    }
}

int runCli(const QStringList &arguments, const QString &executableDir, QTextStream &out, QTextStream &err)
{
    const ProgramDir dir = ProgramDir::resolve(arguments, executableDir);
    QStringList args = ProgramDir::withoutHomeOption(arguments.mid(1));
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h") ||
        args.first() == QLatin1String("help")) {
        printHelp(args.isEmpty() ? err : out);
        return args.isEmpty() ? 2 : 0;
    }
    // The longest command name that the arguments start with.
    const CliCommand *match = nullptr;
    int words = 0;
    for (const CliCommand &c : cliCommands()) {
        const QStringList nameWords = c.name.split(QLatin1Char(' '));
        if (nameWords.size() <= words || args.size() < nameWords.size())
            continue;
        if (args.mid(0, nameWords.size()) == nameWords) {
            match = &c;
            words = nameWords.size();
        }
    }
    if (!match) {
        err << "mirvale-cli: unknown command '" << args.join(QLatin1Char(' ')) << "'\n";
        printHelp(err);
        return 2;
    }
    const QStringList rest = args.mid(words);
    if (rest.contains(QStringLiteral("--help"))) {
        out << "Usage: mirvale-cli [--home DIR] " << match->name << ' ' << match->usage << "\n  " << match->help
            << "\n";
        return 0;
    }
    return match->run(dir, rest, out, err);
}

CliArgs::CliArgs(const QStringList &args) : m_args(args)
{
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i).startsWith(QLatin1String("--"))) {
            if (!args.at(i).contains(QLatin1Char('=')) && i + 1 < args.size() &&
                !args.at(i + 1).startsWith(QLatin1String("--")))
                ++i;
            continue;
        }
        m_positional << args.at(i);
    }
}

QString CliArgs::option(const QString &name, bool *found) const
{
    const QString dashed = QStringLiteral("--") + name;
    for (int i = 0; i < m_args.size(); ++i) {
        if (m_args.at(i) == dashed && i + 1 < m_args.size()) {
            if (found)
                *found = true;
            return m_args.at(i + 1);
        }
        if (m_args.at(i).startsWith(dashed + QLatin1Char('='))) {
            if (found)
                *found = true;
            return m_args.at(i).mid(dashed.size() + 1);
        }
    }
    if (found)
        *found = false;
    return QString();
}

bool CliArgs::flag(const QString &name) const
{
    return m_args.contains(QStringLiteral("--") + name);
}

QStringList CliArgs::unknown(const QStringList &known) const
{
    QStringList out;
    for (const QString &a : m_args) {
        if (!a.startsWith(QLatin1String("--")))
            continue;
        const QString name = a.mid(2).section(QLatin1Char('='), 0, 0);
        if (!known.contains(name))
            out << a;
    }
    return out;
}

} // namespace mirvale
