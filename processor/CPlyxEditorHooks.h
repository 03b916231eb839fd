#pragma once
// What the processor asks of its editor. The editor implements it, attaches
// itself with CPlyx::attachEditor when it is built and detaches with
// CPlyx::detachEditor in its destructor; the processor never owns it.
#include <juce_audio_basics/juce_audio_basics.h>

class CPlyxEditorHooks
{
public:
    // Message thread only.
    virtual void setLoadingColour(juce::uint32 argb) = 0;
    // Delay 0 shows the loading panel now (if a load runs); otherwise (re)arms
    // the one-shot timer that shows it after that many milliseconds.
    virtual void showLoadingPanel(int delayMs) = 0;
    virtual void hideLoadingPanel() = 0;
    // After a successful load: rebuild the player from the new instrument.
    virtual void instrumentLoaded() = 0;
    // After a failed load: where no instrument is shown, show the failure.
    virtual void instrumentFailed() = 0;

    // Any thread (the loader reports progress): must not block; the editor
    // brings the value to the message thread itself.
    virtual void setLoadingProgress(float fraction) = 0;
    // Any thread, the audio thread included: asks for one refresh of the
    // controls on the message thread (requests before it runs merge). Must
    // neither block nor allocate.
    virtual void requestRefresh() = 0;

    // Audio thread, once per block: whether notes, controllers and pitch bends
    // are to be shown (the editor is visible). Must not block.
    virtual bool isMirroringMidi() const = 0;
    // Audio thread: one note, controller or pitch-bend message to show. Must
    // neither block nor allocate.
    virtual void mirrorMidi(const juce::MidiMessage& message) = 0;

protected:
    ~CPlyxEditorHooks() = default;
};
