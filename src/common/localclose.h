#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace mirvale {

// Close requests between the two programs. A program that others may ask to close listens on
// a local socket named after its window title; a peer that can connect has found it running,
// and the line "close" asks it to close.

// True when a program listens under `name`.
bool localServerListening(const QString &name, int timeoutMs = 50);
// Connects `times` times and sends the line "close" each time; false when no program answered
// the first connection.
bool sendLocalCloseRequest(const QString &name, int times = 1);

// The listening side: emits closeRequested() for every line "close" received; other lines and
// peers that send nothing are dropped. Lines are limited to a few bytes, so a peer cannot make
// the program buffer without bound.
class CloseRequestListener : public QObject
{
    Q_OBJECT
public:
    explicit CloseRequestListener(QObject *parent = nullptr);
    ~CloseRequestListener() override;

    // Starts listening. A socket file left by a program that died is removed first, so call
    // this only while holding the program's single-instance lock for the same name.
    bool listen(const QString &name);
    void stop();
    bool isListening() const;
    QString errorString() const { return m_error; }

signals:
    void closeRequested();

private:
    void acceptConnections();

    QLocalServer *m_server = nullptr;
    QString m_error;
};

} // namespace mirvale
