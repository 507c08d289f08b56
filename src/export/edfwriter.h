#pragma once

#include "export/recordexport.h"

#include <QByteArray>

namespace mirvale {
namespace edf {

// EDF+ (continuous) export. One data record per second: 150 samples of each ECG lead
// (digital = word value - 512, physical in uV: 10 uV per count), one SpO2 and one pulse-rate
// sample for records that carry them, and the 'EDF Annotations' signal with the record's
// time-keeping TAL followed by a TAL "Signal gap" with its duration for each fill run of a live
// record (zero words for time the recorder did not deliver, at least 25 samples) that begins in
// that second, one TAL "R" per R wave and, for each beat with a result, a TAL with its class
// text as the beat table words it in English ("Ventricular premature beat", "Suspected
// tachycardia", "Cancelled-> Bradycardia").
//
// The start date and time are those of the first sample; an ECG signal is labelled after its
// lead ("ECG I", "ECG V1"; "ECG" when the recorder does not say), its transducer field names the
// recorder family and its prefiltering field the recorder's filter mode.

inline constexpr int kHeaderBytesPerSignal = 256;
inline constexpr const char *kAnnotationLabel = "EDF Annotations";
inline constexpr const char *kRWaveText = "R";
inline constexpr const char *kSignalGapText = "Signal gap";

// The 80-byte local patient field: "code sex birthdate name", 'X' where unknown or left out.
QByteArray patientField(const ExportSource &source, const ExportOptions &options);
// The 80-byte local recording field: "Startdate dd-MMM-yyyy X X equipment".
QByteArray recordingField(const ExportSource &source, const QDateTime &start);
// The onset of a sample counted from the start of the file, in seconds: "+12.3467".
QByteArray onsetText(qint64 sampleIndex);

// Writes the record to `target` (an .edf path).
Expected<QString> writeFile(const ExportSource &source, const QString &target, const ExportOptions &options,
                            const ExportProgress &progress);

} // namespace edf
} // namespace mirvale
