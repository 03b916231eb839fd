/*
 * Checks a wave reader that converts 8, 16, 24 and 32-bit stored samples to int16 and float,
 * comparing against an independent long double reference. The tests also cover reading the first
 * loop and unity note from a sampler chunk, skipping pad bytes after odd-sized chunks, refusing
 * malformed headers, capping the frame count at the bytes present, and closing and reopening by
 * path. Each test builds bytes from a WaveDescription or by hand and writes them to a freshly
 * numbered file in a temporary folder. It then calls open(path, nullptr, 0) before seek and read
 * calls that count whole frames and advance the position. The last test runs two readers on
 * separate threads at once and expects each to get its own conversion buffer.
 */
#include "MSampleConversion.h"
#include "MWaveFile.h"
#include "TempDir.h"
#include "WaveWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace fixtures;

namespace
{

struct WaveFixture : ::testing::Test
{
    TempDir dir { "lumo_wave" };
    // Gives each write its own name (0.wav, 1.wav, ...), so earlier waves written in the same test
    // are not overwritten.
    int counter = 0;

    std::string write(const std::vector<uint8_t>& bytes)
    {
        const std::string p = dir.file(std::to_string(counter++).append(".wav"));
        EXPECT_TRUE(writeFile(p, bytes));
        return p;
    }
    std::string write(const WaveDescription& description) { return write(buildWave(description)); }
};

// Independent reference of the stored-sample conversion, in long double.
long double divisorFor(int bits)
{
    // Full scale for each width: 2^(bits-1), that is 128, 32768, 8388608 or 2147483648.
    return bits == 8 ? 128.0L : bits == 16 ? 32768.0L : bits == 24 ? 8388608.0L : 2147483648.0L;
}

long double signedValue(int bits, int32_t stored)
{
    // 8-bit samples are stored unsigned with 128 as zero, while wider ones are already signed.
    return bits == 8 ? static_cast<long double>(stored - 128) : static_cast<long double>(stored);
}

int16_t referenceInt16(int bits, int32_t stored)
{
    // Truncates toward zero. For 24 bits, -257 / 256 = -1.004 gives -1; for 32 bits, -65535 /
    // 65536 = -0.99998 gives 0.
    return static_cast<int16_t>(std::trunc(signedValue(bits, stored) / divisorFor(bits) * 32768.0L));
}

float referenceFloat(int bits, int32_t stored)
{
    // A single rounding from long double to float, so any extra rounding step in the reader would
    // show as a mismatch.
    return static_cast<float>(signedValue(bits, stored) / divisorFor(bits));
}

TEST_F(WaveFixture, ConvertsEveryWidthExactlyWithTruncationTowardZero)
{
    struct Case
    {
        int bits;
        std::vector<int32_t> values;
    };
    // The 24 and 32-bit values sit on both sides of multiples of 256 and 65536, the step that maps
    // to one int16 unit, plus the extremes of each width.
    const std::vector<Case> cases = {
        { 8, { 0, 1, 2, 127, 128, 129, 200, 254, 255 } },
        { 16, { -32768, -32767, -2, -1, 0, 1, 2, 12345, 32767 } },
        { 24, { -8388608, -8388607, -65536, -257, -256, -255, -1, 0, 1, 255, 256, 257, 4194304, 8388607 } },
        { 32,
            { INT32_MIN, INT32_MIN + 1, -65537, -65536, -65535, -1, 0, 1, 65535, 65536, 65537, 123456789, INT32_MAX } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bits);
        WaveDescription description;
        description.bits = c.bits;
        description.samples = c.values;
        const std::string path = write(description);
        MWaveFile wave;
        ASSERT_TRUE(wave.open(path, nullptr, 0));
        // One byte per 8 bits, with no padding to a wider size.
        EXPECT_EQ(wave.getBytesPerSample(), c.bits / 8);
        const int64_t n = static_cast<int64_t>(c.values.size());
        ASSERT_EQ(wave.getLength(), n);
        std::vector<int16_t> asInt(c.values.size());
        std::vector<float> asFloat(c.values.size());
        // Each read advances the position, so the second read needs its own rewind.
        wave.seek(0);
        EXPECT_EQ(wave.readInt16(asInt.data(), n), n);
        wave.seek(0);
        EXPECT_EQ(wave.readFloat(asFloat.data(), n), n);
        for (size_t i = 0; i < c.values.size(); ++i)
        {
            EXPECT_EQ(asInt[i], referenceInt16(c.bits, c.values[i])) << "value " << c.values[i];
            EXPECT_EQ(asFloat[i], referenceFloat(c.bits, c.values[i])) << "value " << c.values[i];
        }
    }
}

TEST_F(WaveFixture, NamedConversionCases)
{
    // Bytes 00 00 80 of a 24-bit sample are the most negative value.
    WaveDescription s24;
    s24.bits = 24;
    s24.samples = { -8388608 };
    MWaveFile w24;
    ASSERT_TRUE(w24.open(write(s24), nullptr, 0));
    int16_t i16 = 0;
    float f = 0;
    // -8388608 / 8388608 = -1 exactly, which gives -32768 as int16.
    EXPECT_EQ(w24.readInt16(&i16, 1), 1);
    w24.seek(0);
    EXPECT_EQ(w24.readFloat(&f, 1), 1);
    EXPECT_EQ(i16, -32768);
    EXPECT_EQ(f, -1.0f);

    // A stereo 8-bit frame of 128, 128 is silent on both channels.
    WaveDescription s8;
    s8.bits = 8;
    s8.channels = 2;
    // 0 maps to -128 / 128 = -1.0, and 255 maps to 127 / 128, whose int16 is 127 * 256 = 32512.
    s8.samples = { 128, 128, 0, 255 };
    MWaveFile w8;
    ASSERT_TRUE(w8.open(write(s8), nullptr, 0));
    float frames[4] = { 9, 9, 9, 9 };
    int16_t ints[4] = { 9, 9, 9, 9 };
    // The count is in frames: 2 stereo frames fill all 4 slots.
    EXPECT_EQ(w8.readFloat(frames, 2), 2);
    w8.seek(0);
    EXPECT_EQ(w8.readInt16(ints, 2), 2);
    EXPECT_EQ(frames[0], 0.0f);
    EXPECT_EQ(frames[1], 0.0f);
    EXPECT_EQ(frames[2], -1.0f);
    EXPECT_EQ(frames[3], 127.0f / 128.0f);
    EXPECT_EQ(ints[0], 0);
    EXPECT_EQ(ints[1], 0);
    EXPECT_EQ(ints[2], -32768);
    EXPECT_EQ(ints[3], 32512);

    // 32-bit to int16: divided by 65536 toward zero (-65535 gives 0, not -1).
    WaveDescription s32;
    s32.bits = 32;
    // 131071 / 65536 = 1.99998, which truncates to 1.
    s32.samples = { -65535, -65536, 131071 };
    MWaveFile w32;
    ASSERT_TRUE(w32.open(write(s32), nullptr, 0));
    int16_t r[3];
    EXPECT_EQ(w32.readInt16(r, 3), 3);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], -1);
    EXPECT_EQ(r[2], 1);
}

