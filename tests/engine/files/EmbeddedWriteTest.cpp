// Writing a sample as an audio block of an instrument file, read back through
// the block reader the instrument loader uses.
#include "MEmbeddedSoundFile.h"
#include "MLittleEndian.h"
#include "MWaveFile.h"
#include "PlatformFile.h"
#include "TempDir.h"
#include "WaveWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace fixtures;

namespace
{

// Gives each test its own temporary folder, a helper that reads a whole file back, and a helper
// that writes a block by hand without going through any writer.
struct EmbeddedWriteFixture : ::testing::Test
{
    TempDir dir { "lumo_embedded_write" };

    // Sizes the vector from the file's size and fills it with one read. A file that cannot be
    // opened gives an empty vector, so a later size check fails instead of crashing.
    static std::vector<uint8_t> readAll(const std::string& path)
    {
        auto f = plat::File::openRead(path);
        std::vector<uint8_t> bytes(f ? static_cast<size_t>(f->size()) : 0);
        if (f)
            f->read(bytes.data(), bytes.size());
        return bytes;
    }

    // A block written by hand: header then raw sample bytes.
    std::string writeBlock(int32_t sampleType, int32_t channels, const void* data, size_t bytes, int64_t frames)
    {
        // Block layout: type at 0, sample rate at 4, channels at 8, bytes 12 to 15 left zero, a
        // 64-bit frame count at 16, then the raw samples from 24. For example, 3 stereo int16
        // frames make 24 + 12 = 36 bytes.
        std::vector<uint8_t> out(24 + bytes);
        std::memcpy(out.data(), &sampleType, 4);
        // The rate is fixed here so that the copy test can check that it is carried over
        // unchanged.
        const int32_t rate = 22050;
        std::memcpy(out.data() + 4, &rate, 4);
        std::memcpy(out.data() + 8, &channels, 4);
        std::memcpy(out.data() + 16, &frames, 8);
        std::memcpy(out.data() + 24, data, bytes);
        // Every call overwrites the same source.blk, so each case must open its block before the
        // next call.
        const std::string path = dir.file("source.blk");
        EXPECT_TRUE(writeFile(path, out));
        return path;
    }
};

// The bits and channels of the source wave, and the type field asked of the block; the size check
// below takes the type as the bytes per stored sample.
struct WaveCase
{
    int bits;
    int channels;
    int32_t sampleType;
};

TEST_F(EmbeddedWriteFixture, WaveSamplesBecomeBlocksInTheRequestedWidth)
{
    // Covers 8, 16, 24 and 32-bit sources, mono and stereo, each written to type 2 (read back as
    // int16) or type 4 (read back as float).
    const WaveCase cases[] = {
        { 16, 1, 2 }, { 16, 2, 2 }, { 16, 2, 4 }, { 24, 1, 2 }, { 24, 2, 4 }, { 8, 2, 2 }, { 32, 1, 4 },
    };
    // All header offsets are checked from at = 7, and the reader is opened at that offset.
    const std::string prefix = "prefix!"; // the block starts where the file position is
    for (const WaveCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.bits << " bit, " << c.channels << " ch, type " << c.sampleType);
        WaveDescription w;
        w.bits = c.bits;
        w.channels = c.channels;
        w.sampleRate = 48000;
        const int frames = 20011; // more than one write pass, not a multiple of it
        // The number of distinct stored values, 2^bits; for example 65536 for 16 bits.
        const int64_t full = c.bits == 8 ? 256 : int64_t { 1 } << c.bits;
        for (int i = 0; i < frames * c.channels; ++i)
        {
            // v lies in [0, full). 8-bit samples are stored unsigned and kept as they are, while
            // wider ones are shifted down by full/2 to span the signed range; for 16 bits, v = 0
            // becomes -32768.
            const int64_t v = (static_cast<int64_t>(i) * 7919 * 65537) % full;
            w.samples.push_back(static_cast<int32_t>(c.bits == 8 ? v : v - full / 2));
        }
        const std::string wavePath = dir.file("in.wav");
        ASSERT_TRUE(writeWave(wavePath, w));

        MWaveFile wave;
        ASSERT_TRUE(wave.open(wavePath, nullptr, 0));
        wave.close(); // as zones leave their files between reads

        const std::string blockPath = dir.file("out.blk");
        {
            auto out = plat::OutputFile::create(blockPath);
            ASSERT_NE(out, nullptr);
            ASSERT_TRUE(out->write(prefix.data(), prefix.size()));
            // The block starts at the output's current position, right after the prefix.
            ASSERT_TRUE(wave.writeEmbedded(*out, c.sampleType));
            ASSERT_TRUE(out->flush());
        }
        // Writing must leave the wave as closed as it found it.
        EXPECT_FALSE(wave.isOpen());

        const std::vector<uint8_t> bytes = readAll(blockPath);
        const size_t at = prefix.size();
        // For example, 16-bit stereo written as type 4: 7 + 24 + 20011 * 2 * 4 = 160119 bytes.
        ASSERT_EQ(bytes.size(), at + 24 + static_cast<size_t>(frames) * c.channels * c.sampleType);
        EXPECT_EQ(loadLittleEndian<int32_t>(&bytes[at]), c.sampleType);
        EXPECT_EQ(loadLittleEndian<int32_t>(&bytes[at + 4]), 48000);
        EXPECT_EQ(loadLittleEndian<int32_t>(&bytes[at + 8]), c.channels);
        EXPECT_EQ(loadLittleEndian<int32_t>(&bytes[at + 12]), 0);
        EXPECT_EQ(loadLittleEndian<int64_t>(&bytes[at + 16]), frames);

        std::shared_ptr<plat::File> file = plat::File::openRead(blockPath);
        MEmbeddedSoundFile block;
        ASSERT_TRUE(block.open({}, file, static_cast<int64_t>(at)));
        // Full scale of the source: 128 for 8 bits, 2^(bits-1) otherwise. For 24 bits, 4194304 /
        // 8388608 * 32768 gives an expected int16 of 16384.
        const double divisor = c.bits == 8 ? 128.0 : std::ldexp(1.0, c.bits - 1);
        size_t mismatches = 0;
        if (c.sampleType == 2)
        {
            std::vector<int16_t> got(w.samples.size());
            ASSERT_EQ(block.readInt16(got.data(), frames), frames);
            for (size_t i = 0; i < got.size(); ++i)
            {
                // 8-bit values are centred on 128, so 128 reads as silence and 0 reads as -1.0.
                const double x = c.bits == 8 ? w.samples[i] - 128.0 : w.samples[i];
                mismatches += got[i] != static_cast<int16_t>(std::trunc(x / divisor * 32768.0));
            }
        }
        else
        {
            std::vector<float> got(w.samples.size());
            ASSERT_EQ(block.readFloat(got.data(), frames), frames);
            for (size_t i = 0; i < got.size(); ++i)
            {
                const double x = c.bits == 8 ? w.samples[i] - 128.0 : w.samples[i];
                mismatches += got[i] != static_cast<float>(x / divisor);
            }
        }
        // Mismatches are counted rather than asserted per sample, so a bad case reports once and
        // not 40000 times.
        EXPECT_EQ(mismatches, 0u);
    }
}

