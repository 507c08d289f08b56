/*
 * Writes a record as an EDF+ continuous file, one data record per second. writeFile reads every
 * page three times: first to find fill runs, where all leads are zero for at least kFillRunSamples
 * samples (a run may cross pages); then to measure the longest per-second annotation block,
 * because the annotation signal's sample count must be fixed in the header; then to write the data
 * records. headerRecord builds the fixed header from one SignalSpec per signal, and
 * appendRecordAnnotations builds each second's TALs from the page's beats and the gaps. Data goes
 * to an AtomicFile in blocks of up to 32 pages and is committed after the last page.
 */
#include "export/edfwriter.h"

#include "common/fileutil.h"
#include "export/exportcontent.h"
#include "export/pagesource.h"

#include <QDir>

#include <algorithm>
#include <vector>

namespace mirvale {
namespace edf {
namespace {

constexpr int kRecordSeconds = 1;
// At the 150 Hz the recorders use, this is 150 samples per lead per record.
constexpr int kSamplesPerRecord = kSampleRateHz * kRecordSeconds;
// Second s of page k is data record k * kRecordsPerPage + s, which the record index and onset
// arithmetic below depends on.
constexpr int kRecordsPerPage = kPageSeconds / kRecordSeconds;

// A header field: the text left-justified and filled with spaces to its width, cut when longer.
QByteArray field(const QByteArray &text, int width)
{
    // A longer text is cut to width, so the padding below is empty; field("0", 8) gives "0" and
    // seven spaces.
    QByteArray out = text.left(width);
    out.append(QByteArray(width - out.size(), ' '));
    return out;
}

QByteArray number(qint64 value)
{
    return QByteArray::number(value);
}

// Indexed by month - 1 in recordingField.
const char *const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

QByteArray subfield(const QString &text)
{
    // An empty result becomes "X", the placeholder the local patient and recording fields use for
    // an unknown subfield.
    const QByteArray ascii = toHeaderAscii(text.trimmed(), false);
    return ascii.isEmpty() ? QByteArray("X") : ascii;
}

// One signal's header values; headerRecord writes each member as one column across all signals.
struct SignalSpec
{
    QByteArray label;
    QByteArray dimension;
    qint64 physicalMin = 0;
    qint64 physicalMax = 0;
    qint64 digitalMin = 0;
    qint64 digitalMax = 0;
    int samplesPerRecord = 0;
    QByteArray transducer;
    QByteArray prefiltering;
};

// A fill run of a live record: zero sample words, at least one fill unit long, written for time
// the recorder did not deliver. Counted in samples from the start of the record.
struct SignalGap
{
    // Counted from the first sample of the file, not of the page, unlike ExportBeat::sample.
    qint64 first = 0;
    qint64 count = 0;
};
// Zero runs shorter than this are left out of the annotations.
constexpr int kFillRunSamples = 25;

// One TAL with an onset and a text.
void appendTal(QByteArray &out, const QByteArray &onset, const QByteArray &text)
{
    // TAL layout: onset, 0x14, text, 0x14, then a 0 byte closing the TAL.
    out += onset;
    out += '\x14';
    out += text;
    out += '\x14';
    out += '\0';
}

// The TALs of one data record: its time-keeping TAL, a "Signal gap" TAL with its duration for
// each fill run that begins in that second, and for each beat in that second its "R" TAL and,
// when it has a result, a TAL with the result's class text.
void appendRecordAnnotations(QByteArray &out, qint64 recordIndex, const std::vector<ExportBeat> &beats,
                             const std::vector<QByteArray> &beatTexts, int secondInPage, qint64 pageFirstSample,
                             const std::vector<SignalGap> &gaps)
{
    // The time-keeping TAL comes first in every record: the record's start in seconds with an
    // empty text.
    out += '+';
    out += number(recordIndex * kRecordSeconds);
    out += "\x14\x14";
    out += '\0';
    // Gaps are in file samples, so their window is shifted by the page's first sample; beats below
    // are page-relative and use the unshifted window.
    const qint64 secondFirst = pageFirstSample + static_cast<qint64>(secondInPage) * kSamplesPerRecord;
    for (const SignalGap &gap : gaps) {
        // A gap is announced only in the record where it begins, even when it spans several
        // seconds.
        if (gap.first < secondFirst || gap.first >= secondFirst + kSamplesPerRecord)
            continue;
        out += onsetText(gap.first);
        out += '\x15';
        // A duration follows 0x15 and carries no sign, so the '+' of onsetText is dropped: 150
        // samples gives "+1", written as "1".
        out += onsetText(gap.count).mid(1);
        out += '\x14';
        out += kSignalGapText;
        out += '\x14';
        out += '\0';
    }
    const int first = secondInPage * kSamplesPerRecord;
    for (size_t b = 0; b < beats.size(); ++b) {
        const ExportBeat &beat = beats[b];
        if (beat.sample < first || beat.sample >= first + kSamplesPerRecord)
            continue;
        // The onset is made file-relative by adding the page's first sample.
        const QByteArray onset = onsetText(pageFirstSample + beat.sample);
        appendTal(out, onset, kRWaveText);
        if (!beatTexts[b].isEmpty())
            appendTal(out, onset, beatTexts[b]);
    }
}

// The beats of a page and their annotation texts (empty for a beat without a result).
void pageBeats(const PageBlock &page, int leads, const ResultWording &wording, std::vector<ExportBeat> *beats,
               std::vector<QByteArray> *texts)
{
    *beats = beatsOfPage(page, leads);
    // texts stays parallel to beats: texts[b] belongs to beats[b].
    texts->clear();
    for (const ExportBeat &b : *beats)
        texts->push_back(toHeaderAscii(beatAnnotationText(wording, b.code)));
}

// Builds the 256-byte fixed header followed by 256 bytes per signal.
QByteArray headerRecord(const ExportSource &source, const ExportOptions &options, const ExportContent &content,
                        const std::vector<SignalSpec> &specs, qint64 dataRecords)
{
    const QDateTime &start = content.start;
    const QDate d = start.date();
    const QTime t = start.time();
    const int ns = static_cast<int>(specs.size());
    QByteArray h;
    h.reserve(kHeaderBytesPerSignal * (ns + 1));
    // EDF version field.
    h += field("0", 8);
    h += patientField(source, options);
    h += recordingField(source, start);
    // Years 1985 to 2084 by their last two digits; others only in the recording field.
    const QByteArray yy = d.year() >= 1985 && d.year() <= 2084
                              ? QByteArray::number(d.year() % 100).rightJustified(2, '0')
                              : QByteArray("yy");
    // Start date as dd.mm.yy.
    h += QByteArray::number(d.day()).rightJustified(2, '0') + '.' +
         QByteArray::number(d.month()).rightJustified(2, '0') + '.' + yy;
    // Start time as hh.mm.ss.
    h += QByteArray::number(t.hour()).rightJustified(2, '0') + '.' +
         QByteArray::number(t.minute()).rightJustified(2, '0') + '.' +
         QByteArray::number(t.second()).rightJustified(2, '0');
    // Header size: with three leads and the annotation signal, 256 * 5 = 1280 bytes.
    h += field(number(kHeaderBytesPerSignal * (ns + 1)), 8);
    // The reserved field starts with "EDF+C", marking a continuous EDF+ file.
    h += field("EDF+C", 44);
    h += field(number(dataRecords), 8);
    h += field(number(kRecordSeconds), 8);
    h += field(number(ns), 4);
    for (const SignalSpec &s : specs)
        h += field(s.label, 16);
    for (const SignalSpec &s : specs)
        h += field(s.transducer, 80);
    for (const SignalSpec &s : specs)
        h += field(s.dimension, 8);
    for (const SignalSpec &s : specs)
        h += field(number(s.physicalMin), 8);
    for (const SignalSpec &s : specs)
        h += field(number(s.physicalMax), 8);
    for (const SignalSpec &s : specs)
        h += field(number(s.digitalMin), 8);
    for (const SignalSpec &s : specs)
        h += field(number(s.digitalMax), 8);
    for (const SignalSpec &s : specs)
        h += field(s.prefiltering, 80);
    for (const SignalSpec &s : specs)
        h += field(number(s.samplesPerRecord), 8);
    // The 32 reserved bytes of each signal.
    for (int i = 0; i < ns; ++i)
        h += field(QByteArray(), 32);
    return h;
}

// Writes the value as a little-endian two's-complement word: -512 becomes 0xFE00, written as 0x00
// then 0xFE.
inline void put16(char *&p, int value)
{
    const auto v = static_cast<quint16>(static_cast<qint16>(value));
    *p++ = static_cast<char>(v & 0xFF);
    *p++ = static_cast<char>(v >> 8);
}

} // namespace

QByteArray patientField(const ExportSource &source, const ExportOptions &options)
{
    const ExportPatient &p = source.patient;
    // Both stay "X" unless filled below.
    QByteArray code = "X";
    QByteArray name = "X";
    // Anonymised: the name stays "X" and the code is the pseudonym, or "X" when none is given.
    if (options.anonymise) {
        if (!options.pseudonym.trimmed().isEmpty())
            code = subfield(options.pseudonym);
    } else {
        code = subfield(p.caseId);
        name = subfield(p.name);
    }
    // Sex code 1 is female and 2 male; anything else is unknown. The birthdate subfield is always
    // "X".
    const QByteArray sex = p.sex == 1 ? "F" : p.sex == 2 ? "M" : "X";
    return field(code + ' ' + sex + " X " + name, 80);
}

QByteArray recordingField(const ExportSource &source, const QDateTime &start)
{
    const QDate d = start.date();
    // For example "05-MAR-2021"; the year is zero-padded to four digits.
    const QByteArray date = QByteArray::number(d.day()).rightJustified(2, '0') + '-' + kMonths[d.month() - 1] + '-' +
                            QByteArray::number(d.year()).rightJustified(4, '0');
    // The family letter and, when present, the trimmed version joined by underscores.
    QString equipment = QStringLiteral("Mirvale_type_") + QLatin1String(familyLetter(source.record.DeviceType));
    if (!source.record.version().trimmed().isEmpty())
        equipment += QLatin1Char('_') + source.record.version().trimmed();
    return field("Startdate " + date + " X X " + subfield(equipment), 80);
}

QByteArray onsetText(qint64 sampleIndex)
{
    // Seconds to four decimals (a sample lasts 1/150 s), rounded half up, trailing zeros dropped.
    const qint64 tenThousandths = (sampleIndex * 10000 * 2 + kSampleRateHz) / (2 * kSampleRateHz);
    QByteArray text = '+' + number(tenThousandths / 10000);
    const qint64 fraction = tenThousandths % 10000;
    if (fraction != 0) {
        // Leading zeros keep the place value: 500 ten-thousandths becomes "0500", then "05".
        QByteArray digits = number(fraction).rightJustified(4, '0');
        while (digits.endsWith('0'))
            digits.chop(1);
        text += '.' + digits;
    }
    return text;
}

Expected<QString> writeFile(const ExportSource &source, const QString &target, const ExportOptions &options,
                            const ExportProgress &progress)
{
    PageSource pages;
    if (auto opened = PageSource::open(pages, source.recordFile, source.record.Mode); !opened)
        return opened.error();
    const int leads = pages.leadCount();
    // Samples are interleaved: lead l of sample i is the 2-byte word at index i * stride + l.
    const int stride = leads;
    const bool spo2 = source.record.hasSpo2();
    // Supplies the start, lead names, beat wording, recorder text and filter text used for the
    // header and TALs.
    const auto content = exportContent(source, options, pages);
    if (!content)
        return content.error();
    std::vector<ExportBeat> beats;
    std::vector<QByteArray> beatTexts;

    // Fill runs (every lead's word zero), across page boundaries.
    std::vector<SignalGap> gaps;
    PageBlock page;
    {
        // -1 while no zero run is open; kept across pages so a run crossing a page boundary is one
        // gap.
        qint64 runFirst = -1;
        for (int k = 0; k < pages.pageCount(); ++k) {
            if (auto read = pages.read(k, &page); !read)
                return read.error();
            const auto *words = reinterpret_cast<const uchar *>(page.samples.constData());
            for (int i = 0; i < kSamplesPerPage; ++i) {
                bool zero = true;
                for (int l = 0; l < leads && zero; ++l) {
                    const qsizetype at = 2 * (static_cast<qsizetype>(i) * stride + l);
                    // A word is zero only when both its bytes are; the lead loop stops at the
                    // first non-zero lead.
                    zero = words[at] == 0 && words[at + 1] == 0;
                }
                const qint64 sample = static_cast<qint64>(k) * kSamplesPerPage + i;
                if (zero && runFirst < 0)
                    runFirst = sample;
                if (!zero && runFirst >= 0) {
                    if (sample - runFirst >= kFillRunSamples)
                        gaps.push_back({runFirst, sample - runFirst});
                    runFirst = -1;
                }
            }
        }
        // A run still open at the end closes at the file's last sample.
        const qint64 end = static_cast<qint64>(pages.pageCount()) * kSamplesPerPage;
        if (runFirst >= 0 && end - runFirst >= kFillRunSamples)
            gaps.push_back({runFirst, end - runFirst});
    }

    // The annotation signal must be as long as the longest record's TALs: one pass over the
    // beat marks finds it before the header is written.
    int annotationBytes = 0;
    QByteArray tals;
    for (int k = 0; k < pages.pageCount(); ++k) {
        if (auto read = pages.read(k, &page); !read)
            return read.error();
        pageBeats(page, leads, content->wording, &beats, &beatTexts);
        for (int s = 0; s < kRecordsPerPage; ++s) {
            tals.clear();
            appendRecordAnnotations(tals, static_cast<qint64>(k) * kRecordsPerPage + s, beats, beatTexts, s,
                                    static_cast<qint64>(k) * kSamplesPerPage, gaps);
            annotationBytes = std::max(annotationBytes, static_cast<int>(tals.size()));
        }
    }
    // Annotation bytes are counted in 2-byte samples, rounded up: 37 bytes need 19 samples, and
    // the spare byte stays zero because each page's block is zero-filled.
    const int annotationSamples = (annotationBytes + 1) / 2;

    std::vector<SignalSpec> specs;
    // Digital values are the masked word less the baseline, and physical values are those times
    // kMicrovoltsPerCount, so the header scaling is exactly 10 uV per count.
    const qint64 physicalMin = -kBaselineCount * kMicrovoltsPerCount;
    const qint64 physicalMax = (static_cast<qint64>(kSampleValueMask) - kBaselineCount) * kMicrovoltsPerCount;
    for (int l = 0; l < leads; ++l) {
        const QString lead = content->leadNames.value(l);
        specs.push_back({lead.isEmpty() ? QByteArray("ECG") : "ECG " + lead.toLatin1(), "uV", physicalMin,
                         physicalMax, -kBaselineCount, kSampleValueMask - kBaselineCount, kSamplesPerRecord,
                         content->recorderText, content->filterText});
    }
    // SpO2 and pulse rate carry one sample per record, with digital and physical ranges both 0 to
    // 255.
    if (spo2) {
        specs.push_back({"SaO2", "%", 0, 255, 0, 255, 1, content->recorderText, {}});
        specs.push_back({"Pulse", "bpm", 0, 255, 0, 255, 1, content->recorderText, {}});
    }
    // The annotation signal goes last; its sample count is the maximum found in the measuring
    // pass.
    specs.push_back({kAnnotationLabel, "", -1, 1, -32768, 32767, annotationSamples, {}, {}});

    // One data record per second of every page.
    const qint64 dataRecords = static_cast<qint64>(pages.pageCount()) * kRecordsPerPage;
    // Every write and the flush to disk checked; the reason names the file ("the disk is full").
    AtomicFile file(target);
    const QString shown = QDir::toNativeSeparators(target);
    if (!file.open())
        return Error{file.errorString()};
    const QByteArray header = headerRecord(source, options, *content, specs, dataRecords);
    if (!file.write(header))
        return Error{file.errorString()};

    // Example: three leads with SpO2 and 19 annotation samples gives 2 * (450 + 2 + 19) = 942
    // bytes per record.
    const int recordBytes = 2 * (leads * kSamplesPerRecord + (spo2 ? 2 : 0) + annotationSamples);
    // The data records of up to kPagesPerWrite pages are written together.
    constexpr int kPagesPerWrite = 32;
    const qsizetype pageBytes = static_cast<qsizetype>(recordBytes) * kRecordsPerPage;
    QByteArray block;
    block.reserve(pageBytes * kPagesPerWrite);
    for (int k = 0; k < pages.pageCount(); ++k) {
        if (auto read = pages.read(k, &page); !read) {
            file.cancel();
            return read.error();
        }
        pageBeats(page, leads, content->wording, &beats, &beatTexts);
        const qsizetype pageStart = block.size();
        // Zero-filled first, so annotation bytes after the last TAL are zeros.
        block.append(QByteArray(pageBytes, '\0'));
        char *p = block.data() + pageStart;
        const auto *words = reinterpret_cast<const uchar *>(page.samples.constData());
        for (int s = 0; s < kRecordsPerPage; ++s) {
            char *recordStart = p;
            for (int l = 0; l < leads; ++l) {
                for (int i = s * kSamplesPerRecord; i < (s + 1) * kSamplesPerRecord; ++i) {
                    const qsizetype at = 2 * (static_cast<qsizetype>(i) * stride + l);
                    // A little-endian word masked to its sample bits; the baseline is subtracted
                    // in put16's argument.
                    const int value = (words[at] | (words[at + 1] << 8)) & kSampleValueMask;
                    put16(p, value - kBaselineCount);
                }
            }
            if (spo2) {
                // The page header holds one SpO2 and one pulse value per second, indexed by the
                // record's second s.
                put16(p, page.header.spo2[static_cast<size_t>(s)]);
                put16(p, page.header.pulseRate[static_cast<size_t>(s)]);
            }
            tals.clear();
            appendRecordAnnotations(tals, static_cast<qint64>(k) * kRecordsPerPage + s, beats, beatTexts, s,
                                    static_cast<qint64>(k) * kSamplesPerPage, gaps);
            // The TALs fit, since the measuring pass built them from the same beats and gaps.
            std::copy(tals.cbegin(), tals.cend(), p);
            // Moves to the next record whatever the TAL length, skipping the zero padding.
            p = recordStart + recordBytes;
        }
        const bool last = k + 1 == pages.pageCount();
        // Writes once 32 pages have accumulated, or at the last page.
        if (last || block.size() >= pageBytes * kPagesPerWrite) {
            if (!file.write(block))
                return Error{file.errorString()};
            block.resize(0);
        }
        // A progress callback that returns false cancels the file and ends the export.
        if (progress && !progress(k + 1, pages.pageCount())) {
            file.cancel();
            return Error{QStringLiteral("%1: the export was cancelled").arg(shown)};
        }
    }
    if (!file.commit())
        return Error{file.errorString()};
    return target;
}

} // namespace edf
} // namespace mirvale