TEST_F(WaveFixture, LongStereo24BitReadCrossesConversionPassesIntact)
{
    const int frames = 100000;
    WaveDescription description;
    description.bits = 24;
    description.channels = 2;
    uint32_t seed = 12345;
    for (int i = 0; i < frames * 2; ++i)
    {
        // A linear congruential step. seed >> 8 leaves a 24-bit value from 0 to 16777215, and
        // subtracting 8388608 moves it into the signed 24-bit range.
        seed = seed * 1664525u + 1013904223u;
        description.samples.push_back(static_cast<int32_t>(seed >> 8) - 8388608);
    }
    MWaveFile wave;
    ASSERT_TRUE(wave.open(write(description), nullptr, 0));
    ASSERT_EQ(wave.getLength(), frames);
    // Two spare slots preset to 7.0 catch any write past the requested frames.
    std::vector<float> f(static_cast<size_t>(frames) * 2 + 2, 7.0f);
    EXPECT_EQ(wave.readFloat(f.data(), frames), frames);
    // Both channels are checked on each side of 44100 and 88200, and at the last frame.
    for (int i : { 0, 44099, 44100, 88199, 88200, 99999 })
        for (int c = 0; c < 2; ++c)
        {
            const size_t k = static_cast<size_t>(i) * 2 + static_cast<size_t>(c);
            EXPECT_EQ(f[k], referenceFloat(24, description.samples[k])) << "frame " << i;
        }
    EXPECT_EQ(f[static_cast<size_t>(frames) * 2], 7.0f); // nothing written past the frames asked
    std::vector<int16_t> s(static_cast<size_t>(frames) * 2);
    wave.seek(0);
    EXPECT_EQ(wave.readInt16(s.data(), frames), frames);
    // Samples every 7919th value of the int16 read rather than all 200000.
    for (size_t k = 0; k < s.size(); k += 7919)
        EXPECT_EQ(s[k], referenceInt16(24, description.samples[k]));
}

