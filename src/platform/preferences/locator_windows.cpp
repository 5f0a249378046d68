// The preference file on Windows: the roaming application-data folder, then a subfolder named
// after the company and the product in the running executable's version resource. Written
// against the Win32 API alone, so that it builds and is checked without Qt.

#include "platform/preferences/locator.h"
#include "platform/preferences/preference_errors.h"
#include "platform/preferences/sanitize_name.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>
#include <winver.h>

#include <cwchar>
#include <initializer_list>
#include <string>
#include <vector>

namespace platform {
namespace {

// Windows' wchar_t is one UTF-16 code unit.
std::u16string toU16(const std::wstring &text)
{
    return std::u16string(text.begin(), text.end());
}

std::wstring toWide(const std::u16string &text)
{
    return std::wstring(text.begin(), text.end());
}

// Nothing when Windows has no roaming folder for this user. Only the two failures that mean
// a broken call, not a missing folder, are errors.
std::optional<std::wstring> roamingFolder()
{
    PWSTR path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path);
    if (FAILED(result)) {
        CoTaskMemFree(path);
        if (result == E_INVALIDARG || result == E_FAIL)
            throw WindowsError(static_cast<std::uint32_t>(result));
        return std::nullopt;
    }
    std::wstring folder(path);
    CoTaskMemFree(path);
    return folder;
}

std::wstring executablePath()
{
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    if (length == 0)
        throw WindowsError(GetLastError());
    return std::wstring(buffer, length);
}

// Empty when the executable has no version resource or it cannot be read.
std::vector<BYTE> versionBlock(const std::wstring &path)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0)
        return {};
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data()))
        return {};
    return block;
}

// A string of the version resource, in US English: code page 1252 first, then Unicode.
std::optional<std::wstring> versionString(std::vector<BYTE> &block, const wchar_t *name)
{
    if (block.empty())
        return std::nullopt;
    for (const wchar_t *codePage : {L"04e4", L"04b0"}) {
        const std::wstring query =
            std::wstring(L"\\StringFileInfo\\0409") + codePage + L"\\" + name;
        LPVOID value = nullptr;
        UINT length = 0;
        if (VerQueryValueW(block.data(), query.c_str(), &value, &length) && value && length > 0)
            return std::wstring(static_cast<const wchar_t *>(value),
                                wcsnlen(static_cast<const wchar_t *>(value), length));
    }
    return std::nullopt;
}

std::optional<std::wstring> sanitized(const std::optional<std::wstring> &name)
{
    if (!name)
        return std::nullopt;
    const auto result = sanitizeName(toU16(*name));
    if (!result)
        return std::nullopt;
    return toWide(*result);
}

// "C:\dir\name.exe" gives "name"; only the last extension goes.
std::wstring baseNameWithoutExtension(const std::wstring &path)
{
    const auto slash = path.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind(L'.');
    if (dot != std::wstring::npos && dot > 0)
        name.resize(dot);
    return name;
}

bool isFolder(const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

std::optional<std::u16string> locatePreferenceFile()
{
    const auto roaming = roamingFolder();
    if (!roaming)
        return std::nullopt;
    const std::wstring executable = executablePath();
    std::vector<BYTE> block = versionBlock(executable);
    const auto company = sanitized(versionString(block, L"CompanyName"));
    auto product = sanitized(versionString(block, L"ProductName"));
    if (!product)
        product = baseNameWithoutExtension(executable);

    const std::wstring subfolder = company ? *company + L"\\" + *product : *product;
    const std::wstring folder = *roaming + L"\\" + subfolder;
    // Past MAX_PATH the folder is left alone here; writing the file makes it then.
    if (folder.size() <= MAX_PATH && !isFolder(folder)) {
        const int result = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
        if (result != ERROR_SUCCESS && result != ERROR_ALREADY_EXISTS &&
            result != ERROR_FILE_EXISTS)
            throw WindowsError(static_cast<std::uint32_t>(result));
    }
    return toU16(folder + L"\\" + toWide(preferenceFileName));
}

} // namespace platform
