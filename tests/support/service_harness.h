#pragma once
// One SocketService against a test peer, as the tests of the connection use it: its timers on
// a MockClock with the jitter pinned (or on the real clock), the console captured, and a
// record of what chosen handlers received. The service is disposed at the end.

#include "console_capture.h"
#include "mock_clock.h"
#include "services/socket_service.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

class ServiceHarness {
public:
    enum class Time { Mock, Real };
    // The random value behind the jitter on the mock clock, and the waits it gives before
    // the first attempts: 1000·2^n ms less an eighth, capped at 5000 ms.
    static constexpr double pinnedRandom = 0.25;
    static constexpr std::chrono::milliseconds firstDelay{875};
    static constexpr std::chrono::milliseconds secondDelay{1750};

    explicit ServiceHarness(const QUrl &url, const QString &token = QStringLiteral("test-token"),
                            Time time = Time::Mock);
    ~ServiceHarness();

    SocketService &service() { return *m_service; }
    MockClock &clock() { return m_clock; }
    const ConsoleCapture &console() const { return m_console; }
    int connectedLines() const
    {
        return m_console.outCount(QStringLiteral("Connected to backend"));
    }
    int disconnectedLines() const
    {
        return m_console.outCount(QStringLiteral("Disconnected from backend"));
    }
    // Wait until the line has been printed n times in all.
    bool waitForConnectedLines(int n);
    bool waitForDisconnectedLines(int n);

    // Whether exactly these timers of the client run on the mock clock now, in start order;
    // and the wait until they do.
    bool timersAre(std::initializer_list<std::chrono::milliseconds> intervals) const;
    bool waitForTimers(std::initializer_list<std::chrono::milliseconds> intervals);

    // Registers a handler that keeps every value that the event brings.
    void record(const QString &event);
    const std::vector<sio::Json> &received(const QString &event) { return m_received[event]; }
    bool waitForReceived(const QString &event, int n);

private:
    MockClock m_clock;
    ConsoleCapture m_console;
    std::unique_ptr<SocketService> m_service;
    std::map<QString, std::vector<sio::Json>> m_received;
};
