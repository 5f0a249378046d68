#include "platform/socketio/client_socket.h"

#include "platform/guard.h"
#include "platform/socketio/engine_connection.h"
#include "platform/socketio/manager.h"

namespace sio {

ClientSocket::ClientSocket(Manager &manager, std::string nsp)
    : m_manager(manager), m_nsp(std::move(nsp))
{
}

void ClientSocket::on(const std::string &event, Handler handler)
{
    if (m_closed)
        return;
    m_handlers[event].push_back(std::move(handler));
}

void ClientSocket::emit(const std::string &event, std::shared_ptr<const Json> payload)
{
    if (!m_connected) {
        m_sendBuffer.emplace_back(event, std::move(payload));
        return;
    }
    m_manager.sendFrame(encodeEventFrame(m_nsp, event, *payload));
}

void ClientSocket::onEngineOpen()
{
    if (m_closed)
        return;
    Packet connect{PacketType::Connect, m_nsp, std::nullopt, std::nullopt};
    // With a session to recover, the server may replay what this socket missed.
    if (m_pid) {
        Json data = Json::object();
        data["pid"] = *m_pid;
        if (m_lastOffset)
            data["offset"] = *m_lastOffset;
        connect.data = std::move(data);
    }
    m_manager.send(connect);
}

void ClientSocket::onPacket(Packet &&packet)
{
    if (m_closed)
        return;
    switch (packet.type) {
    case PacketType::Connect:
        onConnect(*packet.data);
        break;
    case PacketType::Event: {
        Json args = std::move(*packet.data);
        std::string name = args[0].get<std::string>();
        args.erase(args.begin());
        Incoming event{std::move(name), std::move(args), packet.id};
        if (m_connected)
            dispatch(std::move(event));
        else
            m_receiveBuffer.push_back(std::move(event));
        break;
    }
    case PacketType::Disconnect: {
        const bool wasConnected = m_connected;
        m_connected = false;
        closeForGood();
        if (wasConnected)
            fire("disconnect", {});
        m_handlers.clear();
        m_manager.socketClosed(this, false);
        break;
    }
    case PacketType::ConnectError:
        m_connected = false;
        closeForGood();
        m_handlers.clear();
        m_manager.socketClosed(this, false);
        break;
    default:
        // Acknowledgements: this client never asks for any.
        break;
    }
}

void ClientSocket::onConnect(const Json &data)
{
    // A second answer on the same connection changes nothing.
    if (m_connected)
        return;
    const auto sid = data.find("sid");
    if (sid == data.end() || !sid->is_string()) {
        // A CONNECT answer without a session id is no answer this client understands.
        m_manager.m_engine->fail();
        return;
    }
    if (const auto pid = data.find("pid"); pid != data.end() && pid->is_string())
        m_pid = pid->get<std::string>();
    m_connected = true;

    while (!m_receiveBuffer.empty() && m_connected) {
        Incoming event = std::move(m_receiveBuffer.front());
        m_receiveBuffer.pop_front();
        dispatch(std::move(event));
    }
    while (!m_sendBuffer.empty() && m_connected) {
        auto [event, payload] = std::move(m_sendBuffer.front());
        m_sendBuffer.pop_front();
        m_manager.sendFrame(encodeEventFrame(m_nsp, event, *payload));
    }
    if (m_connected)
        fire("connect", {});
}

void ClientSocket::dispatch(Incoming &&event)
{
    Json args = std::move(event.args);
    // A server that keeps a session appends the event's offset as a last string argument;
    // it is the protocol's, not the event's. Events that ask for an acknowledgement are not
    // kept for replay and carry no offset.
    if (m_pid && !event.id && !args.empty() && args.back().is_string()) {
        m_lastOffset = args.back().get<std::string>();
        args.erase(args.end() - 1);
    }
    HandlerArgument argument;
    if (event.id) {
        argument.value = std::move(args);
        const auto self = weak_from_this();
        argument.reply = [self, id = *event.id](Json replyArgs) {
            auto socket = self.lock();
            if (!socket || !socket->m_connected)
                return;
            if (!replyArgs.is_array())
                replyArgs = Json::array({std::move(replyArgs)});
            socket->m_manager.send(
                Packet{PacketType::Ack, socket->m_nsp, id, std::move(replyArgs)});
        };
    } else if (args.empty()) {
        argument.value = nullptr;
    } else if (args.size() == 1) {
        argument.value = std::move(args[0]);
    } else {
        argument.value = std::move(args);
    }
    fire(event.name, argument);
}

void ClientSocket::fire(const std::string &event, const HandlerArgument &argument)
{
    const auto it = m_handlers.find(event);
    if (it == m_handlers.end())
        return;
    // A handler may register further handlers; they run from the next event on.
    const std::vector<Handler> handlers = it->second;
    // A failing handler ends this one event's dispatch; the connection goes on.
    platform::guarded([&] {
        for (const Handler &handler : handlers)
            handler(argument);
    });
}

void ClientSocket::onEngineClose(bool wasOpen)
{
    if (m_closed)
        return;
    m_connected = false;
    if (wasOpen)
        fire("disconnect", {});
}

void ClientSocket::closeForGood()
{
    m_closed = true;
}

void ClientSocket::dispose()
{
    if (m_closed)
        return;
    const bool wasConnected = m_connected;
    if (wasConnected)
        m_manager.send(Packet{PacketType::Disconnect, m_nsp, std::nullopt, std::nullopt});
    m_connected = false;
    closeForGood();
    m_manager.socketClosed(this, false);
    if (wasConnected)
        fire("disconnect", {});
    m_handlers.clear();
}

} // namespace sio
