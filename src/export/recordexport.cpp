/*
 * Exports records to EDF, SCP or DICOM files and builds the names and header text those files use.
 * checkExport validates a single export by checking the directory, the base name, the record file
 * and its start time. exportRecord runs checkExport, then writes straight to the final names.
 * exportRecords checks every source first and writes nothing if any fails. It then writes each
 * record under a staging prefix and renames all the files only once every record is written,
 * removing everything on a failure. loadExportSource gathers the row, the patient fields and the
 * file path from the database.
 */
#include "export/recordexport.h"

#include "common/fileutil.h"
#include "export/dicomwriter.h"
#include "export/edfwriter.h"
#include "export/exportcontent.h"
#include "export/pagesource.h"
#include "export/scpwriter.h"
#include "records/recordregistry.h"
#include "store/schema.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>

namespace mirvale {

bool isValidPseudonym(const QString &pseudonym)
{
    // At most 30 letters, digits, '-' or '_', so a pseudonym can always be part of a file name.
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_-]{1,30}$"));
    return allowed.match(pseudonym).hasMatch();
}

QByteArray toHeaderAscii(const QString &text, bool spaces)
{
    QByteArray out;
    // Compatibility decomposition splits accented letters into a base letter and marks, and the
    // marks are then dropped, so "é" becomes "e". A character with no ASCII base, such as "Ø",
    // becomes '?'.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        const char16_t u = c.unicode();
        // Spaces and tabs become '_' when the field may not hold spaces.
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
        // An empty pseudonym gives names such as "anonymous_12" for record 12.
        const QString who = options.pseudonym.trimmed().isEmpty() ? QStringLiteral("anonymous") : options.pseudonym;
        return who + QLatin1Char('_') + QString::number(source.record.CureNo);
    }
    // Without anonymising, the name joins the patient's case ID and the record's file name.
    return source.patient.caseId + QLatin1Char('_') + source.record.TFileName;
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
    // Age stays unset when the column is null.
    if (!age.isNull() && age.isValid())
        source.patient.age = age.toDouble();
    // An empty path means the case ID cannot serve as a directory name.
    source.recordFile = registry.recordFilePath(source.patient.caseId, record->TFileName);
    if (source.recordFile.isEmpty())
        return Error{QStringLiteral("the patient ID %1 cannot name a directory").arg(source.patient.caseId)};
    return source;
}

namespace {

// Names given to an export's files while the other records of the same export are written.
constexpr auto kStagingPrefix = ".exporting-";

QString validBaseName(const ExportSource &source, const ExportOptions &options, QString *error)
{
    // An empty pseudonym passes this check, since exportBaseName replaces it with "anonymous".
    if (options.anonymise && !options.pseudonym.isEmpty() && !isValidPseudonym(options.pseudonym)) {
        *error = QStringLiteral("the pseudonym may hold only letters, digits, '-' and '_' (at most 30)");
        return QString();
    }
    const QString base = exportBaseName(source, options);
    // The case ID names the file: one that could leave the directory is refused.
    if (base.contains(QLatin1Char('/')) || base.contains(QLatin1Char('\\')) || base.startsWith(QLatin1Char('.'))) {
        *error = QStringLiteral("%1 cannot name a file").arg(base);
        return QString();
    }
    return base;
}

Expected<bool> checkDirectoryAndRecord(const ExportSource &source, const QString &outDir, const ExportOptions &options)
{
    const QFileInfo dir(outDir);
    if (!dir.isDir())
        return Error{QStringLiteral("%1 is not a directory").arg(QDir::toNativeSeparators(outDir))};
    // Only the directory is tested for writing here; the files themselves may still fail when
    // written.
    if (!dir.isWritable())
        return Error{QStringLiteral("%1 is not writable").arg(QDir::toNativeSeparators(outDir))};
    QString error;
    if (validBaseName(source, options, &error).isEmpty())
        return Error{error};
    return true;
}

Expected<QStringList> writeRecord(const ExportSource &source, const QString &basePath, const ExportOptions &options,
                                  const ExportProgress &progress)
{
    // Each writer adds its own extension; SCP may write several files from one base path.
    switch (options.format) {
    case ExportFormat::Edf: {
        auto written = edf::writeFile(source, basePath + QStringLiteral(".edf"), options, progress);
        if (!written)
            return written.error();
        return QStringList{*written};
    }
    case ExportFormat::Scp:
        return scp::writeFiles(source, basePath, options, progress);
    case ExportFormat::Dicom: {
        auto written = dicom::writeWaveform(source, basePath + QStringLiteral(".dcm"), options, progress);
        if (!written)
            return written.error();
        return QStringList{*written};
    }
    }
    // Reached only for a value outside the listed formats.
    return Error{QStringLiteral("unknown export format")};
}

} // namespace

Expected<QStringList> exportRecord(const ExportSource &source, const QString &outDir, const ExportOptions &options,
                                   const ExportProgress &progress)
{
    // The check opens the record file and reads its first page, so a record that cannot be read
    // writes no files.
    if (auto checked = checkExport(source, outDir, options); !checked)
        return checked.error();
    QString error;
    // The base name was already validated by checkExport, so the error is not looked at again.
    return writeRecord(source, QDir(outDir).filePath(validBaseName(source, options, &error)), options, progress);
}

