#include "InstrumentWriter.h"
#include "MGroup.h"
#include "MInstrument.h"
#include "MZone.h"
#include "TempDir.h"
#include "WaveWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace fixtures;

namespace
{

struct ZoneFixture : ::testing::Test
{
    TempDir dir { "lumo_zone" };
    MInstrument instrument;
    int counter = 0;

    // A mono 16-bit ramp: frame i holds value i * step (wrapping in 16 bits).
    std::string ramp(int frames, int step = 1, int channels = 1, bool sampler = false, std::vector<WaveLoop> loops = {},
        uint8_t unity = 60)
    {
        WaveDescription s;
        s.channels = channels;
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                s.samples.push_back(static_cast<int16_t>((i * step + c * 7) & 0xffff));
        s.withSampler = sampler;
        s.loops = std::move(loops);
        s.unityNote = unity;
        const std::string p = dir.file(std::to_string(counter++).append(".wav"));
        EXPECT_TRUE(writeWave(p, s));
        return p;
    }

    void storage(bool streaming, bool use16, int32_t frames)
    {
        instrument.settings.streamFromDisk = streaming ? 1 : 0;
        instrument.settings.use16BitSamples = use16 ? 1 : 0;
        instrument.settings.streamBufferFrames = frames;
    }

    std::unique_ptr<MZone> zone(const std::string& path)
    {
        return std::make_unique<MZone>(instrument.getLoadContext(), path, nullptr, 0);
    }

    struct Points
    {
        int64_t start;
        int32_t loopMode;
        int64_t loopStart, loopEnd;
        int32_t crossfadeType;
    };
    // A zone of path in the storage given, with these points stored and its load finished.
    std::unique_ptr<MZone> finished(
        const std::string& path, bool streaming, bool use16, int32_t headFrames, const Points& p)
    {
        storage(streaming, use16, headFrames);
        auto z = zone(path);
        z->settings.start = p.start;
        z->settings.loopMode = p.loopMode;
        z->settings.loopStart = p.loopStart;
        z->settings.loopEnd = p.loopEnd;
        z->settings.crossfadeType = p.crossfadeType;
        z->finishLoading();
        return z;
    }
};

TEST_F(ZoneFixture, OpenTakesLengthLoopAndRootKeyFromTheFile)
{
    storage(false, true, 44100);
    auto looped = zone(ramp(500, 1, 1, true, { { 100, 400 } }, 200));
    ASSERT_TRUE(looped->isLoaded());
    EXPECT_EQ(looped->settings.end, 499);
    EXPECT_EQ(looped->settings.loopMode, 2);
    EXPECT_EQ(looped->settings.loopStart, 100);
    EXPECT_EQ(looped->settings.loopEnd, 400);
    EXPECT_EQ(looped->settings.rootKey, -56); // the unity note taken as a signed byte
    EXPECT_EQ(looped->settings.release, 100.0f);
    EXPECT_TRUE(looped->mono);

    auto plain = zone(ramp(300, 1, 2));
    ASSERT_TRUE(plain->isLoaded());
    EXPECT_EQ(plain->settings.loopMode, 0);
    EXPECT_EQ(plain->settings.loopStart, 0);
    EXPECT_EQ(plain->settings.loopEnd, 299);
    EXPECT_FALSE(plain->mono);
    EXPECT_EQ(plain->getHeldFrames(), 300);

    auto missing = zone(dir.file("absent.wav"));
    EXPECT_FALSE(missing->isLoaded());
    EXPECT_EQ(missing->getHeldFrames(), 0);
    float l = 1, r = 1;
    missing->readFrame(0, l, r);
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 0.0f);
}

