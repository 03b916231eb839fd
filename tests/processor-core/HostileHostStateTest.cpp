// Host states handed back damaged: a float that is not finite or absurd, or a
// level far outside its range, in any restored field of the instrument block
// or of a group block never makes the output anything but finite and bounded,
// and a clean state restored afterwards plays clean.
#include "CHostState.h"
#include "HostileValues.h"
#include "MInstrument.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstring>

namespace
{

struct Field
{
    const char* name;
    size_t offset; // in the settings part (the bytes after the path)
};

constexpr size_t kGroup0 = CHostState::kFixedBytes;

#define INSTRUMENT_FIELD(f) Field { #f, offsetof(MInstrumentSettings, f) }
#define GROUP_FIELD(f) Field { "group " #f, kGroup0 + offsetof(MGroupSettings, f) }

// Every restored float field of the instrument block, and every float field of a group.
const Field floatFields[] = {
    INSTRUMENT_FIELD(glideTime),
    INSTRUMENT_FIELD(volume),
    INSTRUMENT_FIELD(pan),
    INSTRUMENT_FIELD(lfoRate),
    INSTRUMENT_FIELD(lfoDepth),
    INSTRUMENT_FIELD(filterCutoff),
    INSTRUMENT_FIELD(distortionDrive),
    INSTRUMENT_FIELD(distortionGain),
    INSTRUMENT_FIELD(distortionMix),
    INSTRUMENT_FIELD(delayTime),
    INSTRUMENT_FIELD(delayFeedback),
    INSTRUMENT_FIELD(delayMix),
    INSTRUMENT_FIELD(chorusFrequency),
    INSTRUMENT_FIELD(chorusMod),
    INSTRUMENT_FIELD(chorusMix),
    INSTRUMENT_FIELD(reverbSize),
    INSTRUMENT_FIELD(reverbDamping),
    INSTRUMENT_FIELD(reverbWidth),
    INSTRUMENT_FIELD(reverbMix),
    GROUP_FIELD(attackScale),
    GROUP_FIELD(decayScale),
    GROUP_FIELD(sustainScale),
    GROUP_FIELD(releaseScale),
    GROUP_FIELD(releaseDecay),
    GROUP_FIELD(volume),
    GROUP_FIELD(pan),
    GROUP_FIELD(transpose),
};

class HostileHostState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string path = dir.file("sine.vyx");
        ASSERT_TRUE(fixtures::writeInstrument(path, fixtures::plainSineInstrument()));
        ASSERT_TRUE(engine.loadFromFile(path));
        // Every stage on as well, so that the effect fields are used.
        engine.settings.distortionOn = engine.settings.convolutionOn = engine.settings.delayOn = 1;
        engine.settings.chorusOn = engine.settings.reverbOn = 1;
        engine.updateSettings();
        const auto saved = CHostState::capture(dir.file("sine.vyx"), engine);
        const auto split = CHostState::split(saved.data(), saved.size());
        ASSERT_TRUE(split.usable);
        clean = split.settingsPart;
    }

    // Restores the part as the loader does, then plays a note.
    float restoreAndPlay(const std::vector<uint8_t>& part, size_t from = 0)
    {
        const auto applied = CHostState::apply(engine, CHostState::parse(part.data(), part.size()));
        EXPECT_TRUE(applied.instrumentSettings);
        EXPECT_TRUE(applied.groups);
        return fixtures::peakOfNote(engine, from);
    }

    // The damaged state, then the clean one.
    void expectFiniteThenClean(const std::vector<uint8_t>& damaged, float bound, const std::vector<uint8_t>& cleanPart)
    {
        EXPECT_LE(restoreAndPlay(damaged), bound);
        // The master gain moves to the clean target at 0.01 a sample.
        const float cleanPeak = restoreAndPlay(cleanPart, 4410);
        EXPECT_GT(cleanPeak, 0.03f); // it sounds (through every stage)
        EXPECT_LE(cleanPeak, 1.0f);
    }

    fixtures::TempDir dir;
    MInstrument engine;
    std::vector<uint8_t> clean;
};

TEST_F(HostileHostState, EveryRestoredFloatStaysFiniteAndACleanStateAfterwardsPlaysClean)
{
    for (const Field& field : floatFields)
        for (float value : fixtures::hostileFloats())
        {
            SCOPED_TRACE(testing::Message() << field.name << " = " << value);
            std::vector<uint8_t> damaged = clean;
            std::memcpy(damaged.data() + field.offset, &value, sizeof(value));
            // Levels held at +24 dB: 0.3 x 16, through every effect stage.
            expectFiniteThenClean(damaged, 20.0f, clean);
        }
}

TEST_F(HostileHostState, VelocityLevelsAreHeldToTheirRange)
{
    // Effects off: the tails of a note at 144 dB would ring on for seconds.
    std::vector<uint8_t> dry = clean;
    for (size_t offset : { offsetof(MInstrumentSettings, distortionOn), offsetof(MInstrumentSettings, convolutionOn),
             offsetof(MInstrumentSettings, delayOn), offsetof(MInstrumentSettings, chorusOn),
             offsetof(MInstrumentSettings, reverbOn) })
        std::memset(dry.data() + offset, 0, 4);
    for (size_t offset : { offsetof(MInstrumentSettings, velocityMinLevel), offsetof(MInstrumentSettings, velocityMaxLevel) })
        for (int32_t level : { INT32_MAX, INT32_MIN })
        {
            SCOPED_TRACE(testing::Message() << offset << " = " << level);
            std::vector<uint8_t> damaged = dry;
            std::memcpy(damaged.data() + offset, &level, sizeof(level));
            // At most 144 dB (a minimum of -48 and a maximum of -144) on a 0.3 sine.
            expectFiniteThenClean(damaged, 0.3f * 1.6e7f, dry);
        }
}

} // namespace
