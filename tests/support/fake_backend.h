#pragma once
// A backend on 127.0.0.1 that speaks just enough Engine.IO and Socket.IO to accept a client
// on "/", push events to it and record what it sends.

#include <nlohmann/json.hpp>

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QWebSocketServer>

#include <memory>

class QWebSocket;

class FakeBackend : public QObject {
    Q_OBJECT
public:
    explicit FakeBackend(QObject *parent = nullptr);
    ~FakeBackend() override;

    QUrl url() const;
    bool namespaceConnected() const { return m_connected; }
    // Waits until a client has connected to "/".
    bool waitForClient(int timeoutMs = 10000);
    void push(const std::string &event, const nlohmann::ordered_json &payload);
    // Sends a raw Engine.IO frame.
    void sendFrame(const QString &frame);
    // Frames that carried Socket.IO events, in arrival order, e.g. 42["abortTimer",{}].
    QStringList eventFrames() const { return m_eventFrames; }
    bool waitForEventFrames(int count, int timeoutMs = 10000);

private:
    QWebSocketServer m_server;
    QWebSocket *m_client = nullptr;
    bool m_connected = false;
    QStringList m_eventFrames;
};
