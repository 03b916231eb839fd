#pragma once
// The built vyxrender, the engine alone, for renders to hold a host's against;
// and plughost's render of the same.
#include "PlughostRun.h"

#include <juce_core/juce_core.h>

#include <string>

// vyxrender INSTRUMENT MIDI OUT.wav EXTRA... It renders faster than real time
// and waits on nobody. Empty on success, else its exit code and output.
std::string renderWithEngine(
    const juce::File& instrument, const juce::File& midi, const juce::File& out, const juce::StringArray& extra);

struct FloatWave;

// plughost render of a built plug-in with a MIDI file into out (replaced), with
// the extra arguments, read back into rendered. Empty on success, else what
// went wrong.
std::string renderWithPlughost(const juce::File& home, PluginFormat format, const juce::File& midi,
    const juce::File& out, const juce::StringArray& extra, FloatWave& rendered);
