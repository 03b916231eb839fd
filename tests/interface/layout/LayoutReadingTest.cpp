// Reading layout texts: numbers, colours, flags and the 6-bit image text.
#include "CLayoutAttributes.h"
#include "CLayoutDocument.h"
#include "CLayoutImage.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

// The cases set the rules: leading whitespace is skipped, a sign must touch its digits ("- 3"
// gives 0), reading stops at the first non-digit ("7.9" gives 7), and out-of-range values clamp to
// INT_MAX or INT_MIN rather than wrap.
TEST(LayoutReading, IntegersReadLikeAtoi)
{
    const struct
    {
        const char* text;
        int value;
    } cases[] = {
        { "42", 42 }, { "  -17", -17 }, { "+8x", 8 }, { "abc", 0 }, { "", 0 }, { "7.9", 7 }, { "- 3", 0 },
        { "\t\n 5", 5 }, { "99999999999999999999", INT_MAX }, { "-99999999999999999999", INT_MIN },
        { "2147483647", INT_MAX }, { "-2147483648", INT_MIN },
    };
    for (const auto& c : cases)
        EXPECT_EQ(layout_attributes::parseInt(c.text), c.value) << c.text;
}

TEST(LayoutReading, HexAndFlags)
{
    EXPECT_EQ(layout_attributes::parseHex("ffffffff"), 0xffffffffu);
    EXPECT_EQ(layout_attributes::parseHex("66dfc4c4"), 0x66dfc4c4u);
    EXPECT_EQ(layout_attributes::parseHex("123456"), 0x00123456u);
    // Digits past the eighth shift the top ones out, so only the low 32 bits stay: 0x1ff00ff00ff
    // gives 0x00ff00ff.
    EXPECT_EQ(layout_attributes::parseHex("0x1ff00ff00ff"), 0xf00ff00ffu & 0xffffffffu);
    EXPECT_EQ(layout_attributes::parseHex("zz"), 0u);
    // Leading spaces are skipped and the case is ignored, while "x1" and "2" count as false.
    for (const char* yes : { "1", "t", "True", "y", "Yes", "  T" })
        EXPECT_TRUE(layout_attributes::parseBool(yes)) << yes;
    for (const char* no : { "", "0", "false", "no", "x1", "2" })
        EXPECT_FALSE(layout_attributes::parseBool(no)) << no;
}

namespace
{
// The framework's own comparison hands a null pointer to memcmp for empty blocks.
bool sameBytes(const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    // Sizes are compared first and memcmp is skipped for size 0, so it never gets a possibly null
    // data pointer.
    return a.getSize() == b.getSize() && (a.getSize() == 0 || std::memcmp(a.getData(), b.getData(), a.getSize()) == 0);
}
} // namespace

TEST(LayoutReading, SixBitTextMatchesTheFrameworkForm)
{
    juce::Random random(11);
    // The sizes cover every remainder modulo 3, the empty block, and both sides of 64.
    for (int size : { 0, 1, 2, 3, 4, 5, 63, 64, 65, 1000 })
    {
        juce::MemoryBlock data(static_cast<size_t>(size));
        for (int i = 0; i < size; ++i)
            static_cast<juce::uint8*>(data.getData())[i] = static_cast<juce::uint8>(random.nextInt(256));
        const juce::String text = data.toBase64Encoding();
        // The encoder must give exactly the text of the framework's own form, count and dot
        // included.
        EXPECT_EQ(layout_image::encodeText(data.getData(), data.getSize()), text);
        const auto decoded = layout_image::decodeText(text);
        ASSERT_TRUE(decoded.has_value()) << size;
        EXPECT_TRUE(sameBytes(*decoded, data)) << size;
        // Characters outside 43..122 are skipped, as the framework does.
        const auto spaced = layout_image::decodeText("\n  " + text.replace("A", "A \n"));
        ASSERT_TRUE(spaced.has_value());
        EXPECT_TRUE(sameBytes(*spaced, data));
    }
}

TEST(LayoutReading, SixBitTextRefusesImpossibleCounts)
{
    EXPECT_FALSE(layout_image::decodeText("no dot").has_value());
    EXPECT_FALSE(layout_image::decodeText("-1.AAAA").has_value());
    // Four characters carry 24 bits, so a count of 4 bytes is more than they hold, while 3 fits.
    EXPECT_FALSE(layout_image::decodeText("4.AAAA").has_value());  // 4 characters hold 3 bytes
    EXPECT_TRUE(layout_image::decodeText("3.AAAA").has_value());
    EXPECT_FALSE(layout_image::decodeText("2000000000.AA").has_value());
    // A count too large for an int must be refused rather than wrapped.
    EXPECT_FALSE(layout_image::decodeText("99999999999999999999.AA").has_value());
    const auto empty = layout_image::decodeText("0.");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->getSize(), 0u);
}

TEST(LayoutReading, DocumentsWithDigitNamesParse)
{
    juce::String error;
    // Neither the tag "1" nor attribute names that begin with a digit are XML names, yet this
    // parser must accept them.
    auto root = layout_document::parse("<Player><Images><1>3.AAAA</1></Images><label 16777957=\"ff\" 2=\"1\"/></Player>", error);
    ASSERT_NE(root, nullptr) << error;
    EXPECT_EQ(root->getChildElement(0)->getChildElement(0)->getTagName(), "1");
    EXPECT_EQ(root->getChildElement(1)->getStringAttribute("16777957"), "ff");
}

TEST(LayoutReading, Latin1Bytes)
{
    // Each byte becomes the code point of the same value: 0xff is U+00FF, which is c3 bf in UTF-8.
    EXPECT_EQ(layout_document::latin1ToString("a\xff\x80z"), juce::String(juce::CharPointer_UTF8("a\xc3\xbf\xc2\x80z")));
}
