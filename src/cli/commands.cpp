/*
 * Holds the mirvale-cli command table, prints the full help, and dispatches a call to one
 * command's handler; it also parses the arguments those handlers receive. runCli resolves the
 * program directory from the complete argument list, removes the program name and --home, then
 * answers help requests or picks the table entry whose name words begin the arguments, preferring
 * the most words. The handler gets only the words after the command name. CliArgs keeps those
 * words as given and splits out the positional ones once, in its constructor; option, flag and
 * unknown each scan the raw list again on every call.
 */
#include "cli/commands.h"

#include "cli/archive_commands.h"
#include "cli/export_command.h"
#include "cli/hrv_command.h"
#include "cli/import_commands.h"
#include "cli/init_command.h"
#include "cli/patient_commands.h"
#include "cli/receive_command.h"
#include "cli/record_commands.h"
#include "cli/report_command.h"
#include "cli/send_command.h"
#include "cli/spo2_commands.h"
#include "common/datetimes.h"

#include <QDateTime>

namespace mirvale {

// The table is a function-local static, built on the first call and returned by reference on every
// later one, so runCli's pointer into it stays valid for the rest of the run. The order of the
// entries is the order of the commands in the help.
const std::vector<CliCommand> &cliCommands()
{
    // Each entry is name, usage, help text and handler. runCli matches the name word by word, so a
    // two-word name such as "patient add" needs both words, in that order, at the start of the
    // arguments. The help text is wrapped when printed and may be any length.
    static const std::vector<CliCommand> commands = {
        {QStringLiteral("init"), QStringLiteral("[--timing]"),
         QStringLiteral("create the working directories and bring the database to the current schema; --timing "
                        "prints how long it took"),
         cliInit},
        {QStringLiteral("patient add"),
         QStringLiteral("--id ID --name NAME [--sex 0|1|2] [--age N] [--blood T] [--phone T] [--height N] [--weight N] "
                        "[--memo T]"),
         QStringLiteral("create a patient and its directory ECGData/ID with the patient editor's rules (the ID "
                        "trimmed and upper-cased, height in cm and weight in kg with one decimal place, at most 300 cm "
                        "and 500 kg); prints the new Indexno and ID; a refused input exits 1 with the editor's "
                        "message"),
         cliPatientAdd},
        {QStringLiteral("patient list"), QString(),
         QStringLiteral("print every Patient_Table row, tab-separated, in column order, by Indexno"), cliPatientList},
        {QStringLiteral("patient delete"), QStringLiteral("--id ID"),
         QStringLiteral("delete the patient with its records and its directory; after the last patient ECGData "
                        "starts afresh with an empty database"),
         cliPatientDelete},
        {QStringLiteral("patient export"), QStringLiteral("FILE [--overwrite]"),
         QStringLiteral("write all patients to FILE in the patient window's CSV format (trailing .csv endings "
                        "collapse to one); an existing file is replaced only with --overwrite"),
         cliPatientExport},
        {QStringLiteral("import"),
         QStringLiteral("--id CASEID SOURCE [--records N,N,...] [--accept-damaged] [--timing]"),
         QStringLiteral("scan the recorder storage SOURCE and register its records (default: all; --records names "
                        "them) under the patient; prints the added and present counts, and a skipped line naming "
                        "records of a measuring form no reader knows; a record with a file whose check sums do not "
                        "match is left out with a damaged line and exit 1, unless --accept-damaged (given after "
                        "SOURCE) takes it as read; the index faults of scan fail it the same way"),
         cliImport},
        {QStringLiteral("receive"), QStringLiteral("--id CASEID --port PATH [--seconds N]"),
         QStringLiteral("open the serial port PATH at 115200 8-N-1 and receive from a recorder as the monitor window "
                        "does, registering what arrives under the patient; ends when the exchange is complete, after "
                        "N seconds without data, or on SIGINT or SIGTERM (the open live segment is kept); prints "
                        "one tab-separated line per registered record: CureNo, start, mode, length in seconds; a "
                        "lost port exits 1 after printing what was kept"),
         cliReceive},
        {QStringLiteral("record list"), QStringLiteral("[--id CASEID]"),
         QStringLiteral("print the CureInfo_Table rows (of one patient with --id), tab-separated, in column order"),
         cliRecordList},
        {QStringLiteral("record view"), QStringLiteral("--id CASEID --cure N [--page P] [--png FILE] [--timing]"),
         QStringLiteral("open a record as the viewer does: fill ECGR_tmp (page P, default 1), Arr_tmp and "
                        "TotArr_tmp, print the record description and the event totals; --png paints page P into "
                        "a PNG picture, written whole and only when the command succeeds"),
         cliRecordView},
        {QStringLiteral("record delete"), QStringLiteral("--id CASEID --cure N[,N...]"),
         QStringLiteral("delete records of the patient with their record files"), cliRecordDelete},
        {QStringLiteral("record events"),
         QStringLiteral("--id CASEID --cure N [--from \"yyyy-MM-dd HH:mm:ss\" --to \"yyyy-MM-dd HH:mm:ss\"]"),
         QStringLiteral("find the desaturation and pulse-rate events of an SpO2 record (the whole record, or the "
                        "range --from to --to) with the thresholds of lan/para.ini, write Temp/reportSE.csv, "
                        "Temp/reportPE.csv and EventInfo_Table, print the result labels one per line; a range "
                        "holding 10 readings or fewer exits 1; thresholds outside the settings ranges are replaced "
                        "by the defaults with a warning"),
         cliRecordEvents},
        {QStringLiteral("record hrv"),
         QStringLiteral("--id CASEID --cure N [--from \"yyyy-MM-dd HH:mm:ss\" --to \"yyyy-MM-dd HH:mm:ss\"] --csv FILE"),
         QStringLiteral("write the heart-rate variability of a record (the whole record, or the pages in the range) "
                        "and the beat list it comes from to FILE as CSV (columns in the README), print the figures"),
         cliRecordHrv},
        {QStringLiteral("report"),
         QStringLiteral("--id CASEID --cure N --kind wave|analysis|events|spo2|desat|all (--pdf FILE | --jpg FILE "
                        "[--page K] [--zoom PERCENT] | --dicom FILE) [--record-page P] [--timing]"),
         QStringLiteral("open the record as the viewer does (page P on the waveform page, default 1) and write the "
                        "report of that kind as the preview prepares and paints it: the whole report as a PDF with "
                        "--pdf, or page K (default 1) as a JPEG picture at the zoom in percent (default 200) with "
                        "--jpg, or the PDF as a DICOM Encapsulated PDF in the study of the record's DICOM export with "
                        "--dicom; a record without the data the report needs is refused with exit 1, and nothing is "
                        "left half-written"),
         cliReport},
        {QStringLiteral("backup"), QStringLiteral("--id CASEID --cure N[,N...] --dir DIR"),
         QStringLiteral("copy records of the patient to backup files in DIR; existing backups are never "
                        "overwritten (counted as skipped); a record whose file is missing or empty is not backed up "
                        "and exits 1 naming the file"),
         cliBackup},
        {QStringLiteral("restore"), QStringLiteral("--id CASEID FILE..."),
         QStringLiteral("register backup files (.ESK, .EMK) under the patient; a file that is not a record is "
                        "refused and reported, the others are still restored"),
         cliRestore},
        {QStringLiteral("export"),
         QStringLiteral("--id CASEID --cure N[,N...] --format edf|scp|dicom --out DIR [--anonymise [--pseudonym NAME]] "
                        "[--shift-dates DAYS] [--timing]"),
         QStringLiteral("write records of the patient into DIR as EDF+ files, standard SCP-ECG files or DICOM ECG "
                        "waveform objects (CASEID_TFileName.edf; long SCP-ECG records in parts), dated from the "
                        "first sample; --anonymise leaves out the "
                        "patient's name and ID (the pseudonym, when given, names the files and takes the ID's "
                        "place), --shift-dates moves every date by DAYS; a missing record file, an output "
                        "directory that cannot be written or a full disk exits 1 with no file of the export left"),
         cliExport},
        {QStringLiteral("send"),
         QStringLiteral("--id CASEID --cure N[,N...] --to AET@HOST:PORT [--calling AET] "
                        "[--report wave|analysis|events|spo2|desat|all] [--timeout SECONDS]"),
         QStringLiteral("send the DICOM ECG waveform of each record, and with --report its report as an "
                        "Encapsulated PDF in the same study, to the PACS with C-STORE (calling AE title MIRVALE "
                        "unless --calling names one); prints a stored or failed line per object with the record, "
                        "the object, its instance UID and the reason; a refused or unreachable association sends "
                        "nothing and exits 1, as does any object the PACS did not store"),
         cliSend},
        {QStringLiteral("scan"), QStringLiteral("[SOURCE]"),
         QStringLiteral("read a recorder storage (SOURCE, else the removable volumes) into Tmpda and print one "
                        "tab-separated line per record; an index that lists no record, an index line that cannot "
                        "be read (named with readme.txt and its line), a file that cannot be read or whose check "
                        "sums do not match is named on standard error with exit 1, after the usable records"),
         cliScan},
        {QStringLiteral("scp2txt"), QStringLiteral("SOURCE"),
         QStringLiteral("write every SCP-ECG file of the recorder storage SOURCE as text into "
                        "tempESK/txt_tmp/test<n>.txt"),
         cliScp2Txt},
        {QStringLiteral("archive connect"), QStringLiteral("postgresql://USER@HOST:PORT/DB --store PATH"),
         QStringLiteral("use a clinic archive shared by several workstations: the patients and records on the "
                        "PostgreSQL server, the record files in the store directory PATH that every workstation "
                        "mounts; the password comes from ~/.pgpass (or the file PGPASSFILE names) and never from the "
                        "URL; the connection is tried, the tables are created on an empty database, and only then is "
                        "the choice written to archive.ini"),
         cliArchiveConnect},
        {QStringLiteral("archive status"), QString(),
         QStringLiteral("print the archive in use (engine: sqlite or postgresql), where it is and its schema version; "
                        "exits 1 with the reason when it cannot be opened or has another schema version"),
         cliArchiveStatus},
        {QStringLiteral("archive disconnect"), QString(),
         QStringLiteral("go back to the program directory's own database ECGData/Info.abs"), cliArchiveDisconnect},
        {QStringLiteral("archive upgrade"), QStringLiteral("[--backup DIR]"),
         QStringLiteral("bring a clinic archive of an older schema version to this program's, the only way it is "
                        "ever changed: refused while other workstations are connected; every row is first written "
                        "to a backup file in DIR (default ArchiveBackup in the program directory), then the change "
                        "runs in one transaction"),
         cliArchiveUpgrade},
        {QStringLiteral("make-storage"), QStringLiteral("[OPTIONS] DIR"),
         QStringLiteral("write a synthetic recorder storage into DIR (ECG_0 to ECG_3, numbered .scp files, "
                        "readme.txt) to try the import without a recorder; options: --family B|D (default B), "
                        "--version TEXT (type D firmware, default 1.2), --modes LIST (record modes in turn, as "
                        "1,3,5), --records N (default 4), --pages N (pages of each continuous record, default 3), "
                        "--seed N (default 1), --files-per-dir M (type B, default 300), --no-files-per-dir-line, "
                        "--no-version-line, --filter 0|1, --heart-rate N, --start \"yyyy-MM-dd HH:mm:ss\", --live "
                        "(type B: the first continuous record was received live), --fill (add records until every "
                        "file number is used)"),
         cliMakeStorage},
    };
    return commands;
}

// Text wrapped to lines of at most 79 columns, each starting with `indent` spaces.
static QString wrapped(const QString &text, int indent)
{
    // A break happens only when the line already holds a word, so a single word longer than the
    // width still goes out whole on a line of its own.
    constexpr int width = 79;
    const QString pad(indent, QLatin1Char(' '));
    QString out;
    QString line = pad;
    // Only spaces separate words, and SkipEmptyParts collapses runs of spaces, so the spacing of
    // the source text never reaches the output.
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // line.size() > indent means the line holds at least one word, and the 1 counts the
        // joining space. Example: with indent 6, a line "      abc" of 9 columns and a next word
        // of 70 letters gives 9 + 1 + 70 = 80 > 79, so the line is flushed and the word begins a
        // new padded line.
        if (line.size() > indent && line.size() + 1 + word.size() > width) {
            out += line + QLatin1Char('\n');
            line = pad;
        }
        // The first word on a line follows the pad directly, with no space before it.
        if (line.size() > indent)
            line += QLatin1Char(' ');
        line += word;
    }
    // The last line is always emitted. Text with no words therefore yields the pad alone followed
    // by a newline, which is just "\n" for indent 0.
    return out + line + QLatin1Char('\n');
}

