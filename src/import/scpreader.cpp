/*
 * Reads the SCP-ECG files of a storage record by record and turns each into page blocks of a
 * scratch record file, then reads those files back to build the record table. In readRecords each
 * file goes through loadScpFile, which refuses oversized files and runs check(). Its CRC faults
 * are collected as damage notes, convertScpFile sends it to the type B, type D12 or SpO2
 * converter, and writePages stores the result. The conversion state in m_state carries the record
 * type flag from file to file, so files must be converted in record order. A fault ends the whole
 * import at that record.
 */
#include "import/scpreader.h"

#include "common/fileutil.h"
#include "import/recordfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace mirvale {
namespace {

// Manufacturer section, type B.
constexpr int kBHeartRate = 19;
// Offsets inside the type B manufacturer section, added to its start s5.
constexpr int kBResult = 28;
constexpr int kBForm = kTypeBFormOffset;
constexpr int kBTrend = 36;
constexpr int kBStatistics = 50;
constexpr int kBStatisticsSize = 34;
constexpr int kBFilter = 87;
constexpr int kBBeats = 88;

// Manufacturer section, type D.
constexpr int kDHeartRate = 16;
// Offsets inside the type D manufacturer section, added to its start s5.
constexpr int kDResult = 19;
constexpr int kDLead = 20;
constexpr int kDForm = kTypeDFormOffset;
constexpr int kDPageSequence = 22;
constexpr int kDMeasurements = 26;
constexpr int kDTrend = 68;
constexpr int kDSpo2Flag = 268;
constexpr int kDBeats = 308;
constexpr int kDSpo2 = 1552;
constexpr int kDPulseRate = 1672;

// Type D result codes above 16 are held at 16, both when a page is made and when a record is read
// back.
constexpr int kTypeDResultCap = 16;
// A type B result code that, in a file of any mode other than 1, sets the record type flag to 1
// for this and later files.
constexpr int kLiveContinuousResult = 28;

// Fills all N target bytes: a shorter source is padded with zeros and a longer one is cut at N.
template <size_t N> void copyBytes(std::array<quint8, N> &target, const QByteArray &source)
{
    for (size_t i = 0; i < N; ++i)
        target[i] =
            static_cast<quint8>(i < static_cast<size_t>(source.size()) ? source.at(static_cast<qsizetype>(i)) : 0);
}

// Mean of the six trend values, with sum / 6.0 passed to roundHalfEven. For example, values
// summing to 375 give 62.5, which becomes 62 under halves-to-even rounding. The largest sum, 6 *
// 255, gives 255, which still fits a quint8.
quint8 meanOfTrend(const std::array<quint8, 6> &trend)
{
    int sum = 0;
    for (quint8 v : trend)
        sum += v;
    return static_cast<quint8>(roundHalfEven(sum / 6.0));
}

// Six trend values, the low byte of each 2-byte value from `first` (0-based) on.
void setTypeDTrend(const ScpFile &f, int first, PageHeader &h)
{
    // The values lie 2 bytes apart, so first = 6 reads the low bytes at kDTrend + 12 to kDTrend +
    // 22. The page heart rate is then replaced by their mean.
    const qint64 s5 = f.manufacturer();
    for (int i = 0; i < 6; ++i)
        h.trend[static_cast<size_t>(i)] = f.u8(s5 + kDTrend + 2 * (first + i));
    h.heartRate = meanOfTrend(h.trend);
}

// SpO2 flag and, when it is 1, 30 SpO2 and pulse-rate values from value `first` (0-based) on.
void setSpo2(const ScpFile &f, int first, PageHeader &h)
{
    const qint64 s5 = f.manufacturer();
    // The SpO2 and pulse arrays are only filled when the flag is 1; otherwise they keep their
    // constructed contents. For first = 30, the SpO2 reads end at kDSpo2 + 118, just below
    // kDPulseRate.
    h.spo2Flag = f.u8(s5 + kDSpo2Flag);
    if (h.spo2Flag != 1)
        return;
    for (int i = 0; i < 30; ++i) {
        h.spo2[static_cast<size_t>(i)] = f.u8(s5 + kDSpo2 + 2 * (first + i));
        h.pulseRate[static_cast<size_t>(i)] = f.u8(s5 + kDPulseRate + 2 * (first + i));
    }
}

// Date and time made valid, advanced by `steps` times 30 seconds (no step for a count below 1).
void advancePageTime(PageHeader &h, int steps)
{
    // With kPageSeconds as the 30-second page, steps = 2 moves the time on by 60 seconds. A count
    // of 0 or below only makes the time valid.
    QDateTime t = madeValid(h.rawDateTime());
    if (steps > 0)
        t = t.addSecs(static_cast<qint64>(steps) * kPageSeconds);
    h.setDateTime(t);
}

void setSamples(PageBlock &page, const QByteArray &source, qsizetype from)
{
    // n is the number of source bytes left after `from`, capped at the page's sample size and at
    // zero. If `from` is at or past the end, nothing is copied and the samples keep their
    // constructed contents.
    const qsizetype n = std::clamp<qsizetype>(source.size() - from, 0, page.samples.size());
    std::copy(source.cbegin() + from, source.cbegin() + from + n, page.samples.begin());
}

void setBeatResults(PageBlock &page, const ScpFile &f, qint64 offset, int length)
{
    // The length is clamped to 0..kBeatResultAreaSize, and copyBytes zero-fills the rest of the
    // area. A short length, such as 4 bytes per mark on a first SpO2 page, therefore leaves the
    // later entries zero.
    const QByteArray bytes = f.bytes(offset, std::clamp(length, 0, kBeatResultAreaSize));
    copyBytes(page.beatResults, bytes);
}

// Fills the header fields that every type D page shares. Heart rate, trend, SpO2 and page time are
// left for the callers to set for each mode.
PageHeader typeDHeader(const ScpFile &f, int mode, const ConversionState &state)
{
    const qint64 s5 = f.manufacturer();
    PageHeader h;
    h.setDateTime(f.acquisitionDateTime());
    copyBytes(h.identification, f.identification());
    h.setVersionText(state.version);
    h.resultCode = std::min<quint8>(f.u8(s5 + kDResult), kTypeDResultCap);
    h.leadCode = f.u8(s5 + kDLead);
    h.dataLength = f.dataLength();
    h.family = kFamilyTypeD;
    copyBytes(h.measurements, f.bytes(s5 + kDMeasurements, 42));
    h.mode = static_cast<quint8>(mode);
    return h;
}

void convertTypeB(const ScpFile &f, ConversionState &state, ConvertedFile *out)
{
    const qint64 s5 = f.manufacturer();
    // A form with no known mode leaves `out` as convertScpFile reset it: mode 0 and no pages.
    const int mode = typeBModeOfForm(f.u8(s5 + kBForm));
    if (mode == 0)
        return;
    PageBlock page = PageBlock::forMode(mode);
    PageHeader &h = page.header;
    h.setDateTime(f.acquisitionDateTime());
    const quint8 result = f.u8(s5 + kBResult);
    h.heartRate = static_cast<quint8>(f.u16(s5 + kBHeartRate) & 0xFF);
    h.resultCode = result;
    // Mode 1 pages get lead code 0; mode 5 pages repeat the result code as lead code.
    h.leadCode = mode == 1 ? 0 : result;
    h.dataLength = f.dataLength();
    h.family = kFamilyTypeB;
    h.filterMode = f.u8(s5 + kBFilter);
    copyBytes(h.measurements, f.bytes(s5 + kBStatistics, kBStatisticsSize));
    if (mode == 5) {
        copyBytes(h.trend, f.bytes(s5 + kBTrend, 6));
        h.heartRate = meanOfTrend(h.trend);
    }
    // In the append variant, a mode 1 page always has record type 0 and the state is left alone.
    // Otherwise a mode 1 file consumes liveRequest once and resets the flag from it. A later page
    // of another mode takes that flag, unless result 28 has already set it to 1.
    if (mode == 1) {
        if (state.appendVariant) {
            h.recordType = 0;
        } else {
            state.recordTypeFlag = state.liveRequest ? 1 : 0;
            state.liveRequest = false;
            h.recordType = state.recordTypeFlag;
        }
    } else {
        if (result == kLiveContinuousResult)
            state.recordTypeFlag = 1;
        h.recordType = state.recordTypeFlag;
    }
    // The checked file holds the L bytes of rhythm data, so the words are read directly.
    const int words = std::min<int>(f.dataLength() / 2, page.sampleWordCount());
    const qint64 at = f.dataOffset();
    if (words > 0 && le::fits(f.data(), at, 2 * static_cast<qint64>(words))) {
        const char *src = f.data().constData() + at;
        char *dst = page.samples.data();
        for (int i = 0; i < words; ++i) {
            // Each little-endian raw pair is stored as a converted word, also little-endian. For
            // example, lo 0x06 and hi 0x01 give raw 262: q = 65 and rem = 2, and since q is odd
            // the result rounds up to 66.
            const quint16 w = typeBStoredWord(static_cast<quint8>(src[2 * i]), static_cast<quint8>(src[2 * i + 1]));
            dst[2 * i] = static_cast<char>(w & 0xFF);
            dst[2 * i + 1] = static_cast<char>(w >> 8);
        }
    }
    setBeatResults(page, f, s5 + kBBeats, kBeatResultAreaSize);
    h.mode = static_cast<quint8>(mode);
    out->mode = mode;
    // A mode 1 file is stored with writeSingleBlock rather than appended to the record file.
    out->rewrite = mode == 1;
    out->pages.push_back(std::move(page));
}

void convertTypeD12(const ScpFile &f, ConversionState &state, ConvertedFile *out)
{
    const qint64 s5 = f.manufacturer();
    const int mode = typeDModeOfForm(f.u8(s5 + kDForm));
    if (mode == 0)
        return;
    PageBlock page = PageBlock::forMode(mode);
    page.header = typeDHeader(f, mode, state);
    if (mode == 1)
        page.header.heartRate = static_cast<quint8>(f.u16(s5 + kDHeartRate) & 0xFF);
    else
        setTypeDTrend(f, 0, page.header);
    // Type D12 samples are copied unconverted, at most L bytes and at most one page's worth.
    const QByteArray data = f.bytes(f.dataOffset(), std::min<qint64>(f.dataLength(), page.samples.size()));
    setSamples(page, data, 0);
    setBeatResults(page, f, s5 + kDBeats, kBeatResultAreaSize);
    out->mode = mode;
    out->rewrite = mode == 1;
    out->pages.push_back(std::move(page));
}

// Counts the words, within the first `bytes` bytes, whose high byte has bit 7 set, which is bit 15
// of the little-endian word. Counting stops at the shorter of `bytes` and `words`, and an odd
// trailing byte is ignored.
int marksIn(const QByteArray &words, qsizetype bytes)
{
    int count = 0;
    for (qsizetype i = 0; i + 1 < bytes && i + 1 < words.size(); i += 2)
        if (static_cast<quint8>(words.at(i + 1)) & 0x80)
            ++count;
    return count;
}

void convertTypeDSpO2(const ScpFile &f, ConversionState &state, ConvertedFile *out)
{
    const qint64 s5 = f.manufacturer();
    const int mode = typeDModeOfForm(f.u8(s5 + kDForm));
    if (mode == 0)
        return;
    // L = 12 packed bytes make 2 groups and so 16 unpacked bytes. L = 13 takes a third group whole
    // and gives 24 bytes.
    const QByteArray unpacked = unpackSpO2Samples(f, f.dataOffset(), f.dataLength());
    const int sequence = f.u16(s5 + kDPageSequence);
    out->mode = mode;
    out->rewrite = mode == 1;

    if (mode == 1 || mode == 3) {
        PageBlock page = PageBlock::forMode(mode);
        page.header = typeDHeader(f, mode, state);
        if (mode == 1) {
            page.header.heartRate = static_cast<quint8>(f.u16(s5 + kDHeartRate) & 0xFF);
        } else {
            setTypeDTrend(f, 0, page.header);
            setSpo2(f, 0, page.header);
            // A mode 3 page is dated sequence - 1 pages after the acquisition time; for example,
            // sequence 3 adds 60 seconds.
            advancePageTime(page.header, sequence - 1);
        }
        setSamples(page, unpacked, 0);
        setBeatResults(page, f, s5 + kDBeats, kBeatResultAreaSize);
        out->pages.push_back(std::move(page));
        return;
    }

    // Mode 5: one page, or two when the page sequence number is even and more than one
    // page of samples arrived. The first page's beat results are the entries of its own marks.
    const bool twoPages = sequence % 2 == 0 && unpacked.size() > kSingleLeadSampleBytes;
    const int firstMarks = marksIn(unpacked, kSingleLeadSampleBytes);
    PageBlock first = PageBlock::forMode(mode);
    first.header = typeDHeader(f, mode, state);
    setTypeDTrend(f, 0, first.header);
    setSpo2(f, 0, first.header);
    setSamples(first, unpacked, 0);
    // Four beat-result bytes per mark: with 3 marks the first page takes 12 bytes, and the second
    // page's results start at kDBeats + 12.
    setBeatResults(first, f, s5 + kDBeats, 4 * firstMarks);
    // Sequence 4 gives a first page numbered 3, moved on 60 seconds, and a second page moved on 90
    // seconds. Sequence 5 gives one page, moved on 120 seconds. Sequence 0 gives negative step
    // counts, so neither page's time moves.
    const int firstPageNumber = sequence % 2 == 0 ? sequence - 1 : sequence;
    advancePageTime(first.header, firstPageNumber - 1);
    out->pages.push_back(std::move(first));
    if (!twoPages)
        return;
    PageBlock second = PageBlock::forMode(mode);
    second.header = typeDHeader(f, mode, state);
    setTypeDTrend(f, 6, second.header);
    setSpo2(f, 30, second.header);
    setSamples(second, unpacked, kSingleLeadSampleBytes);
    setBeatResults(second, f, s5 + kDBeats + 4 * static_cast<qint64>(firstMarks), kBeatResultAreaSize);
    advancePageTime(second.header, sequence - 1);
    out->pages.push_back(std::move(second));
}

// Only code, detail and path are set; recordNumber and fileNumber are added later by readRecords.
ImportStatus fileFault(ImportError code, const QString &detail, const QString &path)
{
    ImportStatus s;
    s.code = code;
    s.detail = detail;
    s.path = path;
    return s;
}

// For a rewrite, each page goes through writeSingleBlock and the first failure stops the loop.
// Otherwise every page must encode to the size of the first, and all of them are appended
// together. With no pages nothing is written and the result is Ok.
ImportStatus writePages(const ConvertedFile &converted, const QString &target)
{
    QString error;
    if (converted.rewrite) {
        for (const PageBlock &page : converted.pages)
            if (!recordfile::writeSingleBlock(target, encodePageBlock(page), &error))
                return fileFault(ImportError::ScratchWriteFailed, error, target);
        return ImportStatus();
    }
    // The pages of one file are appended in one write: half the file operations of a type D
    // import, whose files hold two pages each.
    QByteArray blocks;
    int blockSize = 0;
    for (const PageBlock &page : converted.pages) {
        const QByteArray bytes = encodePageBlock(page);
        if (blockSize == 0) {
            blockSize = int(bytes.size());
            blocks.reserve(blockSize * qsizetype(converted.pages.size()));
        }
        if (bytes.size() != blockSize)
            return fileFault(ImportError::ScratchWriteFailed,
                             QStringLiteral("pages of %1 and %2 bytes in one file").arg(blockSize).arg(bytes.size()),
                             target);
        blocks += bytes;
    }
    if (!blocks.isEmpty() && !recordfile::appendBlocks(target, blocks, blockSize, &error))
        return fileFault(ImportError::ScratchWriteFailed, error, target);
    return ImportStatus();
}

} // namespace

