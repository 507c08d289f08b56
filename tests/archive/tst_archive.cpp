#include "archive/backup.h"
#include "common/fileutil.h"
#include "common/inifile.h"
#include "import/pageblock.h"
#include "settings/languagepack.h"
#include "store/datamodule.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirvale;

namespace {

struct Fixture
{
    QTemporaryDir home;
    ProgramDir dir{home.path()};
    DataModule dm{dir};
    LanguagePack lang;
    QString backupDir;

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
        return db().scalar(QStringLiteral("select Count(*) from CureInfo_Table ") + where).toInt();
    }
};

// A record file of `blocks` pages whose first header says what the test needs.
QByteArray recordFile(int mode, int family, const RawDateTime &start, int blocks, const QString &version = QString(),
                      int spo2 = 0, int recordType = 0)
{
    QByteArray all;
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
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

CureRow sampleRow(int mode, int device, int clTime, int spo2, int recordType)
{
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
};

void TstArchive::backupNames_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("clTime");
    QTest::addColumn<int>("spo2");
    QTest::addColumn<int>("recordType");
    QTest::addColumn<QString>("name");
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
    writeFile(f.dir.patientDir(QStringLiteral("CD-34")), "not a directory");
    row.IndexNo = 2;
    QVERIFY(!registry.registerRecord(QStringLiteral("CD-34"), row, scratch, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(f.count(QStringLiteral("where IndexNo=2")), 0);
    // A missing scratch file, and a case ID that would leave ECGData, are refused the same way.
    QVERIFY(!registry.registerRecord(QStringLiteral("AB-12"), row, scratch + QStringLiteral(".gone"), &error));
    QVERIFY(!registry.registerRecord(QStringLiteral("../x"), row, scratch, &error));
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
        row.StarTime = row.StarTime.addSecs(60);
        QVERIFY(registry.registerRecord(QStringLiteral("AB-12"), row, scratch, nullptr));
    }
    QCOMPARE(registry.deleteRecord(1, 1, QStringLiteral("AB-12")), 1);
    QCOMPARE(registry.deleteRecord(1, 2, QStringLiteral("AB-12")), 1);
    QCOMPARE(registry.nextCureNo(1), 4);
    QCOMPARE(registry.nextCureNo(2), 1);
}

void TstArchive::deleteRemovesDuplicatesAndFiles()
{
    Fixture f;
    RecordRegistry registry(f.db(), f.dir);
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
    BackupCounts first = backupRecords(registry, 1, QStringLiteral("AB-12"), {stored->CureNo, 99}, f.backupDir);
    QCOMPARE(first.copied, 1);
    QCOMPARE(first.skipped, 0);
    QVERIFY(QFileInfo::exists(f.backupDir + QStringLiteral("/devD_AB-12_20110312_080509_3_S.ESK")));
    QCOMPARE(backupResultText(first, f.lang), f.lang.text(QStringLiteral("BakOk")) + QStringLiteral(" ( 1 )"));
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
    QFile::setPermissions(file, QFileDevice::ReadOwner);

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

    RestoreCounts twice = restoreFiles(registry, f.lang, 2, QStringLiteral("CD-34"), {file});
    QCOMPARE(twice.restored, 0);
    QCOMPARE(twice.existing, 1);
    QCOMPARE(restoreResultText(twice, f.lang),
             QStringLiteral("\r\n\r\n") + f.lang.text(QStringLiteral("restoreExist")) + QStringLiteral(" ( 1 )"));
    QCOMPARE(f.count(), 1);
}

void TstArchive::restoreHeaderClamps_data()
{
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
    QCOMPARE(h.head.Length, 30);

    Fixture f;
    RecordRegistry registry(f.db(), f.dir);
    const QString file = f.backupDir + QStringLiteral("/devD_X_1.ESK");
    writeFile(file, bytes);
    QCOMPARE(restoreFiles(registry, f.lang, 1, QStringLiteral("AB-12"), {file}).restored, 1);
    QCOMPARE(registry.find(1, 1)->StarTime, start);
}

void TstArchive::restoreContinuousVersion12ShiftsStart()
{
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
    writeFile(wrongMode, recordFile(1, 13, {2011, 3, 12, 8, 5, 9}, 1).leftJustified(kThreeLeadBlockSize, '\0'));
    writeFile(fine, good);
    const RestoreCounts r =
        restoreFiles(registry, f.lang, 1, QStringLiteral("AB-12"),
                     {lower, shortFile, partial, family12, wrongMode, fine, f.backupDir + QStringLiteral("/gone.ESK")});
    QCOMPARE(r.restored, 1);
    QCOMPARE(r.existing, 0);
    const QList<RestoreOutcome> expected{RestoreOutcome::Skipped, RestoreOutcome::Refused, RestoreOutcome::Refused,
                                         RestoreOutcome::Skipped, RestoreOutcome::Refused, RestoreOutcome::Restored,
                                         RestoreOutcome::Skipped};
    QCOMPARE(r.files.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(r.files[i].outcome == expected[i], qPrintable(r.files[i].path));
    const QString text = restoreResultText(r, f.lang);
    // The files by name with the language's words, not the technical reason.
    QVERIFY(!f.lang.text(QStringLiteral("restoreBad")).isEmpty());
    QVERIFY(text.contains(QStringLiteral("b.ESK: ") + f.lang.text(QStringLiteral("restoreBad"))));
    QVERIFY(text.contains(QStringLiteral("c.ESK: ") + f.lang.text(QStringLiteral("restoreBad"))));
    QVERIFY(!text.contains(QLatin1String("page block")));
    QCOMPARE(f.count(), 1);
}

void TstArchive::restoreQuestionListsTenNames()
{
    Fixture f;
    QStringList names;
    for (int i = 1; i <= 12; ++i)
        names << QStringLiteral("f%1.ESK").arg(i);
    const QString text = restoreQuestionText(names, f.lang);
    QVERIFY(text.startsWith(f.lang.text(QStringLiteral("restoreWarn")) + QStringLiteral(" ( 12 )\r\nf1.ESK\r\n")));
    QVERIFY(text.endsWith(QStringLiteral("\r\nf10.ESK...")));
    QVERIFY(!text.contains(QLatin1String("f11")));
    QCOMPARE(restoreQuestionText(names.mid(0, 2), f.lang),
             f.lang.text(QStringLiteral("restoreWarn")) + QStringLiteral(" ( 2 )\r\nf1.ESK\r\nf2.ESK"));
}

QTEST_GUILESS_MAIN(TstArchive)
#include "tst_archive.moc"
