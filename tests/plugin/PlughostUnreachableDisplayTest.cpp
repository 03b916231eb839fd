// A host whose DISPLAY names a display nobody serves (a remote session gone, a
// render machine's stale setting) loads an instrument with a missing sample:
// nobody can be asked for its folder, so the load goes on without it and the
// rest of the instrument plays.
// X displays only: Windows has no DISPLAY to name.
#ifndef _WIN32
#include "FloatWave.h"
#include "InstrumentWriter.h"
#include "MidiFixture.h"
#include "PlughostRun.h"
#include "WaveWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace
{

// Sets an environment variable for the scope (plughost inherits it), then puts
// the old value back.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const std::string& value)
        : variable(name)
    {
        if (const char* old = std::getenv(name))
            previous = old;
        ::setenv(name, value.c_str(), 1);
    }

    ~ScopedEnvironment()
    {
        if (previous)
            ::setenv(variable, previous->c_str(), 1);
        else
            ::unsetenv(variable);
    }

private:
    const char* variable;
    std::optional<std::string> previous;
};

// A display number no X server on this machine listens on (above the numbers
// tools/with-xvfb.sh starts its servers on).
std::string unreachableDisplay()
{
    for (int number = 4000; number < 4100; ++number)
        if (!juce::File("/tmp/.X11-unix/X" + juce::String(number)).exists()
            && !juce::File("/tmp/.X" + juce::String(number) + "-lock").exists())
            return (":" + juce::String(number)).toStdString();
    return {};
}

class PlughostUnreachableDisplayTest : public ::testing::TestWithParam<PluginFormat>
{
protected:
    void SetUp() override
    {
        w = makePlughostWork("lumo-plughost-display-");
        ASSERT_TRUE(storeInstrumentFolder(w.home, w.instruments));

        const auto samples = w.instruments.getChildFile("Samples");
        ASSERT_TRUE(samples.createDirectory().wasOk());
        fixtures::WaveDescription tone;
        for (int i = 0; i < 44100; ++i)
            tone.samples.push_back(
                static_cast<int32_t>(std::lround(8000.0 * std::sin(2.0 * M_PI * 440.0 * i / 44100.0))));
        ASSERT_TRUE(fixtures::writeWave(samples.getChildFile("tone.wav").getFullPathName().toStdString(), tone));

        // Keys up to 99 play the tone; the zone above names a sample that is nowhere.
        fixtures::FixtureInstrument fi;
        fi.name = "Missing";
        fixtures::FixtureGroup g { "G", fixtures::defaultGroupSettings(), {} };
        fixtures::FixtureZone present;
        present.sampleName = "Samples/tone.wav";
        present.settings = fixtures::zoneSettings(0, 99, 69);
        fixtures::FixtureZone missing;
        missing.sampleName = "Samples/gone.wav";
        missing.settings = fixtures::zoneSettings(100, 127, 100);
        g.zones = { present, missing };
        fi.groups.push_back(g);
        ASSERT_TRUE(fixtures::writeInstrument(
            w.instruments.getChildFile("Missing.vyx").getFullPathName().toStdString(), fi));

        midi = w.work.getChildFile("note.mid");
        writeMidiFile(midi, 0, 480,
            { { { 0, juce::MidiMessage::noteOn(1, 69, (juce::uint8)100) },
                { 480, juce::MidiMessage::noteOff(1, 69) } } });
    }

    void TearDown() override { w.work.deleteRecursively(); }

    PlughostWork w;
    juce::File midi;
};

TEST_P(PlughostUnreachableDisplayTest, AMissingSampleIsLeftOutAndTheRestPlays)
{
    const auto display = unreachableDisplay();
    ASSERT_FALSE(display.empty());
    const ScopedEnvironment unreachable("DISPLAY", display);

    const auto out = w.work.getChildFile("out.wav");
    const auto run = runPlughost(w.home,
        { "render", builtPlugin(GetParam()).getFullPathName(), "--midi", midi.getFullPathName(), "--out",
            out.getFullPathName(), "--settle", "1", "--tail", "0.5" });
    ASSERT_EQ(run.exitCode, 0) << run.output;

    FloatWave wave;
    ASSERT_EQ(readFloatWave(out, wave), "");
    EXPECT_GT(wave.peak(0), 0.05f) << "the zone whose sample is there did not play";
}

INSTANTIATE_TEST_SUITE_P(Formats, PlughostUnreachableDisplayTest,
    ::testing::Values(PluginFormat::vst3, PluginFormat::vst2), [](const auto& info) { return formatName(info.param); });

} // namespace

#endif
