/*
 * Tests the archive side of records: registering a scratch ECG file as a row plus a patient file,
 * deletion and cure numbering, backup to named files with JSON sidecars, and restore from those
 * files with or without a usable sidecar. Fixture builds a temporary program directory with the
 * English language file, a started DataModule and two patients. recordFile builds page-block files
 * with chosen header values, and registeredAndBackedUp chains registration and backup for the
 * round-trip tests. Each test makes its own Fixture, so no database or file is shared between
 * tests.
 */
#include "archive/backup.h"
#include "archive/backupsidecar.h"
#include "common/datetimes.h"
#include "common/fileutil.h"
#include "common/inifile.h"
#include "import/pageblock.h"
#include "settings/languagepack.h"
#include "store/datamodule.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

using namespace mirvale;

// Declared so that CureRow can be a QTest data column in remarkSurvivesBackupDeleteRestore_data.
Q_DECLARE_METATYPE(mirvale::CureRow)

namespace {

// Members initialise in declaration order. That order puts home's directory in place before dir
// takes its path, and dir in place before dm is built on it.
struct Fixture
{
    QTemporaryDir home;
    ProgramDir dir{home.path()};
    DataModule dm{dir};
    LanguagePack lang;
    QString backupDir;

    // The language file is copied and the language setting written before lang.load() reads them.
    // The database starts before patients 1 (AB-12) and 2 (CD-34) are inserted, each with its own
    // directory.
    Fixture()
    {
        ensureDirectory(dir.lan());
        QFile::copy(QStringLiteral(MIRVALE_LAN_DIR "/English.ini"), dir.lanFile(QStringLiteral("English.ini")));
        IniFile::writeInt(dir.paraIni(), QStringLiteral("parameter"), QStringLiteral("lan"), 2);
        lang.load(dir);
        dm.startUp(nullptr);
        backupDir = home.filePath(QStringLiteral("backup"));
        ensureDirectory(backupDir);
        addPatient(1, QStringLiteral("AB-12"));
        addPatient(2, QStringLiteral("CD-34"));
    }
    Database &db() { return dm.db(); }
    void addPatient(int indexNo, const QString &caseId)
    {
        db().insert(schema::patientTable(), {{QStringLiteral("Indexno"), indexNo},
                                             {QStringLiteral("CaseID"), caseId},
                                             {QStringLiteral("Name"), caseId}});
        ensureDirectory(dir.patientDir(caseId));
    }
    int count(const QString &where = QString())
    {
        // The where text is appended after the table name; an empty one counts every row.
        return db().scalar(QStringLiteral("select Count(*) from CureInfo_Table ") + where).toInt();
    }
};

// A record file of `blocks` pages whose first header says what the test needs.
QByteArray recordFile(int mode, int family, const RawDateTime &start, int blocks, const QString &version = QString(),
                      int spo2 = 0, int recordType = 0)
{
    QByteArray all;
    // Every page carries the same header. The pages are concatenated, so the file is blocks times
    // the mode's block size, for example 3 × kSingleLeadBlockSize for mode 5.
    for (int b = 0; b < blocks; ++b) {
        PageBlock block = PageBlock::forMode(mode);
        block.header.mode = static_cast<quint8>(mode);
        block.header.family = static_cast<quint8>(family);
        block.header.setDateTime(start);
        block.header.heartRate = 72;
        block.header.resultCode = 20;
        block.header.spo2Flag = static_cast<quint8>(spo2);
        block.header.recordType = static_cast<quint8>(recordType);
        block.header.setVersionText(version);
        all += encodePageBlock(block);
    }
    return all;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // QVERIFY in a void helper returns only from the helper. A failed open marks the test failed,
    // but the caller goes on.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

CureRow sampleRow(int mode, int device, int clTime, int spo2, int recordType)
{
    // Patient 1 at 2011-03-12 08:05:09, which backup names render as 20110312_080509.
    CureRow r;
    r.IndexNo = 1;
    r.StarTime = QDateTime(QDate(2011, 3, 12), QTime(8, 5, 9));
    r.Mode = mode;
    r.DeviceType = device;
    r.CLTime = clTime;
    r.Spo2Idx = spo2;
    r.RecordType = recordType;
    return r;
}

// The values of a row that a restore gives (all but its numbering and patient), one text each,
// so that two rows compare field by field.
QStringList restoredValues(const CureRow &r)
{
    // Empty optionals print as NULL, so a missing value and an empty text compare as different.
    auto opt = [](const auto &v) { return v ? QVariant(*v).toString() : QStringLiteral("NULL"); };
    return {QStringLiteral("StarTime=") + toDbText(r.StarTime),
            QStringLiteral("CLTime=%1").arg(r.CLTime),
            QStringLiteral("Mode=%1").arg(r.Mode),
            QStringLiteral("ModeName=") + r.ModeName,
            QStringLiteral("JH_reNo=%1").arg(r.JH_reNo),
            QStringLiteral("JH_re=") + r.JH_re,
            QStringLiteral("Hr=%1").arg(r.Hr),
            QStringLiteral("DeviceType=%1").arg(r.DeviceType),
            QStringLiteral("VersionType=") + opt(r.VersionType),
            QStringLiteral("Spo2Idx=") + opt(r.Spo2Idx),
            QStringLiteral("Memo=") + r.Memo,
            QStringLiteral("FilterMode=") + opt(r.FilterMode),
            QStringLiteral("RecordType=") + opt(r.RecordType)};
}

RawDateTime rawOf(const QDateTime &t)
{
    return {t.date().year(), t.date().month(), t.date().day(), t.time().hour(), t.time().minute(), t.time().second()};
}

// A record as registered (its row and file), backed up: the path of its backup file.
QString registeredAndBackedUp(Fixture &f, const CureRow &row, int blocks, const QString &headerVersion = QString())
{
    RecordRegistry registry(f.db(), f.dir);
    // The scratch file lives in Tmpda, where registration reads it.
    const QString scratch = f.dir.tmpda() + QStringLiteral("/1.ECG");
    // As the reader registers them: a "1.2" continuous record is dated by its last page, so its
    // first page lies that many pages before the row's start.
    QDateTime firstPage = row.StarTime;
    if (headerVersion.startsWith(QLatin1String("1.2")) && (row.Mode == 3 || row.Mode == 5))
        firstPage = firstPage.addSecs(-30 * static_cast<qint64>(blocks - 1));
    writeFile(scratch, recordFile(row.Mode, row.DeviceType, rawOf(firstPage), blocks, headerVersion, row.spo2Index(),
                                  row.recordType()));
    const auto stored = registry.registerRecord(QStringLiteral("AB-12"), row, scratch, nullptr);
    // Either failure gives an empty path, which the callers' QVERIFY rejects.
    if (!stored)
        return QString();
    const BackupCounts counts = backupRecords(registry, 1, QStringLiteral("AB-12"), {stored->CureNo}, f.backupDir);
    if (counts.copied != 1)
        return QString();
    // The name comes from backupFileName, so it matches the file backupRecords wrote.
    return QDir(f.backupDir).filePath(backupFileName(*stored, QStringLiteral("AB-12")));
}

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    // An unreadable file gives empty bytes, so a later comparison fails instead of crashing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A live type D record with a remark: every value the file alone would give differently.
CureRow remarkedLiveRecord()
{
    // Mode 1, device 13, 30 s, SpO2 and live type. The remark holds Chinese text, quotes and a
    // newline, so the sidecar must escape them.
    CureRow row = sampleRow(1, 13, 30, 1, 1);
    row.ModeName = QStringLiteral("单导30秒");
    row.JH_reNo = 3;
    row.JH_re = QStringLiteral("疑似心律不齐");
    row.Hr = 64;
    row.VersionType = QStringLiteral("2.1");
    row.FilterMode = 1;
    row.Memo = QStringLiteral("胸闷 \"夜间\"\n复查");
    return row;
}

} // namespace

class TstArchive : public QObject
{
    Q_OBJECT

private slots:
    void backupNames_data();
    void backupNames();
    void registrationIsOneUnit();
    void cureNumbersContinueAfterDeletion();
    void deleteRemovesDuplicatesAndFiles();
    void backupTwice();
    void restoreTwiceAndUnderAnotherPatient();
    void restoreHeaderClamps_data();
    void restoreHeaderClamps();
    void restoreContinuousVersion12ShiftsStart();
    void restoreSkipsAndRefuses();
    void restoreQuestionListsTenNames();
    void remarkSurvivesBackupDeleteRestore_data();
    void remarkSurvivesBackupDeleteRestore();
    void restoreWithoutUsableSidecar_data();
    void restoreWithoutUsableSidecar();
    void sidecarNotWrittenIsNoBackup();
};

void TstArchive::backupNames_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("clTime");
    QTest::addColumn<int>("spo2");
    QTest::addColumn<int>("recordType");
    QTest::addColumn<QString>("name");
    // From these rows: mode 2 or 3 gives .EMK and other modes .ESK, device 11 gives devB while 13
    // and 0 give devD, and the number is CLTime / 30 truncated (29 → 0, 90 → 3, 600 → 20). Live
    // type adds _R, and SpO2 adds _S after it.
    QTest::newRow("example") << 5 << 13 << 90 << 1 << 0 << "devD_AB-12_20110312_080509_3_S.ESK";
    QTest::newRow("29 s") << 1 << 13 << 29 << 0 << 0 << "devD_AB-12_20110312_080509_0.ESK";
    QTest::newRow("30 s") << 4 << 0 << 30 << 0 << 0 << "devD_AB-12_20110312_080509_1.ESK";
    QTest::newRow("three-lead 2") << 2 << 13 << 30 << 0 << 0 << "devD_AB-12_20110312_080509_1.EMK";
    QTest::newRow("three-lead 3") << 3 << 13 << 600 << 0 << 0 << "devD_AB-12_20110312_080509_20.EMK";
    QTest::newRow("type B live") << 1 << 11 << 30 << 0 << 1 << "devB_AB-12_20110312_080509_1_R.ESK";
    QTest::newRow("live with SpO2") << 1 << 13 << 30 << 1 << 1 << "devD_AB-12_20110312_080509_1_R_S.ESK";
}