TEST_F(ZoneFixture, FinishLoadingClampsInUnsignedOrder)
{
    storage(false, true, 44100);
    struct Case
    {
        const char* what;
        int64_t start, end, loopStart, loopEnd;
        int64_t wantStart, wantEnd, wantLoopStart, wantLoopEnd;
    };
    const int64_t n = 1000;
    const std::vector<Case> cases = {
        { "all inside", 10, 900, 100, 800, 10, 900, 100, 800 },
        { "end beyond the last frame", 0, 5000, 0, 5000, 0, 999, 0, 999 },
        { "start at the end", 999, 999, 0, 999, 998, 999, 998, 999 },
        { "start beyond the end", 2000, 500, 0, 400, 499, 500, 499, 400 },
        { "loop start before the start", 300, 900, 100, 800, 300, 900, 300, 800 },
        { "negative end counts as past the end", 0, -5, 0, -1, 0, 999, 0, 999 },
        { "negative start counts as past the end", -1, 900, 10, 20, 899, 900, 899, 20 },
        { "end 0 becomes 1", 0, 0, 0, 0, 0, 1, 0, 1 },
        { "loop start at the loop end", 0, 900, 500, 500, 0, 900, 499, 500 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto z = zone(ramp(static_cast<int>(n)));
        z->settings.start = c.start;
        z->settings.end = c.end;
        z->settings.loopStart = c.loopStart;
        z->settings.loopEnd = c.loopEnd;
        z->finishLoading();
        EXPECT_EQ(z->settings.start, c.wantStart);
        EXPECT_EQ(z->settings.end, c.wantEnd);
        EXPECT_EQ(z->settings.loopEnd, c.wantLoopEnd);
        // The last correction: the loop start ends below the loop end.
        EXPECT_EQ(z->settings.loopStart, c.wantLoopStart < c.wantLoopEnd ? c.wantLoopStart : c.wantLoopEnd - 1);
    }
}

TEST_F(ZoneFixture, HeadRepeatsTheLoopAndReturnsTheNextPosition)
{
    storage(true, true, 100);
    auto z = zone(ramp(200));
    z->settings.loopMode = 2;
    z->settings.loopStart = 20;
    z->settings.loopEnd = 50;
    z->settings.end = 199;
    z->finishLoading();
    ASSERT_EQ(z->getHeldFrames(), 100);
    // 0..49, then the loop 20..49 once, then 20 frames of it again.
    for (int h = 0; h < 100; ++h)
    {
        const int want = h < 50 ? h : h < 80 ? 20 + (h - 50) : 20 + (h - 80);
        EXPECT_EQ(z->int16Samples()[h], want) << "head frame " << h;
    }
    std::vector<int16_t> buffer(100, -1);
    EXPECT_EQ(z->readWithLoop(0, buffer.data()), 40); // loop start + remainder read
    // Already past the loop end: three whole loops, then 10 frames: next is 20 + 10.
    EXPECT_EQ(z->readWithLoop(60, buffer.data()), 30);
    EXPECT_EQ(buffer[0], 20);
    EXPECT_EQ(buffer[99], 29);
    // Without a loop: straight on, and the next position counts only frames read.
    z->settings.loopMode = 0;
    EXPECT_EQ(z->readWithLoop(150, buffer.data()), 200);
    EXPECT_EQ(buffer[49], 199);
}

TEST_F(ZoneFixture, LoopSeamIsCrossfadedTowardTheFramesBeforeTheLoopStart)
{
    // A linear ramp: after the crossfade, the frames before the loop end run into
    // the frames before the loop start, so the seam joins matching values.
    storage(true, false, 15000);
    const int step = 2;
    auto z = zone(ramp(16000, step)); // longer than the head, so the head is unrolled
    z->settings.loopMode = 2;
    z->settings.start = 0;
    z->settings.end = 11999;
    z->settings.loopStart = 6000;
    z->settings.loopEnd = 9000;
    z->settings.crossfadeType = 1;
    z->finishLoading();
    const int L = 4800;
    ASSERT_EQ(z->preLoop.size(), static_cast<size_t>(L));
    ASSERT_EQ(z->getHeldFrames(), 15000);
    auto value = [&](int64_t frame)
    { return static_cast<long double>(static_cast<int16_t>((frame * step) & 0xffff)) / 32768.0L; };
    auto blended = [&](int64_t frame, int64_t i, int64_t count)
    {
        const long double t = static_cast<long double>(i) / count;
        const long double q = value(z->settings.loopStart - count + i);
        return value(frame) * (1 - t) + q * t;
    };
    const float* head = z->floatSamples();
    for (int h = 0; h < 15000; h += 37)
    {
        long double want;
        if (h < 6000)
            want = value(h);
        else
        {
            // Each pass of the 3000-frame loop, the first as the others, is faded
            // whole (the loop is shorter than L): nothing before the loop start.
            const int64_t i = (h - 6000) % 3000;
            want = blended(6000 + i, i, 3000);
        }
        EXPECT_NEAR(head[static_cast<size_t>(h)], static_cast<double>(want), 1e-6) << "head frame " << h;
    }
    // The seam: the last frame before the wrap is next to the loop start's value.
    EXPECT_NEAR(head[8999], static_cast<double>(value(5999)), 1e-4);
    EXPECT_NEAR(head[9000], static_cast<double>(value(6000)), 1e-7);
    EXPECT_LT(std::fabs(head[9000] - head[8999]), 2.0 * step / 32768.0);
}

TEST_F(ZoneFixture, LongCrossfadeBeforeTheLoopStartFadesToSilence)
{
    storage(true, true, 2000);
    auto z = zone(ramp(3000, 5));
    z->settings.loopMode = 2;
    z->settings.loopStart = 500;
    z->settings.loopEnd = 1500;
    z->settings.crossfadeType = 3;
    z->finishLoading();
    ASSERT_EQ(z->preLoop.size(), 48000u);
    for (float q : z->preLoop)
        ASSERT_EQ(q, 0.0f);
    // The loop (shorter than L) fades toward silence over its whole length, in
    // every pass; the frames before it are left as they are.
    const int16_t* head = z->int16Samples();
    EXPECT_EQ(head[0], 0);
    EXPECT_EQ(head[250], 1250);
    EXPECT_EQ(head[750], static_cast<int16_t>(std::trunc(3750.0L * (1 - 250.0L / 1000))));
    EXPECT_EQ(head[1499], static_cast<int16_t>(std::trunc(7495.0L * (1 - 999.0L / 1000))));
    for (int h = 1500; h < 2000; ++h)
        EXPECT_EQ(head[h], head[h - 1000]) << "head frame " << h;
}

// Stream buffers begin and end anywhere, also inside the crossfaded end of the
// loop: each frame carries the crossfade of its place there all the same.
TEST_F(ZoneFixture, EveryReadCarriesTheCrossfadeOfItsFramesPlaceInTheLoop)
{
    const std::string path = ramp(24000, 3, 2); // longer than either head
    for (const bool use16 : { true, false })
    {
        SCOPED_TRACE(use16 ? "int16" : "float");
        auto make = [&](int32_t headFrames)
        {
            storage(true, use16, headFrames);
            auto z = zone(path);
            z->settings.loopMode = 2;
            z->settings.loopStart = 3000;
            z->settings.loopEnd = 13000; // crossfaded from 8,200 on
            z->settings.crossfadeType = 1;
            z->finishLoading();
            return z;
        };
        // Frames 0..12,999, then the loop again from 3,000: the crossfaded end whole.
        auto whole = make(20000);
        auto part = make(1000);
        ASSERT_EQ(whole->getHeldFrames(), 20000);
        std::vector<float> floats(2000);
        std::vector<int16_t> int16s(2000);
        void* buffer = use16 ? static_cast<void*>(int16s.data()) : static_cast<void*>(floats.data());
        // Reads that end inside the crossfaded end, begin inside it, cross the
        // seam, and read the loop's start again.
        for (const int64_t p : { 7700, 8200, 8500, 12100, 12500, 3000 })
        {
            SCOPED_TRACE(p);
            const int64_t next = part->readWithLoop(p, buffer);
            EXPECT_EQ(next, p + 1000 > 13000 ? p + 1000 - 10000 : p + 1000);
            for (int64_t k = 0; k < 2000; ++k)
            {
                // Frame p + k / 2 of the loop written out, which the whole head holds.
                const size_t at = static_cast<size_t>(p * 2 + k);
                if (use16)
                    ASSERT_EQ(int16s[static_cast<size_t>(k)], whole->int16Samples()[at]) << "sample " << k;
                else
                    ASSERT_EQ(floats[static_cast<size_t>(k)], whole->floatSamples()[at]) << "sample " << k;
            }
        }
    }
}

// A zone held in memory gives a note the frames a stream gives it: the loop
// written out, crossfade included, from its own copy of the seam; the sample
// data stays as read.
TEST_F(ZoneFixture, ANoteReadsTheLoopFromMemoryAsAStreamWritesItOut)
{
    struct Case
    {
        const char* what;
        int64_t loopStart, loopEnd;
        int32_t crossfadeType;
        int64_t seamFrames; // the crossfaded frames + 3 before + 4 after
    };
    const Case cases[] = {
        { "no crossfade", 5000, 5010, 0, 7 },
        { "loop longer than the crossfade", 6000, 12000, 1, 4807 },
        { "loop start below the crossfade length", 1000, 9000, 2, 8007 },
        { "three frames crossfaded", 9000, 9003, 1, 10 },
    };
    constexpr int32_t kHead = 25000;
    for (const int channels : { 1, 2 })
    {
        const std::string path = ramp(30000, 3, channels);
        for (const bool use16 : { true, false })
            for (const Case& c : cases)
            {
                SCOPED_TRACE(testing::Message() << c.what << (use16 ? ", int16, " : ", float, ") << channels);
                const Points points { 0, 2, c.loopStart, c.loopEnd, c.crossfadeType };
                auto streamed = finished(path, true, use16, kHead, points); // its head: the loop written out
                auto memory = finished(path, false, use16, kHead, points);
                ASSERT_EQ(streamed->getHeldFrames(), kHead);
                EXPECT_EQ(streamed->getLoopSeam(), nullptr);
                ASSERT_NE(memory->getLoopSeam(), nullptr);
                EXPECT_EQ(memory->getLoopSeam()->getFrames().getFrames(), c.seamFrames);
                const int64_t length = c.loopEnd - c.loopStart;
                for (int64_t n = 0; n + 2 < kHead; ++n)
                {
                    // Frame n of the stream is this frame of the note, before or after a wrap.
                    const bool wrapped = n >= c.loopEnd;
                    const int64_t at = wrapped ? c.loopStart + (n - c.loopEnd) % length : n;
                    for (int64_t d = -1; d <= 2; ++d)
                    {
                        if (n + d < 0)
                            continue;
                        float wantL, wantR, l, r;
                        streamed->readFrame(n + d, wantL, wantR);
                        memory->readNoteFrame(at + d, wrapped, l, r);
                        ASSERT_EQ(l, wantL) << "frame " << n << " + " << d;
                        ASSERT_EQ(r, wantR) << "frame " << n << " + " << d;
                    }
                }
                // The data itself is the sample as read: the crossfade is the seam's own.
                float l, r;
                memory->readFrame(c.loopEnd - 1, l, r);
                const int16_t raw = static_cast<int16_t>(((c.loopEnd - 1) * 3) & 0xffff);
                EXPECT_EQ(l, static_cast<float>(raw) * 3.0517578125e-05f);
            }
    }
}

// The frame before a zone's start is the sample's (silence before frame 0): a
// streamed zone keeps it beside its head, and a note from memory reads it there
// before it wraps, looped or not.
TEST_F(ZoneFixture, TheFrameBeforeTheStartIsTheSamplesStreamedOrNot)
{
    struct Case
    {
        const char* what;
        Points points;
        int64_t before; // the sample frame read, -1 for silence
    };
    const Case cases[] = {
        { "start 0", { 0, 0, 0, 2999, 1 }, -1 },
        { "start 1", { 1, 0, 0, 2999, 1 }, 0 },
        { "start 1500", { 1500, 0, 0, 2999, 1 }, 1499 },
        { "past the end: the last frame but one", { 9000, 0, 0, 2999, 1 }, 2997 },
        { "looped from its start, crossfaded", { 1200, 2, 1200, 2400, 1 }, 1199 },
        { "looped, start before the loop", { 700, 2, 1000, 2000, 1 }, 699 },
    };
    for (const int channels : { 1, 2 })
    {
        const std::string path = ramp(3000, 5, channels);
        for (const bool use16 : { true, false })
            for (const Case& c : cases)
            {
                SCOPED_TRACE(testing::Message() << c.what << (use16 ? ", int16, " : ", float, ") << channels);
                auto streamed = finished(path, true, use16, 1024, c.points);
                auto memory = finished(path, false, use16, 1024, c.points);
                ASSERT_TRUE(streamed->streaming);
                EXPECT_EQ(memory->getLoopSeam() != nullptr, c.points.loopMode == 2);
                float l = 1.0f, r = 1.0f;
                streamed->readFrameBeforeStart(l, r);
                const auto value = [&](int channel)
                {
                    const int16_t raw = static_cast<int16_t>((c.before * 5 + channel * 7) & 0xffff);
                    return c.before < 0 ? 0.0f : static_cast<float>(raw) * 3.0517578125e-05f;
                };
                EXPECT_EQ(l, value(0));
                EXPECT_EQ(r, value(channels - 1));
                if (c.before >= 0)
                {
                    float memoryL = 1.0f, memoryR = 1.0f;
                    memory->readNoteFrame(c.before, false, memoryL, memoryR);
                    EXPECT_EQ(memoryL, l);
                    EXPECT_EQ(memoryR, r);
                }
            }
    }
}

TEST_F(ZoneFixture, PreLoopCopyExistsOnlyForCrossfadingZonesAndHoldsLFramesPerChannel)
{
    storage(false, true, 44100);
    struct Case
    {
        int type;
        int channels;
        size_t floats;
    };
    for (const Case& c : std::vector<Case> {
             { 0, 1, 0 }, { -2, 2, 0 }, { 1, 1, 4800 }, { 2, 2, 19200 }, { 3, 2, 96000 }, { 9, 1, 4800 } })
    {
        auto z = zone(ramp(600, 1, c.channels));
        z->settings.crossfadeType = c.type;
        z->finishLoading();
        EXPECT_EQ(z->preLoop.size(), c.floats) << "type " << c.type;
        EXPECT_EQ(z->getCrossfadeLength(), c.type == 2 ? 9600 : c.type == 3 ? 48000 : 4800);
    }
    auto plain = zone(ramp(600));
    plain->finishLoading();
    EXPECT_LT(plain->heldBytes(), 600 * 2 + sizeof(MZone) + 4096);
}

TEST_F(ZoneFixture, ReadFrameIsClampedAtBothEnds)
{
    storage(false, true, 44100);
    auto stereo = zone(ramp(10, 100, 2));
    float l = 0, r = 0;
    stereo->readFrame(3, l, r);
    EXPECT_EQ(l, 300.0f / 32768.0f);
    EXPECT_EQ(r, 307.0f / 32768.0f);
    stereo->readFrame(-4, l, r);
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 7.0f / 32768.0f);
    stereo->readFrame(1000, l, r);
    EXPECT_EQ(l, 900.0f / 32768.0f);

    storage(true, false, 2048);
    auto mono = zone(ramp(10, 100));
    ASSERT_EQ(mono->getHeldFrames(), 10); // shorter than a head: held whole
    mono->readFrame(5000, l, r);
    EXPECT_EQ(l, 900.0f / 32768.0f);
    mono->readFrame(9, l, r);
    EXPECT_EQ(l, 900.0f / 32768.0f);
    EXPECT_EQ(r, l);
}

