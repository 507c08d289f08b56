#include "wireless/wirelessassembly.h"

#include "common/fileutil.h"
#include "import/importscan.h"
#include "import/pageblock.h"
#include "import/recordfile.h"
#include "import/scpreader.h"
#include "import/storage.h"
#include "wireless/segmentscp.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace mirvale {

namespace {
constexpr int kLiveResultCode = 28;
constexpr int kLiveHeartRate = 60;
constexpr int kBytesPerSecond = 300;
} // namespace

WirelessAssembly::WirelessAssembly(const ProgramDir &dir, Database &db, const LanguagePack &lang,
                                   const PatientRef &patient)
    : m_dir(dir), m_db(db), m_lang(lang), m_patient(patient)
{}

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
    closeOutput();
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
    if (fresh)
        closeOutput();
    m_storedWritten = false;
    QString error;
    if (!createArea(storedArea(), &error)) {
        record({AssemblyEvent::Kind::FileError, 0, 0, {}, error});
        return;
    }
    QFile file(storedFilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        record(
            {AssemblyEvent::Kind::FileError, 0, 0, {}, storedFilePath() + QStringLiteral(": ") + file.errorString()});
}

void WirelessAssembly::storedFileComplete(const QByteArray &fileBytes)
{
    QSaveFile file(storedFilePath());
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
    QString error;
    if (writeTypeBIndex(storedArea(), kTypeBDefaultFilesPerDir, 45, 1, &error) < 0) {
        record({AssemblyEvent::Kind::FileError, 0, 0, {}, error});
        return;
    }
    m_importAttempts = 0;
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
    m_nowMs = nowMs;
    if (m_importDueMs >= 0 && nowMs >= m_importDueMs)
        attemptImport();
}

void WirelessAssembly::attemptImport()
{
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
    if (!scan.read.records.empty())
        event.start = scan.read.records.back().start;
    if (result.nothingRegistered)
        event.text = QStringLiteral("a record with this start exists already");
    else if (!result.counts.failures.isEmpty())
        event.text = result.counts.failures.join(QLatin1Char('\n'));
    record(event);
    QString error;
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
    m_segmentError.clear();
    m_segmentBytes = 0;
    QString error;
    createArea(segmentArea(), &error);
    m_segment.setFileName(m_segmentPath);
    if (!m_segment.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        m_segmentError = m_segmentPath + QStringLiteral(": ") + m_segment.errorString();
}

void WirelessAssembly::liveBStarted(bool fresh)
{
    if (!fresh)
        return;
    closeOutput();
    m_entries = 0;
    m_currentLiveFile.clear();
    m_currentCureNo = 0;
    deleteSegmentFiles();
    openSegment(1);
}

void WirelessAssembly::nextSegmentOpened()
{
    openSegment(nextSegmentNumber());
}

void WirelessAssembly::segmentBytes(const char *data, qsizetype size)
{
    if (!m_segmentError.isEmpty() || !m_segment.isOpen())
        return;
    if (m_segment.write(data, size) != size) {
        m_segmentError = m_segmentPath + QStringLiteral(": ") + m_segment.errorString();
        return;
    }
    m_segmentBytes += size;
}

void WirelessAssembly::segmentClosed()
{
    closeOutput();
}

void WirelessAssembly::liveSegmentComplete(const LiveSegmentInfo &info)
{
    if (!QFileInfo::exists(m_segmentPath)) {
        lost(QStringLiteral("segment not registered: ") + m_segmentPath + QStringLiteral(" is missing"));
        return;
    }
    if (!m_segmentError.isEmpty()) {
        lost(QStringLiteral("segment not registered: ") + m_segmentError);
        return;
    }
    ++m_entries;
    const QDateTime start = wallNow().addMSecs(-qint64(info.sampleBytes) * 1000 / kBytesPerSecond);
    m_recordedSeconds += kPageSeconds;
    record({AssemblyEvent::Kind::SegmentListed, m_entries, 0, start, m_segmentPath});
    SegmentScpFields fields;
    fields.start = start;
    fields.segmentNumber = m_entries;
    fields.liveB = true;
    fields.resultCode = kLiveResultCode;
    fields.heartRate = kLiveHeartRate;
    fields.filterFlag = info.filterFlag;
    QString error;
    if (!writeSegmentScp(m_segmentPath, segmentScpPath(), fields, &error)) {
        lost(QStringLiteral("segment not registered: ") + error);
        return;
    }
    if (m_entries == 1 || m_currentLiveFile.isEmpty())
        registerNewRecord(false, start);
    else
        extendRecord();
}

void WirelessAssembly::typeDSegmentStarted()
{
    closeOutput();
    openSegment(nextSegmentNumber());
}

void WirelessAssembly::typeDMeasurementComplete(const TypeDMeasurement &measurement)
{
    if (m_segmentPath.isEmpty() || !QFileInfo::exists(m_segmentPath)) {
        lost(QStringLiteral("measurement without ECG"));
        return;
    }
    if (!m_segmentError.isEmpty()) {
        lost(QStringLiteral("measurement not registered: ") + m_segmentError);
        return;
    }
    if (m_segmentBytes == 0) {
        lost(QStringLiteral("measurement without ECG"));
        return;
    }
    ++m_entries;
    const QDateTime start = measurement.time.isValid() ? measurement.time : wallNow();
    record({AssemblyEvent::Kind::SegmentListed, m_entries, 0, start, m_segmentPath});
    SegmentScpFields fields;
    fields.start = start;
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
    registerNewRecord(true, start);
}

bool WirelessAssembly::registerNewRecord(bool typeDLive, const QDateTime &start)
{
    QFile::remove(m_dir.tmpda() + QStringLiteral("/1.ECG"));
    if (!ensureDirectory(m_dir.tmpda())) {
        lost(QStringLiteral("Fail to create ") + m_dir.tmpda() + QStringLiteral(" ！"));
        return false;
    }
    StorageIndex index;
    index.family = RecordFamily::TypeB;
    index.filesPerDir = kTypeBDefaultFilesPerDir;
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
    if (counts.added != 1) {
        lost(QStringLiteral("segment not registered: ") + counts.failures.join(QLatin1Char('\n')));
        return false;
    }
    m_currentLiveFile = liveFile;
    m_currentCureNo = registration.registry().nextCureNo(m_patient.indexNo) - 1;
    record({AssemblyEvent::Kind::RecordAdded, read.records.front().lengthSeconds, m_currentCureNo, start, liveFile});
    return true;
}

bool WirelessAssembly::extendRecord()
{
    ScpReader reader(m_dir.tmpda());
    int mode = 0;
    const ImportStatus status = reader.appendTypeBFile(segmentScpPath(), m_currentLiveFile, &mode);
    if (!status.ok()) {
        lost(QStringLiteral("segment not added to the record: ") + status.message());
        return false;
    }
    RecordTableEntry entry;
    entry.number = 1;
    entry.mode = mode;
    entry.lengthSeconds = recordfile::pageCount(m_currentLiveFile, kSingleLeadBlockSize) * kPageSeconds;
    ImportRegistration registration(m_db, m_dir, m_lang);
    const ImportCounts counts = registration.registerDownloaded(m_patient, {entry}, m_dir.tmpda(), true, nullptr);
    if (counts.added != 1) {
        lost(QStringLiteral("record length not updated"));
        return false;
    }
    record({AssemblyEvent::Kind::RecordExtended, entry.lengthSeconds, m_currentCureNo, {}, m_currentLiveFile});
    return true;
}

} // namespace mirvale
