// EDF+ and SCP-ECG exports of records of every family and mode, read back field by field and
// sample by sample against the page blocks they came from.
#include "common/lebytes.h"
#include "export/dicomwriter.h"
#include "export/edfwriter.h"
#include "export/exportreaders.h"
#include "export/recordexport.h"
#include "export/scpwriter.h"
#include "import/pageblock.h"
#include "import/recordfile.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

#include <algorithm>
#include <cmath>

using namespace mirvale;
using namespace exporttest;

namespace {

// Stamp of every made record's first sample; the exported dates and times are checked against it.
const QDateTime kStart(QDate(2011, 3, 12), QTime(8, 5, 9));

// What a made record's pages say beyond their samples.
struct Shape
{
    QString version;      // type D version text; default "1.2", or "2.0" with SpO2
    int leadCode = 0;     // header byte 43
    int filterMode = 0;   // type B
    int fixedCode = -1;   // every beat's result code; -1: the default pattern
};

// The default result code of beat n: code 1 on every fifth beat, a cancelled code 1 (255) on
// every seventh, none otherwise (so findings fall on beats with and without the flag bit).
int defaultCode(int n)
{
    // The modulo-5 test comes first: n = 16 gets 1 since 16 % 5 == 1, n = 9 gets 255 since 9 % 7
    // == 2, n = 0 gets 0.
    return n % 5 == 1 ? 1 : n % 7 == 2 ? 255 : 0;
}

// A made record: the export source pointing at the written file, the pages kept for comparisons,
// and an append error if any.
struct Made
{
    ExportSource source;
    std::vector<PageBlock> pages;
    QString error;
};

// A record file of `pageCount` pages with a made-up ECG: R marks every 113 samples on lead I,
// every fourth beat flagged, result codes as the shape says; marks on lead II that an export
// must drop with the value bits. Type D "1.2" pages carry their end time, as the recorder writes
// them, and the row's start is the reader's: the last page's start for a continuous record.
Made makeRecord(const QString &dir, int family, int mode, int pageCount, bool spo2, const Shape &shape = {})
{
    Made m;
    // Only type D has a version; a shape's version wins over the SpO2 default.
    const QString version = family != kFamilyTypeD ? QString()
                            : !shape.version.isEmpty() ? shape.version
                            : spo2 ? QStringLiteral("2.0")
                                   : QStringLiteral("1.2");
    // A "1.2" page is stamped with its end, so page k carries kStart + 30 (k + 1) seconds; other
    // versions stamp its start, kStart + 30 k.
    const bool endStamped = version.startsWith(QLatin1String("1.2"));
    const bool threeLead = isThreeLeadMode(mode);
    const int stride = threeLead ? 3 : 1;
    const QString path = dir + QStringLiteral("/20110312-3.dat");
    // Removing an earlier file keeps appendBlock from adding to pages of a previous call in the
    // same directory.
    QFile::remove(path);
    int beat = 0;
    for (int k = 0; k < pageCount; ++k) {
        PageBlock page = PageBlock::forMode(mode);
        page.header.setDateTime(kStart.addSecs(30 * (endStamped ? k + 1 : k)));
        page.header.leadCode = static_cast<quint8>(shape.leadCode);
        page.header.filterMode = static_cast<quint8>(family == kFamilyTypeB ? shape.filterMode : 0);
        // The heart rate rises by one per page from 60; the SCP section 7 checks rely on the first
        // page's 60.
        page.header.heartRate = static_cast<quint8>(60 + k);
        page.header.family = static_cast<quint8>(family);
        page.header.mode = static_cast<quint8>(mode);
        page.header.spo2Flag = spo2 ? 1 : 0;
        int pageBeats = 0;
        for (int s = 0; s < 30; ++s) {
            // SpO2 cycles 95, 94, 93, 92 and pulse runs 70 to 99 over a page's 30 seconds, so each
            // per-second value can be matched after export.
            page.header.spo2[static_cast<size_t>(s)] = static_cast<quint8>(spo2 ? 95 - s % 4 : 0);
            page.header.pulseRate[static_cast<size_t>(s)] = static_cast<quint8>(spo2 ? 70 + s : 0);
        }
        for (int i = 0; i < kSamplesPerPage; ++i) {
            // n counts samples from the record's start across pages, so the waveform and beat
            // marks run on without restarting per page.
            const qint64 n = static_cast<qint64>(k) * kSamplesPerPage + i;
            for (int l = 0; l < stride; ++l) {
                // A sine around the 512 baseline plus a deterministic ripple of 0 to 22, clamped
                // to 10 bits; the lead number shifts the phase so leads differ.
                int value = 512 + static_cast<int>(std::lround(400 * std::sin(0.013 * n + l))) +
                            static_cast<int>((n * 7 + l) % 23);
                value = std::clamp(value, 0, 1023);
                auto word = static_cast<quint16>(value);
                if (l == 0 && n % 113 == 7) {
                    word |= kRWaveBit;
                    const int entry = pageBeats++;
                    if (entry < kBeatResultEntries)
                        page.beatResults[static_cast<size_t>(4 * entry + 3)] =
                            static_cast<quint8>(shape.fixedCode >= 0 ? shape.fixedCode : defaultCode(beat));
                    // beat counts across pages, so beats 3, 7, 11 and so on carry the flag bit,
                    // and the same count picks each beat's default code.
                    if (beat++ % 4 == 3)
                        word |= kFlaggedBit;
                }
                // In single-lead modes the stride is 1, so this branch runs only for three-lead
                // pages.
                if (l == 1 && n % 97 == 5)
                    word |= kRWaveBit | kFlaggedBit;
                // Leads are interleaved: word i × stride + l, at twice that byte offset.
                le::put16(page.samples, 2 * (static_cast<qint64>(i) * stride + l), word);
            }
        }
        QString error;
        // Only the last failing append's error stays in m.error; every page is kept either way.
        if (!recordfile::appendBlock(path, encodePageBlock(page), blockSizeForMode(mode), &error))
            m.error = error;
        m.pages.push_back(page);
    }
    CureRow &r = m.source.record;
    r.CureNo = 3;
    r.IndexNo = 1;
    // Modes 3 and 5 count as continuous here.
    const bool continuous = mode == 3 || mode == 5;
    // The reader's start: the first page's stamp, moved on to the last page's start for a "1.2"
    // continuous record.
    r.StarTime = !endStamped ? kStart : continuous ? kStart.addSecs(30 * pageCount) : kStart.addSecs(30);
    // CLTime is 30 seconds per page.
    r.CLTime = 30 * pageCount;
    r.Mode = mode;
    r.JH_reNo = 2;
    r.JH_re = QStringLiteral("Sinus tachycardia");
    r.Hr = 60;
    r.TFileName = QStringLiteral("20110312-3");
    r.DeviceType = family;
    if (family == kFamilyTypeD) {
        r.VersionType = version;
        r.Spo2Idx = spo2 ? 1 : 0;
    } else {
        r.FilterMode = shape.filterMode;
    }
    m.source.recordFile = path;
    // Patient id, name, sex code 2 and a number; the tests expect sex M in EDF and DICOM and 1 in
    // SCP tag 8.
    m.source.patient = {QStringLiteral("AB-12"), QStringLiteral("Zhang Wei"), 2, 45.0};
    return m;
}

// The sample byte size tells three-lead pages (stride 3) from single-lead ones.
int word(const PageBlock &page, int sample, int lead)
{
    const int stride = page.samples.size() == kThreeLeadSampleBytes ? 3 : 1;
    return page.sampleWord(sample * stride + lead);
}

// The stored value of every sample of a lead, baseline removed, all pages joined.
std::vector<int> leadValues(const std::vector<PageBlock> &pages, int lead, int firstPage = 0, int count = -1)
{
    std::vector<int> out;
    // count < 0 means up to the last page; otherwise pages firstPage to firstPage + count − 1,
    // e.g. (7, 7) gives pages 7 to 13.
    const int last = count < 0 ? static_cast<int>(pages.size()) : firstPage + count;
    for (int k = firstPage; k < last; ++k)
        for (int i = 0; i < kSamplesPerPage; ++i)
            out.push_back((word(pages[static_cast<size_t>(k)], i, lead) & 0x3FF) - 512);
    return out;
}

// Sample indexes (from the record's start) of the lead I words with the given mark bits.
std::vector<qint64> marks(const std::vector<PageBlock> &pages, quint16 bits)
{
    std::vector<qint64> out;
    for (size_t k = 0; k < pages.size(); ++k)
        for (int i = 0; i < kSamplesPerPage; ++i)
            if ((word(pages[k], i, 0) & bits) == bits)
                out.push_back(static_cast<qint64>(k) * kSamplesPerPage + i);
    return out;
}

std::vector<qint64> annotationSamples(const EdfFile &f, const QString &text)
{
    std::vector<qint64> out;
    for (const EdfAnnotation &a : f.annotations)
        if (a.text == text)
            out.push_back(std::llround(a.onset * 150));
    return out;
}

// Joins the bytes of every file that opens, so the anonymisation checks search all output at once;
// files that fail to open are skipped.
QByteArray allBytes(const QStringList &paths)
{
    QByteArray out;
    for (const QString &p : paths) {
        QFile f(p);
        if (f.open(QIODevice::ReadOnly))
            out += f.readAll();
    }
    return out;
}

// Rows shared by the EDF, SCP and DICOM round trips: type B (family 11) and type D (13), several
// modes and page counts, and type D with SpO2.
void addRecordRows()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("spo2");
    QTest::newRow("B mode 1") << 11 << 1 << 1 << false;
    QTest::newRow("B mode 5, 3 pages") << 11 << 5 << 3 << false;
    QTest::newRow("D mode 1") << 13 << 1 << 1 << false;
    QTest::newRow("D mode 2") << 13 << 2 << 1 << false;
    QTest::newRow("D mode 3, 2 pages") << 13 << 3 << 2 << false;
    QTest::newRow("D mode 4") << 13 << 4 << 1 << false;
    QTest::newRow("D mode 5, 2 pages") << 13 << 5 << 2 << false;
    QTest::newRow("D SpO2 mode 3, 2 pages") << 13 << 3 << 2 << true;
    QTest::newRow("D SpO2 mode 5, 3 pages") << 13 << 5 << 3 << true;
}

