/*
 * Drives one WebSocket through the Engine.IO handshake and keeps it alive. open() starts the
 * socket and the connect timer; onText() takes the server's open packet first, then answers pings
 * and forwards messages. Every socket error, timer expiry or close packet funnels into fail().
 * fail() and close() both set m_ended, so whichever runs first wins and later frames, timers and
 * calls are ignored; only fail() reports onClose.
 */
#include "platform/socketio/engine_connection.h"

#include "platform/guard.h"
#include "platform/socketio/packet_codec.h"

#include <QWebSocket>

namespace sio {

EngineConnection::EngineConnection(QUrl url, platform::Clock &clock,
                                   std::chrono::milliseconds connectTimeout, Callbacks callbacks,
                                   QObject *parent)
    : QObject(parent), m_url(std::move(url)), m_clock(clock), m_connectTimeout(connectTimeout),
      m_callbacks(std::move(callbacks)), m_connectTimer(clock.createTimer()),
      m_heartbeatTimer(clock.createTimer())
{
    // Either timer running out ends the connection as a loss, so the owner hears onClose(wasOpen)
    // and can try again.
    m_connectTimer->onTimeout = [this] { fail(); };
    m_heartbeatTimer->onTimeout = [this] { fail(); };
}

EngineConnection::~EngineConnection()
{
    if (!m_socket)
        return;
    m_socket->disconnect(this);
    // After close() left a handshake running, the socket is detached from this object and deletes
    // itself once it disconnects; in every other case it is aborted and deleted here, so no frame
    // or signal outlives the connection.
    if (m_closing && m_socket->state() != QAbstractSocket::UnconnectedState) {
        // A closing socket outlives its connection until its close handshake is done.
        m_socket->setParent(nullptr);
        connect(m_socket, &QWebSocket::disconnected, m_socket, &QObject::deleteLater);
    } else {
        m_socket->abort();
        delete m_socket;
    }
}

void EngineConnection::open()
{
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    connect(m_socket, &QWebSocket::textMessageReceived, this,
            platform::guard([this](const QString &frame) { onText(frame); }));
    // Binary frames would carry attachments, which this client does not take.
    connect(m_socket, &QWebSocket::binaryMessageReceived, this,
            platform::guard([this](const QByteArray &) { fail(); }));
    // A disconnect counts as a loss; close() detaches these connections first, so an orderly close
    // never comes back through fail().
    connect(m_socket, &QWebSocket::disconnected, this, platform::guard([this] { fail(); }));
    connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            platform::guard([this](QAbstractSocket::SocketError) { fail(); }));
    connect(m_socket, &QWebSocket::sslErrors, this,
            platform::guard([this](const QList<QSslError> &) { fail(); }));
    // The connect timer covers the whole way to the server's open packet, not just the WebSocket
    // connect; onText stops it when that packet arrives.
    m_connectTimer->start(m_connectTimeout, false);
    m_socket->open(m_url);
}

void EngineConnection::onText(const QString &frame)
{
    if (m_ended)
        return;
    // Any frame resets the heartbeat watch once open, so a server that keeps sending is never
    // dropped between pings.
    if (m_open)
        restartHeartbeat();
    const QByteArray utf8 = frame.toUtf8();
    const std::string_view text(utf8.constData(), static_cast<size_t>(utf8.size()));
    const auto packet = decodeEnginePacket(text);
    if (!packet)
        return fail();

    if (!m_open) {
        // The server speaks first, with its open packet.
        const auto info =
            packet->type == EnginePacketType::Open ? decodeOpenInfo(packet->data) : std::nullopt;
        if (!info)
            return fail();
        m_open = true;
        m_connectTimer->stop();
        // The server pings every pingInterval and allows pingTimeout for the answer, so silence
        // longer than their sum is a loss: for example 25000 and 20000 give 45000 ms.
        m_heartbeat = std::chrono::milliseconds(info->pingInterval + info->pingTimeout);
        restartHeartbeat();
        if (m_callbacks.onOpen)
            m_callbacks.onOpen();
        return;
    }

    switch (packet->type) {
    case EnginePacketType::Ping:
        // The pong echoes the ping's data.
        m_socket->sendTextMessage(
            QString::fromStdString(encodeEnginePacket(EnginePacketType::Pong, packet->data)));
        break;
    case EnginePacketType::Message:
        if (m_callbacks.onMessage)
            m_callbacks.onMessage(packet->data);
        break;
    // A close packet from the server is treated as a loss, so reconnection follows.
    case EnginePacketType::Close:
        fail();
        break;
    case EnginePacketType::Open:
    case EnginePacketType::Pong:
    case EnginePacketType::Upgrade:
    case EnginePacketType::Noop:
        break;
    }
}

void EngineConnection::restartHeartbeat()
{
    m_heartbeatTimer->start(m_heartbeat, false);
}

void EngineConnection::sendMessage(const std::string &frame)
{
    // Frames before the open packet or after the end are dropped here without notice; any
    // buffering is the caller's.
    if (!m_open || m_ended)
        return;
    m_socket->sendTextMessage(
        QString::fromUtf8(frame.data(), static_cast<qsizetype>(frame.size())));
    // Out now rather than on the loop's next pass: one less wait on every request.
    m_socket->flush();
}

void EngineConnection::fail()
{
    if (m_ended)
        return;
    m_ended = true;
    m_connectTimer->stop();
    m_heartbeatTimer->stop();
    // Read before m_open is cleared, so the callback can tell a lost connection from a failed
    // attempt.
    const bool wasOpen = m_open;
    m_open = false;
    if (m_socket) {
        // Detached before abort, so the signals abort raises do not reach this object.
        m_socket->disconnect(this);
        m_socket->abort();
    }
    if (m_callbacks.onClose)
        m_callbacks.onClose(wasOpen);
}

void EngineConnection::close()
{
    if (m_ended)
        return;
    m_ended = true;
    m_open = false;
    m_connectTimer->stop();
    m_heartbeatTimer->stop();
    if (m_socket) {
        m_socket->disconnect(this);
        // Records whether a close handshake still has to run, which decides in the destructor
        // whether the socket is kept until it disconnects.
        m_closing = m_socket->state() != QAbstractSocket::UnconnectedState;
        m_socket->close();
        m_socket->flush();
    }
}

} // namespace sio
