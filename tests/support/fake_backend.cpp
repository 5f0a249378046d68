/*
 * Wraps a ScriptedPeer that listens on a free loopback port from construction on. push sends to
 * the newest connection, and eventFrames reads what that same connection received.
 */
#include "fake_backend.h"

#include "wait.h"

FakeBackend::FakeBackend()
{
    if (!m_peer.listen())
        qFatal("fake backend cannot listen");
}

bool FakeBackend::waitForClient()
{
    // The client's first frame "40" is the CONNECT to the default namespace, awaited on connection
    // 0.
    return m_peer.waitForConnections(1) && m_peer.waitForFrame(0, QStringLiteral("40"));
}

void FakeBackend::push(const std::string &event, const nlohmann::ordered_json &payload)
{
    const nlohmann::ordered_json frame = nlohmann::ordered_json::array({event, payload});
    m_peer.send(m_peer.count() - 1, QStringLiteral("42") + QString::fromStdString(frame.dump()));
}

QStringList FakeBackend::eventFrames()
{
    if (m_peer.count() == 0)
        return {};
    QStringList frames = m_peer.at(m_peer.count() - 1).received;
    frames.removeIf([](const QString &frame) { return !frame.startsWith(QLatin1String("42")); });
    return frames;
}

bool FakeBackend::waitForEventFrames(int count)
{
    return waitUntil([&] { return eventFrames().size() >= count; });
}
