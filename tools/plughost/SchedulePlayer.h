#pragma once
// Plays a MIDI file's events through a plug-in block by block, as a host's
// audio thread does, moving the play head to each part it plays.
//
// JUCE's VST3 hosting turns controllers, pitch bend and channel pressure into
// parameter changes, which reach the plug-in at the start of a process call
// whatever the event's place in the block. For a VST3 a block is therefore
// played in parts, each such event at the start of one. Two events at one
// sample keep their order through a part of no frames between them (the
// plug-in side puts parameter changes before the notes of a call, in its own
// order).
#include "MidiSchedule.h"
#include "SchedulePlayHead.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

class SchedulePlayer
{
public:
    // The plug-in must be prepared for blocks of blockSize frames.
    SchedulePlayer(juce::AudioPluginInstance& plugin, const MidiSchedule* schedule, SchedulePlayHead* playHead,
        int blockSize, bool splitAtParameterEvents);

    // Each part played, with its number of frames (never 0).
    using Output = std::function<void(const float* const* channels, int frames)>;

    // Plays frames [start, start + frames), frames <= blockSize, with the
    // events due before its end; with last, every event left (those past the
    // end at its last frame).
    void play(juce::int64 start, int frames, bool last, const Output& output);

    // Controllers, pitch bend and channel pressure: what a VST3 host sends as parameters.
    static bool travelsAsParameter(const juce::MidiMessage& message);

private:
    void playPart(juce::int64 start, int frames, const Output& output);

    juce::AudioPluginInstance& plugin;
    const MidiSchedule* schedule;
    SchedulePlayHead* playHead;
    const int blockSize;
    const bool split;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    size_t next = 0;
};
