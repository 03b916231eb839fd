/*
 * Feeds the schedule's events to the plug-in block by block. next, the index of the first event
 * not yet sent, only moves forward, so each event goes out once, in the first call where it is
 * due. play gathers the due events into midi and ends each part with playPart, which clears the
 * buffer, moves the play head, runs processBlock and hands any frames to the output.
 */
#include "SchedulePlayer.h"

#include <algorithm>

SchedulePlayer::SchedulePlayer(juce::AudioPluginInstance& p, const MidiSchedule* s, SchedulePlayHead* head,
    int block, bool splitAtParameterEvents)
    : plugin(p)
    , schedule(s)
    , playHead(head)
    , blockSize(block)
    , split(splitAtParameterEvents)
    , buffer(std::max({ p.getTotalNumInputChannels(), p.getTotalNumOutputChannels(), 1 }), block)
{
    midi.ensureSize(4096);
}

bool SchedulePlayer::travelsAsParameter(const juce::MidiMessage& message)
{
    return message.isController() || message.isPitchWheel() || message.isChannelPressure();
}

void SchedulePlayer::play(juce::int64 start, int frames, bool last, const Output& output)
{
    // Clamping keeps the buffer within the prepared block size and gives every call at least one
    // frame.
    frames = std::clamp(frames, 1, blockSize);
    const juce::int64 end = start + frames;
    juce::int64 partStart = start;
    midi.clear();
    if (schedule != nullptr)
    {
        const auto& events = schedule->events();
        const auto due = [&](size_t i) { return i < events.size() && (events[i].sample < end || last); };
        // A late event goes at the block's first frame, and one past the end (due only with last)
        // at its last frame; with start 0 and 512 frames, sample 600 lands at 511.
        const auto placeOf = [&](size_t i) { return std::clamp<juce::int64>(events[i].sample, start, end - 1); };
        while (due(next))
        {
            // The events of one sample; a part starts there when one of them
            // travels as a parameter.
            const juce::int64 at = placeOf(next);
            size_t after = next;
            bool parameterHere = false;
            for (; due(after) && placeOf(after) == at; ++after)
                parameterHere = parameterHere || travelsAsParameter(events[after].message);
            // A parameter event already at the part's start needs no new part, so every part cut
            // here has at least one frame.
            if (split && parameterHere && at > partStart)
            {
                playPart(partStart, static_cast<int>(at - partStart), output);
                partStart = at;
            }
            for (; next < after; ++next)
            {
                const auto& message = events[next].message;
                // Behind other events of this sample it waits for a part of no frames.
                if (split && travelsAsParameter(message) && !midi.isEmpty())
                    playPart(partStart, 0, output);
                // The offset is relative to the current part, so after a part of no frames at this
                // sample it is 0.
                midi.addEvent(message, static_cast<int>(at - partStart));
            }
        }
    }
    // placeOf keeps every event before end, so partStart < end and this final part always has
    // frames.
    playPart(partStart, static_cast<int>(end - partStart), output);
}

void SchedulePlayer::playPart(juce::int64 start, int frames, const Output& output)
{
    // The last setSize argument keeps the allocation, and frames is 0 for an ordering part.
    buffer.setSize(buffer.getNumChannels(), frames, false, false, true);
    buffer.clear();
    if (playHead != nullptr)
        playHead->moveTo(start);
    plugin.processBlock(buffer, midi);
    // Clearing after the call hands each event to only one part, whatever processBlock leaves in
    // midi.
    midi.clear();
    // A part of no frames still reaches the plug-in but sends nothing to the output.
    if (frames > 0 && output)
        output(buffer.getArrayOfReadPointers(), frames);
}