// The errors dciodvfy finds in a DICOM file ("Error - ..." lines), or why it could not run.
QStringList dciodvfyErrors(const QString &path)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("dciodvfy"));
    if (tool.isEmpty())
        return {QStringLiteral("dciodvfy is not installed (Debian dicom3tools, scripts/install-deps.sh)")};
    // The tool is run on the single file path.
    QProcess p;
    p.start(tool, {path});
    // Two minutes leave room for the long records.
    if (!p.waitForFinished(120000))
        return {QStringLiteral("dciodvfy did not finish")};
    // A file it cannot read to the end makes it stop on an assertion.
    if (p.exitStatus() != QProcess::NormalExit)
        return {QStringLiteral("dciodvfy ended abnormally: ") + QString::fromLocal8Bit(p.readAllStandardError())};
    QStringList errors;
    // Both output streams are searched, stderr first.
    const QString output = QString::fromLocal8Bit(p.readAllStandardError() + p.readAllStandardOutput());
    for (const QString &line : output.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Error")))
            errors << line;
    return errors;
}

// The status of the lookup is not checked; only the text is returned.
QString dcmString(DcmItem *item, const DcmTagKey &key)
{
    OFString value;
    item->findAndGetOFStringArray(key, value);
    return QString::fromUtf8(value.c_str());
}

// Joins value, scheme and meaning of a code sequence's first item with '|', e.g.
// "uV|UCUM|microvolt"; a missing item gives an empty string.
QString codeOf(DcmItem *item, const DcmTagKey &sequence)
{
    DcmItem *code = nullptr;
    if (item->findAndGetSequenceItem(sequence, code, 0).bad())
        return QString();
    return dcmString(code, DCM_CodeValue) + QLatin1Char('|') + dcmString(code, DCM_CodingSchemeDesignator) +
           QLatin1Char('|') + dcmString(code, DCM_CodeMeaning);
}

} // namespace

// Each slot ending in _data supplies the rows for the slot of the same name without that suffix.
class TstExport : public QObject
{
    Q_OBJECT

private slots:
    void onsetText_data();
    void onsetText();
    void headerAscii_data();
    void headerAscii();
    void edfRoundTrip_data();
    void edfRoundTrip();
    void scpRoundTrip_data();
    void scpRoundTrip();
    void longRecordSplitsScpFiles();
    void anonymised_data();
    void anonymised();
    void failuresLeaveNoFile_data();
    void failuresLeaveNoFile();
    void beatAnnotations_data();
    void beatAnnotations();
    void startIsFirstSample_data();
    void startIsFirstSample();
    void leadCodes_data();
    void leadCodes();
    void filterAndTransducer_data();
    void filterAndTransducer();
    void shiftOutsideFormatYears_data();
    void shiftOutsideFormatYears();
    void dicomClass_data();
    void dicomClass();
    void dicomRoundTrip_data();
    void dicomRoundTrip();
    void dicomLongRecord();
    void dicomUids();
    void dicomAnonymised();
    void dicomEncapsulatedPdf();
};

void TstExport::onsetText_data()
{
    // Onsets at 150 Hz carry up to four decimals with trailing zeros dropped: sample 1 is 1/150 =
    // 0.00666… and writes +0.0067, sample 150 is exactly +1.
    QTest::addColumn<qint64>("sample");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("start") << qint64(0) << QByteArray("+0");
    QTest::newRow("one sample") << qint64(1) << QByteArray("+0.0067");
    QTest::newRow("half second") << qint64(75) << QByteArray("+0.5");
    QTest::newRow("one second") << qint64(150) << QByteArray("+1");
    QTest::newRow("end of a page") << qint64(4499) << QByteArray("+29.9933");
    // The last sample of 3600 pages, 16199999 / 150 = 107999.99333…, checks that large onsets keep
    // their decimals.
    QTest::newRow("30 hours") << qint64(3600LL * 4500 - 1) << QByteArray("+107999.9933");
}

void TstExport::onsetText()
{
    QFETCH(qint64, sample);
    QFETCH(QByteArray, text);
    QCOMPARE(edf::onsetText(sample), text);
}

void TstExport::headerAscii_data()
{
    // Non-printable and non-ASCII characters become one '?' each, accents are stripped, and spaces
    // turn to underscores when spaces is false.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("spaces");
    QTest::addColumn<QByteArray>("ascii");
    QTest::newRow("plain") << "Zhang Wei" << true << QByteArray("Zhang Wei");
    QTest::newRow("underscores") << "Zhang Wei" << false << QByteArray("Zhang_Wei");
    QTest::newRow("accents") << QString::fromUtf8("Zoë Ångström") << false << QByteArray("Zoe_Angstrom");
    QTest::newRow("chinese") << QString::fromUtf8("张伟") << true << QByteArray("??");
    QTest::newRow("control") << QStringLiteral("a\x01z") << true << QByteArray("a?z");
}

void TstExport::headerAscii()
{
    QFETCH(QString, text);
    QFETCH(bool, spaces);
    QFETCH(QByteArray, ascii);
    QCOMPARE(toHeaderAscii(text, spaces), ascii);
}

void TstExport::edfRoundTrip_data()
{
    addRecordRows();
}

