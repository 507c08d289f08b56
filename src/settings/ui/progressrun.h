#pragma once

#include "common/backgroundjob.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class QProgressDialog;
class QWidget;

namespace mirvale {

// A long run of a window: the work runs on a background job while a window-modal progress
// dialog over the window shows how far it is (a busy bar when `total` is 0) and offers Cancel
// (none when the cancel text is empty). Cancel, or the run being destroyed, sets the stop flag
// the work reads; the work then ends early and still hands over what it did, so the caller's
// result box can tell it. The dialog is closed before `done` gets the result. Destroying the
// run waits for its work.
class ProgressRun : public QObject
{
    Q_OBJECT

public:
    struct Texts
    {
        QString dialogName; // the progress dialog's object name
        QString title;
        QString label;
        QString cancel; // empty: no Cancel button
    };

    ProgressRun(QWidget *window, const Texts &texts, int total, QObject *owner);
    ~ProgressRun() override;

    // `work` runs off the window thread; it reports progress through control.progress(done,
    // total) and should end soon after `stop` is set.
    template <typename Result>
    void start(std::function<Result(const std::atomic<bool> &stop, const JobControl &control)> work,
               std::function<void(Result)> done)
    {
        m_job->start<Result>(
            [work = std::move(work), stop = m_stop](const JobControl &control) { return work(*stop, control); },
            [this, done = std::move(done)](Result result) {
                closeDialog();
                done(std::move(result));
            });
    }

    QProgressDialog *dialog() const;

private:
    void showProgress(int done);
    void closeDialog();

    QPointer<QProgressDialog> m_dialog;
    BackgroundJob *m_job = nullptr;
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
};

} // namespace mirvale
