// The plug-in's look-and-feel: its colours, popup font, menu bar and combo box
// drawing (pixels of snapshots), and which one is the framework's default as
// instances come and go.
#include "CLookAndFeel.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

constexpr juce::uint32 kBackground = 0xff204060;
constexpr juce::uint32 kOutline = 0xffff0000;
constexpr juce::uint32 kButton = 0xff00c000;
constexpr juce::uint32 kArrow = 0xff0000ff;

// A 120 x 24 box: its button spans x 100..120 (the framework places the text
// label in the rest).
struct ComboFixture
{
    ComboFixture()
    {
        box.setLookAndFeel(&lookAndFeel);
        box.setBounds(0, 0, 120, 24);
        box.setColour(juce::ComboBox::backgroundColourId, juce::Colour(kBackground));
        box.setColour(juce::ComboBox::outlineColourId, juce::Colour(kOutline));
        box.setColour(juce::ComboBox::buttonColourId, juce::Colour(kButton));
        box.setColour(juce::ComboBox::arrowColourId, juce::Colour(kArrow));
    }
    ~ComboFixture() { box.setLookAndFeel(nullptr); }

    // What drawComboBox alone paints, with the button down or not.
    juce::Image draw(bool buttonDown)
    {
        juce::Image image(juce::Image::ARGB, 120, 24, true);
        juce::Graphics g(image);
        lookAndFeel.drawComboBox(g, 120, 24, buttonDown, 100, 0, 20, 24, box);
        return image;
    }

    CLookAndFeel lookAndFeel;
    juce::ComboBox box;
};

juce::uint32 argbAt(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getARGB();
}

TEST(LookAndFeel, ColoursFontAndMenuBar)
{
    CLookAndFeel lf;
    struct Case
    {
        int id;
        juce::uint32 argb;
    };
    for (const auto& c : { Case { juce::TextButton::buttonColourId, 0xfffffafa },
             Case { juce::ScrollBar::thumbColourId, 0xffd3d3d3 },
             Case { juce::ProgressBar::backgroundColourId, 0xff00ffff },
             Case { juce::ProgressBar::foregroundColourId, 0xff87ceeb } })
        EXPECT_EQ(lf.findColour(c.id).getARGB(), c.argb) << std::hex << c.id;
    // Everything else is the V3 look's.
    juce::LookAndFeel_V3 base;
    EXPECT_EQ(lf.findColour(juce::Label::textColourId), base.findColour(juce::Label::textColourId));
    EXPECT_EQ(lf.findColour(juce::PopupMenu::backgroundColourId), base.findColour(juce::PopupMenu::backgroundColourId));

    const auto font = lf.getPopupMenuFont();
    EXPECT_FLOAT_EQ(font.getHeight(), 15.0f);
    EXPECT_EQ(font.getStyleFlags(), juce::Font::plain);

    juce::Image image(juce::Image::ARGB, 40, 10, true);
    {
        juce::Graphics g(image);
        juce::MenuBarComponent bar;
        lf.drawMenuBarBackground(g, 30, 10, true, bar);
    }
    EXPECT_EQ(argbAt(image, 0, 0), 0xffd3d3d3u);
    EXPECT_EQ(argbAt(image, 29, 9), 0xffd3d3d3u);
    EXPECT_EQ(image.getPixelAt(30, 5).getAlpha(), 0) << "only the given width is filled";
}

TEST(LookAndFeel, ComboBoxEnabled)
{
    ComboFixture f;
    const auto image = f.draw(false);
    EXPECT_EQ(argbAt(image, 50, 12), kBackground);
    EXPECT_EQ(argbAt(image, 0, 12), kOutline) << "1-pixel outline";
    EXPECT_EQ(argbAt(image, 50, 0), kOutline);
    EXPECT_EQ(argbAt(image, 1, 12), kBackground) << "an unfocused box has a 1-pixel outline";
    // The arrows: inside the upper and lower triangles, none between them.
    EXPECT_EQ(argbAt(image, 110, 9), kArrow);
    EXPECT_EQ(argbAt(image, 110, 15), kArrow);
    EXPECT_NE(argbAt(image, 110, 12), kArrow);
    // The lozenge covers the button area beside the arrows.
    EXPECT_NE(argbAt(image, 103, 12), kBackground);
    EXPECT_GT(image.getPixelAt(103, 12).getGreen(), image.getPixelAt(103, 12).getBlue());
}

TEST(LookAndFeel, ComboBoxButtonDownContrasts)
{
    ComboFixture f;
    const auto up = f.draw(false);
    const auto down = f.draw(true);
    EXPECT_NE(argbAt(up, 104, 12), argbAt(down, 104, 12));
    EXPECT_EQ(argbAt(down, 110, 9), kArrow);
}

TEST(LookAndFeel, ComboBoxWithTransparentButtonShowsNoButton)
{
    ComboFixture f;
    f.box.setColour(juce::ComboBox::buttonColourId, juce::Colours::transparentBlack);
    const auto image = f.draw(false);
    EXPECT_EQ(argbAt(image, 103, 12), kBackground);
    EXPECT_EQ(argbAt(image, 110, 12), kBackground);
    EXPECT_EQ(argbAt(image, 110, 9), kArrow) << "the arrows stay";
}

TEST(LookAndFeel, DisabledComboBoxHasNoArrowsAndAHalfAlphaButton)
{
    ComboFixture f;
    const auto enabled = f.draw(false);
    f.box.setEnabled(false);
    const auto image = f.draw(false);
    EXPECT_EQ(argbAt(image, 0, 12), kOutline);
    EXPECT_NE(argbAt(image, 110, 9), kArrow);
    EXPECT_NE(argbAt(image, 103, 12), kBackground) << "the button is drawn";
    // Half alpha over the background: between the enabled button and the background.
    const auto half = image.getPixelAt(104, 12);
    const auto full = enabled.getPixelAt(104, 12);
    EXPECT_LT(half.getGreen(), full.getGreen());
    EXPECT_GT(half.getBlue(), full.getBlue());
}

TEST(LookAndFeel, WholeComboBoxSnapshotUsesTheDrawing)
{
    ComboFixture f;
    f.box.addItem("One", 1);
    f.box.setSelectedId(1, juce::dontSendNotification);
    const auto image = f.box.createComponentSnapshot(f.box.getLocalBounds(), true, 1.0f);
    EXPECT_EQ(argbAt(image, 0, 12), kOutline);
    EXPECT_EQ(argbAt(image, 110, 9), kArrow);
    EXPECT_EQ(argbAt(image, 90, 3), kBackground);
}

TEST(LookAndFeel, TheNewestRemainingInstanceStaysTheDefault)
{
    auto first = std::make_unique<CLookAndFeel>();
    auto second = std::make_unique<CLookAndFeel>();
    first->makeDefault();
    second->makeDefault();
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), second.get());

    // The newest goes: the one that remains serves the windows, not the
    // framework's own look.
    second.reset();
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), first.get());

    auto third = std::make_unique<CLookAndFeel>();
    third->makeDefault();
    first.reset(); // not the default: the default stays
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), third.get());
    third.reset();
    EXPECT_EQ(dynamic_cast<CLookAndFeel*>(&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

} // namespace
