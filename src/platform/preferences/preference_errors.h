#pragma once
// The ways in which the preference store fails. Free of Qt, so that the Windows locator can
// be built and checked without it.

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace platform {

// A stored value is not of the kind that the read asks for.
class PreferenceTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The preference file, or a folder on its way, cannot be read or made.
class PreferenceFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The preference file is there but holds no usable JSON object: bytes that are not UTF-8,
// text that is not JSON, or a member whose value is null.
class PreferenceFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A Windows function failed while the file was being located; carries the HRESULT or the
// GetLastError code.
class WindowsError : public std::runtime_error {
public:
    explicit WindowsError(std::uint32_t code) : std::runtime_error(describe(code)), m_code(code) {}
    std::uint32_t code() const { return m_code; }

private:
    static std::string describe(std::uint32_t code)
    {
        char text[32];
        std::snprintf(text, sizeof text, "Windows error 0x%08X", static_cast<unsigned>(code));
        return text;
    }
    std::uint32_t m_code;
};

} // namespace platform
