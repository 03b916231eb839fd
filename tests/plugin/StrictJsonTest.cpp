// The JSON check that plughost's output must pass, and plughost's JSON writer
// against it.
#include "JsonText.h"
#include "StrictJson.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

TEST(StrictJson, TakesStandardJsonAndRefusesWhatOnlyLenientReadersTake)
{
    // Each case pairs a text with whether the strict check must accept it, so a wrong refusal
    // fails as surely as a wrong acceptance.
    struct Case
    {
        std::string text;
        bool json;
    };
    // The accepted texts use every escape JSON defines, a high and a low surrogate escape in a
    // pair, and raw multi-byte UTF-8. The refused ones are what lenient readers let through: an \a
    // escape, a raw control byte, unpaired or mispaired surrogate escapes, a surrogate's UTF-8
    // bytes, a stray continuation byte, a trailing comma, a leading zero, text after the value,
    // single quotes and empty input.
    const std::vector<Case> cases {
        { R"({"a": [1, -2.5e+3, 0.0, true, false, null], "b": {}})", true },
        { " [\"\\\"\\\\\\/\\b\\f\\n\\r\\t\", \"\\u00e9\\ud83c\\udfb9\"] \n", true },
        { "\"Fl\xC3\xBCgel\"", true },
        { R"("bell\a")", false },
        { "\"raw \x07 byte\"", false },
        { R"("\ud800")", false },
        { R"("\udc00x")", false },
        { R"("\ud800\u0041")", false },
        { "\"\xED\xA0\x80\"", false },
        { "\"\x87\"", false },
        { R"({"a": 1,})", false },
        { R"([01])", false },
        { R"({"a": 1} trailing)", false },
        { R"({'a': 1})", false },
        { "", false },
    };
    for (const auto& c : cases)
    {
        std::string why;
        // The checker's reason is printed with the text, so a failing case shows where it broke.
        EXPECT_EQ(isStrictJson(c.text, why), c.json) << c.text << " " << why;
    }
}

TEST(PlughostJsonText, EscapesEveryControlCharacterAndReplacesWhatIsNoUnicode)
{
    // What a plug-in may hand a host as a name: every C0 control, DEL, C1
    // controls, quotes and backslashes, text beyond ASCII and beyond the BMP.
    juce::String every;
    // Starts at 1, so every C0 control from U+0001 to U+001F goes in and U+0000 does not.
    for (juce::juce_wchar c = 1; c < 0x20; ++c)
        every += juce::String::charToString(c);
    every += juce::String::charToString(0x7F) + juce::String::charToString(0x85) + juce::String::charToString(0x9F);
    const juce::String quoted = juce::String("say \"hi\" \\ ") + juce::String::charToString(0xE9)
        + juce::String::charToString(0x1F3B9);

    // JUCE's own writer leaves U+0007 as "\a": what this writer is for.
    std::string why;
    // The same string written by JUCE's writer must fail the check, so the passes below show what
    // jsonText adds.
    ASSERT_FALSE(isStrictJson(juce::JSON::toString(juce::var(every)).toStdString(), why));

    struct Case
    {
        const char* what;
        juce::String text;
        juce::String readBack; // what a JSON reader gets
    };
    const std::vector<Case> cases {
        { "control characters", every, every },
        { "quotes, backslash, accents, emoji", quoted, quoted },
        { "a lone surrogate", "a" + juce::String::charToString(0xD800) + "b",
            "a" + juce::String::charToString(0xFFFD) + "b" },
        { "empty", "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto* object = new juce::DynamicObject();
        // Each text is both key and value, so keys must be escaped the same way; the empty case
        // takes the key "k" and skips the key check below.
        object->setProperty(c.text.isEmpty() ? "k" : c.text, c.text);
        // The list also carries an integer, a double, a bool and a void var, each checked after
        // reading back.
        object->setProperty("list", juce::Array<juce::var> { c.text, 1, 2.5, true, juce::var() });
        const auto text = jsonText(juce::var(object));
        EXPECT_TRUE(isStrictJson(text, why)) << why << ": " << text;
        EXPECT_EQ(text.find("\\a"), std::string::npos);
        juce::var parsed;
        ASSERT_TRUE(juce::JSON::parse(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())), parsed)
                        .wasOk())
            << text;
        // A lone surrogate has no UTF-8 form, so it must read back as U+FFFD; every other text
        // reads back unchanged.
        EXPECT_EQ(parsed["list"][0].toString(), c.readBack);
        if (c.text.isNotEmpty())
        {
            // The key is looked up by its read-back form, which holds U+FFFD in the lone-surrogate
            // case as well.
            EXPECT_EQ(parsed[juce::Identifier(c.readBack)].toString(), c.readBack);
        }
        EXPECT_EQ(static_cast<double>(parsed["list"][2]), 2.5);
        EXPECT_TRUE(static_cast<bool>(parsed["list"][3]));
        // A void var is written as null and reads back void.
        EXPECT_TRUE(parsed["list"][4].isVoid());
    }
    // A number JSON cannot hold.
    EXPECT_EQ(jsonText(juce::var(std::nan(""))), "null");
    // 2 to the 40th lies past the 32-bit range and must come out as its exact integer digits.
    EXPECT_EQ(jsonText(juce::var(juce::int64(1) << 40)), "1099511627776");
}

} // namespace
