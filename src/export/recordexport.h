#pragma once

#include "common/expected.h"
#include "common/programdir.h"
#include "records/recordrow.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace mirvale {

class Database;

// Exports of a stored record to the files that common biosignal tools open: EDF+ (continuous,
// with an annotation signal), standard SCP-ECG and DICOM (an ECG waveform object). A writer takes the record's row and its
// record data file and writes whole files through a temporary file renamed into place, so a
// failed export leaves nothing under the target name.

enum class ExportFormat { Edf, Scp, Dicom };

// The patient fields an export may carry.
struct ExportPatient
{
    QString caseId;
    QString name;
    int sex = 0; // 0 not given, 1 female, 2 male
    std::optional<double> age;
};

struct ExportOptions
{
    ExportFormat format = ExportFormat::Edf;
    // Leaves out the patient's name and ID; the pseudonym, when given, takes the ID's place.
    bool anonymise = false;
    QString pseudonym;
    // Moves every date and time of the export by this many days (0: dates as recorded).
    int shiftDays = 0;
};

// One record to export: its row, the record data file and the patient it belongs to.
struct ExportSource
{
    CureRow record;
    QString recordFile;
    ExportPatient patient;
};

// Called after each page with the pages done and the pages in all; returning false cancels.
using ExportProgress = std::function<bool(int pagesDone, int pagesTotal)>;

// Samples of the page words: 150 per second, baseline 512, 100 counts per mV.
inline constexpr int kSampleRateHz = 150;
inline constexpr int kBaselineCount = 512;
inline constexpr int kMicrovoltsPerCount = 10;

// A pseudonym may name files: letters, digits, '-' and '_', at most 30 characters.
bool isValidPseudonym(const QString &pseudonym);

// Printable ASCII for file headers: accents dropped, other characters outside 32..126 become
// '?', and with `spaces` false every space becomes '_'.
QByteArray toHeaderAscii(const QString &text, bool spaces = true);

// The file name the export gives a record, without extension: CaseID and TFileName
// ("AB-12_20110312-3"), or, anonymised, the pseudonym (else "anonymous") and CureNo.
QString exportBaseName(const ExportSource &source, const ExportOptions &options);

// The record CureNo of the patient with its row, record file and patient fields, or the reason
// it cannot be had (no such record, the database failed).
Expected<ExportSource> loadExportSource(Database &db, const ProgramDir &dir, int indexNo, int cureNo);

// Writes the record into outDir in the chosen format and returns the paths written. A missing
// or damaged record file, an unwritable directory and a cancel are failures with the reason.
Expected<QStringList> exportRecord(const ExportSource &source, const QString &outDir, const ExportOptions &options,
                                   const ExportProgress &progress = {});

// Whether the record can be exported into outDir as asked (the directory, the options, the file
// name, the record file opening as whole pages of its mode, a start date the format can hold
// after the shifted days), without writing anything.
Expected<bool> checkExport(const ExportSource &source, const QString &outDir, const ExportOptions &options);

// Several records exported together, all or nothing.
struct ExportBatch
{
    struct Written
    {
        int cureNo = 0;
        QStringList paths;
        qint64 ms = 0; // time spent writing the record
    };
    struct Failure
    {
        int cureNo = 0;
        QString reason; // names the file
    };
    std::vector<Written> written; // empty unless every record was exported
    std::vector<Failure> failures;
    bool ok() const { return failures.empty(); }
};

// Every record is checked first (checkExport), and a refused one stops the export before any
// file is written; then every file is written under a temporary name beside its own, and only
// when every one was written are they renamed to their names. On any failure no file of the
// export stays in outDir. A record given twice is written once.
ExportBatch exportRecords(const std::vector<ExportSource> &sources, const QString &outDir,
                          const ExportOptions &options);

} // namespace mirvale
