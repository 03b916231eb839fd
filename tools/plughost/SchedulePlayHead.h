#pragma once
// The host's play head during a MIDI file's playback: tempo, time signature
// and position from the file, at the block being played.
#include "MidiSchedule.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class SchedulePlayHead : public juce::AudioPlayHead
{
public:
    SchedulePlayHead(const MidiSchedule& s, double sampleRate)
        : schedule(s)
        , rate(sampleRate)
    {
    }

    void moveTo(juce::int64 sample) { position.store(sample); }

    juce::Optional<PositionInfo> getPosition() const override
    {
        const auto sample = position.load();
        const double seconds = static_cast<double>(sample) / rate;
        const auto at = schedule.positionAt(seconds);
        PositionInfo info;
        info.setTimeInSamples(sample);
        info.setTimeInSeconds(seconds);
        info.setBpm(at.bpm);
        info.setTimeSignature(juce::AudioPlayHead::TimeSignature { at.numerator, at.denominator });
        info.setPpqPosition(at.ppq);
        info.setIsPlaying(true);
        return info;
    }

private:
    const MidiSchedule& schedule;
    const double rate;
    std::atomic<juce::int64> position { 0 };
};

// Runs the message loop for the given time.
void pumpMessages(double seconds);