TEST_F(WaveFixture, SamplerChunkGivesUnityNoteAndFirstLoop)
{
    struct Case
    {
        const char* what;
        std::vector<WaveLoop> loops;
        int32_t countOverride;
        int cutChunkTo; // -1: whole chunk
        bool sampler;
        bool loop;
        int64_t start, end;
    };
    // Only the first loop record counts. A zero count, a record cut off by the chunk's end, and a
    // loop whose start is not before its end all give no loop and bounds of 0. A chunk cut to 12
    // bytes is too short to hold the unity note, so it is not taken as a sampler chunk at all.
    const std::vector<Case> cases = {
        { "two loops: the first counts", { { 10, 90 }, { 20, 30 } }, -1, -1, true, true, 10, 90 },
        { "loop count 0", { { 10, 90 } }, 0, -1, true, false, 0, 0 },
        { "loop record past the chunk", { { 10, 90 } }, -1, 40, true, false, 0, 0 },
        { "loop start equal to its end", { { 50, 50 } }, -1, -1, true, false, 0, 0 },
        { "loop start after its end", { { 60, 50 } }, -1, -1, true, false, 0, 0 },
        { "header too short for a unity note", {}, 0, 12, false, false, 0, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WaveDescription description;
        description.samples.assign(100, 0);
        // 72 is the unity note checked below. A countOverride of -1 writes the real number of
        // loops.
        WaveChunk smpl { "smpl",
            smplData(72, c.loops, c.countOverride >= 0 ? c.countOverride : static_cast<int32_t>(c.loops.size())) };
        if (c.cutChunkTo >= 0)
            smpl.data.resize(static_cast<size_t>(c.cutChunkTo));
        description.chunksAfterData.push_back(smpl);
        MWaveFile wave;
        ASSERT_TRUE(wave.open(write(description), nullptr, 0));
        EXPECT_EQ(wave.hasSampleChunk(), c.sampler);
        EXPECT_EQ(wave.hasLoop(), c.loop);
        EXPECT_EQ(wave.getLoopStart(), c.start);
        EXPECT_EQ(wave.getLoopEnd(), c.end);
        if (c.sampler)
        {
            EXPECT_EQ(wave.getUnityNote(), 72);
        }
        // The sampler chunk after the data never changes the frame count.
        EXPECT_EQ(wave.getLength(), 100);
    }
}

// The chunks hold 3, 5 and 1 bytes. Each is followed by a pad byte that must be skipped to land on
// the next chunk's id.
TEST_F(WaveFixture, OddSizedChunksAreFollowedByTheirPadByte)
{
    WaveDescription description;
    description.samples = { 1000, -1000, 7 };
    description.chunksBeforeFmt.push_back({ "JUNK", { 1, 2, 3 } });
    description.chunksBeforeData.push_back({ "LIST", { 'a', 'b', 'c', 'd', 'e' } });
    description.chunksAfterData.push_back({ "cue ", { 9 } });
    MWaveFile wave;
    ASSERT_TRUE(wave.open(write(description), nullptr, 0));
    ASSERT_EQ(wave.getLength(), 3);
    int16_t s[3];
    EXPECT_EQ(wave.readInt16(s, 3), 3);
    EXPECT_EQ(s[0], 1000);
    EXPECT_EQ(s[1], -1000);
    EXPECT_EQ(s[2], 7);
}

TEST_F(WaveFixture, RejectsFilesItCannotReadSafely)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    auto description = []
    {
        WaveDescription s;
        s.samples = { 1, 2, 3, 4 };
        return s;
    };
    WaveDescription floatTag = description();
    floatTag.formatTag = 3;
    WaveDescription threeChannels = description();
    threeChannels.channels = 3;
    threeChannels.samples.assign(6, 0);
    WaveDescription shortFmt = description();
    // 14 is below the 16 bytes a format chunk needs.
    shortFmt.fmtSizeOverride = 14;
    WaveDescription badAlign = description();
    badAlign.blockAlignOverride = 3;
    std::vector<uint8_t> notRiff = buildWave(description());
    // Byte 0 starts the RIFF id, and byte 8 starts the WAVE id.
    notRiff[0] = 'X';
    std::vector<uint8_t> notWave = buildWave(description());
    notWave[8] = 'A';
    const std::vector<Case> cases = {
        { "float format tag", buildWave(floatTag) },
        { "three channels", buildWave(threeChannels) },
        { "zero channels", buildRiff({ { "fmt ", fmtData(1, 0, 44100, 0, 16) }, { "data", { 0, 0 } } }) },
        { "zero bits", buildRiff({ { "fmt ", fmtData(1, 1, 44100, 0, 0) }, { "data", { 0, 0 } } }) },
        { "format shorter than 16 bytes", buildWave(shortFmt) },
        { "block alignment not channels x bits / 8", buildWave(badAlign) },
        { "not RIFF", notRiff },
        { "not WAVE", notWave },
        { "empty file", {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        MWaveFile wave;
        EXPECT_FALSE(wave.open(write(c.bytes), nullptr, 0));
        // A failed open leaves the object closed, so later reads have nothing to read from.
        EXPECT_FALSE(wave.isOpen());
    }
    MWaveFile missing;
    EXPECT_FALSE(missing.open(dir.file("nothing-here.wav"), nullptr, 0));
}

TEST_F(WaveFixture, OddButReadableLayouts)
{
    // The data chunk before the format: the frames follow from the format found later.
    WaveDescription early;
    early.channels = 2;
    early.samples = { 1, 2, 3, 4, 5, 6 };
    early.dataBeforeFmt = true;
    MWaveFile a;
    ASSERT_TRUE(a.open(write(early), nullptr, 0));
    // 6 samples over 2 channels make 3 frames, even though the format chunk is found after the
    // data.
    EXPECT_EQ(a.getLength(), 3);
    int16_t s[6] = {};
    EXPECT_EQ(a.readInt16(s, 3), 3);
    EXPECT_EQ(s[5], 6);

    // A block alignment of 0 means channels x bits / 8.
    WaveDescription zeroAlign;
    zeroAlign.samples = { 5, 6 };
    // With 1 channel of 16 bits the alignment becomes 2, so the 4 data bytes give 2 frames.
    zeroAlign.blockAlignOverride = 0;
    MWaveFile b;
    ASSERT_TRUE(b.open(write(zeroAlign), nullptr, 0));
    EXPECT_EQ(b.getLength(), 2);

    // No format or no data: opens with the values before any chunk.
    MWaveFile c;
    ASSERT_TRUE(c.open(write(buildRiff({ { "JUNK", { 1, 2 } } })), nullptr, 0));
    // The defaults are 44100 Hz, 2 channels and length 0. A read returns 0 and leaves the buffer
    // as it was.
    EXPECT_EQ(c.getSampleRate(), 44100);
    EXPECT_EQ(c.getChannels(), 2);
    EXPECT_EQ(c.getLength(), 0);
    int16_t none[2] = { 3, 3 };
    EXPECT_EQ(c.readInt16(none, 1), 0);
    EXPECT_EQ(none[0], 3);
}

TEST_F(WaveFixture, FrameCountNeverExceedsTheFileAndReadsStopAtTheData)
{
    // The data chunk claims far more than the file holds.
    WaveDescription liar;
    liar.samples = { 10, 20, 30 };
    // The length is capped by the bytes actually in the file: 3 frames, not the claimed size.
    liar.dataSizeOverride = 0x7ffffff0;
    MWaveFile a;
    ASSERT_TRUE(a.open(write(liar), nullptr, 0));
    EXPECT_EQ(a.getLength(), 3);

    // A trailing chunk after the data is never read as audio.
    WaveDescription trailing;
    trailing.samples = { 10, 20, 30 };
    trailing.withSampler = true;
    MWaveFile b;
    ASSERT_TRUE(b.open(write(trailing), nullptr, 0));
    int16_t s[8] = { 1, 1, 1, 1, 1, 1, 1, 1 };
    // From frame 1 only 2 frames remain, so 2 are read and s[2] keeps its 1.
    b.seek(1);
    EXPECT_EQ(b.readInt16(s, 8), 2);
    EXPECT_EQ(s[0], 20);
    EXPECT_EQ(s[1], 30);
    EXPECT_EQ(s[2], 1);
    b.seek(3);
    EXPECT_EQ(b.readInt16(s, 1), 0);
    b.seek(-5); // before the start reads from the start
    EXPECT_EQ(b.readInt16(s, 1), 1);
    EXPECT_EQ(s[0], 10);
}

TEST_F(WaveFixture, CloseAndReopenWalkTheFileAgain)
{
    WaveDescription description;
    description.samples = { 11, 22, 33 };
    MWaveFile wave;
    const std::string path = write(description);
    ASSERT_TRUE(wave.open(path, nullptr, 0));
    // After close, reads return 0. reopen walks the file again from the stored path.
    wave.close();
    EXPECT_FALSE(wave.isOpen());
    int16_t s = 0;
    EXPECT_EQ(wave.readInt16(&s, 1), 0);
    wave.reopen();
    ASSERT_TRUE(wave.isOpen());
    wave.seek(2);
    EXPECT_EQ(wave.readInt16(&s, 1), 1);
    EXPECT_EQ(s, 33);
    EXPECT_EQ(wave.getPath(), path);
    // The file name is the part of the path after its last '/'.
    EXPECT_EQ(wave.getFileName(), path.substr(path.find_last_of('/') + 1));
}

TEST_F(WaveFixture, EachReadingThreadConvertsInItsOwnBuffer)
{
    const int frames = 70000; // several passes each
    WaveDescription a, b;
    a.bits = b.bits = 24;
    a.channels = b.channels = 2;
    for (int i = 0; i < frames * 2; ++i)
    {
        a.samples.push_back((i * 977) % 8388607);
        b.samples.push_back(-((i * 613) % 8388607));
    }
    const std::string pa = write(a);
    const std::string pb = write(b);
    // Both readers hold their buffers at once: a thread that has already ended
    // may hand its buffer's address on to the next thread.
    // A mutex and condition variable rather than std::latch: the Windows
    // cross-compiler's library can miss the latch's wake-up and hang.
    std::mutex startLock;
    // The second thread to arrive wakes the first, so both buffers are fetched while both threads
    // are alive; otherwise an ended thread's buffer address could be reused and make the final
    // check meaningless.
    std::condition_variable startSignal;
    int started = 0;
    auto reader = [&](const std::string& path, const WaveDescription* description, bool* ok, const uint8_t** buffer)
    {
        *buffer = waveReadBuffer();
        {
            std::unique_lock<std::mutex> guard(startLock);
            if (++started == 2)
                startSignal.notify_all();
            else
                startSignal.wait(guard, [&] { return started == 2; });
        }
        *ok = true;
        // Four rounds, each with a freshly opened reader, stopping at the first mismatch.
        for (int round = 0; round < 4 && *ok; ++round)
        {
            MWaveFile w;
            if (!w.open(path, nullptr, 0))
            {
                *ok = false;
                return;
            }
            std::vector<float> f(static_cast<size_t>(frames) * 2);
            *ok = w.readFloat(f.data(), frames) == frames;
            for (size_t k = 0; *ok && k < f.size(); ++k)
                *ok = f[k] == referenceFloat(24, description->samples[k]);
        }
    };
    bool okA = false, okB = false;
    const uint8_t* bufA = nullptr;
    const uint8_t* bufB = nullptr;
    std::thread ta(reader, pa, &a, &okA, &bufA);
    std::thread tb(reader, pb, &b, &okB, &bufB);
    ta.join();
    tb.join();
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
    // Different addresses show that each thread converts in its own buffer.
    EXPECT_NE(bufA, bufB);
}

} // namespace