void TstExport::edfRoundTrip()
{
    QFETCH(int, family);
    QFETCH(int, mode);
    QFETCH(int, pages);
    QFETCH(bool, spo2);
    QTemporaryDir tmp;
    const Made m = makeRecord(tmp.path(), family, mode, pages, spo2);
    QVERIFY2(m.error.isEmpty(), qPrintable(m.error));
    const QString out = tmp.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    int lastDone = 0;
    // The callback sees pages done out of the total; returning false would cancel, so a total
    // other than the page count fails the export.
    const auto written = exportRecord(m.source, out, {}, [&](int done, int total) {
        lastDone = done;
        return total == pages;
    });
    QVERIFY2(written, qPrintable(written ? QString() : written.error().message));
    // The last report covers every page.
    QCOMPARE(lastDone, pages);
    // The file name joins the patient id and the record file's base name.
    QCOMPARE(*written, QStringList{QDir(out).filePath(QStringLiteral("AB-12_20110312-3.edf"))});

    const EdfFile f = readEdf(written->first());
    QVERIFY2(f.error.isEmpty(), qPrintable(f.error));
    QVERIFY(f.headerIsPrintableAscii);
    // The reserved field starts "EDF+C", continuous EDF+.
    QVERIFY(f.reserved.startsWith("EDF+C "));
    // The patient field is id, sex, unknown birthdate X and the name with spaces as underscores.
    QCOMPARE(f.patient.trimmed(), QByteArray("AB-12 M X Zhang_Wei"));
    const QByteArray equipment = family == 11 ? "Mirvale_type_B" : spo2 ? "Mirvale_type_D_2.0" : "Mirvale_type_D_1.2";
    QCOMPARE(f.recording.trimmed(), "Startdate 12-MAR-2011 X X " + equipment);
    QCOMPARE(f.startDate, QByteArray("12.03.11"));
    QCOMPARE(f.startTime, QByteArray("08.05.09"));
    // One-second data records, 30 per page.
    QCOMPARE(f.records, pages * 30);
    QCOMPARE(f.recordSeconds, 1.0);
    const int leads = isThreeLeadMode(mode) ? 3 : 1;
    // Leads, then two SpO2 signals when present, then the annotation signal last.
    QCOMPARE(f.signalList.size(), leads + (spo2 ? 2 : 0) + 1);
    const QStringList labels =
        leads == 1 ? QStringList{QStringLiteral("ECG")}
                   : QStringList{QStringLiteral("ECG I"), QStringLiteral("ECG II"), QStringLiteral("ECG III")};
    for (int l = 0; l < leads; ++l) {
        const EdfSignal &s = f.signalList.at(l);
        QCOMPARE(s.label, labels.at(l));
        QCOMPARE(s.dimension, QStringLiteral("uV"));
        QCOMPARE(s.samplesPerRecord, 150);
        // 10 uV per count with zero at the baseline: physical = 10 x digital.
        QCOMPARE(s.physicalMin, 10.0 * s.digitalMin);
        QCOMPARE(s.physicalMax, 10.0 * s.digitalMax);
        QCOMPARE(s.digitalMin, -512);
        QCOMPARE(s.digitalMax, 511);
        // Samples equal the pages' values with the 512 baseline removed.
        QVERIFY(f.samples[static_cast<size_t>(l)] == leadValues(m.pages, l));
    }
    if (spo2) {
        QCOMPARE(f.signalList.at(leads).label, QStringLiteral("SaO2"));
        QCOMPARE(f.signalList.at(leads + 1).label, QStringLiteral("Pulse"));
        // SpO2 and pulse have one sample per record, so record r is second r % 30 of page r / 30,
        // e.g. r = 45 is second 15 of page 1.
        for (int r = 0; r < f.records; ++r) {
            const PageHeader &h = m.pages[static_cast<size_t>(r / 30)].header;
            QCOMPARE(f.samples[static_cast<size_t>(leads)][static_cast<size_t>(r)], int(h.spo2[r % 30]));
            QCOMPARE(f.samples[static_cast<size_t>(leads + 1)][static_cast<size_t>(r)], int(h.pulseRate[r % 30]));
        }
    }
    QCOMPARE(f.signalList.last().label, QStringLiteral("EDF Annotations"));
    // Each record's time-keeping onset is its index in seconds, so records follow without gaps.
    QCOMPARE(f.recordOnsets.size(), f.records);
    for (int r = 0; r < f.records; ++r)
        QCOMPARE(f.recordOnsets.at(r), double(r));
    const auto rWaves = marks(m.pages, kRWaveBit);
    QVERIFY(!rWaves.empty());
    QCOMPARE(annotationSamples(f, QStringLiteral("R")), rWaves);
    // Beats with a finding carry its class text, flag bit or not; a cancelled one says so.
    std::vector<qint64> found, cancelled;
    // rWaves is in beat order, so n is the same beat count makeRecord gave defaultCode.
    for (size_t n = 0; n < rWaves.size(); ++n) {
        if (defaultCode(static_cast<int>(n)) == 1)
            found.push_back(rWaves[n]);
        else if (defaultCode(static_cast<int>(n)) == 255)
            cancelled.push_back(rWaves[n]);
    }
    // Code 1 reads as suspected tachycardia for the type B single-lead rows and as a ventricular
    // premature beat for the others.
    const QString finding = family == 11 && leads == 1 ? QStringLiteral("Suspected tachycardia")
                                                       : QStringLiteral("Ventricular premature beat");
    QCOMPARE(annotationSamples(f, finding), found);
    QCOMPARE(annotationSamples(f, QStringLiteral("Cancelled-> ") + finding), cancelled);
    // Nothing else is annotated: one R per beat plus one text for each found or cancelled beat.
    QCOMPARE(f.annotations.size(), static_cast<int>(rWaves.size() + found.size() + cancelled.size()));
}

void TstExport::scpRoundTrip_data()
{
    addRecordRows();
}

void TstExport::scpRoundTrip()
{
    QFETCH(int, family);
    QFETCH(int, mode);
    QFETCH(int, pages);
    QFETCH(bool, spo2);
    QTemporaryDir tmp;
    const Made m = makeRecord(tmp.path(), family, mode, pages, spo2);
    QVERIFY2(m.error.isEmpty(), qPrintable(m.error));
    ExportOptions options;
    options.format = ExportFormat::Scp;
    const auto written = exportRecord(m.source, tmp.path(), options);
    QVERIFY2(written, qPrintable(written ? QString() : written.error().message));
    QCOMPARE(*written, QStringList{tmp.filePath(QStringLiteral("AB-12_20110312-3.scp"))});

    const ScpFile f = readScp(written->first());
    QVERIFY2(f.error.isEmpty(), qPrintable(f.error));
    QVERIFY(f.fileCrcOk);
    // Section 0 lists 12 pointers, and section 0 itself sits at index 7, right after the 6-byte
    // file header.
    QCOMPARE(int(f.pointers.size()), 12);
    QCOMPARE(f.pointers.at(0).second, 7u);
    QList<int> present;
    for (const auto &[id, s] : f.sections) {
        present << id;
        QVERIFY2(s.crcOk, qPrintable(QStringLiteral("section %1").arg(id)));
        // Every section length is even.
        QCOMPARE(s.length % 2, 0u);
    }
    // Only sections 0, 1, 3, 6, 7 and 8 have a nonzero length.
    QCOMPARE(present, (QList<int>{0, 1, 3, 6, 7, 8}));

    // Text tags keep their terminating NUL, so each length is one past the text.
    QCOMPARE(f.tags.at(0), QByteArray("Zhang Wei", 10));
    QCOMPARE(f.tags.at(2), QByteArray("AB-12", 6));
    QCOMPARE(f.tags.at(8), QByteArray(1, '\x01')); // male
    QCOMPARE(f.tags.at(25), QByteArray("\xDB\x07\x03\x0C", 4));
    QCOMPARE(f.tags.at(26), QByteArray("\x08\x05\x09", 3));
    // Tag 14 must be present with at least 36 bytes.
    QVERIFY(f.tags.count(14) && f.tags.at(14).size() >= 36);
    // Tag 255 closes the tag list.
    QVERIFY(f.tags.count(255));

    const int leads = isThreeLeadMode(mode) ? 3 : 1;
    QCOMPARE(f.leads, leads);
    // SCP lead ids: 0 for a single unnamed lead, 1, 2 and 61 for leads I, II and III.
    const QList<int> leadIds = leads == 1 ? QList<int>{0} : QList<int>{1, 2, 61};
    QCOMPARE(f.leadIds, leadIds);
    for (int l = 0; l < leads; ++l) {
        // Each lead ends at its last sample, 4500 per page.
        QCOMPARE(f.leadEnds.at(l), quint32(pages * 4500));
        QVERIFY(f.samples[static_cast<size_t>(l)] == leadValues(m.pages, l));
    }
    // 10000 nV is 10 uV per count, the same scale as EDF; 6667 us is 1/150 s rounded.
    QCOMPARE(f.avmNanovolts, 10000);
    QCOMPARE(f.sampleIntervalUs, 6667);

    // Section 7: average RR interval and ventricular rate from the first page's heart rate.
    const QByteArray &s7 = f.sections.at(7).bytes;
    // An RR interval of 1000 ms at offset 18, and the rate of 60 at offset 40.
    QCOMPARE(int(le::u16(s7, 18)), 1000); // 60 bpm
    QCOMPARE(int(le::u16(s7, 16 + 6 + 16 + 2)), 60);
    // Section 8: the result as one statement.
    const QByteArray &s8 = f.sections.at(8).bytes;
    // Byte 24 is expected to be 1, and the result text starts at byte 28.
    QCOMPARE(int(le::u8(s8, 16 + 8)), 1);
    // 18 bytes: the 17-character result text and its NUL.
    QCOMPARE(s8.mid(16 + 12, 18), QByteArray("Sinus tachycardia", 18));
}

