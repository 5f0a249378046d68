#pragma once
// Waiting for a condition on the real event loop, with the one generous limit that every
// test of a live peer uses: the machine may be slow and busy.

#include <QTest>

#include <chrono>

namespace testwait {
inline constexpr std::chrono::milliseconds limit{30000};
} // namespace testwait

// Processes events until the condition holds or the limit has passed; whether it holds.
template <typename Condition> bool waitUntil(Condition condition)
{
    return QTest::qWaitFor(condition, static_cast<int>(testwait::limit.count()));
}
