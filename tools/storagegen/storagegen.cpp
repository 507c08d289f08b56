/*
 * Writes a synthetic recorder storage for tests: numbered directories of SCP-ECG files plus a
 * readme.txt index, for the type B or type D family, all derived from a seed. generateStorage
 * first plans every record (mode and page count) against the storage's file capacity, then empties
 * the directories. Next a Writer synthesizes each record page by page with EcgSynth and builds its
 * SCP files, and finally generateStorage writes the index from the file ranges the Writer
 * recorded. parseStorageOptions and runGeneratorCommand wrap this as a command line, and
 * describeStorage summarizes the result. Any failure stops at the first error and leaves its text
 * in GeneratedStorage::error.
 */
#include "storagegen/storagegen.h"

#include "common/fileutil.h"
#include "common/lebytes.h"
#include "import/scpfile.h"
#include "storagegen/ecgsynth.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cmath>

namespace mirvale {
namespace storagegen {
namespace {

// Samples of each lead in one page; generateStorage and writeRecord count each page as 30 seconds.
constexpr int kSamples = 4500;
// Written in place of the first page's result code in every file of the live type B record.
constexpr quint8 kLiveContinuousResult = 28;

// One planned record: its mode (1, 3 or 5) and its page count, which stays 1 for mode 1.
struct Plan
{
    int mode;
    int pages;
};

// Files a record takes. Only SpO2 type D continuous (mode 5) records put two pages in a file, so
// an odd last page takes a file alone: 5 pages need (5 + 1) / 2 = 3 files. This must agree with
// the pairing in Writer::writeRecord, or the capacity check and the written file ranges drift
// apart.
int filesOf(const StorageOptions &o, const Plan &p)
{
    if (p.mode == 1)
        return 1;
    // Any type D version not starting with "1.2" is the SpO2 recorder here and in writeRecord.
    const bool paired = o.family == RecordFamily::TypeD && o.version.left(3) != QLatin1String("1.2") && p.mode == 5;
    return paired ? (p.pages + 1) / 2 : p.pages;
}

int capacityOf(const StorageOptions &o)
{
    // Type B numbers files from 1 over all directories; type D numbers them from 0 to
    // kTypeDMaxFileNumber, hence the +1.
    return o.family == RecordFamily::TypeB ? kStorageDirCount * o.filesPerDir : kTypeDMaxFileNumber + 1;
}

std::vector<int> modesOf(const StorageOptions &o)
{
    if (!o.modes.empty())
        return o.modes;
    return o.family == RecordFamily::TypeB ? std::vector<int>{1, 5} : std::vector<int>{1, 3, 5};
}

quint16 wordOf(double mv, bool typeBRaw)
{
    if (typeBRaw)
        return static_cast<quint16>(std::clamp<long>(2048 + std::lround(mv * 400.0), 0, 4095));
    return static_cast<quint16>(std::clamp<long>(512 + std::lround(mv * 100.0), 0, 1023));
}

// The page's sample words: single lead, or leads I, II, III interleaved; the R marks go on
// the (first) lead's word at each R peak: bit 15, and bit 14 too for a flagged beat.
QByteArray pageWords(const SynthPage &page, int leads, bool typeBRaw)
{
    // Two bytes per word, kSamples × leads words; each beat's rSample must lie in 0..kSamples-1 to
    // index marks.
    QByteArray out(kSamples * leads * 2, '\0');
    std::vector<quint16> marks(kSamples, 0);
    for (const SynthBeat &b : page.beats)
        marks[static_cast<size_t>(b.rSample)] = b.flagged ? 0xC000 : 0x8000;
    for (int i = 0; i < kSamples; ++i)
        for (int l = 0; l < leads; ++l) {
            quint16 w = wordOf(page.leadMv[l][static_cast<size_t>(i)], typeBRaw);
            if (l == 0)
                w |= marks[static_cast<size_t>(i)];
            // Words are interleaved sample by sample, little-endian: with three leads, sample 10
            // of lead 2 is word 32, at bytes 64 and 65.
            le::put16(out, 2 * (static_cast<qint64>(i) * leads + l), w);
        }
    return out;
}

// Four bytes per beat in the order ScpContent::beatResults expects; each value is cut to its low
// byte.
QByteArray beatBytes(const SynthPage &page)
{
    QByteArray out;
    for (const SynthBeat &b : page.beats) {
        out.append(static_cast<char>(b.heartRate));
        out.append(static_cast<char>(b.st));
        out.append(static_cast<char>(b.qrs));
        out.append(static_cast<char>(b.resultCode));
    }
    return out;
}

// Rounded mean of the six trend values, halves rounded up: a sum of 75 gives (75 + 3) / 6 = 13.
int meanOf(const std::array<quint8, 6> &trend)
{
    int sum = 0;
    for (quint8 v : trend)
        sum += v;
    return (sum + 3) / 6;
}

RawDateTime rawOf(const QDateTime &t)
{
    return RawDateTime{t.date().year(), t.date().month(),  t.date().day(),
                       t.time().hour(), t.time().minute(), t.time().second()};
}

// Fills the first six of the 17 words from one page: beat count, trend mean, lowest and highest
// beat heart rate, ventricular and atrial beat counts; the rest stay 0. With no beats the lowest
// and highest both come out 0, not 255.
std::vector<quint16> typeBStatistics(const SynthPage &page)
{
    std::vector<quint16> s(17, 0);
    int minHr = 255, maxHr = 0, ventricular = 0, atrial = 0;
    for (const SynthBeat &b : page.beats) {
        minHr = std::min<int>(minHr, b.heartRate);
        maxHr = std::max<int>(maxHr, b.heartRate);
        ventricular += b.kind == BeatKind::Ventricular;
        atrial += b.kind == BeatKind::Atrial;
    }
    s[0] = static_cast<quint16>(page.beats.size());
    s[1] = static_cast<quint16>(meanOf(page.trend));
    s[2] = static_cast<quint16>(page.beats.empty() ? 0 : minHr);
    s[3] = static_cast<quint16>(maxHr);
    s[4] = static_cast<quint16>(ventricular);
    s[5] = static_cast<quint16>(atrial);
    return s;
}

// Type D results: value 1 the beat count, values 2-21 the presence of findings 1-20.
std::vector<quint16> typeDMeasurements(const std::vector<const SynthPage *> &pages)
{
    // Counts span every page given, so a paired file reports the beats of both pages; codes
    // outside 1-20 are counted but mark nothing.
    std::vector<quint16> m(21, 0);
    for (const SynthPage *p : pages)
        for (const SynthBeat &b : p->beats) {
            ++m[0];
            if (b.resultCode >= 1 && b.resultCode <= 20)
                m[b.resultCode] = 1;
        }
    return m;
}

// Writes one record at a time into the storage it was given and appends a ManifestRecord for each
// record fully written. It keeps references, so the options and the storage must outlive it.
class Writer
{
public:
    Writer(const StorageOptions &o, GeneratedStorage &s) : m_options(o), m_storage(s) {}

