#pragma once
// A clock that stands still until the test moves it. Timers fire in order of their due time
// while advance() runs, each inside the guard, as the real ones do on the event loop.

#include "platform/clock.h"

#include <chrono>
#include <vector>

class MockClock : public platform::Clock {
public:
    explicit MockClock(qint64 nowMicros = 1'700'000'000'000'000) : m_now(nowMicros) {}
    ~MockClock() override;

    qint64 nowMicros() const override { return m_now; }
    std::unique_ptr<platform::Timer> createTimer() override;

    void setNowMicros(qint64 now) { m_now = now; }
    // Moves time forward, firing every timer that falls due on the way.
    void advance(std::chrono::milliseconds by);
    void advanceMicros(qint64 by);
    int activeTimerCount() const;
    // The interval of the single-shot or periodic timers that run now, in start order.
    std::vector<std::chrono::milliseconds> activeIntervals() const;

private:
    friend class MockTimer;
    qint64 m_now;
    std::vector<class MockTimer *> m_timers;
    quint64 m_startCounter = 0;
};
