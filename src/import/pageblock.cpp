/*
 * Converts record page blocks between their byte form and the PageHeader and PageBlock structures.
 * The mode decides the block and sample-area sizes. encodePageHeader and decodePageHeader move
 * each header field at a fixed little-endian offset, and encodePageBlock and decodePageBlock lay
 * out header, samples and beat results in that order. PageHeader also converts its separate date
 * and time fields to and from RawDateTime and QDateTime, and it stores the version text as
 * zero-padded bytes.
 */
#include "import/pageblock.h"

#include "common/lebytes.h"

#include <algorithm>
#include <limits>

namespace mirvale {
namespace {

// Header offsets.
constexpr int kOffSecond = 8;
constexpr int kOffMinute = 12;
constexpr int kOffHour = 16;
constexpr int kOffDay = 20;
constexpr int kOffMonth = 24;
constexpr int kOffYear = 28;
constexpr int kOffHeartRate = 40;
constexpr int kOffResult = 42;
constexpr int kOffLead = 43;
constexpr int kOffDataLength = 50;
constexpr int kOffFamily = 54;
constexpr int kOffRecordType = 55;
constexpr int kOffFilter = 56;
constexpr int kOffMeasurements = 63;
constexpr int kOffIdentification = 110;
constexpr int kOffTrend = 140;
constexpr int kOffSpo2Flag = 150;
constexpr int kOffSpo2 = 151;
constexpr int kOffPulseRate = 181;
constexpr int kOffVersion = 490;
constexpr int kOffMode = 511;

// Writes the N bytes of the array at consecutive offsets from offset; getArray below reads them
// back the same way, so byte arrays pass through unchanged.
template <size_t N> void putArray(QByteArray &block, int offset, const std::array<quint8, N> &values)
{
    for (size_t i = 0; i < N; ++i)
        le::put8(block, offset + static_cast<int>(i), values[i]);
}

template <size_t N> void getArray(const QByteArray &block, int offset, std::array<quint8, N> &values)
{
    for (size_t i = 0; i < N; ++i)
        values[i] = le::u8(block, offset + static_cast<int>(i));
}

// Clamps a stored 32-bit field to int: values above INT_MAX, which any header bytes can hold,
// become INT_MAX instead of wrapping negative.
int toInt(quint32 v)
{
    return v > static_cast<quint32>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                     : static_cast<int>(v);
}

// The reverse: a negative int becomes 0 rather than a wrapped huge unsigned value.
quint32 fromInt(int v)
{
    return v < 0 ? 0u : static_cast<quint32>(v);
}

} // namespace

int blockSizeForMode(int mode)
{
    switch (mode) {
    case 1:
    case 4:
    case 5:
        return kSingleLeadBlockSize;
    case 2:
    case 3:
        return kThreeLeadBlockSize;
    default:
        return 0;
    }
}

int sampleAreaSizeForMode(int mode)
{
    const int size = blockSizeForMode(mode);
    // Example: mode 2 gives 28024 − 512 − 512 = 27000 bytes; an unknown mode keeps 0 instead of
    // going negative.
    return size == 0 ? 0 : size - kPageHeaderSize - kBeatResultAreaSize;
}

bool isThreeLeadMode(int mode)
{
    return mode == 2 || mode == 3;
}

RawDateTime PageHeader::rawDateTime() const
{
    RawDateTime dt;
    dt.year = year;
    dt.month = toInt(month);
    dt.day = toInt(day);
    dt.hour = toInt(hour);
    dt.minute = toInt(minute);
    dt.second = toInt(second);
    return dt;
}

void PageHeader::setDateTime(const RawDateTime &dt)
{
    // The year field is 16 bits, so the year is clamped to 0..65535; the other fields go through
    // fromInt.
    year = static_cast<quint16>(std::clamp(dt.year, 0, 0xFFFF));
    month = fromInt(dt.month);
    day = fromInt(dt.day);
    hour = fromInt(dt.hour);
    minute = fromInt(dt.minute);
    second = fromInt(dt.second);
}

void PageHeader::setDateTime(const QDateTime &dateTime)
{
    const QDate d = dateTime.date();
    const QTime t = dateTime.time();
    // Milliseconds and the time zone are dropped; only the six calendar and clock fields are
    // stored.
    setDateTime(RawDateTime{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()});
}

void PageHeader::setVersionText(const QString &text)
{
    // Zeroing first pads a short text with zeros, which versionText relies on to find its end.
    version.fill(0);
    // The text is cut to 15 characters, then its UTF-8 bytes are cut to 15 bytes, so a text with
    // multi-byte characters keeps fewer than 15 characters.
    const QByteArray bytes = text.left(static_cast<qsizetype>(version.size())).toUtf8();
    const size_t n = std::min(version.size(), static_cast<size_t>(bytes.size()));
    for (size_t i = 0; i < n; ++i)
        version[i] = static_cast<quint8>(bytes.at(static_cast<qsizetype>(i)));
}

QString PageHeader::versionText() const
{
    QByteArray bytes;
    // Reading stops at the first zero byte, or after all 15 bytes when none is zero.
    for (size_t i = 0; i < version.size() && version[i] != 0; ++i)
        bytes.append(static_cast<char>(version[i]));
    return QString::fromUtf8(bytes);
}

bool PageHeader::operator==(const PageHeader &o) const
{
    return second == o.second && minute == o.minute && hour == o.hour && day == o.day && month == o.month &&
           year == o.year && heartRate == o.heartRate && resultCode == o.resultCode && leadCode == o.leadCode &&
           dataLength == o.dataLength && family == o.family && recordType == o.recordType &&
           filterMode == o.filterMode && measurements == o.measurements && identification == o.identification &&
           trend == o.trend && spo2Flag == o.spo2Flag && spo2 == o.spo2 && pulseRate == o.pulseRate &&
           version == o.version && mode == o.mode;
}

void encodePageHeader(const PageHeader &h, QByteArray &block)
{
    // Only the header fields are written; bytes between them keep what block already holds, which
    // for encodePageBlock is zero.
    le::put32(block, kOffSecond, h.second);
    le::put32(block, kOffMinute, h.minute);
    le::put32(block, kOffHour, h.hour);
    le::put32(block, kOffDay, h.day);
    le::put32(block, kOffMonth, h.month);
    le::put16(block, kOffYear, h.year);
    le::put8(block, kOffHeartRate, h.heartRate);
    le::put8(block, kOffResult, h.resultCode);
    le::put8(block, kOffLead, h.leadCode);
    le::put16(block, kOffDataLength, h.dataLength);
    le::put8(block, kOffFamily, h.family);
    le::put8(block, kOffRecordType, h.recordType);
    le::put8(block, kOffFilter, h.filterMode);
    putArray(block, kOffMeasurements, h.measurements);
    putArray(block, kOffIdentification, h.identification);
    putArray(block, kOffTrend, h.trend);
    le::put8(block, kOffSpo2Flag, h.spo2Flag);
    putArray(block, kOffSpo2, h.spo2);
    putArray(block, kOffPulseRate, h.pulseRate);
    putArray(block, kOffVersion, h.version);
    le::put8(block, kOffMode, h.mode);
}

PageHeader decodePageHeader(const QByteArray &block)
{
    PageHeader h;
    h.second = le::u32(block, kOffSecond);
    h.minute = le::u32(block, kOffMinute);
    h.hour = le::u32(block, kOffHour);
    h.day = le::u32(block, kOffDay);
    h.month = le::u32(block, kOffMonth);
    h.year = le::u16(block, kOffYear);
    h.heartRate = le::u8(block, kOffHeartRate);
    h.resultCode = le::u8(block, kOffResult);
    h.leadCode = le::u8(block, kOffLead);
    h.dataLength = le::u16(block, kOffDataLength);
    h.family = le::u8(block, kOffFamily);
    h.recordType = le::u8(block, kOffRecordType);
    h.filterMode = le::u8(block, kOffFilter);
    getArray(block, kOffMeasurements, h.measurements);
    getArray(block, kOffIdentification, h.identification);
    getArray(block, kOffTrend, h.trend);
    h.spo2Flag = le::u8(block, kOffSpo2Flag);
    getArray(block, kOffSpo2, h.spo2);
    getArray(block, kOffPulseRate, h.pulseRate);
    getArray(block, kOffVersion, h.version);
    h.mode = le::u8(block, kOffMode);
    return h;
}

PageBlock PageBlock::forMode(int mode)
{
    PageBlock block;
    const int area = sampleAreaSizeForMode(mode);
    // An unknown mode gives a 9000-byte sample area so that blockSize is still the single-lead
    // size; the header's mode stays 0.
    block.samples = QByteArray(area > 0 ? area : kSingleLeadSampleBytes, '\0');
    return block;
}

quint16 PageBlock::sampleWord(int index) const
{
    return le::u16(samples, 2 * static_cast<qint64>(index));
}

int PageBlock::rWaveCount() const
{
    // A 27000-byte area interleaves three leads, so every third word, starting at word 0, is
    // counted; a 9000-byte area counts each word.
    const int stride = samples.size() == kThreeLeadSampleBytes ? 3 : 1;
    const int words = sampleWordCount();
    const char *bytes = samples.constData();
    int count = 0;
    for (int i = 0; i < words; i += stride)
        if (static_cast<quint8>(bytes[2 * i + 1]) & 0x80)
            ++count;
    return count;
}

QByteArray encodePageBlock(const PageBlock &block)
{
    QByteArray out(block.blockSize(), '\0');
    encodePageHeader(block.header, out);
    // Samples follow the 512-byte header, and the beat results follow the samples wherever they
    // end, so the layout tracks samples.size() rather than the mode.
    le::putBytes(out, kPageHeaderSize, block.samples);
    char *beats = out.data() + kPageHeaderSize + block.samples.size();
    for (int i = 0; i < kBeatResultAreaSize; ++i)
        beats[i] = static_cast<char>(block.beatResults[static_cast<size_t>(i)]);
    return out;
}

bool decodePageBlock(const QByteArray &bytes, PageBlock *block)
{
    if (bytes.size() != kSingleLeadBlockSize && bytes.size() != kThreeLeadBlockSize)
        return false;
    block->header = decodePageHeader(bytes);
    // Example: 10024 bytes leave 10024 − 512 − 512 = 9000 sample bytes and 28024 leave 27000; the
    // beat results are the last 512 bytes.
    const qsizetype area = bytes.size() - kPageHeaderSize - kBeatResultAreaSize;
    block->samples = bytes.mid(kPageHeaderSize, area);
    for (int i = 0; i < kBeatResultAreaSize; ++i)
        block->beatResults[static_cast<size_t>(i)] = le::u8(bytes, kPageHeaderSize + area + i);
    return true;
}

} // namespace mirvale
