/*
 * Tests how recorder table entries and their scratch ".ECG" files in the tmpda directory become
 * CureInfo_Table rows and "yyyyMMdd-N.dat" copies in the patient's directory. Every test builds a
 * fresh Fixture, writes scratch files with writeScratch, and calls one of ImportRegistration's
 * entry points: registerEntry, registerEntries, registerDownloaded or registerSerialDownload. It
 * then reads the rows back ordered by CureNo and compares the copied bytes. The last test writes
 * an in-progress list by hand, as a crash leaves it, and checks that
 * registry().finishInterrupted() tidies the patient directory and the database.
 */
#include "common/fileutil.h"
#include "common/inifile.h"
#include "import/registration.h"
#include "settings/languagepack.h"
#include "store/datamodule.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirvale;

namespace {

// Members are built in declaration order, so the temporary home exists before ProgramDir takes its
// path, and the directory exists before DataModule is given it. Reordering these fields would hand
// an empty or unbuilt value to the next one.
struct Fixture
{
    QTemporaryDir home;
    ProgramDir dir{home.path()};
    DataModule dm{dir};
    LanguagePack lang;
    RegistrationPatient patient{1, QStringLiteral("AB-12"), QStringLiteral("Ann")};

    // The steps run in a fixed order. The language file and the "lan" setting are written before
    // lang.load reads the directory. The database is started before the patient row goes in. The
    // patient directory is created last, so that registrations have a place to copy into.
    Fixture()
    {
        ensureDirectory(dir.lan());
        // Copies Chinese.ini from the directory that MIRVALE_LAN_DIR names into the program's
        // language directory, so that the pack has a file to load.
        QFile::copy(QStringLiteral(MIRVALE_LAN_DIR "/Chinese.ini"), dir.lanFile(QStringLiteral("Chinese.ini")));
        // Tests compare their texts against f.lang.text rather than literals, so they hold for
        // whichever language this setting makes the pack load.
        IniFile::writeInt(dir.paraIni(), QStringLiteral("parameter"), QStringLiteral("lan"), 1);
        lang.load(dir);
        dm.startUp(nullptr);
        // Indexno 1 matches patient's first field, and rowFollowsTheEntry expects that number back
        // in the new row's IndexNo.
        dm.db().insert(schema::patientTable(), {{QStringLiteral("Indexno"), 1},
                                                {QStringLiteral("CaseID"), patient.caseId},
                                                {QStringLiteral("Name"), patient.name}});
        ensureDirectory(dir.patientDir(patient.caseId));
    }
    Database &db() { return dm.db(); }
    // Ordering by CureNo makes first() the lowest-numbered row.
    QList<Row> rows() { return db().rows(QStringLiteral("select * from CureInfo_Table order by CureNo")); }
};

// Gives every entry fixed values that the row test checks back: 90 s length, result code 3 and
// heart rate 71. Family 13 also gets version "1.2" and SpO2 flag 1, while any other family gets an
// empty version and flag 0, so the two data rows of rowFollowsTheEntry see different VersionType
// and Spo2Idx.
RecordTableEntry entry(int number, const QDateTime &start, int mode = 5, int family = 13)
{
    RecordTableEntry e;
    e.number = number;
    e.mode = mode;
    e.start = start;
    e.lengthSeconds = 90;
    e.resultCode = 3;
    e.heartRate = 71;
    e.family = family;
    e.version = family == 13 ? QStringLiteral("1.2") : QString();
    e.spo2Flag = family == 13 ? 1 : 0;
    e.filterMode = 1;
    e.pageCount = 3;
    e.hasData = true;
    return e;
}

// Names the file after the entry number, for example "4.ECG" for number 4. registerEntries finds
// an entry's scratch file by that name, which is why failedCopyIsNotCounted can make entry 1 fail
// just by not writing it.
void writeScratch(const ProgramDir &dir, int number, const QByteArray &content)
{
    QFile f(QDir(dir.tmpda()).filePath(QStringLiteral("%1.ECG").arg(number)));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// With this start, StarTime reads "2011-03-12 08:05:09" and the copied file names begin with
// "20110312".
const QDateTime t0(QDate(2011, 3, 12), QTime(8, 5, 9));

} // namespace

class TstRegistration : public QObject
{
    Q_OBJECT

private slots:
    void rowFollowsTheEntry_data();
    void rowFollowsTheEntry();
    void importTwiceAddsOnce();
    void liveRecordIsSuperseded();
    void failedCopyIsNotCounted();
    void downloadedNewAndExtension();
    void serialDownload();
    void unfinishedWorkIsCompleted();
};

// The same mode 5 gives different ModeName keys per family: family 13 looks up "CZLMode5" and
// family 11 looks up "CZLModeB5".
void TstRegistration::rowFollowsTheEntry_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("modeKey");
    QTest::newRow("type D") << 13 << "CZLMode5";
    QTest::newRow("type B") << 11 << "CZLModeB5";
}

