/*
 * Writes every SCP-ECG file of a recorder storage out as a readable text file, without importing
 * anything. prepareTextDump checks the storage root, copies its readme.txt index into tempESK and
 * parses the copy into a TextDumpPlan. runTextDump takes that plan, empties the output directory,
 * then walks the records' files in index order: each file is loaded and checked, turned into lines
 * by typeBTextLines or typeDTextLines, and written as test<n>.txt. The first file that fails stops
 * the run, and the files already written stay. Both line builders read fields at fixed offsets in
 * section 1 and the manufacturer section, list the sample words with their flag bits, and end with
 * a beat table of kBeatLines lines.
 */
#include "import/scptext.h"

#include "common/fileutil.h"
#include "import/scpreader.h"

#include <QDir>
#include <QFile>

namespace mirvale {
namespace {

// The beat table always has this many lines, however many R-marked words the samples hold; lines
// past the R count show only the entry's four result bytes.
constexpr int kBeatLines = 385;
constexpr int kSampleLineWords = 20;

QString num(qint64 v)
{
    return QString::number(v);
}

// Cuts at the first zero byte; with no zero byte the whole array is used.
QString textOfIdentification(const QByteArray &bytes)
{
    const qsizetype end = bytes.indexOf('\0');
    return QString::fromUtf8(end < 0 ? bytes : bytes.left(end));
}

// "DateTime: YYYY-MM-DD   hh:mm:ss" of the fields as stored; when they form no date and time,
// a line "date Error" comes first and 1 January 2000 00:00:00 is shown.
void appendDateTimeLines(QStringList &lines, const RawDateTime &raw)
{
    // An out-of-range field, such as month 13 or day 0, makes the date or time invalid, and that
    // case is taken instead.
    const QDate date(raw.year, raw.month, raw.day);
    const QTime time(raw.hour, raw.minute, raw.second);
    QDateTime shown(date, time);
    if (!date.isValid() || !time.isValid()) {
        lines << QStringLiteral("date Error");
        shown = QDateTime(QDate(2000, 1, 1), QTime(0, 0, 0));
    }
    lines << QStringLiteral("DateTime: ") + shown.toString(QStringLiteral("yyyy-MM-dd   HH:mm:ss"));
}

// The total time counts 30 seconds per file of the record: first 5 and last 8 give 4 files, that
// is 120 seconds. The qint64 cast keeps the multiplication out of int range trouble. The pointer
// list prints kScpPointerFields entries, headed by the id of pointer 0.
void appendHeadLines(QStringList &lines, const ScpFile &f, const QString &textPath, int recordNumber, int first,
                     int last)
{
    lines << QStringLiteral("filesize = ") + num(f.size());
    lines << QDir::toNativeSeparators(textPath) + QStringLiteral("  record ") + num(recordNumber) +
                 QStringLiteral(": ") + num(first) + QLatin1Char('-') + num(last);
    lines << QStringLiteral("record 总测量时间：") + num((static_cast<qint64>(last) - first + 1) * 30) +
                 QStringLiteral(" 秒");
    lines << QStringLiteral("section ") + num(f.pointer(0).id) + QLatin1Char(':');
    for (int j = 0; j < kScpPointerFields; ++j) {
        const ScpPointer p = f.pointer(j);
        lines << QStringLiteral("Section ID: ") + num(p.id) + QStringLiteral(" , Length: ") + num(p.length) +
                     QStringLiteral(" , Ptr: ") + num(p.start);
    }
    lines << QStringLiteral("section ") + num(f.pointer(kScpPointerSection1).id) + QLatin1Char(':');
}

QString tagLine(const ScpFile &f, qint64 at)
{
    return QStringLiteral("Tag: ") + num(f.u8(at));
}

// The length is the 16-bit value that follows the tag byte.
QString tagLengthLine(const ScpFile &f, qint64 at, const QString &what)
{
    return tagLine(f, at) + QStringLiteral(" , Length: ") + num(f.u16(at + 1)) + QStringLiteral(" , ") + what;
}

QString dateText(const RawDateTime &dt)
{
    return QStringLiteral("Date: '") + num(dt.year) + QLatin1Char(',') + num(dt.month) + QLatin1Char(',') +
           num(dt.day) + QLatin1Char('\'');
}

QString timeText(const RawDateTime &dt)
{
    return QStringLiteral("time: '") + num(dt.hour) + QLatin1Char(':') + num(dt.minute) + QLatin1Char(':') +
           num(dt.second) + QLatin1Char('\'');
}

void appendRhythmHeader(QStringList &lines, const ScpFile &f, int mode)
{
    const qint64 s4 = f.rhythm();
    lines << QStringLiteral("section ") + num(f.pointer(kScpPointerRhythm).id) + QLatin1Char(':');
    lines << QStringLiteral("AVM: ") + num(f.u16(s4 + kRhythmAvm));
    lines << QStringLiteral("Sample interval (采样间隔): ") + num(f.u16(s4 + kRhythmSampleInterval));
    lines << QStringLiteral("差分类型: ") + num(f.u8(s4 + kRhythmDifferenceType));
    lines << QStringLiteral("是否双峰压缩: ") + num(f.u8(s4 + kRhythmBimodal));
    lines << QStringLiteral("length of block: ") + num(f.u16(s4 + kRhythmDataLength));
    lines << QStringLiteral("测量方式: ") + num(mode);
}

// Reads count values, one or two bytes each, at a stride of their size; every value, the last one
// included, is followed by " , ".
QString listOf(const ScpFile &f, qint64 at, int count, bool twoBytes)
{
    QString out;
    for (int i = 0; i < count; ++i)
        out += num(twoBytes ? f.u16(at + 2 * i) : f.u8(at + i)) + QStringLiteral(" , ");
    return out;
}

// The format is built at run time: seven fixed columns, then the width of the last "Index" column
// (type B "%20s", type D "%16s").
QString beatHeading(const char *lastWidth)
{
    const QByteArray format = QByteArray("%8s %8s %4s,%4s,%4s,%4s,%8s") + lastWidth;
    return QString::asprintf(format.constData(), "Rindex", "address", "HR", "ST", "QRS", "Re", "Data", "Index");
}

// A beat line with no R-marked word behind it: the address column is always 0 and the line ends in
// a blank.
QString shortBeatLine(int k, const ScpFile &f, qint64 entry)
{
    return QString::asprintf("%8d %8d %4d,%4d,%4d,%4d ", k, 0, f.u8(entry), f.u8(entry + 1), f.u8(entry + 2),
                             f.u8(entry + 3));
}

// Each line becomes UTF-8 followed by '\n', the last one included, and the whole text is handed to
// writeFileAtomically in one call.
bool writeLines(const QString &path, const QStringList &lines, QString *error)
{
    QByteArray bytes;
    for (const QString &line : lines) {
        bytes += line.toUtf8();
        bytes += '\n';
    }
    return writeFileAtomically(path, bytes, error);
}

// Only code, detail and path are set; record and file numbers are added by the caller where they
// are known.
ImportStatus failure(ImportError code, const QString &detail, const QString &path = QString())
{
    ImportStatus s;
    s.code = code;
    s.detail = detail;
    s.path = path;
    return s;
}

QString outputDirOf(const ProgramDir &dir)
{
    return dir.tempEsk() + QStringLiteral("/txt_tmp");
}

} // namespace

// Type B section 1 holds the date tag at offset 16, the time tag at 23 and one more tag at 29. The
// line after the date shows the year's low byte and then its high byte: a year of 2000 gives "208
// , 7".
QStringList typeBTextLines(const ScpFile &f, const QString &textPath, int recordNumber, int firstFile, int lastFile)
{
    QStringList lines;
    appendHeadLines(lines, f, textPath, recordNumber, firstFile, lastFile);
    const qint64 s1 = f.section1();
    const RawDateTime dt = f.acquisitionDateTime();
    lines << tagLengthLine(f, s1 + 16, dateText(dt));
    lines << num(dt.year & 0xFF) + QStringLiteral(" , ") + num(dt.year >> 8);
    lines << tagLengthLine(f, s1 + 23, timeText(dt));
    lines << tagLine(f, s1 + 29);
    appendDateTimeLines(lines, dt);

    const qint64 s5 = f.manufacturer();
    const int mode = typeBModeOfForm(f.u8(s5 + kTypeBFormOffset));
    appendRhythmHeader(lines, f, mode);
    // A sample is a 16-bit word, so an odd last byte of the data block is not listed.
    const int words = f.dataLength() / 2;
    const qint64 data = f.dataOffset();
    lines << QStringLiteral("DataBlock: act_len = ") + num(words);

    // Samples, 20 to a line; the first line starts with "301: ". A last, shorter line is
    // written too, so that no sample goes missing.
    QString line = QStringLiteral("301: ");
    int inLine = 0;
    int rCount = 0;
    std::vector<int> marks; // word indexes of the R-marked words
    // Low 12 bits are the value, the top two bits the flag; a flag of 2 or 3 marks an R wave.
    // Every flagged word is annotated in the list, but only the first kBeatResultEntries marks are
    // counted and kept for the beat table.
    for (int i = 0; i < words; ++i) {
        const quint16 w = f.u16(data + 2 * i);
        const int v12 = w & 0x0FFF;
        const int top = w >> 14;
        const int rounded = typeBRoundedValue(v12);
        line += num(v12) + QLatin1Char('(') + num(rounded) + QStringLiteral("), ");
        if (top >= 2) {
            line += QStringLiteral("<-(") + num(top) + QLatin1Char(',') + num(rounded) + QStringLiteral("), ");
            if (rCount < kBeatResultEntries) {
                ++rCount;
                marks.push_back(i);
            }
        }
        // After a full line the buffer is cleared, so only the first line carries the "301: "
        // prefix. With no samples at all the prefix alone is still written as a line.
        if (++inLine == kSampleLineWords) {
            lines << line;
            line.clear();
            inLine = 0;
        }
    }
    if (!line.isEmpty())
        lines << line;

    lines << QStringLiteral("section ") + num(f.pointer(kScpPointerManufacturer).id) + QLatin1Char(':');
    lines << QStringLiteral("平均HR: ") + num(f.u16(s5 + 19));
    lines << QStringLiteral("增益: ") + num(f.u8(s5 + 24));
    lines << QStringLiteral("分析结果: ") + num(f.u8(s5 + 28));
    lines << QStringLiteral("测量方式: ") + num(mode);
    lines << QStringLiteral("HR 趋势: ") + listOf(f, s5 + 36, 6, false);
    lines << QStringLiteral("N30: ") + num(f.u16(s5 + 45));
    lines << QStringLiteral("统计测量结果: ") + listOf(f, s5 + 50, 17, true);
    lines << QStringLiteral("ECGR: count = ") + num(rCount);
    lines << QStringLiteral("Filter Mode: ") + num(f.u8(s5 + 87));
    lines << beatHeading("%20s");
    // Beat entries are 4 bytes each from manufacturer offset 88. marks holds exactly rCount
    // indexes, so marks[k - 1] exists for every k up to rCount.
    for (int k = 1; k <= kBeatLines; ++k) {
        const qint64 entry = s5 + 88 + 4 * static_cast<qint64>(k - 1);
        if (k > rCount) {
            lines << shortBeatLine(k, f, entry);
            continue;
        }
        // The address is the file offset of the marked word: the data offset plus twice its word
        // index.
        const qint64 address = data + 2 * static_cast<qint64>(marks[static_cast<size_t>(k - 1)]);
        const quint16 w = f.u16(address);
        const int top = w >> 14;
        QString text =
            QString::asprintf("%8d %8d %4d,%4d,%4d,%4d,%8d (%2d, %5d) %5d", k, static_cast<int>(address), f.u8(entry),
                              f.u8(entry + 1), f.u8(entry + 2), f.u8(entry + 3), w, top, w & 0x0FFF, k);
        if (top == 3)
            text += QStringLiteral(" 异常 ");
        lines << text;
    }
    return lines;
}

QStringList typeDTextLines(const ScpFile &f, bool spo2Form, const QString &textPath, int recordNumber, int firstFile,
                           int lastFile)
{
    QStringList lines;
    appendHeadLines(lines, f, textPath, recordNumber, firstFile, lastFile);
    const qint64 s1 = f.section1();
    const RawDateTime dt = f.acquisitionDateTime();
    // The type D section 1 differs from type B: the identification tag is at 16, the date tag at
    // 49, the time tag at 56 and one more tag at 62.
    lines << tagLengthLine(f, s1 + 16,
                           QStringLiteral("us_ID: '") + textOfIdentification(f.identification()) + QLatin1Char('\''));
    lines << tagLengthLine(f, s1 + 49, dateText(dt));
    lines << tagLengthLine(f, s1 + 56, timeText(dt));
    lines << tagLine(f, s1 + 62);
    appendDateTimeLines(lines, dt);

    const qint64 s5 = f.manufacturer();
    const int mode = typeDModeOfForm(f.u8(s5 + kTypeDFormOffset));
    appendRhythmHeader(lines, f, mode);
    QByteArray samples;
    const qint64 data = f.dataOffset();
    // The file offset of sample word i: the "1.2" form stores the words as they are; the SpO2
    // form packs four words into six bytes, and a word lies where its group holds its first bits.
    auto addressOf = [spo2Form, data](int i) {
        return data + (spo2Form ? packedSpO2WordOffset(i) : 2 * static_cast<qint64>(i));
    };
    // The SpO2 form is unpacked into plain 16-bit words first; from here on, word indexes refer to
    // the unpacked samples and addressOf maps them back to file offsets.
    if (spo2Form) {
        samples = unpackSpO2Samples(f, data, f.dataLength());
        lines << QStringLiteral("act_len (bytes) k = ") + num(samples.size());
    } else {
        samples = f.bytes(data, f.dataLength());
    }
    const int words = static_cast<int>(samples.size() / 2);
    auto word = [&samples](int i) { return le::u16(samples, 2 * static_cast<qint64>(i)); };

    std::vector<int> marks;
    QString markList;
    // Unlike type B, every R-marked word is collected with no cap; the beat table still prints no
    // more than kBeatLines of them. The list shows the 1-based mark count and the word's byte
    // offset in the samples.
    for (int i = 0; i < words; ++i) {
        const quint16 w = word(i);
        if ((w >> 14) < 2)
            continue;
        marks.push_back(i);
        markList += QStringLiteral("Ridx = ") + num(static_cast<qint64>(marks.size())) + QStringLiteral(" i = ") +
                    num(2 * i) + QStringLiteral(" RWave = ") + num(2 * i) + QStringLiteral(" ecgData = ") + num(w) +
                    QStringLiteral(" , ");
    }
    lines << QStringLiteral("RCnt = ") + num(static_cast<qint64>(marks.size()));
    lines << markList;
    lines << QStringLiteral("DataBlock: ") + num(words);

    // Three blocks, one per lead, each on one line; single-lead samples all go to the first.
    const bool threeLead = mode == 3;
    QString leads[3];
    for (int i = 0; i < words; ++i) {
        const quint16 w = word(i);
        QString &lead = leads[threeLead ? i % 3 : 0];
        lead += num(w) + QStringLiteral(" , ");
        if (w >> 14)
            lead += QStringLiteral("<-(") + num(w >> 14) + QLatin1Char(',') + num(w & kSampleValueMask) +
                    QStringLiteral("), ");
    }
    for (int l = 0; l < 3; ++l) {
        lines << QStringLiteral("ECG30%1: ").arg(l + 1);
        lines << leads[l];
    }

    lines << QStringLiteral("section ") + num(f.pointer(kScpPointerManufacturer).id) + QLatin1Char(':');
    lines << QStringLiteral("HR: ") + num(f.u16(s5 + 16));
    lines << QStringLiteral("Gain: ") + num(f.u8(s5 + 18));
    lines << QStringLiteral("分析结果: ") + num(f.u8(s5 + 19));
    lines << QStringLiteral("电极标识: ") + num(f.u8(s5 + 20));
    lines << QStringLiteral("测量方式: ") + num(mode);
    lines << QStringLiteral("N30: ") + num(f.u16(s5 + 22));
    lines << QStringLiteral("测量结果: ") + listOf(f, s5 + 26, 21, true);
    lines << QStringLiteral("SCPHr[n]:");
    // Twelve 16-bit values from manufacturer offset 68.
    for (int n = 0; n < 12; ++n)
        lines << num(n) + QStringLiteral("  ") + num(f.u16(s5 + 68 + 2 * n));
    if (spo2Form)
        lines << QStringLiteral("Spo2 Data : ") + num(f.u8(s5 + 268));

    // Beat table. Three-lead records get an empty line after every third line; their running
    // index counts the table's lines, those empty lines included.
    lines << beatHeading("%16s");
    const int rCount = static_cast<int>(marks.size());
    for (int k = 1; k <= kBeatLines; ++k) {
        const qint64 entry = s5 + 308 + 4 * static_cast<qint64>(k - 1);
        if (k <= rCount) {
            const int i = marks[static_cast<size_t>(k - 1)];
            const quint16 w = word(i);
            const int running = threeLead ? k + (k - 1) / 3 : k;
            const int top = w >> 14;
            QString text = QString::asprintf("%8d %8d %4d,%4d,%4d,%4d,%8d (%d, %d) %5d", k,
                                             static_cast<int>(addressOf(i)), f.u8(entry), f.u8(entry + 1),
                                             f.u8(entry + 2), f.u8(entry + 3), w, top, w & kSampleValueMask, running);
            if (top == 3)
                text += QStringLiteral(" 异常 ");
            lines << text;
        } else {
            lines << shortBeatLine(k, f, entry);
        }
        if (threeLead && k % 3 == 0)
            lines << QString();
    }
    // 120 numbered lines, each with two 16-bit values read from the manufacturer section at offset
    // 1552 and onwards.
    if (spo2Form) {
        lines << QStringLiteral("Index  spo2,  pr");
        for (int i = 1; i <= 120; ++i)
            lines << QString::asprintf("%5d %5d, %5d", i, f.u16(s5 + 1552 + 2 * (i - 1)),
                                       f.u16(s5 + 1552 + 120 + 2 * (i - 1)));
    }
    return lines;
}

QString TextDumpPlan::question() const
{
    // Only the type D form names the index's version text.
    if (index.family == RecordFamily::TypeB)
        return QStringLiteral("Are sure to read the %1 SCP files (Device B) to textfiles ?").arg(announcedFiles);
    return QStringLiteral("Are sure to read the %1 SCP files (Device D) to textfiles (V%2) ?")
        .arg(announcedFiles)
        .arg(index.version);
}

TextDumpPlan prepareTextDump(const ProgramDir &dir, const QString &root)
{
    TextDumpPlan plan;
    // The root is kept with '/' separators and cleaned, so the paths built from it later have one
    // form.
    plan.root = QDir::cleanPath(QDir::fromNativeSeparators(root));
    if (!isStorageRoot(plan.root)) {
        plan.status = failure(ImportError::NotStorageRoot,
                              QStringLiteral("%1 lacks one of ECG_0 .. ECG_3").arg(QDir::toNativeSeparators(plan.root)),
                              plan.root);
        return plan;
    }
    // The index is copied into tempESK and parsed from the copy with the "Total records:" count
    // line, so a type B index needs that exact line.
    const QString copy = dir.tempEsk() + QStringLiteral("/readme.txt");
    if (!copyIndex(plan.root, copy)) {
        plan.status =
            failure(ImportError::IndexUnreadable, QStringLiteral("cannot copy the record index of %1").arg(plan.root),
                    plan.root + QStringLiteral("/readme.txt"));
        return plan;
    }
    plan.index = readIndexFile(copy, CountLine::TotalRecordsLine);
    plan.kind = readerKindFor(plan.index);
    const bool typeB = plan.index.family == RecordFamily::TypeB;
    // Type D file numbers start at 0, hence one more file than totalFiles().
    plan.announcedFiles = plan.index.totalFiles() + (typeB ? 0 : 1);
    // A type B index without the count line leaves nothing behind: its copy is removed. A type D
    // one without a count line keeps its copy and gets its own error.
    if (typeB && plan.index.status.code == ImportError::IndexNoRecordLine) {
        QFile::remove(copy);
        plan.status = plan.index.status;
        return plan;
    }
    if (!typeB && !plan.index.hasCountLine) {
        plan.status = failure(ImportError::IndexNoRecordLine, QStringLiteral("record: not found. (readme.txt)"), copy);
        return plan;
    }
    // A usable type D index with a bad record line keeps an ok plan; that error is passed on by
    // runTextDump after the good records are dumped.
    if (!plan.index.usable())
        plan.status = plan.index.status;
    return plan;
}

TextDumpOutcome runTextDump(const ProgramDir &dir, const TextDumpPlan &plan, const TextDumpProgressFn &progress)
{
    TextDumpOutcome outcome;
    outcome.outputDir = outputDirOf(dir);
    // A plan that cannot start leaves the output directory untouched.
    if (!plan.status.ok()) {
        outcome.status = plan.status;
        return outcome;
    }
    // Earlier dumps are removed first, so the directory holds only this run's files.
    if (!removeTree(outcome.outputDir) || !ensureDirectory(outcome.outputDir)) {
        outcome.status = failure(ImportError::DirectoryFailed, QStringLiteral("Cannot create ") + outcome.outputDir,
                                 outcome.outputDir);
        return outcome;
    }
    const StorageIndex &index = plan.index;
    const int total = index.totalFiles();
    for (const IndexRecord &record : index.records) {
        for (qint64 n = record.firstFile; n <= record.lastFile; ++n) {
            const int fileNumber = static_cast<int>(n);
            // Called before each file is attempted, with its file number and totalFiles().
            if (progress)
                progress(fileNumber, total);
            const QString scpPath = scpFilePath(plan.root, index.family, index.filesPerDir, fileNumber);
            ImportStatus status;
            QByteArray bytes;
            // scpFilePath gives an empty path for a number with no ECG_ directory.
            if (scpPath.isEmpty())
                status = failure(ImportError::FileNumberOutOfRange,
                                 QStringLiteral("file number %1 of record %2 lies outside the storage")
                                     .arg(fileNumber)
                                     .arg(record.number));
            else
                status = loadScpFile(scpPath, plan.kind, &bytes);
            // The failing file's record and file number go into the status; the run ends there.
            if (!status.ok()) {
                status.recordNumber = record.number;
                status.fileNumber = fileNumber;
                outcome.status = status;
                return outcome;
            }
            const QString textPath = QStringLiteral("%1/test%2.txt").arg(outcome.outputDir).arg(fileNumber);
            // TypeDSpO2 selects the packed sample form; every other type D kind is read as plain
            // words.
            const ScpFile file(bytes, layoutFor(plan.kind));
            const QStringList lines =
                plan.kind == ReaderKind::TypeB
                    ? typeBTextLines(file, textPath, record.number, record.firstFile, record.lastFile)
                    : typeDTextLines(file, plan.kind == ReaderKind::TypeDSpO2, textPath, record.number,
                                     record.firstFile, record.lastFile);
            QString error;
            if (!writeLines(textPath, lines, &error)) {
                outcome.status = failure(ImportError::TextWriteFailed,
                                         QStringLiteral("cannot write %1: %2").arg(textPath, error), textPath);
                return outcome;
            }
            ++outcome.filesWritten;
        }
    }
    // A bad type D record line: the good records were dumped; the error line is passed on.
    outcome.status = index.status;
    // The message names announcedFiles, not filesWritten.
    outcome.message = QStringLiteral("%1 textfiles have been written to directory %2")
                          .arg(plan.announcedFiles)
                          .arg(QDir::toNativeSeparators(outcome.outputDir));
    return outcome;
}

} // namespace mirvale
