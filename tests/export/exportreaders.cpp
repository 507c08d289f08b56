/*
 * Decodes exported files back into plain structures for the tests, without calling the writers.
 * readEdf reads the fixed 256-byte EDF header and then the per-signal header columns, checks the
 * file size against the declared records, and splits each data record into 16-bit samples per
 * signal. Any "EDF Annotations" signal goes to parseTals, which fills the annotation list and the
 * per-record onsets. readScp checks the whole-file CRC and declared size, reads section 0's
 * pointer table, and copies and CRC-checks each section it points at. It then decodes tags from
 * section 1, lead ends and ids from section 3, and samples from section 6; each reader stops at
 * the first problem, sets error and returns the fields read so far.
 */
#include "export/exportreaders.h"

#include "common/crc.h"
#include "common/lebytes.h"

#include <QFile>
#include <QStandardPaths>

namespace exporttest {

using namespace mirvale;

namespace {

// Takes width bytes from at and moves at past them, so successive calls read successive
// fixed-width fields; past the end mid yields fewer bytes or none instead of failing.
QByteArray slice(const QByteArray &data, int &at, int width)
{
    const QByteArray out = data.mid(at, width);
    at += width;
    return out;
}

// Reads count equal-width fields in a row and trims their space padding; EDF stores each
// per-signal attribute as one such column, e.g. 4 signals give 4 × 16 label bytes and then 4 × 80
// transducer bytes.
QList<QByteArray> fields(const QByteArray &data, int &at, int count, int width)
{
    QList<QByteArray> out;
    for (int i = 0; i < count; ++i)
        out << slice(data, at, width).trimmed();
    return out;
}

// Parses the TALs of one annotation signal's bytes; false when they break the syntax.
bool parseTals(const QByteArray &bytes, EdfFile &file)
{
    int at = 0;
    bool first = true;
    // Each TAL ends in a NUL; a NUL where a TAL would start marks the padding that fills the rest
    // of the signal's bytes.
    while (at < bytes.size() && bytes.at(at) != '\0') {
        // A TAL with no terminating NUL inside the signal's bytes is malformed.
        const int end = bytes.indexOf('\0', at);
        if (end < 0)
            return false;
        const QByteArray tal = bytes.mid(at, end - at);
        at = end + 1;
        // A TAL is the onset, an optional \x15 duration, \x14, then texts each closed by \x14;
        // dropping the last \x14 and splitting gives the onset field and the texts, e.g.
        // "+1\x14\x14" gives ["+1", ""].
        if (!tal.endsWith('\x14'))
            return false;
        const QList<QByteArray> parts = tal.left(tal.size() - 1).split('\x14');
        QByteArray onsetPart = parts.first();
        // Only the onset is kept; any duration after \x15 is cut away.
        const int duration = onsetPart.indexOf('\x15');
        if (duration >= 0)
            onsetPart.truncate(duration);
        // EDF+ onsets carry an explicit sign, so a missing one breaks the syntax.
        if (!(onsetPart.startsWith('+') || onsetPart.startsWith('-')))
            return false;
        bool ok = false;
        const double onset = onsetPart.toDouble(&ok);
        if (!ok)
            return false;
        if (first) {
            // The time-keeping TAL: an empty first annotation.
            if (parts.size() < 2 || !parts.at(1).isEmpty())
                return false;
            file.recordOnsets << onset;
            first = false;
            for (int i = 2; i < parts.size(); ++i)
                file.annotations << EdfAnnotation{onset, QString::fromUtf8(parts.at(i))};
            continue;
        }
        // Later TALs add one annotation per text, all at that TAL's onset.
        for (int i = 1; i < parts.size(); ++i)
            file.annotations << EdfAnnotation{onset, QString::fromUtf8(parts.at(i))};
    }
    // Only NUL padding may follow the last TAL up to the end of the signal's bytes.
    for (; at < bytes.size(); ++at)
        if (bytes.at(at) != '\0')
            return false;
    // Bytes holding no TAL at all leave first true and fail, because each record needs its
    // time-keeping TAL.
    return !first;
}

} // namespace

EdfFile readEdf(const QString &path)
{
    EdfFile f;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        f.error = file.errorString();
        return f;
    }
    const QByteArray data = file.readAll();
    // The fixed part of the header takes 256 bytes, so a shorter file cannot hold it.
    if (data.size() < 256) {
        f.error = QStringLiteral("short header");
        return f;
    }
    int at = 0;
    // The version field must be "0" padded with spaces to 8 bytes.
    if (slice(data, at, 8) != "0       ") {
        f.error = QStringLiteral("version");
        return f;
    }
    f.patient = slice(data, at, 80);
    f.recording = slice(data, at, 80);
    f.startDate = slice(data, at, 8);
    f.startTime = slice(data, at, 8);
    // Numeric fields are space-padded ASCII; text that does not parse becomes 0.
    f.headerBytes = slice(data, at, 8).trimmed().toInt();
    f.reserved = slice(data, at, 44);
    f.records = slice(data, at, 8).trimmed().toInt();
    f.recordSeconds = slice(data, at, 8).trimmed().toDouble();
    const int ns = slice(data, at, 4).trimmed().toInt();
    // The header holds 256 bytes plus 256 per signal, e.g. 3 leads and an annotation signal make 4
    // signals and a 1280-byte header; a header-size field that disagrees, or a file shorter than
    // it, is refused.
    if (ns < 1 || f.headerBytes != 256 * (ns + 1) || data.size() < f.headerBytes) {
        f.error = QStringLiteral("signal count or header size");
        return f;
    }
    const auto labels = fields(data, at, ns, 16);
    const auto transducers = fields(data, at, ns, 80);
    const auto dims = fields(data, at, ns, 8);
    const auto pmin = fields(data, at, ns, 8);
    const auto pmax = fields(data, at, ns, 8);
    const auto dmin = fields(data, at, ns, 8);
    const auto dmax = fields(data, at, ns, 8);
    const auto prefilters = fields(data, at, ns, 80);
    const auto counts = fields(data, at, ns, 8);
    // The 32-byte reserved column is read only to move at past it.
    fields(data, at, ns, 32);
    // Every header byte, fixed and per-signal, must lie in printable ASCII, 32 to 126.
    f.headerIsPrintableAscii = true;
    for (int i = 0; i < f.headerBytes; ++i)
        f.headerIsPrintableAscii = f.headerIsPrintableAscii && data.at(i) >= 32 && data.at(i) < 127;
    int recordBytes = 0;
    for (int i = 0; i < ns; ++i) {
        f.signalList << EdfSignal{QString::fromLatin1(labels.at(i)),
                                  QString::fromLatin1(dims.at(i)),
                                  pmin.at(i).toDouble(),
                                  pmax.at(i).toDouble(),
                                  dmin.at(i).toInt(),
                                  dmax.at(i).toInt(),
                                  counts.at(i).toInt(),
                                  QString::fromLatin1(transducers.at(i)),
                                  QString::fromLatin1(prefilters.at(i))};
        // Each sample takes two bytes, so signals of 150 and 60 samples per record make 420-byte
        // records.
        recordBytes += 2 * counts.at(i).toInt();
    }
    // The file must hold exactly the header plus records × record bytes; the product is widened to
    // qsizetype before multiplying.
    if (data.size() != f.headerBytes + static_cast<qsizetype>(recordBytes) * f.records) {
        f.error = QStringLiteral("file size %1 does not match %2 records").arg(data.size()).arg(f.records);
        return f;
    }
    // One sample list per signal index; the annotation signal's list stays empty.
    f.samples.resize(static_cast<size_t>(ns));
    int pos = f.headerBytes;
    // Each data record holds every signal's block in header order, so a signal's samples are
    // joined record after record.
    for (int r = 0; r < f.records; ++r) {
        for (int s = 0; s < ns; ++s) {
            const int n = f.signalList.at(s).samplesPerRecord;
            // Signals are told apart by label only; the annotation bytes of each record go to
            // parseTals, which appends that record's time-keeping onset.
            if (f.signalList.at(s).label == QLatin1String("EDF Annotations")) {
                if (!parseTals(data.mid(pos, 2 * n), f)) {
                    f.error = QStringLiteral("bad TALs in record %1").arg(r);
                    return f;
                }
            } else {
                auto &out = f.samples[static_cast<size_t>(s)];
                for (int i = 0; i < n; ++i)
                    out.push_back(static_cast<qint16>(le::u16(data, pos + 2 * i)));
            }
            // pos moves past the block in both branches, so later signals stay aligned.
            pos += 2 * n;
        }
    }
    return f;
}

