// Settings blocks from damaged instrument files: a float that is not finite or
// absurd, or a level far outside its range, in any field of the instrument,
// group or zone block never makes the output anything but finite and bounded,
// and a clean instrument loaded afterwards into the same engine plays clean.
#include "HostileValues.h"
#include "MEngineConstants.h"
#include "MSettingsLimits.h"
#include "PlaybackHelpers.h"

#include <climits>
#include <cstddef>
#include <cstring>
#include <limits>

namespace
{
using namespace playback;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int kRate = 44100;

enum class Block
{
    instrument,
    group,
    zone
};

const char* blockName(Block block)
{
    return block == Block::instrument ? "instrument" : block == Block::group ? "group" : "zone";
}

const std::vector<fixtures::SettingsField>& fieldsOf(Block block)
{
    return block == Block::instrument ? fixtures::instrumentFloatFields()
        : block == Block::group      ? fixtures::groupFloatFields()
                                     : fixtures::zoneFloatFields();
}

uint8_t* blockOf(fixtures::FixtureInstrument& fi, Block block)
{
    switch (block)
    {
    case Block::instrument:
        return reinterpret_cast<uint8_t*>(&fi.settings);
    case Block::group:
        return reinterpret_cast<uint8_t*>(&fi.groups[0].settings);
    default:
        return reinterpret_cast<uint8_t*>(&fi.groups[0].zones[0].settings);
    }
}

// The hostile instrument, then the clean one into the same engine.
void expectFiniteThenClean(const fixtures::FixtureInstrument& hostile, float bound)
{
    fixtures::TempDir dir;
    MInstrument inst;
    ASSERT_TRUE(load(inst, hostile, dir, "hostile.vyx"));
    const float peak = fixtures::peakOfNote(inst);
    EXPECT_LE(peak, bound);

    // The master gain moves from where the hostile one left it at 0.01 a sample:
    // from a tenth of a second on it is the clean instrument's.
    ASSERT_TRUE(load(inst, fixtures::plainSineInstrument(), dir, "clean.vyx"));
    const float cleanPeak = fixtures::peakOfNote(inst, kRate / 10);
    EXPECT_LE(cleanPeak, 0.5f);
    EXPECT_GT(cleanPeak, 0.2f); // the sine plays again
}

TEST(HostileSettings, EveryFloatFieldOfAFileStaysFiniteAndAfterwardsACleanInstrumentPlaysClean)
{
    for (Block block : { Block::instrument, Block::group, Block::zone })
        for (const fixtures::SettingsField& field : fieldsOf(block))
            for (float value : fixtures::hostileFloats())
            {
                SCOPED_TRACE(testing::Message() << blockName(block) << " " << field.name << " = " << value);
                fixtures::FixtureInstrument fi = fixtures::plainSineInstrument();
                std::memcpy(blockOf(fi, block) + field.offset, &value, sizeof(value));
                // Levels are held at +24 dB at most: 0.3 x 16 with some filter overshoot.
                expectFiniteThenClean(fi, 6.0f);
            }
}

TEST(HostileSettings, EveryEffectFieldStaysFiniteWithEveryStageOn)
{
    for (const fixtures::SettingsField& field : fixtures::instrumentFloatFields())
        for (float value : fixtures::hostileFloats())
        {
            if (field.offset < offsetof(MInstrumentSettings, distortionDrive))
                continue;
            SCOPED_TRACE(testing::Message() << field.name << " = " << value);
            fixtures::FixtureInstrument fi = fixtures::plainSineInstrument();
            fi.settings.distortionOn = fi.settings.convolutionOn = fi.settings.delayOn = 1;
            fi.settings.chorusOn = fi.settings.reverbOn = 1;
            std::memcpy(blockOf(fi, Block::instrument) + field.offset, &value, sizeof(value));
            expectFiniteThenClean(fi, 20.0f);
        }
}

TEST(HostileSettings, VelocityLevelsAreHeldToTheirRange)
{
    struct Case
    {
        int32_t minLevel;
        int32_t maxLevel;
        float bound; // the loudest the held levels allow, on a 0.3 sine
    };
    const Case cases[] = {
        { INT32_MAX, 0, 0.3f * 252.0f }, // held at +24: top level 48 dB
        { INT32_MIN, 0, 0.31f }, // held at -144: top level 0 dB
        { -48, INT32_MAX, 0.31f }, // held at +24: top level -24 dB
        { -48, INT32_MIN, 0.3f * 1.6e7f }, // held at -144: top level 144 dB
        { INT32_MAX, INT32_MAX, 0.3f * 1.6e7f },
        { INT32_MIN, INT32_MIN, 0.3f * 1.6e7f },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.minLevel << ", " << c.maxLevel);
        fixtures::FixtureInstrument fi = fixtures::plainSineInstrument();
        fi.settings.velocityMinLevel = c.minLevel;
        fi.settings.velocityMaxLevel = c.maxLevel;
        expectFiniteThenClean(fi, c.bound);
    }
}

