// The SCP text dump: whole files of both families compared line by line with the text worked
// out by hand from the file's fields, and the dump's handling of storages.

#include "importtestutil.h"

#include "common/lebytes.h"
#include "import/scptext.h"
#include "storagegen/scpbuilder.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace mirvale;
using namespace importtest;
using storagegen::ScpContent;

// Registers ImportError with Qt's meta-type system so dumpFailures_data can add it as a data
// column and dumpFailures can QFETCH it.
Q_DECLARE_METATYPE(mirvale::ImportError)

namespace {

// Packs each int as a little-endian 16-bit word and keeps only its low 16 bits. For example,
// 0x8A06 becomes the bytes 0x06 then 0x8A, so a list of six words gives twelve bytes.
QByteArray wordsOf(const QList<int> &words)
{
    QByteArray out;
    for (int w : words) {
        out.append(char(w & 0xFF));
        out.append(char((w >> 8) & 0xFF));
    }
    return out;
}

// Builds one four-byte beat-result entry in the order HR, ST, QRS, code. The char conversion cuts
// each value to a byte, and the dump's beat table shows the same four numbers back.
QByteArray beat(int hr, int st, int qrs, int code)
{
    return QByteArray(1, char(hr)) + char(st) + char(qrs) + char(code);
}

// A storage with the given files and index.
void makeStorage(const QString &root, const QList<QPair<QString, QByteArray>> &files, const QByteArray &index)
{
    // Creates all four directories ECG_0 to ECG_3 even when the files sit in only one of them. In
    // dumpFailures, removing ECG_3 alone is enough for the dump to report NotStorageRoot.
    for (int d = 0; d < 4; ++d)
        QDir().mkpath(QStringLiteral("%1/ECG_%2").arg(root).arg(d));
    for (const auto &f : files)
        QVERIFY(writeFile(root + QLatin1Char('/') + f.first, f.second));
    // Writes the index as readme.txt at the storage root. The index text each test passes here
    // decides what the dump sees: the record line gives the "record 1: a-b" range, and leaving it
    // out yields IndexNoRecordLine.
    QVERIFY(writeFile(root + QStringLiteral("/readme.txt"), index));
}

// Returns an empty list when the file can't be opened, which makes compareLines fail on the size.
// Splitting on '\n' leaves one empty element after the final newline, and only that one is
// dropped, so empty lines inside the dump stay, such as the three-lead table's separators.
QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Walks the shared prefix first, so a mismatch names its 1-based line in the warning before
// QCOMPARE fails and returns. A difference in line count is reported only when every shared line
// agrees.
void compareLines(const QStringList &actual, const QStringList &expected)
{
    for (int i = 0; i < std::min(actual.size(), expected.size()); ++i)
        if (actual.at(i) != expected.at(i)) {
            qWarning("line %d", i + 1);
            QCOMPARE(actual.at(i), expected.at(i));
        }
    QCOMPARE(actual.size(), expected.size());
}

// Gives the expected line for a beat-table entry past the R count whose four bytes are all zero.
// It has k right-aligned in eight columns, address 0, then four zeros of four columns each, and
// ends with a trailing space, the same text as "%8d %8d %4d,%4d,%4d,%4d ".
QString shortBeat(int k)
{
    return QStringLiteral("%1        0    0,   0,   0,   0 ").arg(k, 8);
}

} // namespace

// Each test slot builds a storage in its own Workspace, runs prepareTextDump then runTextDump on
// it, and reads the text files written under txt_tmp of the workspace's temporary directory.
class TstScpText : public QObject
{
    Q_OBJECT

private slots:
    void typeBWholeFile();
    void typeD12ThreeLeadWholeFile();
    void typeDSpO2WholeFile();
    void generatedTypeBStructure();
    void generatedTypeDStructure();
    void generatedTypeDBeatTables_data();
    void generatedTypeDBeatTables();
    void secondRunReplacesFirst();
    void questionAndMessage();
    void dumpFailures_data();
    void dumpFailures();
};

