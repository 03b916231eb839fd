// make-demo-midi OUT.mid: writes a short standard MIDI file (format 1) for the
// demo instrument: a tempo map with a change, pad chords and a plucked melody
// over them, a little pitch bend and a sustain pedal.
#include "MidiFileWriter.h"

#include <cstdio>

using namespace fixtures;

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: make-demo-midi OUT.mid\n");
        return 2;
    }
    constexpr uint32_t q = 480; // ticks per quarter note
    MidiFileDescription description;
    description.format = 1;
    description.ticksPerQuarter = static_cast<int>(q);

    MidiFileTrack tempo;
    tempo.events.push_back(midiTempo(0, 112.0));
    tempo.events.push_back(midiTempo(8 * q, 92.0)); // slower for the last two bars

    MidiFileTrack chords;
    const int progression[4][3] = { { 48, 55, 64 }, { 45, 52, 60 }, { 41, 48, 57 }, { 43, 50, 59 } };
    for (uint32_t bar = 0; bar < 4; ++bar)
        for (int note : progression[bar])
        {
            chords.events.push_back(midiNoteOn(bar * 4 * q, 0, note, 80));
            chords.events.push_back(midiNoteOff(bar * 4 * q + 4 * q - 30, 0, note));
        }
    chords.events.push_back(midiController(12 * q, 0, 64, 127));
    chords.events.push_back(midiController(16 * q, 0, 64, 0));

    MidiFileTrack melody;
    const int line[] = { 72, 74, 76, 79, 76, 74, 72, 71, 69, 71, 72, 74, 76, 74, 71, 67 };
    for (uint32_t k = 0; k < 16; ++k)
    {
        melody.events.push_back(midiNoteOn(k * q, 1, line[k], 96 - static_cast<int>(k % 4) * 10));
        melody.events.push_back(midiNoteOff(k * q + q / 2, 1, line[k]));
    }
    melody.events.push_back(midiPitchBend(14 * q, 1, 8192 + 2048));
    melody.events.push_back(midiPitchBend(15 * q, 1, 8192));

    description.tracks = { tempo, chords, melody };
    if (!writeMidiFile(argv[1], description))
    {
        std::fprintf(stderr, "make-demo-midi: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s\n", argv[1]);
    return 0;
}
