/*
 * Holds a meter's level in dB between a minimum and a maximum, and paints the part of its image
 * that this level fills. A horizontal image is shown from the left, a vertical one from the bottom
 * up, and in fade mode the whole image is drawn at the fill fraction's opacity. The constructor
 * registers the meter with the shared driver, whose ticks call decay. Because setLevel only ever
 * raises the level, a meter falls only through those ticks. Every drawing path maps the level to
 * 0..1 through fillFraction.
 */
#include "widgets/RLevelMeter.h"

#include "widgets/RLevelMeterDriver.h"

#include <cmath>

RLevelMeter::RLevelMeter(const juce::Image& newImage)
{
    setImage(newImage);
    setLevel(0.0f);
    setOpaque(false);
    RLevelMeterDriver::getInstance()->addMeter(this);
}

RLevelMeter::~RLevelMeter()
{
    // After the framework's shutdown there is no driver, and none is made again.
    if (auto* driver = RLevelMeterDriver::getInstanceWithoutCreating())
        driver->removeMeter(this);
}

void RLevelMeter::setImage(const juce::Image& newImage)
{
    image = newImage;
    setSize(image.getWidth(), image.getHeight());
    // A square image counts as vertical.
    horizontal = image.getHeight() < image.getWidth();
    repaint();
}

void RLevelMeter::setLevel(float dB)
{
    if (std::isfinite(dB) && dB > level)
    {
        level = dB;
        repaint();
    }
}

void RLevelMeter::setLinearLevel(float linear)
{
    float dB = -100.0f;
    if (std::isfinite(linear) && linear > 0.0f)
        dB = std::max(-100.0f, 20.0f * std::log10(linear));
    setLevel(dB);
}

// A minimum at or above the maximum would leave no range to show: the maximum
// follows 1 dB above it until a later setMaximum moves it.
void RLevelMeter::setMinimum(float dB)
{
    if (!std::isfinite(dB))
        return;
    minimum = dB;
    if (!(maximum > minimum))
        maximum = minimum + 1.0f;
    repaint();
}

void RLevelMeter::setMaximum(float dB)
{
    if (std::isfinite(dB) && dB > minimum)
    {
        maximum = dB;
        repaint();
    }
}

void RLevelMeter::setFadeMode(bool fade)
{
    fadeMode = fade;
    repaint();
}

void RLevelMeter::decay()
{
    // A meter stops falling, and repainting, once it is below the minimum. With the minimum at
    // -30, a level of -30 drops to -31 and then stays there.
    if (level >= minimum)
    {
        level -= 1.0f;
        repaint();
    }
}

float RLevelMeter::fillFraction(float dB) const
{
    const float span = maximum - minimum;
    if (!(span > 0.0f) || !std::isfinite(dB))
        return 0.0f;
    // With a range of -30..0, a level of -6 dB fills (-6 + 30) / 30 = 0.8.
    return juce::jlimit(0.0f, 1.0f, (dB - minimum) / span);
}

int RLevelMeter::levelToWidth(float dB) const
{
    return static_cast<int>(static_cast<float>(image.getWidth()) * fillFraction(dB));
}

int RLevelMeter::levelToHeight(float dB) const
{
    // This is the top row of the filled part, counted from the top: a fill of 0.8 on a
    // 100-pixel-high image gives row 20.
    return static_cast<int>(static_cast<float>(image.getHeight()) * (1.0f - fillFraction(dB)));
}

void RLevelMeter::paint(juce::Graphics& g)
{
    if (!image.isValid())
        return;
    const float phi = fillFraction(level);
    const int w = image.getWidth(), h = image.getHeight();
    if (fadeMode)
    {
        if (g.getClipBounds().isEmpty())
            return;
        g.setOpacity(phi);
        g.drawImageAt(image, 0, 0);
    }
    else if (horizontal)
    {
        const int visible = levelToWidth(level);
        if (visible > 0)
            g.drawImage(image, 0, 0, visible, h, 0, 0, visible, h);
    }
    else
    {
        const int r = levelToHeight(level);
        // Source and destination rectangles match, so the filled part stays where it sits in the
        // image.
        if (r < h)
            g.drawImage(image, 0, r, w, h - r, 0, r, w, h - r);
    }
}
