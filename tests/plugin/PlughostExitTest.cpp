// A host that quits with an instance alive (exit() while the plug-in is loaded,
// a streamed note still sounding) must end at once, in both formats.
#include "InstrumentWriter.h"
#include "MidiFixture.h"
#include "PlughostRun.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Each test gets its own temporary tree, made unique by a Uuid, with a home folder and an
// instruments folder. SetUp registers the instruments folder with the home and writes the streamed
// instrument and the MIDI file into that tree. TearDown deletes the whole tree, even when an
// assertion in SetUp stopped it early.
class PlughostExitTest : public ::testing::TestWithParam<PluginFormat>
{
protected:
    void SetUp() override
    {
        work = juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getChildFile("lumo-plughost-exit-" + juce::Uuid().toDashedString());
        home = work.getChildFile("home");
        const auto instruments = work.getChildFile("instruments");
        ASSERT_TRUE(home.createDirectory().wasOk());
        ASSERT_TRUE(instruments.createDirectory().wasOk());
        ASSERT_TRUE(storeInstrumentFolder(home, instruments));

        // A streamed tone, several stream buffers long: the worker is busy
        // refilling while the host quits.
        std::vector<int16_t> tone(3 * 44100);
        // Three seconds of a 440 Hz sine at 44100 frames per second, with an amplitude of 8000 out
        // of the 16-bit range.
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 44100.0));
        fixtures::FixtureInstrument fi;
        fi.name = "Streamed";
        fi.embedded = true;
        fi.settings.requestedStreamFromDisk = fi.settings.streamFromDisk = 1;
        fi.settings.requestedUse16BitSamples = fi.settings.use16BitSamples = 1;
        // With 1024-frame buffers, the 132300-frame tone takes about 129 refills, so streaming is
        // still under way when the host quits.
        fi.settings.requestedStreamBufferFrames = fi.settings.streamBufferFrames = 1024;
        fixtures::FixtureGroup g { "Tone", fixtures::defaultGroupSettings(), {} };
        g.settings.active = 1;
        fixtures::FixtureZone z;
        z.sampleName = "tone";
        z.settings = fixtures::zoneSettings(0, 127, 69);
        z.audio = fixtures::EmbeddedAudio::fromInt16(tone, 1);
        g.zones.push_back(z);
        fi.groups.push_back(g);
        ASSERT_TRUE(fixtures::writeInstrument(instruments.getChildFile("Streamed.vyx").getFullPathName().toStdString(), fi));

        // A note still held when the render ends, a second later.
        midi = work.getChildFile("held.mid");
        // At 480 ticks per quarter, tick 960 is two quarters in. The controller event sets where
        // the file ends, and since there is no note-off, note 69 is still on at that point.
        writeMidiFile(midi, 0, 480,
            { { { 0, juce::MidiMessage::noteOn(1, 69, (juce::uint8)100) },
                { 480 * 2, juce::MidiMessage::controllerEvent(1, 1, 0) } } });
    }

    void TearDown() override { work.deleteRecursively(); }

    juce::File work, home, midi;
};

TEST_P(PlughostExitTest, ExitWithAnInstanceAliveEndsWithinTwoSeconds)
{
    // With --tail 0 the render stops at the file's end while the note still sounds. The run is
    // limited to 2000 ms; its output must contain the given line, it must not time out, and its
    // exit code must be 0.
    const auto run = runPlughostUntil(home,
        { "render", builtPlugin(GetParam()).getFullPathName(), "--midi", midi.getFullPathName(), "--out",
            work.getChildFile("out.wav").getFullPathName(), "--tail", "0", "--settle", "0.5", "--exit-alive" },
        "exit with the instance alive", 2000);
    EXPECT_TRUE(run.output.contains("exit with the instance alive")) << run.output;
    EXPECT_FALSE(run.timedOut) << "the host was still running 2 s after it called exit";
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

// Both plug-in formats run the same test, and each instance is named after its format.
INSTANTIATE_TEST_SUITE_P(Formats, PlughostExitTest, ::testing::Values(PluginFormat::vst3, PluginFormat::vst2),
    [](const auto& info) { return formatName(info.param); });

} // namespace
