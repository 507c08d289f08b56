/*
 * Turns what the recorder protocol delivers into files and database records for one patient,
 * reporting each outcome as an AssemblyEvent that is kept in a history and passed to an observer.
 * A stored measurement is written whole to the stored area. It is refused if it is a type D file;
 * otherwise it is indexed as type B and imported by retries that advance schedules from its nowMs.
 * A live type B stream goes through the LiveFillClock, which mixes real samples with fill. Its
 * bytes are cut into fixed-size segment files, and each segment is converted to SCP; the first one
 * becomes a new record and later ones are appended to it. A type D measurement is a single segment
 * that is registered when it completes.
 */
#include "wireless/wirelessassembly.h"

#include "common/fileutil.h"
#include "import/importscan.h"
#include "import/pageblock.h"
#include "import/recordfile.h"
#include "import/scpfile.h"
#include "import/scpreader.h"
#include "import/storage.h"
#include "wireless/segmentscp.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace mirvale {

namespace {
// Result code and heart rate written into each live segment's SCP fields. Type D measurements
// carry the recorder's own values instead.
constexpr int kLiveResultCode = 28;
constexpr int kLiveHeartRate = 60;
// Lead-data rate used to date a live segment back from the moment it is completed.
constexpr int kBytesPerSecond = 300;

// Section 0 always starts at byte 6 of an SCP-ECG file: type B recorders name its 1-based
// position (7) in its pointer field, type D recorders the 0-based one (6).
bool typeDStoredFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(kScpMinFileSize);
    // A file shorter than the minimum SCP size counts as not type D and goes on to the type B
    // path.
    return head.size() == kScpMinFileSize && le::u32(head, kScpPointerTableOffset + 6) == 6;
}
} // namespace

WirelessAssembly::WirelessAssembly(const ProgramDir &dir, Database &db, const LanguagePack &lang,
                                   const PatientRef &patient)
    : m_dir(dir), m_db(db), m_lang(lang), m_patient(patient)
{
    m_monotonicTimer.start();
}

WirelessAssembly::~WirelessAssembly() = default;

QString WirelessAssembly::storedArea() const
{
    return m_dir.temp() + QStringLiteral("/tmpWifi");
}

QString WirelessAssembly::segmentArea() const
{
    return m_dir.temp() + QStringLiteral("/tmpDataWifi");
}

QString WirelessAssembly::storedFilePath() const
{
    return storedArea() + QStringLiteral("/ECG_0/1.scp");
}

QString WirelessAssembly::segmentPath(int number) const
{
    return segmentArea() + QStringLiteral("/ECG_0/%1.dat").arg(number);
}

QString WirelessAssembly::segmentScpPath() const
{
    return segmentArea() + QStringLiteral("/ECG_0/1.scp");
}

void WirelessAssembly::record(AssemblyEvent event)
{
    // The observer receives a reference to the stored history entry, not to the argument.
    m_history.push_back(event);
    if (m_observer)
        m_observer(m_history.back());
}

void WirelessAssembly::lost(const QString &why)
{
    record({AssemblyEvent::Kind::SegmentLost, 0, 0, {}, why});
}

void WirelessAssembly::notify(const ProtocolEvent &event)
{
    // A live start's filter flag is kept for the SCP fields of the segments that follow. Every
    // event is passed on whether or not it is a live start.
    if (const auto *live = std::get_if<protocolevent::LiveStarted>(&event))
        m_filterFlag = live->filterFlag;
    if (m_protocolObserver)
        m_protocolObserver(event);
}

void WirelessAssembly::drawingAppended(const char *data, qsizetype size)
{
    if (m_sampleObserver)
        m_sampleObserver(data, size);
}

bool WirelessAssembly::createArea(const QString &root, QString *error)
{
    // Creates ECG_0 up to ECG_(kStorageDirCount-1) under root and stops at the first one that
    // fails.
    for (int d = 0; d < kStorageDirCount; ++d) {
        const QString path = root + QStringLiteral("/ECG_%1").arg(d);
        if (!ensureDirectory(path)) {
            if (error)
                *error = QStringLiteral("Cannot create ") + path;
            return false;
        }
    }
    return true;
}

