#pragma once
// The plug-in's look-and-feel: the V3 look with our colours, a 15-pixel popup
// menu font, a plain menu bar and our own combo box drawing. Every processor
// owns one and makes it the framework's default, which serves every window and
// menu of the plug-in file.
#include <juce_gui_basics/juce_gui_basics.h>

class CLookAndFeel : public juce::LookAndFeel_V3
{
public:
    CLookAndFeel();
    ~CLookAndFeel() override;

    static constexpr float popupMenuFontHeight = 15.0f;

    juce::Font getPopupMenuFont() override;
    void drawMenuBarBackground(juce::Graphics& g, int width, int height, bool isMouseOverBar,
        juce::MenuBarComponent& menuBar) override;
    void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
        int buttonW, int buttonH, juce::ComboBox& box) override;

    // Makes this the framework's default (message thread). When it goes while it
    // is the default, the newest other one that was made default takes over, so
    // the windows of the instances that remain keep their look.
    void makeDefault();
};
