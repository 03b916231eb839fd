// vyxrender on generated instruments and MIDI files: the WAVE it writes, the
// times at which notes sound (tempo changes honoured), block and rate options,
// and its errors.
#include "InstrumentWriter.h"
#include "MidiFileWriter.h"
#include "TempDir.h"
#include "ToolRun.h"
#include "WaveWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// The exit status of one run, -1 until it is set, and its stderr lines joined with newlines.
struct Result
{
    int status = -1;
    std::string errors;
};

// The arguments are separated by blanks (the test's paths hold none).
Result run(const std::string& arguments, const fixtures::TempDir& dir)
{
    std::vector<std::string> args;
    std::istringstream words(arguments);
    for (std::string word; words >> word;)
        args.push_back(word);
    // Only the run's status and stderr lines are kept.
    const fixtures::ToolRun run = fixtures::runTool(dir.path(), LUMO_VYXRENDER, args, dir.path());
    Result r;
    r.status = run.status;
    for (const auto& line : run.errorLines)
        r.errors += line + "\n";
    return r;
}

// The data chunk is read as 32-bit floats whatever the format tag says, so samples are only
// meaningful for float renders.
struct Wave
{
    int formatTag = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    std::vector<float> samples; // interleaved
    size_t frames() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
    // Frames are `channels` samples wide, so frame 2, channel 1 of a 32-channel file is
    // samples[65].
    float at(size_t frame, int channel) const { return samples[frame * static_cast<size_t>(channels) + channel]; }
    // The first frame whose sample is not exactly 0.0, or -1 for a silent channel; the tests use
    // it to locate when notes start.
    long firstSound(int channel) const
    {
        for (size_t i = 0; i < frames(); ++i)
            if (at(i, channel) != 0.0f)
                return static_cast<long>(i);
        return -1;
    }
};

// Returns false unless the file is RIFF/WAVE, its RIFF size matches its length, its data chunk
// fits and a fmt chunk gave a channel count.
bool readWave(const std::string& path, Wave& w)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u32
        = [&](size_t at) { return static_cast<uint32_t>(d[at] | d[at + 1] << 8 | d[at + 2] << 16 | d[at + 3] << 24); };
    auto u16 = [&](size_t at) { return static_cast<int>(d[at] | d[at + 1] << 8); };
    if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) != 0 || std::memcmp(d.data() + 8, "WAVE", 4) != 0)
        return false;
    // The RIFF size counts the bytes after its own 8-byte header, so a 100-byte file must say 92;
    // this checks that the writer filled in the size.
    if (u32(4) + 8 != d.size())
        return false;
    size_t p = 12;
    while (p + 8 <= d.size())
    {
        const uint32_t size = u32(p + 4);
        if (std::memcmp(d.data() + p, "fmt ", 4) == 0)
        {
            w.formatTag = u16(p + 8);
            w.channels = u16(p + 10);
            w.rate = u32(p + 12);
            w.bits = u16(p + 22);
        }
        else if (std::memcmp(d.data() + p, "data", 4) == 0)
        {
            if (p + 8 + size > d.size())
                return false;
            // A size that is not a multiple of 4 loses its remainder.
            w.samples.resize(size / 4);
            std::memcpy(w.samples.data(), d.data() + p + 8, w.samples.size() * 4);
        }
        // Chunks are padded to an even length, so a chunk of size 5 moves p on by 8 + 5 + 1 = 14.
        p += 8 + size + (size & 1);
    }
    return w.channels > 0;
}

// Two groups of constant samples: key 60 on output pair 0, key 62 on pair 5.
fixtures::FixtureInstrument twoPairs()
{
    fixtures::FixtureInstrument fi;
    fi.embedded = true;
    fi.settings.requestedStreamFromDisk = fi.settings.streamFromDisk = 1;
    fi.settings.requestedStreamBufferFrames = fi.settings.streamBufferFrames = 1024;
    // k = 0 puts key 60 on pair 0 (channels 0 and 1); k = 1 puts key 62 on pair 5 (channels 10 and
    // 11).
    for (int k = 0; k < 2; ++k)
    {
        fixtures::FixtureGroup g;
        g.name = k == 0 ? "first" : "sixth";
        g.settings = fixtures::defaultGroupSettings();
        g.settings.active = 1;
        g.settings.outputPair = k == 0 ? 0 : 5;
        fixtures::FixtureZone z;
        z.sampleName = k == 0 ? "a" : "b";
        z.settings = fixtures::zoneSettings(60 + 2 * k, 60 + 2 * k, 60);
        // 8192 is a quarter of 32768, so a note held at full velocity renders as 0.25.
        z.audio = fixtures::EmbeddedAudio::fromInt16(std::vector<int16_t>(200000, 8192), 1);
        g.zones = { z };
        fi.groups.push_back(g);
    }
    return fi;
}

