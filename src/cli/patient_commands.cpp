/*
 * Implements the patient commands add, list, delete and export. Each parses its arguments with
 * CliArgs and refuses unknown options and stray words with exit 2. It then opens a CliSession,
 * with write access for add and delete and read access for list and export, and works through
 * PatientStore or the CSV export helpers. Problems go to standard error with exit 1; results go to
 * standard output.
 */
#include "cli/patient_commands.h"

#include "cli/commands.h"
#include "cli/session.h"
#include "patients/csvexport.h"
#include "patients/patientsearch.h"
#include "patients/patientstore.h"
#include "store/schema.h"

#include <QDir>
#include <QFileInfo>

namespace mirvale {

namespace {

// Returns true when it refused, so callers write "if (refuseUnknown(...)) return 2".
bool refuseUnknown(const CliArgs &args, const QStringList &known, QTextStream &err)
{
    const QStringList unknown = args.unknown(known);
    if (unknown.isEmpty())
        return false;
    err << "mirvale-cli: unknown option " << unknown.join(QLatin1Char(' ')) << "\n";
    return true;
}

void printStoreFailure(const PatientStore::Result &result, QTextStream &err)
{
    err << "mirvale-cli: " << result.error << "\n";
}

} // namespace

int cliPatientAdd(const ProgramDir &dir, const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    const CliArgs args(arguments);
    const QStringList known{QStringLiteral("id"),     QStringLiteral("name"),   QStringLiteral("sex"),
                            QStringLiteral("age"),    QStringLiteral("blood"),  QStringLiteral("phone"),
                            QStringLiteral("height"), QStringLiteral("weight"), QStringLiteral("memo")};
    // Both an unknown option and a stray positional word give exit 2; when both occur, both
    // messages are printed.
    if (refuseUnknown(args, known, err) || !args.positional().isEmpty()) {
        if (!args.positional().isEmpty())
            err << "mirvale-cli: unexpected argument " << args.positional().join(QLatin1Char(' ')) << "\n";
        return 2;
    }
    auto session = CliSession::open(dir, err, CliAccess::Write, CliArchiveUse::ClinicArchiveToo);
    if (!session)
        return 1;
    PatientInput input;
    input.caseId = args.option(QStringLiteral("id"));
    input.name = args.option(QStringLiteral("name"));
    bool sexGiven = false;
    const QString sex = args.option(QStringLiteral("sex"), &sexGiven);
    // When --sex is left out, input.sex keeps the value PatientInput starts with; a value that
    // does not parse as a whole number, e.g. "m", becomes -1.
    if (sexGiven) {
        bool ok = false;
        input.sex = sex.trimmed().toInt(&ok);
        if (!ok)
            input.sex = -1; // refused by the rules below
    }
    input.age = args.option(QStringLiteral("age"));
    input.blood = args.option(QStringLiteral("blood"));
    input.phone = args.option(QStringLiteral("phone"));
    input.height = args.option(QStringLiteral("height"));
    input.weight = args.option(QStringLiteral("weight"));
    input.memo = args.option(QStringLiteral("memo"));

    PatientProblem problem;
    // Validation runs before anything is written, and its problem text is printed as it stands,
    // without the program prefix.
    const std::optional<PatientValues> values = validatePatient(input, true, session->lang, &problem);
    if (!values) {
        err << problem.text << "\n";
        return 1;
    }
    PatientStore store(session->db(), session->dir);
    const PatientStore::Result result = store.create(*values);
    switch (result.status) {
    case PatientStore::Status::Ok:
        // On success, the line is the new index number and the validated case ID, separated by a
        // tab.
        out << result.indexNo << '\t' << values->caseId << "\n";
        return 0;
    case PatientStore::Status::IdExists:
        err << idExistsProblem(session->lang).text << "\n";
        return 1;
    default:
        printStoreFailure(result, err);
        return 1;
    }
}

int cliPatientList(const ProgramDir &dir, const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    const CliArgs args(arguments);
    if (refuseUnknown(args, {}, err))
        return 2;
    auto session = CliSession::open(dir, err, CliAccess::Read, CliArchiveUse::ClinicArchiveToo);
    if (!session)
        return 1;
    PatientStore store(session->db(), session->dir);
    // Columns follow the field order of the patient table's schema, with no header line, and each
    // value is shown as the CSV export shows it.
    const QStringList fields = schema::patientTable().fieldNames();
    const Expected<QList<Row>> patients = store.all();
    if (!patients) {
        err << patients.error().message << "\n";
        return 1;
    }
    for (const Row &row : *patients) {
        QStringList values;
        for (const QString &f : fields)
            values << csvDisplayText(row.value(f));
        out << values.join(QLatin1Char('\t')) << "\n";
    }
    return 0;
}

int cliPatientDelete(const ProgramDir &dir, const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    const CliArgs args(arguments);
    bool given = false;
    const QString caseId = args.option(QStringLiteral("id"), &given);
    if (refuseUnknown(args, {QStringLiteral("id")}, err))
        return 2;
    if (!given) {
        err << "mirvale-cli: patient delete needs --id ID\n";
        return 2;
    }
    auto session = CliSession::open(dir, err, CliAccess::Write);
    if (!session)
        return 1;
    PatientStore store(session->db(), dir);
    // The lookup uses the trimmed case ID, e.g. " A12 " finds A12, while the not-found message
    // shows the ID as typed.
    const std::optional<Row> row = store.byCaseId(caseId.trimmed());
    if (!row) {
        err << session->lang.text(QStringLiteral("Form_CXuser"), QStringLiteral("lblNotFind")) << " (" << caseId
            << ")\n";
        return 1;
    }
    // Removal goes by the row's Indexno, not by case ID; a warning from remove is printed but does
    // not change the exit code.
    const PatientStore::Result result = store.remove(row->value(QStringLiteral("Indexno")).toInt());
    if (!result.ok()) {
        printStoreFailure(result, err);
        return 1;
    }
    if (!result.warning.isEmpty())
        err << "mirvale-cli: " << result.warning << "\n";
    // Once the store is empty, the data directory is reset; on success, error may still hold a
    // note, which is printed without failing the command.
    if (store.count() == 0) {
        QString error;
        if (!PatientStore::resetDataDirectory(*session->data, &error)) {
            err << "mirvale-cli: " << error << "\n";
            return 1;
        }
        if (!error.isEmpty())
            err << "mirvale-cli: " << error << "\n";
        out << "the last patient was deleted; " << QDir::toNativeSeparators(dir.ecgData())
            << " holds a new empty database\n";
    }
    return 0;
}

int cliPatientExport(const ProgramDir &dir, const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    const CliArgs args(arguments);
    if (refuseUnknown(args, {QStringLiteral("overwrite")}, err))
        return 2;
    if (args.positional().size() != 1 || args.positional().first().trimmed().isEmpty()) {
        err << "mirvale-cli: patient export needs one FILE name\n";
        return 2;
    }
    auto session = CliSession::open(dir, err, CliAccess::Read);
    if (!session)
        return 1;
    // The name returned by csvFileName is the one checked, written and printed.
    const QString file = csvFileName(QFileInfo(args.positional().first()).absoluteFilePath());
    const CsvTable table =
        csvTableOf(session->db(), patientWindowList(SearchField::Name, QString()), &schema::patientTable());
    // With no patients, nothing is written and the exit is 0, even when the file already exists.
    if (table.rows.isEmpty()) {
        out << "no patients; nothing was written\n";
        return 0;
    }
    // An existing file is kept unless --overwrite is given; the message is the export's overwrite
    // question followed by the flag to use, with exit 1.
    if (csvTargetExists(file) && !args.flag(QStringLiteral("overwrite"))) {
        err << csvOverwriteQuestion(file, CsvStyle::PatientWindow, session->lang.text(QStringLiteral("fExistRep")))
            << " (--overwrite)\n";
        return 1;
    }
    // Dates use the language pack's display format, loaded over a default DateFormats.
    const DateFormats dates = session->lang.loadDateFormats(DateFormats{});
    QString error;
    if (!writeCsvFile(file, csvText(table, CsvStyle::PatientWindow, dates.display), &error)) {
        err << "mirvale-cli: " << error << "\n";
        return 1;
    }
    out << QDir::toNativeSeparators(file) << "\n";
    return 0;
}

} // namespace mirvale
