#pragma once

#include "export/recordexport.h"

#include <QByteArray>
#include <QString>

namespace mirvale {
namespace dicom {

// DICOM export of a record: one waveform object per record, written with DCMTK as a DICOM file
// (explicit VR little endian). The storage class is General ECG Waveform where the sampling rate
// (200 to 1000 Hz) and the length (at most kGeneralEcgMaxSamples per channel) allow it, else
// Ambulatory ECG Waveform (50 to 1000 Hz, any length); the recorders' 150 Hz always gives the
// ambulatory class. Samples are the page words' values less the 512 baseline as signed 16-bit
// numbers, 10 uV per count (channel sensitivity 10 in UCUM "uV", baseline 0), in one multiplex
// group with one channel per lead. Leads are coded from the ECG lead list (MDC codes "2:N"; N as
// in SCP-ECG). R waves and classified beats are waveform annotations: one annotation of several
// points per text ("R", the English class texts of the beat table).
//
// Every UID is made under the root kUidRoot ("2.25", UUID-derived: ISO/IEC 9834-8) from a
// name-based UUID of the record (patient ID, record file name, record number, start) and the
// export's anonymisation and date shift, so exporting the same record again gives the same
// study, series and instance UIDs.

inline constexpr const char *kUidRoot = "2.25";
inline constexpr const char *kGeneralEcgClassUid = "1.2.840.10008.5.1.4.1.1.9.1.2";
inline constexpr const char *kAmbulatoryEcgClassUid = "1.2.840.10008.5.1.4.1.1.9.1.3";
inline constexpr const char *kEncapsulatedPdfClassUid = "1.2.840.10008.5.1.4.1.1.104.1";
inline constexpr int kGeneralEcgMaxSamples = 16384;

struct WaveformClass
{
    const char *sopClassUid = nullptr;
    QString reason; // why no class fits, when sopClassUid is null
};

// The storage class for a waveform of this rate, length and channel count.
WaveformClass waveformClassFor(double samplingHz, qint64 samplesPerChannel, int channels);

// The UIDs of a record's export; `what` names the object ("study", "series-ecg", "ecg", ...).
QByteArray recordUid(const ExportSource &source, const ExportOptions &options, const char *what);

// The code of a lead in the ECG lead list: value "2:N", scheme "MDC", meaning "Lead II".
struct LeadCode
{
    QByteArray value;
    QByteArray meaning;
};
LeadCode leadCode(const QString &leadName);

// Writes the waveform object of the record to `target` (a .dcm path).
Expected<QString> writeWaveform(const ExportSource &source, const QString &target, const ExportOptions &options,
                                const ExportProgress &progress);

// Wraps a PDF (the record's report) as an Encapsulated PDF object in the record's study and
// writes it to `target`.
Expected<QString> writeEncapsulatedPdf(const ExportSource &source, const QByteArray &pdf, const QString &title,
                                       const QString &target, const ExportOptions &options);

} // namespace dicom
} // namespace mirvale
