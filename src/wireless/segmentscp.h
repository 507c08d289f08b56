#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace mirvale {

// The SCP-ECG file written for 30 seconds of received ECG: always 9796 bytes, sections 0, 1,
// 2, 3, 6 and 9 with their CRC-CCITT checks and the file check, one lead of 4500 samples.
inline constexpr int kSegmentScpSize = 9796;
inline constexpr int kSegmentLeadBytes = 9000;

struct SegmentScpFields
{
    QDateTime start;
    int segmentNumber = 1; // page sequence number within the record
    bool liveB = true;     // live type-B segment (continuous form) or type-D measurement (30-second form)
    int resultCode = 28;
    int heartRate = 60;
    int filterFlag = 0;
    // Bytes of the recorder's samples: less than 9000 for the last segment of a stream, whose
    // rest is fill. Written as section 6's lead-data length, which the reader keeps as the
    // page's data length, so the page records where the real samples end.
    int leadDataBytes = kSegmentLeadBytes;
};

// The file for the given sample bytes (the first 9000 of them, zero-padded when shorter).
QByteArray buildSegmentScp(const QByteArray &sampleBytes, const SegmentScpFields &fields);

// WriteSegmentScp: reads the segment file and writes the SCP-ECG file through a temporary file
// renamed into place. False with the reason in *error when either file fails.
bool writeSegmentScp(const QString &sourcePath, const QString &targetPath, const SegmentScpFields &fields,
                     QString *error = nullptr);

} // namespace mirvale