TEST_F(ZoneFixture, CoefficientsPanAndVolumeFollowZoneAndGroup)
{
    storage(false, true, 44100);
    instrument.sampleRate = 48000.0f;
    auto coeff = [](long double ms, long double sr)
    { return static_cast<float>(1.0L - std::exp(-1.0L / (ms * sr / 1000.0L))); };
    MGroup group("g");
    struct Case
    {
        const char* what;
        float zonePan, groupPan, wantLeft, wantRight;
    };
    for (const Case& c : std::vector<Case> { { "pan -0.5", -0.5f, 0, 1.0f, 0.5f }, { "pan 0", 0, 0, 1.0f, 1.0f },
             { "pan 0.8 + 0.5 clamped", 0.8f, 0.5f, 0.0f, 1.0f }, { "pan 0.25", 0.25f, 0, 0.75f, 1.0f } })
    {
        auto z = zone(ramp(10));
        z->settings.pan = c.zonePan;
        group.settings.pan = c.groupPan;
        z->group = &group;
        z->updateCoefficients();
        EXPECT_EQ(z->panLeftGain, c.wantLeft) << c.what;
        EXPECT_EQ(z->panRightGain, c.wantRight) << c.what;
    }
    group.settings.pan = 0;

    auto z = zone(ramp(10));
    z->group = &group;
    z->settings.attack = 10;
    z->settings.decay = 0;
    z->settings.sustain = 0;
    z->settings.release = 0;
    z->settings.loopMode = 0;
    group.settings.attackScale = 2;
    z->updateCoefficients();
    EXPECT_FLOAT_EQ(z->attackCoeff, coeff(20, 48000));
    EXPECT_EQ(z->decayCoeff, 0.0f); // sustain 0 dB keeps a zero decay
    EXPECT_FLOAT_EQ(z->releaseCoeff, coeff(1, 48000)); // release 0 becomes 1 ms
    EXPECT_EQ(z->sustainGain, 1.0f);

    z->settings.sustain = -6;
    z->settings.loopMode = 1;
    z->settings.attack = 0;
    z->updateCoefficients();
    EXPECT_FLOAT_EQ(z->decayCoeff, coeff(1, 48000)); // sustain below 0 dB: 1 ms decay
    EXPECT_EQ(z->releaseCoeff, 0.0f); // one-shot keeps a zero release
    EXPECT_EQ(z->attackCoeff, 1.0f);
    EXPECT_FLOAT_EQ(z->sustainGain, static_cast<float>(std::pow(10.0L, -6.0L / 20)));

    group.settings.sustainScale = 0.5f;
    z->settings.sustain = -10;
    z->updateCoefficients();
    EXPECT_FLOAT_EQ(z->sustainGain, static_cast<float>(std::pow(10.0L, -25.0L / 20)));
    group.settings.sustainScale = 2.0f; // +30 dB, held at 0 dB
    z->updateCoefficients();
    EXPECT_EQ(z->sustainGain, 1.0f);

    z->settings.volume = -3;
    group.settings.volume = -29.5f;
    z->updateCoefficients();
    EXPECT_FLOAT_EQ(z->volumeGain, static_cast<float>(std::pow(10.0L, -32.5L / 20)));
    group.settings.volume = -30.0f;
    z->updateCoefficients();
    EXPECT_EQ(z->volumeGain, 0.0f);
    z->group = nullptr; // without a group only the zone's own values count
    z->updateCoefficients();
    EXPECT_FLOAT_EQ(z->volumeGain, static_cast<float>(std::pow(10.0L, -3.0L / 20)));
    EXPECT_FLOAT_EQ(z->sustainGain, static_cast<float>(std::pow(10.0L, -10.0L / 20)));
}

