// Host writes once an instrument stands, through the built plug-ins: each one
// writes its field, also when it sets the value the host shows (the
// parameter's default) and when a restored state gave the field another value.
// The render must then equal the one of an instrument whose file holds that
// value. JUCE's VST3 wrapper drops a write of the value a parameter already
// holds, so a VST3 host reaches the default by moving the parameter first.
#include "FloatWave.h"
#include "InstrumentWriter.h"
#include "MidiFixture.h"
#include "PlughostRun.h"
#include "WaveWriter.h"

#include <gtest/gtest.h>

#include <map>

namespace
{

// One write as plughost makes it: the plug-in's parameter ID, its host index
// (VST2) and a plain value.
struct Write
{
    const char* id;
    int index;
    const char* value;
};

struct WriteCase
{
    const char* name;
    std::vector<Write> writes; // each set on its own, after the load
    bool singleWriteOfTheDefault; // the write VST3's wrapper drops
    const char* expectedProgram; // the file whose render the writes must give
    bool fromRestoredState; // first restore a state whose group gain is -6 dB
};

class PlughostParameterWrites : public ::testing::TestWithParam<PluginFormat>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(storeInstrumentFolder(home, instruments));
        midi = writeOneNote(work.getChildFile("note.mid"), 69);

        fixtures::WaveDescription sine;
        sine.samples = fixtures::sineSamples16(440.0, 44100, 44100, 1);
        ASSERT_TRUE(fixtures::writeWave(instruments.getChildFile("a4.wav").getFullPathName().toStdString(), sine));
        // The programs in name order: the first loads when the instance is made.
        writeRich("0-Rich", [](fixtures::FixtureInstrument&) {});
        writeRich("1-NoChorus", [](fixtures::FixtureInstrument& fi) { fi.settings.chorusOn = 0; });
        writeRich("2-NoReverb", [](fixtures::FixtureInstrument& fi) { fi.settings.reverbOn = 0; });
        writeRich("3-GroupAtZero", [](fixtures::FixtureInstrument& fi) { fi.groups[0].settings.volume = 0.0f; });
    }

    void TearDown() override { work.deleteRecursively(); }

    // A sine at -4 dB in its group, through chorus and reverb.
    template <typename Change>
    void writeRich(const juce::String& name, Change change) const
    {
        fixtures::FixtureInstrument fi;
        fi.name = name.toStdString();
        fi.settings.chorusOn = 1;
        fi.settings.chorusMod = 0.5f;
        fi.settings.chorusFrequency = 0.5f;
        fi.settings.chorusMix = 0.5f;
        fi.settings.reverbOn = 1;
        fi.settings.reverbSize = 0.5f;
        fi.settings.reverbMix = 0.4f;
        fi.groups.push_back(fixtures::singleZoneGroup("Tone", "a4.wav", 69, true));
        fi.groups[0].settings.volume = -4.0f;
        change(fi);
        ASSERT_TRUE(fixtures::writeInstrument(
            instruments.getChildFile(name + ".vyx").getFullPathName().toStdString(), fi));
    }

    juce::String hostId(const Write& w) const
    {
        return GetParam() == PluginFormat::vst3 ? vst3HostParameterId(w.id) : juce::String(w.index);
    }

    FloatWave render(const juce::String& name, juce::StringArray extra) const
    {
        extra.addArray({ "--tail", "0.5", "--settle", "0.5" });
        return renderThroughPlughost(GetParam(), home, midi, work.getChildFile(name + ".wav"), extra);
    }

    const PlughostWork folders = makePlughostWork("lumo-plughost-writes-");
    const juce::File work = folders.work, home = folders.home, instruments = folders.instruments;
    juce::File midi;
};

TEST_P(PlughostParameterWrites, EveryWriteAfterALoadWritesItsField)
{
    const std::vector<WriteCase> cases {
        { "chorus off", { { "202", 14, "0" } }, true, "1", false },
        { "chorus on, then off", { { "202", 14, "1" }, { "202", 14, "0" } }, false, "1", false },
        { "reverb off", { { "203", 18, "0" } }, true, "2", false },
        { "reverb on, then off", { { "203", 18, "1" }, { "203", 18, "0" } }, false, "2", false },
        { "group gain 0 dB", { { "0 100", 23, "0" } }, true, "3", false },
        { "group gain -10 dB, then 0 dB", { { "0 100", 23, "-10" }, { "0 100", 23, "0" } }, false, "3", false },
        { "restored at -6 dB, group gain 0 dB", { { "0 100", 23, "0" } }, true, "3", true },
        { "restored at -6 dB, group gain -3 dB, then 0 dB", { { "0 100", 23, "-3" }, { "0 100", 23, "0" } }, false,
            "3", true },
    };

    const FloatWave loaded = render("loaded", {});
    ASSERT_GT(loaded.peak(0), 0.01f);

    // A project saved with the group at -6 dB.
    const auto state = work.getChildFile("group-at-6.state");
    const Write minusSix { "0 100", 23, "-6" };
    render("saved", { "--param-late", hostId(minusSix) + "=" + minusSix.value, "--state-out", state.getFullPathName() });
    ASSERT_TRUE(state.existsAsFile());

    std::map<juce::String, FloatWave> expected;
    for (const char* program : { "1", "2", "3" })
    {
        expected[program] = render(juce::String("program-") + program, { "--program", program });
        ASSERT_GE(firstDifference(loaded, expected[program]), 0) << "program " << program << " sounds like the first";
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.singleWriteOfTheDefault && GetParam() == PluginFormat::vst3)
            continue;
        juce::StringArray args;
        if (c.fromRestoredState)
            args.addArray({ "--state-in", state.getFullPathName() });
        for (const auto& w : c.writes)
            args.addArray({ "--param-late", hostId(w) + "=" + w.value });
        const FloatWave written = render("case", args);
        EXPECT_EQ(firstDifference(written, expected[c.expectedProgram]), -1);
    }
}

INSTANTIATE_TEST_SUITE_P(BuiltPlugins, PlughostParameterWrites,
    ::testing::Values(PluginFormat::vst3, PluginFormat::vst2),
    [](const auto& info) { return formatName(info.param); });

} // namespace
