#pragma once
// One note, controller or pitch-bend message for the editor to show on its
// note buttons and knobs. Posted with new; the message system deletes it.
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

class CNoteButtonMessage : public juce::Message
{
public:
    explicit CNoteButtonMessage(const juce::MidiMessage& m)
        : message(m)
    {
    }
    ~CNoteButtonMessage() override = default;

    const juce::MidiMessage message;
};
