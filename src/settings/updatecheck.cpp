/*
 * Drives one update check through two timers and a phase. mnuUpdateClick disables the commands
 * and, when there is an updater copy and a feed, enters ClosingUpdater and starts the 1200 ms
 * timer. That timer asks a running updater to close, up to the request limit. It then resets the
 * answer keys, starts the updater and switches to AwaitingAnswer with the 1500 ms poll. The poll
 * maps the exchange file to an outcome and ends the check through finish, which stops both timers
 * and returns to Idle; each signalled failure also re-enables the commands.
 */
#include "settings/updatecheck.h"

#include "common/localclose.h"

#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace mirvale {

UpdateCheck::UpdateCheck(const ProgramDir &dir, QObject *parent) : QObject(parent), m_dir(dir), m_exchange(dir)
{
    Timer_endUpdate = new QTimer(this);
    Timer_endUpdate->setInterval(1200);
    Timer_update = new QTimer(this);
    Timer_update->setInterval(1500);
    connect(Timer_endUpdate, &QTimer::timeout, this, &UpdateCheck::Timer_endUpdateTimer);
    connect(Timer_update, &QTimer::timeout, this, &UpdateCheck::Timer_updateTimer);

    const QString name = QString::fromLatin1(UpdateExchange::kUpdaterName);
    // The default launcher finds and closes the updater through its local server name; setLauncher
    // can replace all three functions.
    m_launcher.running = [name] { return localServerListening(name); };
    m_launcher.requestClose = [name] { sendLocalCloseRequest(name); };
    m_launcher.start = [](const QString &program, const QString &workingDir) {
        return QProcess::startDetached(program, {}, workingDir);
    };
}

void UpdateCheck::finish(bool commandsEnabled)
{
    Timer_update->stop();
    Timer_endUpdate->stop();
    m_phase = Phase::Idle;
    if (commandsEnabled)
        emit updateCommandsEnabled(true);
}

void UpdateCheck::mnuUpdateClick()
{
    emit updateCommandsEnabled(false);
    // finish(false) stops timers left over from an earlier check without enabling the commands.
    // Without an updater copy the check ends here with the commands still disabled.
    finish(false);
    if (!QFileInfo(m_exchange.updaterCopy()).isFile())
        return;
    if (m_exchange.feedLocation(m_builtInFeed).isEmpty()) {
        // Nothing to ask: not a network failure, so no proxy question either.
        finish(true);
        emit noUpdateSource();
        return;
    }
    m_phase = Phase::ClosingUpdater;
    m_closeRequests = 0;
    Timer_endUpdate->start();
}

void UpdateCheck::Timer_endUpdateTimer()
{
    // A tick that arrives after the phase has moved on only stops this timer.
    if (m_phase != Phase::ClosingUpdater) {
        Timer_endUpdate->stop();
        return;
    }
    if (m_launcher.running()) {
        // Each tick sends at most one close request. With 10 requests at 1200 ms, an updater still
        // running at the 11th tick ends the check about 13.2 s after it began.
        if (m_closeRequests >= kMaxCloseRequests) {
            finish(true);
            emit checkFailed(QStringLiteral("the running updater did not close after %1 requests").arg(m_closeRequests));
            return;
        }
        ++m_closeRequests;
        m_launcher.requestClose();
        return;
    }
    Timer_endUpdate->stop();
    const QString program = m_exchange.updaterCopy();
    // The copy is gone: the check ends without a signal.
    if (!QFileInfo(program).isFile()) {
        m_phase = Phase::Idle;
        return;
    }
    QString error;
    // Only an existing file is reset.
    if (m_exchange.exists() && !m_exchange.resetForCheck(&error)) {
        // A stale answer must not be taken for the new one.
        finish(true);
        emit checkFailed(error);
        return;
    }
    // The updater runs in the program root. A failed start reports the program path as the reason.
    if (!m_launcher.start(program, m_dir.root())) {
        finish(true);
        emit checkFailed(program);
        return;
    }
    m_phase = Phase::AwaitingAnswer;
    // The deadline is measured from the successful start.
    m_awaiting.start();
    Timer_update->start();
}

void UpdateCheck::Timer_updateTimer()
{
    // A missing file reads as Pending, which only the deadline can end.
    const UpdateOutcome outcome =
        m_exchange.exists() ? UpdateExchange::outcomeOf(m_exchange.read()) : UpdateOutcome::Pending;
    switch (outcome) {
    case UpdateOutcome::ConnectFailed:
        finish(true);
        emit connectFailed();
        break;
    case UpdateOutcome::Newest:
        finish(false);
        emit newestVersion();
        // The enable signal follows newestVersion rather than coming from finish.
        emit updateCommandsEnabled(true);
        break;
    case UpdateOutcome::NewerFound:
        // NewerFound leaves the commands disabled. The file is read again here for the version.
        finish(false);
        emit newerVersion(UpdateExchange::displayVersion(m_exchange.read().newVer), m_exchange.noteText());
        break;
    case UpdateOutcome::Pending:
        // An updater that never answers (hung, killed, or waiting on a network that does not
        // answer) must not leave the update commands disabled for good.
        if (m_phase == Phase::AwaitingAnswer && m_awaiting.isValid() && m_awaiting.elapsed() >= m_answerDeadlineMs) {
            finish(true);
            emit checkFailed(
                QStringLiteral("the updater did not answer within %1 seconds").arg(m_answerDeadlineMs / 1000));
        }
        break;
    }
}

} // namespace mirvale