void TstExport::longRecordSplitsScpFiles()
{
    QTemporaryDir tmp;
    const Made m = makeRecord(tmp.path(), 13, 5, 16, false);
    QVERIFY2(m.error.isEmpty(), qPrintable(m.error));
    ExportOptions options;
    options.format = ExportFormat::Scp;
    const auto written = exportRecord(m.source, tmp.path(), options);
    QVERIFY2(written, qPrintable(written ? QString() : written.error().message));
    // 16 pages split into parts of at most 7 pages, the last taking the remaining 2.
    QCOMPARE(written->size(), 3); // 7 + 7 + 2 pages
    const int counts[] = {7, 7, 2};
    for (int part = 0; part < 3; ++part) {
        QCOMPARE(QFileInfo(written->at(part)).fileName(),
                 QStringLiteral("AB-12_20110312-3_part%1.scp").arg(part + 1, 3, 10, QLatin1Char('0')));
        const ScpFile f = readScp(written->at(part));
        QVERIFY(f.error.isEmpty() && f.fileCrcOk);
        for (const auto &s : f.sections)
            QVERIFY(s.second.crcOk);
        // Part p holds pages from 7p on, so part 2 holds pages 14 and 15.
        QVERIFY(f.samples[0] == leadValues(m.pages, 0, 7 * part, counts[part]));
        // Each part starts 210 s later, 7 pages × 30 s, even though these "1.2" pages are stamped
        // with their end.
        const QDateTime start = kStart.addSecs(7 * 30 * part);
        QCOMPARE(int(le::u8(f.tags.at(26), 0)), start.time().hour());
        QCOMPARE(int(le::u8(f.tags.at(26), 1)), start.time().minute());
        QCOMPARE(int(le::u8(f.tags.at(26), 2)), start.time().second());
    }
}

void TstExport::anonymised_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("pseudonym");
    QTest::addColumn<int>("shiftDays");
    QTest::addColumn<QString>("fileName");
    // Without a pseudonym files are named anonymous_ plus CureNo, with one the pseudonym plus
    // CureNo; CureNo is 3.
    QTest::newRow("EDF without pseudonym") << int(ExportFormat::Edf) << QString() << 0 << "anonymous_3.edf";
    QTest::newRow("EDF with pseudonym, shifted") << int(ExportFormat::Edf) << "CASE-7" << -400 << "CASE-7_3.edf";
    QTest::newRow("SCP without pseudonym") << int(ExportFormat::Scp) << QString() << 0 << "anonymous_3.scp";
    QTest::newRow("SCP with pseudonym") << int(ExportFormat::Scp) << "CASE-7" << 0 << "CASE-7_3.scp";
}

void TstExport::anonymised()
{
    QFETCH(int, format);
    QFETCH(QString, pseudonym);
    QFETCH(int, shiftDays);
    QFETCH(QString, fileName);
    QTemporaryDir tmp;
    Made m = makeRecord(tmp.path(), 13, 1, 1, false);
    QVERIFY2(m.error.isEmpty(), qPrintable(m.error));
    // The type D identification text in the page header stays behind in the record file.
    ExportOptions options;
    options.format = static_cast<ExportFormat>(format);
    options.anonymise = true;
    options.pseudonym = pseudonym;
    options.shiftDays = shiftDays;
    const QString out = tmp.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    const auto written = exportRecord(m.source, out, options);
    QVERIFY2(written, qPrintable(written ? QString() : written.error().message));
    QCOMPARE(written->size(), 1);
    QCOMPARE(QFileInfo(written->first()).fileName(), fileName);
    const QByteArray bytes = allBytes(*written);
    // The id is also looked for with an underscore and in lower case, so neither rewritten form
    // slips through.
    for (const QByteArray &identifying :
         {QByteArray("Zhang"), QByteArray("Wei"), QByteArray("AB-12"), QByteArray("AB_12"), QByteArray("ab-12")})
        QVERIFY2(!bytes.contains(identifying), identifying.constData());
    if (!pseudonym.isEmpty())
        QVERIFY(bytes.contains(pseudonym.toLatin1()));
    if (options.format == ExportFormat::Edf) {
        const EdfFile f = readEdf(written->first());
        QVERIFY(f.error.isEmpty());
        // A shift of −400 days moves the EDF start date that far back; 0 keeps it.
        const QDate shifted = kStart.date().addDays(shiftDays);
        QCOMPARE(f.startDate, shifted.toString(QStringLiteral("dd.MM.yy")).toLatin1());
        // Without a pseudonym the patient code is X; sex stays M while birthdate and name become
        // X.
        QCOMPARE(f.patient.trimmed(), (pseudonym.isEmpty() ? QByteArray("X") : pseudonym.toLatin1()) + " M X X");
    }
}

void TstExport::failuresLeaveNoFile_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("message");
    // Every failure runs for both EDF and SCP, each row naming text the error must contain.
    for (const int format : {int(ExportFormat::Edf), int(ExportFormat::Scp)}) {
        const QString f = format == int(ExportFormat::Edf) ? QStringLiteral("EDF ") : QStringLiteral("SCP ");
        QTest::newRow(qPrintable(f + "missing record file")) << "missing" << format << "the record file is missing";
        // 5000 bytes is less than one 10024-byte page.
        QTest::newRow(qPrintable(f + "short record file")) << "short" << format << "less than one page of 10024 bytes";
        QTest::newRow(qPrintable(f + "no directory")) << "nodir" << format << "is not a directory";
        QTest::newRow(qPrintable(f + "file as directory")) << "file" << format << "is not a directory";
        QTest::newRow(qPrintable(f + "cancelled")) << "cancel" << format << "cancelled";
        QTest::newRow(qPrintable(f + "bad pseudonym")) << "pseudonym" << format << "pseudonym";
    }
}

