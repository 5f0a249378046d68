#pragma once
// One Engine.IO connection over one WebSocket: the open packet, pongs for pings, the
// heartbeat watch and the connect time-out. Socket.IO packets pass through as text.

#include "platform/clock.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QWebSocket;

namespace sio {

class EngineConnection : public QObject {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> onOpen;
        // The data of an Engine.IO message: one Socket.IO packet.
        std::function<void(std::string_view)> onMessage;
        // The connection ended by itself; wasOpen tells whether its open packet had come.
        std::function<void(bool wasOpen)> onClose;
    };

    EngineConnection(QUrl url, platform::Clock &clock, std::chrono::milliseconds connectTimeout,
                     Callbacks callbacks, QObject *parent = nullptr);
    ~EngineConnection() override;

    void open();
    bool isOpen() const { return m_open; }
    // Hands one Engine.IO message frame ("4" and a Socket.IO packet) to the WebSocket, behind
    // any frame not yet written.
    void sendMessage(const std::string &frame);
    // Ends the connection as a loss: unwritten frames are dropped, onClose runs.
    void fail();
    // Ends the connection for good: frames already handed over are written first. No
    // callback runs afterwards.
    void close();

private:
    void onText(const QString &frame);
    void restartHeartbeat();

    QUrl m_url;
    platform::Clock &m_clock;
    std::chrono::milliseconds m_connectTimeout;
    Callbacks m_callbacks;
    QWebSocket *m_socket = nullptr;
    std::unique_ptr<platform::Timer> m_connectTimer;
    std::unique_ptr<platform::Timer> m_heartbeatTimer;
    std::chrono::milliseconds m_heartbeat{0};
    bool m_open = false;
    bool m_ended = false;
    bool m_closing = false;
};

} // namespace sio
