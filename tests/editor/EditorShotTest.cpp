// The editor of the built VST3 and VST2 as a host opens it, through plughost
// editor on an Xvfb display: the player with the default layout and with the
// demo's own, the no-instruments pane, the pane of the only instrument failing
// to load and the loading panel of a load that takes long. Each picture must have the editor's size and show something.
#include "InstrumentWriter.h"
#include "MidiFixture.h"
#include "PlughostRun.h"
#include "ShotPicture.h"
#include "WaveWriter.h"
#include "lumo_res.h"

#include <gtest/gtest.h>

namespace
{

constexpr juce::uint32 kLoadingColour = 0xff7a3fb8;
// The demo instrument's layout size.
constexpr int kDemoWidth = 640;
constexpr int kDemoHeight = 320;

enum class Pane
{
    defaultLayout,
    demoLayout,
    noInstruments,
    failedLoad,
    loading
};

struct ShotCase
{
    PluginFormat format;
    Pane pane;
};

void PrintTo(const ShotCase& c, std::ostream* os)
{
    static const char* const names[] = { "DefaultLayout", "DemoLayout", "NoInstruments", "FailedLoad", "Loading" };
    *os << formatName(c.format) << "_" << names[static_cast<int>(c.pane)];
}

class EditorShot : public ::testing::TestWithParam<ShotCase>
{
protected:
    void SetUp() override
    {
        work = juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getChildFile("lumo-editor-test-" + juce::Uuid().toDashedString());
        home = work.getChildFile("home");
        instruments = work.getChildFile("instruments");
        ASSERT_TRUE(home.createDirectory().wasOk());
        ASSERT_TRUE(instruments.createDirectory().wasOk());
        ASSERT_TRUE(storeInstrumentFolder(home, instruments));
    }

    void TearDown() override { work.deleteRecursively(); }

    // An instrument of one group with one zone over the whole keyboard.
    void writeOneZoneInstrument(const juce::String& name, const std::string& sample, bool active,
        const std::string& layout, juce::uint32 colour) const
    {
        fixtures::FixtureInstrument fi;
        fi.name = name.toStdString();
        fi.layout = layout;
        fi.settings.colour = colour;
        fixtures::FixtureGroup g { "Group", fixtures::defaultGroupSettings(), {} };
        g.settings.active = active ? 1 : 0;
        fixtures::FixtureZone z;
        z.sampleName = sample;
        z.settings = fixtures::zoneSettings(0, 127, 69);
        g.zones.push_back(z);
        fi.groups.push_back(g);
        ASSERT_TRUE(fixtures::writeInstrument(
            instruments.getChildFile(name + ".vyx").getFullPathName().toStdString(), fi));
    }

    // A sounding instrument with the built-in default layout.
    void writeDefaultInstrument(const juce::String& name) const
    {
        fixtures::WaveDescription sine;
        sine.samples = fixtures::sineSamples16(440.0, 44100, 44100, 1, 0.8);
        ASSERT_TRUE(fixtures::writeWave(instruments.getChildFile("a4.wav").getFullPathName().toStdString(), sine));
        writeOneZoneInstrument(name, "a4.wav", true,
            std::string(reinterpret_cast<const char*>(lumo_res::DefaultLayout_xml), lumo_res::DefaultLayout_xml_size),
            0);
    }

    // An instrument whose sample is missing: its load waits for the answer to
    // the plug-in's folder question, which nobody gives while the picture is taken.
    void writeHeldInstrument(const juce::String& name) const
    {
        writeOneZoneInstrument(name, "nowhere/missing.wav", false, "<player/>", kLoadingColour);
    }

    juce::File chords() const
    {
        const auto file = work.getChildFile("chord.mid");
        MidiTrack track;
        for (int note : { 48, 52, 55, 60 })
            track.push_back({ 0, juce::MidiMessage::noteOn(1, note, (juce::uint8)110) });
        for (int note : { 48, 52, 55, 60 })
            track.push_back({ 480 * 16, juce::MidiMessage::noteOff(1, note) });
        writeMidiFile(file, 0, 480, { track });
        return file;
    }

    // A player with controls, lit keys and meters: many colours, none dominant.
    void expectPlayer(const Picture& picture, int width, int height) const
    {
        ASSERT_EQ(picture.width, width);
        ASSERT_EQ(picture.height, height);
        EXPECT_GT(picture.distinctColours(), 200);
        EXPECT_LT(picture.largestShare(), 0.5);
    }

    Picture shoot(const juce::StringArray& extra)
    {
        const auto out = work.getChildFile("shot.png");
        juce::StringArray args { "editor", builtPlugin(GetParam().format).getFullPathName(), "--out",
            out.getFullPathName() };
        args.addArray(extra);
        const auto run = runPlughost(home, args);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        Picture picture;
        EXPECT_TRUE(readPicture(out, picture)) << "no PNG picture: " << run.output;
        return picture;
    }

    juce::File work, home, instruments;
};

TEST_P(EditorShot, ShowsItsPaneAtItsSize)
{
    Picture picture;
    switch (GetParam().pane)
    {
    case Pane::defaultLayout:
    {
        writeDefaultInstrument("Tone");
        expectPlayer(shoot({ "--midi", chords().getFullPathName(), "--seconds", "1.5" }), 593, 242);
        break;
    }
    case Pane::demoLayout:
    {
        juce::ChildProcess make;
        ASSERT_TRUE(make.start(juce::StringArray { LUMO_MAKE_DEMO_PATH, instruments.getFullPathName() }));
        make.readAllProcessOutput();
        ASSERT_TRUE(make.waitForProcessToFinish(60000));
        ASSERT_EQ(make.getExitCode(), 0u);
        expectPlayer(shoot({ "--midi", chords().getFullPathName(), "--seconds", "1.5" }), kDemoWidth, kDemoHeight);
        break;
    }
    case Pane::noInstruments:
    case Pane::failedLoad:
    {
        // Not an instrument file: the load fails as the instance starts.
        if (GetParam().pane == Pane::failedLoad)
        {
            ASSERT_TRUE(instruments.getChildFile("Broken.vyx").replaceWithText("not an instrument"));
        }
        picture = shoot({ "--seconds", "0.5" });
        ASSERT_EQ(picture.width, 600);
        ASSERT_EQ(picture.height, 250);
        // The label's text and the button stand out from the grey.
        EXPECT_GT(picture.distinctColours(), 10);
        EXPECT_LT(picture.largestShare(), 0.99);
        break;
    }
    case Pane::loading:
    {
        writeDefaultInstrument("A Tone");
        writeHeldInstrument("B Held");
        picture = shoot({ "--program", "1", "--seconds", "2.5" });
        ASSERT_EQ(picture.width, 593) << "the loading panel covers the player that was shown";
        ASSERT_EQ(picture.height, 242);
        EXPECT_GT(picture.shareOf(kLoadingColour), 0.5) << "the panel in the coming instrument's colour";
        EXPECT_GT(picture.distinctColours(), 3) << "spinner, hint and progress bar";
        break;
    }
    }
}

std::vector<ShotCase> allCases()
{
    std::vector<ShotCase> cases;
    for (auto format : { PluginFormat::vst3, PluginFormat::vst2 })
        for (auto pane : { Pane::defaultLayout, Pane::demoLayout, Pane::noInstruments, Pane::failedLoad, Pane::loading })
            cases.push_back({ format, pane });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(BothFormats, EditorShot, ::testing::ValuesIn(allCases()));

} // namespace
