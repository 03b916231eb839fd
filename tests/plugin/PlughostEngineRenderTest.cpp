// Instruments and MIDI files played through plughost in both formats and by
// vyxrender (the engine alone): every render is the engine's own, bit for bit.
// A VST3 host carries controllers, pitch bend and channel pressure as parameter
// changes at the start of a block, so plughost starts a block where each one
// falls, keeping their order with the notes and each other at one sample; and
// vyxrender runs the engine as a host does, from its first frame with the
// instrument's settings in place.
#include "EngineRun.h"
#include "FloatWave.h"
#include "InstrumentWriter.h"
#include "MidiFixture.h"
#include "PlughostRun.h"
#include "WaveWriter.h"

#include <gtest/gtest.h>

namespace
{

// Two seconds of a 440 Hz sine in one zone over the keyboard; with effects,
// chorus and reverb at other than their starting settings and a pitch LFO.
juce::File writeSineInstrument(const juce::File& instruments, bool effects)
{
    fixtures::WaveDescription sine;
    sine.samples = fixtures::sineSamples16(440.0, 44100, 2 * 44100, 1);
    const auto wave = instruments.getChildFile("Sine.wav");
    EXPECT_TRUE(fixtures::writeWave(wave.getFullPathName().toStdString(), sine));
    fixtures::FixtureInstrument fi;
    fi.name = "Sine";
    if (effects)
    {
        auto& s = fi.settings;
        s.chorusOn = 1;
        s.chorusFrequency = 0.45f;
        s.chorusMod = 0.25f;
        s.chorusMix = 0.3f;
        s.reverbOn = 1;
        s.reverbSize = 0.6f;
        s.reverbMix = 0.22f;
        s.lfoTarget = 1;
        s.lfoDepthSource = 0;
        s.lfoRate = 5.0f;
        s.lfoDepth = 0.2f;
    }
    fi.groups.push_back(fixtures::singleZoneGroup("Sine", wave.getFileName().toStdString(), 69, true));
    const auto file = instruments.getChildFile("Sine.vyx");
    EXPECT_TRUE(fixtures::writeInstrument(file.getFullPathName().toStdString(), fi));
    return file;
}

juce::MidiMessage controller(int channel, int number, int value)
{
    return juce::MidiMessage::controllerEvent(channel, number, value);
}

// At 480 ticks per quarter and 120 BPM a tick is 45.9 frames: none of these
// falls on a block start of 512 frames.
MidiTrack controllerTrack()
{
    using M = juce::MidiMessage;
    return {
        { 0, M::noteOn(1, 69, (juce::uint8)100) },
        { 0, M::noteOn(2, 76, (juce::uint8)90) },
        { 30, M::pitchWheel(1, 12000) },
        { 37, M::pitchWheel(1, 3000) },
        { 45, controller(1, 7, 100) }, // volume
        { 55, M::channelPressureChange(1, 60) },
        { 60, controller(1, 11, 90) }, // expression
        // One sample, two bends: the engine takes every channel's, so the later
        // one in the file must win.
        { 70, M::pitchWheel(2, 16383) },
        { 70, M::pitchWheel(1, 4000) },
        // The pedal comes after the note's release at the same sample: the
        // note must end, not be held.
        { 80, M::noteOff(2, 76) },
        { 80, controller(1, 64, 127) },
        { 90, M::noteOff(1, 69) }, // held by the pedal
        { 100, controller(1, 64, 0) },
        { 112, M::pitchWheel(1, 8192) }, // 5145 frames: both programs end the render on the same frame
    };
}

// A note from the first frame and one a second later.
MidiTrack twoNotesTrack()
{
    using M = juce::MidiMessage;
    return {
        { 0, M::noteOn(1, 69, (juce::uint8)100) },
        { 240, M::noteOff(1, 69) },
        { 960, M::noteOn(1, 72, (juce::uint8)100) },
        { 1200, M::noteOff(1, 72) },
    };
}

struct EngineRenderCase
{
    const char* name;
    bool effects;
    MidiTrack (*track)();
};

void PrintTo(const EngineRenderCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlughostEngineRender : public ::testing::TestWithParam<EngineRenderCase>
{
};

} // namespace

TEST_P(PlughostEngineRender, EveryFormatRendersWhatTheEngineAloneDoes)
{
    const PlughostWork w = makePlughostWork("lumo-plughost-engine-");
    ASSERT_TRUE(storeInstrumentFolder(w.home, w.instruments));
    const auto instrument = writeSineInstrument(w.instruments, GetParam().effects);
    const auto midi = w.work.getChildFile("play.mid");
    writeMidiFile(midi, 0, 480, { GetParam().track() });

    const auto engineOut = w.work.getChildFile("engine.wav");
    ASSERT_EQ(renderWithEngine(instrument, midi, engineOut, { "--tail", "0.3", "--block", "512" }), "");
    FloatWave engine;
    ASSERT_EQ(readFloatWave(engineOut, engine), "");
    ASSERT_GT(engine.peak(0), 0.01f);

    for (const auto format : { PluginFormat::vst3, PluginFormat::vst2 })
    {
        SCOPED_TRACE(formatName(format));
        const auto out = w.work.getChildFile(juce::String(formatName(format)) + ".wav");
        FloatWave rendered;
        ASSERT_EQ(renderWithPlughost(
                      w.home, format, midi, out, { "--tail", "0.3", "--block", "512", "--settle", "0.2" }, rendered),
            "");
        EXPECT_EQ(firstDifference(rendered, engine), -1);
    }
    w.work.deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P(Cases, PlughostEngineRender,
    ::testing::Values(EngineRenderCase { "ControllersBendAndPressureMidBlock", false, controllerTrack },
        EngineRenderCase { "EffectsAndLfoFromTheFirstFrame", true, twoNotesTrack }),
    [](const ::testing::TestParamInfo<EngineRenderCase>& info) { return std::string(info.param.name); });
