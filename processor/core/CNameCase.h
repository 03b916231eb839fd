#pragma once
// File names compared as Windows compares them: letters without regard to case.
// Instrument files made there name their samples in any case.
#include <cstdint>
#include <string>

class CNameCase
{
public:
    // The lower-case form of one code point, for the letters of the Latin,
    // Greek and Cyrillic alphabets that have two cases; others as they are.
    static uint32_t fold(uint32_t codePoint);

    // True when the two UTF-8 names are equal letter by letter, case aside.
    // Bytes that are not valid UTF-8 must match exactly.
    static bool equalIgnoringCase(const std::string& a, const std::string& b);
};