void TstRegistration::rowFollowsTheEntry()
{
    QFETCH(int, family);
    QFETCH(QString, modeKey);
    Fixture f;
    // Writes 3 × 10024 = 30072 bytes of 'x'. The last lines of the test require the .dat file to
    // hold exactly these bytes.
    writeScratch(f.dir, 4, QByteArray(10024 * 3, 'x'));
    ImportRegistration reg(f.db(), f.dir, f.lang);
    QCOMPARE(
        reg.registerEntry(f.patient, entry(4, t0, 5, family), QDir(f.dir.tmpda()).filePath(QStringLiteral("4.ECG"))),
        ImportRegistration::Outcome::Added);
    const Row r = f.rows().first();
    QCOMPARE(r.value(QStringLiteral("CureNo")).toInt(), 1);
    QCOMPARE(r.value(QStringLiteral("IndexNo")).toInt(), 1);
    QCOMPARE(r.value(QStringLiteral("StarTime")).toString(), QStringLiteral("2011-03-12 08:05:09"));
    QCOMPARE(r.value(QStringLiteral("CLTime")).toInt(), 90);
    QCOMPARE(r.value(QStringLiteral("Mode")).toInt(), 5);
    QCOMPARE(r.value(QStringLiteral("ModeName")).toString(), f.lang.text(modeKey));
    QCOMPARE(r.value(QStringLiteral("JH_reNo")).toInt(), 3);
    // The entry's result code 3 is stored as JH_reNo and also turned into the text of key
    // "Vpc_Type_30sAll3".
    QCOMPARE(r.value(QStringLiteral("JH_re")).toString(), f.lang.text(QStringLiteral("Vpc_Type_30sAll3")));
    QCOMPARE(r.value(QStringLiteral("Hr")).toInt(), 71);
    // The name is the start date followed by "-1". In failedCopyIsNotCounted, entry number 2 is
    // also stored as "-1", so the suffix does not come from the entry number.
    QCOMPARE(r.value(QStringLiteral("TFileName")).toString(), QStringLiteral("20110312-1"));
    QCOMPARE(r.value(QStringLiteral("DeviceType")).toInt(), family);
    QCOMPARE(r.value(QStringLiteral("VersionType")).toString(), family == 13 ? QStringLiteral("1.2") : QString());
    QCOMPARE(r.value(QStringLiteral("Spo2Idx")).toInt(), family == 13 ? 1 : 0);
    // The entry has no memo and no recordType set, so the row gets an empty Memo and RecordType 0.
    QCOMPARE(r.value(QStringLiteral("Memo")).toString(), QString());
    QCOMPARE(r.value(QStringLiteral("FilterMode")).toInt(), 1);
    QCOMPARE(r.value(QStringLiteral("RecordType")).toInt(), 0);
    QFile dat(f.dir.patientDir(f.patient.caseId) + QStringLiteral("/20110312-1.dat"));
    QVERIFY(dat.open(QIODevice::ReadOnly));
    QCOMPARE(dat.readAll(), QByteArray(10024 * 3, 'x'));
}

