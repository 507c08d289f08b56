/*
 * Probes the serial ports for the Bluetooth adapter on a repeating timer and reads its scan
 * report. Each tick of TimerV40 closes the last port, picks the next candidate and opens it at
 * 115200 8N1. A chain of single-shot timers then sends disconnect, scan off and scan on, and the
 * bytes that arrive after scan on are collected into m_buffer and parsed. A generation counter,
 * raised by closePort, cancels any chain still waiting when the port changes. m_found ends the
 * probing once a matching device is reported.
 */
#include "linkserver/adapterpath.h"

#include "common/serialports.h"
#include "linkserver/btdatabase.h"

#include <QFileInfo>
#include <QSerialPort>
#include <QTimer>

namespace mirvale::linkserver {

AdapterPath::AdapterPath(const LinkFiles &files, BtDatabase *db, Inputs inputs, Timings timings, QObject *parent)
    : QObject(parent), m_files(files), m_db(db), m_in(std::move(inputs)), m_t(timings),
      m_portLister(&availableSerialPorts), TimerV40(new QTimer(this)), ComPort_real(new QSerialPort(this))
{
    TimerV40->setObjectName(QStringLiteral("TimerV40"));
    TimerV40->setInterval(m_t.probeMs);
    connect(TimerV40, &QTimer::timeout, this, &AdapterPath::TimerV40Timer);
    ComPort_real->setObjectName(QStringLiteral("ComPort_real"));
    // bytesAvailable is read when the signal fires, so the handler takes everything queued in one
    // read.
    connect(ComPort_real, &QSerialPort::readyRead, this,
            [this] { ComPort_realTriggerAvail(ComPort_real->bytesAvailable()); });
}

AdapterPath::~AdapterPath() = default;

void AdapterPath::start()
{
    TimerV40->start();
}

void AdapterPath::stopProbing()
{
    TimerV40->stop();
}

bool AdapterPath::isProbing() const
{
    return TimerV40->isActive();
}

bool AdapterPath::isPortOpen() const
{
    return ComPort_real->isOpen();
}

QString AdapterPath::portName() const
{
    return ComPort_real->isOpen() ? m_port : QString();
}

void AdapterPath::closePort()
{
    ++m_generation; // commands still waiting for their pause are dropped
    // Collection stops here, so bytes from a closed or reopened port are not appended until the
    // next scan on.
    m_collecting = 0;
    if (ComPort_real->isOpen())
        ComPort_real->close();
}

void AdapterPath::shutdown()
{
    TimerV40->stop();
    if (ComPort_real->isOpen()) {
        sendAdapterCommand(kCmdDisconnect);
        sendAdapterCommand(kCmdScanOff);
    }
    closePort();
}

bool AdapterPath::sendAdapterCommand(const QByteArray &command)
{
    if (!ComPort_real->isOpen())
        return false;
    const QByteArray frame = adapterFrame(command);
    // A short write counts as a failure; flush pushes the frame out at once instead of waiting for
    // the event loop.
    if (ComPort_real->write(frame) != frame.size())
        return false;
    ComPort_real->flush();
    return true;
}

void AdapterPath::TimerV40Timer()
{
    // Once the link server has published a link, the probe stops and the port is left as it is.
    if (m_in.linkPublished()) {
        TimerV40->stop();
        return;
    }
    closePort();
    // Each port is probed on two ticks in a row: the first tick on a port sets m_repeat, and the
    // second clears it without moving. With three ports the candidates run 3, 3, 2, 2, 1, 1, and
    // then 0 wraps back to 3.
    if (m_repeat && m_candidate != 0) {
        m_repeat = false;
    } else {
        --m_candidate;
        m_repeat = true;
    }
    // This check comes after closePort, so once m_found is set the next tick closes the port and
    // then stops the timer.
    if (m_found || m_in.devIniExists()) {
        TimerV40->stop();
        return;
    }

    const QStringList names = m_portLister();
    // With a database the port table is reordered by it; an empty optional keeps the previous
    // m_items and emits nothing.
    if (const auto ordered = m_db ? m_db->fillPortTable(names) : std::optional<QStringList>(names)) {
        m_items = *ordered;
        emit portsChanged(m_items, m_candidate - 1);
    }
    // A candidate of zero or below starts again at the last item.
    if (m_candidate <= 0)
        m_candidate = int(m_items.size());
    // When the list has shrunk below the candidate or is empty, the candidate is reset and this
    // tick probes nothing.
    if (m_items.size() < m_candidate || m_items.isEmpty()) {
        m_candidate = 0;
        return;
    }

    closePort();
    const QString port = m_items.at(m_candidate - 1);
    emit portsChanged(m_items, m_candidate - 1);
    // A blank name is skipped, but it still uses up this tick.
    if (port.trimmed().isEmpty())
        return;
    m_port = port;
    emit probing(port);
    ComPort_real->setPortName(port);
    ComPort_real->setBaudRate(115200);
    ComPort_real->setDataBits(QSerialPort::Data8);
    ComPort_real->setParity(QSerialPort::NoParity);
    ComPort_real->setStopBits(QSerialPort::OneStop);
    ComPort_real->setFlowControl(QSerialPort::NoFlowControl);
    // An open failure is reported through note; the tick is used up and the next tick moves on as
    // usual.
    if (!ComPort_real->open(QIODevice::ReadWrite)) {
        emit note(QStringLiteral("BDE probe: %1 not opened: %2").arg(port, ComPort_real->errorString()));
        ComPort_real->close();
        return;
    }
    m_buffer.clear();
    // The generation is captured so that a closePort before the pause ends drops the whole command
    // chain.
    const quint64 generation = m_generation;
    QTimer::singleShot(m_t.pauseLongMs, this, [this, generation] { sendProbeCommands(generation); });
}

// The rest of a probe, with the adapter's pauses between the commands: disconnect, stop the
// scan, then collect what follows the new scan.
void AdapterPath::sendProbeCommands(quint64 generation)
{
    if (generation != m_generation)
        return;
    sendAdapterCommand(kCmdDisconnect);
    QTimer::singleShot(m_t.pauseShortMs, this, [this, generation] {
        if (generation != m_generation)
            return;
        sendAdapterCommand(kCmdScanOff);
        QTimer::singleShot(m_t.pauseShortMs, this, [this, generation] {
            if (generation != m_generation)
                return;
            m_buffer.clear();
            m_collecting = 1;
            sendAdapterCommand(kCmdScanOn);
        });
    });
}

void AdapterPath::ComPort_realTriggerAvail(qint64 available)
{
    // After a device is found, further bytes are left unread.
    if (m_found || available <= 0)
        return;
    // prepareFor may clear the buffer when this read would bring it to 3000 bytes.
    if (!m_buffer.prepareFor(available)) {
        // More than the buffer holds in one go: dropped unread data would pile up in the
        // port, so it is read and thrown away.
        ComPort_real->read(available);
        emit note(QStringLiteral("BDE probe: %1 bytes at once from %2 dropped").arg(available).arg(m_port));
        return;
    }
    const QByteArray bytes = ComPort_real->read(available);
    // Bytes are only kept after scan on; the replies to disconnect and scan off are read and
    // dropped.
    if (m_collecting == 1)
        m_buffer.append(bytes);

    // m_parsing keeps the report from being parsed again while the file write or listWritten is
    // being handled. The whole buffer is parsed on each read, so a device line keeps being listed
    // until trim drops it.
    if (!m_parsing && looksLikeAdapterReport(m_buffer.data())) {
        m_parsing = true;
        const AdapterReport report = parseAdapterReport(m_buffer.data(), m_in.nameFilters(), m_in.excludedAddresses());
        m_list = report.list;
        QString error;
        if (!m_files.writeAdapterList(m_list, &error))
            emit note(QStringLiteral("BTbdeDev.ini not written: ") + error);
        emit listWritten(m_list);
        m_parsing = false;
        // A name together with an address longer than 5 characters ends the search: the adapter's
        // scan is turned off and the device is reported.
        if (!report.result.name.isEmpty() && report.result.address.size() > 5) {
            m_found = true;
            sendAdapterCommand(kCmdScanOff);
            emit deviceFound(report.result.name, report.result.address, m_port);
        }
    }
    // Trimming after the parse keeps the last 200 bytes, so a line split across two reads can
    // still be completed.
    m_buffer.trim();
}

} // namespace mirvale::linkserver
