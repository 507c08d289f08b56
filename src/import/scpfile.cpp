/*
 * Reads recorder SCP-ECG files held in memory, checks that a file is laid out as a recorder page,
 * and converts packed SpO2 samples. ScpFile resolves section pointers, where type B starts lie one
 * below the stored index, and reads the acquisition time at layout-specific places in section 1.
 * check() tests the size, the declared length, and that sections 1, 6 and 9 lie in the file far
 * enough for the reader's fixed fields and carry those IDs; it returns the first failure.
 * crcFaults lists each mismatch of the file CRC and the section CRCs. unpackSpO2Samples and
 * packSpO2Samples turn 6-byte groups into four 16-bit little-endian words and back.
 */
#include "import/scpfile.h"

#include "common/crc.h"

namespace mirvale {
namespace {

// The fixed fields each reader takes, as extents from the section start: section 1 up to and
// including the second of acquisition; the manufacturer section up to the last fixed field
// the reader uses (type B: filter mode at 87; type D "1.2": heart-rate trend ending at 91;
// SpO2 reader: the SpO2 data flag at 268). Beat results, SpO2 and pulse-rate values lie after
// these and may end early: what the file lacks reads as zero.
qint64 section1Extent(ScpLayout layout)
{
    // The extent is one past the last byte read from section 1. Example: type B reads its second
    // at s + 28, giving 29; type D reads it at s + 61, giving 62.
    return layout == ScpLayout::TypeB ? 29 : 62;
}

qint64 manufacturerExtent(ReaderKind kind)
{
    // Each extent is the last fixed offset plus one: 87 becomes 88, 91 becomes 92 and 268 becomes
    // 269. Any value not listed falls back to the type B extent.
    switch (kind) {
    case ReaderKind::TypeB:
        return 88;
    case ReaderKind::TypeD12:
        return 92;
    case ReaderKind::TypeDSpO2:
        return 269;
    }
    return 88;
}

// Declared file length: bytes 2-5 of every SCP-ECG file.
constexpr int kFileLengthOffset = 2;

ImportStatus fault(ImportError code, const QString &detail)
{
    ImportStatus s;
    s.code = code;
    s.detail = detail;
    return s;
}

bool within(qint64 start, qint64 extent, qint64 size)
{
    // The test compares against size - start rather than adding start and extent, so a large
    // extent cannot overflow. Example: start 100, extent 29 and size 128 fails, because 29 > 28.
    return start >= 0 && start < size && extent <= size - start;
}

// Each section begins with a header: CRC (2 bytes), section ID (2), section length (4), ...
constexpr int kSectionHeaderId = 2;

// The section the pointer field at `position` must name, in its pointer and in the header at
// its start: a file laid out otherwise (a standard 12-lead file, say) is not a recorder page.
ImportStatus checkSectionId(const ScpFile &file, int position, quint16 expected, const QString &what)
{
    const ScpPointer p = file.pointer(position);
    // The ID is read from two places: the pointer field, and the section header at the start that
    // pointer names.
    const quint16 inHeader = file.u16(p.start + kSectionHeaderId);
    if (p.id != expected || inHeader != expected)
        return fault(ImportError::SectionIdMismatch,
                     QStringLiteral("the %1 pointer (field %2) names section %3 and its header at %4 section %5; "
                                    "a recorder file has section %6 there")
                         .arg(what)
                         .arg(position)
                         .arg(p.id)
                         .arg(p.start)
                         .arg(inHeader)
                         .arg(expected));
    return ImportStatus();
}

} // namespace

ScpFile::ScpFile(QByteArray bytes, ScpLayout layout) : m_bytes(std::move(bytes)), m_layout(layout) {}

ScpPointer ScpFile::pointer(int j) const
{
    ScpPointer p;
    // Pointer fields lie back to back after the table offset. Within a field, the ID is at 0, the
    // length at 2 and the index at 6.
    const qint64 at = kScpPointerTableOffset + static_cast<qint64>(kScpPointerFieldSize) * j;
    p.id = u8(at);
    p.length = u32(at + 2);
    p.index = u32(at + 6);
    p.start = m_layout == ScpLayout::TypeB ? static_cast<qint64>(p.index) - 1 : static_cast<qint64>(p.index);
    return p;
}

RawDateTime ScpFile::acquisitionDateTime() const
{
    const qint64 s = section1();
    RawDateTime dt;
    if (m_layout == ScpLayout::TypeB) {
        dt.year = u16(s + 19);
        dt.month = u8(s + 21);
        dt.day = u8(s + 22);
        dt.hour = u8(s + 26);
        dt.minute = u8(s + 27);
        dt.second = u8(s + 28);
    } else {
        // Type D reads its year with u16be and type B with u16, at different section 1 offsets.
        dt.year = u16be(s + 52);
        dt.month = u8(s + 54);
        dt.day = u8(s + 55);
        dt.hour = u8(s + 59);
        dt.minute = u8(s + 60);
        dt.second = u8(s + 61);
    }
    return dt;
}

ImportStatus ScpFile::check(ReaderKind kind) const
{
    const qint64 n = size();
    // Each section's extent is tested before checkSectionId reads the header inside it.
    if (n > kScpMaxFileSize)
        return fault(ImportError::FileTooLarge,
                     QStringLiteral("SCP-ECG file of %1 bytes is longer than %2 bytes").arg(n).arg(kScpMaxFileSize));
    if (n < kScpMinFileSize)
        return fault(ImportError::FileTruncated,
                     QStringLiteral("SCP-ECG file of %1 bytes ends before its section pointers").arg(n));
    const quint32 declared = u32(kFileLengthOffset);
    // The declared length is widened before the comparison, so no 32-bit value can wrap against
    // the file size.
    if (declared > static_cast<quint64>(n))
        return fault(ImportError::FileTruncated,
                     QStringLiteral("SCP-ECG file of %1 bytes declares %2 bytes").arg(n).arg(declared));
    if (!within(section1(), section1Extent(m_layout), n))
        return fault(ImportError::SectionOutsideFile,
                     QStringLiteral("section 1 at %1 lies outside the file of %2 bytes").arg(section1()).arg(n));
    if (ImportStatus s = checkSectionId(*this, kScpPointerSection1, 1, QStringLiteral("section 1")); !s.ok())
        return s;
    if (!within(rhythm(), kRhythmData, n))
        return fault(
            ImportError::SectionOutsideFile,
            QStringLiteral("rhythm data section at %1 lies outside the file of %2 bytes").arg(rhythm()).arg(n));
    if (ImportStatus s = checkSectionId(*this, kScpPointerRhythm, 6, QStringLiteral("rhythm data")); !s.ok())
        return s;
    if (dataOffset() + dataLength() > n)
        return fault(ImportError::DataOutsideFile,
                     QStringLiteral("%1 bytes of rhythm data from %2 reach beyond the file of %3 bytes")
                         .arg(dataLength())
                         .arg(dataOffset())
                         .arg(n));
    if (!within(manufacturer(), manufacturerExtent(kind), n))
        return fault(
            ImportError::SectionOutsideFile,
            QStringLiteral("manufacturer section at %1 lies outside the file of %2 bytes").arg(manufacturer()).arg(n));
    if (ImportStatus s = checkSectionId(*this, kScpPointerManufacturer, 9, QStringLiteral("manufacturer section"));
        !s.ok())
        return s;
    return ImportStatus();
}

QString CrcFault::describe() const
{
    const QString what =
        pointer < 0 ? QStringLiteral("file CRC") : QStringLiteral("section %1 CRC").arg(section);
    if (outside)
        return QStringLiteral("%1: the section at %2 reaches beyond the end of the file").arg(what).arg(offset);
    return QStringLiteral("%1 at byte %2 is 0x%3, its bytes give 0x%4")
        .arg(what)
        .arg(offset)
        .arg(stored, 4, 16, QLatin1Char('0'))
        .arg(computed, 4, 16, QLatin1Char('0'));
}

std::vector<CrcFault> ScpFile::crcFaults() const
{
    std::vector<CrcFault> faults;
    const qint64 n = size();
    auto crcOver = [this](qint64 from, qint64 length) { return crcCcitt(m_bytes.constData() + from, length); };
    // The file CRC covers the file as long as it declares itself (check() refuses one that
    // declares more than it holds); a declared length too short for the header means the whole.
    const qint64 declared = u32(kFileLengthOffset);
    // The file CRC sits in bytes 0-1 and covers bytes 2 up to the end. Example: a declared length
    // of 5 is below 6 and 1000 is above a 900-byte file, so both fall back to the whole file.
    const qint64 end = declared >= kFileLengthOffset + 4 && declared <= n ? declared : n;
    if (end >= kFileLengthOffset) {
        CrcFault f;
        f.stored = u16(0);
        f.computed = crcOver(kFileLengthOffset, end - kFileLengthOffset);
        if (f.stored != f.computed)
            faults.push_back(f);
    }
    for (int j = 0; j < kScpPointerFields; ++j) {
        const ScpPointer p = pointer(j);
        // A pointer of length 0 names no section and is passed over.
        if (p.length == 0)
            continue;
        CrcFault f;
        f.pointer = j;
        f.section = p.id;
        f.offset = p.start;
        // A section shorter than its CRC-and-ID prefix, or one that does not fit in the file, is
        // reported as outside, with no CRC computed.
        if (p.length < kSectionHeaderId || !within(p.start, p.length, n)) {
            f.outside = true;
            faults.push_back(f);
            continue;
        }
        f.stored = u16(p.start);
        // A section's CRC is held in its first two bytes and covers the rest of the section.
        f.computed = crcOver(p.start + kSectionHeaderId, static_cast<qint64>(p.length) - kSectionHeaderId);
        if (f.stored != f.computed)
            faults.push_back(f);
    }
    return faults;
}

ScpLayout layoutFor(ReaderKind kind)
{
    return kind == ReaderKind::TypeB ? ScpLayout::TypeB : ScpLayout::TypeD;
}

QByteArray unpackSpO2Samples(const ScpFile &file, qint64 offset, int packedLength)
{
    // The group count is rounded up, so part of the last group may come from beyond packedLength.
    // Example: a packedLength of 13 gives 3 groups and 24 output bytes.
    const int groups = packedLength <= 0 ? 0 : (packedLength + 5) / 6;
    QByteArray out(groups * 8, '\0');
    const QByteArray &src = file.data();
    const qint64 srcSize = src.size();
    const char *in = src.constData();
    char *dst = out.data();
    for (int g = 0; g < groups; ++g) {
        const qint64 at = offset + 6 * static_cast<qint64>(g);
        uchar b[6];
        // A group lying wholly in the data is copied directly. Any other group is read byte by
        // byte through u8.
        if (at >= 0 && at + 6 <= srcSize) {
            for (int i = 0; i < 6; ++i)
                b[i] = static_cast<uchar>(in[at + i]);
        } else {
            for (int i = 0; i < 6; ++i)
                b[i] = file.u8(at + i);
        }
        // The first three words each take an even byte as their low byte and bits 0, 1, 6 and 7 of
        // the following byte as their high bits. The fourth word is gathered from bits 2-5 of b1,
        // b3 and b5.
        const unsigned w0 = b[0] | ((b[1] & 0xC3u) << 8);
        const unsigned w1 = b[2] | ((b[3] & 0xC3u) << 8);
        const unsigned w2 = b[4] | ((b[5] & 0xC3u) << 8);
        const unsigned w3 =
            (((b[3] & 0x3Cu) * 4) | ((b[5] & 0x3Cu) / 4)) + 256u * (((b[1] & 0x30u) * 4) | ((b[1] & 0x0Cu) / 4));
        const unsigned words[4] = {w0, w1, w2, w3};
        for (int k = 0; k < 4; ++k) {
            // Each word is stored low byte first, so every group yields 8 bytes.
            dst[8 * g + 2 * k] = static_cast<char>(words[k] & 0xFF);
            dst[8 * g + 2 * k + 1] = static_cast<char>((words[k] >> 8) & 0xFF);
        }
    }
    return out;
}

QByteArray packSpO2Samples(const QByteArray &words)
{
    const int groups = static_cast<int>((words.size() + 7) / 8);
    QByteArray out(groups * 6, '\0');
    for (int g = 0; g < groups; ++g) {
        quint16 w[4];
        for (int k = 0; k < 4; ++k)
            w[k] = le::u16(words, 8 * static_cast<qint64>(g) + 2 * k);
        // hiBits keeps the bits of each high byte that unpack restores. Bits 2-5 of the high bytes
        // of the first three words are dropped, because those bit positions carry the fourth word.
        auto hiBits = [](quint16 v) { return static_cast<quint8>(((v >> 8) & 0x03) | ((v >> 8) & 0xC0)); };
        const quint8 w3lo = static_cast<quint8>(w[3] & 0xFF);
        const quint8 w3hi = static_cast<quint8>(w[3] >> 8);
        const quint8 b0 = static_cast<quint8>(w[0] & 0xFF);
        // The fourth word's high byte goes into bits 2-5 of b1 and its low nibbles into bits 2-5
        // of b3 and b5, the exact reverse of unpackSpO2Samples.
        const quint8 b1 = static_cast<quint8>(hiBits(w[0]) | ((w3hi & 0x03) << 2) | ((w3hi & 0xC0) >> 2));
        const quint8 b2 = static_cast<quint8>(w[1] & 0xFF);
        const quint8 b3 = static_cast<quint8>(hiBits(w[1]) | ((w3lo & 0xF0) >> 2));
        const quint8 b4 = static_cast<quint8>(w[2] & 0xFF);
        const quint8 b5 = static_cast<quint8>(hiBits(w[2]) | ((w3lo & 0x0F) << 2));
        const quint8 b[6] = {b0, b1, b2, b3, b4, b5};
        for (int i = 0; i < 6; ++i)
            out[6 * g + i] = static_cast<char>(b[i]);
    }
    return out;
}

} // namespace mirvale