// Stores one hand-built type B file under two names and checks both dumps line by line against
// text worked out from the fields set here.
void TstScpText::typeBWholeFile()
{
    ScpContent c;
    c.dateTime = RawDateTime{2024, 3, 5, 9, 27, 0};
    c.samplesPerLead = 6;
    // The third and fifth words carry marks in their top two bits. 0x8A06 has the bits 10 and
    // shows as "<-(2,...)"; 0xC9FF has 11 and shows as "<-(3,...)". In the beat table they appear
    // as 35334 and 51711, with their low 14 bits, 2566 and 2559, beside the mark.
    c.sampleData = wordsOf({0x0800, 0x0802, 0x8A06, 0x0806, 0xC9FF, 0x07FE});
    c.heartRate = 70;
    c.gain = 2;
    c.resultCode = 3;
    c.form = 1;
    c.pageSequence = 1;
    c.trendB = {70, 71, 72, 73, 74, 75};
    c.statistics = {2, 70, 60, 72, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 513};
    c.filterMode = 1;
    // Gives two beats for the two marked words. The second entry has code 3 and pairs with the
    // word marked 3, and its expected line ends with the flagged marker.
    c.beatResults = beat(72, 130, 88, 0) + beat(60, 126, 150, 3);
    const QByteArray file = storagegen::buildTypeBScp(c);
    // 304 is where the section table ends. Section 0 starts at 6 and each section ends where the
    // next begins: 6+76=82, 82+32=114, 114+30=144, 144+28=172, 172+36=208, and 208+96 reaches 304.
    QCOMPARE(file.size(), 304);

    Workspace ws;
    // The index names record 1 as files 1.scp to 2.scp, which each text file repeats as "record 1:
    // 1-2".
    makeStorage(ws.storageRoot, {{QStringLiteral("ECG_0/1.scp"), file}, {QStringLiteral("ECG_0/2.scp"), file}},
                "Corvessa\r\nSN:\r\n1234\r\nTotal records: 1\r\nNo.         From          To\r\n1          1.scp       "
                "2.scp\r\n");
    const TextDumpPlan plan = prepareTextDump(ws.dir, ws.storageRoot);
    QVERIFY(plan.status.ok());
    const TextDumpOutcome outcome = runTextDump(ws.dir, plan);
    QVERIFY2(outcome.status.ok(), qPrintable(outcome.status.message()));
    QCOMPARE(outcome.filesWritten, 2);
    // Each text file is named test<number>.txt after its .scp file number: 2.scp gives test2.txt,
    // and 450.scp in the next test gives test450.txt.
    const QString path = ws.dir.tempEsk() + QStringLiteral("/txt_tmp/test2.txt");

    // After the date tag, section 1 lists the year's two little-endian bytes: 2024 is 7*256+232,
    // so 232 then 7. Section 6's block length of 12 is six samples of two bytes each. Beat
    // addresses are section 6's pointer plus 24 plus twice the word index: 172+24+2*2 = 200 for
    // word 2, and 172+24+2*4 = 204 for word 4.
    QStringList expected = {
        QStringLiteral("filesize = 304"),
        path + QStringLiteral("  record 1: 1-2"),
        QStringLiteral("record 总测量时间：60 秒"),
        QStringLiteral("section 0:"),
        QStringLiteral("Section ID: 0 , Length: 76 , Ptr: 6"),
        QStringLiteral("Section ID: 1 , Length: 32 , Ptr: 82"),
        QStringLiteral("Section ID: 2 , Length: 30 , Ptr: 114"),
        QStringLiteral("Section ID: 3 , Length: 28 , Ptr: 144"),
        QStringLiteral("Section ID: 6 , Length: 36 , Ptr: 172"),
        QStringLiteral("Section ID: 9 , Length: 96 , Ptr: 208"),
        QStringLiteral("section 1:"),
        QStringLiteral("Tag: 25 , Length: 4 , Date: '2024,3,5'"),
        QStringLiteral("232 , 7"),
        QStringLiteral("Tag: 26 , Length: 3 , time: '9:27:0'"),
        QStringLiteral("Tag: 255"),
        QStringLiteral("DateTime: 2024-03-05   09:27:00"),
        QStringLiteral("section 6:"),
        QStringLiteral("AVM: 2500"),
        QStringLiteral("Sample interval (采样间隔): 6667"),
        QStringLiteral("差分类型: 0"),
        QStringLiteral("是否双峰压缩: 0"),
        QStringLiteral("length of block: 12"),
        QStringLiteral("测量方式: 5"),
        QStringLiteral("DataBlock: act_len = 6"),
        QStringLiteral("301: 2048(512), 2050(512), 2566(642), <-(2,642), 2054(514), 2559(640), <-(3,640), 2046(512), "),
        QStringLiteral("section 9:"),
        QStringLiteral("平均HR: 70"),
        QStringLiteral("增益: 2"),
        QStringLiteral("分析结果: 3"),
        QStringLiteral("测量方式: 5"),
        QStringLiteral("HR 趋势: 70 , 71 , 72 , 73 , 74 , 75 , "),
        QStringLiteral("N30: 1"),
        QStringLiteral("统计测量结果: 2 , 70 , 60 , 72 , 1 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 513 , "),
        QStringLiteral("ECGR: count = 2"),
        QStringLiteral("Filter Mode: 1"),
        QStringLiteral("  Rindex  address   HR,  ST, QRS,  Re,    Data               Index"),
        QStringLiteral("       1      200   72, 130,  88,   0,   35334 ( 2,  2566)     1"),
        QStringLiteral("       2      204   60, 126, 150,   3,   51711 ( 3,  2559)     2 异常 "),
    };
    // The beat table always runs to 385 entries. Entries 3 to 385 lie past the two beats, so they
    // take the short form with zero bytes.
    for (int k = 3; k <= 385; ++k)
        expected << shortBeat(k);
    compareLines(readLines(path), expected);
    // Both names hold the same bytes, so test1.txt differs from test2.txt only in the path on its
    // second line.
    expected[1] = ws.dir.tempEsk() + QStringLiteral("/txt_tmp/test1.txt  record 1: 1-2");
    compareLines(readLines(ws.dir.tempEsk() + QStringLiteral("/txt_tmp/test1.txt")), expected);
}

