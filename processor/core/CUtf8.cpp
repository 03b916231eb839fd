#include "CUtf8.h"

bool CUtf8::next(const std::string& s, size_t& i, uint32_t& codePoint)
{
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80)
    {
        ++i;
        codePoint = b;
        return true;
    }
    size_t len = 0;
    uint32_t cp = 0;
    if (b >= 0xC2 && b <= 0xDF)
        len = 2, cp = b & 0x1Fu;
    else if (b >= 0xE0 && b <= 0xEF)
        len = 3, cp = b & 0x0Fu;
    else if (b >= 0xF0 && b <= 0xF4)
        len = 4, cp = b & 0x07u;
    bool valid = len != 0 && i + len <= s.size();
    for (size_t k = 1; valid && k < len; ++k)
    {
        const auto c = static_cast<unsigned char>(s[i + k]);
        valid = (c & 0xC0) == 0x80;
        cp = (cp << 6) | (c & 0x3Fu);
    }
    if (valid
        && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
            || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
        valid = false;
    if (!valid)
    {
        ++i;
        return false;
    }
    i += len;
    codePoint = cp;
    return true;
}

std::string CUtf8::showable(const std::string& bytes)
{
    static const char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD
    std::string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();)
    {
        const size_t start = i;
        uint32_t cp = 0;
        const bool valid = next(bytes, i, cp);
        if (!valid || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))
            text += kReplacement;
        else
            text.append(bytes, start, i - start);
    }
    return text;
}
