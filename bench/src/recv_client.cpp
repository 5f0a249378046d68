// Receive throughput of our client: a peer pushes "item" events as fast as the socket takes
// them; a handler counts them. The clock runs from the namespace's "connect" (the peer's
// CONNECT answer, right before the first item) to the last item's handler.
//
// bench_recv_client URL EVENTS

#include "bench_support.h"
#include "services/socket_service.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdlib>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        bench::fail("usage: bench_recv_client URL EVENTS");
    const QUrl url(QString::fromLocal8Bit(argv[1]));
    const long events = std::atol(argv[2]);

    SocketService service(url, QStringLiteral("bench"));
    std::int64_t start = 0;
    long received = 0;
    service.on(QStringLiteral("connect"),
               [&](const sio::HandlerArgument &) { start = bench::monotonicNanos(); });
    service.on(QStringLiteral("item"), [&](const sio::HandlerArgument &) {
        if (++received < events)
            return;
        const double seconds = double(bench::monotonicNanos() - start) / 1e9;
        bench::printResult({{QStringLiteral("events"), qint64(events)},
                            {QStringLiteral("seconds"), seconds},
                            {QStringLiteral("events_per_s"), double(events) / seconds}});
        QCoreApplication::quit();
    });
    QTimer::singleShot(std::chrono::seconds(120), &app, [] { bench::fail("receive timed out"); });
    return app.exec();
}
