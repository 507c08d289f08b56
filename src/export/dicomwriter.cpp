/*
 * Exports an ECG record as DICOM objects: a waveform object with every lead's samples and beat
 * annotations, and an encapsulated PDF report. Both writers open the record's pages, build the
 * shared export content and fill the patient, study and equipment attributes through putCommon,
 * then their own. They hand the data set to saveFile, which streams it through a fixed buffer into
 * an AtomicFile. Every UID comes from recordUid, a name-based UUID over the record's identity and
 * a purpose word. Each attribute step runs only while the previous condition is good, so the first
 * failure is the one reported.
 */
#include "export/dicomwriter.h"

#include "common/fileutil.h"
#include "export/exportcontent.h"
#include "export/pagesource.h"
#include "export/scpwriter.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcostrmb.h>
#include <dcmtk/dcmdata/dcvrobow.h>
#include <dcmtk/dcmdata/dcvrul.h>

#include <QDir>
#include <QUuid>

#include <map>
#include <vector>

namespace mirvale {
namespace dicom {
namespace {

// The namespace of the name-based UUIDs behind every UID the export makes.
// 16383 four-byte values fill a 16-bit value length.
constexpr size_t kMaxPointsPerAnnotation = 16000;

// The fixed namespace that recordUid passes to createUuidV5; changing it changes every UID an
// export makes.
const QUuid kUidNamespace(QStringLiteral("{6b0b7d0e-3a4c-5d1e-9f2a-6d6972766c65}"));

// The decimal digits of a 128-bit number given as 16 big-endian bytes.
QByteArray decimalOf(QByteArray bytes)
{
    QByteArray digits;
    auto isZero = [&bytes] {
        for (const char b : std::as_const(bytes))
            if (b != 0)
                return false;
        return true;
    };
    // Each pass divides the whole big-endian number by 10 in place, carrying the remainder from
    // byte to byte, and prepends that remainder as the next digit. For the bytes 1, 0 (256) the
    // first pass leaves 0, 25 with remainder 6, the next 0, 2 with 5, the last 0, 0 with 2, giving
    // "256".
    while (!isZero()) {
        int remainder = 0;
        for (char &b : bytes) {
            const int value = remainder * 256 + static_cast<uchar>(b);
            b = static_cast<char>(value / 10);
            remainder = value % 10;
        }
        digits.prepend(static_cast<char>('0' + remainder));
    }
    // A zero number yields no digits in the loop, so it becomes "0".
    return digits.isEmpty() ? QByteArray("0") : digits;
}

// DICOM date and time values: eight digits for year, month and day, six for hour, minute and
// second.
QByteArray da(const QDate &d)
{
    return d.toString(QStringLiteral("yyyyMMdd")).toLatin1();
}

QByteArray tm(const QTime &t)
{
    return t.toString(QStringLiteral("HHmmss")).toLatin1();
}

// A text for a DICOM string value: UTF-8, without the characters that separate values or name
// components, and no longer than `maxChars`.
QByteArray dicomText(const QString &text, int maxChars)
{
    QString clean;
    for (const QChar c : text.trimmed()) {
        // Backslash separates values and caret and equals separate name parts and groups; these
        // and control characters become spaces, so "A^B" is written as "A B".
        if (c == QLatin1Char('\\') || c == QLatin1Char('^') || c == QLatin1Char('=') || c.unicode() < 32)
            clean += QLatin1Char(' ');
        else
            clean += c;
    }
    // Trimmed again after the cut so that the cut leaves no trailing space; the limit counts
    // characters, not UTF-8 bytes.
    return clean.left(maxChars).trimmed().toUtf8();
}

OFCondition put(DcmItem *item, const DcmTagKey &key, const QByteArray &value)
{
    return item->putAndInsertString(key, value.constData());
}

// Appends a new item to `sequence` (position -2 has DCMTK create one) holding a code value, its
// scheme and its meaning; the first failing step's condition is returned.
OFCondition putCode(DcmItem *parent, const DcmTagKey &sequence, const char *value, const char *scheme,
                    const char *meaning)
{
    DcmItem *code = nullptr;
    OFCondition c = parent->findOrCreateSequenceItem(sequence, code, -2);
    if (c.good())
        c = code->putAndInsertString(DCM_CodeValue, value);
    if (c.good())
        c = code->putAndInsertString(DCM_CodingSchemeDesignator, scheme);
    if (c.good())
        c = code->putAndInsertString(DCM_CodeMeaning, meaning);
    return c;
}

// The patient, study and equipment attributes every object of the record carries.
OFCondition putCommon(DcmDataset *ds, const ExportSource &source, const ExportOptions &options,
                      const ExportContent &content)
{
    const ExportPatient &p = source.patient;
    // ISO_IR 192 declares UTF-8, the encoding dicomText produces.
    OFCondition c = ds->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
    QByteArray name;
    QByteArray id;
    // An anonymised export leaves the name empty and puts the pseudonym in the patient ID.
    if (options.anonymise) {
        id = dicomText(options.pseudonym, 64);
    } else {
        name = dicomText(p.name, 64);
        id = dicomText(p.caseId, 64);
    }
    if (c.good())
        c = put(ds, DCM_PatientName, name);
    if (c.good())
        c = put(ds, DCM_PatientID, id);
    // Birth date, referring physician, accession number and manufacturer are written empty rather
    // than left out.
    if (c.good())
        c = ds->putAndInsertString(DCM_PatientBirthDate, "");
    // Sex code 1 is written F, 2 is M, and anything else is empty.
    if (c.good())
        c = ds->putAndInsertString(DCM_PatientSex, p.sex == 1 ? "F" : p.sex == 2 ? "M" : "");
    // Age in whole years as three digits and Y, so 7 becomes 007Y; a missing, negative or
    // four-digit age is left out.
    if (c.good() && p.age && *p.age >= 0 && *p.age < 1000)
        c = put(ds, DCM_PatientAge, QByteArray::number(static_cast<int>(*p.age)).rightJustified(3, '0') + 'Y');
    if (c.good())
        c = put(ds, DCM_StudyInstanceUID, recordUid(source, options, "study"));
    if (c.good())
        c = put(ds, DCM_StudyDate, da(content.start.date()));
    if (c.good())
        c = put(ds, DCM_StudyTime, tm(content.start.time()));
    if (c.good())
        c = ds->putAndInsertString(DCM_ReferringPhysicianName, "");
    if (c.good())
        c = ds->putAndInsertString(DCM_StudyID, QByteArray::number(source.record.CureNo).constData());
    if (c.good())
        c = ds->putAndInsertString(DCM_AccessionNumber, "");
    if (c.good())
        c = ds->putAndInsertString(DCM_StudyDescription, "ECG record");
    if (c.good())
        c = ds->putAndInsertString(DCM_Manufacturer, "");
    if (c.good())
        c = put(ds, DCM_ManufacturerModelName, content.recorderText);
    // Software versions are written only when the record names one.
    if (c.good() && !source.record.version().trimmed().isEmpty())
        c = put(ds, DCM_SoftwareVersions, dicomText(source.record.version(), 64));
    return c;
}

// Writes a data set as a DICOM file through a checked temporary file renamed into place.
Expected<QString> saveFile(DcmFileFormat &file, const QString &target)
{
    const QString shown = QDir::toNativeSeparators(target);
    // The meta header (media storage class and instance, transfer syntax) from the data set.
    OFCondition c = file.validateMetaInfo(EXS_LittleEndianExplicit);
    if (c.bad())
        return Error{QStringLiteral("%1: %2").arg(shown, QString::fromLatin1(c.text()))};
    AtomicFile out(target);
    if (!out.open())
        return Error{out.errorString()};
    // A 1 MiB buffer: DCMTK fills it and returns EC_StreamNotifyClient when it is full, then the
    // loop drains it into the file and writes on, so the encoded file never sits in memory whole.
    std::vector<char> buffer(1 << 20);
    DcmOutputBufferStream stream(buffer.data(), static_cast<offile_off_t>(buffer.size()));
    file.transferInit();
    c = EC_StreamNotifyClient;
    // Moves whatever the stream holds into the output; an empty flush counts as success.
    auto drain = [&]() {
        void *data = nullptr;
        offile_off_t length = 0;
        stream.flushBuffer(data, length);
        return length == 0 || out.write(static_cast<const char *>(data), static_cast<qint64>(length));
    };
    while (c == EC_StreamNotifyClient) {
        c = file.write(stream, EXS_LittleEndianExplicit, EET_ExplicitLength, nullptr);
        if (!drain()) {
            file.transferEnd();
            out.cancel();
            return Error{out.errorString()};
        }
    }
    file.transferEnd();
    // After the last write the stream's remaining bytes are flushed and drained once more.
    stream.flush();
    // A DCMTK failure is reported with its text and a write failure with the file's error; in both
    // cases the output is cancelled first.
    if (c.bad() || !drain()) {
        out.cancel();
        return Error{c.bad() ? QStringLiteral("%1: %2").arg(shown, QString::fromLatin1(c.text())) : out.errorString()};
    }
    if (!out.commit())
        return Error{out.errorString()};
    return target;
}

// Wraps a DCMTK condition as the error of a build step; callers take only its error().
Expected<bool> failed(const OFCondition &c, const QString &target)
{
    return Error{QStringLiteral("%1: cannot build the DICOM object: %2")
                     .arg(QDir::toNativeSeparators(target), QString::fromLatin1(c.text()))};
}

} // namespace

WaveformClass waveformClassFor(double samplingHz, qint64 samplesPerChannel, int channels)
{
    // General ECG is tried first: 200 to 1000 Hz, at most kGeneralEcgMaxSamples per channel and 1
    // to 24 channels. Otherwise ambulatory ECG is used: 50 to 1000 Hz, 1 to 12 channels, and
    // samples × channels × 2 bytes of data below the bound. Anything else gets a null class and
    // the reason.
    if (samplingHz >= 200 && samplingHz <= 1000 && samplesPerChannel <= kGeneralEcgMaxSamples && channels >= 1 &&
        channels <= 24)
        return {kGeneralEcgClassUid, {}};
    if (samplingHz >= 50 && samplingHz <= 1000 && channels >= 1 && channels <= 12 &&
        static_cast<double>(samplesPerChannel) * channels * 2 < 4294967294.0)
        return {kAmbulatoryEcgClassUid, {}};
    return {nullptr, QStringLiteral("no ECG waveform class holds %1 channels of %2 samples at %3 Hz")
                         .arg(channels)
                         .arg(samplesPerChannel)
                         .arg(samplingHz)};
}

QByteArray recordUid(const ExportSource &source, const ExportOptions &options, const char *what)
{
    // An anonymised export's UIDs come from what the export shows (pseudonym, record number,
    // shifted start), so they cannot be matched to the patient ID by hashing candidate IDs.
    const CureRow &r = source.record;
    QByteArray key;
    // The shift is part of both keys, so the same record exported with another shift gets other
    // UIDs.
    if (options.anonymise) {
        key = "anonymised|" + options.pseudonym.toUtf8() + '|' + QByteArray::number(r.CureNo) + '|' +
              r.StarTime.addDays(options.shiftDays).toString(Qt::ISODate).toLatin1();
    } else {
        key = "record|" + source.patient.caseId.toUtf8() + '|' + r.TFileName.toUtf8() + '|' +
              QByteArray::number(r.CureNo) + '|' + r.StarTime.toString(Qt::ISODate).toLatin1() + "|shift " +
              QByteArray::number(options.shiftDays);
    }
    // A version 5 UUID is name-based, so equal keys give equal UIDs and a repeated export repeats
    // them; the purpose word `what` keeps the study, series and instance UIDs of one record apart.
    const QUuid uuid = QUuid::createUuidV5(kUidNamespace, key + '|' + what);
    // The 16 UUID bytes are written as one decimal number after kUidRoot and a dot, so the UID
    // holds only digits and dots.
    return QByteArray(kUidRoot) + '.' + decimalOf(uuid.toRfc4122());
}

LeadCode leadCode(const QString &leadName)
{
    const quint8 id = scp::leadId(leadName);
    if (id == scp::kLeadUnspecified)
        return {"2:0", "Lead, unspecified"};
    // The MDC code is "2:" and the SCP lead identifier, with the meaning "Lead " and the name, so
    // V1 gets "Lead V1"; a name leadId does not know gets "2:0".
    return {"2:" + QByteArray::number(id), "Lead " + leadName.toLatin1()};
}

Expected<QString> writeWaveform(const ExportSource &source, const QString &target, const ExportOptions &options,
                                const ExportProgress &progress)
{
    PageSource pages;
    // The page source is opened first, so a record that cannot be read fails before any output.
    if (auto opened = PageSource::open(pages, source.recordFile, source.record.Mode); !opened)
        return opened.error();
    const auto content = exportContent(source, options, pages);
    if (!content)
        return content.error();
    const int leads = pages.leadCount();
    // Every page holds kSamplesPerPage samples per lead, so the count per channel is pages times
    // that.
    const qint64 samples = static_cast<qint64>(pages.pageCount()) * kSamplesPerPage;
    const WaveformClass sopClass = waveformClassFor(kSampleRateHz, samples, leads);
    if (!sopClass.sopClassUid)
        return Error{QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(target), sopClass.reason)};

