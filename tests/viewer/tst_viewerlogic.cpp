// Opening records, the beat, event and totals tables, page changes and cancelling a beat
// result, on real SQLite files and record files made page by page.
#include "common/fileutil.h"
#include "viewer/pageloader.h"
#include "viewer/recordopening.h"
#include "viewer/recordview.h"
#include "viewer/resultwording.h"
#include "viewer/selection.h"
#include "viewerfixture.h"

#include "records/patientrecords.h"
#include "records/recordregistry.h"

#include <QtTest>

using namespace mirvale;
using namespace mirvale::test;

namespace {

// Page k of every record made here starts 30 s per page after this time.
const QDateTime kStart(QDate(2024, 3, 5), QTime(9, 15, 0));

// An empty path marks an addRecord that failed.
struct Opened
{
    TuserFileRec record;
    QString path;
};

} // namespace

class TstViewerLogic : public QObject
{
    Q_OBJECT

private:
    ShellFixture f;
    // All records go to patient 1 in one database across tests, so cure numbers keep rising to
    // stay unique. File names are built from them too.
    int m_nextCure = 1;

    // Writes a record of the given pages for patient 1 and returns its tree record.
    Opened addRecord(int mode, int family, const std::vector<PagePlan> &pages, int recordType = 0,
                     const QString &version = QStringLiteral("2.21"), int spo2 = 0)
    {
        // The row's duration is 30 s per page, counted as one page when the page list is empty.
        RecordRow r =
            recordRow(m_nextCure++, 1, kStart, 30 * static_cast<int>(std::max<size_t>(pages.size(), 1)), mode, family);
        r.recordType = recordType;
        r.version = version;
        r.spo2 = spo2;
        r.fileName = QStringLiteral("rec-%1").arg(r.cureNo);
        // On failure a default Opened with an empty path is returned, which the callers check.
        if (!f.addRecord(r))
            return {};
        QByteArray bytes;
        for (size_t k = 0; k < pages.size(); ++k)
            bytes += makePage(mode, kStart.addSecs(30 * static_cast<qint64>(k)), pages[k]);
        const QString path =
            f.ctx->dir.patientDir(QStringLiteral("P-1")) + QLatin1Char('/') + r.fileName + QStringLiteral(".dat");
        // An empty page list writes no file, so the record's file is missing.
        if (!pages.empty() && !writeBytes(path, bytes))
            return {};
        // The record is rebuilt from the stored CureInfo_Table row, as the patient tree would
        // build it, rather than from the RecordRow above.
        const auto rows = f.ctx->db().rows(QStringLiteral("select * from CureInfo_Table where CureNo=:c"),
                                           {{QStringLiteral("c"), r.cureNo}});
        TUserRec patient;
        patient.Indexno = 1;
        patient.CaseID = QStringLiteral("P-1");
        patient.Name = QStringLiteral("Ann");
        return {recordFromRow(rows.value(0), patient), path};
    }

    OpenedRecord open(const Opened &o)
    {
        // The caption passed here is expected back as the first description line.
        return openRecord(f.ctx->db(), f.ctx->dir, f.ctx->lang, o.record, QStringLiteral("P-1 Ann"),
                          f.ctx->dates.display);
    }

    QList<Row> table(const QString &sql) { return f.ctx->db().rows(sql); }
    QString text(const QString &key) { return f.ctx->lang.text(key); }

private slots:
    void initTestCase()
    {
        QVERIFY(f.start(2));
        PatientRow p;
        p.indexNo = 1;
        p.caseId = QStringLiteral("P-1");
        p.name = QStringLiteral("Ann");
        // addRecord always writes under patient 1 with case id P-1, which is added here.
        QVERIFY(f.addPatient(p));
    }

