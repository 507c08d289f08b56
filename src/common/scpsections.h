#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace mirvale {
namespace scp {

// The framing of an SCP-ECG file as our writers produce it. A section starts with a 16-byte
// header: its CRC-CCITT over every byte after the CRC field (2 bytes), its identifier (2), its
// length in bytes with the header (4), the section and protocol versions (1 each) and 6
// reserved bytes. The file starts with its own CRC-CCITT (2 bytes) over everything after it and
// its length (4 bytes). All numbers little-endian.
inline constexpr int kSectionHeaderSize = 16;
inline constexpr int kFileHeaderSize = 6;

struct SectionHeader
{
    int id = 0;
    quint32 length = 0; // bytes, the header included
    quint8 sectionVersion = 0;
    quint8 protocolVersion = 0;
    QByteArray reserved; // at most 6 bytes, the rest 0
};

// Writes the header at `offset` of `file` (which holds it), the CRC field left as it is:
// sealSection fills it once the section's bytes are final.
void putSectionHeader(QByteArray &file, int offset, const SectionHeader &header);

// Puts the CRC-CCITT of the section at `offset` of `length` bytes into its first two bytes.
void sealSection(QByteArray &file, int offset, int length);

// A whole section from its body: the header, the body padded to an even length, the CRC.
// header.length is taken from the result.
QByteArray framedSection(SectionHeader header, const QByteArray &body);

// Puts the file's length into bytes 2 to 5 and then its CRC-CCITT into bytes 0 and 1.
void sealFile(QByteArray &file);

} // namespace scp
} // namespace mirvale
