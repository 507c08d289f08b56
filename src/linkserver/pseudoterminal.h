#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace mirvale::linkserver {

// A pseudo-terminal pair in raw mode. Programs open the slave side by its path like any serial
// port; this object holds the master side (and keeps one slave descriptor open, so that the
// pair survives programs opening and closing the port).
class PseudoTerminal : public QObject
{
    Q_OBJECT
public:
    explicit PseudoTerminal(QObject *parent = nullptr);
    ~PseudoTerminal() override;

    bool open(QString *error = nullptr);
    void close();
    bool isOpen() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }
    // Further opens of the slave fail as "busy" (as for a port another program holds).
    bool setExclusive(bool exclusive);
    // Bytes for the program on the slave side.
    qint64 write(const QByteArray &bytes);

signals:
    // Bytes the program on the slave side wrote.
    void received(const QByteArray &bytes);

private:
    void readMaster();

    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QSocketNotifier *m_notifier = nullptr;
};

// Opening a port the way the link server checks a fresh port: 115200 baud, then closed again.
enum class PortTestResult { Opened, AlreadyOpen, Failed };
PortTestResult testOpenPort(const QString &location, QString *error = nullptr);

} // namespace mirvale::linkserver
