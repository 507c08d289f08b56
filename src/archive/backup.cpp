/*
 * Backs up record files under names built from their rows, each with a sidecar of the row's
 * values, and restores such files into the registry. backupRecords checks each chosen record's
 * file against its row before copying it, copies it atomically, then writes the sidecar and
 * removes the copy again if that write fails. restoreFiles hands each path to restoreOne.
 * restoreOne checks the extension, the whole-block size, the device family and the mode before
 * registering the file, and it adds to one shared RestoreCounts. The result texts turn those
 * counts into the user's language, with blank lines between the parts.
 */
#include "archive/backup.h"

#include "archive/backupsidecar.h"
#include "common/datetimes.h"
#include "common/fileutil.h"
#include "import/pageblock.h"
#include "import/recordfile.h"
#include "settings/languagepack.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mirvale {

namespace {

// Single-lead modes are backed up as ".ESK" files of 10024-byte blocks, every other mode as
// ".EMK" files of 28024-byte blocks; the restore reads them by that extension.
bool backedUpSingleLead(int mode)
{
    // Only modes 1, 4 and 5 count as single-lead here; every other value, including an unknown
    // mode, gives a ".EMK" name and the three-lead block size.
    return mode == 1 || mode == 4 || mode == 5;
}

} // namespace

QString backupFileName(const CureRow &record, const QString &caseId)
{
    QString name = isTypeB(record.DeviceType) ? QStringLiteral("devB_") : QStringLiteral("devD_");
    // For example, type B, case "A7", started 2011-03-12 08:05:09, with 4 pages, gives
    // "devB_A7_20110312_080509_4", before any suffix or extension.
    name += caseId + QLatin1Char('_') + record.StarTime.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('_') +
            record.StarTime.toString(QStringLiteral("HHmmss")) + QLatin1Char('_') + QString::number(record.pageCount());
    // A missing RecordType or Spo2Idx counts as 0, so it adds no suffix.
    if (record.RecordType.value_or(0) == 1)
        name += QStringLiteral("_R");
    if (record.Spo2Idx.value_or(0) == 1)
        name += QStringLiteral("_S");
    name += backedUpSingleLead(record.Mode) ? QStringLiteral(".ESK") : QStringLiteral(".EMK");
    return name;
}

BackupCounts backupRecords(RecordRegistry &registry, int indexNo, const QString &caseId, const QList<int> &cureNos,
                           const QString &backupDir)
{
    BackupCounts counts;
    for (const int cureNo : cureNos) {
        // Numbers the registry does not find are passed over without a trace: they are counted
        // neither as copied nor as failures.
        const auto record = registry.find(indexNo, cureNo);
        if (!record)
            continue;
        const QString target = QDir(backupDir).filePath(backupFileName(*record, caseId));
        const QString source = registry.recordFilePath(caseId, record->TFileName);
        // A backup that already has this name is never overwritten, and its content is not
        // compared; it only counts as skipped.
        if (QFileInfo::exists(target)) {
            ++counts.skipped;
            continue;
        }
        // A record without its file, with an empty or short one, or with a file that is not its
        // own (another record's pages, impossible values) has nothing to back up: that is a
        // failure naming the file, and no backup file is made (it would not restore as this
        // record).
        if (source.isEmpty()) {
            counts.failures << QStringLiteral("%1: the record file is missing, no backup made").arg(record->TFileName);
            continue;
        }
        // The opened file serves only as the check that the file belongs to this row; it goes out
        // of scope before the copy.
        if (const auto file = RecordFile::openForRow(source, *record); !file) {
            counts.failures << file.error().message + QStringLiteral(", no backup made");
            continue;
        }
        // A copy that fails is not a backup: it is reported, and no partial file stays. Nor is a
        // copy whose sidecar cannot be written: it is removed again, so that the next backup
        // makes both.
        QString error;
        if (!copyAtomically(source, target, &error)) {
            counts.failures << error;
            continue;
        }
        // The sidecar's block size follows the same mode rule as the extension, so the restore
        // reads the file back with matching blocks.
        if (!writeBackupSidecar(target, *record,
                                backedUpSingleLead(record->Mode) ? kSingleLeadBlockSize : kThreeLeadBlockSize,
                                &error)) {
            QFile::remove(target);
            counts.failures << error;
            continue;
        }
        ++counts.copied;
    }
    return counts;
}

QString backupResultText(const BackupCounts &counts, const LanguagePack &lang)
{
    // With nothing copied, the text opens with BakFail, even when every record was merely skipped
    // as already backed up.
    QString text = counts.copied > 0 ? lang.text(QStringLiteral("BakOk")) + QStringLiteral(" ( ") +
                                           QString::number(counts.copied) + QStringLiteral(" )")
                                     : lang.text(QStringLiteral("BakFail"));
    if (counts.skipped > 0)
        text += QStringLiteral("\r\n\r\n") + lang.text(QStringLiteral("BakExist")) + QStringLiteral(" ( ") +
                QString::number(counts.skipped) + QStringLiteral(" )");
    for (const QString &failure : counts.failures)
        text += QStringLiteral("\r\n\r\n") + failure;
    return text;
}

