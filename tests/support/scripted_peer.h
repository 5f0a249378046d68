#pragma once
// A WebSocket server inside the test that speaks just enough Engine.IO and Socket.IO to play
// the backend, and lets the test send any frame it likes, well-formed or not.

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QWebSocketServer>

#include <memory>
#include <vector>

class QWebSocket;

class ScriptedPeer : public QObject {
    Q_OBJECT
public:
    struct Connection {
        QWebSocket *socket = nullptr;
        QUrl requestUrl;
        // Text frames from the client, in order.
        QStringList received;
        bool disconnected = false;
    };

    explicit ScriptedPeer(QWebSocketServer::SslMode mode = QWebSocketServer::NonSecureMode);
    ~ScriptedPeer() override;

    QWebSocketServer &server() { return m_server; }
    bool listen(quint16 port = 0);
    // Stops listening; the connections that exist stay.
    void stopListening() { m_server.close(); }
    quint16 port() const { return m_port; }
    // SCHEME://127.0.0.1:PORT followed by the path.
    QUrl url(const QString &scheme = QStringLiteral("http"), const QString &path = {}) const;

    // The Engine.IO open packet with the given heartbeat.
    static QString openPacket(int pingInterval = 25000, int pingTimeout = 20000);
    // Sent as the first frame of every new connection; empty: the peer stays silent.
    QString greeting = openPacket();
    // Whether a namespace CONNECT is answered with a session id.
    bool answerConnect = true;

    int count() const { return static_cast<int>(m_connections.size()); }
    Connection &at(int index) { return *m_connections.at(static_cast<size_t>(index)); }
    void send(int index, const QString &frame);

    // Waits for the n-th WebSocket (1 for the first).
    bool waitForConnections(int n);
    // Waits until the connection has received the frame.
    bool waitForFrame(int index, const QString &frame);
    // Waits until the client side of the connection has gone.
    bool waitForDisconnect(int index);

private:
    void accept();

    QWebSocketServer m_server;
    quint16 m_port = 0;
    std::vector<std::unique_ptr<Connection>> m_connections;
};