Expected<bool> checkExport(const ExportSource &source, const QString &outDir, const ExportOptions &options)
{
    if (auto checked = checkDirectoryAndRecord(source, outDir, options); !checked)
        return checked.error();
    PageSource pages;
    // The file must agree with the row, not just exist.
    if (auto opened = PageSource::openForRow(pages, source.recordFile, source.record); !opened)
        return opened.error();
    // The start time, the lead names and the texts all come from page 0.
    const auto content = exportContent(source, options, pages);
    if (!content)
        return content.error();
    if (!content->start.isValid())
        return Error{QStringLiteral("the record has no valid start time")};
    // A shift that carries the start out of the years the format can write is refused; an
    // unshifted start is written as the format allows (EDF+: "yy" and the recording field).
    const YearRange years = yearRangeOf(options.format);
    const int year = content->start.date().year();
    // Only a shifted start is tested. For EDF, a start that a shift moves from 2080 to 2085 is
    // refused, while an unshifted 2085 start is passed on to the writer.
    if (options.shiftDays != 0 && (year < years.first || year > years.last))
        return Error{QStringLiteral("shifting the dates by %1 days moves the record's start to %2, outside the years "
                                    "%3 to %4 that the format can hold")
                         .arg(options.shiftDays)
                         .arg(content->start.date().toString(Qt::ISODate))
                         .arg(years.first)
                         .arg(years.last)};
    return true;
}

ExportBatch exportRecords(const std::vector<ExportSource> &sources, const QString &outDir,
                          const ExportOptions &options)
{
    ExportBatch batch;
    std::vector<const ExportSource *> chosen;
    QStringList bases;
    for (const ExportSource &source : sources) {
        // Every source is checked before anything is written, so one bad record means no files at
        // all.
        if (auto checked = checkExport(source, outDir, options); !checked) {
            batch.failures.push_back({source.record.CureNo, checked.error().message});
            continue;
        }
        QString error;
        const QString base = validBaseName(source, options, &error);
        // A source whose base name is already taken is skipped without a failure; the first one
        // keeps the name.
        if (bases.contains(base))
            continue;
        bases << base;
        chosen.push_back(&source);
    }
    // ok() is false once any failure was collected.
    if (!batch.ok())
        return batch;

    // Written under temporary names; a failure removes what the export wrote.
    const QDir dir(outDir);
    std::vector<ExportBatch::Written> staged;
    // The renaming loop clears each path once it is moved, so this removes only files still under
    // staging names.
    auto removeStaged = [&staged] {
        for (const ExportBatch::Written &w : staged)
            for (const QString &path : w.paths)
                QFile::remove(path);
    };
    QElapsedTimer timer;
    for (size_t i = 0; i < chosen.size(); ++i) {
        // The timer restarts for each record, so ms is that record's write time alone.
        timer.start();
        const auto written =
            writeRecord(*chosen[i], dir.filePath(QLatin1String(kStagingPrefix) + bases.at(static_cast<int>(i))),
                        options, {});
        if (!written) {
            removeStaged();
            batch.failures.push_back({chosen[i]->record.CureNo, written.error().message});
            return batch;
        }
        staged.push_back({chosen[i]->record.CureNo, *written, timer.elapsed()});
    }
    // Every file written: each takes its own name.
    std::vector<ExportBatch::Written> published;
    for (ExportBatch::Written &w : staged) {
        ExportBatch::Written done{w.cureNo, {}, w.ms};
        for (QString &path : w.paths) {
            // Removing the prefix from the file name restores the final name, for example
            // ".exporting-P_3.edf" becomes "P_3.edf".
            const QString name = QFileInfo(path).fileName().mid(static_cast<int>(qstrlen(kStagingPrefix)));
            const QString target = dir.filePath(name);
            if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0) {
                // errno is copied at once, before the removals below can change it.
                const int errnum = errno;
                // On a rename failure, the unrenamed staged files, the records already renamed and
                // this record's renamed files are all removed.
                removeStaged();
                for (const ExportBatch::Written &p : published)
                    for (const QString &f : p.paths)
                        QFile::remove(f);
                for (const QString &f : std::as_const(done.paths))
                    QFile::remove(f);
                batch.failures.push_back({w.cureNo, QStringLiteral("cannot rename %1 to %2: %3")
                                                        .arg(QDir::toNativeSeparators(path),
                                                             QDir::toNativeSeparators(target),
                                                             systemErrorText(errnum))});
                return batch;
            }
            done.paths << target;
            // Clearing the path keeps removeStaged from treating a moved file as still staged.
            path.clear();
        }
        published.push_back(done);
    }
    // Runs after the last rename, only when every file has its final name.
    syncDirectory(outDir);
    // Only records whose files were all renamed are reported as written.
    batch.written = std::move(published);
    return batch;
}

} // namespace mirvale