TEST_F(EmbeddedWriteFixture, BlocksConvertBetweenInt16AndFloat)
{
    // float -> int16 truncates toward zero and saturates out-of-range values.
    const std::vector<float> floats { 0.5f, -0.25f, 1.5f, -2.0f, 0.99999f, -0.000031f };
    // Worked values: 0.99999 * 32768 = 32767.67 truncates to 32767, and -0.000031 * 32768 = -1.016
    // becomes -1. 1.5 and -2.0 clamp to the int16 ends.
    const std::vector<int16_t> expected16 { 16384, -8192, 32767, -32768, 32767, -1 };
    // int16 -> float divides by 32768.
    const std::vector<int16_t> ints { 0, 1, -1, 32767, -32768, 1234 };

    struct Case
    {
        int32_t sourceType;
        const void* data;
        size_t bytes;
        int32_t targetType;
    };
    // Each pairing of source and target type, including the same-type copies.
    const Case cases[] = {
        { 4, floats.data(), floats.size() * 4, 2 },
        { 2, ints.data(), ints.size() * 2, 4 },
        { 2, ints.data(), ints.size() * 2, 2 },
        { 4, floats.data(), floats.size() * 4, 4 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.sourceType << " to " << c.targetType);
        // 2 channels and 3 frames: the 6 values are 24 bytes as float or 12 bytes as int16.
        const std::string sourcePath = writeBlock(c.sourceType, 2, c.data, c.bytes, 3);
        MEmbeddedSoundFile source;
        ASSERT_TRUE(source.open({}, plat::File::openRead(sourcePath), 0));

        const std::string outPath = dir.file("copy.blk");
        {
            auto out = plat::OutputFile::create(outPath);
            ASSERT_NE(out, nullptr);
            // The braces end out's lifetime before the copy is opened for reading.
            ASSERT_TRUE(source.writeEmbedded(*out, c.targetType));
        }
        MEmbeddedSoundFile copy;
        ASSERT_TRUE(copy.open({}, plat::File::openRead(outPath), 0));
        EXPECT_EQ(copy.getSampleRate(), 22050);
        EXPECT_EQ(copy.getChannels(), 2);
        ASSERT_EQ(copy.getLength(), 3);
        if (c.targetType == 2)
        {
            std::vector<int16_t> got(6);
            ASSERT_EQ(copy.readInt16(got.data(), 3), 3);
            EXPECT_EQ(got, c.sourceType == 4 ? expected16 : ints);
        }
        else
        {
            std::vector<float> got(6);
            ASSERT_EQ(copy.readFloat(got.data(), 3), 3);
            for (size_t i = 0; i < 6; ++i)
                EXPECT_EQ(got[i], c.sourceType == 4 ? floats[i] : ints[i] / 32768.0f) << i;
        }
    }
}

