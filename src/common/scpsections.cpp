/*
 * Writes the little-endian header fields and CRCs that frame SCP-ECG sections and files. A
 * section's bytes are filled before its CRC, and a file is sealed once all its bytes are final.
 */
#include "common/scpsections.h"

#include "common/crc.h"
#include "common/lebytes.h"

namespace mirvale {
namespace scp {

void putSectionHeader(QByteArray &file, int offset, const SectionHeader &header)
{
    le::put16(file, offset + 2, static_cast<quint16>(header.id));
    le::put32(file, offset + 4, header.length);
    le::put8(file, offset + 8, header.sectionVersion);
    le::put8(file, offset + 9, header.protocolVersion);
    // The reserved bytes are cut or zero-padded to exactly six.
    QByteArray reserved = header.reserved.left(6);
    reserved.append(QByteArray(6 - reserved.size(), '\0'));
    le::putBytes(file, offset + 10, reserved);
}

void sealSection(QByteArray &file, int offset, int length)
{
    // The CRC covers length - 2 bytes from offset + 2, everything after the CRC field.
    le::put16(file, offset, crcCcitt(file.constData() + offset + 2, length - 2));
}

QByteArray framedSection(SectionHeader header, const QByteArray &body)
{
    QByteArray section(kSectionHeaderSize, '\0');
    section += body;
    if (section.size() % 2 != 0)
        section += '\0';
    header.length = static_cast<quint32>(section.size());
    putSectionHeader(section, 0, header);
    sealSection(section, 0, static_cast<int>(section.size()));
    return section;
}

void sealFile(QByteArray &file)
{
    // The length goes in first because the CRC covers it.
    le::put32(file, 2, static_cast<quint32>(file.size()));
    le::put16(file, 0, crcCcitt(file.constData() + 2, file.size() - 2));
}

} // namespace scp
} // namespace mirvale
