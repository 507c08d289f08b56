// EDF+ and SCP-ECG exports of records of every family and mode, read back field by field and
// sample by sample against the page blocks they came from.
#include "common/lebytes.h"
#include "export/edfwriter.h"
#include "export/exportreaders.h"
#include "export/recordexport.h"
#include "export/scpwriter.h"
#include "import/pageblock.h"
#include "import/recordfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>

using namespace mirvale;
using namespace exporttest;

namespace {

const QDateTime kStart(QDate(2011, 3, 12), QTime(8, 5, 9));

struct Made
{
    ExportSource source;
    std::vector<PageBlock> pages;
    QString error;
};

// A record file of `pageCount` pages with a made-up ECG: R marks every 113 samples on lead I,
// every fourth beat flagged; marks on lead II that an export must drop with the value bits.
Made makeRecord(const QString &dir, int family, int mode, int pageCount, bool spo2)
{
    Made m;
    const bool threeLead = isThreeLeadMode(mode);
    const int stride = threeLead ? 3 : 1;
    const QString path = dir + QStringLiteral("/20110312-3.dat");
    QFile::remove(path);
    int beat = 0;
    for (int k = 0; k < pageCount; ++k) {
        PageBlock page = PageBlock::forMode(mode);
        page.header.setDateTime(kStart.addSecs(30 * k));
        page.header.heartRate = static_cast<quint8>(60 + k);
        page.header.family = static_cast<quint8>(family);
        page.header.mode = static_cast<quint8>(mode);
        page.header.spo2Flag = spo2 ? 1 : 0;
        for (int s = 0; s < 30; ++s) {
            page.header.spo2[static_cast<size_t>(s)] = static_cast<quint8>(spo2 ? 95 - s % 4 : 0);
            page.header.pulseRate[static_cast<size_t>(s)] = static_cast<quint8>(spo2 ? 70 + s : 0);
        }
        for (int i = 0; i < kSamplesPerPage; ++i) {
            const qint64 n = static_cast<qint64>(k) * kSamplesPerPage + i;
            for (int l = 0; l < stride; ++l) {
                int value = 512 + static_cast<int>(std::lround(400 * std::sin(0.013 * n + l))) +
                            static_cast<int>((n * 7 + l) % 23);
                value = std::clamp(value, 0, 1023);
                auto word = static_cast<quint16>(value);
                if (l == 0 && n % 113 == 7) {
                    word |= kRWaveBit;
                    if (beat++ % 4 == 3)
                        word |= kFlaggedBit;
                }
                if (l == 1 && n % 97 == 5)
                    word |= kRWaveBit | kFlaggedBit;
                le::put16(page.samples, 2 * (static_cast<qint64>(i) * stride + l), word);
            }
        }
        QString error;
        if (!recordfile::appendBlock(path, encodePageBlock(page), blockSizeForMode(mode), &error))
            m.error = error;
        m.pages.push_back(page);
    }
    CureRow &r = m.source.record;
    r.CureNo = 3;
    r.IndexNo = 1;
    r.StarTime = kStart;
    r.CLTime = 30 * pageCount;
    r.Mode = mode;
    r.JH_reNo = 2;
    r.JH_re = QStringLiteral("Sinus tachycardia");
    r.Hr = 60;
    r.TFileName = QStringLiteral("20110312-3");
    r.DeviceType = family;
    if (family == kFamilyTypeD) {
        r.VersionType = spo2 ? QStringLiteral("2.0") : QStringLiteral("1.2");
        r.Spo2Idx = spo2 ? 1 : 0;
    }
    m.source.recordFile = path;
    m.source.patient = {QStringLiteral("AB-12"), QStringLiteral("Zhang Wei"), 2, 45.0};
    return m;
}

int word(const PageBlock &page, int sample, int lead)
{
    const int stride = page.samples.size() == kThreeLeadSampleBytes ? 3 : 1;
    return page.sampleWord(sample * stride + lead);
}

// The stored value of every sample of a lead, baseline removed, all pages joined.
std::vector<int> leadValues(const std::vector<PageBlock> &pages, int lead, int firstPage = 0, int count = -1)
{
    std::vector<int> out;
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

} // namespace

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
};