void TstExport::failuresLeaveNoFile()
{
    QFETCH(QString, failure);
    QFETCH(int, format);
    QFETCH(QString, message);
    QTemporaryDir tmp;
    // 16 pages give the exports enough work to fail part-way; the cancel row stops after 10 pages.
    Made m = makeRecord(tmp.path(), 13, 5, 16, false);
    QVERIFY2(m.error.isEmpty(), qPrintable(m.error));
    QString out = tmp.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    ExportOptions options;
    options.format = static_cast<ExportFormat>(format);
    ExportProgress progress;
    if (failure == QLatin1String("missing"))
        m.source.recordFile += QStringLiteral(".gone");
    else if (failure == QLatin1String("short"))
        QVERIFY(QFile::resize(m.source.recordFile, 5000));
    else if (failure == QLatin1String("nodir"))
        out = tmp.filePath(QStringLiteral("nowhere"));
    else if (failure == QLatin1String("file"))
        out = m.source.recordFile;
    else if (failure == QLatin1String("cancel"))
        progress = [](int done, int) { return done < 10; };
    else if (failure == QLatin1String("pseudonym")) {
        options.anonymise = true;
        // A pseudonym holding a path is refused.
        options.pseudonym = QStringLiteral("../x");
    }
    const auto written = exportRecord(m.source, out, options, progress);
    QVERIFY(!written);
    QVERIFY2(written.error().message.contains(message), qPrintable(written.error().message));
    // The out directory is checked even when the export aimed elsewhere, so no file, hidden ones
    // included, may appear there in any row.
    const QString checked = tmp.filePath(QStringLiteral("out"));
    QCOMPARE(QDir(checked).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void TstExport::beatAnnotations_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text"); // empty: no annotation beside "R"
    QTest::newRow("B code 1") << 11 << 5 << 1 << "Suspected tachycardia";
    QTest::newRow("B code 16") << 11 << 5 << 16 << "Poor signal, please measure again";
    // Codes 254 and 255 are cancelled results, 254 of code 2 and 255 of code 1, with the cancelled
    // prefix before the class text.
    QTest::newRow("B cancelled 2") << 11 << 5 << 254 << "Cancelled-> Suspected bradycardia";
    QTest::newRow("B code 0") << 11 << 5 << 0 << "";
    QTest::newRow("D code 1") << 13 << 5 << 1 << "Ventricular premature beat";
    QTest::newRow("D code 7") << 13 << 5 << 7 << "Supraventricular premature beat";
    QTest::newRow("D code 14") << 13 << 5 << 14 << "Tachycardia";
    QTest::newRow("D code 20") << 13 << 5 << 20 << "Irregular rhythm";
    // A code with no class text is annotated as "Result code" and its number.
    QTest::newRow("D code 9, no text") << 13 << 5 << 9 << "Result code 9";
    QTest::newRow("D cancelled 1") << 13 << 5 << 255 << "Cancelled-> Ventricular premature beat";
    // A code of 100 gives no annotation beside R.
    QTest::newRow("D no result 100") << 13 << 5 << 100 << "";
    QTest::newRow("D three-lead code 1") << 13 << 3 << 1 << "Ventricular premature beat";
    QTest::newRow("D three-lead code 5") << 13 << 3 << 5 << "Ventricular tachycardia";
}

// Every beat with a result is annotated with its class text in English, flag bit or not.
void TstExport::beatAnnotations()
{
    QFETCH(int, family);
    QFETCH(int, mode);
    QFETCH(int, code);
    QFETCH(QString, text);
    QTemporaryDir tmp;
    Shape shape;
    shape.fixedCode = code;
    // Two pages with every beat given the same code.
    const Made m = makeRecord(tmp.path(), family, mode, 2, false, shape);
    QVERIFY2(m.error.isEmpty(), qPrintable(m.error));
    const auto written = exportRecord(m.source, tmp.path(), {});
    QVERIFY2(written, qPrintable(written ? QString() : written.error().message));
    const EdfFile f = readEdf(written->first());
    QVERIFY2(f.error.isEmpty(), qPrintable(f.error));
    const auto rWaves = marks(m.pages, kRWaveBit);
    QCOMPARE(annotationSamples(f, QStringLiteral("R")), rWaves);
    if (text.isEmpty()) {
        // Only the R annotations.
        QCOMPARE(f.annotations.size(), static_cast<int>(rWaves.size()));
    } else {
        QCOMPARE(annotationSamples(f, text), rWaves);
        // One R and one class text per beat.
        QCOMPARE(f.annotations.size(), static_cast<int>(2 * rWaves.size()));
    }
}

void TstExport::startIsFirstSample_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("pages");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("rowOffset"); // seconds from the first sample to the row's StarTime
    // The row offset is what makeRecord sets: 30 s for a "1.2" single page, 30 s per page for
    // "1.2" continuous, 0 otherwise.
    QTest::newRow("B continuous, 3 pages") << 11 << 5 << 3 << QString() << 0;
    QTest::newRow("D 1.2 single page") << 13 << 1 << 1 << "1.2" << 30;
    QTest::newRow("D 1.2 continuous, 104 pages") << 13 << 5 << 104 << "1.2" << 104 * 30;
    QTest::newRow("D 1.2 three-lead continuous, 4 pages") << 13 << 3 << 4 << "1.2" << 4 * 30;
    QTest::newRow("D 2.3 continuous, 5 pages") << 13 << 5 << 5 << "2.3" << 0;
}

// The export is dated from the first sample, not from the row's StarTime, which the reader of
// type D "1.2" continuous records moves on to the last page's start.
void TstExport::startIsFirstSample()
{
    QFETCH(int, family);
    QFETCH(int, mode);
    QFETCH(int, pages);
    QFETCH(QString, version);
    QFETCH(int, rowOffset);
    QTemporaryDir tmp;
    Shape shape;
    shape.version = version;
    const Made m = makeRecord(tmp.path(), family, mode, pages, false, shape);
    QVERIFY2(m.error.isEmpty(), qPrintable(m.error));
    // Confirms the row's StarTime differs as set up before the exports are checked against kStart.
    QCOMPARE(m.source.record.StarTime, kStart.addSecs(rowOffset));

    const auto edf = exportRecord(m.source, tmp.path(), {});
    QVERIFY2(edf, qPrintable(edf ? QString() : edf.error().message));
    const EdfFile f = readEdf(edf->first());
    QVERIFY2(f.error.isEmpty(), qPrintable(f.error));
    QCOMPARE(f.startDate, QByteArray("12.03.11"));
    QCOMPARE(f.startTime, QByteArray("08.05.09"));
    QVERIFY(f.recording.startsWith("Startdate 12-MAR-2011 "));

    ExportOptions options;
    options.format = ExportFormat::Scp;
    const auto scp = exportRecord(m.source, tmp.path(), options);
    QVERIFY2(scp, qPrintable(scp ? QString() : scp.error().message));
    const ScpFile s = readScp(scp->first());
    QVERIFY2(s.error.isEmpty(), qPrintable(s.error));
    QCOMPARE(s.tags.at(25), QByteArray("\xDB\x07\x03\x0C", 4));
    QCOMPARE(s.tags.at(26), QByteArray("\x08\x05\x09", 3));
}

void TstExport::leadCodes_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("leadCode");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QList<int>>("scpIds");
    // Version 2.3 reads lead codes 0, 1, 2 as II, I, III and 3 as no lead, while 1.2 and 2.0 read
    // code 1 as V1 and 6 as V6; 2.21 code 0 and type B give a plain ECG label and SCP id 0.
    const QStringList ecg{QStringLiteral("ECG")};
    QTest::newRow("D 2.3 code 0: II") << 13 << 5 << "2.3" << 0 << QStringList{"ECG II"} << QList<int>{2};
    QTest::newRow("D 2.3 code 1: I") << 13 << 1 << "2.3" << 1 << QStringList{"ECG I"} << QList<int>{1};
    QTest::newRow("D 2.3 code 2: III") << 13 << 4 << "2.3" << 2 << QStringList{"ECG III"} << QList<int>{61};
    QTest::newRow("D 2.3 code 3: none") << 13 << 5 << "2.3" << 3 << ecg << QList<int>{0};
    QTest::newRow("D 1.2 code 1: V1") << 13 << 5 << "1.2" << 1 << QStringList{"ECG V1"} << QList<int>{3};
    QTest::newRow("D 2.0 code 6: V6") << 13 << 5 << "2.0" << 6 << QStringList{"ECG V6"} << QList<int>{8};
    QTest::newRow("D 2.21 code 0: V, no number") << 13 << 5 << "2.21" << 0 << ecg << QList<int>{0};
    QTest::newRow("B lead byte 3: not a lead") << 11 << 5 << QString() << 3 << ecg << QList<int>{0};
    // Three-lead records keep I, II and III whatever the lead byte says.
    QTest::newRow("D three-lead") << 13 << 3 << "2.3" << 1 << QStringList{"ECG I", "ECG II", "ECG III"}
                                  << QList<int>{1, 2, 61};
}

