#pragma once
// The Engine.IO connection to one origin, shared by the namespaces on it, and its
// reconnection: after a loss, attempts follow 1000·2^n ms with jitter, capped at 5000 ms,
// for ever, until the last namespace closes.

#include "platform/clock.h"
#include "platform/socketio/packet_codec.h"

#include <QObject>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sio {

class ClientSocket;
class EngineConnection;

struct ManagerOptions {
    // Query parameters of the handshake, before "EIO" and "transport".
    std::vector<std::pair<QString, QString>> query;
    std::chrono::milliseconds reconnectionDelay{1000};
    std::chrono::milliseconds reconnectionDelayMax{5000};
    double randomizationFactor = 0.5;
    std::chrono::milliseconds connectTimeout{20000};
    platform::Clock *clock = nullptr;
    // Uniform in [0, 1); std::rand-free so tests can pin the jitter.
    std::function<double()> random;
};

// The WebSocket address of the handshake for a configured URL.
QUrl handshakeUrl(const QUrl &url, const std::vector<std::pair<QString, QString>> &query);
// "scheme://host:port" of a URL, with the scheme's default port filled in.
QString originOf(const QUrl &url);

class Manager : public QObject {
    Q_OBJECT
public:
    Manager(const QUrl &url, ManagerOptions options, QObject *parent = nullptr);
    ~Manager() override;

    // The shared manager of the URL's origin, made on first use.
    static std::shared_ptr<Manager> forUrl(const QUrl &url, ManagerOptions options);

    // The namespace socket, made on first use; it starts connecting at once.
    std::shared_ptr<ClientSocket> socket(const std::string &nsp);

    // Delay before reconnection attempt n (0 for the first one after a loss).
    std::chrono::milliseconds delayFor(int attempt) const;

private:
    friend class ClientSocket;
    void open();
    void send(const Packet &packet);
    // A whole Engine.IO message frame, such as one made by encodeEventFrame.
    void sendFrame(const std::string &frame);
    bool engineOpen() const;
    // A namespace closed for good; without open namespaces the connection closes too.
    void socketClosed(ClientSocket *socket, bool fail);
    void onOpen();
    void onMessage(std::string_view text);
    void onClose(bool wasOpen);
    void schedule(int attempt);

    QUrl m_handshakeUrl;
    ManagerOptions m_options;
    std::unique_ptr<EngineConnection> m_engine;
    std::unique_ptr<platform::Timer> m_reconnectTimer;
    std::map<std::string, std::weak_ptr<ClientSocket>> m_sockets;
    // The attempt that runs now; -1 for the first connection.
    int m_attempt = -1;
    bool m_closed = false;
};

} // namespace sio
