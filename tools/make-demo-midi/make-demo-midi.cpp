// make-demo-midi OUT.mid: writes the short standard MIDI file (format 1) the
// demo instrument is rendered with: pad chords below F4 on channel 1, a
// plucked melody from F4 up on channel 2, a slower close in which the melody
// bends alone (the bend moves every sounding voice, so no chord sounds then),
// and a last chord.
#include "MidiFileWriter.h"
#include "ToolArguments.h"

#include <cstdio>

using namespace fixtures;

namespace
{

const char* const kHelp = "usage: make-demo-midi OUT.mid\n"
                          "Writes the MIDI file the main command renders the demo instrument with (format 1,\n"
                          "about 19 s): pad chords on channel 1, a plucked melody on channel 2.\n";

constexpr uint32_t q = 480; // ticks per quarter note
constexpr uint32_t bar = 4 * q;
constexpr int chordChannel = 0;
constexpr int melodyChannel = 1;

void note(MidiFileTrack& track, int channel, uint32_t at, uint32_t length, int key, int velocity)
{
    track.events.push_back(midiNoteOn(at, channel, key, velocity));
    track.events.push_back(midiNoteOff(at + length, channel, key));
}

int makeMidi(const std::vector<std::string>& args)
{
    const tools::Arguments parsed = tools::parseArguments(args, {});
    if (parsed.positional.size() != 1)
        throw tools::UsageError("needs one OUT.mid");
    const std::string& path = parsed.positional[0];

    MidiFileDescription description;
    description.format = 1;
    description.ticksPerQuarter = static_cast<int>(q);

    MidiFileTrack tempo;
    tempo.events.push_back(midiTempo(0, 96.0));
    tempo.events.push_back(midiTempo(5 * bar, 80.0)); // the close, slower

    // C, Am, F, G, then F and G for half a bar each; each chord lets go just
    // before the next, the last at the start of bar 6.
    MidiFileTrack chords;
    const struct
    {
        uint32_t at, length;
        int keys[3];
    } progression[] = {
        { 0 * bar, bar, { 48, 55, 64 } },
        { 1 * bar, bar, { 45, 52, 60 } },
        { 2 * bar, bar, { 41, 48, 57 } },
        { 3 * bar, bar, { 43, 50, 59 } },
        { 4 * bar, bar / 2, { 41, 48, 57 } },
        { 4 * bar + bar / 2, bar / 2, { 43, 50, 62 } },
    };
    for (const auto& chord : progression)
        for (int k = 0; k < 3; ++k)
            note(chords, chordChannel, chord.at, chord.length - 20, chord.keys[k], 72 + 4 * k);

    // Eighth notes over the chords, accented on the beat.
    MidiFileTrack melody;
    const int line[5][8] = {
        { 72, 76, 79, 84, 79, 76, 72, 76 },
        { 69, 72, 76, 81, 76, 72, 69, 72 },
        { 69, 72, 77, 81, 77, 72, 69, 72 },
        { 67, 71, 74, 79, 74, 71, 67, 71 },
        { 69, 72, 77, 72, 71, 74, 79, 74 },
    };
    for (uint32_t b = 0; b < 5; ++b)
        for (uint32_t e = 0; e < 8; ++e)
            note(melody, melodyChannel, b * bar + e * q / 2, q / 2 - 20, line[b][e], e % 2 == 0 ? 104 : 84);

    // Bar 6, alone: two notes, then F5 bent up a whole tone and held.
    const uint32_t close = 5 * bar;
    note(melody, melodyChannel, close, q - 20, 72, 96);
    note(melody, melodyChannel, close + q, q - 20, 76, 92);
    note(melody, melodyChannel, close + 2 * q, q, 77, 110);
    for (uint32_t step = 1; step <= 8; ++step) // over an eighth note, from the second eighth on
        melody.events.push_back(midiPitchBend(close + 2 * q + q / 2 + step * q / 16, melodyChannel,
            8192 + static_cast<int>(8191 * step / 8)));
    // Back to the middle once that note has faded out (its release is 250 ms).
    melody.events.push_back(midiPitchBend(close + bar - 10, melodyChannel, 8192));

    // Bar 7: the last chord, a low C under it, and the melody's C strummed on top.
    const uint32_t last = 6 * bar;
    for (int key : { 36, 48, 55, 64 })
        note(chords, chordChannel, last, 3 * q, key, 80);
    int offset = 0;
    for (int key : { 72, 79, 84 })
    {
        note(melody, melodyChannel, last + static_cast<uint32_t>(offset), 3 * q, key, 100);
        offset += 40;
    }

    description.tracks = { tempo, chords, melody };
    if (!writeMidiFile(path, description))
        throw tools::Failure("cannot write " + path);
    std::printf("%s\n", path.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return tools::toolMain("make-demo-midi", kHelp, argc, argv, makeMidi);
}
