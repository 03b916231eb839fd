#pragma once
// A standard MIDI file (format 0 or 1, tempo changes in any track) turned into
// events at sample positions, with the tempo and time signature at any time for
// the host's play head.
#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

class MidiSchedule
{
public:
    struct Event
    {
        juce::int64 sample = 0; // position from the start of playback
        juce::MidiMessage message;
    };

    struct Position
    {
        double bpm = 120.0;
        double ppq = 0.0; // quarter notes since the start
        int numerator = 4;
        int denominator = 4;
    };

    // Throws HostError for a file that cannot be read or is not format 0 or 1.
    MidiSchedule(const juce::File& file, double sampleRate);

    // Every event but meta events, in time order (file order within a time).
    const std::vector<Event>& events() const { return scheduled; }

    // Time of the file's last event, meta events (end of track) included.
    double endSeconds() const { return lastEventSeconds; }

    Position positionAt(double seconds) const;

private:
    struct TempoSegment
    {
        double startTick = 0.0;
        double startSeconds = 0.0;
        double startPpq = 0.0;
        double secondsPerQuarter = 0.5;
    };
    struct TimeSignature
    {
        double seconds = 0.0;
        int numerator = 4;
        int denominator = 4;
    };

    double ticksToSeconds(double tick) const;

    short timeFormat = 480;
    std::vector<TempoSegment> tempo; // sorted by startTick, first at tick 0
    std::vector<TimeSignature> signatures; // sorted by seconds
    std::vector<Event> scheduled;
    double lastEventSeconds = 0.0;
};
