/*
 * Derives what an export writes about a record apart from its samples, from the record's row and
 * the first page of its file. It also holds helpers for the years a format can date, for
 * single-lead names and for beat annotation texts. exportContent reads page 0 through the
 * PageSource it is given, so that source must already be open. It combines the page header's start
 * moved by the shifted days, lead names chosen by the three-lead mode, the filter and recorder
 * texts, and English result wording. beatsOfPage pairs each R-wave mark in lead 1 with the page's
 * beat result entries, in order.
 */
#include "export/exportcontent.h"

#include "export/pagesource.h"
#include "settings/languagepack.h"
#include "viewer/pageloader.h"
#include "viewer/recordview.h"

namespace mirvale {

namespace {

QByteArray filterTextOf(const CureRow &record)
{
    // Only type B recorders report a filter mode (0 normal, 1 enhanced); neither says its
    // corner frequencies, so the mode is given by its name.
    if (!isTypeB(record.DeviceType))
        return QByteArray();
    switch (record.filterMode()) {
    case 0:
        return "normal filter";
    case 1:
        return "enhanced filter";
    default:
        return QByteArray();
    }
}

} // namespace

YearRange yearRangeOf(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Edf:
        return {1985, 2084}; // the header date has two year digits
    case ExportFormat::Scp:
    case ExportFormat::Dicom:
        break;
    }
    // SCP and DICOM take any four-digit year.
    return {1, 9999};
}

QString singleLeadNameOf(const CureRow &record, int leadCode)
{
    // Only type D records name their single lead; for others the lead code is ignored.
    if (!isTypeD(record.DeviceType))
        return QString();
    const QString name = singleLeadName(record.version(), leadCode);
    // "V" names no particular chest lead.
    return name == QLatin1String("V") ? QString() : name;
}

QString beatAnnotationText(const ResultWording &wording, int code)
{
    // Codes past the findings but below the cancelled range, and any code outside 1 to 255, carry
    // no annotation.
    if (code <= 0 || (code > kMaxFindingCode && code < kMinCancelledCode) || code > 255)
        return QString();
    // A cancelled code stores its former class as 256 minus the class, so code 250 gives class 6
    // and looks up the same text as a live finding 6.
    const int former = code <= kMaxFindingCode ? code : 256 - code;
    QString text = wording.texts[static_cast<size_t>(former)].trimmed();
    if (text.isEmpty())
        text = QStringLiteral("Result code %1").arg(former);
    // A cancelled finding keeps its class text behind the caption, for example the caption, then
    // "-> ", then the text of class 6.
    if (code >= kMinCancelledCode)
        text = wording.cancelCaption + QStringLiteral("-> ") + text;
    return text;
}

std::vector<ExportBeat> beatsOfPage(const PageBlock &page, int leads)
{
    std::vector<ExportBeat> beats;
    // Samples are two-byte words interleaved across leads, so lead 1 of sample i starts at byte
    // 2*i*leads. With three leads, sample 5 starts at byte 30 and its R-wave flag is the top bit
    // of byte 31.
    const auto *words = reinterpret_cast<const uchar *>(page.samples.constData());
    int entry = 0;
    for (int i = 0; i < kSamplesPerPage; ++i) {
        const qsizetype at = 2 * static_cast<qsizetype>(i) * leads;
        if (!(words[at + 1] & 0x80))
            continue;
        int code = 0;
        // The n-th R wave takes its code from the fourth byte of the n-th four-byte result entry;
        // R waves beyond the table get code 0.
        if (entry < kBeatResultEntries)
            code = page.beatResults[static_cast<size_t>(4 * entry + 3)];
        ++entry;
        beats.push_back({i, code});
    }
    return beats;
}

Expected<ExportContent> exportContent(const ExportSource &source, const ExportOptions &options, PageSource &pages)
{
    PageBlock first;
    if (auto read = pages.read(0, &first); !read)
        return read.error();
    ExportContent c;
    // shiftDays moves the date only; the time of day is kept.
    c.start = recordStartOf(first.header, source.record.version()).addDays(options.shiftDays);
    if (pages.threeLead())
        c.leadNames = QStringList{QStringLiteral("I"), QStringLiteral("II"), QStringLiteral("III")};
    else
        c.leadNames = QStringList{singleLeadNameOf(source.record, first.header.leadCode)};
    c.filterText = filterTextOf(source.record);
    c.recorderText = QByteArray("ECG recorder type ") + familyLetter(source.record.DeviceType);
    LanguagePack english;
    english.fallBackToBuiltInEnglish();
    // The wording table differs for single-lead type B records, so that case is passed to
    // fromLanguage.
    c.wording = ResultWording::fromLanguage(english, isTypeB(source.record.DeviceType) && !pages.threeLead());
    return c;
}

} // namespace mirvale
