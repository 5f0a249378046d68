#pragma once
// Engine.IO (revision 4) and Socket.IO (revision 5) packets as they travel in WebSocket text
// frames, and nothing else: no sockets here.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sio {

using Json = nlohmann::ordered_json;

enum class EnginePacketType {
    Open = 0,
    Close = 1,
    Ping = 2,
    Pong = 3,
    Message = 4,
    Upgrade = 5,
    Noop = 6
};

struct EnginePacket {
    EnginePacketType type;
    std::string data;
};

// A text frame as an Engine.IO packet; nullopt for an empty frame or an unknown type.
std::optional<EnginePacket> decodeEnginePacket(std::string_view frame);
std::string encodeEnginePacket(EnginePacketType type, std::string_view data = {});

// What the open packet tells the client.
struct OpenInfo {
    std::string sid;
    std::int64_t pingInterval = 0;
    std::int64_t pingTimeout = 0;
};
std::optional<OpenInfo> decodeOpenInfo(std::string_view data);

enum class PacketType {
    Connect = 0,
    Disconnect = 1,
    Event = 2,
    Ack = 3,
    ConnectError = 4,
    BinaryEvent = 5,
    BinaryAck = 6,
};

struct Packet {
    PacketType type = PacketType::Event;
    std::string nsp = "/";
    std::optional<std::int64_t> id;
    std::optional<Json> data;

    friend bool operator==(const Packet &, const Packet &) = default;
};

// The Socket.IO packet inside an Engine.IO message; nullopt when it cannot be decoded:
// invalid JSON or JSON nested more than 128 levels deep, an unknown or binary type, or data
// that does not fit the type (an EVENT must carry a non-empty array whose first element is
// the event's name).
std::optional<Packet> decodePacket(std::string_view text);
// The packet as the text of an Engine.IO message (without the leading "4"). The JSON is
// compact, keeps key order and is UTF-8.
std::string encodePacket(const Packet &packet);

// The Engine.IO frame for an EVENT: 42["name",payload] on "/".
std::string encodeEventFrame(std::string_view nsp, std::string_view event, const Json &payload);

// Event names that the protocol keeps for the client's own use.
bool isReservedEventName(std::string_view name);

} // namespace sio
