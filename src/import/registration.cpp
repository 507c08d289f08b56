/*
 * Turns the entries of a recorder's record table into CureInfo_Table rows and registers each row
 * with its scratch file through RecordRegistry, under one patient. importRow builds the row;
 * registerEntry handles a single entry, and registerEntries handles a list: it filters damaged
 * entries, supersedes live records and resolves starts that repeat before registering the rest in
 * one batch. registerDownloaded and registerSerialDownload serve live-link and serial downloads.
 * Both delete the scratch files, named "<number>.ECG" in the scratch directory, once they finish.
 * summaryText and damagedFilesText turn the results into text for the user.
 */
#include "import/registration.h"

#include "common/datetimes.h"
#include "common/fileutil.h"
#include "settings/languagepack.h"

#include <QDir>
#include <QFile>
#include <QHash>

namespace mirvale {

CureRow importRow(const RecordTableEntry &entry, int indexNo, const LanguagePack &lang)
{
    CureRow row;
    row.IndexNo = indexNo;
    row.StarTime = entry.start;
    row.CLTime = entry.lengthSeconds;
    row.Mode = entry.mode;
    // Only type D and type B entries get a mode name, each from its own key family; any other
    // family keeps the row's default ModeName.
    if (entry.family == kFamilyTypeD)
        row.ModeName = lang.numbered(QStringLiteral("CZLMode"), entry.mode);
    else if (entry.family == kFamilyTypeB)
        row.ModeName = lang.numbered(QStringLiteral("CZLModeB"), entry.mode);
    row.JH_reNo = entry.resultCode;
    // The result text comes from the same numbered key as the result code, so JH_re and JH_reNo
    // always agree.
    row.JH_re = lang.numbered(QStringLiteral("Vpc_Type_30sAll"), entry.resultCode);
    row.Hr = entry.heartRate;
    row.DeviceType = entry.family;
    row.VersionType = entry.version;
    row.Spo2Idx = entry.spo2Flag;
    row.FilterMode = entry.filterMode;
    row.RecordType = entry.recordType;
    return row;
}

ImportRegistration::ImportRegistration(Database &db, const ProgramDir &dir, const LanguagePack &lang)
    : m_db(db), m_dir(dir), m_lang(lang), m_registry(db, dir)
{}

ImportRegistration::Outcome ImportRegistration::registerEntry(const RegistrationPatient &patient,
                                                              const RecordTableEntry &entry, const QString &scratchFile,
                                                              QString *error)
{
    // A record taken from the recorder supersedes a 30-second record received live with the same start.
    m_registry.deleteLiveRecords(patient.indexNo, entry.start, patient.caseId);
    // This runs after the live records are deleted, so only a record that still has this start
    // counts as present. The entry is then not registered a second time.
    if (m_registry.hasRecordStartingAt(patient.indexNo, entry.start))
        return Outcome::Present;
    // The registry stores the row and the file together; on failure it fills `error` and nothing
    // is counted.
    if (!m_registry.registerRecord(patient.caseId, importRow(entry, patient.indexNo, m_lang), scratchFile, error))
        return Outcome::Failed;
    return Outcome::Added;
}

ImportCounts ImportRegistration::registerEntries(const RegistrationPatient &patient,
                                                 const std::vector<RecordTableEntry> &allEntries,
                                                 const QString &scratchDir, const std::function<void(int)> &progress,
                                                 DamagedRecords damaged)
{
    ImportCounts counts;
    // Damaged records are left out before anything is changed for them.
    std::vector<RecordTableEntry> entries;
    entries.reserve(allEntries.size());
    // A damaged entry's files are always listed, under acceptedDamaged or withheld by the policy.
    // Only under Accept does the entry go on to registration.
    for (const RecordTableEntry &entry : allEntries) {
        if (!entry.damaged()) {
            entries.push_back(entry);
            continue;
        }
        std::vector<DamagedScpFile> &list = damaged == DamagedRecords::Accept ? counts.acceptedDamaged : counts.withheld;
        list.insert(list.end(), entry.damagedFiles.begin(), entry.damagedFiles.end());
        if (damaged == DamagedRecords::Accept)
            entries.push_back(entry);
    }
    // Records taken from the recorder supersede 30-second records received live with their starts.
    QList<QDateTime> starts;
    // Only the entries kept above contribute starts, so a withheld entry never causes a live
    // record to be deleted.
    for (const RecordTableEntry &entry : entries)
        starts << entry.start;
    m_registry.deleteLiveRecords(patient.indexNo, starts, patient.caseId);

    // The records to add, in order; one already present (registered before, or earlier in this
    // list) is counted and passed over, except that a live 30-second record earlier in the list
    // gives way to a later one with its start, as it would had it been registered already.
    const Expected<QSet<QString>> present = m_registry.recordStarts(patient.indexNo);
    // When the registered starts cannot be read, each kept entry is reported as a failure with
    // that one message and nothing is registered.
    if (!present) {
        for (const RecordTableEntry &entry : entries)
            counts.failures << QStringLiteral("%1: %2").arg(entry.number).arg(present.error().message);
        return counts;
    }
    std::vector<RecordRegistry::NewRecord> batch;
    std::vector<int> numbers;       // the entry's record number for each record of the batch
    // Starts are keyed by toDbText, the form in which recordStarts returns them, so a planned
    // start and a stored start compare equal.
    QHash<QString, size_t> planned; // start (stored text form) -> its record in the batch
    for (size_t i = 0; i < entries.size(); ++i) {
        // Progress receives the entry's position in the filtered list, and it is called for
        // entries that are later passed over as well.
        if (progress)
            progress(static_cast<int>(i));
        const RecordTableEntry &entry = entries[i];
        const QString start = toDbText(entry.start);
        const auto earlier = planned.constFind(start);
        // A start that repeats within the list is resolved here. The later entry replaces the
        // earlier one only when that planned row is RecordType 1 and Mode 1; otherwise the later
        // entry counts as present.
        if (earlier != planned.constEnd()) {
            const CureRow &row = batch[*earlier].row;
            if (row.RecordType != 1 || row.Mode != 1) {
                ++counts.present;
                continue;
            }
            // Erasing shifts every later batch element down by one. Example: with batch entries 0,
            // 1 and 2, erasing 1 turns 2 into 1. The loop below decrements the stored indices to
            // match, and numbers is erased at the same place so that numbers[i] still names
            // batch[i].
            batch.erase(batch.begin() + static_cast<std::ptrdiff_t>(*earlier));
            numbers.erase(numbers.begin() + static_cast<std::ptrdiff_t>(*earlier));
            for (auto it = planned.begin(); it != planned.end(); ++it)
                if (*it > *earlier)
                    --*it;
            planned.remove(start);
        } else if (present->contains(start)) {
            ++counts.present;
            continue;
        }
        // The index is taken before push_back, so it equals the position the record gets.
        planned.insert(start, batch.size());
        // A scratch file is never written again once read, only deleted with its directory: the
        // record takes it over.
        batch.push_back({importRow(entry, patient.indexNo, m_lang),
                         QDir(scratchDir).filePath(QStringLiteral("%1.ECG").arg(entry.number)), true});
        numbers.push_back(entry.number);
    }
    // There is one result per batch record, in batch order, which is what lets results[i] pair
    // with numbers[i].
    const std::vector<Expected<CureRow>> results = m_registry.registerRecords(patient.caseId, batch);
    for (size_t i = 0; i < results.size(); ++i) {
        if (results[i])
            ++counts.added;
        else
            counts.failures << QStringLiteral("%1: %2").arg(numbers[i]).arg(results[i].error().message);
    }
    return counts;
}

QString ImportRegistration::summaryText(const ImportCounts &counts, const QString &addedCaption,
                                        const QString &presentCaption)
{
    QString text;
    // Each line is framed by line breaks. Example: added = 3 with the caption "Added" gives
    // "\nAdded ( 3 ) \n".
    if (counts.added > 0)
        text += QStringLiteral("\n") + addedCaption + QStringLiteral(" ( ") + QString::number(counts.added) +
                QStringLiteral(" ) \n");
    if (counts.present > 0)
        text += QStringLiteral("\n") + presentCaption + QStringLiteral(" ( ") + QString::number(counts.present) +
                QStringLiteral(" ) \n");
    for (const QString &failure : counts.failures)
        text += QStringLiteral("\n") + failure;
    return text;
}

QString ImportRegistration::damagedFilesText(const std::vector<DamagedScpFile> &files, const QString &caption)
{
    if (files.empty())
        return QString();
    QString text = QStringLiteral("\n") + caption;
    // Paths are shown with native separators, one per line after the caption.
    for (const DamagedScpFile &f : files)
        text += QStringLiteral("\n") + QDir::toNativeSeparators(f.path);
    return text + QStringLiteral("\n");
}

void ImportRegistration::deleteScratchFiles(const QString &scratchDir, int count)
{
    // Removes 1.ECG through count.ECG. Files for entry numbers outside that range are left behind,
    // and a missing file is simply passed over.
    for (int n = 1; n <= count; ++n)
        QFile::remove(QDir(scratchDir).filePath(QStringLiteral("%1.ECG").arg(n)));
}

ImportCounts ImportRegistration::registerDownloaded(const RegistrationPatient &patient,
                                                    const std::vector<RecordTableEntry> &entries,
                                                    const QString &scratchDir, bool extendLast,
                                                    QString *currentLiveFile)
{
    ImportCounts counts;
    for (const RecordTableEntry &entry : entries) {
        if (extendLast) {
            // nextCureNo minus one is the patient's largest CureNo. When it is 0 there is no row
            // to extend and the entry is passed over. With several entries, each one overwrites
            // CLTime, so the last entry's length remains.
            const int last = m_registry.nextCureNo(patient.indexNo) - 1;
            if (last > 0 &&
                m_db.exec(QStringLiteral("update CureInfo_Table set CLTime=:len where IndexNo=:no and CureNo=:cure"),
                          {{QStringLiteral("len"), entry.lengthSeconds},
                           {QStringLiteral("no"), patient.indexNo},
                           {QStringLiteral("cure"), last}}))
                ++counts.added;
            continue;
        }
        CureRow row = importRow(entry, patient.indexNo, m_lang);
        // Downloaded rows carry no VersionType or Spo2Idx, whatever the entry holds.
        row.VersionType.reset();
        row.Spo2Idx.reset();
        QString error;
        const auto stored = m_registry.registerRecord(
            patient.caseId, row, QDir(scratchDir).filePath(QStringLiteral("%1.ECG").arg(entry.number)), &error);
        if (!stored) {
            counts.failures << QStringLiteral("%1: %2").arg(entry.number).arg(error);
            continue;
        }
        ++counts.added;
        // Each success overwrites the path, so it ends as the file of the last record stored.
        if (currentLiveFile)
            *currentLiveFile = m_registry.recordFilePath(patient.caseId, stored->TFileName);
    }
    deleteScratchFiles(scratchDir, static_cast<int>(entries.size()));
    return counts;
}

ImportRegistration::SerialResult ImportRegistration::registerSerialDownload(
    const RegistrationPatient &patient, const std::vector<RecordTableEntry> &entries, const QString &scratchDir,
    const QString &downloadDir, const std::function<void(const CureRow &)> &handOver)
{
    SerialResult result;
    // The clean-up runs on every return path.
    auto cleanUp = [&] {
        deleteScratchFiles(scratchDir, static_cast<int>(entries.size()));
        if (!downloadDir.isEmpty())
            removeTree(downloadDir);
    };
    if (entries.empty()) {
        cleanUp();
        return result;
    }
    int existing = 0;
    // A single entry whose start is already registered is enough to switch the whole download to
    // reusing one row.
    for (const RecordTableEntry &entry : entries)
        if (m_registry.hasRecordStartingAt(patient.indexNo, entry.start))
            ++existing;
    std::optional<CureRow> reused;
    if (existing > 0) {
        // The row looked up is the live row at the last entry's start. Without one, nothing is
        // registered, its start is reported and the files are still cleaned up.
        reused = m_registry.findLive(patient.indexNo, entries.back().start, 1, 1);
        if (!reused) {
            result.nothingRegistered = true;
            result.existingStart = entries.back().start;
            cleanUp();
            return result;
        }
    }
    for (const RecordTableEntry &entry : entries) {
        CureRow row = importRow(entry, patient.indexNo, m_lang);
        // This overrides importRow's choice: the type D key is used whatever the family.
        row.ModeName = m_lang.numbered(QStringLiteral("CZLMode"), entry.mode);
        row.VersionType.reset();
        row.Spo2Idx.reset();
        const QString scratch = QDir(scratchDir).filePath(QStringLiteral("%1.ECG").arg(entry.number));
        QString error;
        if (reused) {
            // Every entry is written onto the same CureNo and TFileName, so each success
            // overwrites the row and file of the one before. The row update and the file copy are
            // committed together. The message is the copy error when there is one, else the
            // database's.
            row.CureNo = reused->CureNo;
            row.TFileName = reused->TFileName;
            const QString target = m_registry.recordFilePath(patient.caseId, row.TFileName);
            Transaction tx(m_db);
            const bool ok =
                !target.isEmpty() &&
                m_db.update(schema::cureInfoTable(), row.toRow(),
                            {{QStringLiteral("IndexNo"), patient.indexNo}, {QStringLiteral("CureNo"), row.CureNo}}) &&
                copyAtomically(scratch, target, &error) && tx.commit();
            if (!ok) {
                result.counts.failures
                    << QStringLiteral("%1: %2").arg(entry.number).arg(error.isEmpty() ? m_db.lastError() : error);
                continue;
            }
        } else {
            const auto stored = m_registry.registerRecord(patient.caseId, row, scratch, &error);
            if (!stored) {
                result.counts.failures << QStringLiteral("%1: %2").arg(entry.number).arg(error);
                continue;
            }
            // Taking the stored row picks up the CureNo and TFileName the registry assigned, so
            // handOver sees the complete row.
            row = *stored;
        }
        ++result.counts.added;
        if (handOver)
            handOver(row);
    }
    cleanUp();
    return result;
}

} // namespace mirvale
