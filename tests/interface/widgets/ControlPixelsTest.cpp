// What the controls draw, checked on solid-colour test images.
#include "InterfaceTestSupport.h"

#include <gtest/gtest.h>

using namespace interface_test;

namespace
{
// Gives colours frameColour(0) to frameColour(n - 1), one per frame index, so one pixel of a
// snapshot tells which frame was drawn.
std::vector<juce::Colour> frames(int n)
{
    std::vector<juce::Colour> colours;
    for (int i = 0; i < n; ++i)
        colours.push_back(frameColour(i));
    return colours;
}

// Returns the whole ARGB word, so checks compare against literals such as 0xff00ff00 or read alpha
// with >> 24.
juce::uint32 pixel(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getARGB();
}
} // namespace

TEST(KnobFrames, StripShapesGiveTheirFrames)
{
    // The strip size decides the frames. A 100 x 6000 strip is 60 square 100 px frames stacked
    // vertically, 3200 x 64 is 50 frames of 64 px side by side, and a single square image is one
    // frame counted as vertical.
    const struct
    {
        int w, h;
        int count, frameW, frameH;
        bool vertical;
    } cases[] = {
        { 100, 6000, 60, 100, 100, true },
        { 3200, 64, 50, 64, 64, false },
        { 64, 64, 1, 64, 64, true },
    };
    for (const auto& c : cases)
    {
        CKnob knob;
        knob.setTopLeftPosition(5, 7);
        knob.setImage(juce::Image(juce::Image::ARGB, c.w, c.h, true));
        EXPECT_EQ(knob.frameCount, c.count);
        EXPECT_EQ(knob.frameWidth, c.frameW);
        EXPECT_EQ(knob.frameHeight, c.frameH);
        EXPECT_EQ(knob.verticalStrip, c.vertical);
        // The knob takes the size of one frame but keeps the top-left corner set before the image.
        EXPECT_EQ(knob.getBounds(), juce::Rectangle<int>(5, 7, c.frameW, c.frameH));
    }
}

TEST(KnobFrames, ProportionChoosesTheFrame)
{
    const struct
    {
        double proportion;
        int frame;
    } cases[] = { { 0.0, 0 }, { 1.0 / 60, 0 }, { 1.9 / 60, 0 }, { 2.0 / 60, 1 }, { 0.5, 29 }, { 1.0, 59 } };
    // Vertical and horizontal strips must pick the same frames.
    for (const bool vertical : { true, false })
    {
        CKnob knob;
        knob.setImage(stripImage(6, 6, frames(60), vertical));
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.proportion);
            knob.setValue(c.proportion, juce::dontSendNotification);
            EXPECT_EQ(knob.getFrameIndex(), c.frame);
            const auto shot = snapshot(knob);
            // (3, 3) is the middle of a 6 x 6 frame.
            EXPECT_EQ(pixel(shot, 3, 3), frameColour(c.frame).getARGB());
        }
    }
}

TEST(KnobFrames, LayoutFrameCountOverridesAndMissingImageIsGrey)
{
    // A vertical strip of eight 10 x 5 frames (10 x 40 in all), carried as PNG text under image 1
    // of the layout.
    const auto strip = pngText(stripImage(10, 5, frames(8), true)).toStdString();
    // The first knob carries attribute 11 = 8, the second has image 1 and only a size, and the
    // third names image 9, which the Images section lacks.
    Panel p(layoutWith("<Images><1>" + strip + "</1></Images>"
                       "<knob 1=\"1\" x=\"3\" y=\"4\" width=\"30\" height=\"30\" 11=\"8\"/>"
                       "<knob 1=\"1\" width=\"30\" height=\"30\"/>"
                       "<knob 1=\"9\"/>"));
    auto* counted = dynamic_cast<CKnob*>(p.gui.knobs[0]);
    EXPECT_EQ(counted->frameCount, 8);
    // The eight frames override the layout's 30 x 30: the knob becomes one 10 x 5 frame at the
    // layout's (3, 4).
    EXPECT_EQ(counted->getBounds(), juce::Rectangle<int>(3, 4, 10, 5));
    counted->setValue(1.0, juce::dontSendNotification);
    // At value 1.0 the last of the eight frames, index 7, shows.
    EXPECT_EQ(pixel(snapshot(*counted), 5, 2), frameColour(7).getARGB());
    // Without a frame count the layout's size stays (a 10 x 40 strip: 4 square frames).
    auto* sized = dynamic_cast<CKnob*>(p.gui.knobs[1]);
    EXPECT_EQ(sized->getBounds().getWidth(), 30);
    EXPECT_EQ(sized->frameCount, 4);
    auto* missing = dynamic_cast<CKnob*>(p.gui.knobs[2]);
    EXPECT_EQ(missing->frameCount, 0);
    // With no image the knob has no frames and paints light grey.
    EXPECT_EQ(pixel(snapshot(*missing), 10, 10), 0xffd3d3d3u);
}

