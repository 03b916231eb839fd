#pragma once
// UTF-8 <-> UTF-16 for the wide Windows calls.
#include <string>

namespace plat::win {

std::wstring toWide(const std::string& utf8);
std::string toUtf8(const wchar_t* wide, size_t length);
std::string toUtf8(const std::wstring& wide);

// A UTF-8 path as the wide file calls take it: either separator becomes '\',
// and a path too long for the classic limit gets the "\\?\" form.
std::wstring widePath(const std::string& utf8Path);

// The absolute form of a path (GetFullPathNameW); empty when it has none.
std::wstring fullPath(const std::wstring& path);

// The path without a leading "\\?\" (or "\\?\UNC\" turned back into "\\").
std::wstring withoutLongPrefix(const std::wstring& path);

} // namespace plat::win
