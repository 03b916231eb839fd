#pragma once
// A VU meter: one frame of a filmstrip (frames stacked top to bottom, the
// first empty, the last full) chosen by the level.
#include "widgets/RLevelMeter.h"

class RVUMeter : public RLevelMeter
{
public:
    explicit RVUMeter(const juce::Image& image);

    void setFrameCount(int n);
    int getFrameCount() const { return frameCount; }
    int getFrameIndex() const;
    void paint(juce::Graphics& g) override;

private:
    int frameCount = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RVUMeter)
};
