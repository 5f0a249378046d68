#include "fake_backend.h"

#include <QTest>
#include <QWebSocket>

FakeBackend::FakeBackend(QObject *parent)
    : QObject(parent), m_server(QStringLiteral("fake-backend"), QWebSocketServer::NonSecureMode)
{
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("fake backend cannot listen");
    connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
        QWebSocket *socket = m_server.nextPendingConnection();
        socket->setParent(this);
        m_client = socket;
        m_connected = false;
        connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &frame) {
            if (frame == QLatin1String("40")) {
                socket->sendTextMessage(QStringLiteral("40{\"sid\":\"fake\"}"));
                m_connected = true;
            } else if (frame.startsWith(QLatin1String("42"))) {
                m_eventFrames.append(frame);
            }
        });
        socket->sendTextMessage(
            QStringLiteral("0{\"sid\":\"engine\",\"upgrades\":[],\"pingInterval\":25000,\"pingTimeout\":20000,\"maxPayload\":1000000}"));
    });
}

FakeBackend::~FakeBackend() = default;

QUrl FakeBackend::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

bool FakeBackend::waitForClient(int timeoutMs)
{
    return QTest::qWaitFor([this] { return m_connected; }, timeoutMs);
}

void FakeBackend::push(const std::string &event, const nlohmann::ordered_json &payload)
{
    const nlohmann::ordered_json frame = nlohmann::ordered_json::array({event, payload});
    sendFrame(QStringLiteral("42") + QString::fromStdString(frame.dump()));
}

void FakeBackend::sendFrame(const QString &frame)
{
    if (m_client)
        m_client->sendTextMessage(frame);
}

bool FakeBackend::waitForEventFrames(int count, int timeoutMs)
{
    return QTest::qWaitFor([this, count] { return m_eventFrames.size() >= count; }, timeoutMs);
}
