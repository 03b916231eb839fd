// Samples are found from the instrument file's own folder however its path is
// spelt (no folder part, "./", "../" from elsewhere), and a load lists the
// samples it had to leave out.
#include "PlatformFile.h"
#include "CurrentFolder.h"
#include "InstrumentWriter.h"
#include "MInstrument.h"
#include "TempDir.h"
#include "TestDelegate.h"
#include "WaveWriter.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace fixtures;
namespace fs = std::filesystem;

namespace
{

// A 200-frame wave whose sample i is i * 50, so its values run 0, 50, ... 9950; both sample files
// in SetUp are written from it.
WaveDescription shortWave()
{
    WaveDescription w;
    for (int i = 0; i < 200; ++i)
        w.samples.push_back(i * 50);
    return w;
}

// Builds one group with a zone per name, in the given order, keeping each name exactly as spelt,
// backslashes included; zone n covers key n alone, so three names give keys 0, 1 and 2.
FixtureInstrument instrumentNaming(const std::vector<std::string>& samples)
{
    FixtureInstrument fi;
    FixtureGroup g { "G", defaultGroupSettings(), {} };
    int key = 0;
    for (const std::string& s : samples)
    {
        g.zones.push_back({ s, zoneSettings(key, key, 60), {} });
        ++key;
    }
    fi.groups = { g };
    return fi;
}

// Layout under the temp folder: lib holds Demo.vyx and Samples/pad_36.wav, Shared/s.wav sits
// beside lib, and elsewhere is an empty folder to load from.
struct SampleFolder : ::testing::Test
{
    TempDir dir { "lumo_folder" };
    std::string lib;

    void SetUp() override
    {
        lib = dir.file("lib");
        fs::create_directories(lib + "/Samples");
        fs::create_directories(dir.file("elsewhere"));
        fs::create_directories(dir.file("Shared"));
        ASSERT_TRUE(writeWave(lib + "/Samples/pad_36.wav", shortWave()));
        ASSERT_TRUE(writeWave(dir.file("Shared/s.wav"), shortWave()));
        // Demo names pad_36 with a backslash and with a slash, and s.wav through "..", so one
        // instrument covers both separators and a step out of its folder.
        ASSERT_TRUE(writeInstrument(
            lib + "/Demo.vyx", instrumentNaming({ "Samples\\pad_36.wav", "..\\Shared\\s.wav", "Samples/pad_36.wav" })));
    }
};

TEST_F(SampleFolder, ARelativeInstrumentPathFindsItsSamplesInItsOwnFolder)
{
    // Each case pairs a current folder with the path handed to loadFromFile; the last case passes
    // an absolute path.
    const std::vector<PathFromFolder> cases = {
        { lib, "Demo.vyx" },
        { lib, "./Demo.vyx" },
        { lib + "/Samples", "../Demo.vyx" },
        { dir.file("elsewhere"), "../lib/Demo.vyx" },
        { dir.path(), "lib/./Demo.vyx" },
        { dir.path(), lib + "/Demo.vyx" },
    };
    for (const PathFromFolder& c : cases)
    {
        SCOPED_TRACE(c.path + " from " + c.current);
        MInstrument inst;
        {
            // Only the load runs from c.current; the checks after the block do not depend on it.
            CurrentFolder in(c.current);
            ASSERT_TRUE(inst.loadFromFile(c.path));
        }
        // The streamed front() is evaluated only when the check fails, so it never reads an empty
        // list.
        EXPECT_TRUE(inst.samplesNotLoaded.empty()) << inst.samplesNotLoaded.front();
        ASSERT_EQ(inst.getGroupCount(), 1);
        const auto& zones = inst.getGroup(0)->zones;
        ASSERT_EQ(zones.size(), 3u);
        // The paths no longer depend on the current folder, and use one separator.
        const std::string real = fs::canonical(lib).string();
        EXPECT_EQ(zones[0]->getSamplePath(), plat::nativePath(real + "/Samples/pad_36.wav"));
        EXPECT_EQ(zones[1]->getSamplePath(), plat::nativePath(fs::canonical(dir.path()).string() + "/Shared/s.wav"));
        EXPECT_EQ(zones[2]->getSamplePath(), plat::nativePath(real + "/Samples/pad_36.wav"));
    }
}

TEST_F(SampleFolder, ALoadListsEachSampleItLeftOutOnce)
{
    // A file that is there but no WAVE, one that is missing (named twice) and
    // one that a question relocates.
    ASSERT_TRUE(writeFile(lib + "/Samples/broken.wav", { 'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e' }));
    // Five zones: broken.wav is present but not a WAVE, moved.wav is missing, gone.wav is missing
    // under both separators, and pad_36 loads; with moved.wav relocated, two zones remain.
    ASSERT_TRUE(writeInstrument(lib + "/Gaps.vyx",
        instrumentNaming({ "Samples/broken.wav", "moved.wav", "Samples/gone.wav", "Samples/pad_36.wav",
            "Samples\\gone.wav" })));
    MInstrument inst;
    RecordingDelegate delegate;
    delegate.answers = { "", dir.file("Shared/s.wav"), "", "" };
    inst.setDelegate(&delegate);
    ASSERT_TRUE(inst.loadFromFile(lib + "/Gaps.vyx"));
    ASSERT_EQ(inst.getGroup(0)->zones.size(), 2u);
    // The two names keep their load order, and gone.wav is listed once although two zones name it.
    const std::vector<std::string> expected { plat::nativePath(lib + "/Samples/broken.wav"), plat::nativePath(lib + "/Samples/gone.wav") };
    EXPECT_EQ(inst.samplesNotLoaded, expected);
    EXPECT_EQ(inst.moreSamplesNotLoaded, 0);

    // The next load starts a new list.
    ASSERT_TRUE(inst.loadFromFile(lib + "/Demo.vyx"));
    EXPECT_TRUE(inst.samplesNotLoaded.empty());
}

// With embedded audio no file path exists, so the zone that fails is listed by its sample name.
TEST_F(SampleFolder, AnEmbeddedSampleThatCannotBeReadIsListedByItsName)
{
    FixtureInstrument fi = instrumentNaming({ "good", "bad" });
    fi.embedded = true;
    fi.settings.requestedUse16BitSamples = fi.settings.use16BitSamples = 0; // float blocks
    fi.groups[0].zones[0].audio = EmbeddedAudio::fromFloat({ 0.1f, 0.2f, 0.3f }, 1);
    fi.groups[0].zones[1].audio = EmbeddedAudio::fromFloat({ 0.1f, 0.2f, 0.3f }, 1);
    fi.groups[0].zones[1].audio.sampleType = 7; // no sample type the engine knows
    ASSERT_TRUE(writeInstrument(lib + "/Embedded.vyx", fi));
    MInstrument inst;
    ASSERT_TRUE(inst.loadFromFile(lib + "/Embedded.vyx"));
    EXPECT_EQ(inst.getGroup(0)->zones.size(), 1u);
    EXPECT_EQ(inst.samplesNotLoaded, std::vector<std::string> { "bad" });
}

} // namespace
