#pragma once

#include "linkserver/adapterprotocol.h"
#include "linkserver/linkfiles.h"

#include <QObject>
#include <QStringList>
#include <functional>

class QSerialPort;
class QTimer;

namespace mirvale::linkserver {

class BtDatabase;

// The serial Bluetooth adapter path: probes the serial ports one per tick, from the highest
// number down and each twice, tells the adapter to scan, and reads its scan report until it
// names a matching device. The link server publishes what it reports.
class AdapterPath : public QObject
{
    Q_OBJECT
public:
    struct Timings
    {
        int probeMs = 3000;
        int pauseLongMs = 50;
        int pauseShortMs = 40;
    };
    // What the path reads of the link server each time it needs it.
    struct Inputs
    {
        std::function<QStringList()> nameFilters;
        std::function<QStringList()> excludedAddresses;
        // LinkPublished set, or dev.ini present: the probe ends.
        std::function<bool()> linkPublished;
        std::function<bool()> devIniExists;
    };

    AdapterPath(const LinkFiles &files, BtDatabase *db, Inputs inputs, Timings timings, QObject *parent = nullptr);
    ~AdapterPath() override;

    // The ports to probe; by default the machine's serial ports.
    void setPortLister(std::function<QStringList()> lister) { m_portLister = std::move(lister); }

    void start();       // starts TimerV40
    void stopProbing(); // stops TimerV40
    // Sends "SPP: disconnect" and "SPP:setScan off" when the port is open, then closes it.
    void shutdown();
    // The port closed without telling the adapter anything.
    void closePort();
    // One command frame on the adapter's port; false when the port is not open or the write fails.
    bool sendAdapterCommand(const QByteArray &command);

    bool isProbing() const;
    bool isPortOpen() const;
    QString portName() const;
    QStringList portItems() const { return m_items; }
    int candidate() const { return m_candidate; }
    bool adapterFound() const { return m_found; }
    const AdapterBuffer &buffer() const { return m_buffer; }
    QList<ListedDevice> adapterList() const { return m_list; }
    QTimer *timer() const { return TimerV40; }

    // One probe step (the timer's tick).
    void TimerV40Timer();
    // Bytes from the adapter.
    void ComPort_realTriggerAvail(qint64 available);

signals:
    void portsChanged(const QStringList &items, int current);
    // A probe opens this port.
    void probing(const QString &port);
    void listWritten(const QList<ListedDevice> &list);
    // A matching device: published by the link server.
    void deviceFound(const QString &name, const QString &address, const QString &port);
    void note(const QString &line);

private:
    void sendProbeCommands(quint64 generation);

    LinkFiles m_files;
    BtDatabase *m_db;
    Inputs m_in;
    Timings m_t;
    std::function<QStringList()> m_portLister;
    QTimer *TimerV40;
    QSerialPort *ComPort_real;
    QStringList m_items;
    QString m_port;
    int m_candidate = 0;
    bool m_repeat = false;
    int m_collecting = 0;
    bool m_found = false;
    bool m_parsing = false;
    quint64 m_generation = 0;
    AdapterBuffer m_buffer;
    QList<ListedDevice> m_list;
};

} // namespace mirvale::linkserver
