#pragma once
// The app's one connection to the backend: register handlers for the backend's events, send
// events, and close it for good. Connects at creation and reconnects by itself.

#include "platform/socketio/client_socket.h"
#include "platform/socketio/manager.h"

#include <QString>
#include <QUrl>

#include <memory>

class SocketService {
    // The shared connection of the URL's origin; made before the socket that lives on it.
    std::shared_ptr<sio::Manager> m_manager;

public:
    using Handler = sio::Handler;

    // The process-wide instance; the first call creates it from the configuration, which
    // must be loaded by then (ConfigNotLoadedError otherwise).
    static SocketService &instance();

    // A connection to any backend, for the process-wide one and for tests.
    SocketService(const QUrl &url, const QString &token, sio::ManagerOptions options = {});
    SocketService(const SocketService &) = delete;
    SocketService &operator=(const SocketService &) = delete;

    void on(const QString &event, Handler handler);
    void emit(const QString &event, std::shared_ptr<const sio::Json> data);
    void emit(const QString &event, sio::Json data);
    void dispose();

    // The client socket of the backend's namespace, fixed for the service's life.
    const std::shared_ptr<sio::ClientSocket> socket;

private:
    static SocketService *_internal();
    static SocketService *_instance;
};