void TstRegistration::importTwiceAddsOnce()
{
    Fixture f;
    // The three starts are an hour apart, so each entry counts as a separate record.
    std::vector<RecordTableEntry> entries{entry(1, t0), entry(2, t0.addSecs(3600)), entry(3, t0.addSecs(7200))};
    for (int n = 1; n <= 3; ++n)
        writeScratch(f.dir, n, QByteArray(10024, char('0' + n)));
    ImportRegistration reg(f.db(), f.dir, f.lang);
    QList<int> progress;
    // The callback gets the 0-based index of each entry in turn, giving {0, 1, 2} for three
    // entries.
    const ImportCounts first = reg.registerEntries(f.patient, entries, f.dir.tmpda(), [&](int i) { progress << i; });
    QCOMPARE(first.added, 3);
    QCOMPARE(first.present, 0);
    QCOMPARE(progress, (QList<int>{0, 1, 2}));
    // Same entries and same starts again: every one is counted as present, none is added, and the
    // table still holds three rows. The progress callback is optional and is left out here.
    const ImportCounts second = reg.registerEntries(f.patient, entries, f.dir.tmpda());
    QCOMPARE(second.added, 0);
    QCOMPARE(second.present, 3);
    QCOMPARE(f.rows().size(), 3);
    // summaryText prints only the categories with a count: "\n<label> ( n ) \n". So the first
    // result shows only "Added ( 3 )" and the second shows only "Present ( 3 )".
    QCOMPARE(ImportRegistration::summaryText(first, QStringLiteral("Added"), QStringLiteral("Present")),
             QStringLiteral("\nAdded ( 3 ) \n"));
    QCOMPARE(ImportRegistration::summaryText(second, QStringLiteral("Added"), QStringLiteral("Present")),
             QStringLiteral("\nPresent ( 3 ) \n"));
}

void TstRegistration::liveRecordIsSuperseded()
{
    Fixture f;
    ImportRegistration reg(f.db(), f.dir, f.lang);
    // A 30-second record received live earlier, with its file.
    RecordTableEntry live = entry(1, t0, 1, 11);
    // RecordType 1 marks the entry as received live. The next registration with the same start
    // replaces it.
    live.recordType = 1;
    live.lengthSeconds = 30;
    writeScratch(f.dir, 1, QByteArray(10024, 'L'));
    QCOMPARE(reg.registerEntry(f.patient, live, QDir(f.dir.tmpda()).filePath(QStringLiteral("1.ECG"))),
             ImportRegistration::Outcome::Added);
    const QString liveFile = f.dir.patientDir(f.patient.caseId) + QStringLiteral("/20110312-1.dat");
    QVERIFY(QFileInfo::exists(liveFile));
    // The same start from the recorder's storage replaces it.
    writeScratch(f.dir, 2, QByteArray(10024, 'S'));
    // Same start t0 but recordType left at 0. The outcome is still Added, yet the live row is
    // replaced rather than joined by a second one.
    QCOMPARE(reg.registerEntry(f.patient, entry(2, t0, 1, 11), QDir(f.dir.tmpda()).filePath(QStringLiteral("2.ECG"))),
             ImportRegistration::Outcome::Added);
    const QList<Row> rows = f.rows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].value(QStringLiteral("RecordType")).toInt(), 0);
    QCOMPARE(rows[0].value(QStringLiteral("CureNo")).toInt(), 1); // the numbers continue from the largest left
    QFile dat(liveFile);
    QVERIFY(dat.open(QIODevice::ReadOnly));
    // The file name is kept and its contents are overwritten with the stored record's 'S' bytes.
    QCOMPARE(dat.readAll(), QByteArray(10024, 'S'));
}

