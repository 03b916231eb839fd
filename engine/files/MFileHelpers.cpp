/*
 * Helpers shared by the file readers: a NUL-terminated string reader, a UTF-16 length count used
 * to refuse overlong paths before opening, resolution of a sample name against its instrument's
 * folder, and exact little-endian reads. None keeps state between calls.
 */
#include "files/MFileHelpers.h"

#include "base/MEngineConstants.h"
#include "files/MLittleEndian.h"

#include <cstring>
#include <vector>

std::string readCString(plat::File& file, int32_t limit, int64_t* length)
{
    // Byte by byte through the file's buffer, so no seek is needed after the NUL.
    std::string text;
    // A limit of 1 or less keeps no bytes; a limit of 8 keeps at most 7.
    const size_t keep = limit > 1 ? static_cast<size_t>(limit - 1) : 0;
    int64_t held = 0;
    char c;
    // The loop also stops at end of file, so an unterminated field ends there; held counts every
    // byte read before the NUL.
    while (file.read(&c, 1) == 1 && c != 0)
    {
        if (text.size() < keep)
            text.push_back(c);
        ++held;
    }
    if (length != nullptr)
        *length = held;
    return text;
}

size_t utf16Length(const std::string& s)
{
    size_t units = 0;
    size_t i = 0;
    const size_t n = s.size();
    while (i < n)
    {
        const auto b = static_cast<unsigned char>(s[i]);
        size_t len = 1;
        uint32_t cp = b;
        // Any other lead byte, such as a stray continuation byte, 0xC0 or 0xF5, keeps len 1 and
        // fails the b < 0x80 test below.
        if (b >= 0xC2 && b <= 0xDF)
            len = 2, cp = b & 0x1F;
        else if (b >= 0xE0 && b <= 0xEF)
            len = 3, cp = b & 0x0F;
        else if (b >= 0xF0 && b <= 0xF4)
            len = 4, cp = b & 0x07;
        bool valid = len == 1 ? b < 0x80 : i + len <= n;
        for (size_t k = 1; valid && k < len; ++k)
        {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80)
                valid = false;
            else
                cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong three-byte forms and encoded surrogates are invalid; E0 80 80 yields cp 0,
        // below 0x800.
        if (valid && len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
            valid = false;
        if (valid && len == 4 && (cp < 0x10000 || cp > 0x10FFFF))
            valid = false;
        // An invalid sequence counts one unit but advances only one byte, so the bytes after it
        // are examined afresh.
        if (!valid)
        {
            ++units; // replacement character
            ++i;
            continue;
        }
        // Code points above 0xFFFF take a surrogate pair; F0 9F 98 80 builds 0x1F600 and counts 2.
        units += cp >= 0x10000 ? 2 : 1;
        i += len;
    }
    return units;
}

bool pathTooLongToOpen(const std::string& utf8Path)
{
    return utf16Length(utf8Path) > static_cast<size_t>(engine_limits::kMaxPathUnits);
}

std::unique_ptr<plat::File> openFileUtf8(const std::string& utf8Path)
{
    if (pathTooLongToOpen(utf8Path))
        return nullptr;
    return plat::File::openRead(utf8Path);
}

namespace
{
bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

size_t lastSeparator(const std::string& s)
{
    for (size_t i = s.size(); i > 0; --i)
        if (isSeparator(s[i - 1]))
            return i - 1;
    return std::string::npos;
}
} // namespace

std::string resolveSamplePath(const std::string& sampleName, const std::string& instrumentPath)
{
    // A leading separator, or a drive colon in the second place, marks an absolute name, which is
    // returned unchanged.
    if (sampleName.empty() || isSeparator(sampleName[0]) || (sampleName.size() > 1 && sampleName[1] == ':'))
        return sampleName;

    // Files made on Windows separate with '\\', others with '/': the result uses
    // this system's own separator throughout.
    std::string name = sampleName;
    for (char& c : name)
        if (isSeparator(c))
            c = plat::kPathSeparator;

    const std::string step = std::string("..") + plat::kPathSeparator;
    int steps = 0;
    size_t afterLast = 0;
    // Every "..\" anywhere in the name counts one step, and only the text after the last is kept.
    // With '\' as separator, "..\..\a.wav" under "C:\lib\set\x.ins" gives 2 steps and "a.wav"; the
    // folder climbs from "C:\lib\set" to "C:", giving "C:\a.wav".
    for (size_t pos = name.find(step); pos != std::string::npos; pos = name.find(step, pos + step.size()))
    {
        ++steps;
        afterLast = pos + step.size();
    }
    if (steps > 0)
        name = name.substr(afterLast);

    // An instrument path without a folder part lies in the current folder.
    const size_t cut = lastSeparator(instrumentPath);
    if (cut == std::string::npos)
        return name;
    std::string folder = instrumentPath.substr(0, cut);
    for (int k = 0; k < steps; ++k)
    {
        const size_t up = lastSeparator(folder);
        // Steps beyond the folder's depth stop at its first component instead of failing.
        if (up == std::string::npos)
            break;
        folder.resize(up);
    }
    for (char& c : folder)
        if (isSeparator(c))
            c = plat::kPathSeparator;
    return folder + plat::kPathSeparator + name;
}

bool readExact(plat::File& file, void* dest, size_t bytes)
{
    if (bytes == 0)
        return true;
    // Reading into a temporary is what leaves dest untouched on a short read.
    std::vector<unsigned char> tmp(bytes);
    if (file.read(tmp.data(), bytes) != bytes)
        return false;
    std::memcpy(dest, tmp.data(), bytes);
    return true;
}

bool readInt32(plat::File& file, int32_t& value)
{
    unsigned char b[4];
    if (file.read(b, 4) != 4)
    {
        value = 0;
        return false;
    }
    value = loadLittleEndian<int32_t>(b);
    return true;
}
