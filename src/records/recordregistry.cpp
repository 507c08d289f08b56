/*
 * Adds record files to a patient's directory and removes them, together with their CureInfo_Table
 * rows, so that after a crash the disk and the database can be brought to agree. Both paths write
 * a journal that lists the files involved and force it to disk before any rows or names change.
 * finishInterrupted runs at the start of each registration and deletion; it removes every listed
 * file whose row is missing and then drops the journal. Registration numbers each record after the
 * patient's largest CureNo, writes it through AtomicFile, syncs all files and the journal, gives
 * the names, and then commits. Deletion commits the row removal first and removes the files after
 * it.
 */
#include "records/recordregistry.h"

#include "common/datetimes.h"
#include "common/fileutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace mirvale {

int RecordRegistry::nextCureNo(int indexNo)
{
    // A NULL or invalid result converts to 0, so a patient without records gets number 1.
    return m_db.scalar(QStringLiteral("select Max(CureNo) from CureInfo_Table where IndexNo=:tmpNo"),
                       {{QStringLiteral("tmpNo"), indexNo}})
               .toInt() +
           1;
}

QString RecordRegistry::tFileName(const QDateTime &start, int cureNo)
{
    // The start as yyyyMMdd, a dash, then the number: number 7 gives eight date digits followed by
    // "-7".
    return start.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('-') + QString::number(cureNo);
}

bool RecordRegistry::isSafeCaseId(const QString &caseId)
{
    // Rejects a blank text, "." and "..", and any text containing a slash, a backslash, a control
    // character below 0x20 or DEL. The same check is applied to both case IDs and record file
    // names.
    if (caseId.trimmed().isEmpty() || caseId == QLatin1String(".") || caseId == QLatin1String(".."))
        return false;
    for (const QChar c : caseId)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c == QChar(0x7F))
            return false;
    return true;
}

QString RecordRegistry::recordFilePath(const QString &caseId, const QString &tFileName) const
{
    // An empty path tells callers that a name was rejected; the callers shown skip such rows.
    if (!isSafeCaseId(caseId) || !isSafeCaseId(tFileName))
        return QString();
    return m_dir.patientDir(caseId) + QLatin1Char('/') + tFileName + QStringLiteral(".dat");
}

