#include "platform/preferences/sanitize_name.h"

#include <algorithm>

namespace platform {
namespace {

bool isForbidden(char16_t c)
{
    return std::u16string_view(u"<>:\"/\\|?*").find(c) != std::u16string_view::npos;
}

// The Unicode White_Space characters, all in the Basic Multilingual Plane, and the
// byte-order mark, which editors leave behind as if it were space.
bool isTrailingSpace(char16_t c)
{
    return (c >= 0x0009 && c <= 0x000D) || c == 0x0020 || c == 0x0085 || c == 0x00A0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

} // namespace

std::optional<std::u16string> sanitizeName(std::u16string_view name)
{
    std::u16string result(name);
    std::replace_if(result.begin(), result.end(), isForbidden, u'_');
    while (!result.empty() && isTrailingSpace(result.back()))
        result.pop_back();
    // Only the run of full stops at the very end: "Name ." keeps its space.
    while (!result.empty() && result.back() == u'.')
        result.pop_back();
    if (result.size() > 255)
        result.resize(255);
    if (result.empty())
        return std::nullopt;
    return result;
}

} // namespace platform