    void versionNumbers_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<double>("number");
        QTest::addColumn<int>("lead");
        QTest::addColumn<QString>("leadName");
        // The rows show the number read only up to a second point ("2.2.1" gives 2.2) and read as
        // a decimal ("2.10" gives 2.1). The lead name depends on both version and lead index, and
        // is empty for an empty version or an index past the list.
        QTest::newRow("2.21") << "2.21" << 2.21 << 1 << "V1";
        QTest::newRow("2.2.1") << "2.2.1" << 2.2 << 6 << "V6";
        QTest::newRow("2.10") << "2.10" << 2.1 << 0 << "V";
        QTest::newRow("2.3") << "2.3" << 2.3 << 1 << "I";
        QTest::newRow("3 no point") << "3" << 3.0 << 2 << "III";
        QTest::newRow("empty") << "" << 0.0 << 7 << "";
        QTest::newRow("lead past list") << "2.5" << 2.5 << 3 << "";
    }
    void versionNumbers()
    {
        QFETCH(QString, version);
        QFETCH(double, number);
        QFETCH(int, lead);
        QFETCH(QString, leadName);
        // One is added to both sides because qFuzzyCompare cannot compare against 0.0, which the
        // empty version yields.
        QVERIFY(qFuzzyCompare(versionNumber(version) + 1, number + 1));
        QCOMPARE(singleLeadName(version, lead), leadName);
    }

    void resultClasses()
    {
        // Texts only for the codes 1-7, 14, 15, 19 and 20: classes 1 to 11 in that order.
        std::array<QString, 21> texts;
        for (int code : {1, 2, 3, 4, 5, 6, 7, 14, 15, 19, 20})
            texts[code] = QStringLiteral("t%1").arg(code);
        // Classes are numbered 1 to 11 in the order of the codes that have a text.
        const ResultClassTable t = ResultClassTable::fromTexts(texts);
        const int codes[] = {1, 2, 3, 4, 5, 6, 7, 14, 15, 19, 20};
        for (int k = 1; k <= 11; ++k) {
            QCOMPARE(t.codeOfClass(k), codes[k - 1]);
            QCOMPARE(t.classOfCode(codes[k - 1]), k);
        }
        QCOMPARE(t.classOfCode(10), 10); // no text: its own number, no entry
        // There is no class past the last one, and code 0 has no class.
        QCOMPARE(t.codeOfClass(12), 0);
        QCOMPARE(t.classOfCode(0), 0);
    }

    void beatResultTexts_data()
    {
        QTest::addColumn<bool>("typeB");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("re");
        QTest::addColumn<QString>("textKey"); // empty: "--"
        QTest::addColumn<bool>("cancelled");
        // A cancelled code is 256 minus the original, and re is minus the original. For example,
        // 240 gives -16 and 255 gives -1.
        QTest::newRow("B 0") << true << 0 << 0 << "Vpc_Type_30sAll0" << false;
        QTest::newRow("B 16") << true << 16 << 16 << "Vpc_Type_30sAll16" << false;
        QTest::newRow("B 240 cancelled 16") << true << 240 << -16 << "Vpc_Type_30sAll16" << true;
        // A code without a text keeps itself as re and is shown as "--".
        QTest::newRow("B 100 no result") << true << 100 << 100 << "" << false;
        QTest::newRow("D 3") << false << 3 << 3 << "Vpc_Type_LXall3" << false;
        QTest::newRow("D 255 cancelled 1") << false << 255 << -1 << "Vpc_Type_LXall1" << true;
        QTest::newRow("D 21 no result") << false << 21 << 21 << "" << false;
    }
    void beatResultTexts()
    {
        QFETCH(bool, typeB);
        QFETCH(int, code);
        QFETCH(int, re);
        QFETCH(QString, textKey);
        QFETCH(bool, cancelled);
        const ResultWording w = ResultWording::fromLanguage(f.ctx->lang, typeB);
        // The beat table uses "-> " and the event table "->" as the separator. A cancelled text is
        // the chkRbCancel caption, then the separator, then the original code's text.
        const BeatResultText ecgr = w.display(code, QStringLiteral("-> "));
        const BeatResultText arr = w.display(code, QStringLiteral("->"));
        const QString caption = f.ctx->lang.text(QStringLiteral("Form_main"), QStringLiteral("chkRbCancel"));
        QVERIFY(!caption.isEmpty());
        QCOMPARE(ecgr.re, re);
        if (textKey.isEmpty()) {
            QCOMPARE(ecgr.text, QStringLiteral("--"));
        } else if (cancelled) {
            QCOMPARE(ecgr.text, caption + QStringLiteral("-> ") + text(textKey));
            QCOMPARE(arr.text, caption + QStringLiteral("->") + text(textKey));
        } else {
            QCOMPARE(ecgr.text, text(textKey));
        }
    }

    void openEveryKind_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("recordType");
        QTest::addColumn<int>("pages");
        QTest::addColumn<QString>("panels"); // strips pageBar trends rWave grid heartRate lab1 lab23
        QTest::addColumn<QString>("lead1");
        // The flags are read in the order of the panels column comment. Family 0 and the unknown
        // family 7 open like type D, and a type B live record (recordType 1) keeps only the page
        // bar.
        QTest::newRow("D mode 1") << 1 << 13 << 0 << 1 << "01011100"
                                  << "I";
        QTest::newRow("B mode 1") << 1 << 11 << 0 << 1 << "01000100"
                                  << "I";
        QTest::newRow("D mode 2") << 2 << 13 << 0 << 1 << "10011111"
                                  << "I";
        QTest::newRow("D mode 3") << 3 << 13 << 0 << 3 << "10111111"
                                  << "I";
        QTest::newRow("D mode 4") << 4 << 13 << 0 << 1 << "01011100"
                                  << "I";
        QTest::newRow("D mode 5") << 5 << 13 << 0 << 4 << "01111110"
                                  << "V1";
        QTest::newRow("0 mode 5 as D") << 5 << 0 << 0 << 2 << "01111110"
                                       << "V1";
        QTest::newRow("B mode 5") << 5 << 11 << 0 << 2 << "01111100"
                                  << "I";
        QTest::newRow("B mode 5 live") << 5 << 11 << 1 << 2 << "01000000"
                                       << "I";
        QTest::newRow("unknown device 7 mode 5") << 5 << 7 << 0 << 2 << "01111110"
                                                 << "V1";
    }
    void openEveryKind()
    {
        QFETCH(int, mode);
        QFETCH(int, family);
        QFETCH(int, recordType);
        QFETCH(int, pages);
        QFETCH(QString, panels);
        QFETCH(QString, lead1);
        PagePlan plan;
        plan.beats = regularBeats(40, 110);
        // The third beat is given code 3 so that its Re can be checked in ECGR_tmp. Every page
        // uses the same plan.
        plan.beats[2].code = 3;
        plan.leadCode = 1;
        plan.family = family;
        const Opened o = addRecord(mode, family, std::vector<PagePlan>(static_cast<size_t>(pages), plan), recordType);
        QVERIFY(!o.path.isEmpty());
        const OpenedRecord r = open(o);
        QVERIFY2(r.problem.isEmpty(), qPrintable(r.problem));
        QCOMPARE(r.view.mode, mode);
        QCOMPARE(r.view.pageCount, pages);
        QCOMPARE(r.view.currentPage, 1);
        QCOMPARE(r.view.windowOffset, 0);
        QCOMPARE(r.view.averageHeartRate, quint8(72));
        QCOMPARE(r.view.pageStart, kStart);
        QCOMPARE(r.view.recordFile, o.path);
        const ViewerPanels &p = r.panels;
        // The flags are concatenated in the same order as the data column, so a mismatch shows
        // which panel differs.
        const QString shown = QString::number(p.strips) + QString::number(p.pageBar) + QString::number(p.trendPages) +
                              QString::number(p.rWaveBox) + QString::number(p.beatGrid) + QString::number(p.heartRate) +
                              QString::number(p.leadLabel1) + QString::number(p.leadLabels23);
        QCOMPARE(shown, panels);
        if (p.leadLabel1)
            QCOMPARE(p.leadLabel1Text, lead1);
        // The window box is shown exactly when the strips are.
        QCOMPARE(p.windowBox, p.strips);
        // The thumbnail screen count rounds up: 5 pages per screen in three-lead modes and 15
        // otherwise. For example, 6 pages give (6 + 4) / 5 = 2 screens.
        QCOMPARE(r.thumbnailScreens, isThreeLeadMode(mode) ? (pages + 4) / 5 : (pages + 14) / 15);
        // The description: patient caption first; the device line last.
        QCOMPARE(r.description.value(0), QStringLiteral("P-1 Ann"));
        // Family 11 gets the B device line, and families 13 and 0 get the D line. The unknown
        // family 7 is not checked.
        if (family == 11)
            QVERIFY(r.description.last().endsWith(QStringLiteral(" KV-12B / Varnel 7B")));
        else if (family == 13 || family == 0)
            QVERIFY(r.description.last().endsWith(QStringLiteral(" KV-12D / Varnel 7D")));
        // A live type B record has the real-time title just before the device line.
        if (recordType == 1 && family == 11)
            QCOMPARE(r.description.value(r.description.size() - 2), text(QStringLiteral("titRealTime")));
        // Page 1's beats are in ECGR_tmp, in sample order.
        const QList<Row> beats = table(QStringLiteral("select * from ECGR_tmp order by RWave"));
        QCOMPARE(beats.size(), static_cast<int>(plan.beats.size()));
        QCOMPARE(beats.at(0).value(QStringLiteral("ItemNo")).toInt(), 1);
        QCOMPARE(beats.at(0).value(QStringLiteral("RWave")).toInt(), 40);
        QCOMPARE(beats.at(2).value(QStringLiteral("Re")).toInt(), 3);
        // RWave_val holds the raw sample word with the R-wave bit set. RWave_val2 holds its low 10
        // bits.
        const quint16 word = static_cast<quint16>(beats.at(1).value(QStringLiteral("RWave_val")).toInt());
        QVERIFY(word & kRWaveBit);
        QCOMPARE(beats.at(1).value(QStringLiteral("RWave_val2")).toInt(), word & 0x3FF);
        QCOMPARE(beats.at(1).value(QStringLiteral("Hr")).toInt(), 72);
        QCOMPARE(beats.at(1).value(QStringLiteral("ST")).toInt(), 50);
        QCOMPARE(beats.at(1).value(QStringLiteral("QRS")).toInt(), 9);
        // The SpO2 flag is 0 for type B.
        QCOMPARE(r.view.spo2Flag, 0);
    }

    void spo2FlagForcedOffForTypeB_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("flag");
        QTest::newRow("D") << 13 << 1;
        QTest::newRow("B") << 11 << 0;
    }
    void spo2FlagForcedOffForTypeB()
    {
        QFETCH(int, family);
        QFETCH(int, flag);
        PagePlan plan;
        // The row is stored with the SpO2 flag set. Type B must still open with the flag 0 and no
        // SpO2 page.
        const OpenedRecord r = open(addRecord(5, family, {plan}, 0, QStringLiteral("2.21"), 1));
        QCOMPARE(r.view.spo2Flag, flag);
        QCOMPARE(r.panels.spo2Page, flag == 1);
    }

    void scanTables()
    {
        // Page 1: codes 0, 3, 240 (cancelled 16), 100 (no result), 16; page 2: 3 and 7.
        PagePlan p1;
        // Each pair is a sample position and a result code.
        p1.beats = {{100, 0}, {400, 3}, {700, 240}, {1000, 100}, {1300, 16}};
        PagePlan p2;
        p2.beats = {{150, 3}, {3000, 7}};
        const Opened o = addRecord(5, 11, {p1, p2});
        OpenedRecord r = open(o);
        QVERIFY(r.problem.isEmpty());
        const Expected<EventScan> scan =
            scanEvents(f.ctx->db(), r.view.recordFile, r.view.mode, r.view.version, r.wording);
        QVERIFY2(scan, scan ? "" : qPrintable(scan.error().message));
        QCOMPARE(scan->pageCount, 2);
        // There are 6 event rows: page 1's five beats minus the one with code 0, plus page 2's
        // two.
        QCOMPARE(scan->eventRows, 6);
        const QList<Row> arr = table(QStringLiteral("select * from Arr_tmp order by RbTime ASC, PageNo, ItemNo"));
        QCOMPARE(arr.size(), 6); // code 0 is not listed
        QCOMPARE(arr.at(0).value(QStringLiteral("PageNo")).toInt(), 1);
        QCOMPARE(arr.at(0).value(QStringLiteral("ItemNo")).toInt(), 2);
        QCOMPARE(arr.at(0).value(QStringLiteral("RWave")).toInt(), 400);
        // RbTime is the page start plus whole seconds at 150 samples per second. Sample 400 gives
        // 2 s, and page 2's sample 3000 gives 30 + 20 = 50 s.
        QCOMPARE(fromDbText(arr.at(0).value(QStringLiteral("RbTime")).toString()), kStart.addSecs(2));
        // In time order, the second row is the cancelled 240 (Re -16) and the third is the 100
        // with no result text.
        QCOMPARE(arr.at(1).value(QStringLiteral("Re")).toInt(), -16);
        QCOMPARE(arr.at(2).value(QStringLiteral("Re")).toInt(), 100);
        QCOMPARE(arr.at(2).value(QStringLiteral("ResultM")).toString(), QStringLiteral("--"));
        QCOMPARE(arr.at(4).value(QStringLiteral("PageNo")).toInt(), 2);
        QCOMPARE(fromDbText(arr.at(5).value(QStringLiteral("RbTime")).toString()), kStart.addSecs(50));
        // Counted: 3 twice, 16 once, 7 once; the cancelled and no-result beats are not.
        const QList<Row> tot = table(QStringLiteral("select * from TotArr_tmp order by ItemNo ASC"));
        // Type B totals have one row per code from 1 to 16, at index code - 1. Code 3 sits at
        // index 2 with 2 hits, code 16 at 15, code 7 at 6, and code 1 at 0 with none.
        QCOMPARE(tot.size(), 16);
        QCOMPARE(tot.at(2).value(QStringLiteral("ReCount")).toInt(), 2);
        QCOMPARE(tot.at(15).value(QStringLiteral("ReCount")).toInt(), 1);
        QCOMPARE(tot.at(6).value(QStringLiteral("ReCount")).toInt(), 1);
        QCOMPARE(tot.at(0).value(QStringLiteral("ReCount")).toInt(), 0);
        QCOMPARE(tot.at(2).value(QStringLiteral("ResultM")).toString(), text(QStringLiteral("Vpc_Type_30sAll3")));
        // There are 4 points here, the same as the number of counted beats.
        QCOMPARE(static_cast<int>(scan->points.size()), 4);
        const std::vector<TotalsLabel> labels = totalsLabels(r.wording, *scan);
        QCOMPARE(labels.size(), size_t(16));
        // A label is " 3.  " plus the code's text. Code 3, which has hits, is red; code 1, with
        // none, is not.
        QCOMPARE(labels[2].name, QStringLiteral(" 3.  ") + text(QStringLiteral("Vpc_Type_30sAll3")));
        QCOMPARE(labels[2].count, QStringLiteral("2"));
        QVERIFY(labels[2].red);
        QVERIFY(!labels[0].red);

        // A page change reloads ECGR_tmp; a page outside the record falls back to page 1.
        QVERIFY(changePage(f.ctx->db(), r, 2));
        QCOMPARE(r.view.currentPage, 2);
        QCOMPARE(r.view.pageStart, kStart.addSecs(30));
        QCOMPARE(table(QStringLiteral("select * from ECGR_tmp")).size(), 2);
        // A page past the record still returns true, but it reloads page 1's five beats.
        QVERIFY(changePage(f.ctx->db(), r, 99));
        QCOMPARE(r.view.currentPage, 1);
        QCOMPARE(table(QStringLiteral("select * from ECGR_tmp")).size(), 5);
    }

    void typeDScanUsesClasses()
    {
        PagePlan p;
        p.beats = {{100, 14}, {400, 20}, {700, 1}};
        OpenedRecord r = open(addRecord(3, 13, {p}));
        const Expected<EventScan> scan =
            scanEvents(f.ctx->db(), r.view.recordFile, r.view.mode, r.view.version, r.wording);
        QVERIFY(scan);
        const QList<Row> tot = table(QStringLiteral("select * from TotArr_tmp order by ItemNo ASC"));
        // Type D totals have 11 rows at index class - 1. The scan's counters are indexed by class,
        // not by code.
        QCOMPARE(tot.size(), 11);
        const int class14 = r.wording.classes.classOfCode(14);
        QCOMPARE(tot.at(class14 - 1).value(QStringLiteral("ReCount")).toInt(), 1);
        QCOMPARE(tot.at(class14 - 1).value(QStringLiteral("ResultM")).toString(),
                 text(QStringLiteral("Vpc_Type_LXall14")));
        QCOMPARE(scan->counters[r.wording.classes.classOfCode(20)], 1);
    }

    void version12StartsThirtySecondsEarlier()
    {
        PagePlan p;
        p.beats = {{300, 5}};
        OpenedRecord r = open(addRecord(5, 13, {p}, 0, QStringLiteral("1.2")));
        // A version 1.2 page starts 30 s before its file time. Sample 300 therefore lands at -30 +
        // 2 = -28 s.
        QCOMPARE(r.view.pageStart, kStart.addSecs(-30));
        QVERIFY(scanEvents(f.ctx->db(), r.view.recordFile, r.view.mode, r.view.version, r.wording));
        const QList<Row> arr = table(QStringLiteral("select * from Arr_tmp"));
        QCOMPARE(arr.size(), 1);
        QCOMPARE(fromDbText(arr.at(0).value(QStringLiteral("RbTime")).toString()), kStart.addSecs(-28));
    }

    void moreThan128BeatsKeepTheFirst128()
    {
        PagePlan p;
        for (int i = 0; i < 130; ++i)
            p.beats.push_back({10 + 34 * i, static_cast<quint8>(i >= 127 ? 2 : 0)});
        const Opened o = addRecord(5, 13, {p});
        OpenedRecord r = open(o);
        QCOMPARE(table(QStringLiteral("select * from ECGR_tmp")).size(), 128);
        QCOMPARE(r.page.beats.size(), size_t(128));
        QVERIFY(scanEvents(f.ctx->db(), r.view.recordFile, r.view.mode, r.view.version, r.wording));
        QCOMPARE(table(QStringLiteral("select * from Arr_tmp")).size(), 1); // only beat 128 of the coded three
        // The words of beats 129 and 130 keep their marks in the page buffer.
        QVERIFY(r.page.leads[0][static_cast<size_t>(10 + 34 * 129)] & kRWaveBit);
    }

    void damagedFilesOpenEmpty_data()
    {
        QTest::addColumn<int>("cut");      // bytes removed from the end
        QTest::addColumn<int>("rowPages"); // pages the row says
        QTest::addColumn<bool>("missing");
        QTest::addColumn<QString>("key");
        // Each case must open with no pages, no beats, an empty ECGR_tmp and no thumbnails. Its
        // problem starts with the missing or damaged text.
        QTest::newRow("missing") << 0 << 1 << true << "recMissing";
        QTest::newRow("partial block") << 100 << 2 << false << "recDamaged";
        QTest::newRow("shorter than its row") << 10024 << 3 << false << "recDamaged";
    }
    void damagedFilesOpenEmpty()
    {
        QFETCH(int, cut);
        QFETCH(int, rowPages);
        QFETCH(bool, missing);
        QFETCH(QString, key);
        PagePlan p;
        p.beats = regularBeats(30, 120);
        Opened o = addRecord(5, 13, std::vector<PagePlan>(static_cast<size_t>(rowPages), p));
        if (missing)
            QVERIFY(QFile::remove(o.path));
        else {
            QFile file(o.path);
            QVERIFY(file.resize(file.size() - cut));
        }
        const OpenedRecord r = open(o);
        // The text must not be empty, or the startsWith check below would pass trivially.
        QVERIFY(!text(key).isEmpty());
        QVERIFY(r.problem.startsWith(text(key)));
        QCOMPARE(r.view.pageCount, 0);
        QVERIFY(r.page.beats.empty());
        QCOMPARE(table(QStringLiteral("select * from ECGR_tmp")).size(), 0);
        QCOMPARE(r.thumbnailScreens, 0);
    }

    // A file that is not the one its row describes, but can be shown page by page, is shown so
    // that the user can look, with a warning naming the file and what differs.
    void fileThatDisagreesWithItsRowOpensWithAWarning_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("told");
        // told is a fragment that the warning must contain.
        QTest::newRow("pages dated otherwise") << "dated" << "its first page is dated";
        QTest::newRow("more pages than the row") << "longer" << "the file holds 3 pages, the record 2";
        QTest::newRow("pages of another family") << "family" << "family 11";
        QTest::newRow("SpO2 above 100 %") << "spo2" << "page 2 holds an SpO2 reading of 250 %";
    }
    void fileThatDisagreesWithItsRowOpensWithAWarning()
    {
        QFETCH(QString, kind);
        QFETCH(QString, told);
        PagePlan p;
        p.beats = regularBeats(30, 120);
        p.spo2.fill(97);
        p.pulseRate.fill(70);
        // The row is stored with the SpO2 flag set, and every page holds readings of 97 and pulse
        // 70.
        Opened o = addRecord(5, 13, {p, p}, 0, QStringLiteral("2.21"), 1);
        QByteArray bytes;
        // Each kind rewrites the file: pages an hour later, a third page added, pages made for
        // family 11, or page 2 with a reading of 250 at index 7.
        if (kind == QLatin1String("dated")) {
            bytes = makePage(5, kStart.addSecs(3600), p) + makePage(5, kStart.addSecs(3630), p);
        } else if (kind == QLatin1String("longer")) {
            bytes = readBytes(o.path) + makePage(5, kStart.addSecs(60), p);
        } else if (kind == QLatin1String("family")) {
            PagePlan b = p;
            b.family = 11;
            bytes = makePage(5, kStart, b) + makePage(5, kStart.addSecs(30), b);
        } else {
            PagePlan bad = p;
            bad.spo2[7] = 250;
            bytes = makePage(5, kStart, p) + makePage(5, kStart.addSecs(30), bad);
        }
        QVERIFY(writeBytes(o.path, bytes));
        const OpenedRecord r = open(o);
        // Despite the mismatch there is no problem. The file opens, shows page 1's beats, and gets
        // a warning naming the file and the difference.
        QVERIFY2(r.problem.isEmpty(), qPrintable(r.problem));
        QVERIFY(r.warning.startsWith(text(QStringLiteral("recNotRow"))));
        QVERIFY2(r.warning.contains(QFileInfo(o.path).fileName()) && r.warning.contains(told), qPrintable(r.warning));
        QVERIFY(r.view.pageCount >= 2);
        QCOMPARE(r.page.beats.size(), p.beats.size());
        // The record as the row describes it opens without a word.
        QVERIFY(writeBytes(o.path, makePage(5, kStart, p) + makePage(5, kStart.addSecs(30), p)));
        const OpenedRecord sound = open(o);
        QVERIFY2(sound.problem.isEmpty() && sound.warning.isEmpty(), qPrintable(sound.problem + sound.warning));
    }

    void cancelThenRestoreGivesTheByteBack()
    {
        PagePlan p1;
        p1.beats = regularBeats(50, 150);
        PagePlan p2 = p1;
        p2.beats[3].code = 5;
        const Opened o = addRecord(3, 13, {p1, p2});
        const QByteArray before = readBytes(o.path);
        // The arguments are the path, mode, page index and beat index, both counted from 0. Page
        // index 1 is the second page, where beat 3 has code 5.
        const Expected<quint8> code = beatResultCode(o.path, 3, 1, 3);
        QVERIFY(code);
        QCOMPARE(*code, quint8(5));
        // Cancelling turns 5 into 256 - 5 = 251.
        const Expected<quint8> cancelled = toggleBeatResult(o.path, 3, 1, 3);
        QVERIFY(cancelled);
        QCOMPARE(*cancelled, quint8(251));
        const QByteArray middle = readBytes(o.path);
        // The byte is found by skipping the first three-lead block, the page header and the sample
        // bytes. Beats take 4 bytes each, and the code is the fourth byte of beat 3.
        const qint64 at = kThreeLeadBlockSize + kPageHeaderSize + kThreeLeadSampleBytes + 4 * 3 + 3;
        QCOMPARE(quint8(middle.at(at)), quint8(251));
        QByteArray expected = before;
        expected[at] = char(251);
        // Only that one byte may change.
        QCOMPARE(middle, expected);
        const Expected<quint8> restored = toggleBeatResult(o.path, 3, 1, 3);
        QVERIFY(restored);
        QCOMPARE(*restored, quint8(5));
        QCOMPARE(readBytes(o.path), before);
        // Code 0 stays 0; a beat past the file is refused.
        QCOMPARE(*toggleBeatResult(o.path, 3, 0, 0), quint8(0));
        QVERIFY(!toggleBeatResult(o.path, 3, 5, 0));
        QVERIFY(!toggleBeatResult(o.path + QStringLiteral(".none"), 3, 0, 0));
    }

    void failedWriteLeavesTheFile_data()
    {
        QTest::addColumn<int>("stage");
        QTest::addColumn<int>("errnum");
        QTest::newRow("disk full while writing") << int(WriteStage::Write) << ENOSPC;
        QTest::newRow("input/output error on the flush") << int(WriteStage::Sync) << EIO;
    }
    void failedWriteLeavesTheFile()
    {
        QFETCH(int, stage);
        QFETCH(int, errnum);
        PagePlan p;
        p.beats = {{100, 4}};
        const Opened o = addRecord(1, 13, {p});
        const QByteArray before = readBytes(o.path);
        const QDir dir = QFileInfo(o.path).absoluteDir();
        // Hidden files are listed too, so that a leftover temporary file from the failed write
        // would show.
        const QStringList filesBefore = dir.entryList(QDir::Files | QDir::Hidden);
        // The file layer's injected fault: no rights trick, so it fails for every user.
        setWriteFaultHook([&](const QString &, qint64, WriteStage at) { return int(at) == stage ? errnum : 0; });
        const Expected<quint8> result = toggleBeatResult(o.path, 1, 0, 0);
        // The hook is cleared before any check, so a failed check cannot leave the fault in place
        // for later tests.
        setWriteFaultHook(nullptr);
        QVERIFY(!result);
        // The error names the file, its bytes are unchanged, and no file is added to or removed
        // from the folder.
        QVERIFY(result.error().message.contains(QFileInfo(o.path).fileName()));
        QCOMPARE(readBytes(o.path), before);
        QCOMPARE(dir.entryList(QDir::Files | QDir::Hidden), filesBefore);
        // Without the fault the same call goes through.
        QCOMPARE(*toggleBeatResult(o.path, 1, 0, 0), quint8(252));
    }

    void measuringBox_data()
    {
        QTest::addColumn<QRect>("box");
        QTest::addColumn<int>("gainItem");
        QTest::addColumn<QString>("reading");
        // A 151-pixel span reads 1000 ms and 2.50 mV at gain 1. A 75 × 30 box gives 75/151 × 1000
        // ≈ 497 ms and 30/151 × 2.5 ≈ 0.50 mV, halved at gain 2. A zero width gives no text.
        QTest::newRow("75 x 30 at X1") << QRect(10, 20, 75, 30) << 3 << " 497ms    0.50mV ";
        QTest::newRow("75 x 30 at X2") << QRect(10, 20, 75, 30) << 4 << " 497ms    0.25mV ";
        QTest::newRow("whole image") << QRect(0, 0, 151, 151) << 3 << "1000ms    2.50mV ";
        QTest::newRow("zero width") << QRect(10, 20, 0, 30) << 3 << "";
    }
    void measuringBox()
    {
        QFETCH(QRect, box);
        QFETCH(int, gainItem);
        QFETCH(QString, reading);
        // gainItem indexes this list, so items 3 and 4 are gains 1 and 2.
        static const double gains[] = {0.125, 0.25, 0.5, 1, 2, 4};
        // Drawn from the lower right to the upper left: the same reading.
        QCOMPARE(
            measureText(box.x() + box.width(), box.y() + box.height(), box.x(), box.y(), 151, 151, gains[gainItem]),
            reading);
    }

    void secondSelection()
    {
        PagePlan p;
        p.beats = {{300, 3}, {400, 0}, {1700, 240}};
        OpenedRecord r = open(addRecord(5, 13, {p}));
        // Exactly between two beats 100 samples apart: no beat, the second still shown.
        SecondSelection s = selectSecond(r.page, r.view, 350, 275, 0);
        QVERIFY(!s.beat);
        QCOMPARE(s.samples.size(), size_t(150));
        QCOMPARE(s.windowStart, 275);
        QCOMPARE(s.time, kStart.addSecs(350 / 150).addMSecs(333));
        // Within 10 samples of a key: the beat is found.
        s = selectSecond(r.page, r.view, 312, 237, 0);
        QVERIFY(s.beat);
        QCOMPARE(*s.beat, 0);
        s = selectSecond(r.page, r.view, 1722, 1647, 0);
        QVERIFY(s.beat);
        QCOMPARE(r.page.beats[static_cast<size_t>(*s.beat)].code, quint8(240));
        // The window is clamped to the page.
        s = selectSecond(r.page, r.view, 4499, 4424, 0);
        // The 30 s page has 4500 samples, so a one-second window can start no later than 4350.
        QCOMPARE(s.windowStart, 4350);
        QCOMPARE(pixelsToSamples(1151, 1151), 1500);
    }

    void remarkOnOneLine()
    {
        // Leading and trailing spaces are trimmed, and each line break becomes a single space.
        QCOMPARE(normalizedRemark(QStringLiteral("  first\r\nsecond\nthird  ")), QStringLiteral("first second third"));
        const Opened o = addRecord(1, 13, {PagePlan{}});
        // The normalized text is both returned and stored in the record's Memo.
        const Expected<QString> saved = saveRecordRemark(f.ctx->db(), o.record.CureNo, 1, QStringLiteral("a\nb"));
        QVERIFY(saved);
        QCOMPARE(*saved, QStringLiteral("a b"));
        QCOMPARE(f.ctx->db()
                     .scalar(QStringLiteral("select Memo from CureInfo_Table where CureNo=:c"),
                             {{QStringLiteral("c"), o.record.CureNo}})
                     .toString(),
                 QStringLiteral("a b"));
    }

    void presenceFromLastPage()
    {
        PageHeader h;
        // Type t's flag sits at index 2 × t. A 1 in the first value suppresses every type.
        h.measurements[2 * 3] = 1; // type 3 present
        std::array<bool, 21> present = presentTypes(h, false);
        QVERIFY(present[3]);
        QVERIFY(!present[1]);
        h.measurements[0] = 1; // first value 1: nothing counts
        present = presentTypes(h, false);
        QVERIFY(!present[3]);
    }
};

QTEST_GUILESS_MAIN(TstViewerLogic)
#include "tst_viewerlogic.moc"
