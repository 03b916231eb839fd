#include "CNameCase.h"

namespace
{

// One code point from UTF-8 at i, advancing i. An invalid or overlong sequence
// gives its first byte alone, marked so that it only matches the same byte.
constexpr uint32_t kRawByte = 0x80000000u;

uint32_t next(const std::string& s, size_t& i)
{
    const auto b = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    uint32_t cp = 0;
    if (b < 0x80)
    {
        ++i;
        return b;
    }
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
    if (valid && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
        valid = false;
    if (!valid)
    {
        ++i;
        return kRawByte | b;
    }
    i += len;
    return cp;
}

} // namespace

uint32_t CNameCase::fold(uint32_t c)
{
    if (c >= 'A' && c <= 'Z')
        return c + 0x20;
    if (c < 0xC0)
        return c;
    // Latin-1: À..Þ without the multiplication sign.
    if (c <= 0xDE)
        return c == 0xD7 ? c : c + 0x20;
    if (c >= 0x100 && c <= 0x17F)
    {
        // Latin Extended-A pairs capital and small letters next to each other:
        // capitals on even code points, except in Ĺ..Ň and Ź..Ž.
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F)
            return c; // dotted I, dotless i, kra, n with apostrophe, long s: no simple pair
        if (c == 0x178)
            return 0xFF; // Ÿ
        const bool oddCapitals = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        const bool capital = oddCapitals ? (c & 1u) != 0 : (c & 1u) == 0;
        return capital ? c + 1 : c;
    }
    // Greek capitals Α..Ω (no capital final sigma).
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2)
        return c + 0x20;
    // Cyrillic: Ѐ..Џ and А..Я.
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    if (c >= 0x410 && c <= 0x42F)
        return c + 0x20;
    return c;
}

bool CNameCase::equalIgnoringCase(const std::string& a, const std::string& b)
{
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size())
        if (fold(next(a, i)) != fold(next(b, j)))
            return false;
    return i == a.size() && j == b.size();
}