namespace {

// The record files a registration is about to put in place, or a deletion is about to remove,
// listed on disk until the database holds the outcome: after a crash, every listed file whose
// row the database does not hold is removed (RecordRegistry::finishInterrupted). A line is
// written before its file is started, and the list reaches the disk before any file gets its
// name.
class Journal
{
public:
    explicit Journal(QString path) : m_path(std::move(path)) {}
    ~Journal()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    bool open(QString *error)
    {
        // O_TRUNC starts a fresh list. Both callers run finishInterrupted before opening a
        // Journal, so any earlier list has already been handled.
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        return m_fd >= 0 || failed(errno, error);
    }
    bool add(const QString &caseId, const CureRow &row, QString *error)
    {
        // One line per record: IndexNo, CureNo, case ID and file name, separated by tabs. This is
        // the four-field form that finishInterrupted splits.
        const QByteArray line = QByteArray::number(row.IndexNo) + '\t' + QByteArray::number(row.CureNo) + '\t' +
                                caseId.toUtf8() + '\t' + row.TFileName.toUtf8() + '\n';
        const char *data = line.constData();
        qint64 left = line.size();
        // Keeps writing until the whole line is out. A call interrupted by a signal is retried, a
        // short write continues where it stopped, and a write of 0 bytes is reported as a full
        // disk.
        while (left > 0) {
            const ssize_t n = ::write(m_fd, data, static_cast<size_t>(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return failed(n < 0 ? errno : ENOSPC, error);
            data += n;
            left -= n;
        }
        return true;
    }
    bool sync(QString *error)
    {
        // The list's data goes to disk first and its directory entry after it, so the list
        // outlives a crash once sync returns true.
        if (::fsync(m_fd) != 0)
            return failed(errno, error);
        syncDirectory(QFileInfo(m_path).absolutePath());
        return true;
    }
    // The outcome is in the database: the list is no longer needed.
    void finish()
    {
        // After closing, m_fd is set to -1 so the destructor does not close the descriptor again.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        ::unlink(QFile::encodeName(m_path).constData());
    }

private:
    bool failed(int errnum, QString *error)
    {
        if (error)
            *error = writeFailureText(m_path, errnum);
        return false;
    }
    QString m_path;
    int m_fd = -1;
};

// The temporary files AtomicFile leaves beside a record file when it is cut short.
QStringList temporaryFilesOf(const QString &dir, const QString &tFileName)
{
    QStringList paths;
    // Matches the pattern ".<name>.dat.*.tmp". The Hidden filter is needed because these names
    // begin with a dot.
    const QStringList names = QDir(dir).entryList({QStringLiteral(".") + tFileName + QStringLiteral(".dat.*.tmp")},
                                                  QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names)
        paths << dir + QLatin1Char('/') + name;
    return paths;
}

} // namespace

QString RecordRegistry::journalPath() const
{
    // A single hidden journal in the ECGData directory serves every patient.
    return m_dir.ecgData() + QStringLiteral("/.records-in-progress");
}

bool RecordRegistry::finishInterrupted()
{
    const QString path = journalPath();
    // Without a journal there is nothing to repair.
    if (!QFileInfo::exists(path))
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    QStringList dirs;
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split('\t');
        // The empty piece after the final newline also has fewer than four fields and is skipped.
        if (fields.size() != 4)
            continue; // a line cut short: its file was never started
        const QString caseId = QString::fromUtf8(fields[2]);
        const QString name = QString::fromUtf8(fields[3]);
        const QString target = recordFilePath(caseId, name);
        // A line whose names fail isSafeCaseId is skipped, so no file outside a patient directory
        // is removed.
        if (target.isEmpty())
            continue;
        auto held = m_db.select(QStringLiteral("select count(*) from CureInfo_Table where IndexNo=:i and CureNo=:c "
                                               "and TFileName=:t"),
                                {{QStringLiteral("i"), fields[0].toInt()},
                                 {QStringLiteral("c"), fields[1].toInt()},
                                 {QStringLiteral("t"), name}});
        // If the lookup fails, the repair stops and the journal stays on disk, so the next call
        // tries again.
        if (!held || !held->next()) {
            m_error = m_db.lastError();
            return false;
        }
        // The row is in the database, so the listed operation either committed (a registration) or
        // never committed (a deletion); in both cases the file belongs to a row and stays.
        if (held->value(0).toInt() > 0)
            continue;
        const QString dir = m_dir.patientDir(caseId);
        // Removes both the finished file and every temporary file that AtomicFile left for that
        // name.
        QFile::remove(target);
        for (const QString &temp : temporaryFilesOf(dir, name))
            QFile::remove(temp);
        if (!dirs.contains(dir))
            dirs << dir;
    }
    // Each directory that was touched is synced once, so the removals reach the disk before the
    // journal that named them disappears.
    for (const QString &dir : dirs)
        syncDirectory(dir);
    // A journal that is already gone counts as removed.
    if (!QFile::remove(path) && QFileInfo::exists(path)) {
        m_error = QStringLiteral("cannot remove %1").arg(QDir::toNativeSeparators(path));
        return false;
    }
    syncDirectory(m_dir.ecgData());
    return true;
}

std::optional<CureRow> RecordRegistry::registerRecord(const QString &caseId, CureRow row, const QString &sourceFile,
                                                      QString *error)
{
    // One record in gives exactly one result out, so front() is always present.
    std::vector<Expected<CureRow>> results = registerRecords(caseId, {{std::move(row), sourceFile}});
    if (!results.front()) {
        if (error)
            *error = results.front().error().message;
        return std::nullopt;
    }
    return std::move(results.front()).value();
}

std::vector<Expected<CureRow>> RecordRegistry::registerRecords(const QString &caseId,
                                                               const std::vector<NewRecord> &records)
{
    std::vector<Expected<CureRow>> results;
    // Every record fails with the same reason, and that reason also becomes m_error.
    auto failAll = [&](const QString &reason) {
        m_error = reason;
        results.assign(records.size(), Error{reason});
        return results;
    };
    // An empty list returns no results, without touching the disk or the database.
    if (records.empty())
        return results;
    if (!isSafeCaseId(caseId))
        return failAll(QStringLiteral("the patient ID \"%1\" cannot name a directory").arg(caseId));
    const QString patientDir = m_dir.patientDir(caseId);
    if (!ensureDirectory(patientDir))
        return failAll(QStringLiteral("cannot create %1").arg(QDir::toNativeSeparators(patientDir)));
    // Repairs any earlier interrupted operation before this call's journal truncates the list.
    if (!finishInterrupted())
        return failAll(m_error);

    QString error;
    Journal journal(journalPath());
    if (!journal.open(&error))
        return failAll(error);
    Transaction tx(m_db);
    // Without a transaction, the journal that was just created is removed before the call fails.
    if (!tx.isActive()) {
        journal.finish();
        return failAll(m_db.lastError());
    }
    // A record file without a row (left by an older database, or a directory adopted by a new
    // patient) is never replaced: the record takes the next number whose file name is free.
    auto taken = [&](const QString &name) {
        const QFileInfo info(recordFilePath(caseId, name));
        // exists() returns false for a symlink whose target is missing, so isSymLink is checked as
        // well and such a name also counts as taken.
        return info.exists() || info.isSymLink();
    };
    RowInserter inserter(m_db, schema::cureInfoTable());
    // Starts from the database's maximum for each patient. It advances only when a record
    // succeeds, so a failed record's number can be given to the next record.
    QHash<int, int> largestCureNo; // per patient, as the rows are added
    // Removes a row inserted in this transaction whose file could not be written or given its
    // name.
    auto dropRow = [&](const CureRow &row) {
        m_db.exec(QStringLiteral("delete from CureInfo_Table where IndexNo=:i and CureNo=:c"),
                  {{QStringLiteral("i"), row.IndexNo}, {QStringLiteral("c"), row.CureNo}});
    };

    // Rows numbered in order (each sees the rows before it), each file written beside its name.
    std::vector<std::unique_ptr<AtomicFile>> files;
    files.reserve(records.size());
    results.reserve(records.size());
    for (const NewRecord &record : records) {
        // Keeps results and files aligned by index with records: each failure adds an error and an
        // empty file slot.
        auto failed = [&](const QString &reason) {
            results.emplace_back(Error{reason});
            files.emplace_back();
        };
        if (!QFileInfo::exists(record.sourceFile)) {
            failed(QStringLiteral("%1 does not exist").arg(QDir::toNativeSeparators(record.sourceFile)));
            continue;
        }
        CureRow row = record.row;
        auto largest = largestCureNo.find(row.IndexNo);
        if (largest == largestCureNo.end())
            largest = largestCureNo.insert(row.IndexNo, nextCureNo(row.IndexNo) - 1);
        row.CureNo = *largest + 1;
        row.TFileName = tFileName(row.StarTime, row.CureNo);
        int tries = 0;
        // Up to 10000 numbers past the first are tried; running out fails only this record.
        for (; tries < 10000 && taken(row.TFileName); ++tries) {
            ++row.CureNo;
            row.TFileName = tFileName(row.StarTime, row.CureNo);
        }
        if (tries >= 10000) {
            failed(QStringLiteral("no free record file name in %1").arg(QDir::toNativeSeparators(patientDir)));
            continue;
        }
        // A failed journal write ends the loop, because later records could not be listed; the
        // loop below fails them with the same reason.
        if (!journal.add(caseId, row, &error)) {
            failed(error);
            break;
        }
        // The row is inserted into the transaction before its file is written. If the insert
        // fails, the record is skipped and no file is made.
        if (!inserter.insert(row.toRow())) {
            failed(inserter.lastError());
            continue;
        }
        const QString target = recordFilePath(caseId, row.TFileName);
        auto file = std::make_unique<AtomicFile>(target);
        file->setReplaceExisting(false);
        QString copyError;
        // With takeOverSource, the file is opened from the source by openAsLinkOf and no copy is
        // made. Otherwise the source is copied into the opened file, which is then closed, and the
        // first step that fails decides the outcome.
        const bool written = record.takeOverSource
                                 ? file->openAsLinkOf(record.sourceFile)
                                 : file->open() && copyInto(record.sourceFile, *file, &copyError) && file->close();
        if (!written) {
            // Only copyInto fills copyError; a failure to open, link or close reports the file's
            // own error text.
            if (copyError.isEmpty())
                copyError = file->errorString();
            dropRow(row);
            failed(QStringLiteral("cannot copy %1 to %2: %3")
                       .arg(QDir::toNativeSeparators(record.sourceFile), QDir::toNativeSeparators(target), copyError));
            continue;
        }
        *largest = row.CureNo;
        results.emplace_back(row);
        files.push_back(std::move(file));
    }
    // Records left over when the list could not be written fail with its reason.
    while (results.size() < records.size()) {
        results.emplace_back(Error{error});
        files.emplace_back();
    }

    std::vector<AtomicFile *> written;
    for (const auto &file : files)
        if (file)
            written.push_back(file.get());
    auto failWritten = [&](const QString &reason) {
        for (size_t i = 0; i < files.size(); ++i)
            if (files[i])
                results[i] = Error{reason};
        m_error = reason;
    };
    // No record succeeded and every inserted row was dropped again, so the commit adds no row
    // without a file.
    if (written.empty()) {
        tx.commit();
        journal.finish();
        return results;
    }
    // Everything reaches the disk before any name is given, and the list of names before that.
    if (!syncTogether(written, &error) || !journal.sync(&error)) {
        // Every record that had been written now fails with the sync error, which also becomes
        // m_error.
        failWritten(error);
        journal.finish();
        return results; // the temporary files go with their AtomicFile, the rows with the transaction
    }
    std::vector<QString> published;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!files[i])
            continue;
        // A record whose name cannot be given loses its row and fails; the other records continue.
        if (files[i]->publish()) {
            published.push_back(files[i]->fileName());
        } else {
            dropRow(*results[i]);
            results[i] = Error{QStringLiteral("cannot copy %1 to %2: %3")
                                   .arg(QDir::toNativeSeparators(records[i].sourceFile),
                                        QDir::toNativeSeparators(files[i]->fileName()), files[i]->errorString())};
            files[i].reset();
        }
    }
    // The new names reach the disk before the commit records their rows.
    syncDirectory(patientDir);
    // If the commit fails, the published files are removed, because their rows will not exist. The
    // journal is dropped only after that removal.
    if (!tx.commit()) {
        const QString reason = m_db.lastError();
        for (const QString &path : published)
            QFile::remove(path);
        syncDirectory(patientDir);
        failWritten(reason);
        journal.finish();
        return results;
    }
    // The journal is dropped only after the commit: from this point the rows account for the
    // files.
    journal.finish();
    for (size_t i = 0; i < files.size(); ++i) {
        if (!files[i])
            continue;
        // A taken-over source keeps its own permissions.
        if (records[i].takeOverSource)
            continue;
        // The copy keeps the source's permissions, and its owner may always write it.
        QFile::setPermissions(files[i]->fileName(), QFile::permissions(records[i].sourceFile) | QFileDevice::ReadOwner |
                                                        QFileDevice::WriteOwner);
    }
    return results;
}

