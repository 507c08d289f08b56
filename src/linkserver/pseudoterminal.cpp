/*
 * Manages a raw-mode pseudo-terminal pair. open() creates it, and a socket notifier on the
 * non-blocking master calls readMaster(), which emits each chunk read as received(). write() sends
 * bytes toward the slave side. open() always calls close() first, so reopening replaces the old
 * pair and its notifier. testOpenPort checks a serial device path through QSerialPort.
 */
#include "linkserver/pseudoterminal.h"

#include <QSerialPort>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace mirvale::linkserver {

PseudoTerminal::PseudoTerminal(QObject *parent) : QObject(parent) {}

PseudoTerminal::~PseudoTerminal()
{
    close();
}

bool PseudoTerminal::open(QString *error)
{
    close();
    char name[256] = {};
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        if (error)
            *error = QStringLiteral("openpty: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Raw mode keeps the slave's line discipline from echoing or translating bytes, so data passes
    // unchanged as on a serial line. If tcgetattr fails, the terminal keeps its default mode.
    termios tio{};
    if (::tcgetattr(slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    m_master = master;
    m_slave = slave;
    m_slavePath = QString::fromLocal8Bit(name);
    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PseudoTerminal::readMaster);
    return true;
}

void PseudoTerminal::close()
{
    // The notifier goes before the descriptors, so it never watches a closed master.
    delete m_notifier;
    m_notifier = nullptr;
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
    m_slave = m_master = -1;
}

bool PseudoTerminal::setExclusive(bool exclusive)
{
    return m_slave >= 0 && ::ioctl(m_slave, exclusive ? TIOCEXCL : TIOCNXCL) == 0;
}

qint64 PseudoTerminal::write(const QByteArray &bytes)
{
    if (m_master < 0)
        return -1;
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break; // a full queue drops the rest, as a serial line would
        }
        done += n;
    }
    return done;
}

void PseudoTerminal::readMaster()
{
    char buffer[4096];
    for (;;) {
        // The master is non-blocking, so this loop drains everything queued. It stops on EAGAIN,
        // on any other error, or when read returns 0.
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            emit received(QByteArray(buffer, int(n)));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return; // EAGAIN: drained
    }
}

PortTestResult testOpenPort(const QString &location, QString *error)
{
    QSerialPort port;
    port.setPortName(location);
    port.setBaudRate(115200);
    if (port.open(QIODevice::ReadWrite)) {
        port.close();
        return PortTestResult::Opened;
    }
    if (error)
        *error = port.errorString();
    // A port that another program holds answers "busy"; it exists and we may use it.
    if (port.error() == QSerialPort::PermissionError && ::access(location.toLocal8Bit().constData(), R_OK | W_OK) == 0)
        return PortTestResult::AlreadyOpen;
    return PortTestResult::Failed;
}

} // namespace mirvale::linkserver