// The full help: the source of the mirvale-cli manual page as well. Its layout is what the page
// generator reads: "Usage:" and a one-line summary first, then paragraphs; a line "Heading:"
// starts a section, an item is a two-space indented term with its text indented by six.
static void printHelp(QTextStream &out)
{
    // An item is the term on its own line after two spaces, followed by its text wrapped at indent
    // 6. This is the item layout the page generator expects.
    const auto item = [&out](const QString &term, const QString &text) { out << "  " << term << "\n" << wrapped(text, 6); };
    // A paragraph is followed by a blank line. For that reason a heading printed right after a
    // paragraph, such as "Environment:", needs no leading "\n", while the headings after items
    // start with one.
    const auto paragraph = [&out](const QString &text) { out << wrapped(text, 0) << "\n"; };
    out << "Usage: mirvale-cli [--home DIR] COMMAND [ARGS]\n"
        << "Keep Mirvale's patients and ECG records from the command line\n\n";
    paragraph(QStringLiteral(
        "mirvale-cli runs the same logic as the windows of Mirvale, the ECG record manager for handheld single-lead "
        "ECG recorders, on the same program directory, without a window: it creates patients, imports and receives "
        "records from a recorder, lists, views, exports, backs up and restores records and writes reports."));
    paragraph(QStringLiteral(
        "The program directory is DIR, else $MIRVALE_HOME, else the directory of mirvale-cli; an installed "
        "mirvale-cli (its directory holds mirvale.installed or cannot be written) uses the user's data directory, "
        "$XDG_DATA_HOME/mirvale (~/.local/share/mirvale), and lays out the link server, the updater, the language "
        "files and the manuals there from the installation."));
    out << "Options:\n";
    item(QStringLiteral("--home DIR"), QStringLiteral("use DIR as the program directory"));
    item(QStringLiteral("-h, --help"),
         QStringLiteral("print this help; COMMAND --help prints the usage of one command"));
    out << "\nCommands:\n";
    // A command with an empty usage, such as "patient list" or "archive status", is printed as its
    // name alone, so the term has no trailing space.
    for (const CliCommand &c : cliCommands())
        item(c.usage.isEmpty() ? c.name : c.name + QLatin1Char(' ') + c.usage, c.help);
    out << "\nExit status:\n";
    item(QStringLiteral("0"), QStringLiteral("success"));
    item(QStringLiteral("1"), QStringLiteral("the work failed; the reason is on standard error"));
    item(QStringLiteral("2"), QStringLiteral("a call with wrong arguments (unknown command or option, missing or "
                                             "malformed value)"));
    out << "\nWriter lock:\n";
    paragraph(QStringLiteral(
        "One program writes a program directory at a time: Mirvale for its whole run, and each command that writes "
        "there (init, patient add, patient delete, import, scan, scp2txt, record view, record events, report, "
        "record delete, backup, restore, receive, archive connect, archive disconnect, archive upgrade) while it "
        "runs, hold the lock file writer.lock in it. A second "
        "writer waits two seconds and then gives up with exit status 1, naming the holder (program and process "
        "id); a lock left by a program that has ended is taken over. patient list, record list, patient export "
        "and export only read and need no lock."));
    out << "Environment:\n";
    item(QStringLiteral("MIRVALE_HOME"), QStringLiteral("the program directory when --home is not given"));
    item(QStringLiteral("XDG_DATA_HOME"),
         QStringLiteral("where an installed mirvale-cli keeps its program directory (default ~/.local/share)"));
    out << "\nFiles:\n";
    item(QStringLiteral("ECGData/Info.abs"),
         QStringLiteral("the database of patients and records, below the program directory"));
    item(QStringLiteral("ECGData/ID/"), QStringLiteral("the record files of the patient ID"));
    item(QStringLiteral("lan/para.ini"),
         QStringLiteral("the settings: language, date formats, event thresholds"));
    item(QStringLiteral("lan/English.ini, lan/Chinese.ini, lan/Tw.ini"), QStringLiteral("the language files"));
    item(QStringLiteral("archive.ini"),
         QStringLiteral("the clinic archive in use (server URL without password, record store); absent for the "
                        "local database"));
    item(QStringLiteral("writer.lock"), QStringLiteral("the writer lock"));
    item(QStringLiteral("Temp/, Tmpda/, PIC/, tempESK/"), QStringLiteral("working files of imports and reports"));
    item(QStringLiteral("~/.local/share/mirvale/"), QStringLiteral("the program directory of an installed mirvale-cli"));
    out << "\nSee also:\n";
    paragraph(QStringLiteral("mirvale(1), tethra(1)"));
}

