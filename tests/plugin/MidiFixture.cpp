/*
 * Writes tick-stamped events into JUCE MIDI files, one sequence per track, and builds tempo events
 * and a one-note file from them.
 */
#include "MidiFixture.h"

void writeMidiFile(const juce::File& file, int format, int ticksPerQuarter, const std::vector<MidiTrack>& tracks)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote(ticksPerQuarter);
    for (const auto& track : tracks)
    {
        juce::MidiMessageSequence sequence;
        for (const auto& event : track)
        {
            auto message = event.message;
            message.setTimeStamp(event.tick);
            sequence.addEvent(message);
        }
        // This links each note-on to its note-off before the track is added.
        sequence.updateMatchedPairs();
        midi.addTrack(sequence);
    }
    // FileOutputStream opens an existing file at its end, so without this delete the new data
    // would be appended to the old file.
    file.deleteFile();
    juce::FileOutputStream out(file);
    midi.writeTo(out, format);
}

juce::MidiMessage tempoEvent(double bpm)
{
    // A tempo event holds microseconds per quarter note: 120 BPM gives 60000000 / 120 = 500000.
    return juce::MidiMessage::tempoMetaEvent(static_cast<int>(std::lround(60000000.0 / bpm)));
}

juce::File writeOneNote(const juce::File& file, int note)
{
    writeMidiFile(file, 0, 480,
        { { { 0, juce::MidiMessage::noteOn(1, note, (juce::uint8)110) }, { 480, juce::MidiMessage::noteOff(1, note) } } });
    return file;
}
