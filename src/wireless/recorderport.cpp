/*
 * Connects a RecorderProtocol to a QSerialPort. Each read goes to protocol.receive, and flush then
 * writes the packets the protocol queued. Packets with a delay, and any queued behind them, wait
 * in m_delayed until the 20 ms timer tick writes them. The same tick advances the protocol's
 * timers and the assembly's import. A vanished device closes the port through a queued call that
 * emits portLost.
 */
#include "wireless/recorderport.h"

#include "wireless/wirelessassembly.h"

namespace mirvale {

RecorderPort::RecorderPort(RecorderProtocol &protocol, QObject *parent)
    : QObject(parent), m_protocol(protocol), m_port(this), m_timer(this)
{
    // The clock starts once here, so nowMs keeps rising across close and open and the protocol's
    // due times stay comparable.
    m_clock.start();
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &RecorderPort::tick);
    connect(&m_port, &QSerialPort::readyRead, this, &RecorderPort::readAvailable);
    connect(&m_port, &QSerialPort::errorOccurred, this, &RecorderPort::portError);
}

RecorderPort::~RecorderPort()
{
    close();
}

bool RecorderPort::open(const QString &portName, QString *error)
{
    close();
    m_port.setPortName(portName);
    m_port.setBaudRate(QSerialPort::Baud115200);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    m_port.setReadBufferSize(4096);
    if (!m_port.open(QIODevice::ReadWrite)) {
        m_error = portName + QStringLiteral(": ") + m_port.errorString();
        if (error)
            *error = m_error;
        return false;
    }
    m_timer.start();
    return true;
}

void RecorderPort::close()
{
    m_timer.stop();
    // Packets still waiting are dropped and never sent on a later open.
    m_delayed.clear();
    if (m_port.isOpen())
        m_port.close();
}

void RecorderPort::readAvailable()
{
    const QByteArray bytes = m_port.readAll();
    if (bytes.isEmpty())
        return;
    m_read += bytes.size();
    // The protocol gets each read whole, and flush follows at once so answers leave within the
    // same event.
    m_protocol.receive(bytes, nowMs());
    flush();
    emit dataArrived(bytes.size());
}

void RecorderPort::portError(QSerialPort::SerialPortError error)
{
    // Read and write errors of a port that is still there are left to the protocol's retries;
    // a device that is gone cannot come back on this descriptor.
    if (error != QSerialPort::ResourceError && error != QSerialPort::DeviceNotFoundError)
        return;
    if (!m_port.isOpen())
        return;
    m_error = m_port.portName() + QStringLiteral(": ") + m_port.errorString();
    // Closing from inside the port's own notification is deferred to keep it safe.
    QMetaObject::invokeMethod(
        this,
        [this, why = m_error] {
            close();
            emit portLost(why);
        },
        Qt::QueuedConnection);
}

void RecorderPort::flush()
{
    qint64 due = nowMs();
    for (OutgoingPacket &packet : m_protocol.takeOutgoing()) {
        // Once any packet waits, later ones queue behind it even with no delay, keeping the order.
        // Delays add up: delays 0, 40, 0 write the first now and make the second and third due at
        // now + 40, in that order.
        if (packet.delayMs > 0 || !m_delayed.empty()) {
            due += packet.delayMs;
            m_delayed.push_back({due, std::move(packet.bytes)});
            continue;
        }
        // With the port closed, packets due at once are discarded.
        if (!m_port.isOpen())
            continue;
        const qint64 n = m_port.write(packet.bytes);
        // A short write records the error and is left out of m_written.
        if (n != packet.bytes.size())
            m_error = m_port.errorString();
        else
            m_written += n;
    }
}

void RecorderPort::tick()
{
    const qint64 now = nowMs();
    // Every due packet goes out in queue order; a failed write still removes its packet.
    while (!m_delayed.empty() && m_delayed.front().dueMs <= now) {
        if (m_port.isOpen() && m_port.write(m_delayed.front().bytes) == m_delayed.front().bytes.size())
            m_written += m_delayed.front().bytes.size();
        m_delayed.pop_front();
    }
    m_protocol.advance(now);
    if (m_assembly) {
        // importPending is read before advance so that an import finishing within this tick can be
        // detected.
        const bool importing = m_assembly->importPending();
        m_assembly->advance(now);
        // After the import of a stored measurement the link waits for the recorder again.
        if (importing && !m_assembly->importPending() && m_protocol.mode() == ReceptionMode::Idle)
            m_protocol.setMode(ReceptionMode::Waiting);
    }
    flush();
}

} // namespace mirvale
