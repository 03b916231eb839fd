#pragma once
// A fader that moves an image handle along its length and reports its value
// (0..1, 1 at the top or right end) to an RFaderDelegate.
#include "widgets/RFaderDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

class RFader : public juce::Component, public juce::SettableTooltipClient
{
public:
    RFader();
    ~RFader() override;

    void setValue(float v, bool flag, bool notify);
    float getValue() const { return value; }
    void setVertical(bool shouldBeVertical);
    bool isVertical() const { return vertical; }
    void setHandleImage(const juce::Image& image);
    const juce::Image& getHandleImage() const { return handleImage; }
    void setDelegate(RFaderDelegate* d) { delegate = d; }
    RFaderDelegate* getDelegate() const { return delegate; }
    void setDefaultValue(float v) { defaultValue = juce::jlimit(0.0f, 1.0f, v); }

    // Pixels the handle can move; 0 or less when the handle fills the fader.
    int getTravel() const;
    int valueToPositionVertical() const;
    int valueToPositionHorizontal() const;
    float positionToValueVertical(int offset) const;
    float positionToValueHorizontal(int offset) const;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint(juce::Graphics& g) override;

private:
    int valueToPosition() const;
    float positionToValue(int offset) const;
    int axisPosition(juce::Point<float> p) const;
    void changeValue(float v, bool flag);

    juce::Image handleImage;
    float value = 1.0f;
    int grabOffset = 0;
    bool dragging = false;
    bool vertical = true;
    float defaultValue = 1.0f;
    RFaderDelegate* delegate = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RFader)
};
