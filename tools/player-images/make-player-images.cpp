// Draws the player panel's built-in images and writes them as PNG files:
// PlayerBackground.png, PlayerButton.png, PlayerVUMeter.png,
// PlayerMeterBar.png and PlayerFaderHandle.png; and the demo instrument's
// artwork: DemoKnob.png (64 frames of 56 x 56), DemoButton.png (two 40 x 20
// halves), DemoMeterBar.png, DemoVUMeter.png and DemoBackground.png, laid out
// as DemoPanel.h says.
#include "DemoPanel.h"
#include "ToolArguments.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdio>

namespace
{
using juce::Colour;

const Colour panelTop(0xff2b3038), panelBottom(0xff16191e), accent(0xff58b4d8), caption(0xffa9b4c0);

juce::Font captionFont(float height, bool bold = false)
{
    return juce::Font(juce::Font::getDefaultSansSerifFontName(), height, bold ? juce::Font::bold : juce::Font::plain);
}

bool save(const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}

void insetPanel(juce::Graphics& g, juce::Rectangle<float> r, float corner)
{
    g.setColour(Colour(0xff0c0e11));
    g.fillRoundedRectangle(r, corner);
    g.setColour(Colour(0x30ffffff));
    g.drawRoundedRectangle(r.translated(0.0f, 0.5f), corner, 1.0f);
    g.setColour(Colour(0xff050607));
    g.drawRoundedRectangle(r, corner, 1.0f);
}

// 593 x 242, laid out for the default layout's controls.
juce::Image background()
{
    juce::Image image(juce::Image::ARGB, 593, 242, true);
    juce::Graphics g(image);
    g.setGradientFill(juce::ColourGradient(panelTop, 0, 0, panelBottom, 0, 242, false));
    g.fillAll();
    // Faint brushed texture.
    juce::Random random(62);
    for (int y = 0; y < 242; y += 2)
    {
        g.setColour(Colour(0xffffffff).withAlpha(0.012f + 0.012f * random.nextFloat()));
        g.drawHorizontalLine(y, 0.0f, 593.0f);
    }
    g.setColour(Colour(0x40000000));
    g.drawRect(0, 0, 593, 242, 1);

    // Title.
    g.setColour(accent);
    g.setFont(captionFont(22.0f, true));
    g.drawText("LUMO62", 18, 14, 200, 28, juce::Justification::centredLeft);
    g.setColour(caption);
    g.setFont(captionFont(12.0f));
    g.drawText("sample player", 112, 21, 160, 18, juce::Justification::centredLeft);
    g.setColour(accent.withAlpha(0.5f));
    g.fillRect(18, 44, 557, 1);

    // Display behind the instrument and group names, the meters and the button.
    insetPanel(g, { 88.0f, 57.0f, 417.0f, 52.0f }, 5.0f);
    g.setColour(caption);
    g.setFont(captionFont(11.0f));
    g.drawText("Instrument", 94, 62, 74, 21, juce::Justification::centredRight);
    g.drawText("Group", 94, 82, 50, 23, juce::Justification::centredRight);
    g.setColour(Colour(0x20ffffff));
    g.fillRect(149, 83, 317, 1);
    // Wells for the two level meters.
    g.setColour(Colour(0xff202429));
    g.fillRect(478, 66, 4, 16);
    g.fillRect(484, 66, 4, 16);

    // Knob sockets and captions: attack, decay, sustain, release, volume, pan.
    const int knobX[] = { 75, 148, 222, 309, 393, 477 };
    const int knobY[] = { 123, 124, 123, 124, 124, 124 };
    const char* names[] = { "Attack", "Decay", "Sustain", "Release", "Volume", "Pan" };
    for (int i = 0; i < 6; ++i)
    {
        const float cx = knobX[i] + 20.0f, cy = knobY[i] + 20.0f;
        g.setColour(Colour(0xff0d0f12));
        g.fillEllipse(cx - 23.0f, cy - 23.0f, 46.0f, 46.0f);
        g.setColour(Colour(0x28ffffff));
        g.drawEllipse(cx - 23.0f, cy - 22.5f, 46.0f, 46.0f, 1.0f);
        g.setColour(caption);
        g.setFont(captionFont(11.0f));
        g.drawText(names[i], knobX[i] - 20, 163, 80, 15, juce::Justification::centred);
    }
    // Group the envelope and the output controls.
    g.setColour(accent.withAlpha(0.35f));
    g.fillRect(66, 117, 206, 1);
    g.fillRect(300, 117, 226, 1);
    g.setColour(caption.withAlpha(0.7f));
    g.setFont(captionFont(9.0f));
    g.drawText("ENVELOPE", 66, 106, 206, 11, juce::Justification::centred);
    g.drawText("OUTPUT", 300, 106, 226, 11, juce::Justification::centred);

    // Slot for the keyboard.
    g.setColour(Colour(0xff08090b));
    g.fillRoundedRectangle(6.0f, 177.0f, 580.0f, 65.0f, 3.0f);
    return image;
}

// 34 x 17: the normal button on the left, the pressed one on the right.
juce::Image buttonStrip()
{
    juce::Image image(juce::Image::ARGB, 34, 17, true);
    juce::Graphics g(image);
    for (int half = 0; half < 2; ++half)
    {
        const bool pressed = half == 1;
        const juce::Rectangle<float> r(half * 17.0f + 1.0f, 1.0f, 15.0f, 15.0f);
        g.setGradientFill(juce::ColourGradient(pressed ? Colour(0xff2a2f36) : Colour(0xff59616c), r.getX(), r.getY(),
                                               pressed ? Colour(0xff3b424b) : Colour(0xff2c3138), r.getX(), r.getBottom(), false));
        g.fillRoundedRectangle(r, 3.0f);
        g.setColour(Colour(0xff0a0b0d));
        g.drawRoundedRectangle(r, 3.0f, 1.0f);
        // A stop square: all notes off.
        g.setColour(pressed ? Colour(0xffff6a4d) : Colour(0xffc9d1da));
        g.fillRoundedRectangle(r.reduced(4.5f).translated(0.0f, pressed ? 0.5f : 0.0f), 1.0f);
    }
    return image;
}

// A needle meter's bezel and cream face.
void drawMeterFace(juce::Graphics& g, juce::Rectangle<float> face)
{
    g.setColour(Colour(0xff101215));
    g.fillRoundedRectangle(face.expanded(2.0f), 8.0f);
    g.setGradientFill(juce::ColourGradient(Colour(0xfff6ecd0), face.getCentreX(), 20, Colour(0xffd9c9a0),
        face.getCentreX(), face.getBottom(), false));
    g.fillRoundedRectangle(face, 7.0f);
}

// The needle from its pivot to its tip with its shadow, the pivot's cap, and
// the glass highlight over the top of the face.
void drawNeedleAndGlass(juce::Graphics& g, juce::Point<float> pivot, juce::Point<float> tip,
    juce::Rectangle<float> face, float glassHeight)
{
    const juce::Point<float> shadow(1.5f, 1.0f);
    g.setColour(Colour(0x40000000));
    g.drawLine(juce::Line<float>(pivot + shadow, tip + shadow), 1.6f);
    g.setColour(Colour(0xff151515));
    g.drawLine(juce::Line<float>(pivot, tip), 1.4f);
    g.setColour(Colour(0xff202020));
    g.fillEllipse(pivot.x - 5.0f, pivot.y - 5.0f, 10.0f, 10.0f);
    g.setColour(Colour(0x18ffffff));
    g.fillRoundedRectangle(face.withHeight(glassHeight).reduced(4.0f, 2.0f), 6.0f);
}

// 100 x 6000: 60 frames of a needle meter, from rest (frame 0) to full (frame 59).
juce::Image vuFilmstrip()
{
    juce::Image image(juce::Image::ARGB, 100, 6000, true);
    juce::Graphics g(image);
    const float pi = juce::MathConstants<float>::pi;
    for (int frame = 0; frame < 60; ++frame)
    {
        juce::Graphics::ScopedSaveState state(g);
        g.setOrigin(0, frame * 100);
        g.reduceClipRegion(0, 0, 100, 100);
        const juce::Rectangle<float> face(3.0f, 3.0f, 94.0f, 94.0f);
        drawMeterFace(g, face);

        const float cx = 50.0f, cy = 86.0f, radius = 60.0f;
        const float start = -0.26f * pi, end = 0.26f * pi; // angles from vertical
        auto pointAt = [&](float angle, float r) {
            return juce::Point<float>(cx + r * std::sin(angle), cy - r * std::cos(angle));
        };
        // Scale: black up to 0 VU (three quarters), red above.
        for (int band = 0; band < 2; ++band)
        {
            juce::Path arc;
            const float a0 = band == 0 ? start : start + (end - start) * 0.75f;
            const float a1 = band == 0 ? start + (end - start) * 0.75f : end;
            arc.addCentredArc(cx, cy, radius, radius, 0.0f, a0, a1, true);
            g.setColour(band == 0 ? Colour(0xff2a2a2a) : Colour(0xffc8281e));
            g.strokePath(arc, juce::PathStrokeType(band == 0 ? 1.5f : 3.0f));
        }
        for (int tick = 0; tick <= 10; ++tick)
        {
            const float a = start + (end - start) * tick / 10.0f;
            g.setColour(tick >= 8 ? Colour(0xffc8281e) : Colour(0xff2a2a2a));
            g.drawLine(juce::Line<float>(pointAt(a, radius), pointAt(a, radius + (tick % 5 == 0 ? 7.0f : 4.0f))), 1.0f);
        }
        g.setColour(Colour(0xff3a3a3a));
        g.setFont(captionFont(11.0f, true));
        g.drawText("VU", 0, 52, 100, 14, juce::Justification::centred);

        // Needle.
        const float angle = start - 0.03f * pi + (end - start + 0.03f * pi) * frame / 59.0f;
        drawNeedleAndGlass(g, { cx, cy }, pointAt(angle, radius + 4.0f), face, 36.0f);
    }
    return image;
}

// 2 x 14: seven lit segments, green at the bottom, then yellow, red on top.
juce::Image meterBar()
{
    juce::Image image(juce::Image::ARGB, 2, 14, true);
    for (int segment = 0; segment < 7; ++segment)
    {
        const int y = 14 - 2 * (segment + 1); // lit row above a gap row
        const Colour c = segment < 4 ? Colour(0xff46d46a) : segment < 6 ? Colour(0xffe8d43c) : Colour(0xffff4b3a);
        for (int x = 0; x < 2; ++x)
        {
            image.setPixelAt(x, y, c);
            image.setPixelAt(x, y + 1, c.darker(0.8f).withAlpha(0.6f));
        }
    }
    return image;
}

// 31 x 34: a fader cap with grooves and a centre line.
juce::Image faderHandle()
{
    juce::Image image(juce::Image::ARGB, 31, 34, true);
    juce::Graphics g(image);
    const juce::Rectangle<float> r(1.0f, 1.0f, 29.0f, 32.0f);
    g.setColour(Colour(0x50000000));
    g.fillRoundedRectangle(r.translated(0.0f, 1.0f), 3.0f);
    g.setGradientFill(juce::ColourGradient(Colour(0xffd7dce2), 0, 1, Colour(0xff7d858f), 0, 33, false));
    g.fillRoundedRectangle(r.withTrimmedBottom(1.0f), 3.0f);
    g.setColour(Colour(0xff3a3f46));
    g.drawRoundedRectangle(r.withTrimmedBottom(1.0f), 3.0f, 1.0f);
    for (int i = -2; i <= 2; ++i)
    {
        if (i == 0)
            continue;
        const float y = 16.5f + i * 5.0f;
        g.setColour(Colour(0x60000000));
        g.fillRect(5.0f, y, 21.0f, 1.0f);
        g.setColour(Colour(0x70ffffff));
        g.fillRect(5.0f, y + 1.0f, 21.0f, 1.0f);
    }
    g.setColour(Colour(0xff101214));
    g.fillRect(3.0f, 16.0f, 25.0f, 2.0f);
    return image;
}

// Demo instrument artwork (not built in; the demo's layout carries it).

// 64 frames of a 56 x 56 knob with a value arc, stacked top to bottom.
juce::Image demoKnob()
{
    constexpr int size = 56, frames = 64;
    juce::Image image(juce::Image::ARGB, size, size * frames, true);
    juce::Graphics g(image);
    const float pi = juce::MathConstants<float>::pi;
    const float start = -0.75f * pi, end = 0.75f * pi;
    for (int frame = 0; frame < frames; ++frame)
    {
        juce::Graphics::ScopedSaveState state(g);
        g.setOrigin(0, frame * size);
        g.reduceClipRegion(0, 0, size, size);
        const float c = size * 0.5f;
        const float value = frame / float(frames - 1);
        juce::Path track, arc;
        track.addCentredArc(c, c, 24.0f, 24.0f, 0.0f, start, end, true);
        g.setColour(Colour(0xff101317));
        g.strokePath(track, juce::PathStrokeType(4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        if (frame > 0)
        {
            arc.addCentredArc(c, c, 24.0f, 24.0f, 0.0f, start, start + (end - start) * value, true);
            g.setColour(accent);
            g.strokePath(arc, juce::PathStrokeType(4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
        g.setGradientFill(juce::ColourGradient(Colour(0xff5d6570), c, c - 18.0f, Colour(0xff23282e), c, c + 18.0f, false));
        g.fillEllipse(c - 18.0f, c - 18.0f, 36.0f, 36.0f);
        g.setColour(Colour(0xff0a0c0f));
        g.drawEllipse(c - 18.0f, c - 18.0f, 36.0f, 36.0f, 1.0f);
        const float angle = start + (end - start) * value;
        g.setColour(Colour(0xffeef3f7));
        g.drawLine(juce::Line<float>(c + 7.0f * std::sin(angle), c - 7.0f * std::cos(angle), c + 15.0f * std::sin(angle),
                                     c - 15.0f * std::cos(angle)), 2.5f);
    }
    return image;
}

// 80 x 20: a switch with its LED off (left half) and on (right half).
juce::Image demoButton()
{
    juce::Image image(juce::Image::ARGB, 80, 20, true);
    juce::Graphics g(image);
    for (int half = 0; half < 2; ++half)
    {
        const juce::Rectangle<float> r(half * 40.0f + 1.0f, 1.0f, 38.0f, 18.0f);
        g.setGradientFill(juce::ColourGradient(Colour(0xff4a525c), 0, 1, Colour(0xff262a30), 0, 19, false));
        g.fillRoundedRectangle(r, 3.0f);
        g.setColour(Colour(0xff0a0b0d));
        g.drawRoundedRectangle(r, 3.0f, 1.0f);
        g.setColour(half == 1 ? Colour(0xff7dff9a) : Colour(0xff1d3323));
        g.fillEllipse(r.getCentreX() - 3.5f, r.getCentreY() - 3.5f, 7.0f, 7.0f);
    }
    return image;
}

// The demo panel's backdrop: its sections, the fader's track with its scale in
// dB, the meters' wells with theirs and the keyboard's slot (the captions are
// labels of the layout).
juce::Image demoBackground()
{
    using namespace demo_panel;
    juce::Image image(juce::Image::ARGB, kWidth, kHeight, true);
    juce::Graphics g(image);
    g.setGradientFill(juce::ColourGradient(Colour(0xff30343c), 0, 0, Colour(0xff121418), 0, kHeight, false));
    g.fillAll();
    juce::Random random(7);
    for (int y = 0; y < kHeight; y += 2)
    {
        g.setColour(Colour(0xffffffff).withAlpha(0.01f + 0.012f * random.nextFloat()));
        g.drawHorizontalLine(y, 0.0f, static_cast<float>(kWidth));
    }
    g.setColour(accent.withAlpha(0.5f));
    g.fillRect(16, 40, kWidth - 32, 1);

    // Sections: the envelope and pan, the output, the effects, the commands.
    const auto section = [&](juce::Rectangle<float> r)
    {
        g.setColour(Colour(0x38000000));
        g.fillRoundedRectangle(r, 6.0f);
        g.setColour(Colour(0x14ffffff));
        g.drawRoundedRectangle(r.translated(0.0f, 0.5f), 6.0f, 1.0f);
    };
    section({ 8.0f, 48.0f, 334.0f, 138.0f });
    section({ 348.0f, 48.0f, 212.0f, 138.0f });
    section({ 566.0f, 48.0f, 66.0f, 138.0f });
    section({ 8.0f, kRowTop - 4.0f, 624.0f, 34.0f });

    // The fader's track: a slot over the handle's travel, a tick per scale mark.
    const float cx = kFader.centreX();
    const float top = faderCentreY(kFaderHighestDb), bottom = faderCentreY(kFaderLowestDb);
    g.setColour(Colour(0xff07080a));
    g.fillRoundedRectangle(cx - 3.0f, top - 3.0f, 6.0f, bottom - top + 6.0f, 3.0f);
    g.setColour(Colour(0x30ffffff));
    g.drawRoundedRectangle(cx - 3.0f, top - 2.5f, 6.0f, bottom - top + 6.0f, 3.0f, 1.0f);
    g.setFont(captionFont(9.0f));
    for (const float db : { 6.0f, 0.0f, -10.0f, -20.0f, -30.0f })
    {
        const float y = faderCentreY(db);
        g.setColour(db == 0.0f ? accent : caption.withAlpha(0.8f));
        g.fillRect(cx - 12.0f, y - 0.5f, 6.0f, 1.0f);
        g.fillRect(cx + 6.0f, y - 0.5f, 6.0f, 1.0f);
        const juce::String text = db > 0.0f ? "+" + juce::String(static_cast<int>(db)) : juce::String(static_cast<int>(db));
        g.drawText(text, static_cast<int>(cx) - 36, static_cast<int>(y) - 6, 22, 12, juce::Justification::centredRight);
    }

    // The meters' wells and their scale (a level meter shows -30..0 dB).
    g.setColour(Colour(0xff07080a));
    for (const Box& m : { kMeterLeft, kMeterRight })
        g.fillRect(m.x - 1, m.y - 1, m.width + 2, m.height + 2);
    g.setFont(captionFont(9.0f));
    for (const float db : { 0.0f, -6.0f, -12.0f, -20.0f, -30.0f })
    {
        const float y = kMeterLeft.y + kMeterLeft.height * (1.0f - fractionOf(db, kMeterLowestDb, 0.0f));
        g.setColour(caption.withAlpha(0.8f));
        g.drawText(juce::String(static_cast<int>(db)), kMeterRight.right() + 3, static_cast<int>(y) - 6, 20, 12,
            juce::Justification::centredLeft);
    }

    g.setColour(Colour(0xff08090b));
    g.fillRoundedRectangle(kKeyboard.x - 4.0f, kKeyboard.y - 4.0f, kKeyboard.width + 8.0f, kKeyboard.height + 6.0f, 3.0f);
    return image;
}

// The demo's level bar: segments lit from the bottom, green up to -12 dB,
// yellow to -3 dB, red above, on the meters' -30..0 dB.
juce::Image demoMeterBar()
{
    using namespace demo_panel;
    juce::Image image(juce::Image::ARGB, kMeterLeft.width, kMeterLeft.height, true);
    juce::Graphics g(image);
    for (int y = 0; y + 3 <= kMeterLeft.height; y += 4)
    {
        const float db = kMeterLowestDb * (y + 1.5f) / kMeterLeft.height;
        const Colour c = db > -3.0f ? Colour(0xffff4b3a) : db > -12.0f ? Colour(0xffe8d43c) : Colour(0xff46d46a);
        g.setColour(c);
        g.fillRect(0, y, kMeterLeft.width, 3);
    }
    return image;
}

// The demo's VU meter: kVuFrames frames of a needle over a scale in dB. Frame k
// stands for the fraction k / (frames - 1) of the range, as the meter picks
// frames, so each mark sits where the needle points at that level.
juce::Image demoVuFilmstrip()
{
    using namespace demo_panel;
    const int size = kVu.width;
    juce::Image image(juce::Image::ARGB, size, size * kVuFrames, true);
    juce::Graphics g(image);
    const float pi = juce::MathConstants<float>::pi;
    const float start = -0.22f * pi, end = 0.22f * pi; // angles from vertical
    const float cx = size * 0.5f, cy = size * 0.86f, radius = size * 0.48f;
    auto pointAt = [&](float angle, float r) { return juce::Point<float>(cx + r * std::sin(angle), cy - r * std::cos(angle)); };
    auto angleOf = [&](float fraction) { return start + (end - start) * fraction; };
    for (int frame = 0; frame < kVuFrames; ++frame)
    {
        juce::Graphics::ScopedSaveState state(g);
        g.setOrigin(0, frame * size);
        g.reduceClipRegion(0, 0, size, size);
        const juce::Rectangle<float> face(3.0f, 3.0f, size - 6.0f, size - 6.0f);
        drawMeterFace(g, face);

        // The scale: black to -3 dB, red above; a mark and a number per level.
        const float redFrom = fractionOf(-3.0f, kVuLowestDb, kVuHighestDb);
        for (int band = 0; band < 2; ++band)
        {
            juce::Path arc;
            arc.addCentredArc(cx, cy, radius, radius, 0.0f, angleOf(band == 0 ? 0.0f : redFrom),
                angleOf(band == 0 ? redFrom : 1.0f), true);
            g.setColour(band == 0 ? Colour(0xff2a2a2a) : Colour(0xffc8281e));
            g.strokePath(arc, juce::PathStrokeType(band == 0 ? 1.2f : 3.0f));
        }
        g.setFont(captionFont(8.5f));
        for (const float db : { -30.0f, -20.0f, -10.0f, -6.0f, -3.0f, 0.0f })
        {
            const float a = angleOf(fractionOf(db, kVuLowestDb, kVuHighestDb));
            const Colour c = db > -3.5f ? Colour(0xffc8281e) : Colour(0xff2a2a2a);
            g.setColour(c);
            g.drawLine(juce::Line<float>(pointAt(a, radius), pointAt(a, radius + 5.0f)), 1.0f);
            if (db == -3.0f)
                continue; // too close to its neighbours for a number: the red band starts there
            const auto at = pointAt(a, radius + 12.0f);
            g.drawText(juce::String(static_cast<int>(db)), static_cast<int>(at.x) - 10, static_cast<int>(at.y) - 5, 20,
                10, juce::Justification::centred);
        }
        g.setColour(Colour(0xff3a3a3a));
        g.setFont(captionFont(10.0f, true));
        g.drawText("dB", 0, static_cast<int>(cy) - 34, size, 12, juce::Justification::centred);

        // The needle at this frame's level.
        const float angle = angleOf(static_cast<float>(frame) / (kVuFrames - 1));
        drawNeedleAndGlass(g, { cx, cy }, pointAt(angle, radius + 2.0f), face, 34.0f);
    }
    return image;
}

} // namespace

const char* const kHelp = "usage: make-player-images OUTDIR\n"
                          "Draws the player's built-in images and the demo instrument's artwork into PNG\n"
                          "files in OUTDIR (kept in resources/).\n";

int makeImages(const std::vector<std::string>& args)
{
    const tools::Arguments parsed = tools::parseArguments(args, {});
    if (parsed.positional.size() != 1)
        throw tools::UsageError("needs one OUTDIR");
    const juce::File dir = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(parsed.positional[0].c_str()));
    dir.createDirectory();
    const struct
    {
        const char* name;
        juce::Image image;
    } outputs[] = {
        { "PlayerBackground.png", background() }, { "PlayerButton.png", buttonStrip() },
        { "PlayerVUMeter.png", vuFilmstrip() },   { "PlayerMeterBar.png", meterBar() },
        { "PlayerFaderHandle.png", faderHandle() },
        { "DemoKnob.png", demoKnob() },             { "DemoButton.png", demoButton() },
        { "DemoBackground.png", demoBackground() }, { "DemoMeterBar.png", demoMeterBar() },
        { "DemoVUMeter.png", demoVuFilmstrip() },
    };
    for (const auto& o : outputs)
        if (!save(o.image, dir.getChildFile(o.name)))
            throw tools::Failure(std::string("cannot write ") + o.name);
    return 0;
}

int main(int argc, char** argv)
{
    return tools::toolMain("make-player-images", kHelp, argc, argv, makeImages);
}