TEST_F(ZoneFixture, ALoopBeforeTheStartWrapsWithoutLeavingTheBuffer)
{
    storage(true, true, 100);
    auto z = zone(ramp(200, 3));
    z->settings.loopMode = 2;
    z->settings.start = 50;
    z->settings.loopStart = 10;
    z->settings.loopEnd = 20;
    z->finishLoading(); // the loop ends before the start: 19..20
    EXPECT_EQ(z->settings.loopStart, 19);
    EXPECT_EQ(z->settings.loopEnd, 20);
    ASSERT_EQ(z->getHeldFrames(), 100);
    for (int64_t h = 0; h < z->getHeldFrames(); ++h)
        EXPECT_EQ(z->int16Samples()[h], 57);
}

TEST_F(ZoneFixture, AFileThatChangedItsChannelsIsNotReadIntoOldBuffers)
{
    storage(true, true, 64);
    const std::string path = ramp(100);
    auto z = zone(path);
    ASSERT_EQ(z->getHeldFrames(), 64);
    const std::vector<int16_t> before(z->int16Samples(), z->int16Samples() + 64);
    WaveDescription stereo;
    stereo.channels = 2;
    stereo.samples.assign(400, 1234);
    ASSERT_TRUE(writeWave(path, stereo));
    std::vector<int16_t> buffer(64, -1);
    EXPECT_EQ(z->readWithLoop(0, buffer.data()), 0);
    EXPECT_EQ(buffer[0], -1);
    z->loadHead();
    ASSERT_EQ(z->getHeldFrames(), 64);
    EXPECT_EQ(std::vector<int16_t>(z->int16Samples(), z->int16Samples() + 64), before);
}

