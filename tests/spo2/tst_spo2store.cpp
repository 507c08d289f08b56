/*
 * Checks that storing SpO2 events replaces the whole EventInfo_Table in one all-or-nothing step,
 * and that the two diagnostic reports are written as CSV files into a directory the call creates.
 * Each database test opens a fresh database in its own temporary directory and builds the table
 * from the shared schema definition. It then seeds one unrelated row (IndexNo 9), so a replacement
 * or a rollback shows in the row count. The row helper builds events from one fixed start time
 * plus a length in seconds, and the stored text columns are checked against those values.
 */
#include "common/datetimes.h"
#include "spo2/spo2store.h"
#include "store/database.h"
#include "store/schema.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirvale;

class TstSpo2Store : public QObject
{
    Q_OBJECT

private slots:
    void eventRowsReplaceTheTable();
    void failedInsertKeepsTheOldRows();
    void reportFiles();
    void reportDirectoryCannotBeMade();

private:
    // Times are day counts, so a length in seconds becomes seconds / 86400 days; 75 s is about
    // 0.000868 days, which the store writes back as the duration text 00:01:15. Every row shares
    // the same start, and only finish and duration depend on seconds.
    static Spo2EventRow row(int eventNo, int seconds)
    {
        const double t0 = toDayCount(QDateTime(QDate(2026, 3, 14), QTime(22, 0, 0)));
        Spo2EventRow r;
        r.eventNo = eventNo;
        r.startTime = t0;
        r.finishTime = t0 + seconds / 86400.0;
        r.duration = seconds / 86400.0;
        r.onset = 97;
        r.low = 85;
        r.prLo = 60;
        r.prHi = 75;
        return r;
    }
};

void TstSpo2Store::eventRowsReplaceTheTable()
{
    QTemporaryDir dir;
    Database db(QStringLiteral("spo2store-rows"));
    QCOMPARE(db.open(dir.filePath(QStringLiteral("Info.abs"))), Database::OpenResult::Ok);
    QVERIFY(db.exec(createTableSql(schema::eventInfoTable())));
    // This row belongs to another record (IndexNo 9), yet only two rows remain after storing, so
    // the store clears the table rather than only the rows of IndexNo 3.
    QVERIFY(db.exec(QStringLiteral("INSERT INTO EventInfo_Table (IndexNo, EventNo) VALUES (9, 1)")));

    // The result is the number of rows written (2 here), and the given record index and name go
    // into every row.
    const Expected<int> stored = storeSpo2Events(db, 3, QStringLiteral("Ann"), {row(1, 15), row(4, 75)});
    QVERIFY(stored);
    QCOMPARE(*stored, 2);
    const auto rows = db.fetch(QStringLiteral("select * from EventInfo_Table order by EventNo"));
    QVERIFY(rows);
    QCOMPARE(rows->size(), 2);
    const Row &first = rows->at(0);
    QCOMPARE(first.value(QStringLiteral("IndexNo")).toInt(), 3);
    QCOMPARE(first.value(QStringLiteral("Name")).toString(), QStringLiteral("Ann"));
    QCOMPARE(first.value(QStringLiteral("EventNo")).toInt(), 1);
    // Day counts come back as text in yyyy-MM-dd hh:mm:ss form, and the duration as hh:mm:ss with
    // no date part.
    QCOMPARE(first.value(QStringLiteral("StartTi")).toString(), QStringLiteral("2026-03-14 22:00:00"));
    QCOMPARE(first.value(QStringLiteral("FinishTi")).toString(), QStringLiteral("2026-03-14 22:00:15"));
    QCOMPARE(first.value(QStringLiteral("DurationTi")).toString(), QStringLiteral("00:00:15"));
    QCOMPARE(first.value(QStringLiteral("Onset")).toInt(), 97);
    QCOMPARE(first.value(QStringLiteral("Low")).toInt(), 85);
    QCOMPARE(first.value(QStringLiteral("PrLo")).toInt(), 60);
    QCOMPARE(first.value(QStringLiteral("PrHi")).toInt(), 75);
    QCOMPARE(rows->at(1).value(QStringLiteral("EventNo")).toInt(), 4);
    QCOMPARE(rows->at(1).value(QStringLiteral("DurationTi")).toString(), QStringLiteral("00:01:15"));

    // A run without kept events leaves the table empty.
    QCOMPARE(*storeSpo2Events(db, 3, QStringLiteral("Ann"), {}), 0);
    QCOMPARE(db.fetch(QStringLiteral("select * from EventInfo_Table"))->size(), 0);
}

