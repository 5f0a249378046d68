/*
 * Owns the Engine.IO connection shared by the namespace sockets of one origin, and its
 * reconnection. forUrl hands out one Manager per origin from a registry of weak pointers; socket()
 * makes namespace sockets and starts the first connection. The EngineConnection's callbacks lead
 * here: onOpen tells each live socket, onMessage decodes a packet and passes it to the socket of
 * its namespace, onClose tells the sockets and schedules the next attempt through delayFor.
 * socketClosed ends the connection once no open socket remains, after which open() refuses to run
 * and forUrl makes a new Manager.
 */
#include "platform/socketio/manager.h"

#include "platform/socketio/client_socket.h"
#include "platform/socketio/engine_connection.h"

#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <random>

namespace sio {
namespace {

bool isSecure(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("wss");
}

// Percent-encoding of a query component, as encodeURIComponent does it.
QByteArray encodeComponent(const QString &text)
{
    // toPercentEncoding keeps only unreserved characters by default; these five are kept as well,
    // which gives encodeURIComponent's output.
    return QUrl::toPercentEncoding(text, QByteArrayLiteral("!'()*"));
}

double defaultRandom()
{
    // Seeded once and shared by every call; draws fall in [0, 1).
    static std::mt19937_64 engine{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

std::map<QString, std::weak_ptr<Manager>> &managers()
{
    // The registry does not keep a manager alive; an expired entry stays until forUrl fills it
    // again.
    static std::map<QString, std::weak_ptr<Manager>> byOrigin;
    return byOrigin;
}

} // namespace

QUrl handshakeUrl(const QUrl &url, const std::vector<std::pair<QString, QString>> &query)
{
    const bool secure = isSecure(url);
    QByteArray out = secure ? "wss://" : "ws://";
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    // An IPv6 host contains colons and needs brackets: ::1 becomes [::1].
    if (host.contains(':'))
        host = '[' + host + ']';
    out += host;
    const int port = url.port(-1);
    if (port != -1 && port != (secure ? 443 : 80))
        out += ':' + QByteArray::number(port);
    out += "/socket.io/?";

    // The URL's own query takes the place of the given one.
    std::vector<std::pair<QString, QString>> params;
    if (url.hasQuery()) {
        // Any query on the URL replaces options.query as a whole; the two are not merged.
        for (const auto &[key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
            params.emplace_back(key, value);
    } else {
        params = query;
    }
    params.emplace_back(QStringLiteral("EIO"), QStringLiteral("4"));
    params.emplace_back(QStringLiteral("transport"), QStringLiteral("websocket"));
    bool first = true;
    for (const auto &[key, value] : params) {
        if (!first)
            out += '&';
        first = false;
        out += encodeComponent(key) + '=' + encodeComponent(value);
    }
    return QUrl::fromEncoded(out, QUrl::StrictMode);
}

QString originOf(const QUrl &url)
{
    const int port = url.port(isSecure(url) ? 443 : 80);
    return url.scheme().toLower() + QStringLiteral("://") + url.host() + QLatin1Char(':') +
           QString::number(port);
}

Manager::Manager(const QUrl &url, ManagerOptions options, QObject *parent)
    : QObject(parent), m_handshakeUrl(handshakeUrl(url, options.query)),
      m_options(std::move(options))
{
    if (!m_options.clock)
        m_options.clock = &platform::Clock::system();
    if (!m_options.random)
        m_options.random = defaultRandom;
    m_reconnectTimer = m_options.clock->createTimer();
    m_reconnectTimer->onTimeout = [this] { open(); };
}

Manager::~Manager() = default;

std::shared_ptr<Manager> Manager::forUrl(const QUrl &url, ManagerOptions options)
{
    auto &slot = managers()[originOf(url)];
    // A closed manager is replaced rather than returned, since its open() no longer does anything.
    if (auto existing = slot.lock(); existing && !existing->m_closed)
        return existing;
    auto manager = std::make_shared<Manager>(url, std::move(options));
    slot = manager;
    return manager;
}

std::shared_ptr<ClientSocket> Manager::socket(const std::string &nsp)
{
    // operator[] adds an empty weak pointer for a new namespace, whose lock() fails; sockets are
    // not owned here, so an expired one is made anew.
    if (auto existing = m_sockets[nsp].lock())
        return existing;
    auto socket = std::make_shared<ClientSocket>(*this, nsp);
    m_sockets[nsp] = socket;
    // With the engine already open the new socket starts its CONNECT at once; otherwise a
    // connection starts unless one is under way or a retry is pending.
    if (engineOpen())
        socket->onEngineOpen();
    else if (!m_engine && !m_reconnectTimer->isActive())
        open();
    return socket;
}

std::chrono::milliseconds Manager::delayFor(int attempt) const
{
    // The exponent stops at 62 to keep pow and the later cast in range. Example: delay 1000 and
    // attempt 2 give base 4000; r = 0.3 gives deviation floor(0.3·0.5·4000) = 600 and floor(3) =
    // 3, odd, so 4600, under the 5000 cap.
    const double base = static_cast<double>(m_options.reconnectionDelay.count()) *
                        std::pow(2.0, std::min(attempt, 62));
    double ms = base;
    if (m_options.randomizationFactor > 0) {
        const double r = m_options.random();
        const double deviation = std::floor(r * m_options.randomizationFactor * base);
        // One draw picks both the size and the direction of the jitter.
        ms = (static_cast<long long>(std::floor(r * 10)) & 1) == 0 ? base - deviation
                                                                   : base + deviation;
    }
    ms = std::min(ms, static_cast<double>(m_options.reconnectionDelayMax.count()));
    return std::chrono::milliseconds(static_cast<long long>(ms));
}

void Manager::open()
{
    if (m_closed)
        return;
    // The old engine has already ended; it is released and deleted on a later pass of the event
    // loop rather than here.
    if (m_engine)
        m_engine.release()->deleteLater();
    m_engine = std::make_unique<EngineConnection>(
        m_handshakeUrl, *m_options.clock, m_options.connectTimeout,
        EngineConnection::Callbacks{
            [this] { onOpen(); },
            [this](std::string_view text) { onMessage(text); },
            [this](bool wasOpen) { onClose(wasOpen); },
        });
    m_engine->open();
}

bool Manager::engineOpen() const
{
    return m_engine && m_engine->isOpen();
}

void Manager::send(const Packet &packet)
{
    sendFrame(encodeEnginePacket(EnginePacketType::Message, encodePacket(packet)));
}

void Manager::sendFrame(const std::string &frame)
{
    if (engineOpen())
        m_engine->sendMessage(frame);
}

void Manager::onOpen()
{
    // -1 marks a connection that came up; its loss restarts the count at 0 in onClose.
    m_attempt = -1;
    for (auto &[nsp, weak] : m_sockets)
        if (auto socket = weak.lock())
            socket->onEngineOpen();
}

void Manager::onMessage(std::string_view text)
{
    auto packet = decodePacket(text);
    // A packet that cannot be decoded ends the connection as a loss, which brings onClose and a
    // retry.
    if (!packet) {
        m_engine->fail();
        return;
    }
    auto it = m_sockets.find(packet->nsp);
    // Packets for a namespace never asked for are dropped.
    if (it == m_sockets.end())
        return;
    if (auto socket = it->second.lock())
        socket->onPacket(std::move(*packet));
}

void Manager::onClose(bool wasOpen)
{
    // A loss resets the attempt counter; a failed attempt moves it on.
    const int next = wasOpen ? 0 : m_attempt + 1;
    for (auto &[nsp, weak] : m_sockets)
        if (auto socket = weak.lock())
            socket->onEngineClose(wasOpen);
    // Checked after the sockets have run, so a manager closed while they handle the loss schedules
    // nothing.
    if (!m_closed)
        schedule(next);
}

void Manager::schedule(int attempt)
{
    m_attempt = attempt;
    m_reconnectTimer->start(delayFor(attempt), false);
}

void Manager::socketClosed(ClientSocket *closed, bool fail)
{
    // Returns while any other socket is live and not closed; the calling socket is skipped
    // whatever its state.
    for (auto &[nsp, weak] : m_sockets) {
        auto socket = weak.lock();
        if (socket && socket.get() != closed && !socket->m_closed)
            return;
    }
    m_closed = true;
    m_reconnectTimer->stop();
    if (m_engine) {
        // fail() drops unwritten frames and reports onClose to the sockets; close() writes pending
        // frames and reports nothing.
        if (fail)
            m_engine->fail();
        else
            m_engine->close();
    }
}

} // namespace sio
