/*
 * Runs each started piece of work on its own thread and passes the outcome back to the job's
 * thread. Every start makes a Run holding the thread, a cancel flag shared with the worker's
 * JobControl, and the done callback. m_current is the one run whose result still counts and m_runs
 * every run whose thread has not ended. Progress and thread ends arrive as queued calls, and both
 * are dropped for a run that is no longer current.
 */
#include "common/backgroundjob.h"

#include <QThread>
#include <algorithm>

namespace mirvale {

struct BackgroundJob::Run
{
    QThread *thread = nullptr;
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    std::function<void()> done;
};

bool JobControl::progress(int done, int total) const
{
    if (m_progress && !cancelled())
        m_progress(done, total);
    return !cancelled();
}

BackgroundJob::BackgroundJob(QObject *parent, const QString &name) : QObject(parent)
{
    setObjectName(name);
}

BackgroundJob::~BackgroundJob()
{
    // Every run is told to stop before any is waited for, so the workers wind down together
    // instead of one after another.
    for (const std::shared_ptr<Run> &run : m_runs)
        run->cancelled->store(true);
    for (const std::shared_ptr<Run> &run : m_runs) {
        run->thread->wait();
        delete run->thread;
    }
}

void BackgroundJob::cancel()
{
    if (m_current)
        m_current->cancelled->store(true);
    m_current.reset();
}

bool BackgroundJob::hasWorkers() const
{
    return !m_runs.empty();
}

void BackgroundJob::startRun(std::function<void(const JobControl &)> work, std::function<void()> done)
{
    cancel();
    auto run = std::make_shared<Run>();
    run->done = std::move(done);
    JobControl control;
    control.m_cancelled = run->cancelled;
    const QPointer<BackgroundJob> self(this);
    const std::weak_ptr<Run> weakRun = run;
    // The worker only posts to the job's thread; the weak pointer lets a late call find its run
    // gone, and the check drops progress from a stale run or a destroyed job.
    control.m_progress = [self, weakRun](int doneCount, int total) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, weakRun, doneCount, total] {
                const std::shared_ptr<Run> r = weakRun.lock();
                if (self && r && self->m_current == r)
                    emit self->progressed(doneCount, total);
            },
            Qt::QueuedConnection);
    };
    run->thread = QThread::create([work = std::move(work), control] { work(control); });
    run->thread->setParent(this);
    // finished is emitted on the worker thread, so runEnded runs later on the job's thread; the
    // capture keeps the Run alive until then.
    connect(run->thread, &QThread::finished, this, [this, run] { runEnded(run); });
    m_runs.push_back(run);
    m_current = run;
    run->thread->start();
}

void BackgroundJob::runEnded(const std::shared_ptr<Run> &run)
{
    run->thread->wait();
    run->thread->deleteLater();
    m_runs.erase(std::remove(m_runs.begin(), m_runs.end(), run), m_runs.end());
    // A stale run ends here: its done callback never runs and finished is not emitted.
    if (m_current != run)
        return;
    m_current.reset();
    const std::function<void()> done = std::move(run->done);
    // `done` may delete the job, for instance by closing the window that owns it while a
    // result box is open.
    const QPointer<BackgroundJob> self(this);
    done();
    if (self)
        emit finished();
}

} // namespace mirvale
