#pragma once

#include "common/programdir.h"
#include "import/scpreader.h"
#include "records/patientref.h"
#include "records/recordregistry.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace mirvale {

class LanguagePack;

// The patient that records are registered under.
using RegistrationPatient = PatientRef;

// The CureInfo_Table row of an imported record (CureNo and TFileName are given at registration).
CureRow importRow(const RecordTableEntry &entry, int indexNo, const LanguagePack &lang);

// What an import does with a record of which some file's CRCs do not match: leave it out
// (unless the user says otherwise), or register it as read.
enum class DamagedRecords { Withhold, Accept };

struct ImportCounts
{
    int added = 0;
    int present = 0;
    int replacedLive = 0;
    QStringList failures; // one message per record that could not be registered
    // Damaged records: the files of those left out, and of those registered on request.
    std::vector<DamagedScpFile> withheld;
    std::vector<DamagedScpFile> acceptedDamaged;
};

// The registration of imported records under one patient: live 30-second records with the
// same start are superseded, records already present are counted and passed over, every other
// record gets its row and its record file as one unit.
class ImportRegistration
{
public:
    ImportRegistration(Database &db, const ProgramDir &dir, const LanguagePack &lang);

    enum class Outcome { Added, Present, Failed };
    Outcome registerEntry(const RegistrationPatient &patient, const RecordTableEntry &entry, const QString &scratchFile,
                          QString *error = nullptr);

    // Registers the entries in order; `progress` is called before each one it registers with
    // its position among those. A damaged entry (damagedFiles) is left out, its files listed in
    // `withheld`, unless `damaged` accepts it; it then counts like any other and its files are
    // listed in `acceptedDamaged`. A left-out entry touches nothing (no live record gives way).
    ImportCounts registerEntries(const RegistrationPatient &patient, const std::vector<RecordTableEntry> &entries,
                                 const QString &scratchDir, const std::function<void(int)> &progress = {},
                                 DamagedRecords damaged = DamagedRecords::Withhold);

    // The summary box text: the added line (caption of lblDataAdd) and the present line
    // (caption of lblExist), each only when its count is above 0; failures follow.
    static QString summaryText(const ImportCounts &counts, const QString &addedCaption, const QString &presentCaption);
    // Lines naming damaged files for the window: a line break, the caption, then one line per
    // file with its path (what does not match goes to the log). Empty without files.
    static QString damagedFilesText(const std::vector<DamagedScpFile> &files, const QString &caption);

    // Records assembled from the live link. New: each entry gets its own row and file, and
    // *currentLiveFile names the last record file written. Extension: the patient's row with the
    // largest CureNo takes each entry's length. VersionType and Spo2Idx stay empty. The scratch
    // files 1..count.ECG are deleted afterwards.
    ImportCounts registerDownloaded(const RegistrationPatient &patient, const std::vector<RecordTableEntry> &entries,
                                    const QString &scratchDir, bool extendLast, QString *currentLiveFile);

    // A serial download: when some entries' starts exist already, the live 30-second row with
    // the last entry's start is reused for every entry, or nothing is registered when there is
    // none (*existingStart then holds that start). Otherwise each entry gets a new row. Mode
    // names come from the type D keys for every family. `handOver` gets each stored row. The
    // scratch files and the download directory are deleted afterwards.
    struct SerialResult
    {
        ImportCounts counts;
        bool nothingRegistered = false;
        QDateTime existingStart;
    };
    SerialResult registerSerialDownload(const RegistrationPatient &patient,
                                        const std::vector<RecordTableEntry> &entries, const QString &scratchDir,
                                        const QString &downloadDir,
                                        const std::function<void(const CureRow &)> &handOver = {});

    RecordRegistry &registry() { return m_registry; }

private:
    static void deleteScratchFiles(const QString &scratchDir, int count);

    Database &m_db;
    ProgramDir m_dir;
    const LanguagePack &m_lang;
    RecordRegistry m_registry;
};

} // namespace mirvale