// Dumps a type D file with three leads of five samples each as TypeD12 and checks the whole text.
void TstScpText::typeD12ThreeLeadWholeFile()
{
    ScpContent c;
    c.dateTime = RawDateTime{2023, 12, 31, 23, 59, 30};
    c.identification = QByteArray("MV-ID 0042");
    c.leads = 3;
    c.samplesPerLead = 5;
    c.avmNanovolt = 10000;
    // The fifteen words are interleaved by lead: lead 1 takes words 0, 3, 6, 9 and 12, lead 2
    // takes words 1, 4, 7, 10 and 13, and lead 3 takes the rest. This is how ECG301 to ECG303 are
    // filled. Only the five words with the top bit set count as R waves; 0x412C is marked 1, so it
    // gets a mark entry in ECG302 but no R index.
    c.sampleData = wordsOf({0x81F4, 0x412C, 300, 0xC1FE, 512, 100, 0x81F5, 0, 1023, 0x8200, 2, 3, 0x8201, 4, 5});
    c.heartRate = 66;
    c.gain = 2;
    c.resultCode = 5;
    c.leadCode = 7;
    c.form = 2;
    c.pageSequence = 1;
    c.measurements = std::vector<quint16>(21, 0);
    c.measurements[0] = 5;
    c.measurements[3] = 1;
    c.trendD = {66, 67, 68, 69, 70, 71, 0, 0, 0, 0, 0, 0x0102};
    c.beatResults = beat(66, 128, 90, 0) + beat(58, 120, 150, 3) + beat(67, 128, 91, 0) + beat(68, 129, 92, 0) +
                    beat(69, 130, 93, 0);
    const QByteArray file = storagegen::buildTypeDScp(c, false);
    // 606 is 278+328, the end of section 9 in the expected section table. The three leads lengthen
    // section 6 to 54 bytes, against 36 in the single-lead files.
    QCOMPARE(file.size(), 606);

    Workspace ws;
    // This index form lists record 1 as files 450 to 450 in ECG_1. That gives the name test450.txt
    // and the text "record 1: 450-450".
    makeStorage(ws.storageRoot, {{QStringLiteral("ECG_1/450.scp"), file}},
                "Recorder\r\nVersion: 1.2\r\nTotal record: 1\r\n1:450-450.scp\r\n");
    const TextDumpPlan plan = prepareTextDump(ws.dir, ws.storageRoot);
    QVERIFY(plan.status.ok());
    QCOMPARE(plan.kind, ReaderKind::TypeD12);
    const TextDumpOutcome outcome = runTextDump(ws.dir, plan);
    QVERIFY2(outcome.status.ok(), qPrintable(outcome.status.message()));
    const QString path = ws.dir.tempEsk() + QStringLiteral("/txt_tmp/test450.txt");

    // The R list gives each R word's byte offset in the sample data, which is twice its word
    // index: word 3 sits at 6 and word 12 at 24, so the table's addresses run from 248 up to 272.
    // The last trend value 0x0102 prints as 258. The Data column's pair is the mark and the low
    // ten bits, so 0x81F4 gives (2, 500).
    QStringList expected = {
        QStringLiteral("filesize = 606"),
        path + QStringLiteral("  record 1: 450-450"),
        QStringLiteral("record 总测量时间：30 秒"),
        QStringLiteral("section 0:"),
        QStringLiteral("Section ID: 0 , Length: 76 , Ptr: 6"),
        QStringLiteral("Section ID: 1 , Length: 66 , Ptr: 82"),
        QStringLiteral("Section ID: 2 , Length: 30 , Ptr: 148"),
        QStringLiteral("Section ID: 3 , Length: 46 , Ptr: 178"),
        QStringLiteral("Section ID: 6 , Length: 54 , Ptr: 224"),
        QStringLiteral("Section ID: 9 , Length: 328 , Ptr: 278"),
        QStringLiteral("section 1:"),
        QStringLiteral("Tag: 2 , Length: 30 , us_ID: 'MV-ID 0042'"),
        QStringLiteral("Tag: 25 , Length: 4 , Date: '2023,12,31'"),
        QStringLiteral("Tag: 26 , Length: 3 , time: '23:59:30'"),
        QStringLiteral("Tag: 255"),
        QStringLiteral("DateTime: 2023-12-31   23:59:30"),
        QStringLiteral("section 6:"),
        QStringLiteral("AVM: 10000"),
        QStringLiteral("Sample interval (采样间隔): 6667"),
        QStringLiteral("差分类型: 0"),
        QStringLiteral("是否双峰压缩: 0"),
        QStringLiteral("length of block: 30"),
        QStringLiteral("测量方式: 3"),
        QStringLiteral("RCnt = 5"),
        QStringLiteral("Ridx = 1 i = 0 RWave = 0 ecgData = 33268 , Ridx = 2 i = 6 RWave = 6 ecgData = 49662 , "
                       "Ridx = 3 i = 12 RWave = 12 ecgData = 33269 , Ridx = 4 i = 18 RWave = 18 ecgData = 33280 , "
                       "Ridx = 5 i = 24 RWave = 24 ecgData = 33281 , "),
        QStringLiteral("DataBlock: 15"),
        QStringLiteral("ECG301: "),
        QStringLiteral(
            "33268 , <-(2,500), 49662 , <-(3,510), 33269 , <-(2,501), 33280 , <-(2,512), 33281 , <-(2,513), "),
        QStringLiteral("ECG302: "),
        QStringLiteral("16684 , <-(1,300), 512 , 0 , 2 , 4 , "),
        QStringLiteral("ECG303: "),
        QStringLiteral("300 , 100 , 1023 , 3 , 5 , "),
        QStringLiteral("section 9:"),
        QStringLiteral("HR: 66"),
        QStringLiteral("Gain: 2"),
        QStringLiteral("分析结果: 5"),
        QStringLiteral("电极标识: 7"),
        QStringLiteral("测量方式: 3"),
        QStringLiteral("N30: 1"),
        QStringLiteral(
            "测量结果: 5 , 0 , 0 , 1 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , "),
        QStringLiteral("SCPHr[n]:"),
        QStringLiteral("0  66"),
        QStringLiteral("1  67"),
        QStringLiteral("2  68"),
        QStringLiteral("3  69"),
        QStringLiteral("4  70"),
        QStringLiteral("5  71"),
        QStringLiteral("6  0"),
        QStringLiteral("7  0"),
        QStringLiteral("8  0"),
        QStringLiteral("9  0"),
        QStringLiteral("10  0"),
        QStringLiteral("11  258"),
        QStringLiteral("  Rindex  address   HR,  ST, QRS,  Re,    Data           Index"),
        // The address is the word's offset in the file: the sample data starts at 224 + 24.
        // A flagged beat (both top bits set) is marked.
        QStringLiteral("       1      248   66, 128,  90,   0,   33268 (2, 500)     1"),
        QStringLiteral("       2      254   58, 120, 150,   3,   49662 (3, 510)     2 异常 "),
        QStringLiteral("       3      260   67, 128,  91,   0,   33269 (2, 501)     3"),
        QString(),
        // Three-lead: the running index counts the table's lines, the empty ones too.
        QStringLiteral("       4      266   68, 129,  92,   0,   33280 (2, 512)     5"),
        QStringLiteral("       5      272   69, 130,  93,   0,   33281 (2, 513)     6"),
    };
    // From entry 6 on, the short form follows, with an empty line after every entry whose number
    // divides by three. This continues the pattern that put one after entry 3.
    for (int k = 6; k <= 385; ++k) {
        expected << shortBeat(k);
        if (k % 3 == 0)
            expected << QString();
    }
    compareLines(readLines(path), expected);
}

