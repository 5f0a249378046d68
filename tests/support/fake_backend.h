#pragma once
// A backend for the screens' tests: a scripted peer that accepts one client on "/", pushes
// events to it and keeps the events it sends.

#include "scripted_peer.h"

#include <nlohmann/json.hpp>

#include <QStringList>
#include <QUrl>

class FakeBackend {
public:
    FakeBackend();

    QUrl url() const { return m_peer.url(); }
    // Waits until a client has connected to "/".
    bool waitForClient();
    void push(const std::string &event, const nlohmann::ordered_json &payload);
    // Frames that carried Socket.IO events, in arrival order, e.g. 42["abortTimer",{}].
    QStringList eventFrames();
    bool waitForEventFrames(int count);

private:
    ScriptedPeer m_peer;
};