    bool writeRecord(int number, const Plan &plan, int firstFile, const QDateTime &start);
    // The record (number) that was received live, when the options ask for one.
    void setLiveRecord(int number) { m_liveRecord = number; }

private:
    bool writeFile(int number, ManifestRecord &record, ManifestFile &file);

    const StorageOptions &m_options;
    GeneratedStorage &m_storage;
    // 0 means no live record, since record numbers start at 1.
    int m_liveRecord = 0;
};

// Writes one file at the storage's path for its number and adds it to the counters; on failure it
// sets the storage error and returns false. The file is moved into the record only with
// keepManifest, so the caller must not use it afterwards.
bool Writer::writeFile(int number, ManifestRecord &record, ManifestFile &file)
{
    const QString path = m_storage.filePath(number);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file.bytes) != file.bytes.size()) {
        m_storage.error = QStringLiteral("cannot write %1: %2").arg(path, out.errorString());
        return false;
    }
    ++m_storage.filesWritten;
    m_storage.bytesWritten += file.bytes.size();
    if (m_options.keepManifest)
        record.files.push_back(std::move(file));
    return true;
}

// Builds one SCP file per page, or per two pages for SpO2 continuous records, numbering them on
// from firstFile, then records the last file number. Both seeds mix the options seed with the
// record number under different multipliers, so a record's data depends only on those two and
// repeats across runs. Returns false at the first file that cannot be written, without appending
// the record.
bool Writer::writeRecord(int number, const Plan &plan, int firstFile, const QDateTime &start)
{
    const StorageOptions &o = m_options;
    const bool typeB = o.family == RecordFamily::TypeB;
    const bool spo2 = !typeB && o.version.left(3) != QLatin1String("1.2");
    const int leads = plan.mode == 3 ? 3 : 1;
    Random random(o.seed * 1000003ULL + static_cast<quint64>(number));
    EcgSynth::Params params;
    params.seed = o.seed * 131ULL + static_cast<quint64>(number);
    params.heartRate = o.heartRate > 0 ? o.heartRate : random.range(58, 96);
    params.leads = leads;
    EcgSynth synth(params);

    ManifestRecord record;
    record.number = number;
    record.mode = plan.mode;
    record.firstFile = firstFile;
    record.pages = plan.pages;
    record.start = start;
    // Only a type B continuous record whose number matches setLiveRecord is treated as live.
    const bool live = typeB && o.liveContinuous && plan.mode == 5 && number == m_liveRecord;
    // Without a --filter value the mode alternates by record: record 1 gets 0, record 2 gets 1.
    const quint8 filter = static_cast<quint8>(o.filterMode >= 0 ? o.filterMode : (number + 1) % 2);
    // For seed 1 and record 3 this gives "MV00001-03", then zero-padded to the 30 bytes of the
    // identification field.
    QByteArray identification = QStringLiteral("MV%1-%2")
                                    .arg(o.seed % 100000, 5, 10, QLatin1Char('0'))
                                    .arg(number, 2, 10, QLatin1Char('0'))
                                    .toLatin1();
    identification.resize(30, '\0');

    int fileNumber = firstFile;
    int page = 0;
    while (page < plan.pages) {
        // Pairs two pages while another remains, matching filesOf; an odd last page gets a file of
        // its own.
        const bool paired = spo2 && plan.mode == 5 && page + 1 < plan.pages;
        const int pagesHere = paired ? 2 : 1;
        SynthPage pages[2];
        for (int k = 0; k < pagesHere; ++k)
            pages[k] = synth.nextPage(kSamples);
        const SynthPage &first = pages[0];

        ManifestFile file;
        file.number = fileNumber;
        file.pages = pagesHere;
        ScpContent &c = file.content;
        c.leads = leads;
        c.samplesPerLead = kSamples * pagesHere;
        c.heartRate = static_cast<quint16>(meanOf(first.trend));
        c.resultCode = live ? kLiveContinuousResult : first.resultCode;
        // The number, counting from 1, of the last page this file holds: a paired file starting at
        // page 0 gives 2, the next one 4.
        c.pageSequence = static_cast<quint16>(page + pagesHere);
        // The SpO2 recorder stamps every file of a continuous record with the record's start;
        // the others stamp each file with its own page time.
        const bool recordStamp = spo2 && plan.mode != 1;
        c.dateTime = rawOf(recordStamp ? start : start.addSecs(static_cast<qint64>(page) * 30));
        for (int k = 0; k < pagesHere; ++k) {
            // Words of both pages are concatenated, so a paired file holds 9000 samples per lead,
            // as samplesPerLead says.
            file.words += pageWords(pages[k], leads, typeB);
            c.beatResults += beatBytes(pages[k]);
        }
        // Type B files hold one page each, since pairing needs spo2, which is false for type B;
        // taking trend and statistics from the first page covers the whole file.
        if (typeB) {
            c.avmNanovolt = 2500;
            c.form = plan.mode == 1 ? 0 : 1;
            c.trendB.assign(first.trend.begin(), first.trend.end());
            c.statistics = typeBStatistics(first);
            c.filterMode = filter;
            c.sampleData = file.words;
            file.bytes = buildTypeBScp(c);
        } else {
            c.avmNanovolt = 10000;
            c.identification = identification;
            // Forms 0, 2 and 4 stand for modes 1, 3 and 5; lead code 7 goes with three leads, 2
            // with one.
            c.form = static_cast<quint8>(plan.mode == 1 ? 0 : plan.mode == 3 ? 2 : 4);
            c.leadCode = static_cast<quint8>(leads == 3 ? 7 : 2);
            c.measurements = typeDMeasurements(pagesHere == 2 ? std::vector<const SynthPage *>{&pages[0], &pages[1]}
                                                              : std::vector<const SynthPage *>{&pages[0]});
            // Page k's six trend values go to slots 6k..6k+5; in a one-page file the second six
            // stay 0.
            for (int k = 0; k < pagesHere; ++k)
                for (int i = 0; i < 6; ++i)
                    c.trendD[static_cast<size_t>(6 * k + i)] = pages[k].trend[static_cast<size_t>(i)];
            if (spo2) {
                c.spo2Flag = 1;
                // Thirty values per page at slots 30k..30k+29, so a one-page file leaves the
                // second half 0.
                for (int k = 0; k < pagesHere; ++k)
                    for (int i = 0; i < 30; ++i) {
                        c.spo2[static_cast<size_t>(30 * k + i)] = pages[k].spo2[static_cast<size_t>(i)];
                        c.pulseRate[static_cast<size_t>(30 * k + i)] = pages[k].pulseRate[static_cast<size_t>(i)];
                    }
                // The SpO2 layout stores the samples as packSpO2Samples returns them, not as the
                // raw words.
                c.sampleData = packSpO2Samples(file.words);
            } else {
                c.sampleData = file.words;
            }
            file.bytes = buildTypeDScp(c, spo2);
        }
        if (!writeFile(fileNumber, record, file))
            return false;
        ++fileNumber;
        page += pagesHere;
    }
    record.lastFile = fileNumber - 1;
    m_storage.records.push_back(std::move(record));
    return true;
}

} // namespace

