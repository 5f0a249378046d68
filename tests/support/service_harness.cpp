/*
 * Builds the service with the harness clock and a fixed random value only in mock mode; in real
 * mode the options stay at their defaults. The wait helpers poll console line counts, the mock
 * clock's active timers or the recorded handler values.
 */
#include "service_harness.h"

#include "wait.h"

ServiceHarness::ServiceHarness(const QUrl &url, const QString &token, Time time)
{
    sio::ManagerOptions options;
    if (time == Time::Mock) {
        options.clock = &m_clock;
        options.random = [] { return pinnedRandom; };
    }
    m_service = std::make_unique<SocketService>(url, token, std::move(options));
}

ServiceHarness::~ServiceHarness()
{
    // Runs in the destructor body, so the clock and the console capture are still alive while the
    // service shuts down.
    m_service->dispose();
}

bool ServiceHarness::waitForConnectedLines(int n)
{
    return waitUntil([&] { return connectedLines() >= n; });
}

bool ServiceHarness::waitForDisconnectedLines(int n)
{
    return waitUntil([&] { return disconnectedLines() >= n; });
}

bool ServiceHarness::timersAre(std::initializer_list<std::chrono::milliseconds> intervals) const
{
    return m_clock.activeIntervals() == std::vector<std::chrono::milliseconds>(intervals);
}

bool ServiceHarness::waitForTimers(std::initializer_list<std::chrono::milliseconds> intervals)
{
    return waitUntil([&] { return timersAre(intervals); });
}

void ServiceHarness::record(const QString &event)
{
    m_service->on(event, [this, event](const sio::HandlerArgument &argument) {
        m_received[event].push_back(argument.value);
    });
}

bool ServiceHarness::waitForReceived(const QString &event, int n)
{
    return waitUntil([&] { return static_cast<int>(m_received[event].size()) >= n; });
}
