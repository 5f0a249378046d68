#pragma once
// Turns a company or product name from the version resource into a folder name.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Replaces the characters that Windows forbids in file names by "_", drops trailing white
// space and then the trailing run of full stops, and keeps at most 255 UTF-16 code units.
// Nothing when no character is left.
std::optional<std::u16string> sanitizeName(std::u16string_view name);

} // namespace platform
