#include "records/recordregistry.h"

#include "common/datetimes.h"
#include "common/fileutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mirvale {

int RecordRegistry::nextCureNo(int indexNo)
{
    return m_db.scalar(QStringLiteral("select Max(CureNo) from CureInfo_Table where IndexNo=:tmpNo"),
                       {{QStringLiteral("tmpNo"), indexNo}})
               .toInt() +
           1;
}

QString RecordRegistry::tFileName(const QDateTime &start, int cureNo)
{
    return start.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('-') + QString::number(cureNo);
}

bool RecordRegistry::isSafeCaseId(const QString &caseId)
{
    if (caseId.trimmed().isEmpty() || caseId == QLatin1String(".") || caseId == QLatin1String(".."))
        return false;
    for (const QChar c : caseId)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c == QChar(0x7F))
            return false;
    return true;
}

QString RecordRegistry::recordFilePath(const QString &caseId, const QString &tFileName) const
{
    if (!isSafeCaseId(caseId) || !isSafeCaseId(tFileName))
        return QString();
    return m_dir.patientDir(caseId) + QLatin1Char('/') + tFileName + QStringLiteral(".dat");
}

std::optional<CureRow> RecordRegistry::registerRecord(const QString &caseId, CureRow row, const QString &sourceFile,
                                                      QString *error)
{
    auto fail = [&](const QString &reason) -> std::optional<CureRow> {
        m_error = reason;
        if (error)
            *error = reason;
        return std::nullopt;
    };
    if (!isSafeCaseId(caseId))
        return fail(QStringLiteral("the patient ID \"%1\" cannot name a directory").arg(caseId));
    if (!QFileInfo::exists(sourceFile))
        return fail(QStringLiteral("%1 does not exist").arg(QDir::toNativeSeparators(sourceFile)));
    if (!ensureDirectory(m_dir.patientDir(caseId)))
        return fail(QStringLiteral("cannot create %1").arg(QDir::toNativeSeparators(m_dir.patientDir(caseId))));

    Transaction tx(m_db);
    if (!tx.isActive())
        return fail(m_db.lastError());
    row.CureNo = nextCureNo(row.IndexNo);
    row.TFileName = tFileName(row.StarTime, row.CureNo);
    // A record file without a row (left by an older database, or a directory adopted by a new
    // patient) is never replaced: the record takes the next number whose file name is free.
    auto taken = [&](const QString &name) {
        const QFileInfo info(recordFilePath(caseId, name));
        return info.exists() || info.isSymLink();
    };
    for (int tries = 0; taken(row.TFileName); ++tries) {
        if (tries >= 10000)
            return fail(QStringLiteral("no free record file name in %1")
                            .arg(QDir::toNativeSeparators(m_dir.patientDir(caseId))));
        ++row.CureNo;
        row.TFileName = tFileName(row.StarTime, row.CureNo);
    }
    if (!m_db.insert(schema::cureInfoTable(), row.toRow()))
        return fail(m_db.lastError());
    const QString target = recordFilePath(caseId, row.TFileName);
    QString copyError;
    if (!copyAtomically(sourceFile, target, &copyError, Existing::Keep))
        return fail(QStringLiteral("cannot copy %1 to %2: %3")
                        .arg(QDir::toNativeSeparators(sourceFile), QDir::toNativeSeparators(target), copyError));
    if (!tx.commit()) {
        QFile::remove(target);
        return fail(m_db.lastError());
    }
    return row;
}

bool RecordRegistry::hasRecordStartingAt(int indexNo, const QDateTime &start)
{
    return m_db.findByKey(schema::cureInfoTable(), QStringLiteral("IndexStar"), {indexNo, start}).has_value();
}

std::optional<CureRow> RecordRegistry::findLive(int indexNo, const QDateTime &start, int recordType, int mode)
{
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

int RecordRegistry::deleteRecord(int indexNo, int cureNo, const QString &caseId)
{
    int deleted = 0;
    const Expected<QList<Row>> found =
        m_db.fetchWithPrefix(schema::cureInfoTable(), QStringLiteral("IndexCure"), {indexNo, cureNo});
    if (!found) {
        m_error = found.error().message;
        return 0;
    }
    const QList<Row> &rows = *found;
    for (const Row &r : rows) {
        const QString file = recordFilePath(caseId, r.value(QStringLiteral("TFileName")).toString());
        if (!file.isEmpty() && QFileInfo::exists(file))
            QFile::remove(file);
    }
    if (!rows.isEmpty() && m_db.exec(QStringLiteral("delete from CureInfo_Table where CureNo=:Ino and IndexNo=:tmpNo"),
                                     {{QStringLiteral("Ino"), cureNo}, {QStringLiteral("tmpNo"), indexNo}}))
        deleted = static_cast<int>(rows.size());
    return deleted;
}

int RecordRegistry::deleteLiveRecords(int indexNo, const QDateTime &start, const QString &caseId)
{
    int deleted = 0;
    // One at a time, as long as such a row is found.
    while (const auto live = findLive(indexNo, start, 1, 1)) {
        const QString file = recordFilePath(caseId, live->TFileName);
        if (!file.isEmpty() && QFileInfo::exists(file))
            QFile::remove(file);
        if (!m_db.exec(
                QStringLiteral("delete from CureInfo_Table where rowid = (select rowid from CureInfo_Table where "
                               "IndexNo=:i and StarTime=:s and RecordType=1 and Mode=1 limit 1)"),
                {{QStringLiteral("i"), indexNo}, {QStringLiteral("s"), start}}))
            break;
        ++deleted;
    }
    return deleted;
}

} // namespace mirvale
