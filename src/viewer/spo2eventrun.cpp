/*
 * Runs the SpO2 event analysis of a window at most once per window and threshold set, then writes
 * its diagnostic files and stores its rows. analyse() reads the thresholds from para.ini on the
 * first run after reset() or thresholdsChanged(). It then compares the window key with the last
 * one, analyses, makes the Temp directory, starts the file job and stores the rows, in that order.
 * The file job runs on a BackgroundJob and reports any error back through failed(). A shared mutex
 * keeps the workers of successive runs from writing at the same time.
 */
#include "viewer/spo2eventrun.h"

#include "common/backgroundjob.h"
#include "common/fileutil.h"
#include "records/appcontext.h"
#include "spo2/spo2store.h"

#include <QDir>

namespace mirvale {

Spo2EventRun::Spo2EventRun(AppContext &ctx, QObject *parent) : QObject(parent), m_ctx(ctx)
{
    setObjectName(QStringLiteral("spo2EventRun"));
    m_files = new BackgroundJob(this, QStringLiteral("spo2FilesJob"));
}

Spo2EventRun::~Spo2EventRun() = default;

void Spo2EventRun::reset(const PatientRef &patient)
{
    m_patient = patient;
    m_thresholdsRead = false;
    m_lastKey.reset();
    m_last.reset();
    m_rowsStored = false;
}

void Spo2EventRun::thresholdsChanged()
{
    m_thresholdsRead = false;
    m_lastKey.reset();
}

bool Spo2EventRun::writingFiles() const
{
    return m_files->isBusy();
}

Spo2EventRun::Outcome Spo2EventRun::analyse(const Spo2Series &series, double start, double end)
{
    // The point count is part of the key, so a series that has grown counts as a new window even
    // when start and end are the same.
    const Key key{start, end, series.times.size()};
    if (m_lastKey && *m_lastKey == key)
        return Outcome::Unchanged;
    if (!m_thresholdsRead) {
        // Cleared before the read so the list holds only the settings replaced by this read.
        m_replaced.clear();
        loadEventThresholds(m_ctx.dir.paraIni(), &m_thresholds, &m_replaced);
        m_thresholdsRead = true;
    }
    m_lastKey = key;
    ++m_runs;
    // The previous window start goes in and is taken back from every result, including one with
    // too few readings.
    Spo2Analysis analysis = analyseSpo2Events(series, start, end, m_thresholds, m_previousWindowStart);
    m_previousWindowStart = analysis.windowStart;
    // m_lastKey is already set here, so the same window returns Unchanged next time; the older
    // result keeps its rows and only loses its events.
    if (!analysis.analysed) {
        if (m_last) {
            m_last->seEvents.clear();
            m_last->peEvents.clear();
        }
        return Outcome::TooFew;
    }
    m_last = std::move(analysis);
    // Stays false on every early return below; only a successful store sets it.
    m_rowsStored = false;
    // The temp directory first: without it neither the files nor the table change.
    const QString tempDir = m_ctx.dir.temp();
    if (!ensureDirectory(tempDir)) {
        emit failed(QStringLiteral("创建") + QDir::toNativeSeparators(tempDir) + QStringLiteral("失败！"));
        // Still Analysed: last() holds the new result although neither files nor rows exist for
        // it.
        return Outcome::Analysed;
    }
    writeFiles(tempDir);
    const Expected<int> stored = storeSpo2Events(m_ctx.db(), m_patient.indexNo, m_patient.name, m_last->rows);
    if (!stored) {
        emit failed(QStringLiteral("EventInfo_Table: ") + stored.error().message);
        return Outcome::Analysed;
    }
    m_rowsStored = true;
    return Outcome::Analysed;
}

void Spo2EventRun::writeFiles(const QString &tempDir)
{
    // The two files of a whole record are a few megabytes each: formatted, written and synced
    // off the window thread. The copy of the result shares its samples.
    m_files->start<std::optional<Error>>(
        [tempDir, analysis = *m_last, lock = m_filesLock](const JobControl &control) -> std::optional<Error> {
            const std::lock_guard<std::mutex> hold(*lock);
            if (control.cancelled())
                return std::nullopt; // a newer window's files follow
            const Expected<bool> written = writeSpo2Reports(tempDir, spo2DiagnosticFiles(analysis));
            if (!written)
                return written.error();
            return std::nullopt;
        },
        [this](std::optional<Error> error) {
            if (error)
                emit failed(error->message);
        });
}

} // namespace mirvale