TEST(HostileSettings, TheTakeOverReplacesWhatIsNotFiniteByTheDefaultAndHoldsLevels)
{
    MInstrumentSettings s = fixtures::defaultInstrumentSettings();
    s.volume = kNaN;
    s.pan = -kInf;
    s.lfoRate = kNaN;
    s.delayMix = kInf;
    s.velocityMinLevel = INT32_MIN;
    s.velocityMaxLevel = INT32_MAX;
    s.reserved[7] = 0x5A;
    EXPECT_TRUE(MSettingsLimits::takeOver(s));
    EXPECT_EQ(s.volume, 0.0f);
    EXPECT_EQ(s.pan, 0.0f);
    EXPECT_EQ(s.lfoRate, 3.0f);
    EXPECT_EQ(s.delayMix, 0.5f);
    EXPECT_EQ(s.velocityMinLevel, -144);
    EXPECT_EQ(s.velocityMaxLevel, 24);
    EXPECT_EQ(s.reserved[7], 0x5A); // bytes nobody interprets stay
    EXPECT_FALSE(MSettingsLimits::takeOver(s)); // now nothing to do

    // Values in range stand, also unusual ones.
    MInstrumentSettings usual = fixtures::defaultInstrumentSettings();
    usual.volume = -90.0f;
    usual.pan = -1.0f;
    usual.filterCutoff = 1.5f;
    usual.glideTime = 5000.0f;
    const MInstrumentSettings before = usual;
    EXPECT_FALSE(MSettingsLimits::takeOver(usual));
    EXPECT_EQ(std::memcmp(&usual, &before, sizeof(usual)), 0);

    MGroupSettings g = fixtures::defaultGroupSettings();
    g.pan = kNaN;
    g.volume = 1e30f;
    g.attackScale = -kInf;
    EXPECT_TRUE(MSettingsLimits::takeOver(g));
    EXPECT_EQ(g.pan, 0.0f);
    EXPECT_EQ(g.volume, MSettingsLimits::highestLevelDb);
    EXPECT_EQ(g.attackScale, 1.0f);

    MZoneSettings z = fixtures::zoneSettings(0, 127, 60);
    z.volume = kNaN;
    z.tune = kInf;
    z.pan = 0.25f;
    EXPECT_TRUE(MSettingsLimits::takeOver(z));
    EXPECT_EQ(z.volume, 0.0f);
    EXPECT_EQ(z.tune, 0.0f);
    EXPECT_EQ(z.pan, 0.25f);
}

TEST(HostileSettings, ANoteWhosePitchRatioAPositionCannotFollowStartsNoVoice)
{
    struct Case
    {
        float tune; // cents
        bool streaming;
        bool starts;
    };
    const Case cases[] = {
        { 150000.0f, true, false },
        { 150000.0f, false, false },
        { 19300.0f, true, false }, // just above 16 octaves
        { 19100.0f, true, true }, // just below: plays (and ends at once)
        { 2400.0f, true, true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.tune << (c.streaming ? " streamed" : " in memory"));
        fixtures::TempDir dir;
        fixtures::FixtureInstrument fi
            = instrument({ group("G", { zone("sine", sineFrames(441.0, kRate, kRate * 3, 0.3), 1) }) }, c.streaming);
        fi.groups[0].zones[0].settings.tune = c.tune;
        MInstrument inst;
        ASSERT_TRUE(load(inst, fi, dir));
        fixtures::EngineRenderer renderer(inst, 2, 256);
        noteOn(inst, 60);
        renderer.renderBlock(1);
        EXPECT_EQ(playingVoices(inst) > 0, c.starts);
        renderer.render(kRate / 2);
        for (float v : renderer.channel(0))
            ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(HostileSettings, FloatSampleDataIsHeldFiniteWhetherHeldOrStreamed)
{
    for (bool streaming : { false, true })
    {
        SCOPED_TRACE(streaming ? "streamed" : "in memory");
        // A sine with hostile values scattered through it, past the head as well.
        std::vector<float> frames = sineFrames(441.0, kRate, kRate, 0.3);
        for (size_t i = 100; i < frames.size(); i += 997)
            frames[i] = fixtures::hostileFloats()[(i / 997) % fixtures::hostileFloats().size()];
        fixtures::FixtureInstrument fi = instrument({ group("G", { zone("sine", frames, 1) }) }, streaming);
        fixtures::TempDir dir;
        MInstrument inst;
        ASSERT_TRUE(load(inst, fi, dir));
        // Held at 64 with some interpolation overshoot.
        EXPECT_LE(fixtures::peakOfNote(inst), 2.0f * engine_limits::kLargestSample);
    }
}

} // namespace
