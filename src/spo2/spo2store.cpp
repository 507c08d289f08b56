#include "spo2/spo2store.h"

#include "common/datetimes.h"
#include "common/fileutil.h"
#include "import/pageblock.h"
#include "import/recordfile.h"
#include "store/database.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTime>

namespace mirvale {

namespace {

bool saveFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    return true;
}

} // namespace

Expected<int> storeSpo2Events(Database &db, int indexNo, const QString &name, const std::vector<Spo2EventRow> &rows)
{
    if (!db.beginTransaction())
        return Error{db.lastError()};
    auto fail = [&db]() {
        const QString reason = db.lastError();
        db.rollback();
        return Error{reason};
    };
    if (!db.exec(QStringLiteral("delete from EventInfo_Table")))
        return fail();
    for (const Spo2EventRow &row : rows) {
        const QTime duration = QTime(0, 0).addMSecs(static_cast<int>(roundHalfEven(row.duration * 86400000.0)));
        const QVariantMap params{{QStringLiteral("indexNo"), indexNo},
                                 {QStringLiteral("Name"), name},
                                 {QStringLiteral("EventNo"), row.eventNo},
                                 {QStringLiteral("StartTi"), fromDayCount(row.startTime)},
                                 {QStringLiteral("FinishTi"), fromDayCount(row.finishTime)},
                                 {QStringLiteral("DurationTi"), duration},
                                 {QStringLiteral("Onset"), row.onset},
                                 {QStringLiteral("Low"), row.low},
                                 {QStringLiteral("PrLo"), row.prLo},
                                 {QStringLiteral("PrHi"), row.prHi}};
        if (!db.exec(QStringLiteral("Insert INTO EventInfo_Table "
                                    "Values(:indexNo,:Name,:EventNo,:StartTi,:FinishTi,:DurationTi,:Onset,:Low,:PrLo,"
                                    ":PrHi)"),
                     params))
            return fail();
    }
    if (!db.commit())
        return fail();
    return static_cast<int>(rows.size());
}

Expected<bool> writeSpo2Reports(const QString &tempDir, const Spo2DiagnosticFiles &files)
{
    if (!ensureDirectory(tempDir))
        return Error{QStringLiteral("创建") + QDir::toNativeSeparators(tempDir) + QStringLiteral("失败！")};
    QString error;
    const QDir dir(tempDir);
    if (!saveFile(dir.filePath(QString::fromLatin1(kReportPeFile)), files.reportPE, &error))
        return Error{error};
    if (!saveFile(dir.filePath(QString::fromLatin1(kReportSeFile)), files.reportSE, &error))
        return Error{error};
    return true;
}

Expected<Spo2Series> loadSpo2Series(const QString &recordPath, int mode)
{
    const QString shown = QDir::toNativeSeparators(recordPath);
    const int blockSize = blockSizeForMode(mode);
    if (blockSize == 0)
        return Error{QStringLiteral("%1: unknown record mode %2").arg(shown).arg(mode)};
    if (!QFileInfo(recordPath).isFile())
        return Error{QStringLiteral("%1: the record file is missing").arg(shown)};
    const int pages = recordfile::pageCount(recordPath, blockSize);
    if (pages <= 0)
        return Error{QStringLiteral("%1: the record file holds no page").arg(shown)};
    Spo2Series series;
    series.times.reserve(static_cast<size_t>(pages) * 30);
    series.spo2.reserve(static_cast<size_t>(pages) * 30);
    series.pulseRate.reserve(static_cast<size_t>(pages) * 30);
    double t0 = 0;
    for (int k = 0; k < pages; ++k) {
        QByteArray block;
        QString error;
        if (!recordfile::readBlock(recordPath, blockSize, k, &block, &error))
            return Error{QStringLiteral("%1: page %2 cannot be read: %3").arg(shown).arg(k + 1).arg(error)};
        const PageHeader header = decodePageHeader(block);
        if (k == 0)
            t0 = toDayCount(madeValid(header.rawDateTime()));
        for (int i = 0; i < 30; ++i) {
            series.times.push_back(t0 + (30.0 * k + i) / 86400.0);
            series.spo2.push_back(header.spo2[static_cast<size_t>(i)]);
            series.pulseRate.push_back(header.pulseRate[static_cast<size_t>(i)]);
        }
    }
    return series;
}

} // namespace mirvale
