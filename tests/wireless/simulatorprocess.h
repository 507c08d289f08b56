#pragma once

// The recorder simulator started on a fresh pseudo-terminal, and pseudo-terminals of the test's
// own that stay silent or answer garbage.

#include <QElapsedTimer>
#include <QProcess>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <memory>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace wirelesstest {

inline QString simulatorPath()
{
    return qEnvironmentVariable("MIRVALE_BINARY_DIR") + QStringLiteral("/tools/recsim/mirvale-recsim");
}

struct Simulator
{
    QProcess process;
    QString device;

    bool start(const QStringList &steps, const QStringList &options = {})
    {
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(simulatorPath(), QStringList{QStringLiteral("--pty")} + options + steps);
        if (!process.waitForStarted(5000))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (!process.canReadLine() && clock.elapsed() < 10000)
            process.waitForReadyRead(100);
        const QString line = QString::fromLocal8Bit(process.readLine()).trimmed();
        if (!line.startsWith(QLatin1String("device ")))
            return false;
        device = line.mid(7);
        return true;
    }
    // Ends the simulator at once: its side of the pseudo-terminal goes away, as when an adapter
    // is pulled.
    void pull()
    {
        process.kill();
        process.waitForFinished(3000);
    }
    ~Simulator()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
};

// A pseudo-terminal whose far end the test holds: silent, or answering every read with bytes
// that are no packet.
class FakePort
{
public:
    enum class Behaviour { Silent, Garbage };

    explicit FakePort(Behaviour behaviour) : m_behaviour(behaviour)
    {
        int slave = -1;
        char name[256] = {};
        if (::openpty(&m_master, &slave, name, nullptr, nullptr) != 0)
            return;
        termios raw{};
        ::tcgetattr(slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
        ::close(slave); // reopened by the port under test
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_device = QString::fromLocal8Bit(name);
        m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { readSome(); });
    }
    ~FakePort()
    {
        m_notifier.reset();
        if (m_master >= 0)
            ::close(m_master);
    }
    QString device() const { return m_device; }
    qint64 bytesSeen() const { return m_seen; }

private:
    void readSome()
    {
        char buffer[512];
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            return;
        m_seen += n;
        if (m_behaviour == Behaviour::Garbage) {
            // Sync bytes with impossible lengths and wrong check bytes, and plain noise.
            static const char junk[] = "\xA5\x11\x09\x01\x02\x03\xA5\x55\x80\x00\xFF\xA5\x66\x02\x01\x00\x13"
                                       "hello\x00\xA5\xEE\x02\x12";
            [[maybe_unused]] ssize_t w = ::write(m_master, junk, sizeof junk - 1);
        }
    }

    Behaviour m_behaviour;
    int m_master = -1;
    QString m_device;
    std::unique_ptr<QSocketNotifier> m_notifier;
    qint64 m_seen = 0;
};

} // namespace wirelesstest
