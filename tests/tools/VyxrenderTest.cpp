// vyxrender on generated instruments and MIDI files: the WAVE it writes, the
// times at which notes sound (tempo changes honoured), block and rate options,
// and its errors.
#include "CommandStatus.h"
#include "InstrumentWriter.h"
#include "MidiFileWriter.h"
#include "TempDir.h"
#include "WaveWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

struct Result
{
    int status = -1;
    std::string errors;
};

Result run(const std::string& arguments, const fixtures::TempDir& dir)
{
    const std::string errFile = dir.file("stderr.txt");
    const std::string command = std::string(LUMO_VYXRENDER) + " " + arguments + " 2> " + errFile;
    const int raw = std::system(command.c_str());
    Result r;
    r.status = fixtures::commandExitStatus(raw);
    std::ifstream in(errFile);
    r.errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return r;
}

struct Wave
{
    int formatTag = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    std::vector<float> samples; // interleaved
    size_t frames() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
    float at(size_t frame, int channel) const { return samples[frame * static_cast<size_t>(channels) + channel]; }
    long firstSound(int channel) const
    {
        for (size_t i = 0; i < frames(); ++i)
            if (at(i, channel) != 0.0f)
                return static_cast<long>(i);
        return -1;
    }
};

bool readWave(const std::string& path, Wave& w)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u32
        = [&](size_t at) { return static_cast<uint32_t>(d[at] | d[at + 1] << 8 | d[at + 2] << 16 | d[at + 3] << 24); };
    auto u16 = [&](size_t at) { return static_cast<int>(d[at] | d[at + 1] << 8); };
    if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) != 0 || std::memcmp(d.data() + 8, "WAVE", 4) != 0)
        return false;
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
            w.samples.resize(size / 4);
            std::memcpy(w.samples.data(), d.data() + p + 8, w.samples.size() * 4);
        }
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
        z.audio = fixtures::EmbeddedAudio::fromInt16(std::vector<int16_t>(200000, 8192), 1);
        g.zones = { z };
        fi.groups.push_back(g);
    }
    return fi;
}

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
        EXPECT_EQ(w.formatTag, 0xFFFE);
        EXPECT_EQ(w.channels, 32);
        EXPECT_EQ(w.bits, 32);
        EXPECT_EQ(w.rate, 44100u);
        // The last event at 2.125 s (tick 1500: 60 ticks at 60 BPM after 2 s), then
        // the default 2 s tail.
        EXPECT_NEAR(static_cast<double>(w.frames()), (2.125 + 2.0) * 44100, 1.0);
        EXPECT_NEAR(w.firstSound(0), 22050, 1);
        EXPECT_NEAR(w.firstSound(10), 2 * 44100, 1);
        for (int c = 0; c < 32; ++c)
        {
            const bool sounds = c == 0 || c == 1 || c == 10 || c == 11;
            EXPECT_EQ(w.firstSound(c) >= 0, sounds) << c;
        }
        EXPECT_FLOAT_EQ(w.at(30000, 0), 0.25f); // 8192 / 32768 at full velocity
    }
}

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

TEST(Vyxrender, UnreadableInputsAndBadOptionsGiveOneLineAndStatusOne)
{
    fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::writeInstrument(dir.file("two.vyx"), twoPairs()));
    fixtures::MidiFileDescription description;
    description.tracks = { fixtures::MidiFileTrack {} };
    ASSERT_TRUE(fixtures::writeMidiFile(dir.file("song.mid"), description));
    ASSERT_TRUE(fixtures::writeFile(dir.file("bad.mid"), { 'n', 'o', 't', ' ', 'M', 'I', 'D', 'I' }));
    ASSERT_TRUE(fixtures::writeFile(dir.file("bad.vyx"), { 'V', 'Y', 'X' }));
    const std::string out = " " + dir.file("out.wav");
    const std::string cases[] = {
        dir.file("missing.vyx") + " " + dir.file("song.mid") + out,
        dir.file("bad.vyx") + " " + dir.file("song.mid") + out,
        dir.file("two.vyx") + " " + dir.file("missing.mid") + out,
        dir.file("two.vyx") + " " + dir.file("bad.mid") + out,
        dir.file("two.vyx") + " " + dir.file("song.mid"),
        dir.file("two.vyx") + " " + dir.file("song.mid") + out + " --rate fast",
        dir.file("two.vyx") + " " + dir.file("song.mid") + out + " --block 0",
    };
    for (const std::string& arguments : cases)
    {
        SCOPED_TRACE(arguments);
        const Result r = run(arguments, dir);
        EXPECT_EQ(r.status, 1);
        ASSERT_FALSE(r.errors.empty());
        EXPECT_EQ(r.errors.find('\n'), r.errors.size() - 1) << r.errors; // one line
    }
}

} // namespace
