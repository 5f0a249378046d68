#pragma once
// The one place where the event loop enters app code. Whatever the app's code throws ends
// there: it is reported on standard error and the loop runs on, so no exception ever
// unwinds through a Qt frame.

#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace platform {

// Runs fn; an exception that escapes it is reported as an unhandled error. Returns whether
// fn ran to its end.
bool guarded(const std::function<void()> &fn) noexcept;

// Writes "Unhandled error: <name>[: <message>]" to standard error.
void reportUnhandled(std::exception_ptr error) noexcept;

// The readable name of an error: its type, and its message when it has one.
std::string describeError(std::exception_ptr error);

// Wraps a callable so that every call of it runs inside the guard; for signal connections.
// Like a plain slot, it may take fewer arguments than the signal gives.
template <typename F> auto guard(F fn)
{
    return [fn = std::move(fn)](auto &&...args) mutable {
        guarded([&] {
            if constexpr (std::is_invocable_v<F &, decltype(args)...>)
                fn(std::forward<decltype(args)>(args)...);
            else
                fn();
        });
    };
}

} // namespace platform