void TstExport::onsetText_data()
{
    QTest::addColumn<qint64>("sample");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("start") << qint64(0) << QByteArray("+0");
    QTest::newRow("one sample") << qint64(1) << QByteArray("+0.0067");
    QTest::newRow("half second") << qint64(75) << QByteArray("+0.5");
    QTest::newRow("one second") << qint64(150) << QByteArray("+1");
    QTest::newRow("end of a page") << qint64(4499) << QByteArray("+29.9933");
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
    const auto written = exportRecord(m.source, out, {}, [&](int done, int total) {
        lastDone = done;
        return total == pages;
    });
    QVERIFY2(written, qPrintable(written ? QString() : written.error().message));
    QCOMPARE(lastDone, pages);
    QCOMPARE(*written, QStringList{QDir(out).filePath(QStringLiteral("AB-12_20110312-3.edf"))});

    const EdfFile f = readEdf(written->first());
    QVERIFY2(f.error.isEmpty(), qPrintable(f.error));
    QVERIFY(f.headerIsPrintableAscii);
    QVERIFY(f.reserved.startsWith("EDF+C "));
    QCOMPARE(f.patient.trimmed(), QByteArray("AB-12 M X Zhang_Wei"));
    const QByteArray equipment = family == 11 ? "Mirvale_type_B" : spo2 ? "Mirvale_type_D_2.0" : "Mirvale_type_D_1.2";
    QCOMPARE(f.recording.trimmed(), "Startdate 12-MAR-2011 X X " + equipment);
    QCOMPARE(f.startDate, QByteArray("12.03.11"));
    QCOMPARE(f.startTime, QByteArray("08.05.09"));
    QCOMPARE(f.records, pages * 30);
    QCOMPARE(f.recordSeconds, 1.0);
    const int leads = isThreeLeadMode(mode) ? 3 : 1;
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
        QVERIFY(f.samples[static_cast<size_t>(l)] == leadValues(m.pages, l));
    }
    if (spo2) {
        QCOMPARE(f.signalList.at(leads).label, QStringLiteral("SaO2"));
        QCOMPARE(f.signalList.at(leads + 1).label, QStringLiteral("Pulse"));
        for (int r = 0; r < f.records; ++r) {
            const PageHeader &h = m.pages[static_cast<size_t>(r / 30)].header;
            QCOMPARE(f.samples[static_cast<size_t>(leads)][static_cast<size_t>(r)], int(h.spo2[r % 30]));
            QCOMPARE(f.samples[static_cast<size_t>(leads + 1)][static_cast<size_t>(r)], int(h.pulseRate[r % 30]));
        }
    }
    QCOMPARE(f.signalList.last().label, QStringLiteral("EDF Annotations"));
    QCOMPARE(f.recordOnsets.size(), f.records);
    for (int r = 0; r < f.records; ++r)
        QCOMPARE(f.recordOnsets.at(r), double(r));
    const auto rWaves = marks(m.pages, kRWaveBit);
    const auto flagged = marks(m.pages, kRWaveBit | kFlaggedBit);
    QVERIFY(!rWaves.empty() && !flagged.empty());
    QCOMPARE(annotationSamples(f, QStringLiteral("R")), rWaves);
    QCOMPARE(annotationSamples(f, QStringLiteral("Flagged beat")), flagged);
    QCOMPARE(f.annotations.size(), static_cast<int>(rWaves.size() + flagged.size()));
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
    QCOMPARE(int(f.pointers.size()), 12);
    QCOMPARE(f.pointers.at(0).second, 7u);
    QList<int> present;
    for (const auto &[id, s] : f.sections) {
        present << id;
        QVERIFY2(s.crcOk, qPrintable(QStringLiteral("section %1").arg(id)));
        QCOMPARE(s.length % 2, 0u);
    }
    QCOMPARE(present, (QList<int>{0, 1, 3, 6, 7, 8}));

    QCOMPARE(f.tags.at(0), QByteArray("Zhang Wei", 10));
    QCOMPARE(f.tags.at(2), QByteArray("AB-12", 6));
    QCOMPARE(f.tags.at(8), QByteArray(1, '\x01')); // male
    QCOMPARE(f.tags.at(25), QByteArray("\xDB\x07\x03\x0C", 4));
    QCOMPARE(f.tags.at(26), QByteArray("\x08\x05\x09", 3));
    QVERIFY(f.tags.count(14) && f.tags.at(14).size() >= 36);
    QVERIFY(f.tags.count(255));

    const int leads = isThreeLeadMode(mode) ? 3 : 1;
    QCOMPARE(f.leads, leads);
    const QList<int> leadIds = leads == 1 ? QList<int>{0} : QList<int>{1, 2, 61};
    QCOMPARE(f.leadIds, leadIds);
    for (int l = 0; l < leads; ++l) {
        QCOMPARE(f.leadEnds.at(l), quint32(pages * 4500));
        QVERIFY(f.samples[static_cast<size_t>(l)] == leadValues(m.pages, l));
    }
    QCOMPARE(f.avmNanovolts, 10000);
    QCOMPARE(f.sampleIntervalUs, 6667);

    // Section 7: average RR interval and ventricular rate from the first page's heart rate.
    const QByteArray &s7 = f.sections.at(7).bytes;
    QCOMPARE(int(le::u16(s7, 18)), 1000); // 60 bpm
    QCOMPARE(int(le::u16(s7, 16 + 6 + 16 + 2)), 60);
    // Section 8: the result as one statement.
    const QByteArray &s8 = f.sections.at(8).bytes;
    QCOMPARE(int(le::u8(s8, 16 + 8)), 1);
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
    QCOMPARE(written->size(), 3); // 7 + 7 + 2 pages
    const int counts[] = {7, 7, 2};
    for (int part = 0; part < 3; ++part) {
        QCOMPARE(QFileInfo(written->at(part)).fileName(),
                 QStringLiteral("AB-12_20110312-3_part%1.scp").arg(part + 1, 3, 10, QLatin1Char('0')));
        const ScpFile f = readScp(written->at(part));
        QVERIFY(f.error.isEmpty() && f.fileCrcOk);
        for (const auto &s : f.sections)
            QVERIFY(s.second.crcOk);
        QVERIFY(f.samples[0] == leadValues(m.pages, 0, 7 * part, counts[part]));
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
    for (const QByteArray &identifying :
         {QByteArray("Zhang"), QByteArray("Wei"), QByteArray("AB-12"), QByteArray("AB_12"), QByteArray("ab-12")})
        QVERIFY2(!bytes.contains(identifying), identifying.constData());
    if (!pseudonym.isEmpty())
        QVERIFY(bytes.contains(pseudonym.toLatin1()));
    if (options.format == ExportFormat::Edf) {
        const EdfFile f = readEdf(written->first());
        QVERIFY(f.error.isEmpty());
        const QDate shifted = kStart.date().addDays(shiftDays);
        QCOMPARE(f.startDate, shifted.toString(QStringLiteral("dd.MM.yy")).toLatin1());
        QCOMPARE(f.patient.trimmed(), (pseudonym.isEmpty() ? QByteArray("X") : pseudonym.toLatin1()) + " M X X");
    }
}

void TstExport::failuresLeaveNoFile_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("message");
    for (const int format : {int(ExportFormat::Edf), int(ExportFormat::Scp)}) {
        const QString f = format == int(ExportFormat::Edf) ? QStringLiteral("EDF ") : QStringLiteral("SCP ");
        QTest::newRow(qPrintable(f + "missing record file")) << "missing" << format << "the record file is missing";
        QTest::newRow(qPrintable(f + "short record file")) << "short" << format << "shorter than one page block";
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
        options.pseudonym = QStringLiteral("../x");
    }
    const auto written = exportRecord(m.source, out, options, progress);
    QVERIFY(!written);
    QVERIFY2(written.error().message.contains(message), qPrintable(written.error().message));
    const QString checked = tmp.filePath(QStringLiteral("out"));
    QCOMPARE(QDir(checked).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

QTEST_GUILESS_MAIN(TstExport)
#include "tst_export.moc"