void TstRegistration::failedCopyIsNotCounted()
{
    Fixture f;
    ImportRegistration reg(f.db(), f.dir, f.lang);
    // Record 1 has no scratch file (unreadable), record 2 is fine.
    writeScratch(f.dir, 2, QByteArray(10024, '2'));
    // Entry 1 has no scratch file, so its copy fails. It is not counted as added, gets no row and
    // leaves no file, while entry 2 is registered normally.
    const ImportCounts counts = reg.registerEntries(f.patient, {entry(1, t0), entry(2, t0.addSecs(60))}, f.dir.tmpda());
    QCOMPARE(counts.added, 1);
    QCOMPARE(counts.failures.size(), 1);
    // A failure line starts with the entry number and ": ", and summaryText appends these lines to
    // the summary.
    QVERIFY(counts.failures.first().startsWith(QLatin1String("1: ")));
    QCOMPARE(f.rows().size(), 1);
    QVERIFY(ImportRegistration::summaryText(counts, QStringLiteral("Added"), QStringLiteral("Present"))
                .contains(QLatin1String("\n1: ")));
    const QStringList files = QDir(f.dir.patientDir(f.patient.caseId)).entryList(QDir::Files);
    // Only the record that succeeded has a file, and it takes the first suffix, "-1".
    QCOMPARE(files, QStringList{QStringLiteral("20110312-1.dat")});
}

void TstRegistration::downloadedNewAndExtension()
{
    Fixture f;
    ImportRegistration reg(f.db(), f.dir, f.lang);
    writeScratch(f.dir, 1, QByteArray(10024, 'a'));
    QString liveFile;
    // registerDownloaded reports where the new record's file went through the last argument, and
    // deletes the scratch file it used.
    ImportCounts counts = reg.registerDownloaded(f.patient, {entry(1, t0, 5, 11)}, f.dir.tmpda(), false, &liveFile);
    QCOMPARE(counts.added, 1);
    QCOMPARE(liveFile, f.dir.patientDir(f.patient.caseId) + QStringLiteral("/20110312-1.dat"));
    QVERIFY(!QFileInfo::exists(QDir(f.dir.tmpda()).filePath(QStringLiteral("1.ECG"))));
    // For a family 11 entry these two columns are stored as null, not as an empty string or 0.
    QVERIFY(f.rows().first().value(QStringLiteral("VersionType")).isNull());
    QVERIFY(f.rows().first().value(QStringLiteral("Spo2Idx")).isNull());

    RecordTableEntry longer = entry(1, t0, 5, 11);
    longer.lengthSeconds = 300;
    // Same start, longer length, and the fourth argument set to true: the existing row is updated
    // to 300 s rather than a second row being added.
    counts = reg.registerDownloaded(f.patient, {longer}, f.dir.tmpda(), true, &liveFile);
    QCOMPARE(f.rows().size(), 1);
    QCOMPARE(f.rows().first().value(QStringLiteral("CLTime")).toInt(), 300);
}