Expected<QSet<QString>> RecordRegistry::recordStarts(int indexNo)
{
    // Start times stay in their stored text form, for comparison with other stored texts.
    auto query = m_db.select(QStringLiteral("select StarTime from CureInfo_Table where IndexNo=:i"),
                             {{QStringLiteral("i"), indexNo}});
    if (!query)
        return Error{m_db.lastError()};
    QSet<QString> starts;
    while (query->next())
        starts.insert(query->value(0).toString());
    return starts;
}

bool RecordRegistry::hasRecordStartingAt(int indexNo, const QDateTime &start)
{
    return m_db.findByKey(schema::cureInfoTable(), QStringLiteral("IndexStar"), {indexNo, start}).has_value();
}

std::optional<CureRow> RecordRegistry::findLive(int indexNo, const QDateTime &start, int recordType, int mode)
{
    // Looks the row up by the IndexStarReal0 key from patient, start, record type and mode.
    const auto row =
        m_db.findByKey(schema::cureInfoTable(), QStringLiteral("IndexStarReal0"), {indexNo, start, recordType, mode});
    if (!row)
        return std::nullopt;
    return CureRow::fromRow(*row);
}

std::optional<CureRow> RecordRegistry::find(int indexNo, int cureNo)
{
    const auto row = m_db.findByKey(schema::cureInfoTable(), QStringLiteral("IndexCure"), {indexNo, cureNo});
    if (!row)
        return std::nullopt;
    return CureRow::fromRow(*row);
}

