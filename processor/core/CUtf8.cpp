#include "CUtf8.h"

namespace
{

// The bytes at i as one character: the length of a well-formed sequence
// (valid), or of the maximal subpart of one, at least one byte: its lead
// byte and the continuation bytes that may follow it so far.
size_t scan(const std::string& s, size_t i, bool& valid, uint32_t& codePoint)
{
    const auto b = static_cast<unsigned char>(s[i]);
    valid = b < 0x80;
    codePoint = b;
    if (valid)
        return 1;
    size_t len = 0;
    // The second byte's range rules out overlong forms, surrogates and code
    // points past U+10FFFF; later bytes are any continuation byte.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF)
        len = 2, codePoint = b & 0x1Fu;
    else if (b >= 0xE0 && b <= 0xEF)
        len = 3, codePoint = b & 0x0Fu, low = b == 0xE0 ? 0xA0 : 0x80, high = b == 0xED ? 0x9F : 0xBF;
    else if (b >= 0xF0 && b <= 0xF4)
        len = 4, codePoint = b & 0x07u, low = b == 0xF0 ? 0x90 : 0x80, high = b == 0xF4 ? 0x8F : 0xBF;
    else
        return 1;
    size_t k = 1;
    for (; k < len && i + k < s.size(); ++k)
    {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if (c < low || c > high)
            break;
        codePoint = (codePoint << 6) | (c & 0x3Fu);
        low = 0x80;
        high = 0xBF;
    }
    valid = k == len;
    return k;
}

const char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD

} // namespace

bool CUtf8::next(const std::string& s, size_t& i, uint32_t& codePoint)
{
    bool valid = false;
    uint32_t cp = 0;
    const size_t len = scan(s, i, valid, cp);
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

std::string CUtf8::wellFormed(const std::string& bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();)
    {
        bool valid = false;
        uint32_t cp = 0;
        const size_t len = scan(bytes, i, valid, cp);
        if (valid)
            text.append(bytes, i, len);
        else
            text += kReplacement;
        i += len;
    }
    return text;
}
