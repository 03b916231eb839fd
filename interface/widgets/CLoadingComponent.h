#pragma once
// The panel shown over the editor while an instrument loads: a colour fill,
// a spinner, the hint "Please wait..." and a progress bar.
#include "widgets/CSpinner.h"

#include <juce_gui_basics/juce_gui_basics.h>

class CLoadingComponent : public juce::Component
{
public:
    CLoadingComponent();
    ~CLoadingComponent() override;

    using juce::Component::setColour;
    void setColour(juce::uint32 argb);
    juce::uint32 getColour() const { return colour; }
    void showOver(juce::Component& parent);
    void hide();

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Shown by the bar: below 0 the busy animation, else the load's fraction.
    // Message thread only.
    double progress = -1.0;
    juce::ProgressBar progressBar { progress };
    juce::Label hintLabel { "Hint", "Please wait..." };
    CSpinner spinner;

private:
    juce::uint32 colour = 0xffd3d3d3;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CLoadingComponent)
};
