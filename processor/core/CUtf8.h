#pragma once
// UTF-8 as instrument files and hosts meet it: file texts are bytes taken as
// UTF-8, and whatever a host is handed must be valid UTF-8.
#include <cstdint>
#include <string>

class CUtf8
{
public:
    // The code point that starts at byte i, advancing i past it: true. A byte
    // that starts no valid sequence (a stray or missing continuation byte, an
    // overlong form, a surrogate, past U+10FFFF): false, i advanced by one.
    static bool next(const std::string& s, size_t& i, uint32_t& codePoint);

    // The bytes as text a host or a person may be shown: valid UTF-8 without
    // control characters. Each byte that starts no valid sequence and each
    // control character (C0, DEL, C1) becomes U+FFFD.
    static std::string showable(const std::string& bytes);

    // The bytes as well-formed UTF-8, the way Unicode recommends: each maximal
    // ill-formed subpart (a lead byte and the continuation bytes that may follow
    // it so far, or else one byte) becomes one U+FFFD; all else stays.
    static std::string wellFormed(const std::string& bytes);
};
