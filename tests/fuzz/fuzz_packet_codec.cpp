// Feeds arbitrary bytes to the Engine.IO and Socket.IO decoders, as a frame from the backend
// would arrive. Whatever decodes must encode again to something that decodes to the same.

#include "platform/socketio/packet_codec.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void socketIoPacket(std::string_view text)
{
    const auto packet = sio::decodePacket(text);
    if (!packet)
        return;
    check(!packet->nsp.empty() && packet->nsp.front() == '/');
    const std::string encoded = sio::encodePacket(*packet);
    const auto again = sio::decodePacket(encoded);
    check(again && *again == *packet);
    // Encoding is stable from the first round on.
    check(sio::encodePacket(*again) == encoded);

    // The event encoder agrees with the general one for what the app sends.
    if (packet->type == sio::PacketType::Event && !packet->id && packet->data->size() == 2) {
        const auto &data = *packet->data;
        const std::string frame =
            sio::encodeEventFrame(packet->nsp, data[0].get_ref<const std::string &>(), data[1]);
        check(frame == "4" + encoded);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);

    if (const auto engine = sio::decodeEnginePacket(input)) {
        const std::string encoded = sio::encodeEnginePacket(engine->type, engine->data);
        check(encoded == input);
        if (engine->type == sio::EnginePacketType::Message)
            socketIoPacket(engine->data);
        if (engine->type == sio::EnginePacketType::Open) {
            if (const auto info = sio::decodeOpenInfo(engine->data))
                check(info->pingInterval >= 0 && info->pingTimeout >= 0);
        }
    }
    // The packet without the frame around it, as the namespace layer sees it.
    socketIoPacket(input);
    if (const auto info = sio::decodeOpenInfo(input))
        check(info->pingInterval >= 0 && info->pingTimeout >= 0);
    return 0;
}
