/*
 * Reads record pages and their beat results. loadPage decodes one page's samples and beats into a
 * LoadedPage. fillBeatTable copies those beats into ECGR_tmp. scanEvents walks every page into
 * Arr_tmp and fills TotArr_tmp from per-counter totals. Two more functions read or flip one beat's
 * result code in the file itself. beatsOfBlock is the decoder they share: it finds beats by the
 * R-wave bit in the first lead's sample words and pairs the n-th such sample with the n-th 4-byte
 * entry of the result area after the samples. Page start times are the first page's time (through
 * recordStartOf) plus whole pages of kPageSeconds.
 */
#include "viewer/pageloader.h"

#include "common/datetimes.h"
#include "common/fileutil.h"
#include "common/lebytes.h"
#include "store/database.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

namespace mirvale {
namespace {

// The message reads "path: what".
Error fileError(const QString &path, const QString &what)
{
    return Error{QStringLiteral("%1: %2").arg(path, what)};
}

// The result area starts right after the header and the sample area, whose size depends on the
// lead count. beatsOfBlock and codeOffset both locate result entries from this offset.
int resultAreaOffset(bool threeLead)
{
    return kPageHeaderSize + (threeLead ? kThreeLeadSampleBytes : kSingleLeadSampleBytes);
}

} // namespace

// Each lead starts as kSamplesPerPage zeros, so a page that is never filled (a missing file) still
// gives row() filled vectors to copy from.
LoadedPage::LoadedPage()
{
    for (auto &lead : leads)
        lead.assign(kSamplesPerPage, 0);
}

// The binary search needs beats sorted by sampleIndex, which beatsOfBlock provides because it
// scans samples in rising order. The result is null unless a beat sits exactly on sampleIndex.
const PageBeat *LoadedPage::beatAt(int sampleIndex) const
{
    const auto it = std::lower_bound(beats.begin(), beats.end(), sampleIndex,
                                     [](const PageBeat &b, int s) { return b.sampleIndex < s; });
    return it != beats.end() && it->sampleIndex == sampleIndex ? &*it : nullptr;
}

// With three leads, the row index picks the lead and every row shows the same window starting at
// windowOffset, clamped so the window ends inside the page. With a single lead, the one lead is
// split into three consecutive rows (row 2 starts at 2 * kRowSamples) and windowOffset is ignored.
std::vector<quint16> LoadedPage::row(int rowIndex, int windowOffset) const
{
    const int lead = threeLead ? std::clamp(rowIndex, 0, 2) : 0;
    const int start = threeLead ? std::clamp(windowOffset, 0, kSamplesPerPage - kRowSamples)
                                : std::clamp(rowIndex, 0, 2) * kRowSamples;
    const auto first = leads[lead].begin() + start;
    return std::vector<quint16>(first, first + kRowSamples);
}

// madeValid is applied to the header's raw time first. For versions starting with "1.2" the result
// is then moved back by one page length.
QDateTime recordStartOf(const PageHeader &firstHeader, const QString &version)
{
    QDateTime start = madeValid(firstHeader.rawDateTime());
    if (version.startsWith(QLatin1String("1.2")))
        start = start.addSecs(-kPageSeconds);
    return start;
}

// The step is the bytes per sample across all leads (6 for three 16-bit words, 2 for one); only
// the first lead's word is tested for the R-wave bit. A block too short to hold the whole result
// area yields no beats, and the scan stops after kMaxPageBeats beats.
std::vector<PageBeat> beatsOfBlock(const QByteArray &block, bool threeLead)
{
    std::vector<PageBeat> beats;
    const int step = threeLead ? 6 : 2;
    const int results = resultAreaOffset(threeLead);
    if (block.size() < results + kBeatResultAreaSize)
        return beats;
    const auto *data = reinterpret_cast<const uchar *>(block.constData());
    for (int s = 0; s < kSamplesPerPage && static_cast<int>(beats.size()) < kMaxPageBeats; ++s) {
        const int at = kPageHeaderSize + s * step;
        // Sample words are little-endian.
        const quint16 word = static_cast<quint16>(data[at] | (data[at + 1] << 8));
        if (!(word & kRWaveBit))
            continue;
        // The n-th R-wave sample takes the n-th 4-byte entry. Its fourth byte is the result code,
        // the byte that codeOffset points at for the same beat.
        const int entry = results + 4 * static_cast<int>(beats.size());
        beats.push_back({s, word, data[entry], data[entry + 1], data[entry + 2], data[entry + 3]});
    }
    return beats;
}

// The mode decides the lead count. A missing file returns the zero page with pageNumber 1 and the
// default pageCount. The first block is always read, because the record start comes from the first
// page's header even when another page is shown.
Expected<LoadedPage> loadPage(const QString &path, int mode, int page, const QString &version)
{
    LoadedPage loaded;
    loaded.threeLead = isThreeLeadMode(mode);
    loaded.pageNumber = 1;
    const Expected<RecordFile, RecordFileError> file = RecordFile::open(path, mode);
    if (!file) {
        // A missing file opens as a page of zeros.
        if (file.error().fault == RecordFileFault::Missing)
            return loaded;
        return Error{file.error().message};
    }
    loaded.pageCount = file->pageCount();
    Expected<QByteArray> block = file->block(0);
    if (!block)
        return block.error();
    loaded.recordStart = recordStartOf(decodePageHeader(*block), version);
    // A page outside 1..pageCount falls back to 1. For example, page 0 or pageCount + 1 both load
    // page 1 without any error.
    loaded.pageNumber = page >= 1 && page <= loaded.pageCount ? page : 1;
    if (loaded.pageNumber != 1) {
        block = file->block(loaded.pageNumber - 1);
        if (!block)
            return block.error();
    }
    loaded.header = decodePageHeader(*block);
    loaded.pageStart = loaded.recordStart.addSecs(static_cast<qint64>(loaded.pageNumber - 1) * kPageSeconds);
    // Samples are interleaved by lead: the word of sample s and lead l sits at s * step + 2 * l
    // after the header.
    const auto *data = reinterpret_cast<const uchar *>(block->constData()) + kPageHeaderSize;
    const int step = loaded.threeLead ? 6 : 2;
    const int leadCount = loaded.threeLead ? 3 : 1;
    for (int s = 0; s < kSamplesPerPage; ++s)
        for (int l = 0; l < leadCount; ++l) {
            const uchar *w = data + s * step + 2 * l;
            loaded.leads[l][s] = static_cast<quint16>(w[0] | (w[1] << 8));
        }
    loaded.beats = beatsOfBlock(*block, loaded.threeLead);
    return loaded;
}

// Replaces the whole of ECGR_tmp with this page's beats inside one transaction; a failing
// statement returns before commit. ItemNo counts from 1, and RWave_val is the sample word without
// its flag bits. The wording uses the separator "-> " with a space, unlike the "->" of scanEvents.
// Returns the number of rows inserted.
Expected<int> fillBeatTable(Database &db, const LoadedPage &page, const ResultWording &wording)
{
    Transaction tx(db);
    if (!tx.isActive())
        return Error{db.lastError()};
    QSqlQuery clear(db.handle());
    if (!clear.exec(QStringLiteral("delete from ECGR_tmp")))
        return Error{QStringLiteral("ECGR_tmp: %1").arg(clear.lastError().text())};
    QSqlQuery insert(db.handle());
    if (!insert.prepare(QStringLiteral("insert into ECGR_tmp (ItemNo, RWave, RWave_val, RWave_val2, Re, Hr, ST, "
                                       "QRS, ResultM) values (?, ?, ?, ?, ?, ?, ?, ?, ?)")))
        return Error{QStringLiteral("ECGR_tmp: %1").arg(insert.lastError().text())};
    const QString separator = QStringLiteral("-> ");
    for (size_t b = 0; b < page.beats.size(); ++b) {
        const PageBeat &beat = page.beats[b];
        const BeatResultText shown = wording.display(beat.code, separator);
        insert.bindValue(0, static_cast<int>(b) + 1);
        insert.bindValue(1, beat.sampleIndex);
        insert.bindValue(2, static_cast<int>(beat.word));
        insert.bindValue(3, static_cast<int>(beat.word & kSampleValueMask));
        insert.bindValue(4, shown.re);
        insert.bindValue(5, static_cast<int>(beat.heartRate));
        insert.bindValue(6, static_cast<int>(beat.st));
        insert.bindValue(7, static_cast<int>(beat.qrs));
        insert.bindValue(8, shown.text);
        if (!insert.exec())
            return Error{QStringLiteral("ECGR_tmp: %1").arg(insert.lastError().text())};
    }
    if (!tx.commit())
        return Error{db.lastError()};
    return static_cast<int>(page.beats.size());
}

// Empties TotArr_tmp and Arr_tmp, then writes one Arr_tmp row for each beat with a nonzero code on
// every page, then one TotArr_tmp row per totals line, all in one transaction. Along the way it
// fills scan with event points, per-counter totals and timings of reading, inserting and
// committing.
Expected<EventScan> scanEvents(Database &db, const QString &path, int mode, const QString &version,
                               const ResultWording &wording, const std::function<bool(int, int)> &progress)
{
    QElapsedTimer clock;
    clock.start();
    EventScan scan;
    const bool threeLead = isThreeLeadMode(mode);
    // A missing file leaves the tables empty; any other fault is the error.
    Expected<RecordFile, RecordFileError> file = RecordFile::open(path, mode);
    if (!file && file.error().fault != RecordFileFault::Missing)
        return Error{file.error().message};

    Transaction tx(db);
    if (!tx.isActive())
        return Error{db.lastError()};
    QSqlQuery query(db.handle());
    if (!query.exec(QStringLiteral("delete from TotArr_tmp")) || !query.exec(QStringLiteral("delete from Arr_tmp")))
        return Error{QStringLiteral("Arr_tmp: %1").arg(query.lastError().text())};
    QSqlQuery insert(db.handle());
    if (!insert.prepare(QStringLiteral("insert into Arr_tmp (PageNo, ItemNo, RbTime, RWave, RWave_val, Re, Hr, ST, "
                                       "QRS, ResultM) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")))
        return Error{QStringLiteral("Arr_tmp: %1").arg(insert.lastError().text())};

    QString failure;
    if (file) {
        scan.pageCount = file->pageCount();
        Expected<QByteArray> block = file->block(0);
        if (!block)
            return block.error();
        scan.recordStart = recordStartOf(decodePageHeader(*block), version);
        const QString separator = QStringLiteral("->");
        // Beat times are the recorder's wall-clock readings: counted on a time without a time
        // zone, which is exact (no daylight-saving jumps) and many times faster than local time.
        const QDateTime clockBase(scan.recordStart.date(), scan.recordStart.time(), Qt::UTC);
        qint64 insertNs = 0;
        QElapsedTimer insertClock;
        for (int k = 0; k < scan.pageCount; ++k) {
            if (k > 0)
                block = file->block(k);
            if (!block) {
                // Rows of the pages read so far stay; the failure is told.
                failure = block.error().message;
                break;
            }
            const std::vector<PageBeat> beats = beatsOfBlock(*block, threeLead);
            scan.beatsSeen += static_cast<int>(beats.size());
            // Page k starts k whole pages after the record start. A beat's time adds sampleIndex *
            // 1000 / kSamplesPerSecond milliseconds, with integer division truncating to whole
            // milliseconds.
            const QDateTime pageStart = clockBase.addSecs(static_cast<qint64>(k) * kPageSeconds);
            for (size_t b = 0; b < beats.size(); ++b) {
                const PageBeat &beat = beats[b];
                const int c = beat.code;
                // Beats with code 0 get no row, no count and no point.
                if (c == 0)
                    continue;
                const QDateTime time =
                    pageStart.addMSecs(static_cast<qint64>(beat.sampleIndex) * 1000 / kSamplesPerSecond);
                // Codes above kMaxFindingCode still get an Arr_tmp row but are neither counted nor
                // plotted. A counter outside 0..kEventCounters - 1 is not counted, but its point
                // is still recorded with that counter.
                if (c <= kMaxFindingCode) {
                    const int counter = wording.counterOf(c);
                    if (counter >= 0 && counter < kEventCounters)
                        ++scan.counters[counter];
                    scan.points.push_back({time, counter});
                }
                // Only binding and executing the inserts is timed here. readMs later takes what is
                // left of the total time.
                insertClock.start();
                const BeatResultText shown = wording.display(c, separator);
                insert.bindValue(0, k + 1);
                insert.bindValue(1, static_cast<int>(b) + 1);
                insert.bindValue(2, toDbText(time));
                insert.bindValue(3, beat.sampleIndex);
                insert.bindValue(4, static_cast<int>(beat.word));
                insert.bindValue(5, shown.re);
                insert.bindValue(6, static_cast<int>(beat.heartRate));
                insert.bindValue(7, static_cast<int>(beat.st));
                insert.bindValue(8, static_cast<int>(beat.qrs));
                insert.bindValue(9, shown.text);
                if (!insert.exec())
                    return Error{QStringLiteral("Arr_tmp: %1").arg(insert.lastError().text())};
                insertNs += insertClock.nsecsElapsed();
                ++scan.eventRows;
            }
            // progress receives the pages done and the page total; returning false stops the scan.
            // The rows already inserted and the totals are still committed, but the caller then
            // receives the "scan stopped" error rather than the scan.
            if (progress && !progress(k + 1, scan.pageCount)) {
                failure = QStringLiteral("scan stopped");
                break;
            }
        }
        scan.insertMs = insertNs / 1000000;
    }

    QSqlQuery total(db.handle());
    if (!total.prepare(QStringLiteral("insert into TotArr_tmp (ItemNo, Re, ResultM, ReCount) values (?, ?, ?, ?)")))
        return Error{QStringLiteral("TotArr_tmp: %1").arg(total.lastError().text())};
    // Totals row s, for s from 1 to totalsRows, takes counters[s] as its count. Counter 0 is never
    // written to TotArr_tmp.
    for (int s = 1; s <= wording.totalsRows(); ++s) {
        total.bindValue(0, s);
        total.bindValue(1, s);
        total.bindValue(2, wording.totalsText(s));
        total.bindValue(3, scan.counters[s]);
        if (!total.exec())
            return Error{QStringLiteral("TotArr_tmp: %1").arg(total.lastError().text())};
    }
    QElapsedTimer commitClock;
    commitClock.start();
    if (!tx.commit())
        return Error{db.lastError()};
    scan.commitMs = commitClock.elapsed();
    // readMs is the total elapsed time minus the insert and commit times, so it covers opening,
    // block reads and decoding.
    scan.readMs = clock.elapsed() - scan.insertMs - scan.commitMs;
    if (!failure.isEmpty())
        return Error{failure};
    return scan;
}

namespace {

// The beat index is checked before the file is opened. The byte offset of a beat's result code is
// pageIndex * blockSize + resultAreaOffset + 4 * beat + 3; for example, page index 2 and beat 0
// give 2 * blockSize + resultAreaOffset + 3. The file size is passed back for the copy in
// toggleBeatResult.
Expected<qint64> codeOffset(const QString &path, int mode, int pageIndex, int beat, qint64 *fileSize)
{
    if (beat < 0 || beat >= kMaxPageBeats)
        return fileError(path, QStringLiteral("no beat %1 on page %2").arg(beat + 1).arg(pageIndex + 1));
    const Expected<RecordFile, RecordFileError> file = RecordFile::open(path, mode);
    if (!file)
        return Error{file.error().message};
    if (pageIndex < 0 || pageIndex >= file->pageCount())
        return fileError(path, QStringLiteral("no page %1").arg(pageIndex + 1));
    *fileSize = file->fileSize();
    return static_cast<qint64>(pageIndex) * file->blockSize() + resultAreaOffset(isThreeLeadMode(mode)) +
           4 * static_cast<qint64>(beat) + 3;
}

} // namespace

// Reads only the single code byte at the computed offset; a short read is an error.
Expected<quint8> beatResultCode(const QString &path, int mode, int pageIndex, int beat)
{
    qint64 size = 0;
    const Expected<qint64> offset = codeOffset(path, mode, pageIndex, beat, &size);
    if (!offset)
        return offset.error();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(*offset))
        return fileError(path, file.errorString());
    const QByteArray byte = file.read(1);
    if (byte.size() != 1)
        return fileError(path, file.errorString());
    return static_cast<quint8>(byte.at(0));
}

