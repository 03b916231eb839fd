// The built VST3 bundle and VST2 module as a host sees them, through plughost.
#include "FloatWave.h"
#include "MidiFixture.h"
#include "PlughostRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{

// Reads the whole file into a string. A file that cannot be read and an empty file both give an
// empty string.
std::string fileBytes(const juce::File& file)
{
    juce::MemoryBlock block;
    if (!file.loadFileAsData(block) || block.isEmpty())
        return {};
    // The explicit size keeps every byte, including zero bytes inside a saved state, instead of
    // stopping at the first NUL.
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

// A fixture run once per format (see the instantiation at the end of the file). Every test gets
// its own fresh folder whose "home" holds whatever settings file plughost writes during that test.
class PlughostTest : public ::testing::TestWithParam<PluginFormat>
{
protected:
    void SetUp() override
    {
        // The UUID in the name keeps test processes that run at the same time from sharing or
        // deleting each other's folders.
        work = juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getChildFile("lumo-plugin-test-" + juce::Uuid().toDashedString());
        home = work.getChildFile("home");
        // An ASSERT in SetUp ends the test before its body when the home folder cannot be made.
        ASSERT_TRUE(home.createDirectory().wasOk());
    }

    // Removes the home, the MIDI files and every render and state file the test wrote.
    void TearDown() override { work.deleteRecursively(); }

    PluginFormat format() const { return GetParam(); }
    // For VST3 this is the bundle folder, not the binary inside it; for VST2 it is the module
    // file.
    juce::String plugin() const { return builtPlugin(format()).getFullPathName(); }

    // Every plughost run of a test uses the same home, so settings a run writes are seen by the
    // next run of that test.
    HostRun plughost(const juce::StringArray& args) const { return runPlughost(home, args); }

    // One note from tick 0 to `ticks` at the default tempo, format 0.
    juce::File oneNoteMidi(int ticksPerQuarter, int ticks) const
    {
        // Always the same file name, so a second call in one test replaces the first file.
        const auto file = work.getChildFile("note.mid");
        // For example, 480 ticks at 480 ticks per quarter is one quarter note: 0.5 s at the
        // default 120 BPM.
        writeMidiFile(file, 0, ticksPerQuarter,
            { { { 0, juce::MidiMessage::noteOn(1, 60, (juce::uint8)100) },
                { ticks, juce::MidiMessage::noteOff(1, 60) } } });
        return file;
    }

    juce::File work, home;
};

// Sixteen stereo buses make 32 channels. Both formats must add up to that, however they split it
// into bus entries.
TEST_P(PlughostTest, ShowsNoInputsAndSixteenStereoOutputs)
{
    const auto info = pluginInfo(home, format());
    EXPECT_EQ(int(info["inputs"]), 0);
    EXPECT_EQ(int(info["outputs"]), 32);

    const auto* buses = info["buses"].getArray();
    ASSERT_NE(buses, nullptr);
    int outputChannels = 0;
    for (const auto& bus : *buses)
    {
        // The bus name goes into the failure message so a wrong entry can be found.
        EXPECT_EQ(bus["direction"].toString(), "output") << bus["name"].toString();
        outputChannels += int(bus["channels"]);
    }
    EXPECT_EQ(outputChannels, 32);

    if (format() == PluginFormat::vst3)
    {
        // VST3 carries the buses themselves.
        ASSERT_EQ(buses->size(), 16);
        for (int n = 1; n <= 16; ++n)
        {
            EXPECT_EQ((*buses)[n - 1]["name"].toString(), "Output " + juce::String(n));
            EXPECT_EQ(int((*buses)[n - 1]["channels"]), 2);
        }
    }
    else
    {
        // VST2 has only channels ("pins"); each carries its bus name and side.
        ASSERT_EQ(buses->size(), 32);
        // Two entries per bus, left first: for example c = 5 gives "Output 3 R" and c = 0 gives
        // "Output 1 L".
        for (int c = 0; c < 32; ++c)
            EXPECT_EQ((*buses)[c]["name"].toString(), "Output " + juce::String(c / 2 + 1) + (c % 2 == 0 ? " L" : " R"));
    }
}

TEST_P(PlughostTest, ShowsProductVendorAndVersion)
{
    const auto info = pluginInfo(home, format());
    EXPECT_EQ(info["format"].toString(), juce::String(formatName(format())));
    EXPECT_EQ(info["name"].toString(), "Lumo62");
    EXPECT_EQ(info["vendor"].toString(), "Zyq");
    // A VST2 host reads the version as a number and shows four parts.
    EXPECT_EQ(info["version"].toString(), format() == PluginFormat::vst3 ? "2.9.5" : "2.9.5.0");
    // A host decides from these two flags whether to offer the plug-in as an instrument that takes
    // notes.
    EXPECT_TRUE(bool(info["isInstrument"]));
    EXPECT_TRUE(bool(info["acceptsMidi"]));
    // VST2 hosts expect at least one program; a VST3 plug-in with a single
    // program shows no program list at all.
    if (format() == PluginFormat::vst2)
    {
        EXPECT_GE(info["programs"].size(), 1);
    }
}

TEST_P(PlughostTest, ListsOnlyThePluginsOwnParametersInHostOrder)
{
    // JUCE's VST3 wrapper adds a bypass, a program-change parameter and one hidden
    // parameter per MIDI controller and channel; a host listing must leave them out.
    const auto info = pluginInfo(home, format());
    const auto* parameters = info["parameters"].getArray();
    ASSERT_NE(parameters, nullptr);
    juce::StringArray ids;
    // Each parameter's index must equal its position in the list, and its ID must not repeat; the
    // StringArray holds the IDs seen so far.
    for (int i = 0; i < parameters->size(); ++i)
    {
        const auto& parameter = (*parameters)[i];
        const auto name = parameter["name"].toString();
        EXPECT_EQ(int(parameter["index"]), i);
        EXPECT_FALSE(name.startsWith("MIDI CC ")) << name;
        EXPECT_NE(name, "Bypass");
        EXPECT_NE(name, "Program");
        EXPECT_FALSE(ids.contains(parameter["id"].toString())) << "ID used twice: " << parameter["id"].toString();
        ids.add(parameter["id"].toString());
    }
}

// One render to check: the MIDI file to write, the plughost options and the file it must produce.
struct RenderCase
{
    const char* name;
    int midiFormat;
    int ticksPerQuarter;
    std::vector<MidiTrack> tracks;
    juce::StringArray options;
    int expectedRate;
    juce::int64 expectedFrames; // (time of the file's last event + tail) * rate
};

// Worked totals: 1.75 s at 48000 Hz is 84000 frames, 2 s at 44100 Hz is 88200, and 0.25 s at 32000
// Hz is 8000. A block of 65536 is the largest that plughost accepts (see the refusals below).
std::vector<RenderCase> renderCases()
{
    using juce::MidiMessage;
    return {
        // 96 ticks at 120 BPM (0.5 s), then 96 ticks at 60 BPM (1 s): 1.5 s, plus 0.25 s.
        { "format 1, tempo change in the tempo track, partial last block", 1, 96,
            { { { 0, tempoEvent(120.0) }, { 96, tempoEvent(60.0) } },
                { { 0, MidiMessage::noteOn(1, 60, (juce::uint8)100) }, { 192, MidiMessage::noteOff(1, 60) } } },
            { "--rate", "48000", "--block", "100", "--tail", "0.25", "--settle", "0" }, 48000, 84000 },
        // 960 ticks at the default 120 BPM: 1 s, plus the default tail of 1 s at 44100 Hz.
        { "format 0, default rate, block, tail and settle time", 0, 480,
            { { { 0, MidiMessage::noteOn(2, 64, (juce::uint8)90) }, { 960, MidiMessage::noteOff(2, 64) } } }, {}, 44100,
            88200 },
        // 240 ticks at 120 BPM: 0.25 s, no tail, one block longer than the whole render.
        { "no tail, block longer than the render", 0, 480,
            { { { 0, MidiMessage::noteOn(1, 48, (juce::uint8)127) }, { 240, MidiMessage::noteOff(1, 48) } } },
            { "--rate", "32000", "--block", "65536", "--tail", "0", "--settle", "0" }, 32000, 8000 },
    };
}

TEST_P(PlughostTest, RendersEveryOutputChannelForTheLengthOfTheMidiFilePlusTail)
{
    // All cases reuse song.mid and out.wav. Deleting out.wav first keeps a file left by an earlier
    // case from passing as this one's output.
    for (const auto& c : renderCases())
    {
        SCOPED_TRACE(c.name);
        const auto midi = work.getChildFile("song.mid");
        const auto out = work.getChildFile("out.wav");
        out.deleteFile();
        writeMidiFile(midi, c.midiFormat, c.ticksPerQuarter, c.tracks);

        juce::StringArray args { "render", plugin(), "--midi", midi.getFullPathName(), "--out", out.getFullPathName() };
        args.addArray(c.options);
        // The run's output goes into the failure message, since it holds plughost's reason.
        const auto run = plughost(args);
        ASSERT_EQ(run.exitCode, 0) << run.output;

        FloatWave wave;
        ASSERT_EQ(readFloatWave(out, wave), "");
        EXPECT_EQ(wave.channels, 32);
        EXPECT_EQ(wave.sampleRate, c.expectedRate);
        EXPECT_EQ(wave.frames, c.expectedFrames);
        // ASSERT rather than EXPECT stops at the first NaN or infinity instead of reporting every
        // one of the 32 channels' samples.
        for (const float sample : wave.samples)
            ASSERT_TRUE(std::isfinite(sample));
    }
}

// The first render saves its state. The second loads that state and saves again: the two state
// files must be the same bytes, and the two renders the same audio.
TEST_P(PlughostTest, StateSavedByOneInstanceRestoresIntoAnotherUnchanged)
{
    const auto midi = oneNoteMidi(480, 480);
    const auto firstState = work.getChildFile("first.state");
    const auto secondState = work.getChildFile("second.state");
    const auto firstAudio = work.getChildFile("first.wav");
    const auto secondAudio = work.getChildFile("second.wav");

    // "--settle 0" is passed to both runs, so the renders differ only in the state they start
    // from.
    auto run = plughost({ "render", plugin(), "--midi", midi.getFullPathName(), "--out", firstAudio.getFullPathName(),
        "--settle", "0", "--state-out", firstState.getFullPathName() });
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_TRUE(firstState.existsAsFile());

    run = plughost({ "render", plugin(), "--midi", midi.getFullPathName(), "--out", secondAudio.getFullPathName(),
        "--settle", "0", "--state-in", firstState.getFullPathName(), "--state-out", secondState.getFullPathName() });
    ASSERT_EQ(run.exitCode, 0) << run.output;

    ASSERT_TRUE(secondState.existsAsFile());
    const auto first = fileBytes(firstState);
    const auto second = fileBytes(secondState);
    // The sizes are compared on their own so a failure reports them; the byte comparison alone
    // would only report false.
    EXPECT_EQ(first.size(), second.size());
    EXPECT_TRUE(first == second);

    // The audio must match sample for sample, not just within a tolerance.
    FloatWave a, b;
    ASSERT_EQ(readFloatWave(firstAudio, a), "");
    ASSERT_EQ(readFloatWave(secondAudio, b), "");
    EXPECT_EQ(a.frames, b.frames);
    EXPECT_TRUE(a.samples == b.samples);
}

TEST_P(PlughostTest, RefusesWhatItCannotDoWithOneLineAndItsExitCode)
{
    const auto midi = oneNoteMidi(480, 480);
    const auto out = work.getChildFile("out.wav");

    // Inputs that exist but are wrong: text posing as MIDI, a format 2 MIDI file, a text file
    // named like a VST2 module and an empty folder named like a VST3 bundle.
    const auto garbage = work.getChildFile("garbage.mid");
    garbage.replaceWithText("this is not a MIDI file");
    const auto formatTwo = work.getChildFile("format2.mid");
    writeMidiFile(formatTwo, 2, 480, { { { 0, juce::MidiMessage::noteOn(1, 60, (juce::uint8)100) } } });
    const auto notAModule = work.getChildFile("NotAPlugin.so");
    notAModule.replaceWithText("text");
    const auto emptyBundle = work.getChildFile("Empty.vst3");
    emptyBundle.createDirectory();

    const auto m = midi.getFullPathName();
    const auto o = out.getFullPathName();
    const auto p = plugin();
    // Status 2 for a command line plughost cannot take, 1 for what fails after.
    struct Case
    {
        juce::StringArray args;
        const char* expected;
        int status;
    };
    // Each case gives the arguments, a phrase the one output line must contain and the exit
    // status.
    const std::vector<Case> cases {
        { { "render", p, "--midi", work.getChildFile("missing.mid").getFullPathName(), "--out", o },
            "cannot read the MIDI file", 1 },
        { { "render", p, "--midi", garbage.getFullPathName(), "--out", o }, "not a standard MIDI file", 1 },
        { { "render", p, "--midi", formatTwo.getFullPathName(), "--out", o }, "format 2", 1 },
        { { "render", p, "--midi", m }, "render needs --out", 2 },
        { { "render", p, "--out", o }, "render needs --midi", 2 },
        { { "render", p, "--midi", m, "--out", o, "--block", "0" }, "--block must be 1 to 65536", 2 },
        { { "render", p, "--midi", m, "--out", o, "--rate", "fast" }, "--rate needs a whole number", 2 },
        { { "render", p, "--midi", m, "--out", o, "--tail" }, "--tail needs a value", 2 },
        { { "render", p, "--midi", m, "--out", o, "--param", "99999=1" }, "no parameter with ID 99999", 1 },
        { { "render", p, "--midi", m, "--out", o, "--param", "novalue" }, "--param needs ID=VALUE", 2 },
        { { "render", p, "--midi", m, "--out", o, "--program", "1000" }, "program 1000 does not exist", 1 },
        { { "render", p, "--midi", m, "--out", o, "--state-in", work.getChildFile("none").getFullPathName() },
            "cannot read the state file", 1 },
        { { "render", p, "--midi", m, "--out", o, "--loud" }, "unknown option --loud", 2 },
        { { "editor", p, "--out", o, "--click", "5" }, "--click takes X,Y", 2 },
        { { "editor", p, "--out", o, "--double-click", "5,6,7" }, "--double-click takes X,Y", 2 },
        { { "editor", p, "--out", o, "--drag", "5,6" }, "--drag takes X,Y,DX,DY", 2 },
        { { "editor", p, "--out", o, "--drag", "5,x,1,1" }, "--drag takes whole numbers", 2 },
        { { "editor", p, "--out", o, "--capture", "desk" }, "--capture takes window or screen", 2 },
        { { "editor", p, "--out", o, "--act-at", "-1" }, "--act-at must be 0 to 600", 2 },
        { { "editor", p, "--out", o, "--click-at", "1" }, "unknown option --click-at", 2 },
        { { "info", work.getChildFile("Missing.vst3").getFullPathName() }, "no such plug-in", 1 },
        { { "info", notAModule.getFullPathName() }, "not a loadable VST2 plug-in", 1 },
        { { "info", emptyBundle.getFullPathName() }, "not a loadable VST3 plug-in", 1 },
        { { "info", p, "--extra" }, "unknown option --extra", 2 },
        { { "info" }, "info needs a PLUGIN path", 2 },
        { { "play", p }, "unknown command: play", 2 },
        { {}, "no command given", 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args.joinIntoString(" "));
        // Deleting out.wav before each case lets the final check show that this failing run wrote
        // no output file.
        out.deleteFile();
        const auto run = plughost(c.args);
        EXPECT_EQ(run.exitCode, c.status);
        // trimEnd drops the final line break, so a single message ending in a newline counts as
        // one line.
        const auto lines = juce::StringArray::fromLines(run.output.trimEnd());
        EXPECT_EQ(lines.size(), 1) << run.output;
        EXPECT_TRUE(run.output.startsWith("plughost: ")) << run.output;
        EXPECT_TRUE(run.output.contains(c.expected)) << run.output;
        EXPECT_FALSE(out.exists()) << "a failed run left an output file";
    }
}

// The generator names the instances "VST3" and "VST2" through formatName, which GoogleTest
// requires to be plain identifiers.
INSTANTIATE_TEST_SUITE_P(BuiltPlugins, PlughostTest, ::testing::Values(PluginFormat::vst3, PluginFormat::vst2),
    [](const auto& info) { return formatName(info.param); });

} // namespace