void TstArchive::backupNames()
{
    QFETCH(int, mode);
    QFETCH(int, device);
    QFETCH(int, clTime);
    QFETCH(int, spo2);
    QFETCH(int, recordType);
    QFETCH(QString, name);
    QCOMPARE(backupFileName(sampleRow(mode, device, clTime, spo2, recordType), QStringLiteral("AB-12")), name);
}

void TstArchive::registrationIsOneUnit()
{
    // The first record of a patient gets CureNo 1 and a file named by its date with that number.
    // The .dat file is a byte copy of the scratch file.
    Fixture f;
    RecordRegistry registry(f.db(), f.dir);
    const QString scratch = f.dir.tmpda() + QStringLiteral("/1.ECG");
    const QByteArray bytes = recordFile(1, 13, {2011, 3, 12, 8, 5, 9}, 1);
    writeFile(scratch, bytes);
    CureRow row = sampleRow(1, 13, 30, 0, 0);
    QString error;
    const auto stored = registry.registerRecord(QStringLiteral("AB-12"), row, scratch, &error);
    QVERIFY2(stored, qPrintable(error));
    QCOMPARE(stored->CureNo, 1);
    QCOMPARE(stored->TFileName, QStringLiteral("20110312-1"));
    QFile dat(f.dir.patientDir(QStringLiteral("AB-12")) + QStringLiteral("/20110312-1.dat"));
    QVERIFY(dat.open(QIODevice::ReadOnly));
    QCOMPARE(dat.readAll(), bytes);

    // A copy that cannot be made leaves no row: the patient directory is a file here.
    QVERIFY(removeTree(f.dir.patientDir(QStringLiteral("CD-34"))));
    // A file in place of patient CD-34's directory makes the copy fail after the row could have
    // been written.
    writeFile(f.dir.patientDir(QStringLiteral("CD-34")), "not a directory");
    row.IndexNo = 2;
    QVERIFY(!registry.registerRecord(QStringLiteral("CD-34"), row, scratch, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(f.count(QStringLiteral("where IndexNo=2")), 0);
    // A missing scratch file, and a case ID that would leave ECGData, are refused the same way.
    QVERIFY(!registry.registerRecord(QStringLiteral("AB-12"), row, scratch + QStringLiteral(".gone"), &error));
    QVERIFY(!registry.registerRecord(QStringLiteral("../x"), row, scratch, &error));
    // Only the first registration left a row; every refused call left none.
    QCOMPARE(f.count(), 1);
}

void TstArchive::cureNumbersContinueAfterDeletion()
{
    Fixture f;
    RecordRegistry registry(f.db(), f.dir);
    const QString scratch = f.dir.tmpda() + QStringLiteral("/1.ECG");
    writeFile(scratch, recordFile(1, 13, {2011, 3, 12, 8, 5, 9}, 1));
    CureRow row = sampleRow(1, 13, 30, 0, 0);
    for (int i = 0; i < 3; ++i) {
        // Each record starts a minute later, so the three rows differ in start.
        row.StarTime = row.StarTime.addSecs(60);
        QVERIFY(registry.registerRecord(QStringLiteral("AB-12"), row, scratch, nullptr));
    }
    // Records 1 and 2 go, record 3 remains, and patient 1 still continues at 4. Patient 2, with no
    // rows, starts at 1.
    QCOMPARE(registry.deleteRecord(1, 1, QStringLiteral("AB-12")), 1);
    QCOMPARE(registry.deleteRecord(1, 2, QStringLiteral("AB-12")), 1);
    QCOMPARE(registry.nextCureNo(1), 4);
    QCOMPARE(registry.nextCureNo(2), 1);
}

void TstArchive::deleteRemovesDuplicatesAndFiles()
{
    Fixture f;
    RecordRegistry registry(f.db(), f.dir);
    // Two rows share CureNo 5 under different file names, each with its .dat file. A row numbered
    // 6 has no file.
    for (const char *file : {"20110312-5", "20110313-5"}) {
        CureRow row = sampleRow(1, 13, 30, 0, 0);
        row.CureNo = 5;
        row.TFileName = QLatin1String(file);
        QVERIFY(f.db().insert(schema::cureInfoTable(), row.toRow()));
        writeFile(f.dir.patientDir(QStringLiteral("AB-12")) + QLatin1Char('/') + QLatin1String(file) +
                      QStringLiteral(".dat"),
                  "x");
    }
    CureRow other = sampleRow(1, 13, 30, 0, 0);
    other.CureNo = 6;
    QVERIFY(f.db().insert(schema::cureInfoTable(), other.toRow()));
    // Both rows numbered 5 and both files go, while row 6 stays. A second delete finds nothing and
    // returns 0.
    QCOMPARE(registry.deleteRecord(1, 5, QStringLiteral("AB-12")), 2);
    QCOMPARE(f.count(), 1);
    QVERIFY(QDir(f.dir.patientDir(QStringLiteral("AB-12"))).entryList(QDir::Files).isEmpty());
    QCOMPARE(registry.deleteRecord(1, 5, QStringLiteral("AB-12")), 0);
}

void TstArchive::backupTwice()
{
    Fixture f;
    RecordRegistry registry(f.db(), f.dir);
    const QString scratch = f.dir.tmpda() + QStringLiteral("/1.ECG");
    writeFile(scratch, recordFile(5, 13, {2011, 3, 12, 8, 5, 9}, 3));
    CureRow row = sampleRow(5, 13, 90, 1, 0);
    const auto stored = registry.registerRecord(QStringLiteral("AB-12"), row, scratch, nullptr);
    QVERIFY(stored);
    // Cure number 99 has no row: it is counted neither as copied nor as skipped.
    BackupCounts first = backupRecords(registry, 1, QStringLiteral("AB-12"), {stored->CureNo, 99}, f.backupDir);
    QCOMPARE(first.copied, 1);
    QCOMPARE(first.skipped, 0);
    QVERIFY(QFileInfo::exists(f.backupDir + QStringLiteral("/devD_AB-12_20110312_080509_3_S.ESK")));
    QCOMPARE(backupResultText(first, f.lang), f.lang.text(QStringLiteral("BakOk")) + QStringLiteral(" ( 1 )"));
    // The file of the first backup already exists, so the same record is skipped. The text then
    // leads with BakFail, a blank line and BakExist with the count.
    BackupCounts second = backupRecords(registry, 1, QStringLiteral("AB-12"), {stored->CureNo}, f.backupDir);
    QCOMPARE(second.copied, 0);
    QCOMPARE(second.skipped, 1);
    QCOMPARE(backupResultText(second, f.lang), f.lang.text(QStringLiteral("BakFail")) + QStringLiteral("\r\n\r\n") +
                                                   f.lang.text(QStringLiteral("BakExist")) + QStringLiteral(" ( 1 )"));
}

void TstArchive::restoreTwiceAndUnderAnotherPatient()
{
    Fixture f;
    RecordRegistry registry(f.db(), f.dir);
    const QString file = f.backupDir + QStringLiteral("/devB_AB-12_20110312_080509_2_R.ESK");
    const QByteArray bytes = recordFile(1, 11, {2011, 3, 12, 8, 5, 9}, 2, QString(), 0, 1);
    writeFile(file, bytes);
    // The backup is read-only, and the patient's copy must still come out writable.
    QFile::setPermissions(file, QFileDevice::ReadOwner);

    // A file named for AB-12 is restored under patient 2 (CD-34), taking that patient's first cure
    // number. Two pages give CLTime 60.
    RestoreCounts once = restoreFiles(registry, f.lang, 2, QStringLiteral("CD-34"), {file});
    QCOMPARE(once.restored, 1);
    QCOMPARE(restoreResultText(once, f.lang), f.lang.text(QStringLiteral("restoreOk")) + QStringLiteral(" ( 1 )"));
    const auto row = registry.find(2, 1);
    QVERIFY(row);
    QCOMPARE(row->StarTime, QDateTime(QDate(2011, 3, 12), QTime(8, 5, 9)));
    QCOMPARE(row->CLTime, 60);
    QCOMPARE(row->DeviceType, 11);
    QCOMPARE(row->RecordType.value_or(-1), 1);
    QCOMPARE(row->JH_reNo, 16); // 20 is stored as 16
    QCOMPARE(row->ModeName, f.lang.text(QStringLiteral("CZLModeB1")));
    QVERIFY(!row->VersionType.has_value());
    const QString copy = f.dir.patientDir(QStringLiteral("CD-34")) + QStringLiteral("/20110312-1.dat");
    QFile dat(copy);
    QVERIFY(dat.open(QIODevice::ReadOnly));
    QCOMPARE(dat.readAll(), bytes);
    QVERIFY(QFileInfo(copy).isWritable());

    // The same file again counts as existing, adds no row, and its text has no restoreOk part.
    RestoreCounts twice = restoreFiles(registry, f.lang, 2, QStringLiteral("CD-34"), {file});
    QCOMPARE(twice.restored, 0);
    QCOMPARE(twice.existing, 1);
    QCOMPARE(restoreResultText(twice, f.lang),
             QStringLiteral("\r\n\r\n") + f.lang.text(QStringLiteral("restoreExist")) + QStringLiteral(" ( 1 )"));
    QCOMPARE(f.count(), 1);
}

void TstArchive::restoreHeaderClamps_data()
{
    // From these rows: year 0 becomes 1, month 13 becomes 12 and day 0 becomes 1. An impossible
    // date such as 30 February becomes 2000-01-01 with its time kept. Hour 24, minute 60 and
    // second 60 become 0, and year 9999 becomes 4095.
    QTest::addColumn<QList<int>>("raw");
    QTest::addColumn<QDateTime>("start");
    QTest::newRow("year 0, month 13, day 0")
        << QList<int>{0, 13, 0, 10, 20, 30} << QDateTime(QDate(1, 12, 1), QTime(10, 20, 30));
    QTest::newRow("30 February") << QList<int>{2012, 2, 30, 10, 20, 30}
                                 << QDateTime(QDate(2000, 1, 1), QTime(10, 20, 30));
    QTest::newRow("hour 24") << QList<int>{2012, 5, 6, 24, 20, 30} << QDateTime(QDate(2012, 5, 6), QTime(0, 20, 30));
    QTest::newRow("minute and second 60")
        << QList<int>{2012, 5, 6, 7, 60, 60} << QDateTime(QDate(2012, 5, 6), QTime(7, 0, 0));
    QTest::newRow("year 9999") << QList<int>{9999, 5, 6, 7, 8, 9} << QDateTime(QDate(4095, 5, 6), QTime(7, 8, 9));
}

void TstArchive::restoreHeaderClamps()
{
    QFETCH(QList<int>, raw);
    QFETCH(QDateTime, start);
    const QByteArray bytes = recordFile(1, 13, {raw[0], raw[1], raw[2], raw[3], raw[4], raw[5]}, 1);
    const RestoreHeader h = decodeRestoreHeader(bytes, false, 1);
    QCOMPARE(h.head.StartTime, start);
    // One page gives a length of 30 s.
    QCOMPARE(h.head.Length, 30);

    Fixture f;
    RecordRegistry registry(f.db(), f.dir);
    // A name that does not follow the backup pattern is still restored, with the same clamped
    // start.
    const QString file = f.backupDir + QStringLiteral("/devD_X_1.ESK");
    writeFile(file, bytes);
    QCOMPARE(restoreFiles(registry, f.lang, 1, QStringLiteral("AB-12"), {file}).restored, 1);
    QCOMPARE(registry.find(1, 1)->StarTime, start);
}

void TstArchive::restoreContinuousVersion12ShiftsStart()
{
    // Ten mode-5 pages of a "1.2" device-13 file, dated 08:00:00 by their header, start 9 × 30 s
    // later at 08:04:30. The start is not shifted for version "2.0" or for device 11, and device
    // 11 also reads SpO2 as 0.
    const RestoreHeader d =
        decodeRestoreHeader(recordFile(5, 13, {2011, 3, 12, 8, 0, 0}, 10, QStringLiteral("1.2"), 1), false, 10);
    QCOMPARE(d.head.StartTime, QDateTime(QDate(2011, 3, 12), QTime(8, 4, 30)));
    QCOMPARE(d.version, QStringLiteral("1.2"));
    QCOMPARE(d.spo2Idx, 1);
    const RestoreHeader other =
        decodeRestoreHeader(recordFile(5, 13, {2011, 3, 12, 8, 0, 0}, 10, QStringLiteral("2.0")), false, 10);
    QCOMPARE(other.head.StartTime, QDateTime(QDate(2011, 3, 12), QTime(8, 0, 0)));
    const RestoreHeader typeB =
        decodeRestoreHeader(recordFile(5, 11, {2011, 3, 12, 8, 0, 0}, 10, QStringLiteral("1.2"), 1), false, 10);
    QCOMPARE(typeB.head.StartTime, QDateTime(QDate(2011, 3, 12), QTime(8, 0, 0)));
    QCOMPARE(typeB.spo2Idx, 0);
}

void TstArchive::restoreSkipsAndRefuses()
{
    Fixture f;
    RecordRegistry registry(f.db(), f.dir);
    const QByteArray good = recordFile(1, 13, {2011, 3, 12, 8, 5, 9}, 1);
    const QString lower = f.backupDir + QStringLiteral("/a.esk");
    const QString shortFile = f.backupDir + QStringLiteral("/b.ESK");
    const QString partial = f.backupDir + QStringLiteral("/c.ESK");
    const QString family12 = f.backupDir + QStringLiteral("/d.ESK");
    const QString wrongMode = f.backupDir + QStringLiteral("/e.EMK");
    const QString fine = f.backupDir + QStringLiteral("/f.ESK");
    writeFile(lower, good);
    writeFile(shortFile, good.left(5000));
    writeFile(partial, good + good.left(100));
    writeFile(family12, recordFile(1, 12, {2011, 3, 12, 8, 5, 9}, 1));
    // A single-lead page padded with zeros to the three-lead block size, under the three-lead
    // extension.
    writeFile(wrongMode, recordFile(1, 13, {2011, 3, 12, 8, 5, 9}, 1).leftJustified(kThreeLeadBlockSize, '\0'));
    writeFile(fine, good);
    const RestoreCounts r =
        restoreFiles(registry, f.lang, 1, QStringLiteral("AB-12"),
                     {lower, shortFile, partial, family12, wrongMode, fine, f.backupDir + QStringLiteral("/gone.ESK")});
    QCOMPARE(r.restored, 1);
    QCOMPARE(r.existing, 0);
    // In file order: a lowercase extension is skipped, 5000 bytes are refused, a page plus 100
    // bytes is refused, family 12 is skipped, the padded single-lead .EMK is refused, the good
    // file is restored, and the missing file is skipped.
    const QList<RestoreOutcome> expected{RestoreOutcome::Skipped, RestoreOutcome::Refused, RestoreOutcome::Refused,
                                         RestoreOutcome::Skipped, RestoreOutcome::Refused, RestoreOutcome::Restored,
                                         RestoreOutcome::Skipped};
    QCOMPARE(r.files.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(r.files[i].outcome == expected[i], qPrintable(r.files[i].path));
    const QString text = restoreResultText(r, f.lang);
    // The files by name with the language's words, not the technical reason.
    QVERIFY(!f.lang.text(QStringLiteral("restoreBad")).isEmpty());
    // Refused files appear by name with the language's restoreBad text.
    QVERIFY(text.contains(QStringLiteral("b.ESK: ") + f.lang.text(QStringLiteral("restoreBad"))));
    QVERIFY(text.contains(QStringLiteral("c.ESK: ") + f.lang.text(QStringLiteral("restoreBad"))));
    QVERIFY(!text.contains(QLatin1String("page block")));
    QCOMPARE(f.count(), 1);
}

void TstArchive::restoreQuestionListsTenNames()
{
    Fixture f;
    QStringList names;
    // Twelve names: the text starts with restoreWarn and the count 12, then lists only the first
    // ten, the tenth followed by "...". Two names are listed in full with no ellipsis, joined by
    // CRLF.
    for (int i = 1; i <= 12; ++i)
        names << QStringLiteral("f%1.ESK").arg(i);
    const QString text = restoreQuestionText(names, f.lang);
    QVERIFY(text.startsWith(f.lang.text(QStringLiteral("restoreWarn")) + QStringLiteral(" ( 12 )\r\nf1.ESK\r\n")));
    QVERIFY(text.endsWith(QStringLiteral("\r\nf10.ESK...")));
    QVERIFY(!text.contains(QLatin1String("f11")));
    QCOMPARE(restoreQuestionText(names.mid(0, 2), f.lang),
             f.lang.text(QStringLiteral("restoreWarn")) + QStringLiteral(" ( 2 )\r\nf1.ESK\r\nf2.ESK"));
}

void TstArchive::remarkSurvivesBackupDeleteRestore_data()
{
    QTest::addColumn<CureRow>("row");
    QTest::addColumn<int>("blocks");
    QTest::addColumn<QString>("headerVersion");
    QTest::newRow("live type D with SpO2") << remarkedLiveRecord() << 1 << "2.1";

    // The row's start is kept, though the file's "1.2" header alone would date it two pages
    // earlier.
    CureRow continuous = sampleRow(5, 13, 90, 1, 0);
    continuous.ModeName = QStringLiteral("1-lead continuous");
    continuous.JH_re = QStringLiteral("No abnormality found");
    continuous.Hr = 72;
    continuous.VersionType = QStringLiteral("1.2");
    continuous.FilterMode = 0;
    continuous.Memo = QStringLiteral("头晕 after lunch, \"dizzy\"\r\nsecond line");
    QTest::newRow("type D continuous 1.2") << continuous << 3 << "1.2";

    // Type B: the version and "no SpO2" as the row held them, not left NULL.
    CureRow typeB = sampleRow(3, 11, 60, 0, 0);
    typeB.ModeName = QStringLiteral("三导连续");
    typeB.JH_reNo = 16;
    typeB.JH_re = QStringLiteral("信号差");
    typeB.Hr = 72;
    typeB.VersionType = QStringLiteral("1.0");
    typeB.FilterMode = 2;
    typeB.Memo = QStringLiteral("ST 段压低 'check' \\ 复查\n");
    QTest::newRow("type B three-lead with filter") << typeB << 2 << "";
}

void TstArchive::remarkSurvivesBackupDeleteRestore()
{
    QFETCH(CureRow, row);
    QFETCH(int, blocks);
    QFETCH(QString, headerVersion);
    Fixture f;
    const QString backup = registeredAndBackedUp(f, row, blocks, headerVersion);
    QVERIFY(!backup.isEmpty());
    const QByteArray bytes = contentOf(backup);
    // Two three-lead pages give 2 × kThreeLeadBlockSize bytes; the other rows use single-lead
    // blocks.
    QCOMPARE(bytes.size(), blocks * (row.Mode == 3 ? kThreeLeadBlockSize : kSingleLeadBlockSize));

    // Beside the backup: UTF-8 JSON with the remark as it is.
    const QByteArray sidecar = contentOf(backup + QStringLiteral(".json"));
    // The first two characters of the remark appear unescaped in the UTF-8 text, and the parsed
    // Memo equals the remark exactly.
    QVERIFY(QString::fromUtf8(sidecar).contains(row.Memo.left(2)));
    QCOMPARE(
        QJsonDocument::fromJson(sidecar).object().value(QStringLiteral("row")).toObject().value(QStringLiteral("Memo")),
        QJsonValue(row.Memo));

    RecordRegistry registry(f.db(), f.dir);
    const auto before = registry.find(1, 1);
    QVERIFY(before);
    // The row read back from the database already matches the one registered, before any backup is
    // restored.
    QCOMPARE(restoredValues(*before), restoredValues(row));
    QCOMPARE(registry.deleteRecord(1, 1, QStringLiteral("AB-12")), 1);
    QCOMPARE(f.count(), 0);
    const RestoreCounts r = restoreFiles(registry, f.lang, 1, QStringLiteral("AB-12"), {backup});
    QCOMPARE(r.restored, 1);
    const auto restored = registry.find(1, 1);
    QVERIFY(restored);
    // After delete and restore the row matches field by field, and the patient file matches the
    // backup byte for byte.
    QCOMPARE(restoredValues(*restored), restoredValues(*before));
    QCOMPARE(contentOf(registry.recordFilePath(QStringLiteral("AB-12"), restored->TFileName)), bytes);

    // Restored once only, whichever start the file itself gives.
    const RestoreCounts again = restoreFiles(registry, f.lang, 1, QStringLiteral("AB-12"), {backup});
    QCOMPARE(again.restored, 0);
    QCOMPARE(again.existing, 1);
    QCOMPARE(f.count(), 1);
}

void TstArchive::restoreWithoutUsableSidecar_data()
{
    // Each damage leaves a sidecar that must be ignored, so the restore falls back to the file
    // alone.
    QTest::addColumn<QString>("damage");
    for (const char *damage :
         {"absent", "not JSON", "cut short", "empty", "a JSON array", "another content", "a later version",
          "made for another size", "made for another first page", "remark not a text", "length not whole",
          "mode missing", "three-lead mode", "unknown family", "start not a date", "too large", "a directory"})
        QTest::newRow(damage) << QString::fromLatin1(damage);
}

void TstArchive::restoreWithoutUsableSidecar()
{
    QFETCH(QString, damage);
    Fixture f;
    const QString backup = registeredAndBackedUp(f, remarkedLiveRecord(), 1, QStringLiteral("2.1"));
    QVERIFY(!backup.isEmpty());
    const QString sidecarPath = backupSidecarPath(backup);
    const QByteArray json = contentOf(sidecarPath);
    QJsonObject root = QJsonDocument::fromJson(json).object();
    QJsonObject file = root.value(QStringLiteral("backup")).toObject();
    QJsonObject row = root.value(QStringLiteral("row")).toObject();
    QVERIFY(!file.isEmpty() && !row.isEmpty());
    // Puts the possibly edited backup and row objects back into root and serialises it. Damages
    // that edit root directly use it too.
    auto changed = [&] {
        root.insert(QStringLiteral("backup"), file);
        root.insert(QStringLiteral("row"), row);
        return QJsonDocument(root).toJson();
    };
    QByteArray damaged;
    if (damage == QLatin1String("not JSON"))
        damaged = "{ \"content\": this is not JSON";
    else if (damage == QLatin1String("cut short"))
        damaged = json.left(json.size() / 2);
    else if (damage == QLatin1String("a JSON array"))
        damaged = "[1, 2, 3]";
    else if (damage == QLatin1String("another content"))
        root.insert(QStringLiteral("content"), QStringLiteral("something else")), damaged = changed();
    else if (damage == QLatin1String("a later version"))
        root.insert(QStringLiteral("version"), 2), damaged = changed();
    else if (damage == QLatin1String("made for another size"))
        file.insert(QStringLiteral("size"), 2 * kSingleLeadBlockSize), damaged = changed();
    else if (damage == QLatin1String("made for another first page"))
        file.insert(QStringLiteral("firstBlockSha256"), QString(64, QLatin1Char('0'))), damaged = changed();
    else if (damage == QLatin1String("remark not a text"))
        row.insert(QStringLiteral("Memo"), 5), damaged = changed();
    else if (damage == QLatin1String("length not whole"))
        row.insert(QStringLiteral("CLTime"), 30.5), damaged = changed();
    else if (damage == QLatin1String("mode missing"))
        row.remove(QStringLiteral("Mode")), damaged = changed();
    else if (damage == QLatin1String("three-lead mode"))
        row.insert(QStringLiteral("Mode"), 3), damaged = changed();
    else if (damage == QLatin1String("unknown family"))
        row.insert(QStringLiteral("DeviceType"), 12), damaged = changed();
    else if (damage == QLatin1String("start not a date"))
        row.insert(QStringLiteral("StarTime"), QStringLiteral("yesterday")), damaged = changed();
    else if (damage == QLatin1String("too large"))
        damaged = json + QByteArray(70000, ' ');
    // The real sidecar goes first. Then, depending on the damage, a directory takes its path,
    // nothing does, or the damaged bytes are written there.
    QVERIFY(QFile::remove(sidecarPath));
    if (damage == QLatin1String("a directory"))
        QVERIFY(QDir().mkdir(sidecarPath));
    else if (damage != QLatin1String("absent"))
        writeFile(sidecarPath, damaged);

    RecordRegistry registry(f.db(), f.dir);
    QCOMPARE(registry.deleteRecord(1, 1, QStringLiteral("AB-12")), 1);
    // A missing sidecar must raise no warning. Every other damage must raise exactly the expected
    // warning, or the test fails.
    if (damage == QLatin1String("absent"))
        QTest::failOnWarning(QRegularExpression(QStringLiteral("sidecar")));
    else // logged with its reason, and the restore goes on
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("sidecar .*\\.ESK\\.json is ignored: .")));
    const RestoreCounts r = restoreFiles(registry, f.lang, 1, QStringLiteral("AB-12"), {backup});
    QCOMPARE(r.restored, 1);
    QCOMPARE(r.files.size(), 1);
    QVERIFY(r.files.first().outcome == RestoreOutcome::Restored);

    // The row the file alone gives, as before: no remark, the header's values, today's texts.
    CureRow expected;
    expected.StarTime = QDateTime(QDate(2011, 3, 12), QTime(8, 5, 9));
    expected.CLTime = 30;
    expected.Mode = 1;
    expected.ModeName = f.lang.text(QStringLiteral("CZLMode1"));
    expected.JH_reNo = 16;
    expected.JH_re = f.lang.text(QStringLiteral("Vpc_Type_30sAll16"));
    expected.Hr = 72;
    expected.DeviceType = 13;
    expected.VersionType = QStringLiteral("2.1");
    expected.Spo2Idx = 1;
    const auto restored = registry.find(1, 1);
    QVERIFY(restored);
    QCOMPARE(restoredValues(*restored), restoredValues(expected));
}

void TstArchive::sidecarNotWrittenIsNoBackup()
{
    Fixture f;
    RecordRegistry registry(f.db(), f.dir);
    const QString scratch = f.dir.tmpda() + QStringLiteral("/1.ECG");
    writeFile(scratch, recordFile(1, 13, {2011, 3, 12, 8, 5, 9}, 1));
    const auto stored = registry.registerRecord(QStringLiteral("AB-12"), remarkedLiveRecord(), scratch, nullptr);
    QVERIFY(stored);
    BackupCounts counts;
    {
        // The destructor clears the hook when this block ends, so later backups in this test write
        // normally.
        struct HookReset
        {
            ~HookReset() { setWriteFaultHook({}); }
        } reset;
        // Only paths containing ".ESK.json" fail with ENOSPC. Every other write returns 0 and is
        // left alone.
        setWriteFaultHook([](const QString &path, qint64, WriteStage) {
            return path.contains(QLatin1String(".ESK.json")) ? ENOSPC : 0;
        });
        counts = backupRecords(registry, 1, QStringLiteral("AB-12"), {stored->CureNo}, f.backupDir);
    }
    // Reported as a backup that failed: nothing counted, nothing left behind.
    QCOMPARE(counts.copied, 0);
    QCOMPARE(counts.skipped, 0);
    QCOMPARE(counts.failures.size(), 1);
    // The single failure names the sidecar and reports a full disk.
    QVERIFY2(counts.failures.first().contains(QLatin1String("devD_AB-12_20110312_080509_1_R_S.ESK.json")) &&
                 counts.failures.first().contains(QLatin1String("disk is full")),
             qPrintable(counts.failures.first()));
    QVERIFY(
        backupResultText(counts, f.lang)
            .startsWith(f.lang.text(QStringLiteral("BakFail")) + QStringLiteral("\r\n\r\n") + counts.failures.first()));
    // Hidden and system entries are listed too, so no partial or temporary file can remain unseen.
    QCOMPARE(QDir(f.backupDir).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());

    // With room again the backup is made, its sidecar with it.
    counts = backupRecords(registry, 1, QStringLiteral("AB-12"), {stored->CureNo}, f.backupDir);
    QCOMPARE(counts.copied, 1);
    QCOMPARE(QDir(f.backupDir).entryList(QDir::Files | QDir::Hidden | QDir::System),
             (QStringList{QStringLiteral("devD_AB-12_20110312_080509_1_R_S.ESK"),
                          QStringLiteral("devD_AB-12_20110312_080509_1_R_S.ESK.json")}));
}

// A test runner without a GUI application. The moc include is needed because TstArchive, a
// Q_OBJECT class, is declared in this .cpp file.
QTEST_GUILESS_MAIN(TstArchive)
#include "tst_archive.moc"