// The path in native separators, then every fault text joined by "; ", then the record number.
QString DamagedScpFile::message() const
{
    return QStringLiteral("%1: %2 (record %3)")
        .arg(QDir::toNativeSeparators(path), faults.join(QStringLiteral("; ")))
        .arg(recordNumber);
}

// The damaged files of all entries, in entry order and in each entry's own order.
std::vector<DamagedScpFile> damagedFilesOf(const std::vector<RecordTableEntry> &entries)
{
    std::vector<DamagedScpFile> files;
    for (const RecordTableEntry &e : entries)
        files.insert(files.end(), e.damagedFiles.begin(), e.damagedFiles.end());
    return files;
}

// Strips trailing NUL bytes and spaces, in any mix, then decodes the rest as UTF-8. Leading and
// inner bytes are kept, and an all-blank field gives an empty string.
QString RecordTableEntry::identificationText() const
{
    QByteArray bytes = identification;
    while (!bytes.isEmpty() && (bytes.endsWith('\0') || bytes.endsWith(' ')))
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

// Any family other than type B is type D, which is told apart by the first three characters of the
// version. A match with kDefaultTypeDVersion means the "1.2" reader; anything else means SpO2.
ReaderKind readerKindFor(const StorageIndex &index)
{
    if (index.family == RecordFamily::TypeB)
        return ReaderKind::TypeB;
    return index.version.left(3) == QLatin1String(kDefaultTypeDVersion) ? ReaderKind::TypeD12 : ReaderKind::TypeDSpO2;
}

void convertScpFile(const ScpFile &file, ReaderKind kind, ConversionState &state, ConvertedFile *out)
{
    *out = ConvertedFile();
    switch (kind) {
    case ReaderKind::TypeB:
        convertTypeB(file, state, out);
        break;
    case ReaderKind::TypeD12:
        convertTypeD12(file, state, out);
        break;
    case ReaderKind::TypeDSpO2:
        convertTypeDSpO2(file, state, out);
        break;
    }
}

// Builds a table entry from the first page of a scratch file. When blockSizeForMode gives 0 or the
// first page cannot be read, the entry holds only its number and mode, and hasData is not set.
RecordTableEntry readBackRecord(const QString &scratchFile, int number, int mode, ReaderKind kind,
                                const QString &version)
{
    RecordTableEntry e;
    e.number = number;
    e.mode = mode;
    const int blockSize = blockSizeForMode(mode);
    if (blockSize == 0)
        return e;
    PageBlock first;
    if (!recordfile::readPage(scratchFile, mode, 0, &first))
        return e;
    const PageHeader &h = first.header;
    e.hasData = true;
    e.pageCount = recordfile::pageCount(scratchFile, blockSize);
    e.start = madeValid(h.rawDateTime());
    const bool continuous = mode == 3 || mode == 5;
    // A continuous record lasts one page per page, so 4 pages give 120 seconds; mode 1 lasts one
    // page. Under the 1.2 reader, the same 4 pages move the start on by 90 seconds.
    e.lengthSeconds = continuous ? kPageSeconds * e.pageCount : kPageSeconds;
    // The "1.2" firmware dates a continuous record by its last page.
    if (kind == ReaderKind::TypeD12 && continuous)
        e.start = e.start.addSecs(static_cast<qint64>(e.pageCount - 1) * kPageSeconds);
    e.resultCode = std::min<int>(h.resultCode, kTypeDResultCap);
    e.heartRate = h.heartRate;
    for (quint8 b : h.identification)
        e.identification.append(static_cast<char>(b));
    // Type B takes family, record type and filter mode from the page. Type D uses the fixed family
    // and the storage version, with an SpO2 flag only under the SpO2 reader.
    if (kind == ReaderKind::TypeB) {
        e.family = h.family;
        e.recordType = h.recordType;
        e.filterMode = h.filterMode;
    } else {
        e.family = kFamilyTypeD;
        e.version = version;
        e.spo2Flag = kind == ReaderKind::TypeDSpO2 ? h.spo2Flag : 0;
    }
    return e;
}

// Opens the file, refuses it when it is larger than kScpMaxFileSize, reads it into *bytes and runs
// check() with the reader's layout. *bytes is filled even when the check fails.
ImportStatus loadScpFile(const QString &path, ReaderKind kind, QByteArray *bytes)
{
    QFile file(path);
    QString error;
    if (!openRegularFile(file, &error))
        return fileFault(ImportError::FileMissing, error, path);
    // A file longer than any recorder writes is refused before it is read: its content is
    // not what the readers expect, and reading only a part would import damaged pages.
    if (file.size() > kScpMaxFileSize)
        return fileFault(ImportError::FileTooLarge,
                         QStringLiteral("%1 has %2 bytes, more than the %3 an SCP-ECG file of the recorder holds")
                             .arg(path)
                             .arg(file.size())
                             .arg(kScpMaxFileSize),
                         path);
    *bytes = file.read(kScpMaxFileSize + 1);
    ImportStatus status = ScpFile(*bytes, layoutFor(kind)).check(kind);
    if (!status.ok()) {
        // A failed check gets the path in front of its detail and in its path field.
        status.detail = path + QStringLiteral(": ") + status.detail;
        status.path = path;
    }
    return status;
}

ScpReader::ScpReader(const QString &scratchDir) : m_scratchDir(scratchDir) {}

// The scratch file of a record, named "<number>.ECG" in the scratch directory.
QString ScpReader::scratchFile(int recordNumber) const
{
    return QStringLiteral("%1/%2.ECG").arg(m_scratchDir).arg(recordNumber);
}

ReadOutcome ScpReader::readRecords(const StorageIndex &index, const QString &storageRoot,
                                   const ReadProgressFn &progress)
{
    ReadOutcome outcome;
    const ReaderKind kind = readerKindFor(index);
    const ScpLayout layout = layoutFor(kind);
    // The record type flag and the append variant start afresh for each storage read; the version
    // becomes the storage's own.
    m_state.recordTypeFlag = 0;
    m_state.appendVariant = false;
    m_state.version = index.version;
    const int total = index.totalFiles();
    int done = 0;

    struct Finished
    {
        int number;
        int mode;
        std::vector<DamagedScpFile> damaged;
    };
    std::vector<Finished> finished;
    finished.reserve(index.records.size());
    ConvertedFile converted;
    // `converted` is reused across files; convertScpFile resets it for each file.
    for (const IndexRecord &record : index.records) {
        const QString target = scratchFile(record.number);
        int mode = 0;
        int firstFileMode = -1;
        std::vector<DamagedScpFile> damaged;
        ImportStatus status;
        // The files run from firstFile to lastFile inclusive. A record whose range is empty is
        // finished with mode 0 and no pages.
        for (qint64 n = record.firstFile; n <= record.lastFile; ++n) {
            const int fileNumber = static_cast<int>(n);
            ++done;
            if (progress)
                progress(ReadProgress{record.number, fileNumber, done, total});
            const QString path = scpFilePath(storageRoot, index.family, index.filesPerDir, fileNumber);
            // An empty path from scpFilePath means the file number lies outside the storage.
            if (path.isEmpty()) {
                status = fileFault(ImportError::FileNumberOutOfRange,
                                   QStringLiteral("file number %1 of record %2 lies outside the storage")
                                       .arg(fileNumber)
                                       .arg(record.number),
                                   QString());
            } else {
                QByteArray bytes;
                status = loadScpFile(path, kind, &bytes);
                if (status.ok()) {
                    const ScpFile file(std::move(bytes), layout);
                    // CRC faults do not stop the import: they are noted as a damaged file and the
                    // file is still converted.
                    const std::vector<CrcFault> faults = file.crcFaults();
                    if (!faults.empty()) {
                        DamagedScpFile d{record.number, fileNumber, path, {}};
                        for (const CrcFault &f : faults)
                            d.faults << f.describe();
                        damaged.push_back(std::move(d));
                    }
                    convertScpFile(file, kind, m_state, &converted);
                    // Every file of a record has the measuring form of its first file: pages of
                    // two block sizes never meet in one record file, and no page is dropped.
                    if (firstFileMode < 0) {
                        // The first file's mode is taken even when it is 0, so a later file with a
                        // known form then counts as a mismatch.
                        firstFileMode = converted.mode;
                    } else if (converted.mode != firstFileMode) {
                        status = fileFault(
                            ImportError::FormMismatch,
                            QStringLiteral("%1: file %2 of record %3 is of mode %4, its first file of mode %5; "
                                           "the record is not registered")
                                .arg(path)
                                .arg(n - record.firstFile + 1)
                                .arg(record.number)
                                .arg(converted.mode)
                                .arg(firstFileMode),
                            path);
                    }
                    // A record of a measuring form the reader does not know gets no page.
                    if (status.ok() && converted.mode != 0) {
                        // mode keeps the mode of the last written file; files of mode 0 write
                        // nothing.
                        mode = converted.mode;
                        status = writePages(converted, target);
                    }
                }
            }
            if (!status.ok()) {
                status.recordNumber = record.number;
                status.fileNumber = fileNumber;
                // Say which file of which record failed: the record is damaged, not whole.
                if (status.code != ImportError::FormMismatch && isFileFault(status.code))
                    status.detail += QStringLiteral(" (file %1 of record %2; the record is not registered)")
                                         .arg(n - record.firstFile + 1)
                                         .arg(record.number);
                // The first failing file ends the record. The check below then ends the whole
                // import, and later records are not read.
                break;
            }
        }
        if (!status.ok()) {
            // The unfinished record is not listed; its partial scratch file goes too.
            QFile::remove(target);
            outcome.status = status;
            break;
        }
        finished.push_back(Finished{record.number, mode, std::move(damaged)});
    }

    outcome.records.reserve(finished.size());
    // Every finished record is read back from its scratch file and gets the damaged files noted
    // while it was converted.
    for (Finished &f : finished) {
        outcome.records.push_back(readBackRecord(scratchFile(f.number), f.number, f.mode, kind, index.version));
        outcome.records.back().damagedFiles = std::move(f.damaged);
    }
    return outcome;
}

// Converts one SCP file into `target` using the shared m_state. *mode is set before writing, and a
// file of unknown form writes nothing and returns Ok.
ImportStatus ScpReader::convertInto(const QString &scpPath, ReaderKind kind, const QString &target, int *mode)
{
    QByteArray bytes;
    ImportStatus status = loadScpFile(scpPath, kind, &bytes);
    if (!status.ok())
        return status;
    ConvertedFile converted;
    convertScpFile(ScpFile(std::move(bytes), layoutFor(kind)), kind, m_state, &converted);
    if (mode)
        *mode = converted.mode;
    return writePages(converted, target);
}

// Turns the append variant on for this one conversion and restores its previous value afterwards.
// A mode 1 page is therefore written with record type 0, and the record type flag and liveRequest
// stay as they were.
ImportStatus ScpReader::appendTypeBFile(const QString &scpPath, const QString &recordFile, int *mode)
{
    const bool saved = m_state.appendVariant;
    m_state.appendVariant = true;
    const ImportStatus status = convertInto(scpPath, ReaderKind::TypeB, recordFile, mode);
    m_state.appendVariant = saved;
    return status;
}

} // namespace mirvale