TEST(MeterPixels, BarFillFollowsTheLevel)
{
    // The 4 x 20 bar is taller than wide, so the meter is vertical.
    juce::Image bar(juce::Image::ARGB, 4, 20, false);
    bar.clear(bar.getBounds(), juce::Colours::lime);
    RLevelMeter meter(bar);
    EXPECT_FALSE(meter.isHorizontal());
    EXPECT_EQ(meter.getLevel(), 0.0f); // starts full
    auto full = snapshot(meter);
    EXPECT_EQ(pixel(full, 1, 0), 0xff00ff00u);
    EXPECT_EQ(pixel(full, 1, 19), 0xff00ff00u);
    // At -15 dB levelToHeight gives 10 of the 20 rows. Rows 0 to 9 turn transparent and the fill
    // keeps rows 10 to 19.
    for (int i = 0; i < 15; ++i)
        meter.decay(); // -15 dB: half of -30..0
    auto half = snapshot(meter);
    EXPECT_EQ(meter.levelToHeight(meter.getLevel()), 10);
    // Shifting right by 24 leaves the alpha; 0 means nothing is drawn above the fill.
    EXPECT_EQ(pixel(half, 1, 9) >> 24, 0u);
    EXPECT_EQ(pixel(half, 1, 10), 0xff00ff00u);

    juce::Image wide(juce::Image::ARGB, 20, 4, false);
    wide.clear(wide.getBounds(), juce::Colours::blue);
    // The 20 x 4 image is wider than tall, so the meter is horizontal. At -15 dB, columns 0 to 9
    // stay blue and column 10 onwards is clear.
    RLevelMeter horizontal(wide);
    EXPECT_TRUE(horizontal.isHorizontal());
    for (int i = 0; i < 15; ++i)
        horizontal.decay();
    auto h = snapshot(horizontal);
    EXPECT_EQ(pixel(h, 9, 1), 0xff0000ffu);
    EXPECT_EQ(pixel(h, 10, 1) >> 24, 0u);
}

TEST(MeterPixels, VUMeterShowsTheFrameOfItsLevel)
{
    RVUMeter vu(stripImage(6, 6, frames(60), true));
    EXPECT_EQ(vu.getFrameCount(), 60);
    EXPECT_EQ(vu.getMinimum(), -20.0f);
    EXPECT_EQ(vu.getBounds().getWidth(), 6);
    EXPECT_EQ(vu.getBounds().getHeight(), 6);
    // Before any decay the meter shows its last frame, 59.
    EXPECT_EQ(vu.getFrameIndex(), 59);
    EXPECT_EQ(pixel(snapshot(vu), 2, 2), frameColour(59).getARGB());
    for (int i = 0; i < 10; ++i)
        vu.decay(); // -10 dB: phi 0.5
    EXPECT_EQ(vu.getFrameIndex(), 29);
    EXPECT_EQ(pixel(snapshot(vu), 2, 2), frameColour(29).getARGB());
    // The count stays 60, taken from the strip, whatever count is set afterwards.
    vu.setFrameCount(1);
    EXPECT_EQ(vu.getFrameCount(), 60);
}

TEST(FaderPixels, HandleSitsAtTheValue)
{
    juce::Image handle(juce::Image::ARGB, 10, 34, false);
    handle.clear(handle.getBounds(), juce::Colours::red);
    RFader fader;
    fader.setHandleImage(handle);
    fader.setBounds(0, 0, 10, 200);
    // At the fader's starting value the 34 px handle covers rows 0 to 33, and row 34 is clear.
    auto top = snapshot(fader);
    EXPECT_EQ(pixel(top, 5, 0), 0xffff0000u);
    EXPECT_EQ(pixel(top, 5, 34) >> 24, 0u);
    // At 0 the handle sits at the bottom: 200 - 34 = 166 is its first red row.
    fader.setValue(0.0f, true, false);
    auto bottom = snapshot(fader);
    EXPECT_EQ(pixel(bottom, 5, 165) >> 24, 0u);
    EXPECT_EQ(pixel(bottom, 5, 166), 0xffff0000u);
    EXPECT_EQ(pixel(bottom, 5, 199), 0xffff0000u);
    // Once disabled, the fader leaves row 170 clear, a row the handle covered at the bottom.
    fader.setEnabled(false);
    EXPECT_EQ(pixel(snapshot(fader), 5, 170) >> 24, 0u);
}

TEST(PanelPixels, PanelIsOpaqueWithAClearColourAndNoBackground)
{
    // The instrument is shared, so what this test changes is undone once the layout is loaded.
    auto& instrument = sharedInstrument();
    // Instrument image bytes that are no image: a null background.
    instrument.image.assign(16, 0x55);
    instrument.imageSize = 16;
    instrument.layoutXml = "<Player width=\"20\" height=\"10\"/>";
    // Colour 0 has zero alpha, yet the panel must still paint opaque.
    instrument.settings.colour = 0;
    CPlayerGUI gui(&instrument, nullptr);
    ASSERT_TRUE(gui.loadLayout());
    // The bytes are cleared after loading so that later users of the shared instrument do not see
    // them.
    instrument.image.clear();
    instrument.imageSize = 0;
    EXPECT_FALSE(gui.background.isValid());
    EXPECT_TRUE(gui.isOpaque());
    juce::Image image(juce::Image::ARGB, 20, 10, true);
    {
        juce::Graphics g(image);
        gui.paint(g);
    }
    // Even with a transparent colour and no background, the middle pixel comes out fully opaque.
    EXPECT_EQ(image.getPixelAt(10, 5).getAlpha(), 255);
}

TEST(PanelPixels, BackgroundIsStretchedOverThePanel)
{
    Panel p("<Player width=\"1186\" height=\"121\"/>");
    juce::Image image(juce::Image::ARGB, 1186, 121, true);
    {
        juce::Graphics g(image);
        p.gui.paint(g);
    }
    const auto reference = p.gui.background;
    // A pixel of the background at (x, y) shows up at (2x, y/2).
    EXPECT_EQ(image.getPixelAt(2 * 300 + 1, 150 / 2).getAlpha(), 255);
    // The bottom-right corner is covered too, so the stretch reaches the panel's edges.
    EXPECT_EQ(image.getPixelAt(1185, 120).getAlpha(), 255);
    EXPECT_TRUE(reference.isValid());
}
