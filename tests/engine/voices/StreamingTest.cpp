// Disk streaming: streamed notes against the same notes played from memory,
// bit for bit, across many buffer switches and steals, looped notes across the
// seam and the loop crossfade (zones sharing a sample included), and notes
// that start past frame 0; loops against the loop written out, and every loop
// mode value; underruns; the shared worker and loading instruments.
#include "MDSVoice.h"
#include "MEngineThread.h"
#include "PlaybackHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

using namespace playback;
using fixtures::EngineRenderer;

namespace
{

constexpr int kBuffer = 1024; // the smallest stream buffer a pool takes

struct Streaming : ::testing::Test
{
    FakeClock clock;
    fixtures::TempDir dir;
    int files = 0;

    // Renders one note, calls event on the instrument at output sample eventAt
    // (none when negative), and returns both channels.
    template<typename Event>
    std::vector<std::vector<float>> playWith(const fixtures::FixtureInstrument& fi, int note, int samples, int eventAt,
        Event&& event, uint64_t* underruns = nullptr, uint64_t* fills = nullptr)
    {
        MInstrument inst;
        EXPECT_TRUE(load(inst, fi, dir, numbered("i", files++, ".vyx")));
        noteOn(inst, note);
        EngineRenderer r(inst, 2, 256);
        if (eventAt >= 0)
        {
            r.render(eventAt);
            event(inst);
        }
        r.render(samples - r.length());
        if (underruns != nullptr)
            *underruns = inst.getStreamUnderruns();
        if (fills != nullptr)
        {
            *fills = 0;
            for (const auto& v : inst.voices)
                if (const auto* ds = dynamic_cast<const MDSVoice*>(v.get()))
                    *fills += ds->getFillCount();
        }
        return { r.channel(0), r.channel(1) };
    }

