#include "cli/export_command.h"

#include "cli/commands.h"
#include "cli/session.h"
#include "export/recordexport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

namespace mirvale {

int cliExport(const ProgramDir &dir, const QStringList &args, QTextStream &out, QTextStream &err)
{
    const CliArgs a(args);
    const QStringList known = {QStringLiteral("id"),          QStringLiteral("cure"),      QStringLiteral("format"),
                               QStringLiteral("out"),         QStringLiteral("anonymise"), QStringLiteral("pseudonym"),
                               QStringLiteral("shift-dates"), QStringLiteral("timing")};
    if (const QStringList unknown = a.unknown(known); !unknown.isEmpty()) {
        err << "mirvale-cli: unknown option " << unknown.join(QLatin1Char(' ')) << "\n";
        return 2;
    }
    bool ok = true;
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
    if (!parseNumberList(cureText, &cureNos)) {
        err << "mirvale-cli: --cure takes record numbers separated by commas\n";
        return 2;
    }
    ExportOptions options;
    if (formatText == QLatin1String("edf"))
        options.format = ExportFormat::Edf;
    else if (formatText == QLatin1String("scp"))
        options.format = ExportFormat::Scp;
    else {
        err << "mirvale-cli: --format takes edf or scp\n";
        return 2;
    }
    options.anonymise = a.flag(QStringLiteral("anonymise"));
    bool hasPseudonym = false;
    options.pseudonym = a.option(QStringLiteral("pseudonym"), &hasPseudonym);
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
        if (!number || options.shiftDays < -36500 || options.shiftDays > 36500) {
            err << "mirvale-cli: --shift-dates takes a whole number of days\n";
            return 2;
        }
    }
    if (!QFileInfo(outDir).isDir()) {
        err << "mirvale-cli: " << QDir::toNativeSeparators(outDir) << " is not a directory\n";
        return 1;
    }
    auto session = CliSession::open(dir, err, CliAccess::Read);
    if (!session)
        return 1;
    const auto patient = session->patient(caseId, err);
    if (!patient)
        return 1;
    bool clean = true;
    QElapsedTimer timer;
    for (const int cureNo : cureNos) {
        const Expected<ExportSource> source = loadExportSource(session->db(), dir, patient->indexNo, cureNo);
        if (!source) {
            err << "mirvale-cli: record " << cureNo << ": " << source.error().message << "\n";
            clean = false;
            continue;
        }
        timer.start();
        const Expected<QStringList> written = exportRecord(*source, QFileInfo(outDir).absoluteFilePath(), options);
        const qint64 ms = timer.elapsed();
        if (!written) {
            err << "mirvale-cli: record " << cureNo << ": " << written.error().message << "\n";
            clean = false;
            continue;
        }
        for (const QString &path : *written)
            out << "written\t" << cureNo << "\t" << QDir::toNativeSeparators(path) << "\n";
        if (a.flag(QStringLiteral("timing")))
            out << "timing\trecord " << cureNo << "\t" << source->record.pageCount() << " pages\t" << ms << " ms\n";
    }
    return clean ? 0 : 1;
}

} // namespace mirvale