// Dumps a single-lead SpO2 type D file with packed samples, an impossible date, and SpO2 and
// pulse-rate areas, and checks the whole text.
void TstScpText::typeDSpO2WholeFile()
{
    ScpContent c;
    c.dateTime = RawDateTime{2024, 4, 31, 8, 0, 0}; // no such date
    c.identification = QByteArray("P7");
    c.samplesPerLead = 8;
    // Word 7 is the fourth word of the second packed group: its bits lie in that group's
    // bytes 1, 3 and 5.
    c.sampleData = packSpO2Samples(wordsOf({0x81F4, 500, 0xC1FE, 0x4010, 512, 511, 3, 0xC3FF}));
    c.heartRate = 0x0148; // the text shows the whole value
    c.resultCode = 2;
    c.leadCode = 2;
    c.form = 0;
    c.pageSequence = 1;
    c.spo2Flag = 1;
    // The SpO2 values 90 to 99 and the pulse rates 60 to 119 each fit in one byte, so the high
    // byte of every stored little-endian word is zero. The expected byteAt below relies on this.
    for (int i = 0; i < 60; ++i) {
        c.spo2[size_t(i)] = quint16(90 + i % 10);
        c.pulseRate[size_t(i)] = quint16(60 + i);
    }
    c.beatResults = beat(70, 128, 88, 0) + beat(64, 125, 152, 3) + beat(75, 127, 140, 3);
    // With true, the builder writes the SpO2 layout, whose section 9 is 1792 bytes long against
    // 328 in the three-lead file. The samples were already packed by packSpO2Samples.
    const QByteArray file = storagegen::buildTypeDScp(c, true);
    // Eight words in two groups of four, at six bytes per group, give the 12 bytes that section 6
    // reports as its block length.
    QCOMPARE(c.sampleData.size(), 12);

    Workspace ws;
    makeStorage(ws.storageRoot, {{QStringLiteral("ECG_0/3.scp"), file}},
                "Recorder\r\nVersion: 2.1\r\nV7D_S\r\nTotal record: 1\r\n1:3-3.scp\r\n");
    const TextDumpPlan plan = prepareTextDump(ws.dir, ws.storageRoot);
    QVERIFY(plan.status.ok());
    QCOMPARE(plan.kind, ReaderKind::TypeDSpO2);
    const TextDumpOutcome outcome = runTextDump(ws.dir, plan);
    QVERIFY2(outcome.status.ok(), qPrintable(outcome.status.message()));
    const QString path = ws.dir.tempEsk() + QStringLiteral("/txt_tmp/test3.txt");

    // April has no 31st day, so the dump prints "date Error" and falls back to 2000-01-01
    // 00:00:00. act_len counts the unpacked words in bytes, 8*2 = 16, while the block length is
    // the packed 12. The R indices are byte offsets of the unpacked words: words 0, 2 and 7 give
    // 0, 4 and 14. Only lead 1 has data, so ECG302 and ECG303 are each followed by an empty line.
    QStringList expected = {
        QStringLiteral("filesize = %1").arg(file.size()),
        path + QStringLiteral("  record 1: 3-3"),
        QStringLiteral("record 总测量时间：30 秒"),
        QStringLiteral("section 0:"),
        QStringLiteral("Section ID: 0 , Length: 76 , Ptr: 6"),
        QStringLiteral("Section ID: 1 , Length: 66 , Ptr: 82"),
        QStringLiteral("Section ID: 2 , Length: 30 , Ptr: 148"),
        QStringLiteral("Section ID: 3 , Length: 28 , Ptr: 178"),
        QStringLiteral("Section ID: 6 , Length: 36 , Ptr: 206"),
        QStringLiteral("Section ID: 9 , Length: 1792 , Ptr: 242"),
        QStringLiteral("section 1:"),
        QStringLiteral("Tag: 2 , Length: 30 , us_ID: 'P7'"),
        QStringLiteral("Tag: 25 , Length: 4 , Date: '2024,4,31'"),
        QStringLiteral("Tag: 26 , Length: 3 , time: '8:0:0'"),
        QStringLiteral("Tag: 255"),
        QStringLiteral("date Error"),
        QStringLiteral("DateTime: 2000-01-01   00:00:00"),
        QStringLiteral("section 6:"),
        QStringLiteral("AVM: 2500"),
        QStringLiteral("Sample interval (采样间隔): 6667"),
        QStringLiteral("差分类型: 0"),
        QStringLiteral("是否双峰压缩: 0"),
        QStringLiteral("length of block: 12"),
        QStringLiteral("测量方式: 1"),
        QStringLiteral("act_len (bytes) k = 16"),
        QStringLiteral("RCnt = 3"),
        QStringLiteral("Ridx = 1 i = 0 RWave = 0 ecgData = 33268 , Ridx = 2 i = 4 RWave = 4 ecgData = 49662 , "
                       "Ridx = 3 i = 14 RWave = 14 ecgData = 50175 , "),
        QStringLiteral("DataBlock: 8"),
        QStringLiteral("ECG301: "),
        QStringLiteral(
            "33268 , <-(2,500), 500 , 49662 , <-(3,510), 16400 , <-(1,16), 512 , 511 , 3 , 50175 , <-(3,1023), "),
        QStringLiteral("ECG302: "),
        QString(),
        QStringLiteral("ECG303: "),
        QString(),
        QStringLiteral("section 9:"),
        QStringLiteral("HR: 328"),
        QStringLiteral("Gain: 2"),
        QStringLiteral("分析结果: 2"),
        QStringLiteral("电极标识: 2"),
        QStringLiteral("测量方式: 1"),
        QStringLiteral("N30: 1"),
        QStringLiteral(
            "测量结果: 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , 0 , "),
        QStringLiteral("SCPHr[n]:"),
    };
    // trendD is left unset here, and every trend line shows 0.
    for (int n = 0; n < 12; ++n)
        expected << QStringLiteral("%1  0").arg(n);
    expected << QStringLiteral("Spo2 Data : 1");
    expected << QStringLiteral("  Rindex  address   HR,  ST, QRS,  Re,    Data           Index");
    // The address is where the packed data in the file holds the word (the data starts at
    // 206 + 24): words 0 and 2 of the first group at its bytes 0 and 4, word 3 of the second
    // group at that group's byte 1.
    expected << QStringLiteral("       1      230   70, 128,  88,   0,   33268 (2, 500)     1");
    // Word 2 is the third word of group 0 and sits at that group's byte 4, so its address is 230+4
    // = 234.
    expected << QStringLiteral("       2      234   64, 125, 152,   3,   49662 (3, 510)     2 异常 ");
    // Word 7 is group 1's fourth word and sits at that group's byte 1: 230+6+1 = 237. 0xC3FF gives
    // mark 3 and low ten bits 1023, so the line carries the flagged marker.
    expected << QStringLiteral("       3      237   75, 127, 140,   3,   50175 (3, 1023)     3 异常 ");
    // Past the R count the short form; from line 312 on the entries lie in the SpO2 and pulse-rate areas.
    for (int k = 4; k <= 385; ++k) {
        // Entry k's four bytes start 308 bytes into section 9. Entry 312 starts at 308+4*311 =
        // 1552, the first SpO2 byte, and entry 342 starts at 1672, the first pulse-rate byte. From
        // entry 372 on, entries start at or past the section's 1792 bytes, where byteAt gives 0.
        const int at = 308 + 4 * (k - 1);
        // Each value is a little-endian word with a zero high byte, so even offsets in an area
        // give the value and odd offsets give 0. For example, entry 312 shows 90, 0, 91, 0.
        auto byteAt = [&](int offset) -> int {
            if (offset >= 1552 && offset < 1672)
                return (offset - 1552) % 2 ? 0 : c.spo2[size_t((offset - 1552) / 2)];
            if (offset >= 1672 && offset < 1792)
                return (offset - 1672) % 2 ? 0 : c.pulseRate[size_t((offset - 1672) / 2)];
            return 0;
        };
        expected << QString::asprintf("%8d %8d %4d,%4d,%4d,%4d ", k, 0, byteAt(at), byteAt(at + 1), byteAt(at + 2),
                                      byteAt(at + 3));
    }
    expected << QStringLiteral("Index  spo2,  pr");
    for (int i = 1; i <= 120; ++i) {
        const int spo2 = i <= 60 ? c.spo2[size_t(i - 1)] : c.pulseRate[size_t(i - 61)];
        const int pr = i <= 60 ? c.pulseRate[size_t(i - 1)] : 0;
        expected << QString::asprintf("%5d %5d, %5d", i, spo2, pr);
    }
    compareLines(readLines(path), expected);
}

