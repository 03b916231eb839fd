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

// The fields a restore takes over: the instrument's (but the reverb send) and
// the first group's, as offsets in the settings part.
std::vector<fixtures::SettingsField> restoredFloatFields()
{
    std::vector<fixtures::SettingsField> fields;
    for (const auto& f : fixtures::instrumentFloatFields())
        if (f.offset != offsetof(MInstrumentSettings, reverbSend))
            fields.push_back(f);
    for (const auto& f : fixtures::groupFloatFields())
        fields.push_back({ f.name, CHostState::kFixedBytes + f.offset });
    return fields;
}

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
    for (const fixtures::SettingsField& field : restoredFloatFields())
        for (float value : fixtures::hostileFloats())
        {
            SCOPED_TRACE(testing::Message() << field.name << " at " << field.offset << " = " << value);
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
