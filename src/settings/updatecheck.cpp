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
    m_launcher.running = [name] { return localServerListening(name); };
    m_launcher.requestClose = [name] { sendLocalCloseRequest(name); };
    m_launcher.start = [](const QString &program, const QString &workingDir) {
        return QProcess::startDetached(program, {}, workingDir);
    };
}

void UpdateCheck::mnuUpdateClick()
{
    emit updateCommandsEnabled(false);
    Timer_update->stop();
    Timer_endUpdate->stop();
    if (!QFileInfo(m_exchange.updaterCopy()).isFile())
        return;
    if (m_exchange.feedLocation(m_builtInFeed).isEmpty()) {
        // Nothing to ask: not a network failure, so no proxy question either.
        emit updateCommandsEnabled(true);
        emit noUpdateSource();
        return;
    }
    Timer_endUpdate->start();
}

void UpdateCheck::Timer_endUpdateTimer()
{
    if (m_launcher.running()) {
        m_launcher.requestClose();
        return;
    }
    Timer_endUpdate->stop();
    const QString program = m_exchange.updaterCopy();
    if (!QFileInfo(program).isFile())
        return;
    QString error;
    if (m_exchange.exists() && !m_exchange.resetForCheck(&error)) {
        // A stale answer must not be taken for the new one.
        emit updateCommandsEnabled(true);
        emit checkFailed(error);
        return;
    }
    if (!m_launcher.start(program, m_dir.root())) {
        emit updateCommandsEnabled(true);
        emit checkFailed(program);
        return;
    }
    Timer_update->start();
}

void UpdateCheck::Timer_updateTimer()
{
    if (!m_exchange.exists())
        return;
    const UpdateAnswer answer = m_exchange.read();
    switch (UpdateExchange::outcomeOf(answer)) {
    case UpdateOutcome::ConnectFailed:
        Timer_update->stop();
        emit updateCommandsEnabled(true);
        emit connectFailed();
        break;
    case UpdateOutcome::Newest:
        Timer_update->stop();
        emit newestVersion();
        emit updateCommandsEnabled(true);
        break;
    case UpdateOutcome::NewerFound:
        Timer_update->stop();
        emit newerVersion(UpdateExchange::displayVersion(answer.newVer), m_exchange.noteText());
        break;
    case UpdateOutcome::Pending:
        break;
    }
}

} // namespace mirvale
