#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThread;

namespace mirvale {

// What a run of a BackgroundJob sees of its job: whether it should stop, and a way to report
// progress to the job's thread. Both are safe to call from the worker thread.
class JobControl
{
public:
    bool cancelled() const { return m_cancelled->load(); }
    // Emits BackgroundJob::progressed(done, total) on the job's thread, unless the run is stale
    // by then. Returns false when the run should stop.
    bool progress(int done, int total) const;

private:
    friend class BackgroundJob;
    std::shared_ptr<std::atomic<bool>> m_cancelled;
    std::function<void(int, int)> m_progress;
};

// One piece of work at a time off the window thread: start() runs it on a worker thread and
// hands its result to `done` on the job's own thread. Starting again, or cancel(), makes the
// earlier run stale: it is asked to stop (JobControl::cancelled) and its result is dropped, so
// a result of an older window or record is never shown. The job waits for its workers when it
// is destroyed; a stale worker that is still busy is never waited for anywhere else.
class BackgroundJob : public QObject
{
    Q_OBJECT

public:
    explicit BackgroundJob(QObject *parent, const QString &name = QString());
    ~BackgroundJob() override;

    template <typename Result>
    void start(std::function<Result(const JobControl &)> work, std::function<void(Result)> done)
    {
        auto result = std::make_shared<std::optional<Result>>();
        startRun([work = std::move(work), result](const JobControl &control) { *result = work(control); },
                 [done = std::move(done), result] {
                     if (result->has_value())
                         done(std::move(**result));
                 });
    }

    // Makes the current run stale and asks it to stop.
    void cancel();
    // A current run has not handed over its result yet.
    bool isBusy() const { return m_current != nullptr; }
    // Any worker, current or stale, still running.
    bool hasWorkers() const;

signals:
    void progressed(int done, int total);
    // The current run handed over its result (after `done` ran).
    void finished();

private:
    struct Run;
    void startRun(std::function<void(const JobControl &)> work, std::function<void()> done);
    void runEnded(const std::shared_ptr<Run> &run);

    std::shared_ptr<Run> m_current;
    std::vector<std::shared_ptr<Run>> m_runs; // every run whose thread has not ended
};

} // namespace mirvale