TEST_F(ZoneFixture, ASampleWithoutFramesLoadsSilent)
{
    storage(false, true, 44100);
    WaveDescription empty;
    const std::string p = dir.file("empty.wav");
    ASSERT_TRUE(writeWave(p, empty));
    auto z = zone(p);
    ASSERT_TRUE(z->isLoaded());
    z->finishLoading();
    EXPECT_EQ(z->settings.start, 0);
    EXPECT_EQ(z->settings.end, 1);
    EXPECT_LT(z->settings.loopStart, z->settings.loopEnd);
    float l = 1, r = 1;
    z->readFrame(0, l, r);
    EXPECT_EQ(l, 0.0f);
}

TEST_F(ZoneFixture, EmbeddedBlockIsReadInTheStorageWidth)
{
    std::vector<int16_t> pcm = { 0, 16384, -16384, 32767, -32768, 100 };
    FixtureInstrument fi;
    fi.embedded = true;
    std::vector<uint8_t> bytes = buildInstrument(fi);
    const int64_t pos = static_cast<int64_t>(bytes.size());
    EmbeddedAudio a = EmbeddedAudio::fromInt16(pcm, 2);
    const int32_t h[4] = { a.sampleType, a.sampleRate, a.channels, 0 };
    bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(h), reinterpret_cast<const uint8_t*>(h) + 16);
    bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&a.frameCount),
        reinterpret_cast<const uint8_t*>(&a.frameCount) + 8);
    bytes.insert(bytes.end(), a.data.begin(), a.data.end());
    bytes.insert(bytes.end(), 64, 0x55); // what follows the block is not audio
    const std::string path = dir.file("e.vyx");
    ASSERT_TRUE(writeFile(path, bytes));
    std::shared_ptr<plat::File> file(plat::File::openRead(path));

    storage(false, false, 44100);
    MZone z(instrument.getLoadContext(), "key", file, pos);
    ASSERT_TRUE(z.isLoaded());
    EXPECT_EQ(z.getFrameCount(), 3);
    float l, r;
    z.readFrame(1, l, r);
    EXPECT_EQ(l, -0.5f);
    EXPECT_EQ(r, 32767.0f / 32768.0f);
    EXPECT_EQ(z.getSampleData()->getFrames() * z.getSampleData()->getChannels(), 6);
    EXPECT_EQ(z.int16Samples(), nullptr);

    storage(true, true, 1024);
    MZone head(instrument.getLoadContext(), "key", file, pos);
    ASSERT_EQ(head.getHeldFrames(), 3); // shorter than a head: held whole
    ASSERT_NE(head.int16Samples(), nullptr);
    EXPECT_EQ(head.int16Samples()[4], -32768);
    EXPECT_EQ(file.use_count(), 3);
}

} // namespace
