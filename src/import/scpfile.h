#pragma once

#include "common/datetimes.h"
#include "common/lebytes.h"
#include "import/importerror.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace mirvale {

// An SCP-ECG file (EN 1064) as the recorders write it, read whole. Only fixed positions are
// used: the first six pointer fields of section 0 (sections 0, 1, 2, 3, 6 and 9 in that order),
// the acquisition date and time of section 1, the rhythm data of section 6 and the
// manufacturer section 9. Every read is bounds-checked; bytes beyond the end of the file read
// as zero, as they did in the recorders' own zero-filled 32769-byte file buffer.

inline constexpr qint64 kScpMaxFileSize = 32769;
inline constexpr int kScpPointerTableOffset = 22;
inline constexpr int kScpPointerFieldSize = 10;
inline constexpr int kScpPointerFields = 6;
inline constexpr qint64 kScpMinFileSize = kScpPointerTableOffset + kScpPointerFields * kScpPointerFieldSize; // 82

// Pointer field positions by meaning.
inline constexpr int kScpPointerSection1 = 1;
inline constexpr int kScpPointerRhythm = 4;
inline constexpr int kScpPointerManufacturer = 5;

// Offsets inside the rhythm data section.
inline constexpr int kRhythmAvm = 16;
inline constexpr int kRhythmSampleInterval = 18;
inline constexpr int kRhythmDifferenceType = 20;
inline constexpr int kRhythmBimodal = 21;
inline constexpr int kRhythmDataLength = 22;
inline constexpr int kRhythmData = 24;

// Section starts: type B files hold the standard's 1-based positions (start = index - 1);
// type D recorders store the 0-based start itself.
enum class ScpLayout { TypeB, TypeD };

// The reader a storage needs; also decides which fixed fields a file must contain.
enum class ReaderKind { TypeB, TypeD12, TypeDSpO2 };

struct ScpPointer
{
    quint8 id = 0; // low byte of the section identifier
    quint32 length = 0;
    quint32 index = 0;
    qint64 start = 0; // derived from index by the layout
};

// A check value (CRC-CCITT) of an SCP-ECG file that does not match the bytes it covers: the
// file CRC (bytes 0-1, over bytes 2 to the declared end) or the CRC at the start of a section
// named by one of the six pointer fields (over the section from its byte 2).
struct CrcFault
{
    int pointer = -1;     // the pointer field of the section; -1 for the file CRC
    quint8 section = 0;   // the section the pointer names
    qint64 offset = 0;    // where the stored CRC lies in the file
    quint16 stored = 0;   // the CRC the file holds
    quint16 computed = 0; // the CRC of its bytes; equal to stored when the range lies outside the file
    bool outside = false; // the section's range reaches beyond the file: no CRC can be formed

    // "file CRC 0x1234 at 0, its bytes give 0x5678", "section 6 CRC ..." or a section outside.
    QString describe() const;
};

class ScpFile
{
public:
    ScpFile(QByteArray bytes, ScpLayout layout);

    const QByteArray &data() const { return m_bytes; }
    qint64 size() const { return m_bytes.size(); }
    ScpLayout layout() const { return m_layout; }

    quint8 u8(qint64 offset) const { return le::u8(m_bytes, offset); }
    quint16 u16(qint64 offset) const { return le::u16(m_bytes, offset); }
    quint32 u32(qint64 offset) const { return le::u32(m_bytes, offset); }
    quint16 u16be(qint64 offset) const { return le::u16be(m_bytes, offset); }
    QByteArray bytes(qint64 offset, qint64 length) const { return le::bytes(m_bytes, offset, length); }

    ScpPointer pointer(int j) const;
    qint64 sectionStart(int j) const { return pointer(j).start; }
    qint64 section1() const { return sectionStart(kScpPointerSection1); }
    qint64 rhythm() const { return sectionStart(kScpPointerRhythm); }
    qint64 manufacturer() const { return sectionStart(kScpPointerManufacturer); }

