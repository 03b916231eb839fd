// Values a host hands over that are not numbers: a normalised NaN or infinity
// written to any continuous parameter, or a state whose blocks hold NaN, never
// makes the audio anything but finite, and the engine keeps finite settings
// (a parameter's NaN leaves the last good value).
#include "CPlyx.h"
#include "HostileValues.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace processor_tests;

namespace
{

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Searches the processor's parameters one by one and keeps only those that are ranged parameters,
// matching on paramID. An unknown id records a non-fatal failure and returns nullptr, so the
// caller's ASSERT_NE ends that case.
juce::RangedAudioParameter* parameter(CPlyx& p, const juce::String& id)
{
    for (auto* candidate : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(candidate); ranged && ranged->paramID == id)
            return ranged;
    ADD_FAILURE() << "no parameter " << id;
    return nullptr;
}

// Checks only the float fields listed here and returns false at the first NaN or infinity; integer
// fields such as the effect switches are not looked at.
bool allFinite(const MInstrumentSettings& s)
{
    for (const float v : { s.glideTime, s.volume, s.pan, s.lfoRate, s.lfoDepth, s.reverbSend, s.filterCutoff,
             s.distortionDrive, s.distortionGain, s.distortionMix, s.delayTime, s.delayFeedback, s.delayMix,
             s.chorusFrequency, s.chorusMod, s.chorusMix, s.reverbSize, s.reverbDamping, s.reverbWidth, s.reverbMix })
        if (!std::isfinite(v))
            return false;
    return true;
}

// Same check for a group's float settings, transpose included.
bool allFinite(const MGroupSettings& g)
{
    for (const float v : { g.attackScale, g.decayScale, g.sustainScale, g.releaseScale, g.releaseDecay, g.volume,
             g.pan, g.transpose })
        if (!std::isfinite(v))
            return false;
    return true;
}

class HostileValues : public ::testing::Test
{
protected:
    // Every effect is switched on, so the hostile values are tried with the whole effect chain
    // running, not only the dry voice.
    void SetUp() override
    {
        fixtures::FixtureInstrument fi = fixtures::plainSineInstrument();
        fi.settings.distortionOn = fi.settings.convolutionOn = fi.settings.delayOn = 1;
        fi.settings.chorusOn = fi.settings.reverbOn = 1;
        folder = freshFolder("hostile");
        processor = processorPlaying(folder, "Sine.vyx", fi);
        // An assert in SetUp stops the test before its body can use a null processor.
        ASSERT_NE(processor, nullptr);
    }

    void TearDown() override
    {
        // The processor goes before the folder holding the instrument it loaded is deleted.
        processor.reset();
        folder.deleteRecursively();
    }

    // A note for 20 blocks of 256 frames and 20 more after it; the largest
    // magnitude on the two channels of pair 0, infinity when not finite.
    float playNote()
    {
        // The block has 32 channels, but only channels 0 and 1 are read.
        juce::AudioBuffer<float> block(32, 256);
        float peak = 0.0f;
        // 40 blocks: the note-on is at block 0 and the note-off at block 20, so the last 20 blocks
        // hear the release and any effect tail.
        for (int b = 0; b < 40; ++b)
        {
            juce::MidiBuffer midi;
            if (b == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)127), 0);
            if (b == 20)
                midi.addEvent(juce::MidiMessage::noteOff(1, 60), 0);
            block.clear();
            processor->processBlock(block, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                {
                    const float v = block.getSample(c, i);
                    // The first non-finite sample returns kInf at once, which then fails the
                    // caller's EXPECT_LE against 20.
                    if (!std::isfinite(v))
                        return kInf;
                    peak = std::max(peak, std::fabs(v));
                }
        }
        return peak;
    }

    juce::File folder;
    std::unique_ptr<CPlyx> processor;
};