// Checks the shape of a generated type B dump rather than every value: sample lines of twenty
// each, and the beat table's switch to the short form right after the R count.
void TstScpText::generatedTypeBStructure()
{
    Workspace ws;
    StorageOptions o;
    o.family = RecordFamily::TypeB;
    o.records = 2;
    o.pages = 2;
    const GeneratedStorage storage = storagegen::generateStorage(ws.storageRoot, o);
    QVERIFY(storage.ok);
    const TextDumpOutcome outcome = runTextDump(ws.dir, prepareTextDump(ws.dir, ws.storageRoot));
    QVERIFY(outcome.status.ok());
    QCOMPARE(outcome.filesWritten, 3);
    const QStringList lines = readLines(ws.dir.tempEsk() + QStringLiteral("/txt_tmp/test2.txt"));
    // indexOf gives -1 when the line is absent, which the data > 0 check catches. The section 9
    // heading closes the sample block.
    const int data = int(lines.indexOf(QStringLiteral("DataBlock: act_len = 4500")));
    const int end = int(lines.indexOf(QStringLiteral("section 9:")));
    QVERIFY(data > 0);
    // 9000 data bytes: exactly 225 lines of 20 samples.
    QCOMPARE(end - data - 1, 225);
    const QRegularExpression sample(QStringLiteral("\\d+\\(\\d+\\), "));
    for (int i = data + 1; i < end; ++i) {
        QString line = lines.at(i);
        // Only the first data line carries the "301: " prefix. It is cut off so that every line is
        // counted the same way.
        if (i == data + 1) {
            QVERIFY(line.startsWith(QStringLiteral("301: ")));
            line = line.mid(5);
        }
        // Removes the mark entries before counting, so that only value(x) pairs count toward the
        // twenty.
        line.remove(QRegularExpression(QStringLiteral("<-\\(\\d,\\d+\\), ")));
        int samples = 0;
        for (auto it = sample.globalMatch(line); it.hasNext(); it.next())
            ++samples;
        QCOMPARE(samples, 20);
    }
    // The beat lines after the R count are short, with address 0.
    const ManifestFile &file = storage.records[1].files[0];
    // The beat count comes from the manifest's beat bytes, four per entry. For example, 12 bytes
    // would mean entries 1 to 3 in full form and entry 4 as the first short one.
    const int beats = int(file.content.beatResults.size() / 4);
    int heading = 0;
    while (heading < lines.size() && !lines.at(heading).startsWith(QStringLiteral("  Rindex")))
        ++heading;
    QVERIFY(heading < lines.size());
    // The count comes two lines above the heading, with the Filter Mode line between them, as in
    // the hand-built type B file.
    QCOMPARE(lines.at(heading - 2), QStringLiteral("ECGR: count = %1").arg(beats));
    // The table is the last part of the file: the heading plus exactly 385 entries, with no empty
    // lines in type B.
    QCOMPARE(lines.size(), heading + 1 + 385);
    // The last full entry ends with its index digits, unless it carries the flagged marker, which
    // ends in a space.
    QVERIFY(!lines.at(heading + beats).endsWith(QLatin1Char(' ')) ||
            lines.at(heading + beats).contains(QStringLiteral("异常")));
    // The first entry past the count uses the short form with all-zero bytes and address 0.
    QCOMPARE(lines.at(heading + beats + 1), shortBeat(beats + 1));
}

