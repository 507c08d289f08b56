#pragma once

#include "common/datetimes.h"

#include <QByteArray>
#include <vector>

namespace mirvale {
namespace storagegen {

// What one SCP-ECG file of a recorder carries, in the terms of its sections. The builder lays
// it out as the recorders do: sections 0, 1, 2, 3, 6 and 9, with the file and section CRCs
// (CRC-CCITT) and lengths filled in.
struct ScpContent
{
    // Section 1.
    RawDateTime dateTime;
    QByteArray identification; // type D: patient identification (30 bytes, zero-padded)

    // Section 3 and 6.
    int leads = 1;
    int samplesPerLead = 4500;
    quint16 avmNanovolt = 2500;
    quint16 sampleIntervalUs = 6667;
    QByteArray sampleData; // the rhythm data exactly as stored in the file (L = its size)

    // Section 9, both families.
    quint16 heartRate = 0;
    quint8 gain = 2;
    quint8 resultCode = 0;
    quint8 form = 0; // measuring form
    quint16 pageSequence = 1;
    QByteArray beatResults; // 4 bytes per beat: heart rate, ST, QRS, result code

    // Section 9, type B.
    std::vector<quint8> trendB = std::vector<quint8>(6, 0); // six bytes
    std::vector<quint16> statistics = std::vector<quint16>(17, 0);
    quint8 filterMode = 0;

    // Section 9, type D.
    quint8 leadCode = 0;
    std::vector<quint16> measurements = std::vector<quint16>(21, 0);
    std::vector<quint16> trendD = std::vector<quint16>(12, 0); // values 1-6 first page, 7-12 second
    quint8 spo2Flag = 0;
    std::vector<quint16> spo2 = std::vector<quint16>(60, 0);      // one per second, two pages
    std::vector<quint16> pulseRate = std::vector<quint16>(60, 0); // the same layout
};

// Type B file: standard 1-based section indexes, year little-endian, tags 1-8 in section 9
// followed by the beat results.
QByteArray buildTypeBScp(const ScpContent &content);

// Type D file: 0-based section indexes, patient identification and big-endian year in
// section 1, the fixed type D manufacturer layout. With spo2Layout the manufacturer section
// reaches the SpO2 and pulse-rate areas (1792 bytes); otherwise it ends after the beats.
QByteArray buildTypeDScp(const ScpContent &content, bool spo2Layout);

// A small SCP-ECG file as other electrocardiographs write it by the standard, not as the
// recorders do: section 0 points to sections 1 to 11 in the order of their numbers (absent
// sections with length and index 0), 1-based indexes, patient data in section 1 (ID, date and
// time of acquisition), 12 leads in section 3 and their uncompressed rhythm data in section 6
// (`samplesPerLead` samples of each lead, a little sine). For tests of files that do not belong
// in a recorder storage.
QByteArray buildStandardTwelveLeadScp(const RawDateTime &acquired, int samplesPerLead = 500);

// Offsets of a built file, for tests that damage one field on purpose.
struct ScpOffsets
{
    qint64 section1 = 0;
    qint64 rhythm = 0;
    qint64 manufacturer = 0;
};
ScpOffsets scpOffsetsOf(const QByteArray &file, bool typeB);

// Recomputes the file CRC and length after a change (the section CRCs stay as they are).
void refreshFileCrc(QByteArray &file);

} // namespace storagegen
} // namespace mirvale
