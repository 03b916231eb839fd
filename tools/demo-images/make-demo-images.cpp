// Draws the demo instrument's artwork and writes it as PNG files:
// DemoBackground.png (the 640 x 330 panel), DemoKnob.png (a filmstrip of 64
// knob frames of 48 x 48, stacked top to bottom) and DemoMeterBar.png (an
// 8 x 120 segmented level bar).
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdio>

namespace
{

using juce::Colour;

// Shared palette for all three drawings; transparency is added where used through withAlpha.
const Colour deepBlue(0xff0f2a3d), midBlue(0xff1d4d6b), glow(0xff6fd3ff), rim(0xff9fb6c6), ink(0xff0a1822);

bool save(const juce::Image& image, const juce::File& file)
{
    // JUCE's FileOutputStream writes after any existing content, so the old file is removed first
    // so that the PNG replaces it. Returns false if the stream did not open or the encoding
    // failed.
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}

void sunkenBox(juce::Graphics& g, juce::Rectangle<float> r)
{
    g.setColour(ink.withAlpha(0.55f));
    g.fillRoundedRectangle(r, 8.0f);
    g.setColour(rim.withAlpha(0.35f));
    g.drawRoundedRectangle(r.reduced(0.5f), 8.0f, 1.0f);
}

juce::Image background()
{
    juce::Image image(juce::Image::ARGB, 640, 330, true);
    juce::Graphics g(image);
    g.setGradientFill(juce::ColourGradient(midBlue, 0.0f, 0.0f, deepBlue, 0.0f, 330.0f, false));
    g.fillAll();
    // Soft diagonal light across the top.
    g.setGradientFill(juce::ColourGradient(glow.withAlpha(0.18f), 0.0f, 0.0f, glow.withAlpha(0.0f), 260.0f, 140.0f, true));
    g.fillRect(0, 0, 640, 160);
    sunkenBox(g, { 14.0f, 64.0f, 400.0f, 90.0f }); // knobs
    sunkenBox(g, { 422.0f, 58.0f, 204.0f, 150.0f }); // fader and meters
    sunkenBox(g, { 14.0f, 160.0f, 400.0f, 48.0f }); // buttons
    g.setColour(glow.withAlpha(0.6f));
    g.fillRect(20, 56, 240, 2);
    return image;
}

juce::Image knobStrip()
{
    // Frame k starts at y = k * 48, so the strip is 48 x 3072.
    constexpr int size = 48, frames = 64;
    juce::Image image(juce::Image::ARGB, size, size * frames, true);
    juce::Graphics g(image);
    const float c = size * 0.5f;
    const float start = juce::MathConstants<float>::pi * 1.25f;
    // The arc covers 1.5 pi (270 degrees), split evenly either side of the angle where JUCE's
    // addCentredArc puts zero.
    const float sweep = juce::MathConstants<float>::pi * 1.5f;
    for (int k = 0; k < frames; ++k)
    {
        const float top = static_cast<float>(k * size);
        // Runs from 0 in frame 0 to 1 in frame 63, for example 0.5 near frames 31 to 32.
        const float value = static_cast<float>(k) / (frames - 1);
        // Body with a top light.
        g.setGradientFill(juce::ColourGradient(rim, c, top + 8.0f, ink, c, top + size - 6.0f, false));
        g.fillEllipse(8.0f, top + 8.0f, size - 16.0f, size - 16.0f);
        // Track and value arc.
        juce::Path track;
        track.addCentredArc(c, top + c, c - 4.0f, c - 4.0f, 0.0f, -sweep * 0.5f, sweep * 0.5f, true);
        g.setColour(ink);
        g.strokePath(track, juce::PathStrokeType(3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        // Frame 0 draws no value arc, because its start and end angles would be equal.
        if (value > 0.0f)
        {
            juce::Path arc;
            arc.addCentredArc(c, top + c, c - 4.0f, c - 4.0f, 0.0f, -sweep * 0.5f, -sweep * 0.5f + sweep * value, true);
            g.setColour(glow);
            g.strokePath(arc, juce::PathStrokeType(3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
        // Pointer.
        const float angle = start - sweep * value - juce::MathConstants<float>::pi * 0.5f;
        const float px = c + std::cos(angle) * (c - 14.0f);
        const float py = top + c - std::sin(angle) * (c - 14.0f);
        g.setColour(juce::Colours::white);
        g.drawLine(c, top + c, px, py, 2.5f);
    }
    return image;
}

juce::Image meterBar()
{
    juce::Image image(juce::Image::ARGB, 8, 120, true);
    juce::Graphics g(image);
    for (int s = 0; s < 20; ++s)
    {
        // Segments are counted from the bottom in 6 px rows: s = 0 gives y = 114, and s = 19 gives
        // y = 0. Each 4 px fill at y + 1 leaves a 1 px gap above and below.
        const int y = 120 - (s + 1) * 6;
        // The top three segments (17 to 19) take the first colour, segments 13 to 16 the second,
        // and the rest the third.
        const Colour colour = s >= 17 ? Colour(0xffff5a4a) : s >= 13 ? Colour(0xffffd04a) : Colour(0xff5ee07a);
        g.setColour(colour);
        g.fillRect(0, y + 1, 8, 4);
    }
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: make-demo-images OUTDIR\n");
        // Exit code 2 means a usage error; 1 means the folder or a file could not be written.
        return 2;
    }
    const juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    // Succeeds when the folder already exists; on failure the tool returns 1 without printing a
    // message.
    if (!out.createDirectory().wasOk())
        return 1;
    const struct
    {
        const char* name;
        juce::Image image;
    } images[] = { { "DemoBackground.png", background() }, { "DemoKnob.png", knobStrip() },
        { "DemoMeterBar.png", meterBar() } };
    // Stops at the first file that cannot be written; files already saved stay on disk.
    for (const auto& entry : images)
        if (!save(entry.image, out.getChildFile(entry.name)))
        {
            std::fprintf(stderr, "make-demo-images: cannot write %s\n", entry.name);
            return 1;
        }
    return 0;
}
