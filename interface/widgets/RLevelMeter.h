#pragma once
// A level meter drawn from a bar image (or the whole image faded by the
// level). The level, in dB, rises at once and falls 1 dB per driver tick.
#include <juce_gui_basics/juce_gui_basics.h>

class RLevelMeter : public juce::Component
{
public:
    explicit RLevelMeter(const juce::Image& image);
    ~RLevelMeter() override;

    void setImage(const juce::Image& newImage);
    const juce::Image& getImage() const { return image; }
    // Raises the level; lower, non-finite levels change nothing.
    void setLevel(float dB);
    // A peak (linear); a peak that is not finite counts as 0.
    void setLinearLevel(float linear);
    void setMinimum(float dB);
    void setMaximum(float dB);
    void setFadeMode(bool fade);
    void decay();

    float getLevel() const { return level; }
    float getMinimum() const { return minimum; }
    float getMaximum() const { return maximum; }
    bool isFadeMode() const { return fadeMode; }
    bool isHorizontal() const { return horizontal; }
    // Fill fraction 0..1 for a level.
    float fillFraction(float dB) const;
    int levelToWidth(float dB) const;
    int levelToHeight(float dB) const;

    void paint(juce::Graphics& g) override;

protected:
    juce::Image image;
    bool fadeMode = false;
    float minimum = -30.0f;
    float maximum = 0.0f;
    float level = -100.0f;
    bool horizontal = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RLevelMeter)
};