    // Samples interleaved lead by lead, and the annotation points by text (1-based samples).
    std::vector<Uint16> data(static_cast<size_t>(samples * leads));
    // Keyed by the UTF-8 bytes of the annotation text; std::map keeps the texts in byte order.
    std::map<QByteArray, std::vector<Uint32>> points;
    // The position of every beat, whatever its text, for the R annotation.
    std::vector<Uint32> rWaves;
    PageBlock page;
    for (int k = 0; k < pages.pageCount(); ++k) {
        if (auto read = pages.read(k, &page); !read)
            return read.error();
        const auto *words = reinterpret_cast<const uchar *>(page.samples.constData());
        // Page k's block starts after k pages of kSamplesPerPage interleaved frames of `leads`
        // samples each.
        Uint16 *out = data.data() + static_cast<qsizetype>(k) * kSamplesPerPage * leads;
        for (int i = 0; i < kSamplesPerPage * leads; ++i) {
            // Each sample is a little-endian 16-bit word, masked with kSampleValueMask and reduced
            // by kBaselineCount so that zero is the baseline, then stored as the bit pattern of a
            // signed 16-bit value to match the SS interpretation written below.
            const int value = ((words[2 * i] | (words[2 * i + 1] << 8)) & kSampleValueMask) - kBaselineCount;
            out[i] = static_cast<Uint16>(static_cast<Sint16>(value));
        }
        for (const ExportBeat &beat : beatsOfPage(page, leads)) {
            // Positions are 1-based across the whole record: sample 0 of page 0 is 1, and sample s
            // of page k is k × kSamplesPerPage + s + 1.
            const auto position = static_cast<Uint32>(static_cast<qint64>(k) * kSamplesPerPage + beat.sample + 1);
            rWaves.push_back(position);
            const QString text = beatAnnotationText(content->wording, beat.code);
            // A beat whose code has no text counts only as an R wave.
            if (!text.isEmpty())
                points[text.toUtf8()].push_back(position);
        }
        // Reading is most of the work; the progress ends when the file is written.
        if (progress && !progress(k, pages.pageCount()))
            return Error{QStringLiteral("%1: the export was cancelled").arg(QDir::toNativeSeparators(target))};
    }

