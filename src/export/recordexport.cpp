#include "export/recordexport.h"

#include "export/edfwriter.h"
#include "export/scpwriter.h"
#include "records/recordregistry.h"
#include "store/schema.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace mirvale {

bool isValidPseudonym(const QString &pseudonym)
{
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_-]{1,30}$"));
    return allowed.match(pseudonym).hasMatch();
}

QByteArray toHeaderAscii(const QString &text, bool spaces)
{
    QByteArray out;
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        const char16_t u = c.unicode();
        if (u == ' ' || u == '\t')
            out += spaces ? ' ' : '_';
        else if (u > 32 && u < 127)
            out += static_cast<char>(u);
        else
            out += '?';
    }
    return out;
}

QString exportBaseName(const ExportSource &source, const ExportOptions &options)
{
    if (options.anonymise) {
        const QString who = options.pseudonym.trimmed().isEmpty() ? QStringLiteral("anonymous") : options.pseudonym;
        return who + QLatin1Char('_') + QString::number(source.record.CureNo);
    }
    return source.patient.caseId + QLatin1Char('_') + source.record.TFileName;
}

QDateTime exportStart(const ExportSource &source, const ExportOptions &options)
{
    return source.record.StarTime.addDays(options.shiftDays);
}

Expected<ExportSource> loadExportSource(Database &db, const ProgramDir &dir, int indexNo, int cureNo)
{
    const auto patient = db.findByKey(schema::patientTable(), QStringLiteral("Indexno"), {indexNo});
    if (!patient)
        return Error{QStringLiteral("no patient with the number %1").arg(indexNo)};
    RecordRegistry registry(db, dir);
    const auto record = registry.find(indexNo, cureNo);
    if (!record)
        return Error{QStringLiteral("the patient has no record %1").arg(cureNo)};
    ExportSource source;
    source.record = *record;
    source.patient.caseId = patient->value(QStringLiteral("CaseID")).toString();
    source.patient.name = patient->value(QStringLiteral("Name")).toString();
    source.patient.sex = patient->value(QStringLiteral("Sex")).toInt();
    const QVariant age = patient->value(QStringLiteral("Age"));
    if (!age.isNull() && age.isValid())
        source.patient.age = age.toDouble();
    source.recordFile = registry.recordFilePath(source.patient.caseId, record->TFileName);
    if (source.recordFile.isEmpty())
        return Error{QStringLiteral("the patient ID %1 cannot name a directory").arg(source.patient.caseId)};
    return source;
}

Expected<QStringList> exportRecord(const ExportSource &source, const QString &outDir, const ExportOptions &options,
                                   const ExportProgress &progress)
{
    const QFileInfo dir(outDir);
    if (!dir.isDir())
        return Error{QStringLiteral("%1 is not a directory").arg(QDir::toNativeSeparators(outDir))};
    if (!dir.isWritable())
        return Error{QStringLiteral("%1 is not writable").arg(QDir::toNativeSeparators(outDir))};
    if (options.anonymise && !options.pseudonym.isEmpty() && !isValidPseudonym(options.pseudonym))
        return Error{QStringLiteral("the pseudonym may hold only letters, digits, '-' and '_' (at most 30)")};
    const QString base = exportBaseName(source, options);
    // The case ID names the file: one that could leave the directory is refused.
    if (base.contains(QLatin1Char('/')) || base.contains(QLatin1Char('\\')) || base.startsWith(QLatin1Char('.')))
        return Error{QStringLiteral("%1 cannot name a file").arg(base)};
    if (!exportStart(source, options).isValid())
        return Error{QStringLiteral("the record has no valid start time")};
    const QString basePath = QDir(outDir).filePath(base);
    switch (options.format) {
    case ExportFormat::Edf: {
        auto written = edf::writeFile(source, basePath + QStringLiteral(".edf"), options, progress);
        if (!written)
            return written.error();
        return QStringList{*written};
    }
    case ExportFormat::Scp:
        return scp::writeFiles(source, basePath, options, progress);
    }
    return Error{QStringLiteral("unknown export format")};
}

} // namespace mirvale
