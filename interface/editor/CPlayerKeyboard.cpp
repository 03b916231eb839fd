#include "editor/CPlayerKeyboard.h"

CPlayerKeyboard::CPlayerKeyboard(juce::MidiKeyboardState& state)
    : juce::MidiKeyboardComponent(state, juce::MidiKeyboardComponent::horizontalKeyboard)
{
}

CPlayerKeyboard::~CPlayerKeyboard() = default;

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