void TstRegistration::serialDownload()
{
    Fixture f;
    ImportRegistration reg(f.db(), f.dir, f.lang);
    // A directory under the temporary home. The first two calls must remove it, as the checks
    // after each call show.
    const QString download = f.home.filePath(QStringLiteral("download"));
    // New records: a row each, type D mode names for every family, handed over in order.
    QVERIFY(ensureDirectory(download));
    writeScratch(f.dir, 1, QByteArray(10024, '1'));
    writeScratch(f.dir, 2, QByteArray(10024, '2'));
    QList<int> handed;
    auto result = reg.registerSerialDownload(f.patient, {entry(1, t0, 1, 11), entry(2, t0.addSecs(30), 1, 11)},
                                             f.dir.tmpda(), download, [&](const CureRow &r) { handed << r.CureNo; });
    QCOMPARE(result.counts.added, 2);
    QCOMPARE(handed, (QList<int>{1, 2}));
    QCOMPARE(f.rows().first().value(QStringLiteral("ModeName")).toString(), f.lang.text(QStringLiteral("CZLMode1")));
    QVERIFY(!QFileInfo::exists(download));

    // The same starts again, the last one not a live record: nothing is registered.
    QVERIFY(ensureDirectory(download));
    writeScratch(f.dir, 1, QByteArray(10024, '1'));
    // The only entry starts at t0, which already has a row, and the newest row (CureNo 2) has
    // RecordType 0. The call registers nothing, reports the clashing start in existingStart and
    // still removes the download directory.
    result = reg.registerSerialDownload(f.patient, {entry(1, t0, 1, 11)}, f.dir.tmpda(), download);
    QVERIFY(result.nothingRegistered);
    QCOMPARE(result.existingStart, t0);
    QCOMPARE(f.rows().size(), 2);
    QVERIFY(!QFileInfo::exists(download));

    // A live 30-second row with the last start is reused for every entry.
    QVERIFY(f.db().exec(QStringLiteral("update CureInfo_Table set RecordType=1 where CureNo=2")));
    writeScratch(f.dir, 1, QByteArray(10024, 'n'));
    RecordTableEntry again = entry(1, t0.addSecs(30), 1, 11);
    again.lengthSeconds = 30;
    // An empty download directory is accepted here. The entry is counted as added while the row
    // count stays at 2, and the content goes into that row's existing file, 20110312-2.dat.
    result = reg.registerSerialDownload(f.patient, {again}, f.dir.tmpda(), QString());
    QVERIFY(!result.nothingRegistered);
    QCOMPARE(result.counts.added, 1);
    QCOMPARE(f.rows().size(), 2);
    QFile dat(f.dir.patientDir(f.patient.caseId) + QStringLiteral("/20110312-2.dat"));
    QVERIFY(dat.open(QIODevice::ReadOnly));
    QCOMPARE(dat.readAll(), QByteArray(10024, 'n'));
}

// Registers one record properly, then fakes what a crash leaves behind, and checks that recovery
// keeps only what was finished.
void TstRegistration::unfinishedWorkIsCompleted()
{
    Fixture f;
    ImportRegistration reg(f.db(), f.dir, f.lang);
    writeScratch(f.dir, 1, QByteArray(10024, '1'));
    QCOMPARE(reg.registerEntry(f.patient, entry(1, t0), QDir(f.dir.tmpda()).filePath(QStringLiteral("1.ECG"))),
             ImportRegistration::Outcome::Added);
    // As a crash leaves it: the list names the registered record, a record whose row was never
    // committed (its file renamed into place already) and one whose file was still being written.
    const QString patientDir = f.dir.patientDir(f.patient.caseId);
    for (const QString &name : {QStringLiteral("20110312-2.dat"), QStringLiteral(".20110312-3.dat.0badf00d.tmp"),
                                QStringLiteral("20110312-9.dat")}) {
        QFile file(patientDir + QLatin1Char('/') + name);
        // write must report all 4 bytes, so each leftover file is known to exist with content.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("left") == 4);
    }
    // The list sits as a hidden file in the ECG data directory. Each line gives two numbers, the
    // patient's case ID and a file base name, separated by tabs.
    QFile list(f.dir.ecgData() + QStringLiteral("/.records-in-progress"));
    QVERIFY(list.open(QIODevice::WriteOnly));
    // The last line is cut off and has no newline, as a write stopped part-way leaves it. Recovery
    // must still succeed with it present.
    list.write("1\t1\tAB-12\t20110312-1\n1\t2\tAB-12\t20110312-2\n1\t3\tAB-12\t20110312-3\n1\t4\tAB-1");
    list.close();
    // Expected results: -1 has a row and stays; -2 has no row and is removed; the temporary file
    // named for record 3 is removed; -9 is not on the list and stays. The list itself is deleted.
    QVERIFY(reg.registry().finishInterrupted());
    // The registered record stays, the others go; a file the list does not name is not touched.
    QCOMPARE(QDir(patientDir).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{QStringLiteral("20110312-1.dat"), QStringLiteral("20110312-9.dat")}));
    // exists() checks the path again, so this shows the list file was removed from disk.
    QVERIFY(!list.exists());
    QCOMPARE(f.rows().size(), 1);
    // Nothing left to do: a second call changes nothing.
    QVERIFY(reg.registry().finishInterrupted());
}

// Runs the slots without a GUI application object.
QTEST_GUILESS_MAIN(TstRegistration)
#include "tst_registration.moc"
