#pragma once

#include <QObject>

class QSocketNotifier;

namespace mirvale {

// The system's requests to end the program - SIGTERM (a logout, a shutdown), SIGINT (Ctrl+C)
// and SIGHUP (the terminal or session went away) - delivered as a Qt signal on the event loop,
// so that the program can end the way its own Quit does. The handler only writes the signal's
// number to a pipe that the event loop watches; everything else runs on the event loop.
//
// One object at a time per process; the handlers stay installed until it is destroyed, so a
// second request while the program is ending does not cut its clean-up short.
class QuitSignals : public QObject
{
    Q_OBJECT
public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals &) = delete;
    QuitSignals &operator=(const QuitSignals &) = delete;

    // False when the pipe could not be made or another object holds the handlers.
    bool isInstalled() const { return m_installed; }
    // The first signal received, 0 while none came. A request that arrives before anyone is
    // connected to received() can be looked up here.
    int firstSignal() const { return m_first; }

signals:
    // Once per request received.
    void received(int signalNumber);

private:
    void readPipe();

    bool m_installed = false;
    int m_first = 0;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace mirvale
