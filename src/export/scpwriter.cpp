/*
 * Builds standard SCP-ECG files from a record's pages. writeFiles opens the record file through
 * PageSource, splits its pages into parts of at most kMaxPagesPerFile and, for each part, rewrites
 * the interleaved page words into per-lead 16-bit samples. The section builders (patient, lead,
 * rhythm, measurement, statement) each produce a body that section() frames. assemble() then lays
 * the framed sections behind a section 0 pointer table and seals the file. Each part is written
 * atomically on its own, and a failure or cancel removes the parts already written, so no partial
 * set of files stays.
 */
#include "export/scpwriter.h"

#include "common/fileutil.h"
#include "common/lebytes.h"
#include "common/scpsections.h"
#include "export/exportcontent.h"
#include "export/pagesource.h"

#include <QDir>
#include <QFile>

#include <vector>

namespace mirvale {
namespace scp {
namespace {

// Section 0 always lists this many pointers, ids 0 to kPointerCount - 1, whether or not the
// section is present, so every id passed to assemble must be below it.
constexpr int kPointerCount = 12; // sections 0 to 11
constexpr quint16 kNotComputed = 29999;
constexpr quint16 kAxisUndefined = 999;

// A little-endian byte writer for section bodies.
class Bytes
{
public:
    // Keeps only the low byte, so u16 and u32 can pass shifted values without masking first.
    void u8(int v) { m_data.append(static_cast<char>(v & 0xFF)); }
    // Low byte first: u16(0x1234) appends 0x34 then 0x12, and any bits above 16 are dropped by u8.
    void u16(int v)
    {
        u8(v);
        u8(v >> 8);
    }
    // Low half first, so the four bytes go least significant first.
    void u32(quint32 v)
    {
        u16(static_cast<int>(v & 0xFFFF));
        u16(static_cast<int>(v >> 16));
    }
    void raw(const QByteArray &b) { m_data.append(b); }
    // A text value ends with a null byte.
    void text(const QByteArray &b)
    {
        raw(b);
        u8(0);
    }
    // A section 1 field: tag, 16-bit length, value.
    void tag(int tag, const QByteArray &value)
    {
        u8(tag);
        u16(static_cast<int>(value.size()));
        raw(value);
    }
    const QByteArray &data() const { return m_data; }
    QByteArray &data() { return m_data; }

private:
    QByteArray m_data;
};

// The same null-terminated form as Bytes::text, but as a standalone value for Bytes::tag. The
// tag's length then counts the null, so an empty text is a one-byte value.
QByteArray textValue(const QByteArray &ascii)
{
    return ascii + '\0';
}

// A whole section with its header and CRC; section 0 carries "SCPECG" in its reserved bytes.
QByteArray section(int id, const QByteArray &body)
{
    return scp::framedSection({id, 0, kProtocolVersion, kProtocolVersion, id == 0 ? QByteArray("SCPECG") : QByteArray()},
                              body);
}

// Body of section 1 tag 14. It is mostly zero codes, plus the model as "ECG-" and the device
// family letter, cut to five bytes and null-padded to six, followed by four null-terminated texts.
// Because "ECG-" is four bytes, at least one null always follows the model.
QByteArray acquiringDevice(const CureRow &record)
{
    Bytes b;
    b.u16(0); // institution
    b.u16(0); // department
    b.u16(0); // device
    b.u8(1);  // device type: host system
    b.u8(0);  // manufacturer: unknown
    QByteArray model = QByteArray("ECG-") + familyLetter(record.DeviceType);
    model = model.left(5);
    model.append(QByteArray(6 - model.size(), '\0'));
    b.raw(model);
    b.u8(kProtocolVersion);
    b.u8(0xA0); // compatibility level
    b.u8(0);    // language support: ASCII only
    b.u8(0x40); // capability: store
    b.u8(0);    // mains frequency unspecified
    b.raw(QByteArray(16, '\0'));
    // A length byte of 1, then that single null byte.
    b.u8(1); // analysing program revision: empty text
    b.u8(0);
    b.text(QByteArray());                           // serial number
    b.text(QByteArray("Mirvale " MIRVALE_VERSION)); // system software
    b.text(QByteArray("Mirvale " MIRVALE_VERSION)); // SCP-ECG implementation
    b.text(QByteArray());                           // manufacturer
    return b.data();
}

// Section 1 tags in ascending order, ended by tag 255 with zero length. Anonymised, only the
// pseudonym goes in, as tag 2, and name tag 0 is left out; an empty pseudonym gives a lone null
// byte. Otherwise the name and the case ID are written. Date and time come from `start`, so each
// part file carries its own start.
QByteArray patientSection(const ExportSource &source, const ExportOptions &options, const QDateTime &start)
{
    Bytes b;
    const ExportPatient &p = source.patient;
    if (options.anonymise) {
        b.tag(2, textValue(toHeaderAscii(options.pseudonym.trimmed())));
    } else {
        b.tag(0, textValue(toHeaderAscii(p.name.trimmed())));
        b.tag(2, textValue(toHeaderAscii(p.caseId.trimmed())));
    }
    // Age is written only when known and at least 0 but under 200, truncated to whole years: 45.9
    // becomes 45. Otherwise tag 4 is left out.
    if (p.age && *p.age >= 0 && *p.age < 200) {
        Bytes age;
        age.u16(static_cast<int>(*p.age));
        age.u8(1); // years
        b.tag(4, age.data());
    }
    Bytes sex;
    // The patient codes are swapped for SCP: 1 (female) becomes 2, 2 (male) becomes 1, and
    // anything else becomes 0.
    sex.u8(p.sex == 1 ? 2 : p.sex == 2 ? 1 : 0);
    b.tag(8, sex.data());
    b.tag(14, acquiringDevice(source.record));
    Bytes date;
    date.u16(start.date().year());
    date.u8(start.date().month());
    date.u8(start.date().day());
    b.tag(25, date.data());
    Bytes time;
    time.u8(start.time().hour());
    time.u8(start.time().minute());
    time.u8(start.time().second());
    b.tag(26, time.data());
    b.tag(255, QByteArray());
    return b.data();
}

// One entry per lead, each from sample 1 to `samples`, so every lead spans the whole part. The
// lead count also goes into bit 3 and up of the flags byte.
QByteArray leadSection(const QStringList &leadNames, quint32 samples)
{
    const int leads = static_cast<int>(leadNames.size());
    Bytes b;
    b.u8(leads);
    b.u8(0x04 | (leads << 3)); // all leads recorded at the same time
    for (const QString &name : leadNames) {
        b.u32(1);
        b.u32(samples);
        b.u8(leadId(name));
    }
    return b.data();
}

// Only the heart rate is carried. A heartRate of 0 or less leaves both rate-derived fields at
// kNotComputed.
QByteArray measurementSection(int heartRate)
{
    Bytes b;
    b.u8(1); // reference beat 0 only
    b.u8(0); // pacemaker spikes
    // Milliseconds per beat, rounded to nearest: 75 bpm gives (60000 + 37) / 75 = 800.
    b.u16(heartRate > 0 ? (60000 + heartRate / 2) / heartRate : kNotComputed);
    b.u16(kNotComputed); // PP interval
    for (int i = 0; i < 5; ++i)
        b.u16(kNotComputed); // P on/offset, QRS on/offset, T offset
    for (int i = 0; i < 3; ++i)
        b.u16(kAxisUndefined);
    b.u16(0); // QRS complexes listed
    b.u16(heartRate > 0 ? heartRate : kNotComputed);
    b.u16(kNotComputed); // atrial rate
    b.u16(kNotComputed); // QTc
    b.u8(0);             // correction formula: unknown
    b.u16(0);            // tagged fields
    return b.data();
}

// An unconfirmed report stamped with the part start. With a statement, there is one entry of type
// 1 whose length counts the terminating null: "Normal" gives length 7.
QByteArray statementSection(const QByteArray &statement, const QDateTime &start)
{
    Bytes b;
    b.u8(0); // not confirmed
    b.u16(start.date().year());
    b.u8(start.date().month());
    b.u8(start.date().day());
    b.u8(start.time().hour());
    b.u8(start.time().minute());
    b.u8(start.time().second());
    b.u8(statement.isEmpty() ? 0 : 1);
    if (!statement.isEmpty()) {
        b.u8(1);
        b.u16(static_cast<int>(statement.size() + 1));
        b.text(statement);
    }
    return b.data();
}

// Each section must arrive already framed, with an id below kPointerCount. Positions are summed in
// the order given and the bytes are appended in that same order, so the pointers match whatever
// order is passed. Ids not given keep length 0 and index 0.
QByteArray assemble(const std::vector<std::pair<int, QByteArray>> &sections)
{
    // Section 0 lists sections 0 to 11; its own size is fixed by that.
    const quint32 pointerSectionSize = kSectionHeaderSize + kPointerCount * 10;
    std::vector<SectionPointer> pointers(kPointerCount);
    for (int i = 0; i < kPointerCount; ++i)
        pointers[static_cast<size_t>(i)].id = i;
    quint32 index = 7; // after the file CRC and size
    pointers[0] = {0, pointerSectionSize, index};
    index += pointerSectionSize;
    for (const auto &[id, bytes] : sections) {
        pointers[static_cast<size_t>(id)] = {id, static_cast<quint32>(bytes.size()), index};
        index += static_cast<quint32>(bytes.size());
    }
    Bytes body;
    for (const SectionPointer &p : pointers) {
        body.u16(p.id);
        body.u32(p.length);
        body.u32(p.index);
    }
    // The file begins with kFileHeaderSize zero bytes ahead of section 0, and sealFile then runs
    // on the whole buffer.
    QByteArray file(scp::kFileHeaderSize, '\0');
    file += section(0, body.data());
    for (const auto &s : sections)
        file += s.second;
    scp::sealFile(file);
    return file;
}

} // namespace

// Exact, case-sensitive matching: "V4" gives kLeadV1 + 3 = 6, while "v4" or "aVR" give
// kLeadUnspecified.
quint8 leadId(const QString &leadName)
{
    if (leadName == QLatin1String("I"))
        return kLeadI;
    if (leadName == QLatin1String("II"))
        return kLeadII;
    if (leadName == QLatin1String("III"))
        return kLeadIII;
    static const QStringList chest = {QStringLiteral("V1"), QStringLiteral("V2"), QStringLiteral("V3"),
                                      QStringLiteral("V4"), QStringLiteral("V5"), QStringLiteral("V6")};
    const int v = static_cast<int>(chest.indexOf(leadName));
    return v >= 0 ? static_cast<quint8>(kLeadV1 + v) : kLeadUnspecified;
}

// Codes outside 1..20 give no statement. The trimmed text is used only when it is non-empty and
// every character is in 32..126; code 3 with empty or accented text gives "Result code 3".
QByteArray resultStatement(const CureRow &record)
{
    if (record.JH_reNo < 1 || record.JH_reNo > 20)
        return QByteArray();
    const QString text = record.JH_re.trimmed();
    bool ascii = !text.isEmpty();
    for (const QChar c : text)
        ascii = ascii && c.unicode() >= 32 && c.unicode() < 127;
    return ascii ? text.toLatin1() : QByteArray("Result code ") + QByteArray::number(record.JH_reNo);
}

// The number of parts is total pages divided by kMaxPagesPerFile, rounded up: 20 pages make parts
// of 7, 7 and 6. With a page count of 0 there are no parts, the loop never runs and an empty list
// is returned.
Expected<QStringList> writeFiles(const ExportSource &source, const QString &basePath, const ExportOptions &options,
                                 const ExportProgress &progress)
{
    PageSource pages;
    if (auto opened = PageSource::open(pages, source.recordFile, source.record.Mode); !opened)
        return opened.error();
    const int leads = pages.leadCount();
    const int total = pages.pageCount();
    const int parts = (total + kMaxPagesPerFile - 1) / kMaxPagesPerFile;
    const auto content = exportContent(source, options, pages);
    if (!content)
        return content.error();
    const QDateTime start = content->start;
    const QByteArray statement = resultStatement(source.record);

    QStringList written;
    // Removes every part written so far before returning the reason, so a failed or cancelled
    // export leaves none of its files.
    auto fail = [&written](const QString &reason) {
        for (const QString &path : std::as_const(written))
            QFile::remove(path);
        return Error{reason};
    };
    PageBlock page;
    for (int part = 0; part < parts; ++part) {
        const int first = part * kMaxPagesPerFile;
        const int count = std::min(kMaxPagesPerFile, total - first);
        const quint32 samples = static_cast<quint32>(count) * kSamplesPerPage;
        // Each part starts at the record start moved on by kPageSeconds for every page before it.
        const QDateTime partStart = start.addSecs(static_cast<qint64>(first) * kPageSeconds);

        // Lead by lead, each lead's samples one after the other.
        QByteArray data(static_cast<qsizetype>(leads) * samples * 2, '\0');
        int heartRate = 0;
        for (int k = 0; k < count; ++k) {
            if (auto read = pages.read(first + k, &page); !read)
                return fail(read.error().message);
            // Section 7 takes the heart rate stored in the header of the part's first page.
            if (k == 0)
                heartRate = page.header.heartRate;
            // Page samples are interleaved: word i of lead l sits at byte (i * leads + l) * 2. It
            // is copied to position k * kSamplesPerPage + i of lead l's run in `data`.
            const auto *words = reinterpret_cast<const uchar *>(page.samples.constData());
            for (int l = 0; l < leads; ++l) {
                char *out = data.data() + (static_cast<qsizetype>(l) * samples + k * kSamplesPerPage) * 2;
                for (int i = 0; i < kSamplesPerPage; ++i) {
                    const qsizetype at = 2 * (static_cast<qsizetype>(i) * leads + l);
                    // The masked word is moved from baseline kBaselineCount to zero, so 612
                    // becomes +100 and 412 becomes -100. It is then written as two's-complement
                    // little-endian.
                    const int value = ((words[at] | (words[at + 1] << 8)) & kSampleValueMask) - kBaselineCount;
                    const auto v = static_cast<quint16>(static_cast<qint16>(value));
                    *out++ = static_cast<char>(v & 0xFF);
                    *out++ = static_cast<char>(v >> 8);
                }
            }
        }
        // Rhythm body: amplitude and sample interval, two zero encoding flags, then each lead's
        // byte length (samples * 2), then the lead-by-lead data.
        Bytes rhythm;
        rhythm.u16(kAmplitudeNanovolts);
        rhythm.u16(kSampleIntervalUs);
        rhythm.u8(0); // no difference coding
        rhythm.u8(0); // no bimodal compression
        for (int l = 0; l < leads; ++l)
            rhythm.u16(static_cast<int>(samples * 2));
        rhythm.raw(data);

        const std::vector<std::pair<int, QByteArray>> sections = {
            {1, section(1, patientSection(source, options, partStart))},
            {3, section(3, leadSection(content->leadNames, samples))},
            {6, section(6, rhythm.data())},
            {7, section(7, measurementSection(heartRate))},
            {8, section(8, statementSection(statement, partStart))},
        };
        const QByteArray bytes = assemble(sections);

        // A single part keeps the plain name. Otherwise parts are numbered from 1 in three digits,
        // so the second is base_part002.scp.
        const QString path = parts == 1
                                 ? basePath + QStringLiteral(".scp")
                                 : basePath + QStringLiteral("_part%1.scp").arg(part + 1, 3, 10, QLatin1Char('0'));
        // Every write and the flush to disk checked; the reason names the file ("the disk is full").
        QString error;
        if (!writeFileAtomically(path, bytes, &error))
            return fail(error);
        // The path is listed before the progress check, so a cancel after this part removes it
        // too.
        written << path;
        // Progress is reported once per part, with the pages written so far, not after each page.
        if (progress && !progress(first + count, total))
            return fail(QStringLiteral("%1: the export was cancelled").arg(QDir::toNativeSeparators(path)));
    }
    return written;
}

} // namespace scp
} // namespace mirvale
