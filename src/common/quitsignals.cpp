/*
 * Turns SIGTERM, SIGINT and SIGHUP into the Qt signal received() through a self-pipe. The handler
 * writes the signal number as one byte, and a QSocketNotifier on the read end calls readPipe() on
 * the event loop. The pipe and the previous handlers are process-wide, and g_taken lets only one
 * object at a time install them. That object's destructor puts the old handlers back and frees the
 * pipe.
 */
#include "common/quitsignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace mirvale {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

int g_pipe[2] = {-1, -1};
std::atomic<bool> g_taken{false};
struct sigaction g_previous[kSignalCount];

extern "C" void onQuitSignal(int number)
{
    // Only async-signal-safe calls here: one byte into the pipe, errno kept.
    const int savedErrno = errno;
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

QuitSignals::QuitSignals(QObject *parent) : QObject(parent)
{
    bool expected = false;
    // Another object holds the handlers, so this one stays not installed.
    if (!g_taken.compare_exchange_strong(expected, true))
        return;
    // Both ends are non-blocking: the handler's write never blocks, and readPipe's loop stops once
    // the pipe is empty.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_taken = false;
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readPipe);
    struct sigaction action
    {
    };
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets calls that the signal interrupts resume.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &action, &g_previous[i]);
    m_installed = true;
}

QuitSignals::~QuitSignals()
{
    if (!m_installed)
        return;
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    g_taken = false;
}

void QuitSignals::readPipe()
{
    char bytes[16];
    ssize_t n = 0;
    while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            // The byte is read back as unsigned, so numbers up to 255 come through unchanged.
            const int number = static_cast<unsigned char>(bytes[i]);
            if (m_first == 0)
                m_first = number;
            emit received(number);
        }
    }
}

} // namespace mirvale
