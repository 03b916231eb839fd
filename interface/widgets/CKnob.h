#pragma once
// A rotary knob drawn as one frame of a filmstrip image.
#include <juce_gui_basics/juce_gui_basics.h>

class CKnob : public juce::Slider
{
public:
    CKnob();
    ~CKnob() override;

    void setImage(const juce::Image& image);
    void setFrameCount(int n);
    // The frame paint draws for the current value (-1 without a filmstrip).
    int getFrameIndex();
    void paint(juce::Graphics& g) override;

    juce::Image filmstrip;
    int frameCount = 0;
    int frameWidth = 0;
    int frameHeight = 0;
    bool verticalStrip = true;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CKnob)
};
