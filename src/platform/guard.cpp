/*
 * Keeps exceptions from escaping. guarded runs a callable and hands whatever it throws to
 * reportUnhandled, which prints the line that describeError builds from the exception's demangled
 * class and its what() text.
 */
#include "platform/guard.h"

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace platform {
namespace {

std::string demangle(const char *mangled)
{
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, so std::free owns it; on any failure the mangled
    // name is kept as it stands.
    std::unique_ptr<char, void (*)(void *)> name(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    std::string result = status == 0 && name ? name.get() : mangled;
    // Errors are named by their class, not by the namespace they live in.
    if (const auto pos = result.rfind("::"); pos != std::string::npos)
        result = result.substr(pos + 2);
    return result;
}

} // namespace

std::string describeError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        // typeid of the caught reference gives the thrown type, not std::exception: a
        // std::out_of_range holding "bad index" reads "out_of_range: bad index".
        std::string text = demangle(typeid(e).name());
        const std::string message = e.what();
        // Errors without text of their own answer what() with their type's name; say it once.
        if (!message.empty() && message != text && message != typeid(e).name() &&
            message != "std::exception")
            text += ": " + message;
        return text;
    } catch (...) {
        const std::type_info *type = abi::__cxa_current_exception_type();
        // Exceptions outside std::exception have no what(), so only their type is named.
        return type ? demangle(type->name()) : std::string("unknown error");
    }
}

void reportUnhandled(std::exception_ptr error) noexcept
{
    try {
        const std::string line = "Unhandled error: " + describeError(error) + "\n";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    } catch (...) {
        // Building the text may itself throw; a fixed line keeps the noexcept promise.
        std::fputs("Unhandled error: (could not be described)\n", stderr);
    }
}

bool guarded(const std::function<void()> &fn) noexcept
{
    try {
        fn();
        return true;
    } catch (...) {
        reportUnhandled(std::current_exception());
        return false;
    }
}

} // namespace platform
