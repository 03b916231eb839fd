/*
 * Converts between UTF-8 and UTF-16 for the wide Windows calls and prepares paths for them:
 * widePath converts with toWide and turns separators into backslashes. For a long path without the
 * prefix, it then resolves the path with fullPath and adds the long form, which withoutLongPrefix
 * removes again.
 */
#include "WidePath.h"

#include <windows.h>

namespace plat::win {

namespace {
constexpr size_t kClassicPathLimit = MAX_PATH - 12; // room for an 8.3 name, as CreateDirectory needs
const std::wstring kLongPrefix = L"\\\\?\\";
const std::wstring kLongUncPrefix = L"\\\\?\\UNC\\";
} // namespace

std::wstring toWide(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    // Two passes, a size query and then the conversion; the explicit length keeps any terminator
    // out of the result, and a failed query gives an empty string.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0)
        return {};
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

std::string toUtf8(const wchar_t* wide, size_t length)
{
    if (wide == nullptr || length == 0)
        return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string utf8(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), utf8.data(), n, nullptr, nullptr);
    return utf8;
}

std::string toUtf8(const std::wstring& wide)
{
    return toUtf8(wide.data(), wide.size());
}

std::wstring widePath(const std::string& utf8Path)
{
    std::wstring p = toWide(utf8Path);
    for (wchar_t& c : p)
        if (c == L'/')
            c = L'\\';
    // With MAX_PATH at 260 the limit is 248, so a path of 247 characters passes unchanged.
    if (p.size() < kClassicPathLimit || p.compare(0, kLongPrefix.size(), kLongPrefix) == 0)
        return p;
    // The long form takes no "." or ".." and no relative parts: resolve first.
    const std::wstring full = fullPath(p);
    // \\server\share\x becomes \\?\UNC\server\share\x and C:\x becomes \\?\C:\x; an empty or other
    // resolved form leaves the converted path as it was.
    if (full.size() > 2 && full[0] == L'\\' && full[1] == L'\\')
        return kLongUncPrefix + full.substr(2);
    if (full.size() > 2 && full[1] == L':')
        return kLongPrefix + full;
    return p;
}

std::wstring fullPath(const std::wstring& path)
{
    const DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return {};
    std::wstring full(n, L'\0');
    const DWORD written = ::GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    if (written == 0 || written >= n)
        return {};
    full.resize(written);
    return full;
}

std::wstring withoutLongPrefix(const std::wstring& path)
{
    // Tested first because the UNC form also begins with the plain prefix.
    if (path.compare(0, kLongUncPrefix.size(), kLongUncPrefix) == 0)
        return L"\\\\" + path.substr(kLongUncPrefix.size());
    if (path.compare(0, kLongPrefix.size(), kLongPrefix) == 0)
        return path.substr(kLongPrefix.size());
    return path;
}

} // namespace plat::win
