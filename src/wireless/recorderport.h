#pragma once

#include "wireless/recorderprotocol.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QTimer>
#include <deque>

namespace mirvale {

class WirelessAssembly;

// Binds the recorder protocol to a serial port: bytes that arrive are handed to the protocol,
// its answers are written (the pauses it asks for kept by a timer), and its timers and the
// assembly's import are advanced on a monotonic clock.
class RecorderPort : public QObject
{
    Q_OBJECT

public:
    static constexpr int kTickMs = 20;

    explicit RecorderPort(RecorderProtocol &protocol, QObject *parent = nullptr);
    ~RecorderPort() override;

    void setAssembly(WirelessAssembly *assembly) { m_assembly = assembly; }

    // Opens the port at 115200 baud, 8 data bits, no parity, one stop bit, no flow control.
    bool open(const QString &portName, QString *error = nullptr);
    void close();
    bool isOpen() const { return m_port.isOpen(); }

    // Milliseconds on the monotonic clock that the protocol runs on.
    qint64 nowMs() const { return m_clock.elapsed(); }
    // Writes what the protocol has queued (called after every hand-over to the protocol).
    void flush();

    QString lastError() const { return m_error; }
    qint64 bytesWritten() const { return m_written; }
    qint64 bytesRead() const { return m_read; }
    QString portName() const { return m_port.portName(); }

signals:
    // Bytes arrived from the port (already handed to the protocol).
    void dataArrived(qint64 count);
    // The device went away or stopped working (an adapter pulled, the far end closed); the port
    // is closed. What the protocol gathered stays with it.
    void portLost(const QString &why);

private:
    void readAvailable();
    void tick();
    void portError(QSerialPort::SerialPortError error);

    RecorderProtocol &m_protocol;
    WirelessAssembly *m_assembly = nullptr;
    QSerialPort m_port;
    QTimer m_timer;
    QElapsedTimer m_clock;
    struct Delayed
    {
        qint64 dueMs;
        QByteArray bytes;
    };
    std::deque<Delayed> m_delayed;
    QString m_error;
    qint64 m_written = 0;
    qint64 m_read = 0;
};

} // namespace mirvale
