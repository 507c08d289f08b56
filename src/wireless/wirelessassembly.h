#pragma once

#include "common/programdir.h"
#include "import/registration.h"
#include "records/patientref.h"
#include "wireless/livefillclock.h"
#include "wireless/recorderprotocol.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <functional>
#include <vector>

namespace mirvale {

class Database;
class LanguagePack;

// What became of the received data, for the monitor's list and messages.
struct AssemblyEvent
{
    enum class Kind {
        SegmentListed,      // number: list entry, start: its start
        RecordAdded,        // cureNo, start, measuredMs
        RecordExtended,     // cureNo (0 when unknown), number: seconds now recorded in the record, measuredMs
        SegmentLost,        // text: why a segment or measurement was not registered
        StoredImported,     // number: records added (0 with text when nothing was registered)
        StoredImportRetry,  // number: failed scans so far
        StoredImportFailed, // text: no record could be read after five scans
        FileError,          // text: a scratch file could not be written
    };
    Kind kind;
    int number = 0;
    int cureNo = 0;
    QDateTime start;
    QString text;
    qint64 measuredMs = 0; // live records: the recorder's samples in the record, without fill
};

// The file side of the recorder link: the stored-measurement file and its index, the numbered
// live segment files with their gap filling, the SCP-ECG file of each completed segment, and the
// hand-over to the SCP reader and the registration, so that received data ends up as ordinary
// records of the selected patient (marked as received live).
class WirelessAssembly : public ProtocolSink
{
public:
    static constexpr int kMaxSegments = 120;
    static constexpr int kSegmentSearchLimit = 300;
    static constexpr int kImportIntervalMs = 1000;
    static constexpr int kImportAttempts = 5;
    static constexpr int kMaxDownloadRecords = 3000;

    WirelessAssembly(const ProgramDir &dir, Database &db, const LanguagePack &lang, const PatientRef &patient);
    ~WirelessAssembly() override;

    void setWallClock(std::function<QDateTime()> clock) { m_wallClock = std::move(clock); }
    // The monotonic clock that times live data for the fill rule (default: a clock of its own).
    void setMonotonicClock(std::function<qint64()> clock) { m_monotonic = std::move(clock); }
    void setObserver(std::function<void(const AssemblyEvent &)> observer) { m_observer = std::move(observer); }
    // Forwards the protocol's display events (the monitor window listens here).
    void setProtocolObserver(std::function<void(const ProtocolEvent &)> observer)
    {
        m_protocolObserver = std::move(observer);
    }

    // Forwards the sample bytes added to the protocol's drawing buffer (the live display).
    void setSampleObserver(std::function<void(const char *, qsizetype)> observer)
    {
        m_sampleObserver = std::move(observer);
    }

    // Empties the stored-measurement area and Tmpda and creates the scratch directories.
    bool prepare(QString *error);
    // The monitor closes: a live stream's last segment holding samples is registered, the open
    // file is closed, both assembly areas are deleted.
    void endReception();
    // Runs the import of a received stored measurement when it is due.
    void advance(qint64 nowMs);
    bool importPending() const { return m_importDueMs >= 0; }
    // Runs a pending import now, with the attempts it has left: a measurement that arrived whole
    // is registered also when the port goes away or the reception ends before its import is due.
    void importNow();

    QString storedArea() const;  // Temp/tmpWifi
    QString segmentArea() const; // Temp/tmpDataWifi
    QString storedFilePath() const;
    QString segmentPath(int number) const;
    QString segmentScpPath() const;
    QString currentSegmentPath() const { return m_segmentPath; }
    int segmentEntries() const { return m_entries; }
    int recordedSeconds() const { return m_recordedSeconds; }
    // The live stream in progress: the recorder's samples and the fill kept so far (samples).
    qint64 streamSamples() const { return m_fillClock.samplesReceived(); }
    qint64 streamFillSamples() const { return m_fillClock.fillKept(); }
    QString currentLiveFile() const { return m_currentLiveFile; }
    const std::vector<AssemblyEvent> &history() const { return m_history; }

    // ProtocolSink.
    void storedTransferStarted(bool fresh) override;
    void storedFileComplete(const QByteArray &fileBytes) override;
    void storedTransferFinished() override;
    void storedFileAbandoned() override;
    void liveBStarted(bool fresh) override;
    void nextSegmentOpened() override;
    void segmentBytes(const char *data, qsizetype size) override;
    void segmentGapFilled(qsizetype size) override;
    void segmentClosed() override;
    void liveSegmentComplete(const LiveSegmentInfo &info) override;
    void typeDSegmentStarted() override;
    void typeDMeasurementComplete(const TypeDMeasurement &measurement) override;
    void notify(const ProtocolEvent &event) override;
    void drawingAppended(const char *data, qsizetype size) override;

private:
    void record(AssemblyEvent event);
    void lost(const QString &why);
    void closeOutput();
    bool createArea(const QString &root, QString *error);
    void deleteSegmentFiles();
    int nextSegmentNumber();
    void openSegment(int number);
    void writeRaw(const char *data, qsizetype size);
    // Writes what the fill rule released into the segment files, cutting full live segments.
    void writePieces(const std::vector<LiveFillClock::Piece> &pieces);
    void writeStreamBytes(const QByteArray &bytes, qint64 zeroBytes);
    // A live segment is complete (full, or the last of its stream). The last one is registered
    // only when it holds samples, with the rest filled and its real end recorded.
    void completeLiveSegment(bool last);
    void registerLiveSegment(int leadDataBytes);
    // The stream in progress ends: what the fill rule still holds is written, the last live
    // segment registered; a type-D measurement without its result is dropped.
    void finishStream();
    qint64 monotonicNow() const { return m_monotonic ? m_monotonic() : m_monotonicTimer.elapsed(); }
    // Converts the segment SCP file into a new record of the patient.
    bool registerNewRecord(bool typeDLive, const QDateTime &start);
    bool extendRecord();
    void attemptImport();
    QDateTime wallNow() const { return m_wallClock ? m_wallClock() : QDateTime::currentDateTime(); }

    ProgramDir m_dir;
    Database &m_db;
    const LanguagePack &m_lang;
    PatientRef m_patient;
    std::function<QDateTime()> m_wallClock;
    std::function<void(const AssemblyEvent &)> m_observer;
    std::function<void(const ProtocolEvent &)> m_protocolObserver;
    std::function<void(const char *, qsizetype)> m_sampleObserver;
    std::function<qint64()> m_monotonic;
    QElapsedTimer m_monotonicTimer;

    QFile m_segment;
    QString m_segmentPath;
    QString m_segmentError; // empty while every byte reached the file
    qint64 m_segmentBytes = 0;
    qint64 m_segmentRealEnd = 0; // end of the last recorder sample in the segment

    enum class Stream { None, LiveB, TypeD };
    Stream m_stream = Stream::None;
    LiveFillClock m_fillClock;
    qint64 m_segmentSamples = 0; // recorder samples in the open segment
    qint64 m_recordSamples = 0;  // recorder samples in the record being extended
    int m_filterFlag = 0;
    int m_entries = 0;
    int m_recordedSeconds = 0;
    QString m_currentLiveFile;
    int m_currentCureNo = 0;

    bool m_storedWritten = false;
    qint64 m_nowMs = 0;
    qint64 m_importDueMs = -1;
    int m_importAttempts = 0;

    std::vector<AssemblyEvent> m_history;
};

} // namespace mirvale
