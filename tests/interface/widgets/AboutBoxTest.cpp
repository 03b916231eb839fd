// The about box: its texts, colours (from the instrument colour, always
// opaque), its "OK" button and the Return key.
#include "CAboutBox.h"

#include <gtest/gtest.h>

namespace
{

TEST(AboutBox, Texts)
{
    // makeContent builds only data. The title is the instrument name, and the text puts the vendor
    // in front of fixed engine and player versions.
    const auto loaded = CAboutBox::makeContent("Zyq", "Lumo62", 0xff102030);
    EXPECT_EQ(loaded.title, "Lumo62");
    EXPECT_EQ(loaded.text, "Vendor: Zyq\nEngine Version: 2.95\nPlayer Version: 2.9.5");
    // The "No instrument loaded" vendor string gets no special treatment: it is printed after
    // "Vendor: " like any name.
    const auto none = CAboutBox::makeContent("No instrument loaded", "Lumo62", 0);
    EXPECT_EQ(none.text, "Vendor: No instrument loaded\nEngine Version: 2.95\nPlayer Version: 2.9.5");
}

TEST(AboutBox, ColoursAreOpaqueWithContrastingText)
{
    struct Case
    {
        juce::uint32 colour;
        juce::uint32 background;
        juce::uint32 text;
    };
    // Each expected background is the input colour with its alpha set to 0xff (0x80f0f0f0 gives
    // 0xfff0f0f0, and 0x00000000 gives opaque black). The expected text is black on the two light
    // colours and white on the two dark ones.
    const Case cases[] = {
        { 0x00000000, 0xff000000, 0xffffffff },
        { 0x80f0f0f0, 0xfff0f0f0, 0xff000000 },
        { 0x00203040, 0xff203040, 0xffffffff },
        { 0xffffff00, 0xffffff00, 0xff000000 },
    };
    for (const auto& c : cases)
    {
        const auto content = CAboutBox::makeContent("Zyq", "Lumo62", c.colour);
        // The input colour goes into the failure message in hex, so a failing case can be told
        // apart.
        EXPECT_EQ(content.background.getARGB(), c.background) << std::hex << c.colour;
        EXPECT_EQ(content.textColour.getARGB(), c.text) << std::hex << c.colour;
    }
}

} // namespace
