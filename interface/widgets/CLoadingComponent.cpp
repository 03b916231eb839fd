/*
 * The loading overlay: showOver sizes it to cover its parent, resized stacks spinner, hint and bar
 * in the middle, and setColour recolours the fill and the text and bar to match.
 */
#include "widgets/CLoadingComponent.h"

CLoadingComponent::CLoadingComponent()
{
    hintLabel.setJustificationType(juce::Justification::centred);
    addAndMakeVisible(progressBar);
    addAndMakeVisible(hintLabel);
    addAndMakeVisible(spinner);
}

CLoadingComponent::~CLoadingComponent()
{
    // Detaches the member children before they are destroyed.
    removeAllChildren();
}

void CLoadingComponent::setColour(juce::uint32 argb)
{
    colour = argb;
    const juce::Colour c(argb);
    // The hint and the bar's fill are pushed away from the fill colour by different amounts, and
    // the bar's track takes that colour itself.
    hintLabel.setColour(juce::Label::textColourId, c.contrasting(0.7f));
    progressBar.setColour(juce::ProgressBar::foregroundColourId, c.contrasting(0.5f));
    progressBar.setColour(juce::ProgressBar::backgroundColourId, c);
    repaint();
}

void CLoadingComponent::showOver(juce::Component& parent)
{
    setVisible(true);
    // It is added only when not already that parent's child, so repeated calls just re-show it and
    // resize it.
    if (getParentComponent() != &parent)
        parent.addAndMakeVisible(this);
    setBounds(0, 0, parent.getWidth(), parent.getHeight());
}

void CLoadingComponent::hide()
{
    setVisible(false);
}

void CLoadingComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(colour));
}

void CLoadingComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    // For a height of 400 the spinner spans y 137..187, the hint 197..247 and the bar 257..282,
    // inset 50 pixels on each side.
    spinner.setBounds((w - 50) / 2, (h - 125) / 2, 50, 50);
    hintLabel.setBounds(0, spinner.getBottom() + 10, w, 50);
    progressBar.setBounds(50, hintLabel.getBottom() + 10, w - 100, 25);
}