bool WirelessAssembly::prepare(QString *error)
{
    // The open segment is closed before directories are removed. The segment area is only created
    // here, not cleared; a fresh live start deletes its old files.
    closeOutput();
    removeTree(storedArea());
    removeTree(m_dir.tmpda());
    if (!createArea(storedArea(), error) || !createArea(segmentArea(), error))
        return false;
    if (!ensureDirectory(m_dir.tmpda())) {
        if (error)
            *error = QStringLiteral("创建") + m_dir.tmpda() + QStringLiteral("失败！");
        return false;
    }
    return true;
}

void WirelessAssembly::endReception()
{
    // The stream is finished first, so the last partial segment of a live stream is registered
    // before its directory is removed.
    finishStream();
    closeOutput();
    // -1 means no import is due.
    m_importDueMs = -1;
    removeTree(segmentArea());
    removeTree(storedArea());
}

void WirelessAssembly::closeOutput()
{
    if (m_segment.isOpen())
        m_segment.close();
}

// Stored measurement ---------------------------------------------------------------------------

void WirelessAssembly::storedTransferStarted(bool fresh)
{
    // A fresh transfer closes any open segment; a resumed one leaves it open.
    if (fresh)
        closeOutput();
    m_storedWritten = false;
    QString error;
    if (!createArea(storedArea(), &error)) {
        record({AssemblyEvent::Kind::FileError, 0, 0, {}, error});
        return;
    }
    // Opening with Truncate leaves an empty file, so bytes from an earlier measurement are not
    // taken for this one. An open failure is reported, but the transfer goes on.
    QFile file(storedFilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        record(
            {AssemblyEvent::Kind::FileError, 0, 0, {}, storedFilePath() + QStringLiteral(": ") + file.errorString()});
}

void WirelessAssembly::storedFileComplete(const QByteArray &fileBytes)
{
    QSaveFile file(storedFilePath());
    // QSaveFile replaces the file only on commit, so m_storedWritten is true only when every byte
    // was written and committed.
    m_storedWritten = file.open(QIODevice::WriteOnly) && file.write(fileBytes) == fileBytes.size() && file.commit();
    if (!m_storedWritten)
        record(
            {AssemblyEvent::Kind::FileError, 0, 0, {}, storedFilePath() + QStringLiteral(": ") + file.errorString()});
}

void WirelessAssembly::storedTransferFinished()
{
    if (!m_storedWritten) {
        lost(QStringLiteral("the received measurement could not be stored"));
        return;
    }
    // The link imports what type B recorders send; a type D file would be read with the wrong
    // reader and give no record, so it is refused at once with the reason.
    if (typeDStoredFile(storedFilePath())) {
        record({AssemblyEvent::Kind::StoredImportFailed,
                0,
                0,
                {},
                QStringLiteral("the received measurement is a type D file, which is not imported over the link; "
                               "import it from the recorder's storage")});
        return;
    }
    QString error;
    // A type B index is written beside the file so that the import scan can find it. A negative
    // result means failure.
    if (writeTypeBIndex(storedArea(), kTypeBDefaultFilesPerDir, 45, 1, &error) < 0) {
        record({AssemblyEvent::Kind::FileError, 0, 0, {}, error});
        return;
    }
    m_importAttempts = 0;
    // The import does not run here but is scheduled: advance calls attemptImport once the time it
    // is given reaches this value.
    m_importDueMs = m_nowMs + kImportIntervalMs;
}

void WirelessAssembly::storedFileAbandoned()
{
    closeOutput();
    m_storedWritten = false;
    removeTree(storedArea());
    QString error;
    if (!createArea(storedArea(), &error))
        record({AssemblyEvent::Kind::FileError, 0, 0, {}, error});
}

void WirelessAssembly::advance(qint64 nowMs)
{
    // nowMs drives only the import schedule. The fill clock is fed the monotonic time instead.
    m_nowMs = nowMs;
    if (m_stream != Stream::None)
        writePieces(m_fillClock.advance(monotonicNow()));
    if (m_importDueMs >= 0 && nowMs >= m_importDueMs)
        attemptImport();
}

void WirelessAssembly::importNow()
{
    // Each failed attempt sets a new due time. The loop therefore ends only when an import
    // succeeds or the attempts run out; with kImportAttempts of 3 that is at most four calls.
    while (m_importDueMs >= 0)
        attemptImport();
}

void WirelessAssembly::attemptImport()
{
    // Attempts are counted only by failed scans. With a limit of 3, the scans count 1, 2 and 3,
    // and the fourth call gives up.
    if (m_importAttempts >= kImportAttempts) {
        m_importDueMs = -1;
        record({AssemblyEvent::Kind::StoredImportFailed,
                m_importAttempts,
                0,
                {},
                QStringLiteral("no record found in the received measurement")});
        return;
    }
    const ScanResult scan = runImportScan(m_dir, storedArea());
    const int usable = scan.read.usableRecords();
    // Zero usable records and counts at or above kMaxDownloadRecords are both retried. Only a
    // count in between is registered.
    if (usable < 1 || usable >= kMaxDownloadRecords) {
        ++m_importAttempts;
        m_importDueMs = m_nowMs + kImportIntervalMs;
        record({AssemblyEvent::Kind::StoredImportRetry, m_importAttempts, 0, {}, scan.status.message()});
        return;
    }
    m_importDueMs = -1;
    ImportRegistration registration(m_db, m_dir, m_lang);
    const auto result = registration.registerSerialDownload(m_patient, scan.read.records, m_dir.tmpda(), storedArea());
    AssemblyEvent event{AssemblyEvent::Kind::StoredImported, result.counts.added, 0, {}, {}};
    // The event is dated by the start of the last record read.
    if (!scan.read.records.empty())
        event.start = scan.read.records.back().start;
    // A registration that added nothing is reported as a duplicate start. Other failures are
    // joined one per line.
    if (result.nothingRegistered)
        event.text = QStringLiteral("a record with this start exists already");
    else if (!result.counts.failures.isEmpty())
        event.text = result.counts.failures.join(QLatin1Char('\n'));
    record(event);
    QString error;
    // The stored area is recreated so the next transfer finds its directories; an error here is
    // not reported.
    createArea(storedArea(), &error); // ready for the next transfer
}

// Live segments --------------------------------------------------------------------------------

void WirelessAssembly::deleteSegmentFiles()
{
    QFile::remove(segmentScpPath());
    for (int n = 1; n <= kMaxSegments; ++n)
        QFile::remove(segmentPath(n));
}

int WirelessAssembly::nextSegmentNumber()
{
    // Finds the first missing file number, up to kSegmentSearchLimit. Past kMaxSegments every
    // segment file is deleted and numbering restarts at 1. Otherwise the number is m_entries + 1,
    // whichever file was found missing.
    int n = 1;
    while (n <= kSegmentSearchLimit && QFileInfo::exists(segmentPath(n)))
        ++n;
    if (n > kMaxSegments) {
        m_entries = 0;
        deleteSegmentFiles();
        return 1;
    }
    if (n != m_entries + 1)
        n = m_entries + 1;
    return n;
}

void WirelessAssembly::openSegment(int number)
{
    closeOutput();
    m_segmentPath = segmentPath(number);
    // The per-segment counters are reset even if the open fails. Later writes then only count
    // bytes, and registration reports m_segmentError.
    m_segmentError.clear();
    m_segmentBytes = 0;
    m_segmentRealEnd = 0;
    m_segmentSamples = 0;
    QString error;
    createArea(segmentArea(), &error);
    m_segment.setFileName(m_segmentPath);
    // The file is unbuffered, so each write reaches the file at once and a failure shows on the
    // write that caused it.
    if (!m_segment.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        m_segmentError = m_segmentPath + QStringLiteral(": ") + m_segment.errorString();
}

void WirelessAssembly::liveBStarted(bool fresh)
{
    // A resumed live stream keeps its segment and counters; only a fresh one starts over.
    if (!fresh)
        return;
    // An earlier stream is finished first, so its last segment is registered before the segment
    // files are deleted.
    finishStream();
    closeOutput();
    m_entries = 0;
    // An empty live file makes the next registered segment start a new record.
    m_currentLiveFile.clear();
    m_currentCureNo = 0;
    deleteSegmentFiles();
    openSegment(1);
    m_stream = Stream::LiveB;
    m_fillClock.start();
}

void WirelessAssembly::nextSegmentOpened()
{
    // A live stream's segments are cut here, by what the fill rule keeps, not by the display's
    // buffer, which also holds the pauses as they were shown.
    if (m_stream == Stream::LiveB)
        return;
    openSegment(nextSegmentNumber());
}

void WirelessAssembly::writeRaw(const char *data, qsizetype size)
{
    // The count goes on after a failed write, so that the segment still ends where it should.
    m_segmentBytes += size;
    // After a failure nothing more is written; the error keeps the segment from being registered.
    if (!m_segmentError.isEmpty() || !m_segment.isOpen())
        return;
    if (m_segment.write(data, size) != size)
        m_segmentError = m_segmentPath + QStringLiteral(": ") + m_segment.errorString();
}

void WirelessAssembly::segmentBytes(const char *data, qsizetype size)
{
    if (m_stream == Stream::None) {
        writeRaw(data, size);
        return;
    }
    // Inside a stream the bytes pass through the fill clock. It returns them as pieces that are
    // either real samples or a count of fill samples.
    writePieces(m_fillClock.samples(QByteArray(data, size), monotonicNow()));
}

void WirelessAssembly::segmentGapFilled(qsizetype size)
{
    if (m_stream == Stream::None) {
        // Outside a stream a gap is filled with at most kGapFillBytes zeros, however large the
        // reported size.
        static const QByteArray zeros(RecorderProtocol::kGapFillBytes, '\0');
        writeRaw(zeros.constData(), qMin<qsizetype>(size, zeros.size()));
        return;
    }
    // The pause is shown on the live strips; the segment gets fill only when the clock says
    // the time was not delivered (LiveFillClock).
    writePieces(m_fillClock.advance(monotonicNow()));
}

void WirelessAssembly::segmentClosed()
{
    // The files of a stream are closed when their segment is complete or the stream ends.
    if (m_stream != Stream::None)
        return;
    closeOutput();
}

void WirelessAssembly::writePieces(const std::vector<LiveFillClock::Piece> &pieces)
{
    for (const LiveFillClock::Piece &piece : pieces) {
        // Fill is counted in samples of two bytes each, so 5 fill samples become 10 zero bytes.
        if (piece.fillSamples > 0)
            writeStreamBytes({}, qint64(piece.fillSamples) * 2);
        else
            writeStreamBytes(piece.bytes, 0);
    }
}

void WirelessAssembly::writeStreamBytes(const QByteArray &bytes, qint64 zeroBytes)
{
    static const QByteArray zeros(kSegmentLeadBytes, '\0');
    // zeroBytes of 0 marks bytes as real data; any other value writes that many zeros and ignores
    // bytes.
    const bool real = zeroBytes == 0;
    const qint64 total = real ? bytes.size() : zeroBytes;
    qint64 done = 0;
    while (done < total) {
        // room is what the current segment can still take. Example: with kSegmentLeadBytes of 1000
        // and 900 written, a 250-byte piece puts 100 bytes here. That completes the segment, and
        // the other 150 go into the next one.
        const qint64 room = kSegmentLeadBytes - m_segmentBytes;
        if (room <= 0) {
            if (m_stream != Stream::LiveB)
                return; // a type-D measurement is one segment
            completeLiveSegment(false);
            continue;
        }
        const qint64 n = qMin(room, total - done);
        writeRaw(real ? bytes.constData() + done : zeros.constData(), n);
        if (real) {
            // The end of the last real byte is kept so that trailing fill can be cut from a final
            // segment.
            m_segmentRealEnd = m_segmentBytes;
            m_segmentSamples += n / 2;
        }
        done += n;
        if (m_stream == Stream::LiveB && m_segmentBytes >= kSegmentLeadBytes)
            completeLiveSegment(false);
    }
}

void WirelessAssembly::completeLiveSegment(bool last)
{
    closeOutput();
    // A last segment that holds no real byte is deleted instead of registered.
    if (last && m_segmentRealEnd == 0) {
        // Nothing of the recorder in it: no page without samples.
        QFile::remove(m_segmentPath);
        return;
    }
    // A last segment is cut after its last real byte, rounded up to an even count: a real end of
    // 1001 gives 1002 bytes, and 1000 stays 1000. A full segment uses kSegmentLeadBytes.
    const int leadBytes = last ? static_cast<int>((m_segmentRealEnd + 1) / 2 * 2) : kSegmentLeadBytes;
    registerLiveSegment(leadBytes);
    if (!last)
        openSegment(nextSegmentNumber());
}

void WirelessAssembly::finishStream()
{
    if (m_stream == Stream::None)
        return;
    const Stream stream = m_stream;
    // The clock's remaining pieces are written while the stream is still set, so they pass through
    // the segment cutting before the last segment is registered.
    writePieces(m_fillClock.finish());
    m_stream = Stream::None;
    if (stream == Stream::LiveB)
        completeLiveSegment(true);
    else
        closeOutput();
}

void WirelessAssembly::liveSegmentComplete(const LiveSegmentInfo &info)
{
    // Only the filter flag and the stream's end are taken from the recorder's segment report; the
    // cut follows the bytes written.
    if (m_stream == Stream::LiveB) {
        m_filterFlag = info.filterFlag;
        if (info.streamEnded)
            finishStream();
        return;
    }
    // Outside a live stream (it has ended already) there is nothing left to register.
}

void WirelessAssembly::registerLiveSegment(int leadDataBytes)
{
    if (!QFileInfo::exists(m_segmentPath)) {
        lost(QStringLiteral("segment not registered: ") + m_segmentPath + QStringLiteral(" is missing"));
        return;
    }
    if (!m_segmentError.isEmpty()) {
        lost(QStringLiteral("segment not registered: ") + m_segmentError);
        return;
    }
    // m_entries counts registered segments and is the number shown in the list.
    ++m_entries;
    // The start is dated back by the segment's length: 3000 lead bytes at 300 per second put it
    // 10000 ms before now.
    const QDateTime start = wallNow().addMSecs(-qint64(leadDataBytes) * 1000 / kBytesPerSecond);
    // Each registered segment adds one page length, even a shorter last segment.
    m_recordedSeconds += kPageSeconds;
    record({AssemblyEvent::Kind::SegmentListed, m_entries, 0, start, m_segmentPath});
    SegmentScpFields fields;
    fields.start = start;
    fields.segmentNumber = m_entries;
    fields.liveB = true;
    fields.resultCode = kLiveResultCode;
    fields.heartRate = kLiveHeartRate;
    fields.filterFlag = m_filterFlag;
    fields.leadDataBytes = leadDataBytes;
    QString error;
    if (!writeSegmentScp(m_segmentPath, segmentScpPath(), fields, &error)) {
        lost(QStringLiteral("segment not registered: ") + error);
        return;
    }
    const qint64 samples = m_segmentSamples;
    // The first segment, or any segment after a failed record start, makes a new record. Later
    // segments are appended, and their samples add to the record's total.
    if (m_entries == 1 || m_currentLiveFile.isEmpty()) {
        m_recordSamples = samples;
        registerNewRecord(false, start);
    } else {
        m_recordSamples += samples;
        extendRecord();
    }
}

void WirelessAssembly::typeDSegmentStarted()
{
    // A type D measurement ends any running stream and writes into a newly opened segment.
    finishStream();
    closeOutput();
    openSegment(nextSegmentNumber());
    m_stream = Stream::TypeD;
    m_fillClock.start();
}

void WirelessAssembly::typeDMeasurementComplete(const TypeDMeasurement &measurement)
{
    if (m_stream == Stream::TypeD) {
        writePieces(m_fillClock.finish());
        m_stream = Stream::None;
    }
    closeOutput();
    if (m_segmentPath.isEmpty() || !QFileInfo::exists(m_segmentPath)) {
        lost(QStringLiteral("measurement without ECG"));
        return;
    }
    if (!m_segmentError.isEmpty()) {
        lost(QStringLiteral("measurement not registered: ") + m_segmentError);
        return;
    }
    // An existing but empty file means no ECG arrived.
    if (m_segmentBytes == 0) {
        lost(QStringLiteral("measurement without ECG"));
        return;
    }
    ++m_entries;
    const QDateTime start = measurement.time.isValid() ? measurement.time : wallNow();
    record({AssemblyEvent::Kind::SegmentListed, m_entries, 0, start, m_segmentPath});
    SegmentScpFields fields;
    fields.start = start;
    // A type D measurement is one segment, so its SCP fields always carry number 1.
    fields.segmentNumber = 1;
    fields.liveB = false;
    fields.resultCode = measurement.resultCode;
    fields.heartRate = measurement.heartRate;
    fields.filterFlag = measurement.filterFlag;
    QString error;
    if (!writeSegmentScp(m_segmentPath, segmentScpPath(), fields, &error)) {
        lost(QStringLiteral("measurement not registered: ") + error);
        return;
    }
    m_recordSamples = m_segmentSamples;
    registerNewRecord(true, start);
}

bool WirelessAssembly::registerNewRecord(bool typeDLive, const QDateTime &start)
{
    // The previous converted file is removed before the reader writes the new one.
    QFile::remove(m_dir.tmpda() + QStringLiteral("/1.ECG"));
    if (!ensureDirectory(m_dir.tmpda())) {
        lost(QStringLiteral("Fail to create ") + m_dir.tmpda() + QStringLiteral(" ！"));
        return false;
    }
    StorageIndex index;
    index.family = RecordFamily::TypeB;
    index.filesPerDir = kTypeBDefaultFilesPerDir;
    // A one-entry type B index lets the reader convert the single SCP file of the segment area.
    index.records.push_back({1, 1, 1});
    ScpReader reader(m_dir.tmpda());
    if (typeDLive)
        reader.requestLiveRecordType();
    const ReadOutcome read = reader.readRecords(index, segmentArea());
    if (!read.status.ok() || read.records.empty() || !read.records.front().hasData) {
        lost(QStringLiteral("segment not converted: ") + read.status.message());
        return false;
    }
    ImportRegistration registration(m_db, m_dir, m_lang);
    QString liveFile;
    const ImportCounts counts =
        registration.registerDownloaded(m_patient, read.records, m_dir.tmpda(), false, &liveFile);
    // Exactly one added record counts as success; any other count loses the segment.
    if (counts.added != 1) {
        lost(QStringLiteral("segment not registered: ") + counts.failures.join(QLatin1Char('\n')));
        return false;
    }
    m_currentLiveFile = liveFile;
    // The record's number is taken as one below the next free number after registration.
    m_currentCureNo = registration.registry().nextCureNo(m_patient.indexNo) - 1;
    AssemblyEvent added{AssemblyEvent::Kind::RecordAdded, read.records.front().lengthSeconds, m_currentCureNo, start,
                        liveFile};
    // Measured time comes from real and fill samples alike: 2500 samples at a rate of 250 per
    // second would give 10000 ms.
    added.measuredMs = m_recordSamples * 1000 / LiveFillClock::kSamplesPerSecond;
    record(added);
    return true;
}

bool WirelessAssembly::extendRecord()
{
    // The row and the record file always agree: whatever fails below, the file goes back to the
    // pages the row counts.
    const qint64 sizeBefore = QFileInfo(m_currentLiveFile).size();
    ScpReader reader(m_dir.tmpda());
    int mode = 0;
    const ImportStatus status = reader.appendTypeBFile(segmentScpPath(), m_currentLiveFile, &mode);
    if (!status.ok()) {
        QFile::resize(m_currentLiveFile, sizeBefore);
        lost(QStringLiteral("segment not added to the record: ") + status.message());
        return false;
    }
    RecordTableEntry entry;
    entry.number = 1;
    entry.mode = mode;
    // The new length is counted from the file itself after the append, in whole pages.
    entry.lengthSeconds = recordfile::pageCount(m_currentLiveFile, kSingleLeadBlockSize) * kPageSeconds;
    ImportRegistration registration(m_db, m_dir, m_lang);
    const ImportCounts counts = registration.registerDownloaded(m_patient, {entry}, m_dir.tmpda(), true, nullptr);
    // On this failure, as after a failed append, the file is cut back to sizeBefore.
    if (counts.added != 1) {
        QFile::resize(m_currentLiveFile, sizeBefore);
        lost(QStringLiteral("segment not added to the record: its length could not be updated in the database") +
             (counts.failures.isEmpty() ? QString() : QStringLiteral(": ") + counts.failures.join(QLatin1Char('\n'))));
        return false;
    }
    AssemblyEvent extended{
        AssemblyEvent::Kind::RecordExtended, entry.lengthSeconds, m_currentCureNo, {}, m_currentLiveFile};
    // The measured time grows with each appended segment's samples.
    extended.measuredMs = m_recordSamples * 1000 / LiveFillClock::kSamplesPerSecond;
    record(extended);
    return true;
}

} // namespace mirvale