    // Renders one note (and an optional second note later: legato, or a steal)
    // and returns both channels.
    std::vector<std::vector<float>> play(const fixtures::FixtureInstrument& fi, int note, int samples,
        int secondNote = -1, int secondAt = 0, uint64_t* underruns = nullptr, uint64_t* fills = nullptr)
    {
        return playWith(
            fi, note, samples, secondNote >= 0 ? secondAt : -1, [&](MInstrument& inst) { noteOn(inst, secondNote); },
            underruns, fills);
    }
};

fixtures::FixtureInstrument noteInstrument(const std::vector<float>& frames, int channels, bool streaming, bool int16,
    int interpolation, int loopStart = -1, int loopEnd = -1)
{
    auto z = zone("s", frames, channels, 60, 0, 127, 44100, int16);
    if (loopStart >= 0)
    {
        z.settings.loopMode = 2;
        z.settings.loopStart = loopStart;
        z.settings.loopEnd = loopEnd;
    }
    auto fi = instrument({ group("g", { z }) }, streaming, int16, kBuffer);
    fi.settings.interpolation = interpolation;
    return fi;
}

// The first index where two renders differ, or -1.
long firstDifference(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
{
    for (size_t c = 0; c < a.size(); ++c)
    {
        if (a[c].size() != b[c].size())
            return 0;
        for (size_t i = 0; i < a[c].size(); ++i)
            if (std::memcmp(&a[c][i], &b[c][i], sizeof(float)) != 0)
                return static_cast<long>(i);
    }
    return -1;
}

TEST_F(Streaming, StreamedNotesMatchMemoryBitForBit)
{
    struct Case
    {
        int note;
        int channels;
        bool int16;
        int frames;
    };
    // Unity, up a fifth (the table's 700 cents), down an octave, down a tone; two
    // octaves down, whose last samples read past the end of the sample (inside a
    // buffer, and in a buffer of its own).
    const Case cases[] = {
        { 60, 2, true, 26 * kBuffer },
        { 67, 2, true, 26 * kBuffer },
        { 48, 2, true, 26 * kBuffer },
        { 58, 1, true, 26 * kBuffer },
        { 67, 2, false, 26 * kBuffer },
        { 58, 1, false, 26 * kBuffer },
        { 36, 2, true, 22 * kBuffer + 500 },
        { 36, 1, false, 22 * kBuffer },
    };
    for (const Case& c : cases)
        for (int kind = 0; kind < 3; ++kind)
        {
            SCOPED_TRACE(testing::Message()
                << "note " << c.note << " channels " << c.channels << " int16 " << c.int16 << " kind " << kind);
            const int frames = c.frames;
            const auto data = noiseFrames(frames, c.channels, 11 + c.note);
            // Long enough to end the note: it plays to the last frame.
            const double ratio = std::pow(2.0, (c.note - 60) / 12.0);
            const int samples = static_cast<int>(frames / ratio) + 512;
            uint64_t underruns = 1, fills = 0;
            const auto streamed = play(
                noteInstrument(data, c.channels, true, c.int16, kind), c.note, samples, -1, 0, &underruns, &fills);
            const auto memory = play(noteInstrument(data, c.channels, false, c.int16, kind), c.note, samples);
            EXPECT_EQ(firstDifference(streamed, memory), -1);
            EXPECT_EQ(underruns, 0u);
            EXPECT_GE(fills, 20u); // buffer switches, each with its refill
            EXPECT_TRUE(fixtures::silent(streamed[0], samples - 256, 256)); // the note ended
            EXPECT_FALSE(fixtures::silent(streamed[0], 0, 256));
        }
}

TEST_F(Streaming, PitchModulationAndLegatoStreamLikeMemory)
{
    const auto data = noiseFrames(30 * kBuffer, 2, 5);
    for (int kind = 0; kind < 3; ++kind)
    {
        SCOPED_TRACE(kind);
        auto streamedInstrument = noteInstrument(data, 2, true, true, kind);
        auto memoryInstrument = noteInstrument(data, 2, false, true, kind);
        for (auto* fi : { &streamedInstrument, &memoryInstrument })
        {
            fi->settings.voiceMode = 2; // legato: the second note continues the first
            fi->settings.glideTime = 30.0f;
            fi->settings.lfoDepth = 0.7f; // the LFO swings the pitch
            fi->settings.lfoRate = 6.0f;
            fi->settings.lfoTarget = 1;
            fi->settings.lfoDepthSource = 0;
        }
        uint64_t underruns = 1, fills = 0;
        const auto streamed = play(streamedInstrument, 60, 24000, 65, 7000, &underruns, &fills);
        const auto memory = play(memoryInstrument, 60, 24000, 65, 7000);
        EXPECT_EQ(firstDifference(streamed, memory), -1);
        EXPECT_EQ(underruns, 0u);
        EXPECT_GE(fills, 20u);
    }
}

TEST_F(Streaming, AStolenVoiceStartsItsStoredNoteLikeMemory)
{
    // Polyphony 1: the second note steals the voice, which fades the first note
    // out and then starts the second. A zone no longer than a buffer is held
    // whole and plays from memory even in a streaming pool; a long one streams.
    const auto shortData = noiseFrames(kBuffer - 100, 2, 31);
    const auto longData = noiseFrames(24 * kBuffer, 2, 32);
    struct Case
    {
        const char* what;
        bool firstStreams, secondStreams;
        int stealAt; // output sample of the second note-on
    };
    const Case cases[] = {
        { "memory, then streamed", false, true, 300 },
        { "streamed, then streamed", true, true, 3000 },
        { "streamed, then memory", true, false, 3000 },
    };
    for (const Case& c : cases)
        for (const bool int16 : { true, false })
            for (int kind = 0; kind < 3; ++kind)
            {
                SCOPED_TRACE(testing::Message() << c.what << " int16 " << int16 << " kind " << kind);
                auto makeInstrument = [&](bool streaming)
                {
                    auto first = zone("a", c.firstStreams ? longData : shortData, 2, 60, 60, 60, 44100, int16);
                    auto second = zone("b", c.secondStreams ? longData : shortData, 2, 60, 62, 62, 44100, int16);
                    auto fi = instrument({ group("g", { first, second }) }, streaming, int16, kBuffer);
                    fi.settings.requestedPolyphony = 1;
                    fi.settings.interpolation = kind;
                    return fi;
                };
                // Up a tone: fractional positions, so every interpolation kind reads four frames.
                const double ratio = std::pow(2.0, 2.0 / 12.0);
                const int secondFrames = static_cast<int>((c.secondStreams ? longData : shortData).size() / 2);
                const int samples = c.stealAt + static_cast<int>(secondFrames / ratio) + 512;
                uint64_t underruns = 1, fills = 0;
                const auto streamed
                    = play(makeInstrument(true), 60, samples, 62, c.stealAt, &underruns, &fills);
                const auto memory = play(makeInstrument(false), 60, samples, 62, c.stealAt);
                EXPECT_EQ(firstDifference(streamed, memory), -1);
                EXPECT_EQ(underruns, 0u);
                if (c.secondStreams)
                {
                    EXPECT_GE(fills, 20u); // the second note streamed to its end
                }
                EXPECT_FALSE(fixtures::silent(memory[0], c.stealAt - 100, 100)); // the first note sounded
                EXPECT_FALSE(fixtures::silent(memory[0], c.stealAt + 400, 256)); // and the second after it
                EXPECT_TRUE(fixtures::silent(memory[0], samples - 256, 256)); // which ended
            }
}

TEST_F(Streaming, LoopedZonesMatchTheLoopWrittenOut)
{
    struct Case
    {
        int loopStart, loopEnd, note;
    };
    // A loop longer than a buffer, and one that ends inside the head (so the first
    // refill already wraps), at unity and at two other pitches.
    const Case cases[] = { { 3000, 5500, 60 }, { 100, 400, 67 }, { 1500, 2700, 53 } };
    const int length = 6000;
    const auto data = noiseFrames(length, 2, 3);
    for (const Case& c : cases)
        for (int kind = 0; kind < 3; ++kind)
        {
            SCOPED_TRACE(testing::Message()
                << "loop " << c.loopStart << ".." << c.loopEnd << " note " << c.note << " kind " << kind);
            // The same audio without a loop: the loop repeated well past the test.
            std::vector<float> written(data.begin(), data.begin() + c.loopEnd * 2);
            while (written.size() < static_cast<size_t>(40 * kBuffer * 2))
                written.insert(written.end(), data.begin() + c.loopStart * 2, data.begin() + c.loopEnd * 2);
            const double ratio = std::pow(2.0, (c.note - 60) / 12.0);
            const int samples = static_cast<int>(24 * kBuffer / ratio);
            uint64_t underruns = 1, fills = 0;
            const auto looped = play(noteInstrument(data, 2, true, true, kind, c.loopStart, c.loopEnd), c.note, samples,
                -1, 0, &underruns, &fills);
            const auto unrolled = play(noteInstrument(written, 2, false, true, kind), c.note, samples);
            EXPECT_EQ(firstDifference(looped, unrolled), -1);
            EXPECT_EQ(underruns, 0u);
            EXPECT_GE(fills, 20u);
        }
}

// Looped notes across the seam and the loop crossfade: a note from memory reads
// the frames after the loop end as the loop's start, as the stream does, and
// the crossfade a stream reads in whatever buffers it falls into.
TEST_F(Streaming, LoopedNotesMatchMemoryAcrossTheSeamAndTheCrossfade)
{
    struct Case
    {
        const char* what;
        int frames, start, loopStart, loopEnd, crossfadeType, channels;
        bool int16;
    };
    // Crossfades of 4,800, 9,600 and 48,000 frames: every one longer than a
    // stream buffer, so buffers begin and end inside it.
    const Case cases[] = {
        { "no crossfade", 12000, 0, 3000, 9000, 0, 2, true },
        { "loop longer than the crossfade", 24000, 0, 6000, 19000, 1, 1, false },
        { "loop shorter than the crossfade", 16000, 0, 9000, 11000, 1, 2, false },
        { "loop start below the crossfade length", 16000, 0, 2000, 12000, 1, 1, true },
        { "start inside the crossfaded end", 34000, 25000, 10000, 30000, 2, 2, true },
        { "loop from the start", 12000, 2000, 2000, 7000, 1, 2, false },
        { "long crossfade over a shorter loop", 64000, 0, 50000, 60000, 3, 1, true },
        { "long crossfade, longer loop", 104000, 40000, 49000, 101000, 3, 2, false },
        { "held whole, crossfaded", 900, 0, 200, 600, 1, 2, true },
        { "three frames", 2000, 0, 1000, 1003, 1, 2, true },
        { "one frame", 2000, 0, 500, 501, 0, 1, false },
    };
    struct Pitch
    {
        const char* what;
        int note;
        bool modulated; // the LFO on the pitch and a bend that moves
    };
    const Pitch pitches[] = { { "unity", 60, false }, { "four semitones up", 64, false },
        { "five semitones down", 55, false }, { "a fifth up, modulated", 67, true } };
    for (const Case& c : cases)
        for (const Pitch& pitch : pitches)
            for (int kind = 0; kind < 3; ++kind)
            {
                SCOPED_TRACE(testing::Message() << c.what << ", " << pitch.what << ", kind " << kind);
                const auto data = noiseFrames(c.frames, c.channels, 17 + c.loopEnd);
                auto makeInstrument = [&](bool streaming)
                {
                    auto fi = noteInstrument(data, c.channels, streaming, c.int16, kind, c.loopStart, c.loopEnd);
                    auto& z = fi.groups[0].zones[0].settings;
                    z.start = c.start;
                    z.crossfadeType = c.crossfadeType;
                    if (pitch.modulated)
                    {
                        fi.settings.lfoDepth = 0.7f;
                        fi.settings.lfoRate = 6.0f;
                        fi.settings.lfoTarget = 1;
                        fi.settings.lfoDepthSource = 0;
                    }
                    return fi;
                };
                const int note = pitch.note;
                // Into the loop and through it twice more.
                const int loopLength = c.loopEnd - c.loopStart;
                const double ratio = std::pow(2.0, (note - 60) / 12.0);
                const int samples = static_cast<int>((c.loopEnd - c.start + 2 * loopLength) / ratio) + 3000;
                // A bend up that moves the pitch for a while.
                const int bendAt = pitch.modulated ? samples / 3 : -1;
                auto bend = [](MInstrument& inst) { inst.postMidiEvent(0xE0, 0, 0, 90, 0); };
                uint64_t underruns = 1;
                const auto streamed = playWith(makeInstrument(true), note, samples, bendAt, bend, &underruns);
                const auto memory = playWith(makeInstrument(false), note, samples, bendAt, bend);
                EXPECT_EQ(firstDifference(streamed, memory), -1);
                EXPECT_EQ(underruns, 0u);
                EXPECT_FALSE(fixtures::silent(memory[0], samples - 1000, 1000)); // still looping
            }
}

// A note that starts past frame 0 interpolates its first frame with the frame
// before its start (the sample goes on before a moved start point): a stream
// reads it as memory does, looped or not; frame -1 is silence.
TEST_F(Streaming, NotesStartingPastFrameZeroReadTheFrameBeforeTheStartLikeMemory)
{
    const int starts[] = { 0, 1, 5, 40007 };
    // Down and up a tone: every position between frames, the one below unity
    // reading frame start - 1 on its second sample; unity reads whole frames.
    const int notes[] = { 58, 60, 62 };
    const int samples = 12000;
    for (const int start : starts)
        for (const int channels : { 1, 2 })
        {
            const int frames = start + 16 * kBuffer;
            const auto data = noiseFrames(frames, channels, 101 + start + channels);
            for (const bool int16 : { true, false })
                for (int kind = 0; kind < 3; ++kind)
                    for (const int note : notes)
                    {
                        std::vector<std::vector<float>> unlooped;
                        for (const bool looped : { false, true })
                        {
                            SCOPED_TRACE(testing::Message() << "start " << start << ", " << channels << " channel(s)"
                                                            << (int16 ? ", int16" : ", float") << ", kind " << kind
                                                            << ", note " << note << (looped ? ", looped" : ""));
                            // A loop of 5,000 frames, crossfaded from its 200th frame
                            // on, wrapped twice within the render.
                            auto makeInstrument = [&](bool streaming)
                            {
                                auto fi = noteInstrument(data, channels, streaming, int16, kind,
                                    looped ? start + 300 : -1, looped ? start + 5300 : -1);
                                auto& z = fi.groups[0].zones[0].settings;
                                z.start = start;
                                z.crossfadeType = looped ? 1 : 0;
                                return fi;
                            };
                            uint64_t underruns = 1;
                            const auto streamed = play(makeInstrument(true), note, samples, -1, 0, &underruns);
                            const auto memory = play(makeInstrument(false), note, samples);
                            EXPECT_EQ(firstDifference(streamed, memory), -1);
                            EXPECT_EQ(underruns, 0u);
                            EXPECT_FALSE(fixtures::silent(memory[0], samples - 256, 256));
                            if (!looped)
                            {
                                unlooped = memory;
                                continue;
                            }
                            // Before the loop's crossfade, a looped note reads what the same
                            // note without a loop reads, frame start - 1 included.
                            for (int c = 0; c < 2; ++c)
                            {
                                const auto prefix = [](const std::vector<float>& s)
                                { return std::vector<float>(s.begin(), s.begin() + 300); };
                                EXPECT_EQ(
                                    prefix(memory[static_cast<size_t>(c)]), prefix(unlooped[static_cast<size_t>(c)]));
                            }
                        }
                    }
        }
}

// Zones that name one sample share its buffer in memory, each with its own
// loop and crossfade: none changes what another reads, streamed or not.
TEST_F(Streaming, ZonesSharingASampleLoopEachTheirOwnWay)
{
    const int frames = 60000;
    struct Reading
    {
        int keyLow, keyHigh, start, loopMode, loopStart, loopEnd, crossfadeType;
    };
    const Reading readings[] = {
        { 0, 31, 0, 2, 40000, 56000, 2 }, // crossfaded 46,400..56,000
        { 32, 63, 1000, 2, 50000, 58000, 3 }, // the whole loop crossfaded, over the one above
        { 64, 95, 0, 0, 0, 59999, 1 }, // no loop: the raw sample to its end
        { 96, 127, 0, 2, 1000, 52000, 0 }, // a loop over all of it, no crossfade
    };
    for (const bool int16 : { true, false })
        for (const int channels : { 1, 2 })
        {
            SCOPED_TRACE(testing::Message() << "int16 " << int16 << " channels " << channels);
            const auto data = noiseFrames(frames, channels, 77);
            auto makeInstrument = [&](bool streaming)
            {
                std::vector<fixtures::FixtureZone> zones;
                for (const Reading& r : readings)
                {
                    auto z = zone("shared", data, channels, r.keyLow + 16, r.keyLow, r.keyHigh, 44100, int16);
                    z.settings.start = r.start;
                    z.settings.loopMode = r.loopMode;
                    z.settings.loopStart = r.loopStart;
                    z.settings.loopEnd = r.loopEnd;
                    z.settings.crossfadeType = r.crossfadeType;
                    zones.push_back(z);
                }
                auto fi = instrument({ group("g", zones) }, streaming, int16, kBuffer);
                fi.settings.interpolation = 2;
                return fi;
            };
            MInstrument memoryInstrument;
            ASSERT_TRUE(load(memoryInstrument, makeInstrument(false), dir, numbered("shared", files++, ".vyx")));
            const auto& zones = memoryInstrument.getGroup(0)->zones;
            for (const auto& z : zones)
                EXPECT_EQ(z->getSampleData(), zones[0]->getSampleData()); // one buffer

            // A note in every zone at once, each off its root key.
            const int notes[] = { 19, 50, 83, 109 };
            const int samples = 130000;
            auto render = [&](MInstrument& inst)
            {
                for (int note : notes)
                    noteOn(inst, note);
                EngineRenderer r(inst, 2, 256);
                r.render(samples);
                return std::vector<std::vector<float>> { r.channel(0), r.channel(1) };
            };
            MInstrument streamedInstrument;
            ASSERT_TRUE(load(streamedInstrument, makeInstrument(true), dir, numbered("shared", files++, ".vyx")));
            const auto streamed = render(streamedInstrument);
            const auto memory = render(memoryInstrument);
            EXPECT_EQ(firstDifference(streamed, memory), -1);
            EXPECT_EQ(streamedInstrument.getStreamUnderruns(), 0u);
            EXPECT_FALSE(fixtures::silent(memory[0], samples - 1000, 1000));
        }
}

TEST_F(Streaming, OnlyLoopModeTwoLoopsStreamedOrNot)
{
    struct Mode
    {
        int32_t value;
        bool loops;
    };
    // 1 is the one-shot; the file may hold any other value too, kept as it stands.
    const Mode modes[] = { { 0, false }, { 1, false }, { 2, true }, { 3, false }, { 1000, false },
        { INT32_MAX, false }, { -1, false }, { INT32_MIN, false } };
    struct Length
    {
        const char* what;
        int frames, loopStart, loopEnd, samples;
    };
    // A zone that streams, and one no longer than a buffer, held whole.
    const Length lengths[]
        = { { "streamed", 6 * kBuffer, 1000, 3000, 12 * kBuffer }, { "held whole", 900, 200, 600, 3 * kBuffer } };
    for (const Length& l : lengths)
    {
        const auto data = noiseFrames(l.frames, 2, 41);
        for (const Mode& m : modes)
        {
            SCOPED_TRACE(testing::Message() << l.what << " loop mode " << m.value);
            auto makeInstrument = [&](bool streaming)
            {
                auto fi = noteInstrument(data, 2, streaming, true, 2, l.loopStart, l.loopEnd);
                auto& settings = fi.groups[0].zones[0].settings;
                settings.loopMode = m.value;
                // A mode that does not loop gets no loop crossfade either.
                settings.crossfadeType = 1;
                return fi;
            };
            uint64_t underruns = 1;
            const auto streamed = play(makeInstrument(true), 60, l.samples, -1, 0, &underruns);
            const auto memory = play(makeInstrument(false), 60, l.samples);
            EXPECT_EQ(firstDifference(streamed, memory), -1);
            EXPECT_EQ(underruns, 0u);
            // The note is held past the sample's length: only a loop still sounds.
            for (const auto* render : { &streamed, &memory })
                EXPECT_EQ(fixtures::silent((*render)[0], l.samples - 256, 256), !m.loops);
        }
    }
}

TEST_F(Streaming, AShortZonePlaysFromItsHeadAlone)
{
    const auto data = noiseFrames(500, 2, 9);
    for (int note : { 62, 36 })
    {
        uint64_t underruns = 1;
        const auto streamed = play(noteInstrument(data, 2, true, true, 2), note, 2560, -1, 0, &underruns);
        const auto memory = play(noteInstrument(data, 2, false, true, 2), note, 2560);
        EXPECT_EQ(firstDifference(streamed, memory), -1);
        EXPECT_EQ(underruns, 0u);
        EXPECT_TRUE(fixtures::silent(streamed[0], 2300, 256));
    }
}

// Holds the worker inside a pass until released.
struct WorkerBlocker : VYXThreadClient
{
    std::atomic<bool> hold { true };
    std::atomic<bool> inside { false };
    void threadCallback() override
    {
        inside = true;
        while (hold.load())
            std::this_thread::yield();
        inside = false;
    }
};

TEST_F(Streaming, ABufferThatIsNotReadyPlaysSilenceNeverAnEarlierNote)
{
    // Two constant zones: 0.5 on key 60 and -0.25 on key 62.
    auto high = zone("high", constantFrames(8 * kBuffer, 0.5f), 1, 60, 60, 60, 44100, true);
    auto low = zone("low", constantFrames(8 * kBuffer, -0.25f), 1, 62, 62, 62, 44100, true);
    auto fi = instrument({ group("g", { high, low }) }, true, true, kBuffer);
    fi.settings.requestedPolyphony = 1;
    MInstrument inst;
    ASSERT_TRUE(load(inst, fi, dir));
    EngineRenderer r(inst, 2, 256);
    noteOn(inst, 60);
    r.render(4 * kBuffer); // both buffers now hold the first note's audio
    EXPECT_EQ(inst.getStreamUnderruns(), 0u);
    EXPECT_FLOAT_EQ(r.channel(0).back(), 0.5f);
    inst.killAllVoices();

    WorkerBlocker blocker;
    registerThreadClient(&blocker);
    signalEngineThread();
    for (int i = 0; i < 5000 && !blocker.inside.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(blocker.inside.load());

    r.clear();
    noteOn(inst, 62);
    r.render(3 * kBuffer, false);
    const auto& out = r.channel(0);
    EXPECT_FLOAT_EQ(out[100], -0.25f); // the head is in memory
    EXPECT_FLOAT_EQ(out[kBuffer - 10], -0.25f);
    EXPECT_TRUE(fixtures::silent(out, kBuffer + 2, 2 * kBuffer - 2)); // then nothing, not 0.5
    EXPECT_GT(inst.getStreamUnderruns(), 0u);

    blocker.hold = false;
    unregisterThreadClient(&blocker);
    r.render(3 * kBuffer);
    EXPECT_FLOAT_EQ(r.channel(0).back(), -0.25f); // it streams again
}

TEST_F(Streaming, TheWorkerServesOtherInstrumentsWhileOneIsLoading)
{
    const auto data = noiseFrames(24 * kBuffer, 2, 21);
    MInstrument playing, loading;
    ASSERT_TRUE(load(playing, noteInstrument(data, 2, true, true, 2), dir, "a.vyx"));
    ASSERT_TRUE(load(loading, noteInstrument(data, 2, true, true, 2), dir, "b.vyx"));
    noteOn(playing, 60);
    noteOn(loading, 60);
    EngineRenderer r(playing, 2, 256);
    EngineRenderer other(loading, 2, 256);
    other.render(256);
    {
        // A load holds this instrument's structure throughout.
        MStructureGuard load(loading.structureLock);
        r.render(20 * kBuffer);
        EXPECT_EQ(playing.getStreamUnderruns(), 0u);
        other.render(256, false);
        EXPECT_TRUE(fixtures::silent(other.channel(0), 256, 256)); // its render waits for nothing
    }
    other.render(256);
    EXPECT_FALSE(fixtures::silent(other.channel(0), 512, 256));
}

} // namespace
