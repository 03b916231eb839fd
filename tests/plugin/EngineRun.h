#pragma once
// The built vyxrender, the engine alone, for renders to hold a host's against.
#include <juce_core/juce_core.h>

#include <string>

// vyxrender INSTRUMENT MIDI OUT.wav EXTRA... It renders faster than real time
// and waits on nobody. Empty on success, else its exit code and output.
std::string renderWithEngine(
    const juce::File& instrument, const juce::File& midi, const juce::File& out, const juce::StringArray& extra);