ScpFile readScp(const QString &path)
{
    ScpFile f;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        f.error = file.errorString();
        return f;
    }
    const QByteArray data = file.readAll();
    // The file starts with a 2-byte CRC over all later bytes and then a 4-byte file length.
    f.declaredSize = le::u32(data, 2);
    f.fileCrcOk = data.size() > 6 && le::u16(data, 0) == crcCcitt(data.constData() + 2, data.size() - 2);
    // A declared size that differs from the bytes read stops before any section is parsed.
    if (f.declaredSize != static_cast<quint32>(data.size())) {
        f.error = QStringLiteral("declared size");
        return f;
    }
    // Section 0 right after the file header.
    const quint32 len0 = le::u32(data, 6 + 4);
    // Section 0 starts at byte 6; like every section it opens with a 16-byte header of CRC, id and
    // length, and bytes 10 to 15 of section 0 must read "SCPECG".
    const QByteArray s0 = data.mid(6, len0);
    if (le::u16(s0, 2) != 0 || s0.mid(10, 6) != "SCPECG") {
        f.error = QStringLiteral("section 0 header");
        return f;
    }
    // After that header each 10-byte pointer holds an id (2 bytes), a length (4) and a 1-based
    // index (4); a repeated id keeps its last pointer.
    for (quint32 at = 16; at + 10 <= len0; at += 10)
        f.pointers[le::u16(s0, at)] = {le::u32(s0, at + 2), le::u32(s0, at + 6)};
    for (const auto &[id, p] : f.pointers) {
        // A zero length marks a section that is listed but absent, which gets no ScpSection.
        if (p.first == 0)
            continue;
        ScpSection s;
        s.id = id;
        s.length = p.first;
        s.index = p.second;
        // The index is 1-based, so the section starts at byte index − 1.
        s.bytes = data.mid(static_cast<qsizetype>(p.second) - 1, p.first);
        // crcOk needs the whole section present, its own header repeating the pointer's id and
        // length, and its CRC matching the bytes after the CRC field.
        s.crcOk = s.bytes.size() == static_cast<qsizetype>(p.first) && le::u16(s.bytes, 2) == id &&
                  le::u32(s.bytes, 4) == p.first &&
                  le::u16(s.bytes, 0) == crcCcitt(s.bytes.constData() + 2, s.bytes.size() - 2);
        f.sections[id] = s;
    }
    // Section 1 tags start after the 16-byte header as tag (1 byte), length (2) and value; tag 255
    // ends the list and a repeated tag overwrites the earlier value.
    if (f.sections.count(1)) {
        const QByteArray &s = f.sections[1].bytes;
        int at = 16;
        while (at + 3 <= s.size()) {
            const int tag = le::u8(s, at);
            const int len = le::u16(s, at + 1);
            f.tags[tag] = s.mid(at + 3, len);
            at += 3 + len;
            if (tag == 255)
                break;
        }
    }
    if (f.sections.count(3)) {
        const QByteArray &s = f.sections[3].bytes;
        // Section 3 gives the lead count at byte 16, then 9-byte lead entries from byte 18, whose
        // bytes 4 to 7 are read as the lead's end and byte 8 as its id.
        f.leads = le::u8(s, 16);
        for (int l = 0; l < f.leads; ++l) {
            f.leadEnds << le::u32(s, 18 + 9 * l + 4);
            f.leadIds << le::u8(s, 18 + 9 * l + 8);
        }
    }
    if (f.sections.count(6)) {
        const QByteArray &s = f.sections[6].bytes;
        // Section 6 gives the amplitude multiplier in nanovolts at byte 16 and the sample interval
        // in microseconds at byte 18.
        f.avmNanovolts = le::u16(s, 16);
        f.sampleIntervalUs = le::u16(s, 18);
        // The per-lead byte lengths start at 22 and the lead data follows them, e.g. 3 leads put
        // data at 22 + 6 = 28; leads comes from section 3, so without it no lead is read.
        int pos = 22 + 2 * f.leads;
        for (int l = 0; l < f.leads; ++l) {
            // Each lead's length is in bytes, giving bytes / 2 signed 16-bit samples, and pos
            // steps by the byte count.
            const int bytes = le::u16(s, 22 + 2 * l);
            std::vector<int> lead;
            for (int i = 0; i < bytes / 2; ++i)
                lead.push_back(static_cast<qint16>(le::u16(s, pos + 2 * i)));
            pos += bytes;
            f.samples.push_back(lead);
        }
    }
    return f;
}

QString save2gdf()
{
    // Returns the path of a save2gdf executable found on the search path, or an empty string when
    // there is none.
    return QStandardPaths::findExecutable(QStringLiteral("save2gdf"));
}

} // namespace exporttest
