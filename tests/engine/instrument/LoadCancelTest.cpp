// Loads called off by the instrument's owner: before they start, and in the
// middle of reading a very large sample or image, which they leave within a
// read slice instead of reading to the end.
#include "InstrumentWriter.h"
#include "LargeFiles.h"
#include "MInstrument.h"
#include "TempDir.h"
#include "WaveWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace
{

constexpr uint32_t kLargeBytes = 256u * 1024u * 1024u;

fixtures::FixtureInstrument oneZone(const std::string& sampleName)
{
    fixtures::FixtureInstrument fi;
    fixtures::FixtureGroup g { "Only", fixtures::defaultGroupSettings(), {} };
    g.settings.active = 1;
    fixtures::FixtureZone z;
    z.sampleName = sampleName;
    z.settings = fixtures::zoneSettings(0, 127, 60);
    g.zones.push_back(z);
    fi.groups.push_back(g);
    // Held whole in memory, as int16: the read is the file's size.
    fi.settings.streamFromDisk = fi.settings.requestedStreamFromDisk = 0;
    fi.settings.use16BitSamples = fi.settings.requestedUse16BitSamples = 1;
    return fi;
}

// Loads path on another thread and calls the load off once it has read 8 MB.
// Returns the bytes read after that, or -1 when the load was already past half
// of the large part when it was seen (too late to judge).
long long bytesReadAfterCancel(MInstrument& engine, const std::string& path, bool& loaded)
{
    const long long before = fixtures::bytesReadByProcess();
    std::thread loader([&] { loaded = engine.loadFromFile(path); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fixtures::bytesReadByProcess() - before < 8 * 1024 * 1024 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const long long atCancel = fixtures::bytesReadByProcess();
    engine.cancelLoading();
    loader.join();
    if (atCancel - before > kLargeBytes / 2)
        return -1;
    return fixtures::bytesReadByProcess() - atCancel;
}

// The load of path, called off while it reads its large part, fails and reads
// little more after that (a few tries, in case the test thread comes too late).
void expectReadCutShort(const std::string& path)
{
    long long after = -1;
    for (int attempt = 0; attempt < 3 && after < 0; ++attempt)
    {
        MInstrument engine;
        bool loaded = true;
        after = bytesReadAfterCancel(engine, path, loaded);
        if (after >= 0)
        {
            EXPECT_FALSE(loaded);
        }
    }
    ASSERT_GE(after, 0) << "the read was never seen under way";
    EXPECT_LT(after, kLargeBytes / 8) << "the read went on to the end";
}

class LoadCancel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (fixtures::bytesReadByProcess() == 0)
            GTEST_SKIP() << "the bytes read by the process cannot be seen here";
        scratch = fixtures::largeFixtureFolder("lumo-cancel");
        ASSERT_FALSE(scratch.empty());
    }
    void TearDown() override
    {
        std::error_code error;
        if (!scratch.empty())
            fs::remove_all(scratch, error);
    }

    std::string scratch;
};

TEST(LoadCancelBasics, ALoadCalledOffBeforeItStartsFailsAndLeavesTheInstrument)
{
    fixtures::TempDir dir { "lumo_cancel" };
    fixtures::WaveDescription wave;
    wave.samples = fixtures::sineSamples16(440.0, 44100, 4410, 1);
    ASSERT_TRUE(fixtures::writeWave(dir.file("a.wav"), wave));
    ASSERT_TRUE(fixtures::writeInstrument(dir.file("a.vyx"), oneZone("a.wav")));
    auto other = oneZone("a.wav");
    other.groups.push_back(other.groups[0]);
    ASSERT_TRUE(fixtures::writeInstrument(dir.file("b.vyx"), other));

    MInstrument engine;
    ASSERT_TRUE(engine.loadFromFile(dir.file("a.vyx")));
    ASSERT_EQ(engine.getGroupCount(), 1);
    EXPECT_FALSE(engine.isLoadCancelled());
    engine.cancelLoading();
    EXPECT_TRUE(engine.isLoadCancelled());
    EXPECT_FALSE(engine.loadFromFile(dir.file("b.vyx")));
    EXPECT_EQ(engine.getGroupCount(), 1);
    ASSERT_EQ(engine.groups[0]->zones.size(), 1u);
}

TEST_F(LoadCancel, ALargeSampleStopsWithinASliceOfItsRead)
{
    const std::string sample = scratch + "/big.wav";
    ASSERT_TRUE(fixtures::writeSparseWave16(sample, kLargeBytes));
    const std::string file = scratch + "/big.vyx";
    ASSERT_TRUE(fixtures::writeInstrument(file, oneZone(sample)));

    expectReadCutShort(file);
}

TEST_F(LoadCancel, ALargeImageStopsWithinASliceOfItsRead)
{
    // The file as far as its image size, which declares a large image; the
    // file then holds that many bytes, all of them a hole.
    fixtures::FixtureInstrument fi;
    fi.imageSizeOverride = kLargeBytes;
    const std::vector<uint8_t> whole = fixtures::buildInstrument(fi);
    const size_t sizeField = 4 + 4 + 1 + fi.name.size() + 1 + fi.maker.size() + 1 + sizeof(MInstrumentSettings)
        + fi.extraText.size() + 1;
    ASSERT_LT(sizeField + 4, whole.size());
    int32_t declared = 0;
    std::memcpy(&declared, whole.data() + sizeField, 4);
    ASSERT_EQ(declared, static_cast<int32_t>(kLargeBytes)) << "the image size sits where expected";
    const std::string file = scratch + "/image.vyx";
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(sizeField + 4));
    }
    fs::resize_file(file, sizeField + 4 + kLargeBytes);

    expectReadCutShort(file);
}

} // namespace