// Checks counts in a generated SpO2 type D file in continuous mode: act_len, the number of words
// in lead 1, the empty second lead and the last line of the spo2/pr table.
void TstScpText::generatedTypeDStructure()
{
    Workspace ws;
    StorageOptions o;
    o.family = RecordFamily::TypeD;
    o.version = QStringLiteral("2.1");
    o.modes = {5};
    o.records = 1;
    o.pages = 2;
    const GeneratedStorage storage = storagegen::generateStorage(ws.storageRoot, o);
    QVERIFY(storage.ok);
    const TextDumpOutcome outcome = runTextDump(ws.dir, prepareTextDump(ws.dir, ws.storageRoot));
    QVERIFY(outcome.status.ok());
    const QStringList lines = readLines(ws.dir.tempEsk() + QStringLiteral("/txt_tmp/test0.txt"));
    // The unpacked words count twice in act_len, so 9000 words give 18000.
    QVERIFY(lines.contains(QStringLiteral("act_len (bytes) k = 18000")));
    QVERIFY(lines.contains(QStringLiteral("DataBlock: 9000")));
    const int first = int(lines.indexOf(QStringLiteral("ECG301: ")));
    // Each of the 9000 words is followed by " , ". Mark entries end in "), " without the space
    // before the comma, so they are not counted.
    QCOMPARE(lines.at(first + 1).count(QStringLiteral(" , ")), 9000);
    // Lead 2 holds no data in this single-lead layout, so the line after "ECG302: " is empty.
    QCOMPARE(lines.at(first + 3), QString());
    // Line 120 shows the last pulse-rate value in the SpO2 column and what follows it: zero.
    QVERIFY(lines.last().startsWith(QStringLiteral("  120 ")));
    QVERIFY(lines.last().endsWith(QStringLiteral(",     0")));
}

// Each row generates one record per listed mode. The version chooses between the TypeD12 layout
// and the SpO2 layout.
void TstScpText::generatedTypeDBeatTables_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QList<int>>("modes");
    QTest::newRow("1.2: 30-second, three-lead and continuous") << QStringLiteral("1.2") << QList<int>{1, 3, 5};
    QTest::newRow("SpO2: continuous pairs and 30-second") << QStringLiteral("2.1") << QList<int>{5, 1};
}

