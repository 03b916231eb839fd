/*
 * Reads layout attribute texts. getInt and getText fetch an element's attribute, falling back to
 * the caller's default, and the parse functions turn text into integers, ARGB values and booleans
 * without failing on any input.
 */
#include "layout/CLayoutAttributes.h"

#include "layout/CLayoutLimits.h"

#include <limits>

namespace layout_attributes
{

int parseInt(const juce::String& text)
{
    auto p = text.getCharPointer();
    while (juce::CharacterFunctions::isWhitespace(*p))
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }
    long long v = 0;
    // One past INT_MAX, so a long run of digits stops growing. "-2147483648" negates to exactly
    // INT_MIN, while "99999999999" stops at 2147483648 and is clamped to 2147483647.
    constexpr long long cap = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    while (*p >= '0' && *p <= '9')
    {
        v = std::min(cap, v * 10 + static_cast<long long>(*p - '0'));
        ++p;
    }
    if (negative)
        v = -v;
    return static_cast<int>(juce::jlimit<long long>(std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), v));
}

juce::uint32 parseHex(const juce::String& text)
{
    juce::uint32 v = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const int digit = juce::CharacterFunctions::getHexDigitValue(*p);
        // Each digit shifts the earlier ones four bits up, and bits past 32 fall off. For example,
        // "#FF102030" gives 0xFF102030.
        if (digit >= 0)
            v = (v << 4) | static_cast<juce::uint32>(digit);
    }
    return v;
}

bool parseBool(const juce::String& text)
{
    // An empty or all-blank text reads its terminating zero here and gives false.
    const auto c = text.trimStart()[0];
    return c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
}

int getInt(const juce::XmlElement& element, const char* name, int defaultValue)
{
    // Only a missing attribute gets the default; a present one with no leading number reads as 0.
    if (!element.hasAttribute(name))
        return defaultValue;
    return parseInt(element.getStringAttribute(name));
}

juce::String getText(const juce::XmlElement& element, const char* name, const juce::String& defaultValue)
{
    return element.getStringAttribute(name, defaultValue).substring(0, layout_limits::maxTextLength);
}

bool tagIs(const juce::XmlElement& element, const char* tag)
{
    return element.getTagName().equalsIgnoreCase(tag);
}

} // namespace layout_attributes
