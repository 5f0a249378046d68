/*
 * Turns WebSocket text into Engine.IO and Socket.IO packets and back with string work only. An
 * Engine.IO frame is one type digit and its data; a Socket.IO packet adds an optional namespace up
 * to a comma, an optional numeric ack id and optional JSON. decodePacket reads those parts in that
 * order and then checks the data against the type, so each packet it returns has the shape its
 * type asks for; JSON goes through parseData, which caps nesting.
 */
#include "platform/socketio/packet_codec.h"

#include <charconv>

namespace sio {
namespace {

std::string dump(const Json &json)
{
    // Compact output (indent -1), no ASCII escaping, and invalid UTF-8 in strings replaced instead
    // of throwing.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Arrays and objects nested deeper than this are refused: copying a value recurses once per
// level, and a frame of a few hundred kilobytes of brackets would otherwise overflow the
// stack. No packet of this app comes near it.
constexpr int maxNesting = 128;

// JSON text as a value; discarded when it is invalid or nested too deep.
Json parseData(std::string_view text)
{
    bool tooDeep = false;
    // The last argument false makes parse return a discarded value on invalid JSON instead of
    // throwing; the callback keeps every element and only records depth.
    Json data = Json::parse(
        text,
        [&tooDeep](int depth, Json::parse_event_t event, Json &) {
            // depth counts the arrays and objects already open around this one.
            const bool opens = event == Json::parse_event_t::array_start ||
                               event == Json::parse_event_t::object_start;
            // With maxNesting 128, an array or object opening inside 128 open ones, the 129th
            // level, sets tooDeep; the parse still runs to the end before the result is dropped.
            if (opens && depth >= maxNesting)
                tooDeep = true;
            return true;
        },
        false);
    return tooDeep ? Json(Json::value_t::discarded) : data;
}

} // namespace

std::optional<EnginePacket> decodeEnginePacket(std::string_view frame)
{
    // Only 0 to 6 pass, the range of EnginePacketType, so the cast below always gives a named
    // value.
    if (frame.empty() || frame[0] < '0' || frame[0] > '6')
        return std::nullopt;
    return EnginePacket{static_cast<EnginePacketType>(frame[0] - '0'),
                        std::string(frame.substr(1))};
}

std::string encodeEnginePacket(EnginePacketType type, std::string_view data)
{
    std::string out;
    out.reserve(1 + data.size());
    out += static_cast<char>('0' + static_cast<int>(type));
    out += data;
    return out;
}

std::optional<OpenInfo> decodeOpenInfo(std::string_view data)
{
    // A non-throwing parse: invalid JSON gives a discarded value, which is not an object.
    const Json json = Json::parse(data, nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    const auto sid = json.find("sid");
    const auto interval = json.find("pingInterval");
    const auto timeout = json.find("pingTimeout");
    // is_number_unsigned refuses negative and fractional numbers.
    if (sid == json.end() || !sid->is_string() || interval == json.end() ||
        !interval->is_number_unsigned() || timeout == json.end() || !timeout->is_number_unsigned())
        return std::nullopt;
    // Limits keep the heartbeat's sum far from overflowing; a day is more than any server asks.
    constexpr std::uint64_t limit = 24ull * 60 * 60 * 1000;
    const auto i = interval->get<std::uint64_t>();
    const auto t = timeout->get<std::uint64_t>();
    if (i > limit || t > limit)
        return std::nullopt;
    // Both values are at most a day in milliseconds, so the casts fit and their sum in the
    // heartbeat cannot overflow.
    return OpenInfo{sid->get<std::string>(), static_cast<std::int64_t>(i),
                    static_cast<std::int64_t>(t)};
}

bool isReservedEventName(std::string_view name)
{
    return name == "connect" || name == "connect_error" || name == "disconnect" ||
           name == "disconnecting" || name == "newListener" || name == "removeListener";
}

std::optional<Packet> decodePacket(std::string_view text)
{
    if (text.empty() || !isDigit(text[0]) || text[0] > '6')
        return std::nullopt;
    Packet packet;
    packet.type = static_cast<PacketType>(text[0] - '0');
    // Binary packets need attachments in binary frames, which this client does not take.
    if (packet.type == PacketType::BinaryEvent || packet.type == PacketType::BinaryAck)
        return std::nullopt;
    size_t i = 1;

    // The namespace runs from '/' to the first comma, or to the end without one: "0/chat" gives
    // nsp "/chat" and nothing more.
    if (i < text.size() && text[i] == '/') {
        const size_t comma = text.find(',', i);
        const size_t end = comma == std::string_view::npos ? text.size() : comma;
        packet.nsp = std::string(text.substr(i, end - i));
        i = comma == std::string_view::npos ? text.size() : comma + 1;
    }

    const size_t idStart = i;
    // Digits right after the type or the namespace comma are the ack id: 312["x"] gives an ACK
    // with id 12 and data ["x"].
    while (i < text.size() && isDigit(text[i]))
        ++i;
    if (i > idStart) {
        std::int64_t id = 0;
        const auto [ptr, ec] = std::from_chars(text.data() + idStart, text.data() + i, id);
        // An id too large for int64 makes from_chars fail, and the packet is refused.
        if (ec != std::errc() || ptr != text.data() + i)
            return std::nullopt;
        packet.id = id;
    }

    // Everything after the id must be one JSON value; anything trailing makes it invalid.
    if (i < text.size()) {
        Json data = parseData(text.substr(i));
        if (data.is_discarded())
            return std::nullopt;
        packet.data = std::move(data);
    }

    const auto &data = packet.data;
    // CONNECT needs an object, DISCONNECT no data, CONNECT_ERROR an object or a string, ACK an
    // array and an id.
    switch (packet.type) {
    case PacketType::Connect:
        if (!data || !data->is_object())
            return std::nullopt;
        break;
    case PacketType::Disconnect:
        if (data)
            return std::nullopt;
        break;
    case PacketType::ConnectError:
        if (!data || !(data->is_object() || data->is_string()))
            return std::nullopt;
        break;
    case PacketType::Event:
        if (!data || !data->is_array() || data->empty() || !(*data)[0].is_string() ||
            isReservedEventName((*data)[0].get_ref<const std::string &>()))
            return std::nullopt;
        break;
    case PacketType::Ack:
        if (!data || !data->is_array() || !packet.id)
            return std::nullopt;
        break;
    // Binary types were refused earlier; this catches any other value.
    default:
        return std::nullopt;
    }
    return packet;
}

std::string encodePacket(const Packet &packet)
{
    std::string out(1, static_cast<char>('0' + static_cast<int>(packet.type)));
    // The default namespace is left out; any other gets a comma after it, so a CONNECT on "/chat"
    // without data gives "0/chat,".
    if (packet.nsp != "/") {
        out += packet.nsp;
        out += ',';
    }
    if (packet.id)
        out += std::to_string(*packet.id);
    if (packet.data)
        out += dump(*packet.data);
    return out;
}

std::string encodeEventFrame(std::string_view nsp, std::string_view event, const Json &payload)
{
    // The Engine.IO message type and the Socket.IO event type are written in front, so the result
    // goes to sendFrame whole: nsp "/chat", event "msg" and payload {"a":1} give
    // 42/chat,["msg",{"a":1}].
    std::string out = "42";
    if (nsp != "/") {
        out += nsp;
        out += ',';
    }
    out += '[';
    // Dumped as a JSON string, so quotes and control characters in the name get escaped.
    out += dump(Json(std::string(event)));
    out += ',';
    out += dump(payload);
    out += ']';
    return out;
}

} // namespace sio
