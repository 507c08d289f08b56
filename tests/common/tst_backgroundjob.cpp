// The background job: a result reaches the receiver on its thread, a run made stale by a later
// start or by cancel never hands over its result or progress, a cancelled run sees its flag,
// and destroying the job waits for every worker, stale ones included.

#include "common/backgroundjob.h"

#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace mirvale;

class TstBackgroundJob : public QObject
{
    Q_OBJECT

private slots:
    void resultArrivesOnTheJobsThread();
    void staleRunsAreDropped_data();
    void staleRunsAreDropped();
    void cancelledRunSeesItsFlag();
    void destructionWaitsForStaleWorkers();
    void ownerDeletedByTheResult();
};

// Starts one run and checks the handover. The work function runs on another thread. The result
// callback runs on the test thread. Both progress calls arrive as signals. QTRY_* spins the event
// loop while it waits, and that is what lets the queued result and signals through.
void TstBackgroundJob::resultArrivesOnTheJobsThread()
{
    BackgroundJob job(nullptr, QStringLiteral("job"));
    QSignalSpy progress(&job, &BackgroundJob::progressed);
    QThread *doneThread = nullptr;
    QThread *workThread = nullptr;
    int got = 0;
    job.start<int>(
        [&workThread](const JobControl &control) {
            workThread = QThread::currentThread();
            control.progress(1, 2);
            control.progress(2, 2);
            return 42;
        },
        [&](int value) {
            got = value;
            doneThread = QThread::currentThread();
        });
    // Checked before any event processing, so the run must already count as busy when start
    // returns.
    QVERIFY(job.isBusy());
    QTRY_VERIFY(!job.isBusy());
    QCOMPARE(got, 42);
    QCOMPARE(doneThread, QThread::currentThread());
    QVERIFY(workThread != QThread::currentThread());
    QTRY_COMPARE(progress.size(), 2);
    QCOMPARE(progress.at(1).at(0).toInt(), 2);
    // Worker threads are waited for on their own rather than assumed ended once isBusy is false.
    QTRY_VERIFY(!job.hasWorkers());
}

// Two ways to make the first run stale: a second start, or cancel.
void TstBackgroundJob::staleRunsAreDropped_data()
{
    QTest::addColumn<bool>("restart");
    QTest::newRow("started again") << true;
    QTest::newRow("cancelled") << false;
}

// The first run stays blocked until after it has been made stale, so its progress call and its
// "old" result can only come too late. The second run, when there is one, reports no progress, so
// progressed must stay silent in both rows.
void TstBackgroundJob::staleRunsAreDropped()
{
    QFETCH(bool, restart);
    BackgroundJob job(nullptr);
    QSignalSpy progress(&job, &BackgroundJob::progressed);
    QSignalSpy finished(&job, &BackgroundJob::finished);
    QSemaphore release;
    QStringList results;
    job.start<QString>(
        [&release](const JobControl &control) {
            release.acquire();
            control.progress(1, 1); // stale by now: never shown
            return QStringLiteral("old");
        },
        [&results](QString value) { results << value; });
    if (restart)
        job.start<QString>([](const JobControl &) { return QStringLiteral("new"); },
                           [&results](QString value) { results << value; });
    else
        job.cancel();
    // Released only after the restart or cancel, so the old run cannot finish first.
    release.release();
    QTRY_VERIFY(!job.hasWorkers());
    // Drains anything still queued after the workers ended, so a late "old" result or signal would
    // show up below.
    QCoreApplication::processEvents();
    QCOMPARE(results, restart ? QStringList{QStringLiteral("new")} : QStringList());
    QCOMPARE(finished.size(), restart ? 1 : 0);
    QCOMPARE(progress.size(), 0);
}

void TstBackgroundJob::cancelledRunSeesItsFlag()
{
    BackgroundJob job(nullptr);
    std::atomic<bool> sawCancel{false};
    QSemaphore started;
    job.start<int>(
        [&](const JobControl &control) {
            started.release();
            while (!control.cancelled())
                QThread::msleep(1);
            sawCancel = true;
            return 0;
        },
        [](int) {});
    started.acquire();
    job.cancel();
    // isBusy is already false when cancel returns, without waiting for the worker to see the flag.
    QVERIFY(!job.isBusy());
    QTRY_VERIFY(sawCancel.load());
    QTRY_VERIFY(!job.hasWorkers());
}

void TstBackgroundJob::destructionWaitsForStaleWorkers()
{
    std::atomic<int> ended{0};
    QSemaphore started;
    {
        // Each later start makes the earlier runs stale while all three keep looping. The loops
        // end only on cancelled(), so ended reaching 3 once the scope closes shows that
        // destruction cancels every run and waits for it. No result callback may run.
        BackgroundJob job(nullptr);
        for (int i = 0; i < 3; ++i)
            job.start<int>(
                [&started, &ended, i](const JobControl &control) {
                    started.release();
                    while (!control.cancelled())
                        QThread::msleep(1);
                    ++ended;
                    return i;
                },
                [](int) { QFAIL("a result after destruction"); });
        // All three workers must be inside their loops before the job goes out of scope.
        started.acquire(3);
    }
    QCOMPARE(ended.load(), 3);
}

// The receiver of the result may delete the job's owner (a window closed while its result box
// is open): nothing of the job is touched afterwards.
void TstBackgroundJob::ownerDeletedByTheResult()
{
    auto *owner = new QObject;
    // The job's parent is a plain QObject, so deleting it from the result callback destroys the
    // job too. The QPointer turning null proves that this happened inside the job's own callback.
    auto *job = new BackgroundJob(owner, QStringLiteral("job"));
    QPointer<BackgroundJob> watched(job);
    bool got = false;
    job->start<int>([](const JobControl &) { return 7; },
                    [&](int value) {
                        got = value == 7;
                        delete owner;
                    });
    QTRY_VERIFY(got);
    QVERIFY(!watched);
}

QTEST_GUILESS_MAIN(TstBackgroundJob)
#include "tst_backgroundjob.moc"
