#include "CNameCase.h"
#include "CUtf8.h"

namespace
{

// One code point from UTF-8 at i, advancing i. A byte that starts no valid
// sequence comes alone, marked so that it only matches the same byte.
constexpr uint32_t kRawByte = 0x80000000u;

uint32_t next(const std::string& s, size_t& i)
{
    const size_t start = i;
    uint32_t cp = 0;
    return CUtf8::next(s, i, cp) ? cp : kRawByte | static_cast<unsigned char>(s[start]);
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