    DcmFileFormat file;
    DcmDataset *ds = file.getDataset();
    OFCondition c = putCommon(ds, source, options, *content);
    if (c.good())
        c = ds->putAndInsertString(DCM_SOPClassUID, sopClass.sopClassUid);
    if (c.good())
        c = put(ds, DCM_SOPInstanceUID, recordUid(source, options, "ecg"));
    if (c.good())
        c = ds->putAndInsertString(DCM_Modality, "ECG");
    if (c.good())
        c = put(ds, DCM_SeriesInstanceUID, recordUid(source, options, "series-ecg"));
    if (c.good())
        c = ds->putAndInsertString(DCM_SeriesNumber, "1");
    if (c.good())
        c = ds->putAndInsertString(DCM_InstanceNumber, "1");
    if (c.good())
        c = put(ds, DCM_ContentDate, da(content->start.date()));
    if (c.good())
        c = put(ds, DCM_ContentTime, tm(content->start.time()));
    if (c.good())
        c = put(ds, DCM_AcquisitionDateTime, da(content->start.date()) + tm(content->start.time()));
    // The acquisition context is written as an empty sequence.
    if (c.good())
        c = ds->insertEmptyElement(DCM_AcquisitionContextSequence);

    DcmItem *group = nullptr;
    if (c.good())
        c = ds->findOrCreateSequenceItem(DCM_WaveformSequence, group, -2);
    if (c.good())
        c = group->putAndInsertString(DCM_WaveformOriginality, "ORIGINAL");
    if (c.good())
        c = group->putAndInsertUint16(DCM_NumberOfWaveformChannels, static_cast<Uint16>(leads));
    if (c.good())
        c = group->putAndInsertUint32(DCM_NumberOfWaveformSamples, static_cast<Uint32>(samples));
    if (c.good())
        c = group->putAndInsertString(DCM_SamplingFrequency, QByteArray::number(kSampleRateHz).constData());
    if (c.good())
        c = group->putAndInsertString(DCM_MultiplexGroupLabel, "ECG");
    for (int l = 0; l < leads && c.good(); ++l) {
        DcmItem *channel = nullptr;
        // One channel definition item per lead, appended in lead order, so channel l describes
        // lead l of the interleaved data.
        c = group->findOrCreateSequenceItem(DCM_ChannelDefinitionSequence, channel, -2);
        const LeadCode code = leadCode(content->leadNames.value(l));
        // The label is at most 16 characters: the lead's name, "ECG" when the recorder does not say.
        if (c.good())
            c = put(channel, DCM_ChannelLabel, code.value == "2:0" ? QByteArray("ECG") : code.meaning);
        if (c.good())
            c = putCode(channel, DCM_ChannelSourceSequence, code.value.constData(), "MDC", code.meaning.constData());
        // The sensitivity is kMicrovoltsPerCount microvolts per count, with correction 1 and
        // baseline 0 because the samples were already shifted to the baseline.
        if (c.good())
            c = put(channel, DCM_ChannelSensitivity, QByteArray::number(kMicrovoltsPerCount));
        if (c.good())
            c = putCode(channel, DCM_ChannelSensitivityUnitsSequence, "uV", "UCUM", "microvolt");
        if (c.good())
            c = channel->putAndInsertString(DCM_ChannelSensitivityCorrectionFactor, "1");
        if (c.good())
            c = channel->putAndInsertString(DCM_ChannelBaseline, "0");
        if (c.good())
            c = channel->putAndInsertString(DCM_ChannelSampleSkew, "0");
        if (c.good())
            c = channel->putAndInsertUint16(DCM_WaveformBitsStored, 16);
    }
    if (c.good())
        c = group->putAndInsertUint16(DCM_WaveformBitsAllocated, 16);
    if (c.good())
        c = group->putAndInsertString(DCM_WaveformSampleInterpretation, "SS");
    if (c.good()) {
        // Once inserted the element belongs to the group; if filling it fails it is deleted here.
        auto *element = new DcmOtherByteOtherWord(DcmTag(DCM_WaveformData, EVR_OW));
        c = element->putUint16Array(data.data(), static_cast<unsigned long>(data.size()));
        if (c.good())
            c = group->insert(element, true);
        else
            delete element;
    }
    // putUint16Array copied the samples into the element, so the vector's memory is released
    // before the annotations are built.
    data = std::vector<Uint16>();

