#pragma once
// Steps the render and editor commands share.
#include <juce_audio_processors/juce_audio_processors.h>

#include <string>

// A path from the command line, relative to the working folder.
juce::File fileFromArgument(const std::string& path);

// The bytes of a state file; empty for an empty path. Throws HostError when
// the file cannot be read.
juce::MemoryBlock readStateFile(const std::string& path);

// Writes a state to a file (an empty state as an empty file). Throws HostError
// when it cannot.
void writeStateFile(const juce::MemoryBlock& state, const std::string& path);

// Selects program K (nothing for -1). Throws HostError when there is none.
void selectProgram(juce::AudioPluginInstance& instance, int program);
