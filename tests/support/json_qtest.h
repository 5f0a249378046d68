#pragma once
// JSON values in QTest comparisons: compare their compact text, which also keeps key order
// and prints readably when it fails.

#include "platform/socketio/packet_codec.h"

#include <QString>

inline QString dumped(const sio::Json &json)
{
    return QString::fromStdString(json.dump());
}
