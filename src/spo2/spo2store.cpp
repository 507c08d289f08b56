#include "spo2/spo2store.h"

#include "common/datetimes.h"
#include "common/fileutil.h"
#include "store/database.h"

#include <QDir>
#include <QTime>

namespace mirvale {

namespace {

// Every write, the flush to disk and the rename checked: a full disk is a failure naming the
// file, never an empty or short file.
bool saveFile(const QString &path, const QByteArray &bytes, QString *error)
{
    return writeFileAtomically(path, bytes, error);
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

} // namespace mirvale
