/*
 * Checks text against the JSON grammar by recursive descent over its bytes, building no value.
 * isStrictJson makes one Checker per call, and document reads one value between white space and
 * demands the end of the text. Every rule method moves the shared offset at past what it accepted
 * and returns false through fail. fail keeps only the first reason, so the innermost failure is
 * the one reported, with the offset where reading stopped.
 */
#include "StrictJson.h"

#include <cstdint>

namespace
{

// Holds a reference to the text, not a copy, so the text must outlive the checker; at and reason
// are never reset, so one checker serves one document call.
class Checker
{
public:
    explicit Checker(const std::string& t)
        : text(t)
    {
    }

    bool document(std::string& why)
    {
        space();
        // The comma operator skips trailing white space before the end test; fail runs only when
        // the value itself was accepted, so it never hides an earlier reason.
        const bool ok = value() && (space(), at == text.size() || fail("text after the value"));
        if (!ok)
            why = reason + " at byte " + std::to_string(at);
        return ok;
    }

private:
    bool fail(const char* what)
    {
        if (reason.empty())
            reason = what;
        return false;
    }

    // Bytes come back as 0..255 so that bytes from 0x80 up never compare as negative; -1 marks the
    // end of the text and matches no character test.
    int peek() const { return at < text.size() ? static_cast<unsigned char>(text[at]) : -1; }

    void space()
    {
        while (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')
            ++at;
    }

    bool literal(const char* word)
    {
        for (const char* p = word; *p != 0; ++p, ++at)
            if (peek() != *p)
                return fail("bad literal");
        return true;
    }

    bool value()
    {
        // Nesting is capped at 512 so that deeply nested input fails with a reason instead of
        // exhausting the stack; every value counts, scalars included.
        if (++depth > 512)
            return fail("nested too deep");
        bool ok = false;
        switch (peek())
        {
        case '{': ok = members('}', true); break;
        case '[': ok = members(']', false); break;
        case '"': ok = string(); break;
        case 't': ok = literal("true"); break;
        case 'f': ok = literal("false"); break;
        case 'n': ok = literal("null"); break;
        default: ok = number(); break;
        }
        --depth;
        return ok;
    }

    // An empty container closes at once; a comma must be followed by another member, so [1,] fails
    // when the ']' is tried as a number.
    bool members(char close, bool named)
    {
        ++at;
        space();
        if (peek() == close)
            return ++at, true;
        for (;;)
        {
            if (named && !(string() && (space(), peek() == ':' || fail("':' expected"))))
                return false;
            if (named)
                ++at, space();
            if (!value())
                return false;
            space();
            if (peek() == close)
                return ++at, true;
            if (peek() != ',')
                return fail("',' or close expected");
            ++at;
            space();
        }
    }

    bool digits()
    {
        const size_t start = at;
        while (peek() >= '0' && peek() <= '9')
            ++at;
        return at > start || fail("digit expected");
    }

    bool number()
    {
        if (peek() == '-')
            ++at;
        // A leading zero takes no more digits, so 012 stops after the 0 and fails at the next
        // step; a lone minus fails for want of a digit.
        if (peek() == '0')
            ++at;
        else if (!digits())
            return false;
        // A fraction and an exponent each need at least one digit, so "1." and "1e+" fail.
        if (peek() == '.' && !(++at, digits()))
            return false;
        if (peek() == 'e' || peek() == 'E')
        {
            ++at;
            if (peek() == '+' || peek() == '-')
                ++at;
            if (!digits())
                return false;
        }
        return true;
    }

    bool hex4(uint32_t& unit)
    {
        unit = 0;
        for (int k = 0; k < 4; ++k, ++at)
        {
            const int c = peek();
            const int v = c >= '0' && c <= '9' ? c - '0'
                : c >= 'a' && c <= 'f'         ? c - 'a' + 10
                : c >= 'A' && c <= 'F'         ? c - 'A' + 10
                                               : -1;
            if (v < 0)
                return fail("bad \\u escape");
            unit = unit * 16 + static_cast<uint32_t>(v);
        }
        return true;
    }

    bool escape()
    {
        ++at; // the backslash
        const int c = peek();
        if (c == '"' || c == '\\' || c == '/' || c == 'b' || c == 'f' || c == 'n' || c == 'r' || c == 't')
            return ++at, true;
        if (c != 'u')
            return fail("escape that JSON does not have");
        ++at;
        uint32_t unit = 0;
        if (!hex4(unit))
            return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return fail("lone low surrogate");
        if (unit >= 0xD800 && unit <= 0xDBFF)
        {
            if (peek() != '\\' || (++at, peek()) != 'u')
                return fail("lone high surrogate");
            ++at;
            if (!hex4(unit) || unit < 0xDC00 || unit > 0xDFFF)
                return fail("lone high surrogate");
        }
        return true;
    }

    // One raw UTF-8 character of a string.
    bool character()
    {
        const int b = peek();
        // Lead bytes 0xC0, 0xC1 and 0xF5 up, and bare continuation bytes 0x80..0xBF, get length 0
        // and are refused.
        int len = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        if (len == 0)
            return fail("not UTF-8");
        uint32_t cp = static_cast<uint32_t>(b) & (len == 1 ? 0x7Fu : len == 2 ? 0x1Fu : len == 3 ? 0x0Fu : 0x07u);
        ++at;
        for (int k = 1; k < len; ++k, ++at)
        {
            // The end of the text reads as -1, whose top bits are not 10, so a cut-off sequence
            // fails; E2 82 AC gathers to 0x20AC.
            if ((peek() & 0xC0) != 0x80)
                return fail("not UTF-8");
            cp = (cp << 6) | (static_cast<uint32_t>(peek()) & 0x3Fu);
        }
        // Refuses overlong three- and four-byte forms, encoded surrogates and values past
        // U+10FFFF; two-byte overlongs were already excluded by the lead byte range.
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return fail("not UTF-8");
        return true;
    }

    bool string()
    {
        if (peek() != '"')
            return fail("string expected");
        ++at;
        for (;;)
        {
            const int c = peek();
            if (c < 0)
                return fail("string not closed");
            if (c == '"')
                return ++at, true;
            if (c < 0x20)
                return fail("control character in a string");
            if (!(c == '\\' ? escape() : character()))
                return false;
        }
    }

    const std::string& text;
    size_t at = 0;
    int depth = 0;
    std::string reason;
};

} // namespace

bool isStrictJson(const std::string& text, std::string& why)
{
    return Checker(text).document(why);
}
