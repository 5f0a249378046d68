#pragma once
// Time as the app reads it: the wall clock and the timers that drive ticks, heartbeats,
// time-outs and reconnection delays. Tests replace the clock to move time without sleeping.

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>

namespace platform {

// A one-shot or periodic timer. Its callback runs inside the guard; a periodic timer whose
// callback has failed fires no more.
class Timer {
public:
    virtual ~Timer() = default;
    // (Re)starts the timer: the first firing comes one interval from now.
    virtual void start(std::chrono::milliseconds interval, bool periodic) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

    std::function<void()> onTimeout;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Wall-clock time in microseconds since the Unix epoch.
    virtual qint64 nowMicros() const = 0;
    virtual std::unique_ptr<Timer> createTimer() = 0;

    // Whole milliseconds since the epoch, rounded down.
    qint64 nowMillis() const;

    // The real clock and Qt's timers.
    static Clock &system();
};

} // namespace platform
