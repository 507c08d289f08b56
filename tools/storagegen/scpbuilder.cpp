/*
 * Builds SCP-ECG files byte by byte for the storage generator. section() wraps a body in a 16-byte
 * header, and assemble() writes the 6-byte file prefix, a section 0 of pointers and then the
 * sections in the order given. refreshFileCrc sets the file length and CRC last. The type B and
 * type D builders differ in the layouts of sections 1 and 9 and in whether the pointer indexes are
 * one-based. A separate builder writes a twelve-lead file with empty pointer slots, and
 * scpOffsetsOf reads section starts back out of section 0.
 */
#include "storagegen/scpbuilder.h"

#include "common/crc.h"
#include "common/lebytes.h"

#include <algorithm>

namespace mirvale {
namespace storagegen {
namespace {

// Header bytes: CRC at 0, id at 2, length at 4, two version bytes at 8 and 9; bytes 10..15 stay
// zero.
constexpr int kSectionHeader = 16;
constexpr quint8 kSectionVersion = 13;
constexpr int kFilePrefix = 6; // file CRC and length
constexpr int kPointers = 6;
constexpr int kTypeDManufacturerSpo2Size = 1792;
// Offset of the beat results within section 9, counting its 16 header bytes.
constexpr int kTypeDBeatsOffset = 308;

// Appends values little-endian.
void add8(QByteArray &b, quint8 v)
{
    b.append(static_cast<char>(v));
}
void add16(QByteArray &b, quint16 v)
{
    // Low byte first.
    add8(b, static_cast<quint8>(v & 0xFF));
    add8(b, static_cast<quint8>(v >> 8));
}
void add32(QByteArray &b, quint32 v)
{
    add16(b, static_cast<quint16>(v & 0xFFFF));
    add16(b, static_cast<quint16>(v >> 16));
}
void addTag(QByteArray &b, quint8 tag, quint16 length)
{
    add8(b, tag);
    add16(b, length);
}

// A whole section: header with CRC over bytes 2..end, body padded to an even length.
QByteArray section(quint16 id, QByteArray body, int minimumSize = 0)
{
    // The header is zero-filled first and its fields are written after padding, so the length
    // covers the padding.
    QByteArray s(kSectionHeader, '\0');
    s += body;
    if (s.size() < minimumSize)
        s.resize(minimumSize, '\0');
    if (s.size() % 2)
        s.append('\0');
    le::put16(s, 2, id);
    le::put32(s, 4, static_cast<quint32>(s.size()));
    le::put8(s, 8, kSectionVersion);
    le::put8(s, 9, kSectionVersion);
    // The CRC is written last because it covers bytes 2 to the end, including id, length and
    // versions. Any later change to the section would need it recomputed.
    le::put16(s, 0, crcCcitt(s.constData() + 2, s.size() - 2));
    return s;
}

QByteArray section2Body()
{
    QByteArray b;
    add16(b, 1); // one Huffman table
    add16(b, 1); // one code
    add8(b, 0);  // prefix bits
    add8(b, 16); // total bits
    add8(b, 1);  // table-mode switch
    add16(b, 0); // base value
    add32(b, 0x0800);
    return b;
}

QByteArray section3Body(int leads, int samplesPerLead)
{
    static const quint8 kLeadIds[3] = {1, 2, 61}; // I, II, III
    QByteArray b;
    add8(b, static_cast<quint8>(leads));
    // Bit 2 plus the lead count shifted left by 3; for 3 leads this is 0x04 | 0x18 = 0x1C. Only
    // three lead entries can follow, although the count byte keeps `leads`.
    add8(b, static_cast<quint8>(0x04 | (leads << 3)));
    for (int l = 0; l < leads && l < 3; ++l) {
        // Each entry is a start sample of 1, an end sample of samplesPerLead and a lead id.
        add32(b, 1);
        add32(b, static_cast<quint32>(samplesPerLead));
        add8(b, kLeadIds[l]);
    }
    return b;
}

QByteArray section6Body(const ScpContent &c)
{
    QByteArray b;
    add16(b, c.avmNanovolt);
    add16(b, c.sampleIntervalUs);
    add8(b, 0); // no difference data
    add8(b, 0); // no bimodal compression
    // A single byte count is followed by the whole sampleData.
    add16(b, static_cast<quint16>(c.sampleData.size()));
    b += c.sampleData;
    return b;
}

QByteArray typeBSection1Body(const RawDateTime &dt)
{
    QByteArray b;
    // Each tag is a tag byte and a 16-bit length, then the value. Tag 255 with length 0 ends the
    // list.
    addTag(b, 25, 4);
    add16(b, static_cast<quint16>(dt.year));
    add8(b, static_cast<quint8>(dt.month));
    add8(b, static_cast<quint8>(dt.day));
    addTag(b, 26, 3);
    add8(b, static_cast<quint8>(dt.hour));
    add8(b, static_cast<quint8>(dt.minute));
    add8(b, static_cast<quint8>(dt.second));
    addTag(b, 255, 0);
    return b;
}

QByteArray typeDSection1Body(const ScpContent &c)
{
    QByteArray b;
    addTag(b, 2, 30);
    // The identification is cut or zero-padded to exactly 30 bytes, matching the tag length.
    QByteArray id = c.identification.left(30);
    id.resize(30, '\0');
    b += id;
    addTag(b, 25, 4);
    // Unlike the type B section 1, the year here is written high byte first.
    add8(b, static_cast<quint8>((c.dateTime.year >> 8) & 0xFF)); // big-endian year
    add8(b, static_cast<quint8>(c.dateTime.year & 0xFF));
    add8(b, static_cast<quint8>(c.dateTime.month));
    add8(b, static_cast<quint8>(c.dateTime.day));
    addTag(b, 26, 3);
    add8(b, static_cast<quint8>(c.dateTime.hour));
    add8(b, static_cast<quint8>(c.dateTime.minute));
    add8(b, static_cast<quint8>(c.dateTime.second));
    addTag(b, 255, 0);
    return b;
}

QByteArray typeBSection9Body(const ScpContent &c)
{
    QByteArray b;
    addTag(b, 1, 2);
    add16(b, c.heartRate);
    addTag(b, 2, 1);
    add8(b, c.gain);
    addTag(b, 3, 1);
    add8(b, c.resultCode);
    addTag(b, 4, 1);
    add8(b, c.form);
    addTag(b, 5, 6);
    // The trend is always 6 bytes and the statistics always 17 values (34 bytes), padded with
    // zeros when the vectors are shorter.
    for (int i = 0; i < 6; ++i)
        add8(b, i < static_cast<int>(c.trendB.size()) ? c.trendB[static_cast<size_t>(i)] : 0);
    addTag(b, 6, 2);
    add16(b, c.pageSequence);
    addTag(b, 7, 34);
    for (int i = 0; i < 17; ++i)
        add16(b, i < static_cast<int>(c.statistics.size()) ? c.statistics[static_cast<size_t>(i)] : 0);
    addTag(b, 8, 1);
    add8(b, c.filterMode);
    // The beat results follow tag 8 as raw bytes, with no tag of their own.
    b += c.beatResults;
    return b;
}

QByteArray typeDSection9(const ScpContent &c, bool spo2Layout)
{
    // The SpO2 layout has a fixed size of 1792 bytes; otherwise the section ends right after the
    // beat results.
    const int size =
        spo2Layout ? kTypeDManufacturerSpo2Size : kTypeDBeatsOffset + static_cast<int>(c.beatResults.size());
    QByteArray s(std::max(size, kTypeDBeatsOffset), '\0');
    auto values = [&s](int offset, const std::vector<quint16> &v) {
        for (size_t i = 0; i < v.size(); ++i)
            le::put16(s, offset + 2 * static_cast<qint64>(i), v[i]);
    };
    le::put16(s, 16, c.heartRate);
    le::put8(s, 18, c.gain);
    le::put8(s, 19, c.resultCode);
    le::put8(s, 20, c.leadCode);
    le::put8(s, 21, c.form);
    le::put16(s, 22, c.pageSequence);
    values(26, c.measurements);
    values(68, c.trendD);
    if (spo2Layout) {
        le::put8(s, 268, c.spo2Flag);
        values(1552, c.spo2);
        values(1672, c.pulseRate);
    }
    // The beat results end where the SpO2 area begins (room for 311 beats).
    const qsizetype room = (spo2Layout ? 1552 : s.size()) - kTypeDBeatsOffset;
    le::putBytes(s, kTypeDBeatsOffset, c.beatResults.left(room));
    // The buffer was built with header room so the offsets match section positions. Only the body
    // is passed on, and section() writes a new header.
    return section(9, s.mid(kSectionHeader));
}

QByteArray assemble(const std::vector<std::pair<quint16, QByteArray>> &sections, bool oneBasedIndex)
{
    // Section 0 comes first; its pointers need the positions of all sections.
    const int section0Size = kSectionHeader + kPointers * 10;
    std::vector<qint64> starts;
    // The first section starts at 6 + 76 = 82, which is stored as 83 when the indexes are
    // one-based.
    qint64 at = kFilePrefix + section0Size;
    for (const auto &s : sections) {
        starts.push_back(at);
        at += s.second.size();
    }
    QByteArray pointers;
    const qint64 base = oneBasedIndex ? 1 : 0;
    add16(pointers, 0);
    add32(pointers, static_cast<quint32>(section0Size));
    // Section 0's own pointer names the prefix end, 6 or 7.
    add32(pointers, static_cast<quint32>(kFilePrefix + base));
    for (size_t i = 0; i < sections.size(); ++i) {
        add16(pointers, sections[i].first);
        add32(pointers, static_cast<quint32>(sections[i].second.size()));
        add32(pointers, static_cast<quint32>(starts[i] + base));
    }
    QByteArray file(kFilePrefix, '\0');
    file += section(0, pointers);
    for (const auto &s : sections)
        file += s.second;
    refreshFileCrc(file);
    return file;
}

} // namespace

void refreshFileCrc(QByteArray &file)
{
    // The length is written before the CRC because the CRC covers bytes 2 to the end, including
    // the length.
    le::put32(file, 2, static_cast<quint32>(file.size()));
    le::put16(file, 0, crcCcitt(file.constData() + 2, file.size() - 2));
}

QByteArray buildTypeBScp(const ScpContent &c)
{
    return assemble({{1, section(1, typeBSection1Body(c.dateTime))},
                     {2, section(2, section2Body())},
                     {3, section(3, section3Body(c.leads, c.samplesPerLead))},
                     {6, section(6, section6Body(c))},
                     {9, section(9, typeBSection9Body(c))}},
                    true);
}

QByteArray buildTypeDScp(const ScpContent &c, bool spo2Layout)
{
    return assemble({{1, section(1, typeDSection1Body(c))},
                     {2, section(2, section2Body())},
                     {3, section(3, section3Body(c.leads, c.samplesPerLead))},
                     {6, section(6, section6Body(c))},
                     {9, typeDSection9(c, spo2Layout)}},
                    false);
}

QByteArray buildStandardTwelveLeadScp(const RawDateTime &acquired, int samplesPerLead)
{
    constexpr int kLeads = 12;
    QByteArray patient;
    addTag(patient, 2, 8); // patient ID
    // Seven characters plus a NUL fill the 8 declared bytes.
    patient += QByteArray("PT-0001", 7);
    patient += '\0';
    addTag(patient, 25, 4);
    add16(patient, static_cast<quint16>(acquired.year));
    add8(patient, static_cast<quint8>(acquired.month));
    add8(patient, static_cast<quint8>(acquired.day));
    addTag(patient, 26, 3);
    add8(patient, static_cast<quint8>(acquired.hour));
    add8(patient, static_cast<quint8>(acquired.minute));
    add8(patient, static_cast<quint8>(acquired.second));
    addTag(patient, 255, 0);

    QByteArray leads;
    add8(leads, kLeads);
    // 0x04 | (12 << 3) gives 0x64.
    add8(leads, 0x04 | (kLeads << 3));
    for (int l = 0; l < kLeads; ++l) {
        add32(leads, 1);
        add32(leads, static_cast<quint32>(samplesPerLead));
        add8(leads, static_cast<quint8>(l + 1)); // I, II, V1 .. in the standard's numbering
    }

    QByteArray rhythm;
    add16(rhythm, 5000); // 5 uV per count
    add16(rhythm, 2000); // 500 samples per second
    add8(rhythm, 0);
    add8(rhythm, 0);
    for (int l = 0; l < kLeads; ++l)
        add16(rhythm, static_cast<quint16>(2 * samplesPerLead));
    for (int l = 0; l < kLeads; ++l)
        for (int i = 0; i < samplesPerLead; ++i)
            add16(rhythm, static_cast<quint16>(static_cast<qint16>(100 * ((i * (l + 1)) % 50 - 25) / 25)));

    const std::vector<std::pair<quint16, QByteArray>> present = {
        {1, section(1, patient)}, {3, section(3, leads)}, {6, section(6, rhythm)}};
    constexpr int kSectionIds = 12; // 0 .. 11
    // Twelve pointers of 10 bytes give 136, so the first section starts at 142, stored one-based
    // as 143.
    const int section0Size = kSectionHeader + kSectionIds * 10;
    QByteArray pointers;
    add16(pointers, 0);
    add32(pointers, static_cast<quint32>(section0Size));
    add32(pointers, static_cast<quint32>(kFilePrefix + 1));
    qint64 at = kFilePrefix + section0Size;
    // `at` advances in id order while the file appends `present` in list order, so the two agree
    // only because `present` is sorted by id (1, 3, 6).
    for (quint16 id = 1; id < kSectionIds; ++id) {
        const auto s = std::find_if(present.begin(), present.end(), [&](const auto &p) { return p.first == id; });
        add16(pointers, id);
        if (s == present.end()) {
            // Absent sections get length 0 and index 0.
            add32(pointers, 0);
            add32(pointers, 0);
            continue;
        }
        add32(pointers, static_cast<quint32>(s->second.size()));
        add32(pointers, static_cast<quint32>(at + 1));
        at += s->second.size();
    }
    QByteArray file(kFilePrefix, '\0');
    file += section(0, pointers);
    for (const auto &s : present)
        file += s.second;
    refreshFileCrc(file);
    return file;
}

ScpOffsets scpOffsetsOf(const QByteArray &file, bool typeB)
{
    auto start = [&](int j) {
        // Pointer j lies at 6 + 16 + 10 * j, and its index field is 6 bytes into it.
        const qint64 index = le::u32(file, 22 + 10 * j + 6);
        return typeB ? index - 1 : index;
    };
    // In files laid out by assemble, pointers 1, 4 and 5 are sections 1, 6 and 9; type B subtracts
    // 1 to turn the one-based index into a file offset.
    return ScpOffsets{start(1), start(4), start(5)};
}

} // namespace storagegen
} // namespace mirvale