// The ticks imply 480 per beat: tick 480 is 0.5 s, tick 960 is 1 s, and tick 1440 lies 480 ticks
// at 60 BPM further, at 2 s.
TEST(Vyxrender, NotesSoundWhereTheTempoMapPutsThem)
{
    fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::writeInstrument(dir.file("two.vyx"), twoPairs()));
    // 120 BPM for the first two beats, then 60 BPM. Note 60 on beat 1 (0.5 s),
    // note 62 on beat 3 (1 s + 1 s = 2 s).
    for (int format : { 1, 0 })
    {
        SCOPED_TRACE(format);
        fixtures::MidiFileDescription description;
        description.format = format;
        fixtures::MidiFileTrack tempo, notes;
        tempo.events = { fixtures::midiTempo(0, 120.0), fixtures::midiTempo(960, 60.0) };
        notes.events = { fixtures::midiNoteOn(480, 0, 60, 127), fixtures::midiNoteOff(720, 0, 60),
            fixtures::midiNoteOn(1440, 0, 62, 127), fixtures::midiNoteOff(1500, 0, 62) };
        if (format == 0)
        {
            // Format 0 writes a single track, with the notes appended to the tempo events.
            tempo.events.insert(tempo.events.end(), notes.events.begin(), notes.events.end());
            description.tracks = { tempo };
        }
        else
            description.tracks = { tempo, notes };
        ASSERT_TRUE(fixtures::writeMidiFile(dir.file("song.mid"), description));
        const Result r = run(dir.file("two.vyx") + " " + dir.file("song.mid") + " " + dir.file("out.wav"), dir);
        ASSERT_EQ(r.status, 0) << r.errors;
        EXPECT_TRUE(r.errors.empty());
        Wave w;
        ASSERT_TRUE(readWave(dir.file("out.wav"), w));
        // 0xFFFE is the extensible tag, which the default 32-channel float output needs.
        EXPECT_EQ(w.formatTag, 0xFFFE);
        EXPECT_EQ(w.channels, 32);
        EXPECT_EQ(w.bits, 32);
        EXPECT_EQ(w.rate, 44100u);
        // The last event at 2.125 s (tick 1500: 60 ticks at 60 BPM after 2 s), then
        // the default 2 s tail.
        EXPECT_NEAR(static_cast<double>(w.frames()), (2.125 + 2.0) * 44100, 1.0);
        // 0.5 s * 44100 = 22050 on channel 0, the left of pair 0.
        EXPECT_NEAR(w.firstSound(0), 22050, 1);
        // Channel 10 is the left of pair 5.
        EXPECT_NEAR(w.firstSound(10), 2 * 44100, 1);
        for (int c = 0; c < 32; ++c)
        {
            const bool sounds = c == 0 || c == 1 || c == 10 || c == 11;
            EXPECT_EQ(w.firstSound(c) >= 0, sounds) << c;
        }
        // Frame 30000 is about 0.68 s, between note 60's start at 0.5 s and its note-off at tick
        // 720, which is 0.75 s.
        EXPECT_FLOAT_EQ(w.at(30000, 0), 0.25f); // 8192 / 32768 at full velocity
    }
}

