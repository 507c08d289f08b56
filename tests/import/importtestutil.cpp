/*
 * Works out, from the content the storage generator recorded for each file, the page blocks and
 * record table entries the import reader should produce, and compares actual results with them
 * field by field using QCOMPARE. expectedPages maps a file's form to a page mode for its reader
 * kind, then fills a header, samples and beat results. For type B it also updates the record-type
 * flag held in ExpectedRun, so one ExpectedRun must be passed through the files in order.
 * expectedRecordPages joins a record's files and expectedEntry summarises the first page. The
 * other helpers set up a temporary workspace, read pages back, write or rebuild files and flip
 * single bytes to break a CRC.
 */
#include "importtestutil.h"

#include "common/datetimes.h"
#include "common/lebytes.h"
#include "import/recordfile.h"
#include "storagegen/scpbuilder.h"

#include <QDir>
#include <QFile>
#include <QtTest>
#include <algorithm>

using namespace mirvale;

namespace importtest {
namespace {

// Copies each byte of the array into a QByteArray, so fixed arrays can be compared with QCOMPARE.
template <size_t N> QByteArray bytesOf(const std::array<quint8, N> &a)
{
    QByteArray out;
    for (quint8 v : a)
        out.append(static_cast<char>(v));
    return out;
}

// Fills the array from b, padding with zeros and dropping bytes past N; with N = 4 and b of two
// bytes the result is {b0, b1, 0, 0}.
template <size_t N> void setBytes(std::array<quint8, N> &a, const QByteArray &b)
{
    for (size_t i = 0; i < N; ++i)
        a[i] = i < static_cast<size_t>(b.size()) ? static_cast<quint8>(b.at(static_cast<qsizetype>(i))) : 0;
}

// Sums the six values and rounds the average with roundHalfEven; a sum of 375 gives 62.5, where
// the tie rule decides.
quint8 mean(const std::array<quint8, 6> &trend)
{
    int sum = 0;
    for (quint8 v : trend)
        sum += v;
    return static_cast<quint8>(roundHalfEven(sum / 6.0));
}

// Type B knows forms 0 and 1 (modes 1 and 5), type D forms 0, 2 and 4 (modes 1, 3 and 5); any
// other form gives 0, which expectedPages turns into no page.
int modeOf(ReaderKind kind, quint8 form)
{
    if (kind == ReaderKind::TypeB)
        return form == 0 ? 1 : form == 1 ? 5 : 0;
    return form == 0 ? 1 : form == 2 ? 3 : form == 4 ? 5 : 0;
}

// Moves the header time on by 30 seconds per step after madeValid, with negative steps counting as
// zero; steps = 2 adds 60 s.
void advance(PageHeader &h, int steps)
{
    QDateTime t = madeValid(h.rawDateTime());
    t = t.addSecs(30LL * std::max(0, steps));
    h.setDateTime(t);
}

// Takes six trend values from index first, keeping each low byte, and sets the heart rate to their
// mean; first = 6 gives the second page's values 6 to 11.
void setTrendD(PageHeader &h, const storagegen::ScpContent &c, int first)
{
    for (int i = 0; i < 6; ++i)
        h.trend[static_cast<size_t>(i)] = static_cast<quint8>(c.trendD[static_cast<size_t>(first + i)] & 0xFF);
    h.heartRate = mean(h.trend);
}

// The flag is always copied, but the 30 SpO2 and pulse values only when it is 1; first = 30
// selects the second page's values.
void setSpo2(PageHeader &h, const storagegen::ScpContent &c, int first)
{
    h.spo2Flag = c.spo2Flag;
    if (c.spo2Flag != 1)
        return;
    for (int i = 0; i < 30; ++i) {
        h.spo2[static_cast<size_t>(i)] = static_cast<quint8>(c.spo2[static_cast<size_t>(first + i)] & 0xFF);
        h.pulseRate[static_cast<size_t>(i)] = static_cast<quint8>(c.pulseRate[static_cast<size_t>(first + i)] & 0xFF);
    }
}

// Copies at most the page's sample area size from byte from; a shorter source leaves the rest of
// samples as it was.
void setSamples(PageBlock &p, const QByteArray &words, qsizetype from)
{
    const QByteArray part = words.mid(from, p.samples.size());
    std::copy(part.cbegin(), part.cend(), p.samples.begin());
}

// Pads with zeros or cuts to kBeatResultAreaSize, so the slice always fills the whole beat result
// area.
QByteArray wordsBytes(const QByteArray &beats, qsizetype from, qsizetype length)
{
    QByteArray out = beats.mid(from, length);
    out.resize(kBeatResultAreaSize, '\0');
    return out;
}

} // namespace

// The program and storage directories sit below the QTemporaryDir and are removed with it.
Workspace::Workspace()
{
    dir = ProgramDir(temp.filePath(QStringLiteral("program")));
    storageRoot = temp.filePath(QStringLiteral("storage"));
    QDir().mkpath(dir.tmpda());
    QDir().mkpath(dir.temp());
    QDir().mkpath(storageRoot);
}

// Keeps the low 12 bits, divides by 4 with half-even rounding, caps at 1023 and keeps bits 14 and
// 15; raw 0x8ABC gives 2748 / 4 = 687, so 0x82AF.
quint16 expectedTypeBWord(quint16 raw)
{
    const int v = raw & 0x0FFF;
    const int r = std::min<int>(static_cast<int>(roundHalfEven(v / 4.0)), 1023);
    return static_cast<quint16>(r | (raw & 0xC000));
}

// Any type D version not starting "1.2", including an empty one, counts as the SpO2 kind.
ReaderKind kindOf(const GeneratedStorage &storage)
{
    if (storage.family == RecordFamily::TypeB)
        return ReaderKind::TypeB;
    return storage.version.left(3) == QLatin1String("1.2") ? ReaderKind::TypeD12 : ReaderKind::TypeDSpO2;
}

std::vector<PageBlock> expectedPages(const GeneratedStorage &storage, const ManifestRecord &, const ManifestFile &file,
                                     ExpectedRun &run)
{
    const storagegen::ScpContent &c = file.content;
    const ReaderKind kind = kindOf(storage);
    // An unrecognised form yields no page at all.
    const int mode = modeOf(kind, c.form);
    if (mode == 0)
        return {};
    PageBlock p = PageBlock::forMode(mode);
    PageHeader &h = p.header;
    h.mode = static_cast<quint8>(mode);
    h.setDateTime(c.dateTime);
    // dataLength is the byte size of the raw sample data, not of the stored sample area.
    h.dataLength = static_cast<quint16>(c.sampleData.size());

    if (kind == ReaderKind::TypeB) {
        h.heartRate = static_cast<quint8>(c.heartRate & 0xFF);
        h.resultCode = c.resultCode;
        h.leadCode = mode == 1 ? 0 : c.resultCode;
        h.family = 11;
        h.filterMode = c.filterMode;
        for (size_t i = 0; i < 17; ++i) {
            h.measurements[2 * i] = static_cast<quint8>(c.statistics[i] & 0xFF);
            h.measurements[2 * i + 1] = static_cast<quint8>(c.statistics[i] >> 8);
        }
        if (mode == 5) {
            for (size_t i = 0; i < 6; ++i)
                h.trend[i] = c.trendB[i];
            h.heartRate = mean(h.trend);
        }
        // A mode 1 file sets the flag from liveRequest and consumes the request; result code 28 on
        // another mode sets it to 1; otherwise the previous file's value carries on.
        if (mode == 1) {
            run.recordTypeFlag = run.liveRequest ? 1 : 0;
            run.liveRequest = false;
        } else if (c.resultCode == 28) {
            run.recordTypeFlag = 1;
        }
        h.recordType = run.recordTypeFlag;
        // At most 4500 words (9000 bytes) are converted, each stored little-endian at byte 2i.
        const int words = std::min<int>(static_cast<int>(c.sampleData.size() / 2), 4500);
        for (int i = 0; i < words; ++i)
            le::put16(p.samples, 2 * i, expectedTypeBWord(le::u16(c.sampleData, 2 * i)));
        setBytes(p.beatResults, wordsBytes(c.beatResults, 0, kBeatResultAreaSize));
        return {p};
    }

    setBytes(h.identification, c.identification);
    h.setVersionText(storage.version);
    // The result code is capped at 16.
    h.resultCode = std::min<quint8>(c.resultCode, 16);
    h.leadCode = c.leadCode;
    h.family = 13;
    for (size_t i = 0; i < 21; ++i) {
        h.measurements[2 * i] = static_cast<quint8>(c.measurements[i] & 0xFF);
        h.measurements[2 * i + 1] = static_cast<quint8>(c.measurements[i] >> 8);
    }
    if (mode == 1)
        h.heartRate = static_cast<quint8>(c.heartRate & 0xFF);
    // TypeD12 in any mode, or SpO2 in modes 1 and 3, gives one page; mode 1 keeps the content's
    // heart rate and gets no trend.
    if (kind == ReaderKind::TypeD12 || mode != 5) {
        if (mode != 1)
            setTrendD(h, c, 0);
        if (kind == ReaderKind::TypeDSpO2 && mode == 3) {
            setSpo2(h, c, 0);
            // An SpO2 mode 3 page is dated pageSequence - 1 steps on; page 3 is 60 s later.
            advance(h, c.pageSequence - 1);
        }
        setSamples(p, file.words, 0);
        setBytes(p.beatResults, wordsBytes(c.beatResults, 0, kBeatResultAreaSize));
        return {p};
    }

    // The SpO2 recorder's continuous file: one or two pages.
    const int n = c.pageSequence;
    // Two pages only when the sequence number is even and the words exceed 9000 bytes; the second
    // page's samples start at byte 9000.
    const bool two = n % 2 == 0 && file.words.size() > 9000;
    // Counts first-page words with bit 15 set; each takes 4 bytes of beat results, so the second
    // page's share starts at 4 * marks.
    int marks = 0;
    for (int i = 0; i < 4500 && 2 * i < file.words.size(); ++i)
        if (le::u16(file.words, 2 * i) & 0x8000)
            ++marks;
    // Copied before the first page's trend, SpO2 and samples are filled, so the second page starts
    // from the shared base header.
    PageBlock second = p;
    setTrendD(h, c, 0);
    setSpo2(h, c, 0);
    setSamples(p, file.words, 0);
    setBytes(p.beatResults, wordsBytes(c.beatResults, 0, std::min(4 * marks, kBeatResultAreaSize)));
    // Odd n moves the first page n - 1 steps and even n moves it n - 2; with n = 4 the pages get
    // +60 s and +90 s.
    advance(h, (n % 2 == 0 ? n - 1 : n) - 1);
    if (!two)
        return {p};
    setTrendD(second.header, c, 6);
    setSpo2(second.header, c, 30);
    setSamples(second, file.words, 9000);
    setBytes(second.beatResults, wordsBytes(c.beatResults, 4 * marks, kBeatResultAreaSize));
    advance(second.header, n - 1);
    return {p, second};
}

// A file whose first page has mode 1 or 4 discards the pages gathered so far, and files giving no
// page are skipped without clearing.
std::vector<PageBlock> expectedRecordPages(const GeneratedStorage &storage, const ManifestRecord &record,
                                           ExpectedRun &run)
{
    std::vector<PageBlock> pages;
    for (const ManifestFile &file : record.files) {
        const std::vector<PageBlock> fromFile = expectedPages(storage, record, file, run);
        if (fromFile.empty())
            continue;
        const int mode = fromFile.front().header.mode;
        if (mode == 1 || mode == 4)
            pages.clear();
        pages.insert(pages.end(), fromFile.begin(), fromFile.end());
    }
    return pages;
}

// The record number is always set; with no pages the other fields keep their defaults and hasData
// stays unset.
RecordTableEntry expectedEntry(const GeneratedStorage &storage, const ManifestRecord &record,
                               const std::vector<PageBlock> &pages)
{
    RecordTableEntry e;
    e.number = record.number;
    if (pages.empty())
        return e;
    const PageHeader &h = pages.front().header;
    const ReaderKind kind = kindOf(storage);
    e.mode = h.mode;
    e.hasData = true;
    e.pageCount = static_cast<int>(pages.size());
    const bool continuous = e.mode == 3 || e.mode == 5;
    // Modes 3 and 5 last 30 s per page; a 3-page record lasts 90 s, other modes 30 s.
    e.lengthSeconds = continuous ? 30 * e.pageCount : 30;
    e.start = madeValid(h.rawDateTime());
    // TypeD12 continuous records start at the last page's time: three pages move the start on by
    // 60 s.
    if (kind == ReaderKind::TypeD12 && continuous)
        e.start = e.start.addSecs(30LL * (e.pageCount - 1));
    e.resultCode = std::min<int>(h.resultCode, 16);
    e.heartRate = h.heartRate;
    e.identification = bytesOf(h.identification);
    if (kind == ReaderKind::TypeB) {
        e.family = h.family;
        e.recordType = h.recordType;
        e.filterMode = h.filterMode;
    } else {
        e.family = 13;
        e.version = storage.version;
        e.spo2Flag = kind == ReaderKind::TypeDSpO2 ? h.spo2Flag : 0;
    }
    return e;
}

// QCOMPARE returns from this function at the first mismatch, so later fields go unchecked.
void compareHeader(const PageHeader &a, const PageHeader &e)
{
    QCOMPARE(a.year, e.year);
    QCOMPARE(a.month, e.month);
    QCOMPARE(a.day, e.day);
    QCOMPARE(a.hour, e.hour);
    QCOMPARE(a.minute, e.minute);
    QCOMPARE(a.second, e.second);
    QCOMPARE(a.heartRate, e.heartRate);
    QCOMPARE(a.resultCode, e.resultCode);
    QCOMPARE(a.leadCode, e.leadCode);
    QCOMPARE(a.dataLength, e.dataLength);
    QCOMPARE(a.family, e.family);
    QCOMPARE(a.recordType, e.recordType);
    QCOMPARE(a.filterMode, e.filterMode);
    QCOMPARE(bytesOf(a.measurements), bytesOf(e.measurements));
    QCOMPARE(bytesOf(a.identification), bytesOf(e.identification));
    QCOMPARE(bytesOf(a.trend), bytesOf(e.trend));
    QCOMPARE(a.spo2Flag, e.spo2Flag);
    QCOMPARE(bytesOf(a.spo2), bytesOf(e.spo2));
    QCOMPARE(bytesOf(a.pulseRate), bytesOf(e.pulseRate));
    QCOMPARE(bytesOf(a.version), bytesOf(e.version));
    QCOMPARE(a.mode, e.mode);
}

// Skips the body after a header mismatch and walks the words only when the sample bytes differ, so
// the failure names the first differing word.
void comparePage(const PageBlock &a, const PageBlock &e)
{
    compareHeader(a.header, e.header);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(a.samples.size(), e.samples.size());
    if (a.samples != e.samples) {
        for (int i = 0; i < a.sampleWordCount(); ++i)
            QCOMPARE(a.sampleWord(i), e.sampleWord(i));
    }
    QCOMPARE(bytesOf(a.beatResults), bytesOf(e.beatResults));
    // And the whole block, byte for byte.
    QCOMPARE(encodePageBlock(a), encodePageBlock(e));
}

void compareEntry(const RecordTableEntry &a, const RecordTableEntry &e)
{
    QCOMPARE(a.number, e.number);
    QCOMPARE(a.mode, e.mode);
    QCOMPARE(a.identification, e.identification);
    QCOMPARE(a.start, e.start);
    QCOMPARE(a.lengthSeconds, e.lengthSeconds);
    QCOMPARE(a.resultCode, e.resultCode);
    QCOMPARE(a.heartRate, e.heartRate);
    QCOMPARE(a.family, e.family);
    QCOMPARE(a.recordType, e.recordType);
    QCOMPARE(a.filterMode, e.filterMode);
    QCOMPARE(a.version, e.version);
    QCOMPARE(a.spo2Flag, e.spo2Flag);
    QCOMPARE(a.pageCount, e.pageCount);
    QCOMPARE(a.hasData, e.hasData);
}

// Stops at the first page that fails to read, so it can return fewer than the counted pages.
std::vector<PageBlock> readAllPages(const QString &path, int mode)
{
    std::vector<PageBlock> pages;
    const int count = recordfile::pageCount(path, blockSizeForMode(mode));
    for (int k = 0; k < count; ++k) {
        PageBlock p;
        if (!recordfile::readPage(path, mode, k, &p))
            break;
        pages.push_back(p);
    }
    return pages;
}

// True only when the file opened and every byte was written; WriteOnly truncates an existing file.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray rebuild(const GeneratedStorage &storage, const storagegen::ScpContent &content)
{
    if (storage.family == RecordFamily::TypeB)
        return storagegen::buildTypeBScp(content);
    return storagegen::buildTypeDScp(content, kindOf(storage) == ReaderKind::TypeDSpO2);
}

// Takes the file by value and flips the lowest bit of one byte found through the SCP offsets.
QByteArray withCrcDamage(QByteArray file, bool typeB, CrcDamage damage, bool refreshFileCrc)
{
    const storagegen::ScpOffsets at = storagegen::scpOffsetsOf(file, typeB);
    qint64 offset = 0;
    switch (damage) {
    case CrcDamage::SampleByte:
        offset = at.rhythm + 24 + 101; // the high byte of sample word 50
        break;
    case CrcDamage::SectionCrcField:
        // One byte into the rhythm section's CRC field.
        offset = at.rhythm + 1;
        break;
    case CrcDamage::FileCrcField:
        offset = 0;
        break;
    case CrcDamage::ManufacturerByte:
        offset = at.manufacturer + (typeB ? 19 : 16); // the heart rate
        break;
    }
    file[offset] = static_cast<char>(file.at(offset) ^ 0x01);
    // After refreshing, only the section-level CRC check can fail.
    if (refreshFileCrc)
        storagegen::refreshFileCrc(file);
    return file;
}

} // namespace importtest
