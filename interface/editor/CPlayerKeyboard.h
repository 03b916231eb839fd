#pragma once
// The panel's on-screen keyboard; can write the octave name on its C keys.
#include <juce_audio_utils/juce_audio_utils.h>

class CPlayerKeyboard : public juce::MidiKeyboardComponent
{
public:
    explicit CPlayerKeyboard(juce::MidiKeyboardState& state);
    ~CPlayerKeyboard() override;

    juce::String getWhiteNoteText(int midiNoteNumber) override;
    void setShowNoteLabels(bool show);
    bool getShowNoteLabels() const { return showNoteLabels; }

private:
    bool showNoteLabels = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CPlayerKeyboard)
};