// arguments starts with the program name. ProgramDir::resolve sees the whole list so that it can
// read --home, and the handler sees the list with both the program name and --home removed.
int runCli(const QStringList &arguments, const QString &executableDir, QTextStream &out, QTextStream &err)
{
    const ProgramDir dir = ProgramDir::resolve(arguments, executableDir);
    QStringList args = ProgramDir::withoutHomeOption(arguments.mid(1));
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h") ||
        args.first() == QLatin1String("help")) {
        // A bare call is a call with wrong arguments, so the help goes to standard error with exit
        // 2. An explicit help request goes to standard output with exit 0.
        printHelp(args.isEmpty() ? err : out);
        return args.isEmpty() ? 2 : 0;
    }
    // The longest command name that the arguments start with.
    const CliCommand *match = nullptr;
    // words is the length of the best name found so far. Because only a longer name can replace
    // the current match, the first of two equally long matches is kept.
    int words = 0;
    for (const CliCommand &c : cliCommands()) {
        const QStringList nameWords = c.name.split(QLatin1Char(' '));
        // Names no longer than the current match are skipped, and so are names with more words
        // than there are arguments, which also keeps mid from comparing a shorter slice.
        if (nameWords.size() <= words || args.size() < nameWords.size())
            continue;
        // The comparison is exact and case-sensitive on whole words. The command words must come
        // first, so "--id X patient add" matches no command.
        if (args.mid(0, nameWords.size()) == nameWords) {
            match = &c;
            words = nameWords.size();
        }
    }
    if (!match) {
        // The whole argument line is echoed, then the full help goes to standard error, and the
        // exit is 2, the code for a wrong call.
        err << "mirvale-cli: unknown command '" << args.join(QLatin1Char(' ')) << "'\n";
        printHelp(err);
        return 2;
    }
    // The words after the command name are what the handler parses with CliArgs.
    const QStringList rest = args.mid(words);
    // "--help" anywhere after the command name wins over the handler and exits 0, even where it
    // stands as the value of another option.
    if (rest.contains(QStringLiteral("--help"))) {
        out << "Usage: mirvale-cli [--home DIR] " << match->name << ' ' << match->usage << "\n"
            << wrapped(match->help, 2);
        return 0;
    }
    return match->run(dir, rest, out, err);
}

