#pragma once

#include "common/expected.h"
#include "export/recordexport.h"
#include "import/pageblock.h"
#include "viewer/resultwording.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

namespace mirvale {

class PageSource;

// What every export format says about a record besides its samples: when its first sample was
// measured, which leads it holds, how its beats were classified, its filter and its recorder.
// Taken from the row and the first page of the record file.
struct ExportContent
{
    // The first sample's time as the viewer shows it (the first page's header, 30 s earlier for
    // type D "1.2" records, whose pages carry their end), moved by the shifted days. The row's
    // StarTime of a "1.2" continuous record is the last page's start and is not used.
    QDateTime start;
    // The lead name of each ECG signal ("I", "II", "III", "V1" ...); empty when the recorder does
    // not say (type B single-lead records).
    QStringList leadNames;
    // The record's filter mode in EDF+ prefiltering words; empty when the recorder reports none.
    QByteArray filterText;
    // The recorder family, for the transducer field: "ECG recorder type D".
    QByteArray recorderText;
    // Beat result texts in English, whatever language the window shows.
    ResultWording wording;
};

Expected<ExportContent> exportContent(const ExportSource &source, const ExportOptions &options, PageSource &pages);

// The earliest and latest year a format can carry in its start date.
struct YearRange
{
    int first = 0;
    int last = 0;
};
YearRange yearRangeOf(ExportFormat format);

// The name of the single lead of a record whose page header carries this lead code: type D
// records only (the version decides between the chest and the limb lead lists), empty otherwise.
QString singleLeadNameOf(const CureRow &record, int leadCode);

// The text a beat's annotation carries: the class text of the beat table for a finding (1 to
// 20) and for a cancelled finding (236 to 255, "Cancelled-> " and the former class); empty for
// no finding (0) and for no result (21 to 235). A code whose class has no text is named
// "Result code N".
QString beatAnnotationText(const ResultWording &wording, int code);

// The beats of a page: each R-wave word of lead 1 in sample order with the result code of its
// entry (at most 128 beats have an entry; later R waves get code 0).
struct ExportBeat
{
    int sample = 0;
    int code = 0;
};
std::vector<ExportBeat> beatsOfPage(const PageBlock &page, int leads);

} // namespace mirvale