QString GeneratedStorage::filePath(int fileNumber) const
{
    return scpFilePath(root, family, filesPerDir, fileNumber);
}

// Builds the type D readme.txt with CRLF line ends: fixed header lines, an optional Version line,
// a V7D_S line for the SpO2 variant, the record count, then one line per record such as
// "2:3-5.scp" for record 2 on files 3 to 5.
QByteArray typeDIndexText(const std::vector<IndexRecord> &records, const QString &version, bool versionLine,
                          bool spo2Variant)
{
    QByteArray out = "ECG Recorder D\r\nSN: 00012345\r\n";
    if (versionLine)
        out += "Version: " + version.toUtf8() + "\r\n";
    if (spo2Variant)
        out += "V7D_S\r\n";
    out += "Total record: " + QByteArray::number(static_cast<qint64>(records.size())) + "\r\n";
    for (const IndexRecord &r : records)
        out += QByteArray::number(r.number) + ':' + QByteArray::number(r.firstFile) + '-' +
               QByteArray::number(r.lastFile) + ".scp\r\n";
    return out;
}

// Plans every record before touching the disk, so a plan that exceeds the capacity fails with the
// directories unchanged. After that, files already written stay on disk if a later step fails; ok
// is set only once the index is committed.
GeneratedStorage generateStorage(const QString &root, const StorageOptions &options)
{
    GeneratedStorage storage;
    storage.root = QDir::cleanPath(root);
    storage.family = options.family;
    storage.version = options.family == RecordFamily::TypeD ? options.version : QString();
    // Type D always uses kTypeDFilesPerDir; the files-per-directory option applies to type B only.
    storage.filesPerDir = options.family == RecordFamily::TypeB ? options.filesPerDir : kTypeDFilesPerDir;

    // Plan the records: modes in turn, until the count is reached or (fill) the storage is full.
    const std::vector<int> modes = modesOf(options);
    const int capacity = capacityOf(options);
    std::vector<Plan> plans;
    int files = 0;
    // With fill the loop runs until the files reach the capacity and cannot fail, because each
    // pass starts below capacity and a record can shrink to one page, hence one file.
    for (int i = 0; options.fill ? files < capacity : i < options.records; ++i) {
        Plan p{modes[static_cast<size_t>(i) % modes.size()], 1};
        if (p.mode != 1)
            p.pages = options.pages;
        // Fill shortens a continuous record to fit: with capacity 1200, 1198 files used and a
        // 3-page type B record, pages drop to 2 and the storage ends exactly full.
        if (options.fill)
            while (files + filesOf(options, p) > capacity && p.pages > 1)
                --p.pages;
        files += filesOf(options, p);
        // Reached only without fill, when the asked record count needs more files than the storage
        // holds.
        if (files > capacity) {
            storage.error =
                QStringLiteral("the storage holds at most %1 files; the records need %2").arg(capacity).arg(files);
            return storage;
        }
        plans.push_back(p);
    }

    // A fresh layout: the four directories emptied, the old index gone.
    for (int d = 0; d < kStorageDirCount; ++d) {
        const QString dir = QStringLiteral("%1/ECG_%2").arg(storage.root).arg(d);
        if (!removeTree(dir) || !ensureDirectory(dir)) {
            storage.error = QStringLiteral("cannot create %1").arg(dir);
            return storage;
        }
    }
    // Removed with the old files so that a run failing before the new index is written leaves no
    // index behind.
    QFile::remove(storage.root + QStringLiteral("/readme.txt"));

    Writer writer(options, storage);
    // The first continuous (mode 5) record, numbered from 1, is the one marked live; with none, 0
    // leaves every record normal.
    writer.setLiveRecord(0);
    for (size_t i = 0; i < plans.size(); ++i)
        if (plans[i].mode == 5) {
            writer.setLiveRecord(static_cast<int>(i) + 1);
            break;
        }
    int fileNumber = options.family == RecordFamily::TypeB ? 1 : 0;
    QDateTime start = options.start;
    Random gaps(options.seed);
    std::vector<IndexRecord> index;
    for (size_t i = 0; i < plans.size(); ++i) {
        const int number = static_cast<int>(i) + 1;
        if (!writer.writeRecord(number, plans[i], fileNumber, start))
            return storage;
        const ManifestRecord &written = storage.records.back();
        index.push_back(IndexRecord{number, written.firstFile, written.lastFile});
        fileNumber = written.lastFile + 1;
        // The next record starts after this one's pages at 30 seconds each plus a gap of whole
        // minutes: 3 pages and a 10-minute gap advance 90 + 600 = 690 seconds. gaps has its own
        // Random, apart from the per-record ones.
        start = start.addSecs(static_cast<qint64>(plans[i].pages) * 30 + 60 * gaps.range(5, 90));
        if (!options.keepManifest)
            storage.records.back().files.clear();
    }

    QByteArray indexText;
    if (options.family == RecordFamily::TypeB) {
        TypeBIndexStyle style;
        style.capitalCountLine = true;
        // A non-default M is always written; the line is left out only when it was turned off and
        // M is the default.
        style.filesPerDirLine =
            options.filesPerDirLine || options.filesPerDir != kTypeBDefaultFilesPerDir ? options.filesPerDir : 0;
        indexText = typeBIndexText(index, style);
    } else {
        const bool spo2 = options.version.left(3) != QLatin1String("1.2");
        // The SpO2 recorder's index always carries the Version line; --no-version-line affects
        // only 1.2.
        indexText = typeDIndexText(index, options.version, options.versionLine || spo2, spo2);
    }
    // QSaveFile replaces readme.txt only on commit, so a failed write leaves no partial index.
    QSaveFile readme(storage.root + QStringLiteral("/readme.txt"));
    if (!readme.open(QIODevice::WriteOnly) || readme.write(indexText) != indexText.size() || !readme.commit()) {
        storage.error = QStringLiteral("cannot write %1: %2").arg(readme.fileName(), readme.errorString());
        return storage;
    }
    storage.ok = true;
    return storage;
}