// Tick 960 is 1 s at 120 BPM; adding the 0.5 s tail gives 1.5 * 48000 = 72000 frames, and the note
// starts at frame 48000. --block 100 must leave both numbers as they are.
TEST(Vyxrender, RateBlockAndTailOptions)
{
    fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::writeInstrument(dir.file("two.vyx"), twoPairs()));
    fixtures::MidiFileDescription description;
    fixtures::MidiFileTrack track;
    track.events = { fixtures::midiTempo(0, 120.0), fixtures::midiNoteOn(960, 0, 60, 127) }; // at 1 s
    description.tracks = { track };
    ASSERT_TRUE(fixtures::writeMidiFile(dir.file("song.mid"), description));
    const Result r = run(dir.file("two.vyx") + " " + dir.file("song.mid") + " " + dir.file("out.wav")
            + " --rate 48000 --block 100 --tail 0.5",
        dir);
    ASSERT_EQ(r.status, 0) << r.errors;
    Wave w;
    ASSERT_TRUE(readWave(dir.file("out.wav"), w));
    EXPECT_EQ(w.rate, 48000u);
    EXPECT_EQ(w.frames(), 72000u);
    EXPECT_EQ(w.firstSound(0), 48000);
}

// Each case fails with exactly one stderr line: status 1 when an input file is missing or
// unreadable, and status 2 when the output path is missing or an option is refused.
TEST(Vyxrender, UnreadableInputsGiveStatusOneAndBadOptionsStatusTwo)
{
    fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::writeInstrument(dir.file("two.vyx"), twoPairs()));
    fixtures::MidiFileDescription description;
    // A single empty track, so song.mid is a valid file and only the bad inputs or options cause
    // failures.
    description.tracks = { fixtures::MidiFileTrack {} };
    ASSERT_TRUE(fixtures::writeMidiFile(dir.file("song.mid"), description));
    ASSERT_TRUE(fixtures::writeFile(dir.file("bad.mid"), { 'n', 'o', 't', ' ', 'M', 'I', 'D', 'I' }));
    ASSERT_TRUE(fixtures::writeFile(dir.file("bad.vyx"), { 'V', 'Y', 'X' }));
    const std::string out = " " + dir.file("out.wav");
    const struct
    {
        std::string arguments;
        int status;
    } cases[] = {
        { dir.file("missing.vyx") + " " + dir.file("song.mid") + out, 1 },
        { dir.file("bad.vyx") + " " + dir.file("song.mid") + out, 1 },
        { dir.file("two.vyx") + " " + dir.file("missing.mid") + out, 1 },
        { dir.file("two.vyx") + " " + dir.file("bad.mid") + out, 1 },
        { dir.file("two.vyx") + " " + dir.file("song.mid"), 2 },
        { dir.file("two.vyx") + " " + dir.file("song.mid") + out + " --rate fast", 2 },
        { dir.file("two.vyx") + " " + dir.file("song.mid") + out + " --block 0", 2 },
        { dir.file("two.vyx") + " " + dir.file("song.mid") + out + " --channels 4", 2 },
        { dir.file("two.vyx") + " " + dir.file("song.mid") + out + " --bits 8", 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        const Result r = run(c.arguments, dir);
        EXPECT_EQ(r.status, c.status);
        ASSERT_FALSE(r.errors.empty());
        // This holds only when the one newline is the last character.
        EXPECT_EQ(r.errors.find('\n'), r.errors.size() - 1) << r.errors; // one line
    }
}

// The PCM samples of a stereo WAVE file of 16 or 24 bits (format tag 1).
std::vector<int32_t> readPcm(const std::string& path, int& bits, int& channels)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int32_t> samples;
    // This expects the 44-byte header that a one- or two-channel PCM render gets, with format tag
    // 1 at offset 20 and the data tag at offset 36. Anything else gives an empty vector and leaves
    // bits and channels untouched.
    if (d.size() < 44 || std::memcmp(d.data() + 36, "data", 4) != 0 || (d[20] | d[21] << 8) != 1)
        return samples;
    channels = d[22];
    bits = d[34];
    const size_t width = static_cast<size_t>(bits / 8);
    // Only whole samples are read, so the writer's pad byte is skipped.
    for (size_t p = 44; p + width <= d.size(); p += width)
    {
        int32_t v = 0;
        for (size_t k = 0; k < width; ++k)
            v |= static_cast<int32_t>(d[p + k]) << (8 * k);
        // Shifting the top bit of the sample up to bit 31 and back sign-extends it, so 24-bit
        // 0xFFFFFF becomes -1 and 16-bit 0x8000 becomes -32768.
        const int shift = 32 - bits;
        samples.push_back((v << shift) >> shift);
    }
    return samples;
}

