// make-demo-midi FILE: writes a short standard MIDI file for the demo
// instrument: four bars of chords at 96 BPM with a plucked line on top.
#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdio>

namespace
{

constexpr int kTicksPerQuarter = 480;

void note(juce::MidiMessageSequence& track, int key, int startTick, int lengthTicks, int velocity)
{
    track.addEvent(juce::MidiMessage::noteOn(1, key, static_cast<juce::uint8>(velocity)), startTick);
    track.addEvent(juce::MidiMessage::noteOff(1, key), startTick + lengthTicks);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: make-demo-midi FILE\n");
        return 2;
    }
    juce::MidiMessageSequence tempo;
    tempo.addEvent(juce::MidiMessage::tempoMetaEvent(60000000 / 96), 0);
    tempo.addEvent(juce::MidiMessage::timeSignatureMetaEvent(4, 4), 0);

    juce::MidiMessageSequence track;
    const int bar = 4 * kTicksPerQuarter;
    // C major, A minor, F major, G major, each held for a bar.
    const int chords[4][3] = { { 48, 52, 55 }, { 45, 52, 57 }, { 41, 48, 53 }, { 43, 50, 55 } };
    for (int b = 0; b < 4; ++b)
        for (const int key : chords[b])
            note(track, key, b * bar, bar - 20, 80);
    // Eighth notes over the chords.
    const int line[] = { 72, 76, 79, 76, 72, 76, 79, 84, 69, 72, 76, 72, 69, 72, 76, 81, 65, 69, 72, 69, 65, 69, 72,
        77, 67, 71, 74, 71, 67, 71, 74, 79 };
    for (int i = 0; i < 32; ++i)
        note(track, line[i], i * kTicksPerQuarter / 2, kTicksPerQuarter / 2 - 30, 90 + (i % 4 == 0 ? 20 : 0));
    track.updateMatchedPairs();

    juce::MidiFile file;
    file.setTicksPerQuarterNote(kTicksPerQuarter);
    file.addTrack(tempo);
    file.addTrack(track);
    const juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(argv[1]));
    out.deleteFile();
    juce::FileOutputStream stream(out);
    if (!stream.openedOk() || !file.writeTo(stream, 1))
    {
        std::fprintf(stderr, "make-demo-midi: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s\n", out.getFullPathName().toRawUTF8());
    return 0;
}
