// Texts from instrument files as a host is handed them.
#include "CUtf8.h"

#include <gtest/gtest.h>

namespace
{

// The UTF-8 bytes of U+FFFD, the replacement character; every expected rejection below is built
// from it.
const std::string kFffd = "\xEF\xBF\xBD";

struct Case
{
    const char* what;
    std::string bytes;
    std::string text;
};

// Runs convert on each case's bytes and compares with its text; the trace names the case when a
// comparison fails.
void expectEach(const std::vector<Case>& cases, std::string (*convert)(const std::string&))
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(convert(c.bytes), c.text);
    }
}

TEST(Utf8, ShowableTextIsValidUtf8WithoutControlCharacters)
{
    // In the cases here showable gives one U+FFFD per rejected byte, so a sequence cut by the end
    // ("\xE2\x82") gives two, and it also replaces C0 controls, DEL and C1 controls that are valid
    // UTF-8.
    expectEach({
        { "plain", "Grand Piano", "Grand Piano" },
        { "two-, three- and four-byte forms", "Fl\xC3\xBCgel \xE2\x82\xAC \xF0\x9F\x8E\xB9",
            "Fl\xC3\xBCgel \xE2\x82\xAC \xF0\x9F\x8E\xB9" },
        { "highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF" },
        { "bell, tab, newline", "a\x07" "b\tc\n", "a" + kFffd + "b" + kFffd + "c" + kFffd },
        { "escape and DEL", "\x1B[1m\x7F", kFffd + "[1m" + kFffd },
        { "C1 control in UTF-8 form", "x\xC2\x85y", "x" + kFffd + "y" },
        { "stray continuation byte", "A\x87" "B", "A" + kFffd + "B" },
        { "Latin-1 byte", "Caf\xE9", "Caf" + kFffd },
        { "lone surrogate in three-byte form", "\xED\xA0\x80", kFffd + kFffd + kFffd },
        { "overlong slash", "\xC0\xAF", kFffd + kFffd },
        { "overlong three-byte form", "\xE0\x80\xAF", kFffd + kFffd + kFffd },
        { "past U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd },
        { "sequence cut by the end", "ok\xE2\x82", "ok" + kFffd + kFffd },
        { "sequence cut by an ASCII byte", "\xE2" "A", kFffd + "A" },
        { "bytes that never start a sequence", "\xF8\xFF\xFE", kFffd + kFffd + kFffd },
        { "empty", "", "" },
    }, CUtf8::showable);
}

// Unlike showable: one U+FFFD for each maximal ill-formed subpart, and control
// characters kept (a JSON writer escapes them).
TEST(Utf8, WellFormedReplacesEachMaximalIllFormedSubpartOnce)
{
    // Traced on Unicode's example: F1 80 80 is one subpart ended by E1, E1 80 one ended by C2, C2
    // one ended by b, and each lone 80 or BF one, so three, one and two replacements; for the
    // out-of-range second bytes, ED, E0 and F4 each fail alone and each following byte fails on
    // its own, seven in all.
    expectEach({
        { "well-formed, controls included", "a\x07\t\xC3\xBC\xF0\x9F\x8E\xB9", "a\x07\t\xC3\xBC\xF0\x9F\x8E\xB9" },
        { "Unicode's example", "a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d",
            "a" + kFffd + kFffd + kFffd + "b" + kFffd + "c" + kFffd + kFffd + "d" },
        { "sequences cut by the end", "ok\xE2\x82", "ok" + kFffd },
        { "second bytes out of range", "\xED\xA0\x80\xE0\x9F\xF4\x90",
            kFffd + kFffd + kFffd + kFffd + kFffd + kFffd + kFffd },
        { "empty", "", "" },
    }, CUtf8::wellFormed);
}

// next returns true with the code point and moves i past a valid sequence, or returns false and
// moves i by one byte.
TEST(Utf8, NextDecodesValidSequencesAndStepsOverOneBadByte)
{
    const std::string s = "a\xC3\xA9\xED\xA0\x80\xF0\x9F\x8E\xB9";
    size_t i = 0;
    uint32_t cp = 0;
    struct Step
    {
        bool valid;
        uint32_t codePoint;
        size_t end;
    };
    // Traced: 'a' ends at 1, C3 A9 gives 0xE9 and ends at 3, the surrogate ED A0 80 fails once per
    // byte (4, 5, 6), and F0 9F 8E B9 gives 0x1F3B9 and ends at 10.
    const std::vector<Step> steps { { true, 'a', 1 }, { true, 0xE9, 3 }, { false, 0, 4 }, { false, 0, 5 },
        { false, 0, 6 }, { true, 0x1F3B9, 10 } };
    for (const auto& step : steps)
    {
        // Cleared each step so a valid step is judged only on what this call wrote.
        cp = 0;
        EXPECT_EQ(CUtf8::next(s, i, cp), step.valid) << "at " << i;
        if (step.valid)
        {
            EXPECT_EQ(cp, step.codePoint);
        }
        EXPECT_EQ(i, step.end);
    }
}

} // namespace
