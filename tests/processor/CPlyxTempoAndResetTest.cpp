// What the host hands a block besides audio and MIDI (its tempo and beat unit)
// reaching the engine, and a host's reset of the playing voices.
#include "CPlyx.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

using namespace processor_tests;

namespace
{

// A play head the test moves; nullopt answers "no position" as a host may.
class SettablePlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!answers)
            return {};
        PositionInfo info;
        info.setBpm(bpm);
        info.setTimeSignature(TimeSignature { 4, denominator });
        info.setIsPlaying(true);
        return info;
    }

    bool answers = true;
    double bpm = 120.0;
    int denominator = 4;
};

class HostTimingAndReset : public ::testing::Test
{
protected:
    void SetUp() override
    {
        removeSettingsFile();
        folder = freshFolder("timing");
        writeSine(folder.getChildFile("a4.wav"), 440.0);
        writeInstrument(folder.getChildFile("Tone.vyx"), soundingInstrument("a4.wav", 0));
        storeSetting(folderKey, folder.getFullPathName());
        processor = std::make_unique<CPlyx>();
        ASSERT_TRUE(waitForLoader(*processor));
        ASSERT_TRUE(processor->didLastLoadSucceed());
        processor->prepareToPlay(44100.0, 256);
        processor->setPlayHead(&playHead);
    }

    void TearDown() override
    {
        processor->setPlayHead(nullptr);
        processor.reset();
        folder.deleteRecursively();
    }

    // One block of 256 frames; returns its level on the first output pair.
    float block(juce::MidiBuffer midi = {})
    {
        juce::AudioBuffer<float> buffer(32, 256);
        buffer.clear();
        processor->processBlock(buffer, midi);
        return std::max(buffer.getMagnitude(0, 0, 256), buffer.getMagnitude(1, 0, 256));
    }

    float blocks(int count)
    {
        float level = 0.0f;
        for (int i = 0; i < count; ++i)
            level = block();
        return level;
    }

    int playingVoices()
    {
        int n = 0;
        for (const auto& v : processor->getEngine().voices)
            n += v->isPlaying() ? 1 : 0;
        return n;
    }

    int releasingVoices()
    {
        int n = 0;
        for (const auto& v : processor->getEngine().voices)
            n += v->isPlaying() && v->isReleasing() ? 1 : 0;
        return n;
    }

    void noteOn()
    {
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 69, (juce::uint8)110), 0);
        block(midi);
    }

    juce::File folder;
    SettablePlayHead playHead;
    std::unique_ptr<CPlyx> processor;
};

TEST_F(HostTimingAndReset, TheHostsTempoAndBeatUnitReachTheEngineThroughItsBlocks)
{
    auto& engine = processor->getEngine();
    struct Step
    {
        const char* name;
        bool answers;
        double bpm;
        int denominator;
        float expectedTempo;
        int expectedBeatUnit;
    };
    const Step steps[] = {
        { "a first tempo", true, 90.0, 4, 90.0f, 4 },
        { "back to 120", true, 120.0, 4, 120.0f, 4 },
        { "a change of 0.05 BPM is kept out", true, 120.05, 4, 120.0f, 4 },
        { "a change of 0.2 BPM is taken", true, 120.2, 4, 120.2f, 4 },
        { "a new beat unit at the same tempo is taken", true, 120.2, 8, 120.2f, 8 },
        { "a small change with a new beat unit is taken", true, 120.25, 4, 120.25f, 4 },
        { "a host without a position leaves both alone", false, 60.0, 2, 120.25f, 4 },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.name);
        playHead.answers = s.answers;
        playHead.bpm = s.bpm;
        playHead.denominator = s.denominator;
        block();
        EXPECT_FLOAT_EQ(engine.tempo, s.expectedTempo);
        EXPECT_EQ(engine.beatUnit, s.expectedBeatUnit);
    }
}

TEST_F(HostTimingAndReset, ResetLetsThePlayingVoicesFadeThroughTheirRelease)
{
    // Without a reset the one-second sample is still playing after 300 ms.
    noteOn();
    EXPECT_GT(blocks(4), 0.01f);
    ASSERT_EQ(playingVoices(), 1);
    EXPECT_EQ(releasingVoices(), 0);
    EXPECT_GT(blocks(48), 0.01f);
    EXPECT_EQ(playingVoices(), 1);

    // After a reset the voice releases (100 ms) instead of stopping at once.
    processor->reset();
    const float first = block();
    EXPECT_GT(first, 0.0f) << "not cut off";
    EXPECT_EQ(releasingVoices(), 1);
    EXPECT_EQ(blocks(48), 0.0f);
    EXPECT_EQ(playingVoices(), 0);

    // A reset with nothing playing changes nothing; the next note plays.
    processor->reset();
    EXPECT_EQ(block(), 0.0f);
    noteOn();
    EXPECT_GT(blocks(4), 0.01f);
    EXPECT_EQ(playingVoices(), 1);
    EXPECT_EQ(releasingVoices(), 0);
}

} // namespace
