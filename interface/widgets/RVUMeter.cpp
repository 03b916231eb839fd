#include "widgets/RVUMeter.h"

RVUMeter::RVUMeter(const juce::Image& newImage) : RLevelMeter(newImage)
{
    const int w = image.getWidth(), h = image.getHeight();
    // An image wider than tall still holds one frame (never zero frames).
    frameCount = w > 0 ? std::max(1, h / w) : 1;
    minimum = -20.0f;
    setSize(w, std::min(w, h));
}

// More frames than pixel rows would give frames of no height.
void RVUMeter::setFrameCount(int n)
{
    if (n < 2 || n > image.getHeight())
        return;
    frameCount = n;
    setSize(image.getWidth(), image.getHeight() / n);
    repaint();
}

int RVUMeter::getFrameIndex() const
{
    const int h = image.getHeight();
    const int a = h / frameCount;
    if (a <= 0)
        return 0;
    return static_cast<int>(static_cast<float>(h - a) * fillFraction(level) / static_cast<float>(a));
}

void RVUMeter::paint(juce::Graphics& g)
{
    if (!image.isValid())
        return;
    const int a = image.getHeight() / frameCount;
    if (a <= 0)
        return;
    const int k = getFrameIndex();
    g.drawImage(image, 0, 0, image.getWidth(), a, 0, k * a, image.getWidth(), a);
}
