#pragma once

#include "export/recordexport.h"

#include <QByteArray>
#include <QStringList>

namespace mirvale {
namespace scp {

// Standard SCP-ECG export: sections 0 (pointers to sections 0 to 11), 1 (patient and
// acquisition data), 3 (lead definition), 6 (rhythm data as plain 16-bit samples: no Huffman
// table, no difference coding), 7 (global measurements: the heart rate) and 8 (the record's
// result as a statement); every section and the file carry their CRC-CCITT.
//
// Section 6 gives each lead's data length in 16 bits, so one file holds at most 32767 samples
// per lead. A record longer than kMaxPagesPerFile pages is written as several files, each
// with its own start time: "<base>_part001.scp", "<base>_part002.scp", ...

inline constexpr int kMaxPagesPerFile = 7; // 31500 samples = 63000 bytes per lead
inline constexpr quint16 kAmplitudeNanovolts = 10000;
inline constexpr quint16 kSampleIntervalUs = 6667; // what the recorders write for 150 Hz
inline constexpr quint8 kProtocolVersion = 20;

// Section identifiers and their starts, as a reader finds them through section 0.
struct SectionPointer
{
    int id = 0;
    quint32 length = 0;
    quint32 index = 0; // 1-based byte position in the file; 0 when the section is absent
};

// Lead identifiers of section 3.
inline constexpr quint8 kLeadUnspecified = 0;
inline constexpr quint8 kLeadI = 1;
inline constexpr quint8 kLeadII = 2;
inline constexpr quint8 kLeadV1 = 3; // V1 to V6 are 3 to 8
inline constexpr quint8 kLeadIII = 61;

// The section 3 identifier of a lead name ("I", "II", "III", "V1" ... "V6"); unspecified for
// any other name, the empty one included.
quint8 leadId(const QString &leadName);

// The statement written into section 8 for a result code: the stored text when it is plain
// ASCII, else "Result code N"; empty for codes without a finding (0, 21 and above).
QByteArray resultStatement(const CureRow &record);

// Writes the record as one or more files named after `basePath` (without extension) and
// returns their paths.
Expected<QStringList> writeFiles(const ExportSource &source, const QString &basePath, const ExportOptions &options,
                                 const ExportProgress &progress);

} // namespace scp
} // namespace mirvale
