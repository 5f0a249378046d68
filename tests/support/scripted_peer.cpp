/*
 * Accepts WebSocket connections on loopback and keeps one Connection record per socket, indexed in
 * arrival order. Each connection gets the greeting frame on arrival and records every text frame
 * it receives. Namespace CONNECT frames are answered when answerConnect is set. The waits poll
 * these records on the event loop.
 */
#include "scripted_peer.h"

#include "wait.h"

#include <QHostAddress>
#include <QWebSocket>

ScriptedPeer::ScriptedPeer(QWebSocketServer::SslMode mode)
    : m_server(QStringLiteral("scripted peer"), mode)
{
    connect(&m_server, &QWebSocketServer::newConnection, this, &ScriptedPeer::accept);
}

ScriptedPeer::~ScriptedPeer()
{
    // Detaches the sockets' signals from this object before its members go, so no handler runs
    // against freed Connection records or a half-destroyed peer.
    for (auto &connection : m_connections)
        if (connection->socket)
            connection->socket->disconnect(this);
}

bool ScriptedPeer::listen(quint16 port)
{
    if (!m_server.listen(QHostAddress::LocalHost, port))
        return false;
    // With port 0 the system picks a free port; serverPort gives the one chosen.
    m_port = m_server.serverPort();
    return true;
}

QUrl ScriptedPeer::url(const QString &scheme, const QString &path) const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(m_port).arg(path));
}

QString ScriptedPeer::openPacket(int pingInterval, int pingTimeout)
{
    return QStringLiteral(
               R"(0{"sid":"engine-sid","upgrades":[],"pingInterval":%1,"pingTimeout":%2,"maxPayload":1000000})")
        .arg(pingInterval)
        .arg(pingTimeout);
}

void ScriptedPeer::accept()
{
    while (QWebSocket *socket = m_server.nextPendingConnection()) {
        // Parented to the peer, so the sockets go with it.
        socket->setParent(this);
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        connection->requestUrl = socket->requestUrl();
        // The record lives on the heap, so c stays valid as the vector grows.
        Connection *c = connection.get();
        const int index = count();
        m_connections.push_back(std::move(connection));
        connect(
            socket, &QWebSocket::textMessageReceived, this, [this, c, index](const QString &frame) {
                c->received << frame;
                // A namespace CONNECT, "40" or "40/nsp,": answer it with a session id.
                if (answerConnect && frame.startsWith(QLatin1String("40"))) {
                    // E.g. "40/chat,{}" gives nsp "/chat," with the comma included, and the answer
                    // 40/chat,{"sid":"socket-0"}; a plain "40" gives an empty nsp.
                    const QString nsp = frame.startsWith(QLatin1String("40/"))
                                            ? frame.mid(2, frame.indexOf(u',') - 1)
                                            : QString();
                    send(index, QStringLiteral(R"(40%1{"sid":"socket-%2"})").arg(nsp).arg(index));
                }
            });
        connect(socket, &QWebSocket::disconnected, this, [c] { c->disconnected = true; });
        if (!greeting.isEmpty())
            socket->sendTextMessage(greeting);
    }
}

void ScriptedPeer::send(int index, const QString &frame)
{
    at(index).socket->sendTextMessage(frame);
}

bool ScriptedPeer::waitForConnections(int n)
{
    return waitUntil([&] { return count() >= n; });
}

bool ScriptedPeer::waitForFrame(int index, const QString &frame)
{
    return waitUntil([&] { return count() > index && at(index).received.contains(frame); });
}

bool ScriptedPeer::waitForDisconnect(int index)
{
    return waitUntil([&] { return count() > index && at(index).disconnected; });
}