TEST_F(HostileValues, ANormalisedNaNOrInfinityInAnyContinuousParameterKeepsTheAudioFinite)
{
    // 26 parameter ids, each tried with NaN, +infinity and -infinity: 78 cases in all.
    const char* ids[] = { "2", "3", "1", "10", "4", "5", "400", "401", "402", "405", "406", "407", "408", "409", "410",
        "411", "412", "413", "414", "0 100", "0 101", "0 102", "0 103", "0 104", "0 106", "0 107" };
    MInstrument& engine = processor->getEngine();
    for (const char* id : ids)
        for (float value : { kNaN, kInf, -kInf })
        {
            SCOPED_TRACE(testing::Message() << "parameter " << id << " = " << value);
            juce::RangedAudioParameter* param = parameter(*processor, id);
            ASSERT_NE(param, nullptr);
            ASSERT_GE(engine.getGroupCount(), 1);
            // Copies taken before the write, so the NaN case can compare the settings afterwards.
            const MInstrumentSettings before = engine.settings;
            const MGroupSettings groupBefore = engine.getGroup(0)->settings;
            // The normalised value goes straight in, with no clamping by the test.
            param->setValueNotifyingHost(value);
            EXPECT_TRUE(allFinite(engine.settings));
            EXPECT_TRUE(allFinite(engine.getGroup(0)->settings));
            if (std::isnan(value))
            {
                // Not a number keeps the last good value.
                EXPECT_EQ(std::memcmp(&before, &engine.settings, sizeof(before)), 0);
                EXPECT_EQ(std::memcmp(&groupBefore, &engine.getGroup(0)->settings, sizeof(groupBefore)), 0);
            }
            const float peak = playNote();
            // The ceiling the audio must stay under; an infinity at a range end may be loud, but
            // it must stay finite.
            EXPECT_LE(peak, 20.0f);
            if (std::isnan(value))
            {
                // Only NaN must leave the instrument audible; an infinity may land on a range end
                // that silences it.
                EXPECT_GT(peak, 0.01f); // it sounds (the infinities are the ends of the ranges)
            }
            // Back to the default, so the next id starts from the fixture's settings and not from
            // a range end left by an infinity.
            param->setValueNotifyingHost(param->getDefaultValue());
        }
}

TEST_F(HostileValues, AStateWhoseBlocksHoldNaNRestoresFiniteSettings)
{
    // The test reads the saved state as the path, a zero byte, the MInstrumentSettings block,
    // eight more bytes, then the first MGroupSettings block.
    juce::MemoryBlock state = stateOf(*processor);
    auto* bytes = static_cast<uint8_t*>(state.getData());
    // The first zero byte ends the path; the settings block starts just after it.
    const auto* nul = static_cast<const uint8_t*>(std::memchr(bytes, 0, state.getSize()));
    ASSERT_NE(nul, nullptr);
    const size_t settingsAt = static_cast<size_t>(nul - bytes) + 1;
    // The group block starts eight bytes past the end of the instrument settings block.
    const size_t groupAt = settingsAt + sizeof(MInstrumentSettings) + 8;
    // Guards every write below so it stays inside the state.
    ASSERT_GE(state.getSize(), groupAt + sizeof(MGroupSettings));
    // NaN goes into the instrument's volume, pan and filter cutoff and into group 0's volume and
    // pan, in place in the saved bytes.
    for (size_t offset : { settingsAt + offsetof(MInstrumentSettings, volume),
             settingsAt + offsetof(MInstrumentSettings, pan), settingsAt + offsetof(MInstrumentSettings, filterCutoff),
             groupAt + offsetof(MGroupSettings, volume), groupAt + offsetof(MGroupSettings, pan) })
        std::memcpy(bytes + offset, &kNaN, sizeof(kNaN));
    // An out-of-range integer beside the NaNs; after the restore it must come back as 24.
    const int32_t level = INT32_MAX;
    std::memcpy(bytes + settingsAt + offsetof(MInstrumentSettings, velocityMaxLevel), &level, sizeof(level));

    // The restore loads on the loader thread, so nothing is checked until waitForLoader returns.
    restore(*processor, state);
    ASSERT_TRUE(waitForLoader(*processor));
    MInstrument& engine = processor->getEngine();
    EXPECT_TRUE(allFinite(engine.settings));
    ASSERT_GE(engine.getGroupCount(), 1);
    EXPECT_TRUE(allFinite(engine.getGroup(0)->settings));
    EXPECT_EQ(engine.settings.velocityMaxLevel, 24);
    const float peak = playNote();
    EXPECT_LE(peak, 20.0f);
    // The restored instrument still sounds, so the NaNs were replaced rather than left to mute it.
    EXPECT_GT(peak, 0.01f);
}

} // namespace
