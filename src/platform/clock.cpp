/*
 * Implements the real clock and timers on Qt: each SystemTimer wraps one precise QTimer and runs
 * onTimeout inside the guard, and SystemClock reads the system wall clock. nowMillis is derived
 * from whatever nowMicros an implementation returns, so a replacement clock gets the same
 * rounding.
 */
#include "platform/clock.h"

#include "platform/guard.h"

#include <QTimer>

#include <chrono>

namespace platform {
namespace {

class SystemTimer final : public Timer {
public:
    SystemTimer()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            // Read before the callback runs, because the callback may restart this timer in the
            // other mode.
            const bool periodic = !m_timer.isSingleShot();
            const bool ok = guarded([this] {
                if (onTimeout)
                    onTimeout();
            });
            if (!ok && periodic)
                m_timer.stop();
        });
    }

    void start(std::chrono::milliseconds interval, bool periodic) override
    {
        m_timer.setSingleShot(!periodic);
        m_timer.start(interval);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

class SystemClock final : public Clock {
public:
    qint64 nowMicros() const override
    {
        using namespace std::chrono;
        return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    }
    std::unique_ptr<Timer> createTimer() override { return std::make_unique<SystemTimer>(); }
};

} // namespace

qint64 Clock::nowMillis() const
{
    // For example, -1500 µs gives -((1500 + 999) / 1000) = -2, where plain division toward zero
    // would give -1.
    const qint64 micros = nowMicros();
    // Division that rounds down, also before the epoch.
    return micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
}

Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}

} // namespace platform