// In the stereo mix the even channels sum on the left and the odd ones on the right, so pairs 0
// and 5 add up on both sides.
TEST(Vyxrender, AStereoMixOfEveryPairAsPcm)
{
    fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::writeInstrument(dir.file("two.vyx"), twoPairs()));
    fixtures::MidiFileDescription description;
    fixtures::MidiFileTrack track;
    // Pair 0 alone from 0.5 s, both pairs from 1 s (0.25 + 0.25 each side).
    track.events = { fixtures::midiTempo(0, 120.0), fixtures::midiNoteOn(480, 0, 60, 127),
        fixtures::midiNoteOn(960, 0, 62, 127) };
    description.tracks = { track };
    ASSERT_TRUE(fixtures::writeMidiFile(dir.file("song.mid"), description));
    const struct
    {
        const char* bits;
        int32_t full;
    } formats[] = { { "16", 32768 }, { "24", 8388608 } };
    for (const auto& f : formats)
    {
        SCOPED_TRACE(f.bits);
        const Result r = run(dir.file("two.vyx") + " " + dir.file("song.mid") + " " + dir.file("mix.wav")
                + " --tail 0.5 --channels 2 --bits " + f.bits,
            dir);
        ASSERT_EQ(r.status, 0) << r.errors;
        int bits = 0, channels = 0;
        const std::vector<int32_t> s = readPcm(dir.file("mix.wav"), bits, channels);
        ASSERT_EQ(channels, 2);
        ASSERT_EQ(bits, std::atoi(f.bits));
        // Tick 960 is at 1 s; adding the 0.5 s tail gives 66150 stereo frames, 132300 samples.
        ASSERT_EQ(s.size(), static_cast<size_t>(2 * 1.5 * 44100));
        // Within a few millionths of full scale: the engine's gains are not exactly 1.
        const double tolerance = f.full * 1e-5;
        // Frame 10000 is about 0.23 s, before the first note.
        EXPECT_EQ(s[2 * 10000], 0);
        EXPECT_NEAR(s[2 * 30000], f.full / 4, tolerance); // pair 0: 8192 / 32768
        EXPECT_NEAR(s[2 * 30000 + 1], f.full / 4, tolerance);
        // Frame 60000 is about 1.36 s, when both notes sound: 0.25 + 0.25 = 0.5 of full scale.
        EXPECT_NEAR(s[2 * 60000], f.full / 2, tolerance); // both pairs summed
        EXPECT_NEAR(s[2 * 60000 + 1], f.full / 2, tolerance);
    }
}

// Both notes start at tick 0, and 0.75 + 0.75 = 1.5 on each side. The run still ends with status
// 0, but stderr says that samples were clipped.
TEST(Vyxrender, AMixBeyondFullScaleIsClippedAndSaysSo)
{
    fixtures::TempDir dir;
    fixtures::FixtureInstrument fi = twoPairs();
    for (auto& g : fi.groups)
        g.zones[0].audio = fixtures::EmbeddedAudio::fromInt16(std::vector<int16_t>(200000, 24576), 1); // 0.75
    ASSERT_TRUE(fixtures::writeInstrument(dir.file("loud.vyx"), fi));
    fixtures::MidiFileDescription description;
    fixtures::MidiFileTrack track;
    track.events = { fixtures::midiNoteOn(0, 0, 60, 127), fixtures::midiNoteOn(0, 0, 62, 127) };
    description.tracks = { track };
    ASSERT_TRUE(fixtures::writeMidiFile(dir.file("song.mid"), description));
    const Result r = run(dir.file("loud.vyx") + " " + dir.file("song.mid") + " " + dir.file("mix.wav")
            + " --tail 0.5 --channels 2 --bits 16",
        dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.errors.find("samples beyond full scale were clipped"), std::string::npos) << r.errors;
    int bits = 0, channels = 0;
    const std::vector<int32_t> s = readPcm(dir.file("mix.wav"), bits, channels);
    ASSERT_GT(s.size(), 2u * 10000);
    // 1.5 * 32768 = 49152 is above 32767, the largest 16-bit value, so it is clamped to 32767.
    EXPECT_EQ(s[2 * 10000], 32767); // 1.5 clipped
}

} // namespace
