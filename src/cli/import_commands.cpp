/*
 * Implements three commands over the import code. The scan command reads a storage and prints its
 * record table. The scp2txt command runs the SCP text dump. The make-storage command hands its
 * arguments to the storage generator. Scan and scp2txt share one shape: they check the arguments,
 * take the writer lock and hold it in a local until return, do the work, then print results to
 * standard output and problems to standard error, with exit 2 for bad usage, 1 for any failure and
 * 0 otherwise.
 */
#include "cli/import_commands.h"

#include "cli/session.h"
#include "import/importscan.h"
#include "import/scptext.h"
#include "storagegen/storagegen.h"

#include <QDir>

namespace mirvale {
namespace {

void printError(QTextStream &err, const ImportStatus &status)
{
    // When the status has a language key, it follows the message in brackets, e.g. "mirvale-cli:
    // <message> [key]".
    err << "mirvale-cli: " << status.message();
    const QString key = languageKey(status.code);
    if (!key.isEmpty())
        err << " [" << key << "]";
    err << "\n";
}

// The options a command accepts; anything else is a usage error.
bool checkUsage(const QStringList &args, const QStringList &flags, int maxPositional, QTextStream &err,
                QStringList *positional)
{
    // Every word starting with "--" is taken as a flag name with the dashes stripped, so an option
    // cannot carry a value here; with an empty flag list any such word is refused.
    for (const QString &a : args) {
        if (a.startsWith(QLatin1String("--"))) {
            if (!flags.contains(a.mid(2))) {
                err << "mirvale-cli: unknown option " << a << "\n";
                return false;
            }
        } else {
            *positional << a;
        }
    }
    // Positional words were appended to the caller's list, which callers pass in empty, so its
    // size is the count found here.
    if (positional->size() > maxPositional) {
        err << "mirvale-cli: too many arguments\n";
        return false;
    }
    return true;
}

// A text from a storage as one field of a tab-separated line: control characters (tab and
// line breaks among them) and the backslash are written as escapes.
QString escapedField(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Examples: a tab (0x09) becomes \x09, DEL becomes \x7f, a C1 control such as 0x85 becomes
        // \x85, and one backslash becomes two, so a field never holds a raw tab or line break and
        // every escape can be read back unambiguously.
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F || (c.unicode() >= 0x80 && c.unicode() < 0xA0))
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString entryLine(const RecordTableEntry &e)
{
    // The order must match the column list the scan command documents; an invalid start time gives
    // an empty field.
    const QStringList fields = {
        QString::number(e.number),
        QString::number(e.mode),
        escapedField(e.identificationText()),
        e.start.isValid() ? e.start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString(),
        QString::number(e.lengthSeconds),
        QString::number(e.resultCode),
        QString::number(e.heartRate),
        QString::number(e.family),
        QString::number(e.recordType),
        QString::number(e.filterMode),
        e.version,
        QString::number(e.spo2Flag),
    };
    return fields.join(QLatin1Char('\t'));
}

} // namespace

int cliScan(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err)
{
    QStringList positional;
    if (!checkUsage(args, {}, 1, err, &positional))
        return 2;
    const auto lock = takeWriterLock(dir, err);
    if (!lock)
        return 1;
    const ScanResult result = runImportScan(dir, positional.value(0));
    for (const RecordTableEntry &entry : result.read.records)
        out << entryLine(entry) << "\n";
    // Standard output is flushed before the damaged-file lines go to standard error, so every
    // record line is out first.
    out.flush();
    // Files whose CRCs do not match were read, but an import leaves their records out.
    const std::vector<DamagedScpFile> damaged = damagedFilesOf(result.read.records);
    for (const DamagedScpFile &f : damaged)
        err << "mirvale-cli: damaged file: " << f.message() << "\n";
    if (!result.status.ok()) {
        printError(err, result.status);
        return 1;
    }
    // A scan without a status fault still exits 1 when any file was damaged.
    return damaged.empty() ? 0 : 1;
}

int cliScp2Txt(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err)
{
    QStringList positional;
    if (!checkUsage(args, {}, 1, err, &positional))
        return 2;
    if (positional.isEmpty()) {
        err << "mirvale-cli: scp2txt needs the storage directory\n";
        return 2;
    }
    const auto lock = takeWriterLock(dir, err);
    if (!lock)
        return 1;
    const TextDumpPlan plan = prepareTextDump(dir, positional.first());
    if (!plan.status.ok()) {
        printError(err, plan.status);
        return 1;
    }
    const TextDumpOutcome outcome = runTextDump(dir, plan);
    if (!outcome.message.isEmpty())
        out << outcome.message << "\n";
    out.flush();
    if (!outcome.status.ok()) {
        printError(err, outcome.status);
        return 1;
    }
    return 0;
}

int cliMakeStorage(const ProgramDir &, const QStringList &args, QTextStream &out, QTextStream &err)
{
    // The program directory is not used; the generator gets the arguments as given and the program
    // name for its messages.
    return storagegen::runGeneratorCommand(args, out, err, QStringLiteral("mirvale-cli"));
}

} // namespace mirvale