// A single-lead record names the lead its page header says was recorded.
void TstExport::leadCodes()
{
    QFETCH(int, family);
    QFETCH(int, mode);
    QFETCH(QString, version);
    QFETCH(int, leadCode);
    QFETCH(QStringList, labels);
    QFETCH(QList<int>, scpIds);
    QTemporaryDir tmp;
    Shape shape;
    shape.version = version;
    shape.leadCode = leadCode;
    const Made m = makeRecord(tmp.path(), family, mode, 1, false, shape);
    QVERIFY2(m.error.isEmpty(), qPrintable(m.error));
    const auto edf = exportRecord(m.source, tmp.path(), {});
    QVERIFY2(edf, qPrintable(edf ? QString() : edf.error().message));
    const EdfFile f = readEdf(edf->first());
    QVERIFY2(f.error.isEmpty(), qPrintable(f.error));
    QStringList got;
    // Only the first labels.size() signals are compared, leaving the annotation signal out.
    for (int i = 0; i < static_cast<int>(labels.size()); ++i)
        got << f.signalList.at(i).label;
    QCOMPARE(got, labels);
    ExportOptions options;
    options.format = ExportFormat::Scp;
    const auto scp = exportRecord(m.source, tmp.path(), options);
    QVERIFY2(scp, qPrintable(scp ? QString() : scp.error().message));
    const ScpFile s = readScp(scp->first());
    QVERIFY2(s.error.isEmpty(), qPrintable(s.error));
    QCOMPARE(s.leadIds, scpIds);
}

void TstExport::filterAndTransducer_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("filterMode");
    QTest::addColumn<bool>("spo2");
    QTest::addColumn<QString>("prefiltering");
    QTest::addColumn<QString>("transducer");
    // Type B filter modes 0 and 1 have a text; other modes and type D leave prefiltering blank.
    QTest::newRow("B normal filter") << 11 << 0 << false << "normal filter" << "ECG recorder type B";
    QTest::newRow("B enhanced filter") << 11 << 1 << false << "enhanced filter" << "ECG recorder type B";
    QTest::newRow("B unknown filter") << 11 << 7 << false << "" << "ECG recorder type B";
    QTest::newRow("D, no filter reported") << 13 << 0 << false << "" << "ECG recorder type D";
    QTest::newRow("D SpO2") << 13 << 0 << true << "" << "ECG recorder type D";
}

// The ECG signals carry the recorder family and the filter mode; the annotation signal keeps
// both fields blank as EDF+ asks.
void TstExport::filterAndTransducer()
{
    QFETCH(int, family);
    QFETCH(int, filterMode);
    QFETCH(bool, spo2);
    QFETCH(QString, prefiltering);
    QFETCH(QString, transducer);
    QTemporaryDir tmp;
    Shape shape;
    shape.filterMode = filterMode;
    const Made m = makeRecord(tmp.path(), family, 5, 1, spo2, shape);
    QVERIFY2(m.error.isEmpty(), qPrintable(m.error));
    const auto edf = exportRecord(m.source, tmp.path(), {});
    QVERIFY2(edf, qPrintable(edf ? QString() : edf.error().message));
    const EdfFile f = readEdf(edf->first());
    QVERIFY2(f.error.isEmpty(), qPrintable(f.error));
    // ECG plus annotations, and with SpO2 the two extra signals between them.
    QCOMPARE(f.signalList.size(), spo2 ? 4 : 2);
    QCOMPARE(f.signalList.first().prefiltering, prefiltering);
    QCOMPARE(f.signalList.first().transducer, transducer);
    // The SpO2 signal shares the transducer text but has no prefiltering.
    if (spo2) {
        QCOMPARE(f.signalList.at(1).transducer, transducer);
        QCOMPARE(f.signalList.at(1).prefiltering, QString());
    }
    QCOMPARE(f.signalList.last().transducer, QString());
    QCOMPARE(f.signalList.last().prefiltering, QString());
}

void TstExport::shiftOutsideFormatYears_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("shiftDays");
    QTest::addColumn<bool>("refused");
    // The record starts on 12 March 2011.
    const int to2084 = static_cast<int>(kStart.date().daysTo(QDate(2084, 12, 31)));
    const int to1985 = static_cast<int>(kStart.date().daysTo(QDate(1985, 1, 1)));
    QTest::newRow("EDF to 31 Dec 2084") << int(ExportFormat::Edf) << to2084 << false;
    QTest::newRow("EDF to 1 Jan 2085") << int(ExportFormat::Edf) << to2084 + 1 << true;
    QTest::newRow("EDF to 1 Jan 1985") << int(ExportFormat::Edf) << to1985 << false;
    QTest::newRow("EDF to 31 Dec 1984") << int(ExportFormat::Edf) << to1985 - 1 << true;
    // SCP is not held to the EDF year range.
    QTest::newRow("SCP to 2085") << int(ExportFormat::Scp) << to2084 + 1 << false;
}

// A shift that moves the start out of the years the format holds is refused before writing.
void TstExport::shiftOutsideFormatYears()
{
    QFETCH(int, format);
    QFETCH(int, shiftDays);
    QFETCH(bool, refused);
    QTemporaryDir tmp;
    const Made m = makeRecord(tmp.path(), 13, 5, 2, false);
    QVERIFY2(m.error.isEmpty(), qPrintable(m.error));
    const QString out = tmp.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    ExportOptions options;
    options.format = static_cast<ExportFormat>(format);
    options.shiftDays = shiftDays;
    // exportRecords reports a refusal in batch.failures with a reason rather than through an error
    // value.
    const ExportBatch batch = exportRecords({m.source}, out, options);
    QCOMPARE(!batch.ok(), refused);
    if (refused) {
        QVERIFY2(batch.failures.front().reason.contains(QLatin1String("1985 to 2084")),
                 qPrintable(batch.failures.front().reason));
        // A refused shift writes nothing.
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    } else {
        QCOMPARE(batch.written.size(), size_t(1));
    }
}

void TstExport::dicomClass_data()
{
    QTest::addColumn<double>("hz");
    QTest::addColumn<qint64>("samples");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QString>("sopClass"); // empty: refused
    // General ECG needs 200 to 1000 Hz and at most 16384 samples; other rates from 50 to 1000 Hz
    // or longer records fall to ambulatory, and below 50 Hz, above 1000 Hz or 13 channels at 150
    // Hz no class fits.
    const QString general = QString::fromLatin1(dicom::kGeneralEcgClassUid);
    const QString ambulatory = QString::fromLatin1(dicom::kAmbulatoryEcgClassUid);
    QTest::newRow("recorder 150 Hz, one page") << 150.0 << qint64(4500) << 1 << ambulatory;
    QTest::newRow("recorder 150 Hz, 24 h, 3 leads") << 150.0 << qint64(150 * 86400) << 3 << ambulatory;
    QTest::newRow("200 Hz, 10 s") << 200.0 << qint64(2000) << 3 << general;
    QTest::newRow("1000 Hz, 16384 samples") << 1000.0 << qint64(16384) << 12 << general;
    QTest::newRow("500 Hz, long") << 500.0 << qint64(16385) << 3 << ambulatory;
    QTest::newRow("199 Hz") << 199.0 << qint64(2000) << 1 << ambulatory;
    QTest::newRow("50 Hz") << 50.0 << qint64(2000) << 1 << ambulatory;
    QTest::newRow("49 Hz") << 49.0 << qint64(2000) << 1 << QString();
    QTest::newRow("1001 Hz") << 1001.0 << qint64(2000) << 1 << QString();
    QTest::newRow("150 Hz, 13 channels") << 150.0 << qint64(4500) << 13 << QString();
}