TEST_F(EmbeddedWriteFixture, FailuresWriteNothingAndAreReported)
{
    WaveDescription w;
    w.samples = sineSamples16(440.0, 44100, 100, 1);
    const std::string wavePath = dir.file("gone.wav");
    ASSERT_TRUE(writeWave(wavePath, w));
    MWaveFile wave;
    ASSERT_TRUE(wave.open(wavePath, nullptr, 0));

    auto out = plat::OutputFile::create(dir.file("fail.blk"));
    ASSERT_NE(out, nullptr);
    // Only types 2 and 4 are accepted. A tell() of 0 afterwards shows that a refused type writes
    // no header bytes.
    for (int32_t type : { 0, 1, 3, 8, -2 })
        EXPECT_FALSE(wave.writeEmbedded(*out, type)) << type;
    EXPECT_EQ(out->tell(), 0);

    // A sample whose file went away between reads cannot be written.
    wave.close();
    // With the wave closed and its file removed, writeEmbedded has to reopen the path, and that
    // reopen fails before anything is written.
    ASSERT_EQ(std::remove(wavePath.c_str()), 0);
    EXPECT_FALSE(wave.writeEmbedded(*out, 2));
    EXPECT_EQ(out->tell(), 0);
}

TEST_F(EmbeddedWriteFixture, AFullDeviceIsAFailureNotASuccess)
{
    // Opening /dev/full succeeds, but every write to it fails for lack of space. Systems without
    // it skip the test.
    auto out = plat::OutputFile::create("/dev/full");
    if (!out)
        GTEST_SKIP() << "no /dev/full here";
    WaveDescription w;
    w.channels = 2;
    // 40000 stereo frames, so the data is far larger than a single small write.
    w.samples = sineSamples16(440.0, 44100, 40000, 2);
    const std::string wavePath = dir.file("big.wav");
    ASSERT_TRUE(writeWave(wavePath, w));
    MWaveFile wave;
    ASSERT_TRUE(wave.open(wavePath, nullptr, 0));
    // The write errors must surface as false.
    EXPECT_FALSE(wave.writeEmbedded(*out, 4));
}

} // namespace