void TstSpo2Store::failedInsertKeepsTheOldRows()
{
    QTemporaryDir dir;
    Database db(QStringLiteral("spo2store-fail"));
    QCOMPARE(db.open(dir.filePath(QStringLiteral("Info.abs"))), Database::OpenResult::Ok);
    QVERIFY(db.exec(createTableSql(schema::eventInfoTable())));
    QVERIFY(db.exec(QStringLiteral("INSERT INTO EventInfo_Table (IndexNo, EventNo) VALUES (9, 1)")));
    // The trigger aborts only the insert of EventNo 2, so event 1 has already been written when
    // the failure hits. A single IndexNo 9 row afterwards shows that the earlier delete and insert
    // were both undone.
    QVERIFY(db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON EventInfo_Table WHEN NEW.EventNo = 2 "
                                   "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    const Expected<int> stored = storeSpo2Events(db, 3, QStringLiteral("Ann"), {row(1, 15), row(2, 20)});
    // A failure comes back as an Expected that holds an error with a non-empty message instead of
    // a count.
    QVERIFY(!stored);
    QVERIFY(!stored.error().message.isEmpty());
    const auto rows = db.fetch(QStringLiteral("select IndexNo from EventInfo_Table"));
    QVERIFY(rows);
    QCOMPARE(rows->size(), 1);
    QCOMPARE(rows->at(0).value(QStringLiteral("IndexNo")).toInt(), 9);
}

// The Temp directory does not exist before the call, so writeSpo2Reports must create it; the
// bytes, CRLF included, are written unchanged.
void TstSpo2Store::reportFiles()
{
    QTemporaryDir dir;
    const QString temp = dir.filePath(QStringLiteral("Temp"));
    Spo2DiagnosticFiles a;
    a.reportSE = "SE line\r\n";
    a.reportPE = "PE line\r\n";
    QVERIFY(writeSpo2Reports(temp, a));
    QFile se(QDir(temp).filePath(QStringLiteral("reportSE.csv")));
    QFile pe(QDir(temp).filePath(QStringLiteral("reportPE.csv")));
    QVERIFY(se.open(QIODevice::ReadOnly) && pe.open(QIODevice::ReadOnly));
    QCOMPARE(se.readAll(), QByteArray("SE line\r\n"));
    QCOMPARE(pe.readAll(), QByteArray("PE line\r\n"));
    // The file is closed so it can be opened again below, because QIODevice::open refuses a device
    // that is already open.
    se.close();
    // Replaced on the next run.
    a.reportSE = "again\r\n";
    QVERIFY(writeSpo2Reports(temp, a));
    QVERIFY(se.open(QIODevice::ReadOnly));
    // The new text is shorter than the old one, so reading back exactly this text shows the file
    // was truncated and not overwritten in place.
    QCOMPARE(se.readAll(), QByteArray("again\r\n"));
}

// A plain file named Temp sits where the directory should go, so creating it fails. The message
// puts the path, with native separators, between two fixed strings.
void TstSpo2Store::reportDirectoryCannotBeMade()
{
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("Temp"));
    QFile f(blocker);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    Spo2DiagnosticFiles a;
    a.reportSE = "SE\r\n";
    const Expected<bool> written = writeSpo2Reports(blocker, a);
    QVERIFY(!written);
    QCOMPARE(written.error().message,
             QStringLiteral("创建") + QDir::toNativeSeparators(blocker) + QStringLiteral("失败！"));
}

QTEST_GUILESS_MAIN(TstSpo2Store)
#include "tst_spo2store.moc"
