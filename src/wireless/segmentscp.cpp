#include "wireless/segmentscp.h"

#include "common/lebytes.h"
#include "common/scpsections.h"

#include <QFile>
#include <QSaveFile>

namespace mirvale {

namespace {

struct Section
{
    int number;
    int offset; // file offset of the section's first byte
    int length;
};

// Sections in file order with their offsets.
constexpr Section kSections[] = {
    {0, 6, 76}, {1, 82, 32}, {2, 114, 30}, {3, 144, 28}, {6, 172, 9024}, {9, 9196, 600},
};

// Section and protocol version 1.3.
constexpr quint8 kVersion = 13;

// A tag entry of sections 1 and 9: tag, 2-byte length, value. Returns the offset after it.
int putTag(QByteArray &file, int at, quint8 tag, const QByteArray &value)
{
    le::put8(file, at, tag);
    le::put16(file, at + 1, static_cast<quint16>(value.size()));
    le::putBytes(file, at + 3, value);
    return at + 3 + static_cast<int>(value.size());
}

QByteArray u16Bytes(int value)
{
    QByteArray b(2, '\0');
    le::put16(b, 0, static_cast<quint16>(value));
    return b;
}

} // namespace

QByteArray buildSegmentScp(const QByteArray &sampleBytes, const SegmentScpFields &fields)
{
    QByteArray file(kSegmentScpSize, '\0');
    for (const Section &s : kSections)
        scp::putSectionHeader(file, s.offset, {s.number, static_cast<quint32>(s.length), kVersion, kVersion, {}});

    // Section 0: the pointer entries, with 1-based file positions.
    int at = kSections[0].offset + scp::kSectionHeaderSize;
    for (const Section &s : kSections) {
        le::put16(file, at, static_cast<quint16>(s.number));
        le::put32(file, at + 2, static_cast<quint32>(s.length));
        le::put32(file, at + 6, static_cast<quint32>(s.offset + 1));
        at += 10;
    }

    // Section 1: start date and time.
    const QDate date = fields.start.date();
    const QTime time = fields.start.time();
    QByteArray dateValue(4, '\0');
    le::put16(dateValue, 0, static_cast<quint16>(date.year()));
    le::put8(dateValue, 2, static_cast<quint8>(date.month()));
    le::put8(dateValue, 3, static_cast<quint8>(date.day()));
    QByteArray timeValue(3, '\0');
    le::put8(timeValue, 0, static_cast<quint8>(time.hour()));
    le::put8(timeValue, 1, static_cast<quint8>(time.minute()));
    le::put8(timeValue, 2, static_cast<quint8>(time.second()));
    at = putTag(file, kSections[1].offset + scp::kSectionHeaderSize, 25, dateValue);
    at = putTag(file, at, 26, timeValue);
    putTag(file, at, 255, {});

    // Section 2: one Huffman table with one 16-bit code.
    at = kSections[2].offset + scp::kSectionHeaderSize;
    le::put16(file, at, 1);          // tables
    le::put16(file, at + 2, 1);      // codes
    le::put8(file, at + 4, 0);       // prefix bits
    le::put8(file, at + 5, 16);      // total bits
    le::put8(file, at + 6, 1);       // table-mode switch
    le::put16(file, at + 7, 0);      // base value
    le::put32(file, at + 9, 0x0800); // base code

    // Section 3: one lead, samples 1 .. 4500, lead identifier 5.
    at = kSections[3].offset + scp::kSectionHeaderSize;
    le::put8(file, at, 1);
    le::put8(file, at + 1, 0x04);
    le::put32(file, at + 2, 1);
    le::put32(file, at + 6, 4500);
    le::put8(file, at + 10, 5);

    // Section 6: rhythm data header and the 9000 lead bytes.
    at = kSections[4].offset + scp::kSectionHeaderSize;
    le::put16(file, at, 2409);     // amplitude multiplier, nV
    le::put16(file, at + 2, 6666); // sample interval, us
    le::put8(file, at + 4, 0);
    le::put8(file, at + 5, 0);
    le::put16(file, at + 6, static_cast<quint16>(qBound(0, fields.leadDataBytes, kSegmentLeadBytes)));
    le::putBytes(file, at + 8, sampleBytes.left(kSegmentLeadBytes));

    // Section 9: the recorder-specific tags the reader takes at fixed positions.
    at = kSections[5].offset + scp::kSectionHeaderSize;
    at = putTag(file, at, 1, u16Bytes(fields.heartRate));
    at = putTag(file, at, 2, QByteArray(1, '\2'));
    at = putTag(file, at, 3, QByteArray(1, static_cast<char>(fields.resultCode)));
    at = putTag(file, at, 4, QByteArray(1, fields.liveB ? '\1' : '\0'));
    at = putTag(file, at, 5, QByteArray(6, '\0'));
    at = putTag(file, at, 6, u16Bytes(fields.segmentNumber));
    at = putTag(file, at, 7, QByteArray(34, '\0'));
    putTag(file, at, 8, QByteArray(1, static_cast<char>(fields.filterFlag ? 1 : 0)));

    for (const Section &s : kSections)
        scp::sealSection(file, s.offset, s.length);
    scp::sealFile(file);
    return file;
}

bool writeSegmentScp(const QString &sourcePath, const QString &targetPath, const SegmentScpFields &fields,
                     QString *error)
{
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(sourcePath, source.errorString());
        return false;
    }
    const QByteArray samples = source.read(kSegmentLeadBytes);
    source.close();
    QSaveFile target(targetPath);
    if (!target.open(QIODevice::WriteOnly) || target.write(buildSegmentScp(samples, fields)) != kSegmentScpSize ||
        !target.commit()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(targetPath, target.errorString());
        return false;
    }
    return true;
}

} // namespace mirvale
