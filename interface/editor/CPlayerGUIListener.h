#pragma once
// What the player panel asks of its editor: it listens to every control the
// layout creates and to the panel's keyboard state. The editor derives from it,
// so the panel can be built and tested without the editor's own header.
#include "widgets/RFaderDelegate.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

class CPlayerGUIListener : public juce::Slider::Listener,
                           public juce::ComboBox::Listener,
                           public juce::Button::Listener,
                           public juce::MidiKeyboardState::Listener,
                           public RFaderDelegate
{
public:
    ~CPlayerGUIListener() override = default;
    // Receives presses and double clicks on labels; null for none. An editor
    // (itself a Component, hence a MouseListener) returns itself.
    virtual juce::MouseListener* getLabelMouseListener() { return nullptr; }
};
