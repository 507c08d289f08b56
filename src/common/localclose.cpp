/*
 * Lets a program learn whether another one listens on a named local socket and ask it to close,
 * and lets a program listen for such requests. The free functions are the client side: they
 * connect briefly, and sendLocalCloseRequest writes one "close" line per connection.
 * CloseRequestListener owns a QLocalServer between listen() and stop(). It keeps each accepted
 * socket until its peer disconnects and emits closeRequested() from the event loop for each close
 * line.
 */
#include "common/localclose.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace mirvale {

namespace {
constexpr qint64 kMaxLineBytes = 64;
}

bool localServerListening(const QString &name, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    const bool connected = socket.waitForConnected(timeoutMs);
    // abort() drops the connection at once without sending anything, so the probe is never taken
    // as a request.
    socket.abort();
    return connected;
}

bool sendLocalCloseRequest(const QString &name, int times)
{
    bool any = false;
    for (int i = 0; i < times; ++i) {
        QLocalSocket socket;
        socket.connectToServer(name);
        // The first connection that fails ends the loop, so a peer gone midway stops it early;
        // times of 0 or less sends nothing and returns false, and true means at least one request
        // went out.
        if (!socket.waitForConnected(50))
            break;
        socket.write("close\n");
        socket.waitForBytesWritten(50);
        socket.disconnectFromServer();
        any = true;
    }
    return any;
}

CloseRequestListener::CloseRequestListener(QObject *parent) : QObject(parent) {}

CloseRequestListener::~CloseRequestListener()
{
    stop();
}

bool CloseRequestListener::listen(const QString &name)
{
    // A second listen() replaces the earlier server.
    stop();
    m_server = new QLocalServer(this);
    connect(m_server, &QLocalServer::newConnection, this, &CloseRequestListener::acceptConnections);
    if (m_server->listen(name))
        return true;
    // A socket file left behind by a program that ended without closing it.
    QLocalServer::removeServer(name);
    if (m_server->listen(name))
        return true;
    // Both attempts failed: the reason is kept for errorString() and the listener is left not
    // listening.
    m_error = m_server->errorString();
    delete m_server;
    m_server = nullptr;
    return false;
}

void CloseRequestListener::stop()
{
    if (!m_server)
        return;
    m_server->close();
    m_server->deleteLater(); // it may be inside one of its sockets' handlers
    m_server = nullptr;
}

bool CloseRequestListener::isListening() const
{
    return m_server && m_server->isListening();
}

void CloseRequestListener::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Each socket lives until its peer disconnects.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine(kMaxLineBytes).trimmed();
                // Queued: a receiver that closes the program may stop this listener.
                if (line == "close")
                    QMetaObject::invokeMethod(this, &CloseRequestListener::closeRequested, Qt::QueuedConnection);
            }
            // More than kMaxLineBytes left without a line end means a peer that never finishes a
            // line; the connection is cut so the buffer stays small.
            if (socket->bytesAvailable() > kMaxLineBytes)
                socket->abort();
        });
    }
}

} // namespace mirvale