// One summary line for the storage, then one per record; these use only record fields, so they
// work when the file lists were cleared.
QStringList describeStorage(const GeneratedStorage &storage)
{
    QStringList lines;
    const bool typeB = storage.family == RecordFamily::TypeB;
    lines << QStringLiteral("%1: type %2%3, %4 files, %5 bytes")
                 .arg(QDir::toNativeSeparators(storage.root))
                 .arg(typeB ? QStringLiteral("B") : QStringLiteral("D"))
                 .arg(typeB ? QStringLiteral(", %1 files per directory").arg(storage.filesPerDir)
                            : QStringLiteral(", version %1").arg(storage.version))
                 .arg(storage.filesWritten)
                 .arg(storage.bytesWritten);
    for (const ManifestRecord &r : storage.records)
        lines << QStringLiteral("record %1: mode %2, files %3-%4, %5, start %6")
                     .arg(r.number)
                     .arg(r.mode)
                     .arg(r.firstFile)
                     .arg(r.lastFile)
                     .arg(r.pages == 1 ? QStringLiteral("1 page") : QStringLiteral("%1 pages").arg(r.pages))
                     .arg(r.start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    return lines;
}

// Exit codes: 2 for a bad command line, printed with the help text, 1 when generation fails, 0
// after printing the description.
int runGeneratorCommand(const QStringList &args, QTextStream &out, QTextStream &err, const QString &program)
{
    StorageOptions options;
    // The command keeps no manifest, so file bytes are not held in memory once written.
    options.keepManifest = false;
    QString outputDir, error;
    if (!parseStorageOptions(args, &options, &outputDir, &error)) {
        err << program << ": " << error << "\n" << storageOptionsHelp();
        return 2;
    }
    const GeneratedStorage storage = generateStorage(outputDir, options);
    if (!storage.ok) {
        err << program << ": " << storage.error << "\n";
        return 1;
    }
    for (const QString &line : describeStorage(storage))
        out << line << "\n";
    return 0;
}

QString storageOptionsHelp()
{
    return QStringLiteral(
        "  --out DIR              the storage root to write (also the one positional argument)\n"
        "  --family B|D           recorder family (default B)\n"
        "  --version TEXT         type D firmware version: 1.2, or another for the SpO2 recorder (default 1.2)\n"
        "  --modes LIST           record modes in turn, e.g. 1,5 (type B) or 1,3,5 (type D)\n"
        "  --records N            number of records (default 4)\n"
        "  --pages N              pages of each continuous record (default 3)\n"
        "  --seed N               seed of the synthetic data (default 1)\n"
        "  --files-per-dir M      type B files per directory (default 300)\n"
        "  --no-files-per-dir-line  type B: leave M out of the index (only with M = 300)\n"
        "  --no-version-line      type D 1.2: leave the Version line out of the index\n"
        "  --filter 0|1           type B filter mode (default: alternating)\n"
        "  --heart-rate N         base heart rate (default: from the seed)\n"
        "  --start DATETIME       start of the first record, yyyy-MM-dd HH:mm:ss\n"
        "  --live                 type B: the first continuous record was received live\n"
        "  --fill                 add records until every file number is used\n");
}

// Parses into o, which keeps its defaults for options not given; fields set before a failure stay
// changed. Accepts "--name value" and "--name=value", value-less flags, and one positional output
// directory in place of --out.
bool parseStorageOptions(const QStringList &args, StorageOptions *o, QString *outputDir, QString *error)
{
    auto fail = [error](const QString &text) {
        *error = text;
        return false;
    };
    QStringList positional;
    bool modesGiven = false;
    for (int i = 0; i < args.size(); ++i) {
        QString name = args.at(i);
        // Anything not starting with "--" is positional, including a single-dash argument.
        if (!name.startsWith(QLatin1String("--"))) {
            positional << name;
            continue;
        }
        QString value;
        bool hasValue = false;
        // Split at the first '='; since names start with "--", a found eq is at least 2.
        const qsizetype eq = name.indexOf(QLatin1Char('='));
        if (eq > 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            hasValue = true;
        }
        const QStringList flags = {QStringLiteral("--fill"), QStringLiteral("--live"),
                                   QStringLiteral("--no-version-line"), QStringLiteral("--no-files-per-dir-line")};
        if (flags.contains(name)) {
            if (name == QLatin1String("--fill"))
                o->fill = true;
            else if (name == QLatin1String("--live"))
                o->liveContinuous = true;
            else if (name == QLatin1String("--no-version-line"))
                o->versionLine = false;
            else
                o->filesPerDirLine = false;
            continue;
        }
        // The next argument is taken as the value even if it starts with "--".
        if (!hasValue) {
            if (i + 1 >= args.size())
                return fail(QStringLiteral("option %1 needs a value").arg(name));
            value = args.at(++i);
        }
        bool ok = true;
        // Parses value and folds the range check into ok; v is returned even when out of range,
        // and the failure is reported through ok.
        auto number = [&](int low, int high) {
            const int v = value.toInt(&ok);
            ok = ok && v >= low && v <= high;
            return v;
        };
        if (name == QLatin1String("--out")) {
            *outputDir = value;
        } else if (name == QLatin1String("--family")) {
            // Letters are accepted in either case; the numeric aliases are accepted as given.
            const QString f = value.toUpper();
            if (f == QLatin1String("B") || f == QLatin1String("11"))
                o->family = RecordFamily::TypeB;
            else if (f == QLatin1String("D") || f == QLatin1String("13"))
                o->family = RecordFamily::TypeD;
            else
                ok = false;
        } else if (name == QLatin1String("--version")) {
            o->version = value.trimmed();
            ok = !o->version.isEmpty() && o->version.size() <= 15;
        } else if (name == QLatin1String("--modes")) {
            o->modes.clear();
            // Empty items are skipped, so "1,,5" gives 1 and 5; a non-number ends the list and
            // fails the option.
            for (const QString &m : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const int v = m.trimmed().toInt(&ok);
                if (!ok)
                    break;
                o->modes.push_back(v);
            }
            modesGiven = true;
            ok = ok && !o->modes.empty();
        } else if (name == QLatin1String("--records")) {
            o->records = number(1, kMaxIndexRecords);
        } else if (name == QLatin1String("--pages")) {
            o->pages = number(1, 7200);
        } else if (name == QLatin1String("--seed")) {
            // Any value that parses as an unsigned 64-bit number is accepted.
            o->seed = value.toULongLong(&ok);
        } else if (name == QLatin1String("--files-per-dir")) {
            o->filesPerDir = number(1, 9999);
        } else if (name == QLatin1String("--filter")) {
            o->filterMode = number(0, 1);
        } else if (name == QLatin1String("--heart-rate")) {
            o->heartRate = number(30, 200);
        } else if (name == QLatin1String("--start")) {
            // Needs exactly this format; anything else gives an invalid QDateTime and fails.
            o->start = QDateTime::fromString(value, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            ok = o->start.isValid();
        } else {
            return fail(QStringLiteral("unknown option %1").arg(name));
        }
        if (!ok)
            return fail(QStringLiteral("invalid value for %1: %2").arg(name, value));
    }
    if (positional.size() > 1)
        return fail(QStringLiteral("more than one output directory given"));
    if (!positional.isEmpty()) {
        if (!outputDir->isEmpty())
            return fail(QStringLiteral("the output directory is given twice"));
        *outputDir = positional.first();
    }
    if (outputDir->isEmpty())
        return fail(QStringLiteral("no output directory given (--out DIR)"));
    // Checked only after every argument is read, because --family may come after --modes.
    if (modesGiven) {
        const std::vector<int> allowed =
            o->family == RecordFamily::TypeB ? std::vector<int>{1, 5} : std::vector<int>{1, 3, 5};
        for (int m : o->modes)
            if (std::find(allowed.begin(), allowed.end(), m) == allowed.end())
                return fail(QStringLiteral("mode %1 is not one the family records").arg(m));
    }
    return true;
}

} // namespace storagegen
} // namespace mirvale
