#pragma once
// The about box: a small window that names the vendor and the versions of the
// engine and the player, in the colours of the loaded instrument.
#include "widgets/CDialogWindows.h"

struct CAboutBoxContent
{
    juce::String title;
    juce::String text;
    juce::Colour background;
    juce::Colour textColour;
};

class CAboutBox : public CBesideAlertWindow
{
public:
    explicit CAboutBox(const CAboutBoxContent& content);

    // What the box says and its colours: vendor is the vendor's name, or the
    // text for no instrument; colour is the instrument's ARGB colour (shown opaque).
    static CAboutBoxContent makeContent(const juce::String& vendor, const juce::String& title, juce::uint32 colour);

    static constexpr int okResult = 1;
};
