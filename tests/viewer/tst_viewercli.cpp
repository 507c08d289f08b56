// mirvale-cli record view on records imported from generated storages: it leaves the scratch
// tables as the window would and paints the page it was asked for.
#include "cli/clirun.h"
#include "common/fileutil.h"
#include "common/programdir.h"
#include "import/pageblock.h"
#include "import/recordfile.h"
#include "store/database.h"
#include "viewer/pageloader.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirvale;
using namespace mirvale::test;

// Each test runs the command-line program as its own process against one program directory under a
// temporary folder. It then opens that directory's database and record files directly to check
// what each run left behind.
class TstViewerCli : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    // Members are built in declaration order, so m_tmp already exists when the program directory
    // is placed in its "home" subfolder.
    ProgramDir m_dir{m_tmp.filePath(QStringLiteral("home"))};

private slots:
    // Runs once before the tests. It copies the English language file into the program's language
    // folder, then runs init, which must exit with 0.
    void initTestCase()
    {
        QVERIFY(ensureDirectory(m_dir.lan()));
        QVERIFY(
            QFile::copy(QStringLiteral(MIRVALE_LAN_DIR "/English.ini"), m_dir.lanFile(QStringLiteral("English.ini"))));
        QCOMPARE(cli(m_dir, {QStringLiteral("init")}).code, 0);
    }

    void viewImportedRecords_data()
    {
        QTest::addColumn<QStringList>("generator");
        QTest::addColumn<QString>("caseId");
        QTest::addColumn<int>("records");
        // Each row gives generator options, a case id used as both patient id and name, and the
        // number of records to make. The refusals test later uses VB-1, so it relies on this test
        // running first, which Qt does in declaration order.
        QTest::newRow("type B") << QStringList{"--family", "B", "--modes", "1,5", "--pages", "3"} << "VB-1" << 2;
        QTest::newRow("type D 1.2") << QStringList{"--family", "D",     "--version", "1.2",
                                                   "--modes",  "1,3,5", "--pages",   "3"}
                                    << "VD-12" << 3;
        QTest::newRow("type D SpO2") << QStringList{"--family", "D",   "--version", "2.21",
                                                    "--modes",  "3,5", "--pages",   "4"}
                                     << "VD-21" << 2;
    }
    void viewImportedRecords()
    {
        QFETCH(QStringList, generator);
        QFETCH(QString, caseId);
        QFETCH(int, records);
        const QString storage = m_tmp.filePath(QStringLiteral("storage-") + caseId);
        // The storage path goes last, after the generator options and the record count.
        Run made = cli(m_dir, QStringList{QStringLiteral("make-storage")} + generator +
                                  QStringList{QStringLiteral("--records"), QString::number(records), storage});
        QVERIFY2(made.code == 0, qPrintable(made.err));
        // The patient is added before the import, because the import names its target only by case
        // id.
        Run patient = cli(m_dir, {QStringLiteral("patient"), QStringLiteral("add"), QStringLiteral("--id"), caseId,
                                  QStringLiteral("--name"), caseId});
        QVERIFY2(patient.code == 0, qPrintable(patient.err + patient.out));
        Run imported = cli(m_dir, {QStringLiteral("import"), QStringLiteral("--id"), caseId, storage});
        QVERIFY2(imported.code == 0, qPrintable(imported.err));

        // Each cure number from 1 up to the record count is viewed and checked on its own.
        for (int cure = 1; cure <= records; ++cure) {
            const QString png = m_tmp.filePath(QStringLiteral("%1-%2.png").arg(caseId).arg(cure));
            Run view = cli(m_dir, {QStringLiteral("record"), QStringLiteral("view"), QStringLiteral("--id"), caseId,
                                   QStringLiteral("--cure"), QString::number(cure), QStringLiteral("--png"), png});
            QVERIFY2(view.code == 0, qPrintable(view.err));
            const QStringList lines = view.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // The first non-empty output line must begin with the case id in square brackets.
            QVERIFY(lines.value(0).startsWith(QStringLiteral("[") + caseId + QStringLiteral("]")));

            // This connection is opened after the CLI process has exited, so it sees the scratch
            // tables that the view left in the database.
            Database db(QStringLiteral("check"));
            QCOMPARE(db.open(m_dir.database()), Database::OpenResult::Ok);
            const Row row = db.rows(QStringLiteral("select c.* from CureInfo_Table c join Patient_Table p on "
                                                   "p.Indexno=c.IndexNo where p.CaseID=:id and c.CureNo=:cure"),
                                    {{QStringLiteral("id"), caseId}, {QStringLiteral("cure"), cure}})
                                .value(0);
            const int mode = row.value(QStringLiteral("Mode")).toInt();
            // Only a device type 11 record in a mode that is not three-lead gets the larger totals
            // table.
            const bool typeBSingle = row.value(QStringLiteral("DeviceType")).toInt() == 11 && !isThreeLeadMode(mode);
            const QString path = m_dir.patientDir(caseId) + QLatin1Char('/') +
                                 row.value(QStringLiteral("TFileName")).toString() + QStringLiteral(".dat");
            // Worked out from the file: beats of page 1, and coded beats of every page.
            const int blockSize = blockSizeForMode(mode);
            // The page count is worked out from the record file and the block size of its mode,
            // independently of the viewer.
            const int pages = recordfile::pageCount(path, blockSize);
            QVERIFY(pages >= 1);
            int coded = 0;
            int firstPageBeats = 0;
            for (int k = 0; k < pages; ++k) {
                QByteArray block;
                QVERIFY(recordfile::readBlock(path, blockSize, k, &block));
                // Page 1's beat count must match ECGR_tmp. Beats with a nonzero code, counted over
                // every page, must match Arr_tmp.
                const std::vector<PageBeat> beats = beatsOfBlock(block, isThreeLeadMode(mode));
                if (k == 0)
                    firstPageBeats = static_cast<int>(beats.size());
                coded += static_cast<int>(
                    std::count_if(beats.begin(), beats.end(), [](const PageBeat &b) { return b.code != 0; }));
            }
            QCOMPARE(db.scalar(QStringLiteral("select count(*) from ECGR_tmp")).toInt(), firstPageBeats);
            QCOMPARE(db.scalar(QStringLiteral("select count(*) from Arr_tmp")).toInt(), coded);
            // The totals table has 16 rows for a type B single-lead record and 11 otherwise. The
            // printout must have at least that many lines and end with a tab-separated line.
            const int totals = typeBSingle ? 16 : 11;
            QCOMPARE(db.scalar(QStringLiteral("select count(*) from TotArr_tmp")).toInt(), totals);
            QCOMPARE(lines.size() >= totals, true);
            QVERIFY(lines.last().contains(QLatin1Char('\t')));
            // The requested PNG must exist, load, and be wider than 600 pixels.
            QImage image(png);
            QVERIFY(!image.isNull());
            QVERIFY(image.width() > 600);
            db.close();
        }
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        // Lookups that find nothing exit with 1; a second cure number and an unknown option are
        // usage errors that exit with 2.
        QTest::newRow("no record") << QStringList{"--id", "VB-1", "--cure", "99"} << 1;
        QTest::newRow("no patient") << QStringList{"--id", "nobody", "--cure", "1"} << 1;
        QTest::newRow("two records") << QStringList{"--id", "VB-1", "--cure", "1,2"} << 2;
        QTest::newRow("unknown option") << QStringList{"--id", "VB-1", "--cure", "1", "--zoom", "2"} << 2;
    }
    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        const Run run = cli(m_dir, QStringList{QStringLiteral("record"), QStringLiteral("view")} + args);
        QCOMPARE(run.code, code);
        // Every refusal must explain itself on stderr.
        QVERIFY(!run.err.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstViewerCli)
#include "tst_viewercli.moc"