// The beat tables of generated type D files, worked out from the words the generator wrote:
// every R-marked word's file offset, flagged beats marked, and the address pointing at the word.
void TstScpText::generatedTypeDBeatTables()
{
    QFETCH(QString, version);
    QFETCH(QList<int>, modes);
    // Any version other than 1.2 is treated here as the SpO2 layout, with packed data and the
    // spo2/pr table after the beats.
    const bool spo2 = version != QStringLiteral("1.2");
    Workspace ws;
    StorageOptions o;
    o.family = RecordFamily::TypeD;
    o.version = version;
    o.modes.assign(modes.begin(), modes.end());
    o.records = int(modes.size());
    o.pages = 4;
    o.seed = 7;
    const GeneratedStorage storage = storagegen::generateStorage(ws.storageRoot, o);
    QVERIFY(storage.ok);
    const TextDumpOutcome outcome = runTextDump(ws.dir, prepareTextDump(ws.dir, ws.storageRoot));
    QVERIFY2(outcome.status.ok(), qPrintable(outcome.status.message()));

    int flagged = 0;
    int fourthWords = 0;
    for (const ManifestRecord &record : storage.records)
        for (const ManifestFile &file : record.files) {
            const QStringList lines =
                readLines(ws.dir.tempEsk() + QStringLiteral("/txt_tmp/test%1.txt").arg(file.number));
            int heading = 0;
            while (heading < lines.size() && !lines.at(heading).startsWith(QStringLiteral("  Rindex")))
                ++heading;
            QVERIFY(heading < lines.size());
            // For SpO2 files the beat table stops at the spo2/pr heading; otherwise it runs to the
            // end of the file.
            const int end = spo2 ? int(lines.indexOf(QStringLiteral("Index  spo2,  pr"))) : int(lines.size());
            QVERIFY(end > heading);

            const storagegen::ScpOffsets at = storagegen::scpOffsetsOf(file.bytes, false);
            // The sample data starts 24 bytes after the rhythm section's offset, as in the
            // hand-built files (224+24 and 206+24).
            const qint64 data = at.rhythm + 24;
            const bool threeLead = record.mode == 3;
            std::vector<int> marks;
            // file.words holds the unpacked words. The k-th word with the top bit set gives the
            // k-th full entry, and the entries past the last such word take the short form.
            for (int i = 0; i < int(file.words.size() / 2); ++i)
                if (le::u16(file.words, 2 * i) & 0x8000)
                    marks.push_back(i);
            QStringList expected;
            for (int k = 1; k <= 385; ++k) {
                // Entry k's bytes are read straight from the file, 308 bytes past at.manufacturer.
                // Short entries can therefore show nonzero bytes, always with address 0.
                const qint64 entry = at.manufacturer + 308 + 4 * (k - 1);
                const int hr = le::u8(file.bytes, entry), st = le::u8(file.bytes, entry + 1);
                const int qrs = le::u8(file.bytes, entry + 2), re = le::u8(file.bytes, entry + 3);
                if (k <= int(marks.size())) {
                    const int i = marks[size_t(k - 1)];
                    const quint16 w = le::u16(file.words, 2 * i);
                    // Stored words lie as they are; packed groups of four words take six bytes,
                    // the fourth word starting at the group's second byte, which holds its marks.
                    static const int inGroup[4] = {0, 2, 4, 1};
                    // Computes the word's address. In a packed file, word 7 is group 1's fourth
                    // word at data + 6 + 1, and word 2 is at data + 4. In an unpacked file, word i
                    // is at data + 2*i.
                    const qint64 address = spo2 ? data + 6 * (i / 4) + inGroup[i % 4] : data + 2 * i;
                    // Checks the address against the file itself: the whole word when words are
                    // stored as they are, the low byte for a group's first three words, and for
                    // the fourth word the byte's bits 0x30. Shifted left by 10, those bits land on
                    // the mark bits 0xC000.
                    if (!spo2)
                        QCOMPARE(le::u16(file.bytes, address), w);
                    else if (i % 4 < 3)
                        QCOMPARE(le::u8(file.bytes, address), quint8(w & 0xFF));
                    else
                        QCOMPARE(quint16((le::u8(file.bytes, address) & 0x30) << 10), quint16(w & 0xC000));
                    fourthWords += spo2 && i % 4 == 3;
                    // Three-lead files number the entries k + (k-1)/3 so that the empty lines are
                    // counted too: entry 4 gets 5 and entry 7 gets 9.
                    QString line =
                        QString::asprintf("%8d %8d %4d,%4d,%4d,%4d,%8d (%d, %d) %5d", k, int(address), hr, st, qrs, re,
                                          w, w >> 14, w & 0x3FF, threeLead ? k + (k - 1) / 3 : k);
                    // Mark 3, with both top bits set, adds the flagged marker and its trailing
                    // space.
                    if ((w >> 14) == 3) {
                        line += QStringLiteral(" 异常 ");
                        ++flagged;
                    }
                    expected << line;
                } else {
                    expected << QString::asprintf("%8d %8d %4d,%4d,%4d,%4d ", k, 0, hr, st, qrs, re);
                }
                if (threeLead && k % 3 == 0)
                    expected << QString();
            }
            compareLines(lines.mid(heading + 1, end - heading - 1), expected);
            // Stops after the first file that differs, so a wrong layout gives one report instead
            // of one per file.
            if (QTest::currentTestFailed())
                return;
        }
    // At least one flagged beat is required, and for SpO2 at least one fourth-word R. Otherwise
    // the marker path and the fourth-word address path would have gone unchecked.
    QVERIFY(flagged > 0);
    if (spo2)
        QVERIFY(fourthWords > 0);
}

// Regenerates the storage with fewer pages and dumps again. Only the new text files remain: the
// five from the first run become test1 and test2, and readme.txt is present in the temporary
// directory.
void TstScpText::secondRunReplacesFirst()
{
    Workspace ws;
    StorageOptions o;
    o.family = RecordFamily::TypeB;
    o.modes = {5};
    o.records = 1;
    o.pages = 5;
    QVERIFY(storagegen::generateStorage(ws.storageRoot, o).ok);
    QCOMPARE(runTextDump(ws.dir, prepareTextDump(ws.dir, ws.storageRoot)).filesWritten, 5);
    o.pages = 2;
    QVERIFY(storagegen::generateStorage(ws.storageRoot, o).ok);
    QCOMPARE(runTextDump(ws.dir, prepareTextDump(ws.dir, ws.storageRoot)).filesWritten, 2);
    QCOMPARE(QDir(ws.dir.tempEsk() + QStringLiteral("/txt_tmp")).entryList(QDir::Files),
             QStringList({QStringLiteral("test1.txt"), QStringLiteral("test2.txt")}));
    QVERIFY(QFileInfo::exists(ws.dir.tempEsk() + QStringLiteral("/readme.txt")));
}

