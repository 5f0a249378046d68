// The floor of the Qt WebSocket stack for the receive benchmark: a bare QWebSocket that
// answers the Engine.IO open with a CONNECT and then only counts text frames. Nothing is
// decoded; the clock runs from the CONNECT answer to the last frame, as in our client.
// With "parse", each frame's JSON is also parsed into the same JSON type our client uses,
// and nothing else: what decoding alone costs on top of the floor.
//
// bench_recv_bare URL EVENTS [parse]

#include "bench_support.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <string_view>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3 && !(argc == 4 && std::string_view(argv[3]) == "parse"))
        bench::fail("usage: bench_recv_bare URL EVENTS [parse]");
    const QUrl base(QString::fromLocal8Bit(argv[1]));
    const long events = std::atol(argv[2]);
    const bool parse = argc == 4;
    std::size_t parsedValues = 0;

    QWebSocket socket;
    enum class Stage { Opening, Connecting, Receiving, Done } stage = Stage::Opening;
    std::int64_t start = 0;
    long received = 0;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &app, [&](const QString &frame) {
        switch (stage) {
        case Stage::Opening:
            socket.sendTextMessage(QStringLiteral("40"));
            stage = Stage::Connecting;
            return;
        case Stage::Connecting:
            start = bench::monotonicNanos();
            stage = Stage::Receiving;
            return;
        case Stage::Receiving: {
            if (parse) {
                const QByteArray utf8 = frame.toUtf8();
                const auto json = nlohmann::ordered_json::parse(utf8.constData() + 2,
                                                                utf8.constData() + utf8.size());
                parsedValues += json.size();
            }
            if (++received < events)
                return;
            const double seconds = double(bench::monotonicNanos() - start) / 1e9;
            bench::printResult({{QStringLiteral("events"), qint64(events)},
                                {QStringLiteral("seconds"), seconds},
                                {QStringLiteral("events_per_s"), double(events) / seconds},
                                {QStringLiteral("last_frame_bytes"), frame.toUtf8().size()},
                                {QStringLiteral("parsed_values"), qint64(parsedValues)}});
            stage = Stage::Done;
            QCoreApplication::quit();
            return;
        }
        case Stage::Done:
            return;
        }
    });
    QObject::connect(&socket, &QWebSocket::disconnected, &app, [&] {
        if (stage != Stage::Done)
            bench::fail("peer closed");
    });
    QUrl url = base;
    url.setScheme(QStringLiteral("ws"));
    url.setPath(QStringLiteral("/socket.io/"));
    url.setQuery(QStringLiteral("EIO=4&transport=websocket"));
    socket.open(url);
    QTimer::singleShot(std::chrono::seconds(120), &app, [] { bench::fail("receive timed out"); });
    return app.exec();
}