    auto annotateOnce = [&](const QByteArray &text, const std::vector<Uint32> &positions) {
        if (positions.empty())
            return OFCondition(EC_Normal);
        DcmItem *item = nullptr;
        OFCondition r = ds->findOrCreateSequenceItem(DCM_WaveformAnnotationSequence, item, -2);
        if (r.good())
            r = item->putAndInsertString(DCM_UnformattedTextValue, text.constData());
        // Group 1, channel 0: the annotation refers to every channel of the first multiplex group.
        const Uint16 channels[] = {1, 0};
        if (r.good())
            r = item->putAndInsertUint16Array(DCM_ReferencedWaveformChannels, channels, 2);
        // A single position is a POINT and more are a MULTIPOINT.
        if (r.good())
            r = item->putAndInsertString(DCM_TemporalRangeType, positions.size() == 1 ? "POINT" : "MULTIPOINT");
        if (r.good()) {
            auto *element = new DcmUnsignedLong(DcmTag(DCM_ReferencedSamplePositions));
            r = element->putUint32Array(positions.data(), static_cast<unsigned long>(positions.size()));
            if (r.good())
                r = item->insert(element, true);
            else
                delete element;
        }
        if (r.good())
            r = item->putAndInsertUint16(DCM_AnnotationGroupNumber, 1);
        return r;
    };
    // Annotations: one per text, its points in the multiplex group's samples, all channels. A
    // UL value is written with a 16-bit length in explicit VR, so an annotation holds at most
    // kMaxPointsPerAnnotation points; a text with more gets several annotations.
    auto annotate = [&](const QByteArray &text, const std::vector<Uint32> &all) {
        OFCondition r = EC_Normal;
        // For example 40000 points give parts of 16000, 16000 and 8000, that is three annotations
        // with the same text.
        for (size_t from = 0; from < all.size() && r.good(); from += kMaxPointsPerAnnotation) {
            const std::vector<Uint32> part(all.begin() + static_cast<std::ptrdiff_t>(from),
                                           all.begin() + static_cast<std::ptrdiff_t>(
                                                             std::min(all.size(), from + kMaxPointsPerAnnotation)));
            r = annotateOnce(text, part);
        }
        return r;
    };
    // The R annotation comes first, then one for each beat text in map order.
    if (c.good())
        c = annotate("R", rWaves);
    for (auto it = points.cbegin(); it != points.cend() && c.good(); ++it)
        c = annotate(it->first, it->second);
    if (c.bad())
        return failed(c, target).error();
    auto saved = saveFile(file, target);
    // The final progress call comes after the file is written; a cancel at that point removes the
    // finished file.
    if (saved && progress && !progress(pages.pageCount(), pages.pageCount())) {
        QFile::remove(target);
        return Error{QStringLiteral("%1: the export was cancelled").arg(QDir::toNativeSeparators(target))};
    }
    return saved;
}

Expected<QString> writeEncapsulatedPdf(const ExportSource &source, const QByteArray &pdf, const QString &title,
                                       const QString &target, const ExportOptions &options)
{
    PageSource pages;
    if (auto opened = PageSource::open(pages, source.recordFile, source.record.Mode); !opened)
        return opened.error();
    const auto content = exportContent(source, options, pages);
    if (!content)
        return content.error();
    // Only data that starts with the PDF signature is accepted.
    if (!pdf.startsWith("%PDF-"))
        return Error{QStringLiteral("%1: the report is not a PDF").arg(QDir::toNativeSeparators(target))};
    DcmFileFormat file;
    DcmDataset *ds = file.getDataset();
    OFCondition c = putCommon(ds, source, options, *content);
    const QDate today = content->start.date();
    if (c.good())
        c = ds->putAndInsertString(DCM_SOPClassUID, kEncapsulatedPdfClassUid);
    if (c.good())
        c = put(ds, DCM_SOPInstanceUID, recordUid(source, options, "report"));
    // The report forms series 2 beside the waveform object's series 1, under the same study UID.
    if (c.good())
        c = ds->putAndInsertString(DCM_Modality, "DOC");
    if (c.good())
        c = put(ds, DCM_SeriesInstanceUID, recordUid(source, options, "series-report"));
    if (c.good())
        c = ds->putAndInsertString(DCM_SeriesNumber, "2");
    // WSD marks a document made on a workstation.
    if (c.good())
        c = ds->putAndInsertString(DCM_ConversionType, "WSD");
    if (c.good())
        c = ds->putAndInsertString(DCM_InstanceNumber, "1");
    if (c.good())
        c = put(ds, DCM_ContentDate, da(today));
    if (c.good())
        c = put(ds, DCM_ContentTime, tm(content->start.time()));
    if (c.good())
        c = put(ds, DCM_AcquisitionDateTime, da(today) + tm(content->start.time()));
    // The report pages name the patient unless the report was made anonymised.
    if (c.good())
        c = ds->putAndInsertString(DCM_BurnedInAnnotation, options.anonymise ? "NO" : "YES");
    if (c.good())
        c = put(ds, DCM_DocumentTitle, dicomText(title, 64));
    if (c.good())
        c = ds->insertEmptyElement(DCM_ConceptNameCodeSequence);
    if (c.good())
        c = ds->putAndInsertString(DCM_MIMETypeOfEncapsulatedDocument, "application/pdf");
    // The value is padded to an even length while EncapsulatedDocumentLength keeps the PDF's own
    // size: a 1001-byte PDF is stored in 1002 bytes with length 1001.
    QByteArray padded = pdf;
    if (padded.size() % 2 != 0)
        padded.append('\0');
    if (c.good())
        c = ds->putAndInsertUint32(DCM_EncapsulatedDocumentLength, static_cast<Uint32>(pdf.size()));
    if (c.good())
        c = ds->putAndInsertUint8Array(DCM_EncapsulatedDocument, reinterpret_cast<const Uint8 *>(padded.constData()),
                                       static_cast<unsigned long>(padded.size()));
    if (c.bad())
        return failed(c, target).error();
    return saveFile(file, target);
}

} // namespace dicom
} // namespace mirvale
