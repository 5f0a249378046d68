/*
 * Timers register themselves with the clock in a list and keep their due time in microseconds on
 * the clock's own scale. advanceMicros repeatedly picks the earliest due active timer, breaking
 * ties by start order, moves now to its due time and runs its callback under platform::guarded. A
 * destroyed clock detaches its timers, and a destroyed timer removes itself from the list.
 */
#include "mock_clock.h"

#include "platform/guard.h"

#include <algorithm>

class MockTimer final : public platform::Timer {
public:
    explicit MockTimer(MockClock *clock) : m_clock(clock) { m_clock->m_timers.push_back(this); }
    ~MockTimer() override
    {
        if (m_clock)
            std::erase(m_clock->m_timers, this);
    }

    void start(std::chrono::milliseconds interval, bool periodic) override
    {
        // Kept in microseconds, the unit of the clock; e.g. 1000 ms becomes 1 000 000.
        m_interval = interval.count() * 1000;
        m_periodic = periodic;
        m_due = m_clock->m_now + m_interval;
        m_active = true;
        // Each start takes a fresh number, so a restart counts as later, and activeIntervals lists
        // timers by their latest start.
        m_order = ++m_clock->m_startCounter;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }

    MockClock *m_clock;
    qint64 m_interval = 0;
    qint64 m_due = 0;
    quint64 m_order = 0;
    bool m_periodic = false;
    bool m_active = false;
};

MockClock::~MockClock()
{
    for (MockTimer *timer : m_timers)
        timer->m_clock = nullptr;
}

std::unique_ptr<platform::Timer> MockClock::createTimer()
{
    return std::make_unique<MockTimer>(this);
}

void MockClock::advance(std::chrono::milliseconds by)
{
    advanceMicros(by.count() * 1000);
}

void MockClock::advanceMicros(qint64 by)
{
    const qint64 target = m_now + by;
    for (;;) {
        MockTimer *next = nullptr;
        for (MockTimer *timer : m_timers) {
            if (!timer->m_active || timer->m_due > target)
                continue;
            if (!next || timer->m_due < next->m_due ||
                (timer->m_due == next->m_due && timer->m_order < next->m_order))
                next = timer;
        }
        if (!next)
            break;
        // A due time already behind now, left by setNowMicros, fires without moving the clock
        // back.
        m_now = std::max(m_now, next->m_due);
        const quint64 order = next->m_order;
        if (next->m_periodic)
            next->m_due += std::max<qint64>(next->m_interval, 1);
        else
            next->m_active = false;
        // The callback may stop, restart or destroy the timer.
        const bool periodic = next->m_periodic;
        const bool ok = platform::guarded([next] {
            if (next->onTimeout)
                next->onTimeout();
        });
        // A periodic callback that fails stops its timer, unless the callback had restarted it,
        // which a changed start number shows.
        if (!ok && periodic) {
            const auto it = std::find(m_timers.begin(), m_timers.end(), next);
            if (it != m_timers.end() && (*it)->m_order == order)
                (*it)->m_active = false;
        }
    }
    m_now = target;
}

int MockClock::activeTimerCount() const
{
    return static_cast<int>(
        std::count_if(m_timers.begin(), m_timers.end(), [](auto *t) { return t->m_active; }));
}

std::vector<std::chrono::milliseconds> MockClock::activeIntervals() const
{
    std::vector<MockTimer *> active;
    for (MockTimer *timer : m_timers)
        if (timer->m_active)
            active.push_back(timer);
    std::sort(active.begin(), active.end(),
              [](auto *a, auto *b) { return a->m_order < b->m_order; });
    std::vector<std::chrono::milliseconds> out;
    for (auto *timer : active)
        out.emplace_back(timer->m_interval / 1000);
    return out;
}
