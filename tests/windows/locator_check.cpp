// Locates the preference file from inside this executable, whose version resource names the
// folder, and checks the path against the roaming folder and the expected subfolder.
// Usage: locator-check <expected subfolder> created|not-created

#include "platform/preferences/locator.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <cstdio>
#include <exception>
#include <string>

namespace {

// The first call has no buffer and returns the size needed, including the terminating null,
// because the length passed is -1. The second call fills the string, and the resize drops that
// null, or leaves an empty string when the size is 0.
std::string utf8(const std::wstring &text)
{
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(size > 0 ? size - 1 : 0));
    return out;
}

// INVALID_FILE_ATTRIBUTES means the path does not exist or cannot be queried.
DWORD attributes(const std::wstring &path)
{
    return GetFileAttributesW(path.c_str());
}

// Prints a one-line reason and returns 1, so wmain can hand it back as the exit code.
int failed(const std::string &what)
{
    std::printf("FAILED: %s\n", what.c_str());
    return 1;
}

} // namespace

// The exit code is 0 only when the located path matches and the folder was created or left alone,
// as the second argument demands.
int wmain(int argc, wchar_t **argv)
{
    if (argc != 3)
        return failed("usage: locator-check <expected subfolder> created|not-created");
    const std::wstring subfolder = argv[1];
    // Any word other than "created" counts as not-created.
    const bool created = std::wstring(argv[2]) == L"created";

    PWSTR roamingPath = nullptr;
    // SHGetKnownFolderPath allocates the string, which is copied and then freed at once with
    // CoTaskMemFree.
    if (FAILED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roamingPath)))
        return failed("this system has no roaming folder to check against");
    const std::wstring roaming = roamingPath;
    CoTaskMemFree(roamingPath);
    const std::wstring folder = roaming + L"\\" + subfolder;
    const std::wstring expected = folder + L"\\preferences.json";
    // The folder must not exist beforehand, or the check after locating could not tell whether
    // locating made it.
    if (attributes(folder) != INVALID_FILE_ATTRIBUTES)
        return failed("the folder exists before locating: " + utf8(folder));

    std::optional<std::u16string> located;
    try {
        located = platform::locatePreferenceFile();
    } catch (const std::exception &e) {
        return failed(std::string("locating threw ") + e.what());
    }
    if (!located)
        return failed("no place located");
    // Copies each UTF-16 code unit into a wchar_t, which is also 16 bits on Windows, so the
    // comparison goes code unit by code unit.
    const std::wstring path(located->begin(), located->end());
    if (path != expected)
        return failed("located " + utf8(path) + ", expected " + utf8(expected));

    const DWORD folderAttributes = attributes(folder);
    const bool isFolder = folderAttributes != INVALID_FILE_ATTRIBUTES &&
                          (folderAttributes & FILE_ATTRIBUTE_DIRECTORY);
    if (isFolder != created)
        return failed(created ? "the folder was not created" : "the folder was created");
    // Locating may create the folder but must never create the file.
    if (attributes(expected) != INVALID_FILE_ATTRIBUTES)
        return failed("locating created the file");

    std::printf("ok: %s (%zu characters, folder %s)\n", utf8(path).c_str(), path.size(),
                created ? "created" : "left alone");
    return 0;
}
