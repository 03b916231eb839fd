#include "editor/CPlayerKeyboard.h"

CPlayerKeyboard::CPlayerKeyboard(juce::MidiKeyboardState& state)
    : juce::MidiKeyboardComponent(state, juce::MidiKeyboardComponent::horizontalKeyboard)
{
}

CPlayerKeyboard::~CPlayerKeyboard()
{
    // A key held when the keyboard goes would never hear its release: it ends
    // now (the framework's keyboard forgets it without a note-off).
    clearKeyMappings();
}

juce::String CPlayerKeyboard::getWhiteNoteText(int midiNoteNumber)
{
    if (!showNoteLabels || midiNoteNumber % 12 != 0)
        return {};
    return juce::MidiMessage::getMidiNoteName(midiNoteNumber, true, true, getOctaveForMiddleC());
}

void CPlayerKeyboard::setShowNoteLabels(bool show)
{
    showNoteLabels = show;
    repaint();
}
