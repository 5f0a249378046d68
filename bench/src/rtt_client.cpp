// Event round trip through our client: SocketService, as the app uses it, against a
// socket.io server that sends every "echo" back to its sender. One event is in flight at a
// time; the time from the emit to the echo's handler is one sample.
//
// bench_rtt_client URL ROUND_TRIPS WARM_UP

#include "bench_support.h"
#include "services/socket_service.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <numeric>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        bench::fail("usage: bench_rtt_client URL ROUND_TRIPS WARM_UP");
    const QUrl url(QString::fromLocal8Bit(argv[1]));
    const int count = std::atoi(argv[2]);
    const int warmUp = std::atoi(argv[3]);

    SocketService service(url, QStringLiteral("bench"));
    std::vector<double> samples;
    samples.reserve(size_t(count));
    int sent = 0;
    std::int64_t sentAt = 0;

    const auto sendNext = [&] {
        ++sent;
        sentAt = bench::monotonicNanos();
        service.emit(QStringLiteral("echo"), sio::Json{{"seq", sent}});
    };
    service.on(QStringLiteral("connect"), [&](const sio::HandlerArgument &) {
        if (sent == 0)
            sendNext();
    });
    service.on(QStringLiteral("echo"), [&](const sio::HandlerArgument &argument) {
        const std::int64_t now = bench::monotonicNanos();
        // An echo of anything but the event in flight would make the figures meaningless.
        if (!argument.value.is_object() || argument.value.value("seq", -1) != sent)
            bench::fail("echo does not match the event in flight");
        if (sent > warmUp)
            samples.push_back(double(now - sentAt) / 1000.0);
        if (sent == warmUp + count) {
            const double mean =
                std::accumulate(samples.begin(), samples.end(), 0.0) / double(samples.size());
            const double p50 = bench::percentile(samples, 50);
            const double p99 = bench::percentile(samples, 99);
            bench::printResult({{QStringLiteral("round_trips"), count},
                                {QStringLiteral("p50_us"), p50},
                                {QStringLiteral("p99_us"), p99},
                                {QStringLiteral("mean_us"), mean}});
            QCoreApplication::quit();
            return;
        }
        sendNext();
    });
    QTimer::singleShot(std::chrono::seconds(60), &app,
                       [] { bench::fail("round trips timed out"); });
    return app.exec();
}