// The storage class follows the rate, length and channel ranges of each ECG waveform class.
void TstExport::dicomClass()
{
    QFETCH(double, hz);
    QFETCH(qint64, samples);
    QFETCH(int, channels);
    QFETCH(QString, sopClass);
    const dicom::WaveformClass c = dicom::waveformClassFor(hz, samples, channels);
    QCOMPARE(c.sopClassUid ? QString::fromLatin1(c.sopClassUid) : QString(), sopClass);
    // A refusal leaves sopClassUid null with a reason; an accepted class has an empty reason.
    QCOMPARE(c.reason.isEmpty(), !sopClass.isEmpty());
}

void TstExport::dicomRoundTrip_data()
{
    addRecordRows();
}

// Each record gives one waveform object that dciodvfy accepts, whose samples, leads, scale and
// annotations DCMTK reads back as the record holds them.
void TstExport::dicomRoundTrip()
{
    QFETCH(int, family);
    QFETCH(int, mode);
    QFETCH(int, pages);
    QFETCH(bool, spo2);
    QTemporaryDir tmp;
    Shape shape;
    // Lead code 1 makes the single-lead type D lead depend on the version, checked below.
    shape.leadCode = 1;
    const Made m = makeRecord(tmp.path(), family, mode, pages, spo2, shape);
    QVERIFY2(m.error.isEmpty(), qPrintable(m.error));
    ExportOptions options;
    options.format = ExportFormat::Dicom;
    const auto written = exportRecord(m.source, tmp.path(), options);
    QVERIFY2(written, qPrintable(written ? QString() : written.error().message));
    QCOMPARE(*written, QStringList{tmp.filePath(QStringLiteral("AB-12_20110312-3.dcm"))});
    // A missing tool also yields a message, so this check fails without it.
    const QStringList errors = dciodvfyErrors(written->first());
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));

    DcmFileFormat file;
    QVERIFY(file.loadFile(QFile::encodeName(written->first()).constData()).good());
    DcmDataset *ds = file.getDataset();
    QCOMPARE(dcmString(ds, DCM_SOPClassUID), QString::fromLatin1(dicom::kAmbulatoryEcgClassUid));
    QCOMPARE(dcmString(ds, DCM_Modality), QStringLiteral("ECG"));
    QCOMPARE(dcmString(ds, DCM_PatientName), QStringLiteral("Zhang Wei"));
    QCOMPARE(dcmString(ds, DCM_PatientID), QStringLiteral("AB-12"));
    QCOMPARE(dcmString(ds, DCM_PatientSex), QStringLiteral("M"));
    QCOMPARE(dcmString(ds, DCM_StudyDate), QStringLiteral("20110312"));
    QCOMPARE(dcmString(ds, DCM_StudyTime), QStringLiteral("080509"));
    QCOMPARE(dcmString(ds, DCM_AcquisitionDateTime), QStringLiteral("20110312080509"));
    QCOMPARE(dcmString(ds, DCM_ManufacturerModelName),
             QStringLiteral("ECG recorder type ") + (family == 11 ? QLatin1Char('B') : QLatin1Char('D')));

    DcmItem *group = nullptr;
    QVERIFY(ds->findAndGetSequenceItem(DCM_WaveformSequence, group, 0).good());
    const int leads = isThreeLeadMode(mode) ? 3 : 1;
    Uint16 channels = 0;
    Uint32 samples = 0;
    QVERIFY(group->findAndGetUint16(DCM_NumberOfWaveformChannels, channels).good());
    QVERIFY(group->findAndGetUint32(DCM_NumberOfWaveformSamples, samples).good());
    QCOMPARE(int(channels), leads);
    // The sample count is per channel, 4500 per page.
    QCOMPARE(qint64(samples), qint64(pages) * kSamplesPerPage);
    QCOMPARE(dcmString(group, DCM_SamplingFrequency).toDouble(), 150.0);
    // SS: signed 16-bit samples.
    QCOMPARE(dcmString(group, DCM_WaveformSampleInterpretation), QStringLiteral("SS"));
    Uint16 bits = 0;
    QVERIFY(group->findAndGetUint16(DCM_WaveformBitsAllocated, bits).good());
    QCOMPARE(int(bits), 16);

    // A type D single-lead page with lead code 1 recorded lead I ("2.x" limb list) or V1 ("1.2",
    // "2.0" chest list); type B does not say.
    QStringList expectedLeads;
    if (leads == 3)
        expectedLeads = {"2:1|MDC|Lead I", "2:2|MDC|Lead II", "2:61|MDC|Lead III"};
    else if (family == 11)
        expectedLeads = {"2:0|MDC|Lead, unspecified"};
    else
        expectedLeads = {"2:3|MDC|Lead V1"};
    for (int l = 0; l < leads; ++l) {
        DcmItem *channel = nullptr;
        QVERIFY(group->findAndGetSequenceItem(DCM_ChannelDefinitionSequence, channel, l).good());
        QCOMPARE(codeOf(channel, DCM_ChannelSourceSequence), expectedLeads.at(l));
        QCOMPARE(codeOf(channel, DCM_ChannelSensitivityUnitsSequence), QStringLiteral("uV|UCUM|microvolt"));
        // 10 uV per count with a zero baseline, the same scale as EDF.
        QCOMPARE(dcmString(channel, DCM_ChannelSensitivity).toDouble(), 10.0);
        QCOMPARE(dcmString(channel, DCM_ChannelBaseline).toDouble(), 0.0);
        QCOMPARE(dcmString(channel, DCM_ChannelSensitivityCorrectionFactor).toDouble(), 1.0);
    }
    const Uint16 *data = nullptr;
    unsigned long count = 0;
    QVERIFY(group->findAndGetUint16Array(DCM_WaveformData, data, &count).good());
    // Waveform data is interleaved, channel fastest, so sample i of channel l sits at i × leads +
    // l.
    QCOMPARE(qint64(count), qint64(samples) * leads);
    for (int l = 0; l < leads; ++l) {
        const std::vector<int> expected = leadValues(m.pages, l);
        std::vector<int> read;
        for (Uint32 i = 0; i < samples; ++i)
            read.push_back(static_cast<Sint16>(data[static_cast<size_t>(i) * leads + l]));
        QVERIFY2(read == expected, qPrintable(QStringLiteral("lead %1").arg(l)));
    }

    // Annotations: every R wave, and the class text of each classified beat, on all channels.
    const auto rWaves = marks(m.pages, kRWaveBit);
    std::map<QString, std::vector<qint64>> expected;
    const QString finding = family == 11 && leads == 1 ? QStringLiteral("Suspected tachycardia")
                                                       : QStringLiteral("Ventricular premature beat");
    for (size_t n = 0; n < rWaves.size(); ++n) {
        // DICOM sample positions are 1-based, hence the + 1.
        expected[QStringLiteral("R")].push_back(rWaves[n] + 1);
        if (defaultCode(static_cast<int>(n)) == 1)
            expected[finding].push_back(rWaves[n] + 1);
        else if (defaultCode(static_cast<int>(n)) == 255)
            expected[QStringLiteral("Cancelled-> ") + finding].push_back(rWaves[n] + 1);
    }
    std::map<QString, std::vector<qint64>> read;
    DcmItem *annotation = nullptr;
    for (int i = 0; ds->findAndGetSequenceItem(DCM_WaveformAnnotationSequence, annotation, i).good(); ++i) {
        const QString text = dcmString(annotation, DCM_UnformattedTextValue);
        // All annotations carry the same channel reference and the multipoint range type.
        QCOMPARE(dcmString(annotation, DCM_ReferencedWaveformChannels), QStringLiteral("1\\0"));
        QCOMPARE(dcmString(annotation, DCM_TemporalRangeType), QStringLiteral("MULTIPOINT"));
        const Uint32 *positions = nullptr;
        unsigned long n = 0;
        QVERIFY(annotation->findAndGetUint32Array(DCM_ReferencedSamplePositions, positions, &n).good());
        for (unsigned long j = 0; j < n; ++j)
            read[text].push_back(positions[j]);
    }
    // The maps compare each text's points in order, so a missing, extra or reordered point fails.
    QVERIFY(read == expected);
}

