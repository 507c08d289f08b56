#pragma once

#include "common/expected.h"
#include "records/patientref.h"
#include "spo2/eventthresholds.h"
#include "spo2/spo2analysis.h"

#include <QObject>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>

namespace mirvale {

struct AppContext;
class BackgroundJob;

// The SpO2 events of the visible window of the SpO2 trend page: the thresholds in force, the
// analysis of the window, its rows in EventInfo_Table under the record's own patient, and the
// two diagnostic files in Temp, written off the window thread. A window analysed already with
// the same thresholds is neither analysed, stored nor written again, so a cursor move or a
// return to the page costs nothing; para.ini is read when a record is opened and after the
// event settings were stored, never on a cursor or scroll move.
class Spo2EventRun : public QObject
{
    Q_OBJECT

public:
    enum class Outcome {
        Unchanged,  // the same window and thresholds as the last run: nothing done
        TooFew,     // 10 readings or fewer in the window: the last result loses its events
        Analysed,   // a new result
    };

    Spo2EventRun(AppContext &ctx, QObject *parent);
    ~Spo2EventRun() override;

    // Another record: nothing analysed yet, the thresholds read again before the next run.
    void reset(const PatientRef &patient);
    // The event settings were stored: the next run reads them and analyses again.
    void thresholdsChanged();

    // Analyses the window [start, end] of the series. On Analysed the result is last(); a
    // failure to store its rows or write its files is reported through failed(), the table
    // is not touched when the Temp directory cannot be made, and then rowsStored() is false.
    Outcome analyse(const Spo2Series &series, double start, double end);

    const std::optional<Spo2Analysis> &last() const { return m_last; }
    // The result's rows are in EventInfo_Table.
    bool rowsStored() const { return m_rowsStored; }
    const EventThresholds &thresholds() const { return m_thresholds; }
    // The para.ini settings outside their ranges that the defaults replaced.
    const QStringList &replacedThresholds() const { return m_replaced; }
    // How many windows were analysed (not counting the unchanged ones).
    int runs() const { return m_runs; }
    // The diagnostic files of the last result are still being written.
    bool writingFiles() const;

signals:
    void failed(const QString &message);

private:
    struct Key
    {
        double start = 0;
        double end = 0;
        size_t points = 0;
        bool operator==(const Key &o) const { return start == o.start && end == o.end && points == o.points; }
    };
    void writeFiles(const QString &tempDir);

    AppContext &m_ctx;
    PatientRef m_patient;
    EventThresholds m_thresholds;
    QStringList m_replaced;
    bool m_thresholdsRead = false;
    std::optional<Key> m_lastKey;
    std::optional<Spo2Analysis> m_last;
    int m_previousWindowStart = 0;
    int m_runs = 0;
    bool m_rowsStored = false;
    BackgroundJob *m_files = nullptr;
    // Held by the worker that writes the files: a newer run's files are written after an
    // older run's, never interleaved with them.
    std::shared_ptr<std::mutex> m_filesLock = std::make_shared<std::mutex>();
};

} // namespace mirvale