// A word that starts with "--" and has no '=' takes the next word as its value, unless that word
// also starts with "--". Every other word is positional. Example: "--id P1 SRC --accept-damaged"
// gives the positional list [SRC]. "--accept-damaged SRC" would swallow SRC as a value, which is
// why import's help asks for --accept-damaged after SOURCE.
CliArgs::CliArgs(const QStringList &args) : m_args(args)
{
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i).startsWith(QLatin1String("--"))) {
            // "--name=value" carries its own value, so the following word stays free to be
            // positional.
            if (!args.at(i).contains(QLatin1Char('=')) && i + 1 < args.size() &&
                !args.at(i + 1).startsWith(QLatin1String("--")))
                ++i;
            continue;
        }
        m_positional << args.at(i);
    }
}

// The first occurrence wins. In the spaced form the next word is returned whatever it is, so "--id
// --cure" yields "--cure" for id. A "--name" in last place counts as not given unless a later
// "--name=" form appears. "--name=" gives an empty value with found set to true, which callers
// check separately.
QString CliArgs::option(const QString &name, bool *found) const
{
    const QString dashed = QStringLiteral("--") + name;
    for (int i = 0; i < m_args.size(); ++i) {
        if (m_args.at(i) == dashed && i + 1 < m_args.size()) {
            if (found)
                *found = true;
            return m_args.at(i + 1);
        }
        // The test is on the dashed name followed by '=', so "--id" does not also match
        // "--idx=...".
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

// This is an exact word match, so "--timing=1" does not count as the flag timing.
bool CliArgs::flag(const QString &name) const
{
    return m_args.contains(QStringLiteral("--") + name);
}

// Words that do not start with "--", such as option values and positional arguments, are never
// reported. The name is taken before any '=', and the word is returned as given: "--outdir=X" with
// outdir not known is reported as "--outdir=X".
QStringList CliArgs::unknown(const QStringList &known) const
{
    QStringList out;
    for (const QString &a : m_args) {
        if (!a.startsWith(QLatin1String("--")))
            continue;
        // section(..., 0, 0) takes the part before the first '='. For a word with no '=' it takes
        // the whole rest.
        const QString name = a.mid(2).section(QLatin1Char('='), 0, 0);
        if (!known.contains(name))
            out << a;
    }
    return out;
}

// given must point to a bool because it is always read. A missing option returns true and leaves
// value as it was. A value that does not parse, including an empty "--from=", returns false after
// printing the message.
bool CliArgs::dateTimeOption(const QString &name, double *value, bool *given, QTextStream &err) const
{
    const QString text = option(name, given);
    if (!*given)
        return true;
    // The value is parsed with the database's date-time format, the same form the error message
    // spells out.
    const QDateTime dt = QDateTime::fromString(text, QLatin1String(kDbDateTimeFormat));
    if (!dt.isValid()) {
        err << "mirvale-cli: --" << name << " takes a date-time \"yyyy-MM-dd HH:mm:ss\"\n";
        return false;
    }
    *value = toDayCount(dt);
    return true;
}

} // namespace mirvale