// A record with more R waves than one annotation's 16-bit value length holds: the points are
// spread over several annotations of the same text, every one read back.
void TstExport::dicomLongRecord()
{
    QTemporaryDir tmp;
    Shape shape;
    // Code 0 leaves only R annotations.
    shape.fixedCode = 0;
    // 450 pages give about 450 × 4500 / 113 ≈ 17920 R waves, more than the 16383 points of 4 bytes
    // that fit 65532 bytes.
    const Made m = makeRecord(tmp.path(), 13, 5, 450, false, shape);
    QVERIFY2(m.error.isEmpty(), qPrintable(m.error));
    ExportOptions options;
    options.format = ExportFormat::Dicom;
    const auto written = exportRecord(m.source, tmp.path(), options);
    QVERIFY2(written, qPrintable(written ? QString() : written.error().message));
    const QStringList errors = dciodvfyErrors(written->first());
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
    const auto rWaves = marks(m.pages, kRWaveBit);
    QVERIFY(rWaves.size() > 16383);
    DcmFileFormat file;
    QVERIFY(file.loadFile(QFile::encodeName(written->first()).constData()).good());
    std::vector<qint64> read;
    DcmItem *annotation = nullptr;
    int items = 0;
    for (; file.getDataset()->findAndGetSequenceItem(DCM_WaveformAnnotationSequence, annotation, items).good(); ++items) {
        QCOMPARE(dcmString(annotation, DCM_UnformattedTextValue), QStringLiteral("R"));
        const Uint32 *positions = nullptr;
        unsigned long n = 0;
        QVERIFY(annotation->findAndGetUint32Array(DCM_ReferencedSamplePositions, positions, &n).good());
        // Each annotation's points must fit a 16-bit value length, 4 bytes each.
        QVERIFY(n * 4 <= 65534);
        for (unsigned long j = 0; j < n; ++j)
            read.push_back(static_cast<qint64>(positions[j]) - 1);
    }
    QVERIFY(items >= 2);
    // Joined in item order the points must equal every R wave, so the split keeps their order and
    // drops none.
    QVERIFY(read == rWaves);
}

// UIDs: under the root, stable for a record and its options, distinct between records and
// between an export and its anonymised form.
void TstExport::dicomUids()
{
    QTemporaryDir tmp;
    Made m = makeRecord(tmp.path(), 13, 5, 2, false);
    QVERIFY2(m.error.isEmpty(), qPrintable(m.error));
    ExportOptions options;
    options.format = ExportFormat::Dicom;
    // Each export gets a fresh directory named from the clock and a random number, so files of
    // earlier calls never meet.
    auto uidsOf = [&](const ExportSource &source, const ExportOptions &o) {
        QStringList uids;
        const QString dir = tmp.filePath(QString::number(QDateTime::currentMSecsSinceEpoch()) +
                                         QString::number(QRandomGenerator::global()->generate()));
        QDir().mkpath(dir);
        const auto written = exportRecord(source, dir, o);
        // A failed export returns its message as the only entry, which the size and equality
        // checks then catch.
        if (!written)
            return QStringList{written.error().message};
        DcmFileFormat file;
        file.loadFile(QFile::encodeName(written->first()).constData());
        for (const DcmTagKey &key : {DCM_StudyInstanceUID, DCM_SeriesInstanceUID, DCM_SOPInstanceUID})
            uids << dcmString(file.getDataset(), key);
        return uids;
    };
    const QStringList first = uidsOf(m.source, options);
    QCOMPARE(first.size(), 3);
    // Each UID must read 2.25. then a decimal number with no leading zero, at most 64 characters
    // long.
    static const QRegularExpression form(QStringLiteral("^2\\.25\\.[1-9][0-9]*$"));
    for (const QString &uid : first) {
        QVERIFY2(form.match(uid).hasMatch(), qPrintable(uid));
        QVERIFY(uid.size() <= 64);
    }
    // Study, series and instance UIDs all differ.
    QCOMPARE(QSet<QString>(first.cbegin(), first.cend()).size(), 3);
    // Exporting the same record with the same options again gives the same UIDs.
    QCOMPARE(uidsOf(m.source, options), first);

    ExportSource other = m.source;
    // Another CureNo and file name must change all three UIDs.
    other.record.CureNo = 4;
    other.record.TFileName = QStringLiteral("20110312-4");
    const QStringList second = uidsOf(other, options);
    for (int i = 0; i < 3; ++i)
        QVERIFY(second.at(i) != first.at(i));
    ExportOptions anonymised = options;
    anonymised.anonymise = true;
    const QStringList hidden = uidsOf(m.source, anonymised);
    for (int i = 0; i < 3; ++i)
        QVERIFY(hidden.at(i) != first.at(i));
    QCOMPARE(uidsOf(m.source, anonymised), hidden);
}

void TstExport::dicomAnonymised()
{
    QTemporaryDir tmp;
    const Made m = makeRecord(tmp.path(), 13, 5, 1, false);
    QVERIFY2(m.error.isEmpty(), qPrintable(m.error));
    ExportOptions options;
    options.format = ExportFormat::Dicom;
    options.anonymise = true;
    options.pseudonym = QStringLiteral("CASE-7");
    options.shiftDays = -400;
    const auto written = exportRecord(m.source, tmp.path(), options);
    QVERIFY2(written, qPrintable(written ? QString() : written.error().message));
    QCOMPARE(QFileInfo(written->first()).fileName(), QStringLiteral("CASE-7_3.dcm"));
    const QByteArray bytes = allBytes(*written);
    // Neither the name parts nor the id may appear anywhere in the file's bytes.
    for (const QByteArray &identifying : {QByteArray("Zhang"), QByteArray("Wei"), QByteArray("AB-12")})
        QVERIFY2(!bytes.contains(identifying), identifying.constData());
    QVERIFY(dciodvfyErrors(written->first()).isEmpty());
    DcmFileFormat file;
    QVERIFY(file.loadFile(QFile::encodeName(written->first()).constData()).good());
    QCOMPARE(dcmString(file.getDataset(), DCM_PatientID), QStringLiteral("CASE-7"));
    // The study date moves 400 days back.
    QCOMPARE(dcmString(file.getDataset(), DCM_StudyDate), kStart.date().addDays(-400).toString("yyyyMMdd"));
}

// A report PDF becomes an Encapsulated PDF object in the record's study.
void TstExport::dicomEncapsulatedPdf()
{
    QTemporaryDir tmp;
    const Made m = makeRecord(tmp.path(), 13, 5, 1, false);
    QVERIFY2(m.error.isEmpty(), qPrintable(m.error));
    // A minimal PDF; only its bytes are compared.
    const QByteArray pdf = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
    const QString target = tmp.filePath(QStringLiteral("report.dcm"));
    const auto written = dicom::writeEncapsulatedPdf(m.source, pdf, QStringLiteral("ECG report"), target, {});
    QVERIFY2(written, qPrintable(written ? QString() : written.error().message));
    const QStringList errors = dciodvfyErrors(target);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
    DcmFileFormat file;
    QVERIFY(file.loadFile(QFile::encodeName(target).constData()).good());
    DcmDataset *ds = file.getDataset();
    QCOMPARE(dcmString(ds, DCM_SOPClassUID), QString::fromLatin1(dicom::kEncapsulatedPdfClassUid));
    // The study UID must equal the one recordUid gives for the same source and default options,
    // placing the report in the record's study.
    QCOMPARE(dcmString(ds, DCM_StudyInstanceUID), QString::fromLatin1(dicom::recordUid(m.source, {}, "study")));
    QCOMPARE(dcmString(ds, DCM_MIMETypeOfEncapsulatedDocument), QStringLiteral("application/pdf"));
    const Uint8 *bytes = nullptr;
    unsigned long count = 0;
    QVERIFY(ds->findAndGetUint8Array(DCM_EncapsulatedDocument, bytes, &count).good());
    // Only the PDF's own length is compared, since DICOM pads an odd-length value to even length.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(bytes), static_cast<qsizetype>(pdf.size())), pdf);
}

// Runs the tests with a non-GUI application object.
QTEST_GUILESS_MAIN(TstExport)
#include "tst_export.moc"