int RecordRegistry::deleteRowsWithFiles(const QList<CureRow> &rows, const QString &caseId,
                                        const std::function<bool()> &deleteRows)
{
    // With no rows, no journal is written and nothing is deleted.
    if (rows.isEmpty())
        return 0;
    // An earlier operation that cannot be repaired blocks the deletion; m_error holds the reason.
    if (!finishInterrupted())
        return 0;
    // The rows go first and their files after them: a crash in between leaves files that the
    // list names, and finishInterrupted() removes them.
    QString error;
    Journal journal(journalPath());
    bool listed = journal.open(&error);
    // Every row is listed; after the first failure, && skips the remaining additions.
    for (const CureRow &row : rows)
        listed = listed && journal.add(caseId, row, &error);
    if (!listed || !journal.sync(&error)) {
        m_error = error;
        journal.finish();
        return 0;
    }
    Transaction tx(m_db);
    // deleteRows runs inside the transaction. If the transaction, the delete or the commit fails,
    // the journal is removed and no file is touched.
    if (!tx.isActive() || !deleteRows() || !tx.commit()) {
        m_error = m_db.lastError();
        journal.finish();
        return 0;
    }
    QStringList dirs;
    // Files are removed only after the commit. A file that is already missing is not an error, and
    // a rejected name is skipped.
    for (const CureRow &row : rows) {
        const QString file = recordFilePath(caseId, row.TFileName);
        if (!file.isEmpty() && QFileInfo::exists(file))
            QFile::remove(file);
    }
    syncDirectory(m_dir.patientDir(caseId));
    journal.finish();
    // The count is the number of rows found beforehand, not a count reported by the delete.
    return static_cast<int>(rows.size());
}

