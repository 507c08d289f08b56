/*
 * Saves what one run of the SpO2 event analysis leaves behind. storeSpo2Events replaces every row
 * of EventInfo_Table with the run's rows inside one database transaction, so a failed step rolls
 * back and the old rows stay. writeSpo2Reports writes the two diagnostic files under temporary
 * names, syncs both, and only then publishes them. Both functions return an Expected that holds
 * either the result or an Error carrying the reason.
 */
#include "spo2/spo2store.h"

#include "common/datetimes.h"
#include "common/fileutil.h"
#include "store/database.h"

#include <QDir>
#include <QTime>

namespace mirvale {

Expected<int> storeSpo2Events(Database &db, int indexNo, const QString &name, const std::vector<Spo2EventRow> &rows)
{
    if (!db.beginTransaction())
        return Error{db.lastError()};
    // The reason is read before rollback, so the Error names the step that failed. Every failure
    // after beginTransaction goes through here, so none leaves the transaction open.
    auto fail = [&db]() {
        const QString reason = db.lastError();
        db.rollback();
        return Error{reason};
    };
    if (!db.exec(QStringLiteral("delete from EventInfo_Table")))
        return fail();
    for (const Spo2EventRow &row : rows) {
        // The day count is turned into milliseconds, rounded half-even, and added to midnight. For
        // example, 30 s is about 0.000347222 days, which gives 30000 ms and so 00:00:30. QTime
        // wraps past 24 hours.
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
        // The insert is positional, so the parameters must follow the table's column order, with
        // indexNo first.
        if (!db.exec(QStringLiteral("Insert INTO EventInfo_Table "
                                    "Values(:indexNo,:Name,:EventNo,:StartTi,:FinishTi,:DurationTi,:Onset,:Low,:PrLo,"
                                    ":PrHi)"),
                     params))
            return fail();
    }
    if (!db.commit())
        return fail();
    // This is the number of rows inserted. An empty rows vector still commits an emptied table and
    // returns 0.
    return static_cast<int>(rows.size());
}

Expected<bool> writeSpo2Reports(const QString &tempDir, const Spo2DiagnosticFiles &files)
{
    if (!ensureDirectory(tempDir))
        return Error{QStringLiteral("创建") + QDir::toNativeSeparators(tempDir) + QStringLiteral("失败！")};
    // Both files or neither: each is written whole under a temporary name (every write and the
    // flush to disk checked, so a full disk is a failure naming the file, never an empty or short
    // file), and only then do both take their names.
    const QDir dir(tempDir);
    AtomicFile pe(dir.filePath(QString::fromLatin1(kReportPeFile)));
    AtomicFile se(dir.filePath(QString::fromLatin1(kReportSeFile)));
    // PE is written before SE. The first open, write or close that fails returns before anything
    // is synced or published, so the old files stay as they were.
    for (auto [file, bytes] : {std::pair{&pe, &files.reportPE}, std::pair{&se, &files.reportSE}}) {
        if (!file->open() || !file->write(*bytes) || !file->close())
            return Error{file->errorString()};
    }
    QString error;
    // Both temporary files reach the disk before either is renamed over its old file.
    if (!syncTogether({&pe, &se}, &error))
        return Error{error};
    for (AtomicFile *file : {&pe, &se})
        if (!file->publish())
            return Error{file->errorString()};
    // The result is not checked, so this step cannot turn a completed publish into a failure.
    syncDirectory(tempDir);
    return true;
}

} // namespace mirvale