RestoreHeader decodeRestoreHeader(const QByteArray &block, bool threeLead, int blocks)
{
    // An offset past the block's end reads as 0, so a short block decodes to zeros instead of
    // reading out of bounds.
    auto byte = [&](int offset) { return offset < block.size() ? static_cast<quint8>(block.at(offset)) : 0; };
    // A text field ends at its first NUL, and its surrounding spaces are trimmed.
    auto text = [&](int offset, int length) {
        QByteArray raw = block.mid(offset, length);
        const int nul = raw.indexOf('\0');
        if (nul >= 0)
            raw.truncate(nul);
        return QString::fromLatin1(raw).trimmed();
    };
    RestoreHeader h;
    h.blocks = blocks;
    RawDateTime raw;
    raw.second = byte(8);
    raw.minute = byte(12);
    raw.hour = byte(16);
    raw.day = byte(20);
    raw.month = byte(24);
    // The year is little-endian over bytes 28 and 29: 0xDB then 0x07 gives 2011.
    raw.year = byte(28) | (byte(29) << 8);
    h.head.StartTime = madeValid(raw);
    h.head.Hr = byte(40);
    // The count at byte 42 is capped at 16.
    h.head.JH_reNo = std::min(16, static_cast<int>(byte(42)));
    h.deviceType = byte(54);
    const bool typeB = isTypeB(h.deviceType);
    const bool typeD = isTypeD(h.deviceType);
    if (typeB) {
        h.recordType = byte(55);
        h.filterMode = byte(56);
    }
    h.version = text(57, 4);
    // When the version field at byte 57 is empty, the one at byte 490 is used; it is 15 bytes long
    // for three-lead files and 16 for single-lead ones.
    if (h.version.isEmpty())
        h.version = text(490, threeLead ? 15 : 16);
    if (typeD)
        h.spo2Idx = byte(150);
    h.head.Mode = byte(511);
    // For type D "1.2" headers, the start moves on by 30 seconds for each block after the first: 4
    // blocks add 90 seconds. The length is 30 seconds per block, so 4 blocks give 120.
    if (typeD && h.version.startsWith(QLatin1String("1.2")) && blocks > 1)
        h.head.StartTime = h.head.StartTime.addSecs(static_cast<qint64>(blocks - 1) * 30);
    h.head.Length = blocks * 30;
    return h;
}

