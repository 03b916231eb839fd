#pragma once
// Small standard MIDI files for the tests, written with JUCE's MIDI file writer.
#include <juce_audio_basics/juce_audio_basics.h>

struct MidiTrackEvent
{
    int tick;
    juce::MidiMessage message;
};

using MidiTrack = std::vector<MidiTrackEvent>;

// Writes a MIDI file of the given format (0 or 1) and ticks per quarter note.
// JUCE adds each track's end-of-track event after its last event.
void writeMidiFile(const juce::File& file, int format, int ticksPerQuarter, const std::vector<MidiTrack>& tracks);

// A tempo change event (beats per minute).
juce::MidiMessage tempoEvent(double bpm);

// One note of a quarter (480 ticks, format 0) at velocity 110, from tick 0;
// returns the file.
juce::File writeOneNote(const juce::File& file, int note);
