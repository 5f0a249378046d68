#pragma once
// One Socket.IO namespace on a shared connection: CONNECT, handlers by event name, and the
// send and receive buffers that carry events across reconnections.

#include "platform/socketio/packet_codec.h"

#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sio {

class Manager;

// What a handler receives: null without arguments, the argument itself when there is one,
// and a list of them when there are more. When the sender asked for an acknowledgement the
// value is always the list, and `reply` stands for its last element, the reply function.
struct HandlerArgument {
    Json value;
    std::function<void(Json args)> reply;
};

using Handler = std::function<void(const HandlerArgument &)>;

class ClientSocket : public std::enable_shared_from_this<ClientSocket> {
public:
    ClientSocket(Manager &manager, std::string nsp);

    const std::string &nsp() const { return m_nsp; }
    bool connected() const { return m_connected; }

    // Handlers run in the order of registration. "connect" and "disconnect" are this
    // socket's own events.
    void on(const std::string &event, Handler handler);
    // The payload is encoded when it goes out, so a buffered event carries its content of
    // that moment.
    void emit(const std::string &event, std::shared_ptr<const Json> payload);
    void dispose();

private:
    friend class Manager;
    struct Incoming {
        std::string name;
        Json args;
        std::optional<std::int64_t> id;
    };

    void onEngineOpen();
    void onPacket(Packet &&packet);
    void onEngineClose(bool wasOpen);
    void onConnect(const Json &data);
    void dispatch(Incoming &&event);
    void fire(const std::string &event, const HandlerArgument &argument);
    void closeForGood();

    Manager &m_manager;
    std::string m_nsp;
    std::map<std::string, std::vector<Handler>> m_handlers;
    std::deque<std::pair<std::string, std::shared_ptr<const Json>>> m_sendBuffer;
    std::deque<Incoming> m_receiveBuffer;
    std::optional<std::string> m_pid;
    std::optional<std::string> m_lastOffset;
    bool m_connected = false;
    bool m_closed = false;
};

} // namespace sio
