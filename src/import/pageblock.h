#pragma once

#include "common/datetimes.h"
#include "records/recordunits.h"

#include <QByteArray>
#include <QString>
#include <array>

namespace mirvale {

// One page block of a record data file (.ECG scratch file or .dat record file): 30 seconds of
// ECG at 150 samples per second. A 512-byte header, the sample area (4500 words single-lead,
// 4500 groups of three words three-lead) and 128 beat-result entries of 4 bytes. All numbers
// are little-endian; every byte no field covers is zero.
inline constexpr int kPageHeaderSize = 512;
inline constexpr int kBeatResultAreaSize = 512;
inline constexpr int kBeatResultEntries = 128;
inline constexpr int kSingleLeadSampleBytes = 9000;
inline constexpr int kThreeLeadSampleBytes = 27000;
inline constexpr int kSingleLeadBlockSize = kPageHeaderSize + kSingleLeadSampleBytes + kBeatResultAreaSize; // 10024
inline constexpr int kThreeLeadBlockSize = kPageHeaderSize + kThreeLeadSampleBytes + kBeatResultAreaSize;   // 28024
inline constexpr int kSamplesPerPage = 4500;

// Sample word bits.
inline constexpr quint16 kSampleValueMask = 0x03FF;
inline constexpr quint16 kRWaveBit = 0x8000;
inline constexpr quint16 kFlaggedBit = 0x4000;

// Block size of a record of the given mode: 10024 for modes 1, 4 and 5, 28024 for modes 2 and 3,
// 0 for anything else (no valid record).
int blockSizeForMode(int mode);
// Size of the sample area for the mode: 9000, 27000, or 0.
int sampleAreaSizeForMode(int mode);
bool isThreeLeadMode(int mode);

// Header fields at their byte offsets (see the encoder for the offsets).
struct PageHeader
{
    quint32 second = 0;                      // 8
    quint32 minute = 0;                      // 12
    quint32 hour = 0;                        // 16
    quint32 day = 0;                         // 20
    quint32 month = 0;                       // 24
    quint16 year = 0;                        // 28
    quint8 heartRate = 0;                    // 40
    quint8 resultCode = 0;                   // 42
    quint8 leadCode = 0;                     // 43
    quint16 dataLength = 0;                  // 50: sample data length in the source SCP-ECG file
    quint8 family = 0;                       // 54: 11 type B, 13 type D
    quint8 recordType = 0;                   // 55: 1 received live
    quint8 filterMode = 0;                   // 56
    std::array<quint8, 42> measurements{};   // 63: recorder results, 2 bytes each
    std::array<quint8, 30> identification{}; // 110: patient identification (type D)
    std::array<quint8, 6> trend{};           // 140: heart rate per 5 seconds
    quint8 spo2Flag = 0;                     // 150
    std::array<quint8, 30> spo2{};           // 151: percent, one per second
    std::array<quint8, 30> pulseRate{};      // 181: bpm, one per second
    std::array<quint8, 15> version{};        // 490: firmware version text, zero-padded
    quint8 mode = 0;                         // 511

    // The stored date and time as written (fields may be out of range).
    RawDateTime rawDateTime() const;
    void setDateTime(const RawDateTime &dateTime);
    void setDateTime(const QDateTime &dateTime);
    void setVersionText(const QString &text); // at most 15 bytes of UTF-8
    QString versionText() const;

    bool operator==(const PageHeader &other) const;
    bool operator!=(const PageHeader &other) const { return !(*this == other); }
};

void encodePageHeader(const PageHeader &header, QByteArray &block);
PageHeader decodePageHeader(const QByteArray &block);

struct PageBlock
{
    PageHeader header;
    QByteArray samples; // exactly the sample area: 9000 or 27000 bytes
    std::array<quint8, kBeatResultAreaSize> beatResults{};

    // An empty (all-zero) block laid out for the mode; an unknown mode gives the single-lead size.
    static PageBlock forMode(int mode);

    int blockSize() const { return kPageHeaderSize + static_cast<int>(samples.size()) + kBeatResultAreaSize; }
    int sampleWordCount() const { return static_cast<int>(samples.size() / 2); }
    quint16 sampleWord(int index) const;
    // Number of words with the R-wave bit (for three-lead pages only lead I words count).
    int rWaveCount() const;
};

QByteArray encodePageBlock(const PageBlock &block);
// Decodes a whole block of 10024 or 28024 bytes; false for any other size.
bool decodePageBlock(const QByteArray &bytes, PageBlock *block);

} // namespace mirvale
