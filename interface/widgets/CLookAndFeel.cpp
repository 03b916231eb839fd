/*
 * The constructor sets the plug-in's colours and the overrides draw the menu bar and combo boxes.
 * A mutex-guarded registry lists the instances made default, oldest first. When the current
 * default is destroyed, the newest remaining instance takes over as default. setDefaultLookAndFeel
 * is always called after the lock is released.
 */
#include "widgets/CLookAndFeel.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace
{

constexpr juce::uint32 kTextButton = 0xfffffafa;
constexpr juce::uint32 kScrollBarThumb = 0xffd3d3d3;
constexpr juce::uint32 kProgressTrack = 0xff00ffff;
constexpr juce::uint32 kProgressBar = 0xff87ceeb;
constexpr juce::uint32 kMenuBar = 0xffd3d3d3;

// The instances that were made default, oldest first.
std::mutex registryLock;
// A function-local static, built on first use.
std::vector<CLookAndFeel*>& registry()
{
    static std::vector<CLookAndFeel*> live;
    return live;
}

} // namespace

CLookAndFeel::CLookAndFeel()
{
    setColour(juce::TextButton::buttonColourId, juce::Colour(kTextButton));
    setColour(juce::ScrollBar::thumbColourId, juce::Colour(kScrollBarThumb));
    setColour(juce::ProgressBar::backgroundColourId, juce::Colour(kProgressTrack));
    setColour(juce::ProgressBar::foregroundColourId, juce::Colour(kProgressBar));
}

CLookAndFeel::~CLookAndFeel()
{
    CLookAndFeel* successor = nullptr;
    {
        const std::lock_guard<std::mutex> guard(registryLock);
        auto& live = registry();
        // Removal happens whether or not this instance was ever made default, and before the
        // successor is picked, so the successor is never this.
        live.erase(std::remove(live.begin(), live.end(), this), live.end());
        if (!live.empty())
            successor = live.back();
    }
    // The default changes only if this is it. With no instance left, successor is null, which the
    // framework takes as a return to its own default look.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == this)
        juce::LookAndFeel::setDefaultLookAndFeel(successor);
}

void CLookAndFeel::makeDefault()
{
    {
        const std::lock_guard<std::mutex> guard(registryLock);
        auto& live = registry();
        // Erasing before the push means a repeated call moves this to the newest place without a
        // duplicate entry.
        live.erase(std::remove(live.begin(), live.end(), this), live.end());
        live.push_back(this);
    }
    juce::LookAndFeel::setDefaultLookAndFeel(this);
}

juce::Font CLookAndFeel::getPopupMenuFont()
{
    return juce::Font(popupMenuFontHeight, juce::Font::plain);
}

void CLookAndFeel::drawMenuBarBackground(juce::Graphics& g, int width, int height, bool, juce::MenuBarComponent&)
{
    g.setColour(juce::Colour(kMenuBar));
    g.fillRect(0, 0, width, height);
}

void CLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX,
    int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
{
    const bool enabled = box.isEnabled();

    g.setColour(box.findColour(juce::ComboBox::backgroundColourId));
    g.fillRect(0, 0, width, height);

    // A focused box keeps its own outline colour, only thicker.
    g.setColour(box.findColour(juce::ComboBox::outlineColourId));
    // hasKeyboardFocus(false) counts the box alone, so only direct focus thickens the outline to 2
    // pixels.
    g.drawRect(0, 0, width, height, enabled && box.hasKeyboardFocus(false) ? 2 : 1);

    // The lozenge edge is 1.2 while pressed, 0.5 at rest and 0.3 when disabled; disabled boxes
    // also draw at half alpha.
    const float thickness = enabled ? (isButtonDown ? 1.2f : 0.5f) : 0.3f;
    const float alpha = enabled ? 1.0f : 0.5f;
    const auto stored = box.findColour(juce::ComboBox::buttonColourId);
    // hasKeyboardFocus(true) also counts a focused child, such as the box's text editor;
    // saturation is then raised by 1.3 instead of lowered by 0.9.
    auto base = stored.withMultipliedSaturation(box.hasKeyboardFocus(true) ? 1.3f : 0.9f);
    if (isButtonDown)
        base = base.contrasting(0.2f);
    base = base.withMultipliedAlpha(alpha);

    const float bx = static_cast<float>(buttonX);
    const float by = static_cast<float>(buttonY);
    const float bw = static_cast<float>(buttonW);
    const float bh = static_cast<float>(buttonH);

    // A transparent button colour leaves the background showing.
    if (stored.getAlpha() != 0)
        juce::LookAndFeel_V2::drawGlassLozenge(g, bx + thickness, by + thickness, bw - 2.0f * thickness,
            bh - 2.0f * thickness, base, thickness, -1.0f, true, true, true, true);

    if (!enabled)
        return;

    // The upper triangle has its tip at 25% of the button height and its base at 45%; the lower
    // one runs from 55% to a tip at 75%, both spanning 30%..70% of the width.
    const float top = 0.45f - 0.2f;
    juce::Path arrows;
    arrows.addTriangle(bx + bw * 0.5f, by + bh * top, bx + bw * 0.7f, by + bh * 0.45f, bx + bw * 0.3f, by + bh * 0.45f);
    arrows.addTriangle(bx + bw * 0.5f, by + bh * 0.75f, bx + bw * 0.7f, by + bh * 0.55f, bx + bw * 0.3f, by + bh * 0.55f);
    g.setColour(box.findColour(juce::ComboBox::arrowColourId));
    g.fillPath(arrows);
}