// Copies the whole file in 1 MiB chunks into an AtomicFile, replacing only the code byte on the
// way, and commits the copy over the original. Returns the new code.
Expected<quint8> toggleBeatResult(const QString &path, int mode, int pageIndex, int beat)
{
    qint64 size = 0;
    const Expected<qint64> offset = codeOffset(path, mode, pageIndex, beat, &size);
    if (!offset)
        return offset.error();
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return fileError(path, source.errorString());
    // Through the file layer: every write and the flush to disk are checked, and only a complete
    // copy replaces the file.
    AtomicFile target(path);
    if (!target.open())
        return fileError(path, target.errorString());
    quint8 newCode = 0;
    constexpr qint64 kChunk = 1 << 20;
    qint64 done = 0;
    // The copy runs for the size that codeOffset reported. A source that ends early gives an empty
    // chunk, and the copy is then cancelled.
    while (done < size) {
        QByteArray chunk = source.read(std::min(kChunk, size - done));
        if (chunk.isEmpty()) {
            target.cancel();
            return fileError(path, source.errorString());
        }
        // The code byte may fall in any chunk; it is patched only in the chunk whose range holds
        // the offset.
        if (*offset >= done && *offset < done + chunk.size()) {
            const qsizetype at = static_cast<qsizetype>(*offset - done);
            const quint8 code = static_cast<quint8>(chunk.at(at));
            // The new code is the two's complement negation of the old one, so toggling twice
            // restores it. For example, 5 becomes 251, 251 becomes 5, and 0 stays 0.
            newCode = static_cast<quint8>((256 - code) & 0xFF);
            chunk[at] = static_cast<char>(newCode);
        }
        if (!target.write(chunk))
            return fileError(path, target.errorString());
        done += chunk.size();
    }
    source.close();
    if (!target.commit())
        return fileError(path, target.errorString());
    return newCode;
}

// Reads the header's measurements as little-endian 16-bit values. If value 0 is 1, nothing is
// reported present. Otherwise entries 1 to 16 (type B) or 1 to 20 are set where their value is
// nonzero. Entry 0 is never set, and with typeB entries 17 to 20 stay false.
std::array<bool, 21> presentTypes(const PageHeader &lastHeader, bool typeB)
{
    std::array<bool, 21> present{};
    const auto value = [&](int i) {
        return static_cast<int>(lastHeader.measurements[2 * i]) | (lastHeader.measurements[2 * i + 1] << 8);
    };
    if (value(0) == 1)
        return present;
    const int types = typeB ? 16 : 20;
    for (int i = 1; i <= types; ++i)
        present[i] = value(i) != 0;
    return present;
}

} // namespace mirvale
