// Which bus layouts the processor accepts: the first output bus stereo, every
// other one stereo or off, no inputs. JUCE's VST2 wrapper derives the module's
// channel count from this, so anything wider would change what hosts see.
#include "CPlyx.h"

#include <gtest/gtest.h>

namespace
{

using juce::AudioChannelSet;

// Every one of numOutputBuses outputs stereo and no inputs; each case below changes this from one
// place.
juce::AudioProcessor::BusesLayout allStereo()
{
    juce::AudioProcessor::BusesLayout layout;
    for (int i = 0; i < CPlyx::numOutputBuses; ++i)
        layout.outputBuses.add(AudioChannelSet::stereo());
    return layout;
}

// 16 stereo buses named "Output 1" to "Output 16", all on by default, give 32 output channels and
// none in.
TEST(CPlyxBuses, StartsWithSixteenStereoOutputsNamedInOrderAndNoInputs)
{
    CPlyx processor;
    EXPECT_EQ(processor.getBusCount(true), 0);
    ASSERT_EQ(processor.getBusCount(false), 16);
    for (int i = 0; i < 16; ++i)
    {
        const auto* bus = processor.getBus(false, i);
        EXPECT_EQ(bus->getName(), "Output " + juce::String(i + 1));
        EXPECT_EQ(bus->getCurrentLayout(), AudioChannelSet::stereo());
        EXPECT_TRUE(bus->isEnabledByDefault());
    }
    EXPECT_EQ(processor.getTotalNumOutputChannels(), 32);
    EXPECT_EQ(processor.getTotalNumInputChannels(), 0);
}

TEST(CPlyxBuses, AcceptsOnlyAStereoFirstBusAndStereoOrDisabledOthers)
{
    struct Case
    {
        const char* name;
        std::function<void(juce::AudioProcessor::BusesLayout&)> change;
        bool accepted;
    };
    // A disabled input bus is accepted but a stereo one is not; with no output buses there is no
    // stereo first bus, so that layout is refused.
    const std::vector<Case> cases {
        { "all sixteen stereo", [](auto&) {}, true },
        { "only the first bus on",
            [](auto& l)
            {
                for (int i = 1; i < l.outputBuses.size(); ++i)
                    l.outputBuses.getReference(i) = AudioChannelSet::disabled();
            },
            true },
        { "last bus off", [](auto& l) { l.outputBuses.getReference(15) = AudioChannelSet::disabled(); }, true },
        { "first bus mono", [](auto& l) { l.outputBuses.getReference(0) = AudioChannelSet::mono(); }, false },
        { "first bus off", [](auto& l) { l.outputBuses.getReference(0) = AudioChannelSet::disabled(); }, false },
        { "first bus 5.1", [](auto& l) { l.outputBuses.getReference(0) = AudioChannelSet::create5point1(); }, false },
        { "another bus mono", [](auto& l) { l.outputBuses.getReference(7) = AudioChannelSet::mono(); }, false },
        { "another bus quadraphonic", [](auto& l) { l.outputBuses.getReference(3) = AudioChannelSet::quadraphonic(); },
            false },
        { "a stereo input", [](auto& l) { l.inputBuses.add(AudioChannelSet::stereo()); }, false },
        { "a disabled input", [](auto& l) { l.inputBuses.add(AudioChannelSet::disabled()); }, true },
        { "no output buses", [](auto& l) { l.outputBuses.clear(); }, false },
    };

    // One instance judges every case; isBusesLayoutSupported only answers and never applies a
    // layout, so the cases do not affect one another.
    CPlyx processor;
    for (const auto& c : cases)
    {
        // Each case starts again from all sixteen stereo.
        auto layout = allStereo();
        c.change(layout);
        EXPECT_EQ(processor.isBusesLayoutSupported(layout), c.accepted) << c.name;
    }
}

TEST(CPlyxBuses, ProcessingClearsEveryOutputChannel)
{
    CPlyx processor;
    // Without waiting for the loader, a block given 0.5 on every channel and a note-on still comes
    // back silent on all 32 channels.
    processor.prepareToPlay(48000.0, 64);
    juce::AudioBuffer<float> buffer(32, 64);
    for (int c = 0; c < 32; ++c)
        for (int i = 0; i < 64; ++i)
            buffer.setSample(c, i, 0.5f);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 0);
    processor.processBlock(buffer, midi);
    for (int c = 0; c < 32; ++c)
        EXPECT_EQ(buffer.getMagnitude(c, 0, 64), 0.0f) << "channel " << c;
}

} // namespace
