/*
 * Carries out the export command in a fixed order. It first checks every argument and exits 2 on a
 * wrong call. Next it checks the output directory, opens the program directory for reading only,
 * and looks up the patient. Every requested record is then loaded and checked, and only after all
 * of them load are they handed together to exportRecords, which writes the files. Every failure
 * after argument checking exits 1. On success each written path is printed, and with --timing so
 * is each record's page count and time.
 */
#include "cli/export_command.h"

#include "cli/commands.h"
#include "cli/session.h"
#include "export/recordexport.h"

#include <QDir>
#include <QFileInfo>

namespace mirvale {

int cliExport(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err)
{
    const CliArgs a(args);
    // anonymise and timing are flags. The other names take values.
    const QStringList known = {QStringLiteral("id"),          QStringLiteral("cure"),      QStringLiteral("format"),
                               QStringLiteral("out"),         QStringLiteral("anonymise"), QStringLiteral("pseudonym"),
                               QStringLiteral("shift-dates"), QStringLiteral("timing")};
    if (const QStringList unknown = a.unknown(known); !unknown.isEmpty()) {
        err << "mirvale-cli: unknown option " << unknown.join(QLatin1Char(' ')) << "\n";
        return 2;
    }
    bool ok = true;
    // require reports each missing option but does not return early, so one call names every
    // missing option before exit 2. A value given as "--id=" with nothing after the '=' counts as
    // missing.
    auto require = [&](const QString &name) {
        bool found = false;
        const QString v = a.option(name, &found);
        if (!found || v.isEmpty()) {
            err << "mirvale-cli: --" << name << " is required\n";
            ok = false;
        }
        return v;
    };
    const QString caseId = require(QStringLiteral("id"));
    const QString cureText = require(QStringLiteral("cure"));
    const QString formatText = require(QStringLiteral("format"));
    const QString outDir = require(QStringLiteral("out"));
    if (!ok)
        return 2;
    QList<int> cureNos;
    // A malformed record list is a wrong call and exits 2, before any file is touched.
    if (!parseNumberList(cureText, &cureNos)) {
        err << "mirvale-cli: --cure takes record numbers separated by commas\n";
        return 2;
    }
    ExportOptions options;
    if (formatText == QLatin1String("edf"))
        options.format = ExportFormat::Edf;
    else if (formatText == QLatin1String("scp"))
        options.format = ExportFormat::Scp;
    else if (formatText == QLatin1String("dicom"))
        options.format = ExportFormat::Dicom;
    else {
        err << "mirvale-cli: --format takes edf, scp or dicom\n";
        return 2;
    }
    options.anonymise = a.flag(QStringLiteral("anonymise"));
    bool hasPseudonym = false;
    options.pseudonym = a.option(QStringLiteral("pseudonym"), &hasPseudonym);
    // A pseudonym only replaces the ID of an anonymised export, so using it alone is refused as a
    // wrong call.
    if (hasPseudonym && !options.anonymise) {
        err << "mirvale-cli: --pseudonym goes with --anonymise\n";
        return 2;
    }
    if (hasPseudonym && !isValidPseudonym(options.pseudonym)) {
        err << "mirvale-cli: --pseudonym takes letters, digits, '-' and '_' (at most 30)\n";
        return 2;
    }
    bool hasShift = false;
    const QString shiftText = a.option(QStringLiteral("shift-dates"), &hasShift);
    if (hasShift) {
        bool number = false;
        options.shiftDays = shiftText.toInt(&number);
        // toInt rejects anything that is not a whole number, such as "3.5". The shift is then held
        // to at most 36500 days in either direction.
        if (!number || options.shiftDays < -36500 || options.shiftDays > 36500) {
            err << "mirvale-cli: --shift-dates takes a whole number of days\n";
            return 2;
        }
    }
    // This check comes before the session is opened, and it exits 1 rather than 2 because the
    // arguments themselves were well formed.
    if (!QFileInfo(outDir).isDir()) {
        err << "mirvale-cli: " << QDir::toNativeSeparators(outDir) << " is not a directory\n";
        return 1;
    }
    // Read access takes no writer lock, which matches the help's list of commands that only read.
    auto session = CliSession::open(dir, err, CliAccess::Read);
    if (!session)
        return 1;
    const auto patient = session->patient(caseId, err);
    if (!patient)
        return 1;
    // Every record is looked up and checked before any file is written, and the files of the
    // export are renamed to their names only when all were written: a failure leaves none.
    std::vector<ExportSource> sources;
    bool clean = true;
    // The loop continues past a failing record, so a single run names every record that cannot be
    // exported.
    for (const int cureNo : cureNos) {
        Expected<ExportSource> source = loadExportSource(session->db(), dir, patient->indexNo, cureNo);
        if (!source) {
            err << "mirvale-cli: record " << cureNo << ": " << source.error().message << "\n";
            clean = false;
            continue;
        }
        sources.push_back(std::move(*source));
    }
    if (!clean) {
        err << "mirvale-cli: nothing exported\n";
        return 1;
    }
    // The output directory is made absolute, so the printed paths do not depend on how DIR was
    // written.
    const ExportBatch batch = exportRecords(sources, QFileInfo(outDir).absoluteFilePath(), options);
    // Each failing record is named along with its reason. "nothing exported" follows because the
    // batch leaves no file behind when any record fails.
    if (!batch.ok()) {
        for (const ExportBatch::Failure &f : batch.failures)
            err << "mirvale-cli: record " << f.cureNo << ": " << f.reason << "\n";
        err << "mirvale-cli: nothing exported\n";
        return 1;
    }
    for (const ExportBatch::Written &w : batch.written) {
        // Each path gets its own line, "written", CureNo and path separated by tabs, because one
        // record can produce several files, as long SCP-ECG records do.
        for (const QString &path : w.paths)
            out << "written\t" << w.cureNo << "\t" << QDir::toNativeSeparators(path) << "\n";
        if (a.flag(QStringLiteral("timing"))) {
            // The page count is found by matching CureNo among the loaded sources. If no source
            // matches, the count stays 0.
            int pages = 0;
            for (const ExportSource &s : sources)
                if (s.record.CureNo == w.cureNo)
                    pages = s.record.pageCount();
            out << "timing\trecord " << w.cureNo << "\t" << pages << " pages\t" << w.ms << " ms\n";
        }
    }
    return 0;
}

} // namespace mirvale
