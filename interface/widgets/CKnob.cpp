/*
 * A 0..1 rotary slider painted as one frame of a filmstrip. setImage derives square frames from
 * the image's shape, and setFrameCount can cut the strip again. getFrameIndex maps the value to a
 * frame, which paint copies out.
 */
#include "widgets/CKnob.h"

CKnob::CKnob()
{
    setSliderStyle(juce::Slider::RotaryVerticalDrag);
    setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    setRange(0.0, 1.0, 0.0);
}

CKnob::~CKnob() = default;

void CKnob::setImage(const juce::Image& image)
{
    if (!(filmstrip == image))
        filmstrip = image;
    const int w = filmstrip.getWidth(), h = filmstrip.getHeight();
    // Without both sides there are no frames to derive (and nothing to divide by).
    if (!filmstrip.isValid() || w <= 0 || h <= 0)
    {
        frameCount = frameWidth = frameHeight = 0;
        verticalStrip = true;
        return;
    }
    // A 640x64 image gives 10 horizontal frames of 64x64; a square image gives one frame.
    if (w > h)
    {
        frameCount = w / h;
        frameWidth = frameHeight = h;
        verticalStrip = false;
    }
    else
    {
        frameCount = h / w;
        frameWidth = frameHeight = w;
        verticalStrip = true;
    }
    setSize(frameWidth, frameHeight);
}

void CKnob::setFrameCount(int n)
{
    if (n < 1)
        return;
    frameCount = n;
    // The direction chosen by setImage stays: a 64x640 strip with n = 20 becomes 64x32 frames.
    if (verticalStrip)
    {
        frameWidth = filmstrip.getWidth();
        frameHeight = filmstrip.getHeight() / n;
    }
    else
    {
        frameHeight = filmstrip.getHeight();
        frameWidth = filmstrip.getWidth() / n;
    }
    setSize(frameWidth, frameHeight);
    repaint();
}

int CKnob::getFrameIndex()
{
    if (!filmstrip.isValid() || frameCount < 1)
        return -1;
    // step uses getMaximum: with the default range 0..1 and 10 frames it is 0.1, so a value of
    // 0.55 gives 5.5, then 5, then 4.
    const double step = getMaximum() / frameCount;
    const double p = valueToProportionOfLength(getValue());
    // A maximum of zero or below, or a non-finite proportion, shows frame 0.
    if (!(step > 0.0) || !std::isfinite(p))
        return 0;
    int index = static_cast<int>(juce::jlimit(0.0, static_cast<double>(frameCount), p / step));
    // Lowering each index above 0 by one keeps the result in 0..frameCount-1, even at the top of
    // the range.
    if (index > 0)
        --index;
    return index;
}

void CKnob::paint(juce::Graphics& g)
{
    const int index = getFrameIndex();
    if (index < 0)
    {
        g.fillAll(juce::Colour(0xffd3d3d3));
        return;
    }
    const int sx = verticalStrip ? 0 : index * frameWidth;
    const int sy = verticalStrip ? index * frameHeight : 0;
    g.drawImage(filmstrip, 0, 0, frameWidth, frameHeight, sx, sy, frameWidth, frameHeight);
}
