/*
 * Builds the about box from a CAboutBoxContent. makeContent composes the text and the two colours,
 * and the constructor applies them to the alert window and adds its only button.
 */
#include "widgets/CAboutBox.h"

namespace
{

constexpr double kEngineVersion = 2.95;
const char* const kPlayerVersion = "2.9.5";

} // namespace

CAboutBox::CAboutBox(const CAboutBoxContent& content)
    : CBesideAlertWindow(content.title, content.text)
{
    setColour(juce::AlertWindow::backgroundColourId, content.background);
    setColour(juce::AlertWindow::textColourId, content.textColour);
    // Return triggers the button, which answers okResult (1).
    addButton("OK", okResult, juce::KeyPress(juce::KeyPress::returnKey));
}

CAboutBoxContent CAboutBox::makeContent(const juce::String& vendor, const juce::String& title, juce::uint32 colour)
{
    CAboutBoxContent content;
    content.title = title;
    // The engine version is printed with two decimals, so 2.95 reads "2.95".
    content.text = "Vendor: " + vendor + "\nEngine Version: " + juce::String(kEngineVersion, 2)
        + "\nPlayer Version: " + kPlayerVersion;
    // The alpha byte is forced to full, so an instrument colour with zero alpha still gives a
    // visible background.
    content.background = juce::Colour(colour).withAlpha(static_cast<juce::uint8>(0xff));
    content.textColour = content.background.contrasting(1.0f);
    return content;
}