    // The length L of the sample data and where it starts.
    quint16 dataLength() const { return u16(rhythm() + kRhythmDataLength); }
    qint64 dataOffset() const { return rhythm() + kRhythmData; }

    // The acquisition date and time of section 1 (type B: year little-endian at +19; type D:
    // identification at +19, year big-endian at +52).
    RawDateTime acquisitionDateTime() const;
    // Type D: the 30 bytes of the patient identification.
    QByteArray identification() const { return bytes(section1() + 19, 30); }

    // Checks that the file holds everything the reader of that kind takes from it: a pointer
    // table, section 1, the rhythm data with its L bytes and the fixed manufacturer fields,
    // and no more than the length the file declares is missing. Ok, or the first fault.
    ImportStatus check(ReaderKind kind) const;

    // The file CRC and the CRCs of the sections the six pointer fields name (those with a
    // length), as the recorders and Mirvale's own writers fill them. Empty when every one
    // matches. Meant for a file that passed check().
    std::vector<CrcFault> crcFaults() const;

private:
    QByteArray m_bytes;
    ScpLayout m_layout;
};

ScpLayout layoutFor(ReaderKind kind);

// The record mode of a file's measuring form (manufacturer section): type B 0 -> 1, 1 -> 5;
// type D 0 -> 1, 2 -> 3, 4 -> 5; 0 for any other form (the file gives no page).
inline int typeBModeOfForm(quint8 form)
{
    return form == 0 ? 1 : form == 1 ? 5 : 0;
}
inline int typeDModeOfForm(quint8 form)
{
    return form == 0 ? 1 : form == 2 ? 3 : form == 4 ? 5 : 0;
}
// Offsets of the measuring form in the manufacturer section.
inline constexpr int kTypeBFormOffset = 32;
inline constexpr int kTypeDFormOffset = 21;

// The rounded value v / 4 of a 12-bit type B raw value, halves to even (as the text dump
// prints it).
inline int typeBRoundedValue(int raw12)
{
    const int q = raw12 >> 2;
    const int rem = raw12 & 3;
    return (rem > 2 || (rem == 2 && (q & 1))) ? q + 1 : q;
}

// Type B sample word: 12-bit value v = (hi & 0x0F) * 256 + lo, stored as v / 4 rounded with
// halves to even, with bits 14 and 15 taken from bits 6 and 7 of hi. v / 4 of the two topmost
// raw values rounds to 1024, which no longer fits the 10-bit value field (it would read back as
// 0 and bit 10 would be set where the format keeps zero); it is held at 1023 instead.
inline quint16 typeBStoredWord(quint8 lo, quint8 hi)
{
    const int r = typeBRoundedValue(((hi & 0x0F) << 8) | lo);
    return static_cast<quint16>((r > 1023 ? 1023 : r) | ((hi & 0xC0) << 8));
}

// The packed type D samples: each group of 6 bytes b0..b5 holds four words (bits 0-9, 14, 15).
// `packedLength` bytes from `offset` are unpacked, the last group taken whole (bytes beyond the
// file read as zero); the result has 8 bytes per group.
QByteArray unpackSpO2Samples(const ScpFile &file, qint64 offset, int packedLength);
// The packing used by the recorder (and by the storage generator): 4 words -> 6 bytes.
QByteArray packSpO2Samples(const QByteArray &words);
// Where the packed data holds unpacked word `wordIndex`: the byte offset, from the start of the
// packed data, of the first byte of its group that carries any of its bits. Words 0, 1 and 2 of
// a group start at b0, b2 and b4 (their low bytes); word 3 is spread over b1, b3 and b5 and
// starts at b1, which also holds its two mark bits.
inline qint64 packedSpO2WordOffset(qint64 wordIndex)
{
    const qint64 group = wordIndex / 4;
    const int inGroup = static_cast<int>(wordIndex % 4);
    return 6 * group + (inGroup == 3 ? 1 : 2 * inGroup);
}

} // namespace mirvale
