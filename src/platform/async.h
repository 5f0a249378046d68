#pragma once
// Continuations. An asynchronous operation here is a chain of steps, each posted to a later
// pass of the event loop: a step runs inside the guard, so a failing step ends its operation
// there, and a step whose context object is gone does not run at all.

#include <QObject>

#include <functional>

namespace platform {

void post(QObject *context, std::function<void()> step);

} // namespace platform
