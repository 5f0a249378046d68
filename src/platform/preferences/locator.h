#pragma once
// Where the preference file lives. Each platform has its own implementation file, picked in
// CMake: locator_unix.cpp or locator_windows.cpp. Free of Qt, so that the Windows one can be
// built and checked on its own.

#include <optional>
#include <string>

namespace platform {

// The file's name inside the application folder.
inline constexpr char16_t preferenceFileName[] = u"preferences.json";

// The full path of the preference file, or nothing when the platform gives no folder for it.
// May create the application folder; never creates the file. Throws when locating fails in a
// way that must not pass for "no folder" (a WindowsError, a folder that cannot be made).
std::optional<std::u16string> locatePreferenceFile();

} // namespace platform