int RecordRegistry::deleteRecord(int indexNo, int cureNo, const QString &caseId)
{
    // Reads the rows that the delete will remove, so their file names are known before the rows
    // are gone.
    const Expected<QList<Row>> found =
        m_db.fetchWithPrefix(schema::cureInfoTable(), QStringLiteral("IndexCure"), {indexNo, cureNo});
    if (!found) {
        m_error = found.error().message;
        return 0;
    }
    QList<CureRow> rows;
    for (const Row &r : *found)
        rows << CureRow::fromRow(r);
    return deleteRowsWithFiles(rows, caseId, [&] {
        return m_db.exec(QStringLiteral("delete from CureInfo_Table where CureNo=:Ino and IndexNo=:tmpNo"),
                         {{QStringLiteral("Ino"), cureNo}, {QStringLiteral("tmpNo"), indexNo}});
    });
}

int RecordRegistry::deleteLiveRecords(int indexNo, const QList<QDateTime> &starts, const QString &caseId)
{
    if (starts.isEmpty())
        return 0;
    // Only live rows with RecordType 1 and Mode 1 are read; their StarTime text is compared with
    // the wanted starts converted by toDbText.
    const Expected<QList<Row>> live = m_db.fetch(
        QStringLiteral("select * from CureInfo_Table where IndexNo=:i and RecordType=1 and Mode=1 order by rowid"),
        {{QStringLiteral("i"), indexNo}});
    if (!live) {
        m_error = live.error().message;
        return 0;
    }
    // Compared as the database compares them: in their stored text form.
    QSet<QString> wanted;
    for (const QDateTime &start : starts)
        wanted.insert(toDbText(start));
    QList<CureRow> rows;
    QStringList matched;
    for (const Row &r : *live) {
        const QString start = r.value(QStringLiteral("StarTime")).toString();
        if (!wanted.contains(start))
            continue;
        rows << CureRow::fromRow(r);
        // Each start is kept once, so each delete statement runs once per start, even when several
        // rows share that start.
        if (!matched.contains(start))
            matched << start;
    }
    return deleteRowsWithFiles(rows, caseId, [&] {
        // Stops at the first delete that fails; deleteRowsWithFiles then does not commit and
        // leaves the files in place.
        for (const QString &start : matched)
            if (!m_db.exec(QStringLiteral("delete from CureInfo_Table where IndexNo=:i and StarTime=:s and "
                                          "RecordType=1 and Mode=1"),
                           {{QStringLiteral("i"), indexNo}, {QStringLiteral("s"), start}}))
                return false;
        return true;
    });
}

} // namespace mirvale