// The question names the file count and the device family, and for type D also the version. The
// final message names the count and the txt_tmp directory.
void TstScpText::questionAndMessage()
{
    Workspace ws;
    StorageOptions o;
    o.family = RecordFamily::TypeD;
    o.version = QStringLiteral("2.1");
    o.records = 2;
    o.pages = 3;
    QVERIFY(storagegen::generateStorage(ws.storageRoot, o).ok); // files 0 .. 3
    TextDumpPlan plan = prepareTextDump(ws.dir, ws.storageRoot);
    QCOMPARE(plan.question(), QStringLiteral("Are sure to read the 4 SCP files (Device D) to textfiles (V2.1) ?"));
    TextDumpOutcome outcome = runTextDump(ws.dir, plan);
    QCOMPARE(outcome.filesWritten, 4);
    QCOMPARE(outcome.message, QStringLiteral("4 textfiles have been written to directory ") + ws.dir.tempEsk() +
                                  QStringLiteral("/txt_tmp"));
    o.family = RecordFamily::TypeB;
    // Regenerating as type B over the same root numbers the files from 1 instead of 0.
    QVERIFY(storagegen::generateStorage(ws.storageRoot, o).ok); // files 1 .. 4
    plan = prepareTextDump(ws.dir, ws.storageRoot);
    QCOMPARE(plan.question(), QStringLiteral("Are sure to read the 4 SCP files (Device B) to textfiles ?"));
    QVERIFY(runTextDump(ws.dir, plan).message.startsWith(QStringLiteral("4 textfiles")));
}

// The failure kinds pass through the data table as ints and are cast back in dumpFailures.
enum DumpFailure { NoDirectories, WriterIndex, NoRecordLine, MissingFile, DamagedFile };

// Each row sets the expected error and the number of text files that remain. With a missing or
// damaged third file, the two files before it are still written and kept.
void TstScpText::dumpFailures_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<ImportError>("error");
    QTest::addColumn<int>("written");
    QTest::newRow("no ECG directories") << int(NoDirectories) << ImportError::NotStorageRoot << 0;
    QTest::newRow("type B index without Total records") << int(WriterIndex) << ImportError::IndexNoRecordLine << 0;
    QTest::newRow("type D index without record line") << int(NoRecordLine) << ImportError::IndexNoRecordLine << 0;
    QTest::newRow("missing file: the files before it stay") << int(MissingFile) << ImportError::FileMissing << 2;
    QTest::newRow("damaged file: the files before it stay") << int(DamagedFile) << ImportError::SectionOutsideFile << 2;
}

void TstScpText::dumpFailures()
{
    QFETCH(int, failure);
    QFETCH(ImportError, error);
    QFETCH(int, written);
    Workspace ws;
    StorageOptions o;
    // Only the NoRecordLine row needs a type D storage. The other rows start from type B, with
    // files 1 to 4.
    o.family = failure == NoRecordLine ? RecordFamily::TypeD : RecordFamily::TypeB;
    o.records = 2;
    o.pages = 3;
    const GeneratedStorage storage = storagegen::generateStorage(ws.storageRoot, o);
    QVERIFY(storage.ok);
    const QString readme = ws.storageRoot + QStringLiteral("/readme.txt");
    switch (DumpFailure(failure)) {
    case NoDirectories:
        QVERIFY(QDir(ws.storageRoot + QStringLiteral("/ECG_3")).removeRecursively());
        break;
    case WriterIndex:
        // Replaces the index with a type B one that the dump rejects for having no record line.
        // The call itself is expected to return 2.
        QCOMPARE(writeTypeBIndex(ws.storageRoot, 300, 45, 1), 2);
        break;
    case NoRecordLine:
        // The type D index keeps its header and version but loses every record line.
        QVERIFY(writeFile(readme, "Recorder\r\nVersion: 2.1\r\n"));
        break;
    case MissingFile:
        // File 3 is the third of files 1 to 4, so files 1 and 2 are dumped before the failure.
        QVERIFY(QFile::remove(storage.filePath(3)));
        break;
    case DamagedFile: {
        QByteArray bytes = storage.records[1].files[1].bytes;
        // Writes a 32-bit value 5000 bytes past the file's size at byte 22 + 10*5 + 6 = 78. The
        // dump reports this as SectionOutsideFile.
        le::put32(bytes, 22 + 10 * 5 + 6, quint32(bytes.size() + 5000));
        QVERIFY(writeFile(storage.filePath(3), bytes));
        break;
    }
    }
    // The plan's status is not checked here. The outcome carries the expected error whether the
    // index or a file is at fault.
    const TextDumpPlan plan = prepareTextDump(ws.dir, ws.storageRoot);
    const TextDumpOutcome outcome = runTextDump(ws.dir, plan);
    QCOMPARE(outcome.status.code, error);
    QCOMPARE(outcome.filesWritten, written);
    // The number of files left in txt_tmp matches filesWritten, so the files written before the
    // failure are not removed.
    QCOMPARE(QDir(ws.dir.tempEsk() + QStringLiteral("/txt_tmp")).entryList(QDir::Files).size(), written);
    // After the index is rejected, no readme.txt appears in the temporary directory.
    if (failure == WriterIndex)
        QVERIFY(!QFileInfo::exists(ws.dir.tempEsk() + QStringLiteral("/readme.txt")));
}

// Runs the test object under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TstScpText)
#include "tst_scptext.moc"
