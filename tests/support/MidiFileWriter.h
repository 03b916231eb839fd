#pragma once
// Writes standard MIDI files (format 0 or 1) for tests, tools and the demo.
#include <cstdint>
#include <string>
#include <vector>

namespace fixtures
{

struct MidiFileEvent
{
    uint32_t tick = 0;
    // A channel message (status and data bytes) or a meta event (0xFF, type,
    // then the data; the length is written by the writer).
    std::vector<uint8_t> bytes;
};

struct MidiFileTrack
{
    std::vector<MidiFileEvent> events; // written in tick order (stable)
};

struct MidiFileDescription
{
    int format = 1;
    int ticksPerQuarter = 480;
    std::vector<MidiFileTrack> tracks;
};

MidiFileEvent midiTempo(uint32_t tick, double beatsPerMinute);
MidiFileEvent midiNoteOn(uint32_t tick, int channel, int note, int velocity);
MidiFileEvent midiNoteOff(uint32_t tick, int channel, int note);
MidiFileEvent midiController(uint32_t tick, int channel, int controller, int value);
MidiFileEvent midiPitchBend(uint32_t tick, int channel, int value14);

std::vector<uint8_t> buildMidiFile(const MidiFileDescription& description);
bool writeMidiFile(const std::string& path, const MidiFileDescription& description);

} // namespace fixtures
