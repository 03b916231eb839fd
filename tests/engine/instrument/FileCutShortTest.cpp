// A file that ends before everything it declares loads as far as it goes and
// says where it ended (the tools report it); a whole file says nothing, also
// when some of its samples are missing or it carries bytes past its end.
#include "InstrumentWriter.h"
#include "MInstrument.h"
#include "TempDir.h"
#include "WaveWriter.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace fixtures;

namespace
{

// One group of two zones and a string; small settings, so each load is quick.
FixtureInstrument smallInstrument(bool embedded)
{
    FixtureInstrument fi;
    fi.embedded = embedded;
    fi.settings.requestedStreamFromDisk = 0;
    fi.settings.requestedPolyphony = 1;
    fi.strings = { "one" };
    FixtureGroup g = singleZoneGroup("G", "a.wav", 60, true);
    g.zones.push_back({ "b.wav", zoneSettings(0, 127, 72), {} });
    if (embedded)
        for (auto& z : g.zones)
            z.audio = EmbeddedAudio::fromInt16(std::vector<int16_t>(64, 1000), 1);
    fi.groups = { g };
    return fi;
}

struct FileCutShort : ::testing::TestWithParam<bool>
{
    TempDir dir { "lumo_cut" };
    MInstrument inst;

    void SetUp() override
    {
        WaveDescription w;
        w.samples.assign(64, 1000);
        ASSERT_TRUE(writeWave(dir.file("a.wav"), w));
        ASSERT_TRUE(writeWave(dir.file("b.wav"), w));
    }

    int64_t cutShortAt(const std::vector<uint8_t>& bytes)
    {
        EXPECT_TRUE(writeFile(dir.file("i.vyx"), bytes));
        EXPECT_TRUE(inst.loadFromFile(dir.file("i.vyx")));
        return inst.fileCutShortAt;
    }
};

TEST_P(FileCutShort, EveryCutPastTheHeaderIsReportedAtItsSize)
{
    const std::vector<uint8_t> whole = buildInstrument(smallInstrument(GetParam()));
    EXPECT_EQ(cutShortAt(whole), -1);
    // From the first byte after the version on: every length through the texts,
    // then every 13th through the blocks and records, and one byte short.
    std::vector<size_t> lengths;
    for (size_t n = 8; n < whole.size(); n += n < 64 ? 1 : 13)
        lengths.push_back(n);
    lengths.push_back(whole.size() - 1);
    for (const size_t n : lengths)
    {
        SCOPED_TRACE(n);
        ASSERT_EQ(cutShortAt({ whole.begin(), whole.begin() + static_cast<long>(n) }), static_cast<int64_t>(n));
    }
    EXPECT_EQ(cutShortAt(whole), -1) << "a whole file after a cut one";
}

TEST_P(FileCutShort, WholeFilesSayNothing)
{
    FixtureInstrument missing = smallInstrument(GetParam());
    missing.groups[0].zones[1].sampleName = "gone.wav"; // skipped, its block still read
    if (GetParam())
        missing.groups[0].zones[1].audio.sampleType = 7; // a block that cannot be read
    EXPECT_EQ(cutShortAt(buildInstrument(missing)), -1);
    EXPECT_EQ(inst.getGroup(0)->zones.size(), 1u);

    std::vector<uint8_t> longer = buildInstrument(smallInstrument(GetParam()));
    longer.insert(longer.end(), 100, 0xAB);
    EXPECT_EQ(cutShortAt(longer), -1);
    EXPECT_EQ(inst.getGroup(0)->zones.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(ExternalAndEmbedded, FileCutShort, ::testing::Bool(),
    [](const auto& info) { return info.param ? "Embedded" : "External"; });

} // namespace