namespace {

// The row of a restored record from its backup file alone: every value the header holds, the
// texts in the current language, the remark empty.
CureRow restoredRow(const RestoreHeader &h, int indexNo, const LanguagePack &lang)
{
    CureRow row;
    row.IndexNo = indexNo;
    row.StarTime = h.head.StartTime;
    row.CLTime = h.head.Length;
    row.Mode = h.head.Mode;
    row.ModeName = lang.modeName(h.deviceType, h.head.Mode);
    row.JH_reNo = h.head.JH_reNo;
    row.JH_re = lang.numbered(QStringLiteral("Vpc_Type_30sAll"), h.head.JH_reNo);
    row.Hr = h.head.Hr;
    row.DeviceType = h.deviceType;
    // A type B row keeps the record type and filter mode; any other family keeps the version and
    // the SpO2 flag.
    if (isTypeB(h.deviceType)) {
        row.RecordType = h.recordType;
        row.FilterMode = h.filterMode;
    } else {
        row.VersionType = h.version;
        row.Spo2Idx = h.spo2Idx;
    }
    return row;
}

RestoreFileResult restoreOne(RecordRegistry &registry, const LanguagePack &lang, int indexNo, const QString &caseId,
                             const QString &path, RestoreCounts &counts)
{
    RestoreFileResult result{path, RestoreOutcome::Skipped, QString()};
    const QFileInfo info(path);
    if (!info.exists())
        return result;
    // Only the last three characters of the name are compared, and the case must match, so a
    // lower-case ".esk" file is skipped, not refused.
    const QString ending = info.fileName().right(3);
    bool threeLead = false;
    if (ending == QLatin1String("ESK"))
        threeLead = false;
    else if (ending == QLatin1String("EMK"))
        threeLead = true;
    else
        return result;
    const int blockSize = threeLead ? kThreeLeadBlockSize : kSingleLeadBlockSize;
    // The user reads the file's name and what became of it; the details go to the log.
    auto refuseAs = [&](const char *key, const QString &why) {
        qWarning("backup file %s not restored: %s", qUtf8Printable(path), qUtf8Printable(why));
        result.outcome = RestoreOutcome::Refused;
        result.message = info.fileName() + QStringLiteral(": ") + lang.text(QLatin1String(key));
        return result;
    };
    auto refuse = [&](const QString &why) { return refuseAs("restoreBad", why); };
    QFile file(path);
    QString openError;
    if (!openRegularFile(file, &openError))
        return refuseAs("restoreNoRead", openError);
    const qint64 size = file.size();
    // A single-lead file of 20048 bytes is 2 blocks of 10024 bytes; one of 15000 bytes is refused
    // because it does not divide into whole blocks.
    if (size < blockSize)
        return refuse(QStringLiteral("shorter than one page block of %1 bytes").arg(blockSize));
    if (size % blockSize != 0)
        return refuse(QStringLiteral("%1 bytes is not a whole number of %2-byte page blocks").arg(size).arg(blockSize));
    const QByteArray first = file.read(blockSize);
    file.close();
    // A short read of the first block is reported as unreadable, not as a bad file.
    if (first.size() != blockSize)
        return refuseAs("restoreNoRead", QStringLiteral("cannot read the first page block"));
    const int blocks = static_cast<int>(size / blockSize);
    const RestoreHeader h = decodeRestoreHeader(first, threeLead, blocks);
    // A device type of no known family is skipped without any message, as a file of another kind
    // would be.
    if (recordFamily(h.deviceType) == RecordFamily::None)
        return result;
    // The header's mode must call for the block size the extension implies; otherwise the file
    // would be read with the wrong block size.
    if (blockSizeForMode(h.head.Mode) != blockSize)
        return refuse(QStringLiteral("the record mode %1 does not fit a %2 file").arg(h.head.Mode).arg(ending));
    // The row's own values kept beside the backup, when they belong to this file; otherwise the
    // record is restored from the file alone.
    const BackupSidecar kept = readBackupSidecar(path, size, first);
    if (kept.state == BackupSidecar::State::Damaged)
        qWarning("backup file %s: its sidecar %s is ignored: %s", qUtf8Printable(path),
                 qUtf8Printable(backupSidecarPath(info.fileName())), qUtf8Printable(kept.reason));
    // Already there under either start: the one the file gives and the one the record had.
    if (registry.hasRecordStartingAt(indexNo, h.head.StartTime) ||
        (kept.isValid() && kept.row.StarTime != h.head.StartTime &&
         registry.hasRecordStartingAt(indexNo, kept.row.StarTime))) {
        ++counts.existing;
        result.outcome = RestoreOutcome::Existing;
        return result;
    }
    // A valid sidecar wins over the header. IndexNo is set afterwards in either case, so a sidecar
    // kept for another index still lands in this one.
    CureRow row = kept.isValid() ? kept.row : restoredRow(h, indexNo, lang);
    row.IndexNo = indexNo;
    QString error;
    // The backup file's own path is what gets registered for the record.
    if (!registry.registerRecord(caseId, row, path, &error)) {
        qWarning("backup file %s not restored: %s", qUtf8Printable(path), qUtf8Printable(error));
        result.outcome = RestoreOutcome::Failed;
        result.message = info.fileName() + QStringLiteral(": ") + lang.text(QStringLiteral("restoreFail"));
        return result;
    }
    ++counts.restored;
    result.outcome = RestoreOutcome::Restored;
    return result;
}

} // namespace

RestoreCounts restoreFiles(RecordRegistry &registry, const LanguagePack &lang, int indexNo, const QString &caseId,
                           const QStringList &paths, const std::function<void(const QString &)> &progress)
{
    RestoreCounts counts;
    for (const QString &path : paths) {
        if (progress)
            progress(QFileInfo(path).fileName());
        // restoreOne raises the restored and existing counts itself, while this loop collects
        // every file's result, skipped ones included.
        counts.files << restoreOne(registry, lang, indexNo, caseId, path, counts);
    }
    return counts;
}

QString restoreResultText(const RestoreCounts &counts, const LanguagePack &lang)
{
    QString text;
    // Skipped files never show up in the text, so with nothing restored, none existing and no
    // failures, the text is empty.
    if (counts.restored > 0)
        text = lang.text(QStringLiteral("restoreOk")) + QStringLiteral(" ( ") + QString::number(counts.restored) +
               QStringLiteral(" )");
    if (counts.existing > 0)
        text += QStringLiteral("\r\n\r\n") + lang.text(QStringLiteral("restoreExist")) + QStringLiteral(" ( ") +
                QString::number(counts.existing) + QStringLiteral(" )");
    for (const RestoreFileResult &f : counts.files)
        if (f.outcome == RestoreOutcome::Refused || f.outcome == RestoreOutcome::Failed)
            text += QStringLiteral("\r\n\r\n") + f.message;
    return text;
}

QString restoreQuestionText(const QStringList &names, const LanguagePack &lang)
{
    QString text = lang.text(QStringLiteral("restoreWarn")) + QStringLiteral(" ( ") + QString::number(names.size()) +
                   QStringLiteral(" )");
    // At most 10 names are listed, then "..." for the rest; the count in brackets is always the
    // full number.
    for (int i = 0; i < names.size() && i < 10; ++i)
        text += QStringLiteral("\r\n") + names.at(i);
    if (names.size() > 10)
        text += QStringLiteral("...");
    return text;
}

} // namespace mirvale
