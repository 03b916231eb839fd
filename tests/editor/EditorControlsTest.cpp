// A person's mouse on the editor of the built VST3 and VST2, through plughost
// editor on an Xvfb display: a click on the "next instrument" button, a turn
// of the volume knob and a double click on it change what the host then saves.
#include "InstrumentWriter.h"
#include "PlughostRun.h"
#include "WaveWriter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// A "next instrument" button and a volume knob, at places the test clicks.
const char* const kLayout = R"(<player width="300" height="120" 1="ff303840">
  <button x="10" y="10" width="80" height="30" 2="5" 8="Next"/>
  <knob x="150" y="10" width="60" height="60" 2="2"/>
  <label x="10" y="80" width="200" height="24" 2="1"/>
</player>)";

struct SavedState
{
    std::string path;
    float volume = 0.0f;
};

// The plug-in's state block: the instrument path, a 0 byte, then the settings
// block, whose volume (dB) lies at byte 48.
bool readState(const juce::File& file, SavedState& state)
{
    juce::MemoryBlock block;
    if (!file.loadFileAsData(block))
        return false;
    const auto* bytes = static_cast<const char*>(block.getData());
    const auto* end = static_cast<const char*>(std::memchr(bytes, 0, block.getSize()));
    if (end == nullptr || static_cast<size_t>(end - bytes) + 1 + 52 > block.getSize())
        return false;
    state.path.assign(bytes, end);
    std::memcpy(&state.volume, end + 1 + 48, sizeof(float));
    return true;
}

class EditorControls : public ::testing::TestWithParam<PluginFormat>
{
protected:
    void SetUp() override
    {
        w = makePlughostWork("lumo-editor-controls-");
        ASSERT_TRUE(storeInstrumentFolder(w.home, w.instruments));
        fixtures::WaveDescription sine;
        sine.samples = fixtures::sineSamples16(440.0, 44100, 4410, 1, 0.5);
        ASSERT_TRUE(fixtures::writeWave(w.instruments.getChildFile("a4.wav").getFullPathName().toStdString(), sine));
        for (const char* name : { "A First", "B Second" })
        {
            fixtures::FixtureInstrument fi;
            fi.name = name;
            fi.layout = kLayout;
            fi.groups.push_back(fixtures::singleZoneGroup("Tone", "a4.wav", 69, true));
            ASSERT_TRUE(fixtures::writeInstrument(
                w.instruments.getChildFile(juce::String(name) + ".vyx").getFullPathName().toStdString(), fi));
        }
    }

    void TearDown() override { w.work.deleteRecursively(); }

    SavedState runWith(const juce::StringArray& input)
    {
        const auto shot = w.work.getChildFile("shot.png");
        const auto state = w.work.getChildFile("out.state");
        juce::StringArray args { "editor", builtPlugin(GetParam()).getFullPathName(), "--out", shot.getFullPathName(),
            "--seconds", "3", "--act-at", "1", "--state-out", state.getFullPathName() };
        args.addArray(input);
        const auto run = runPlughost(w.home, args);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_GT(shot.getSize(), 100) << "a picture of the editor";
        SavedState saved;
        EXPECT_TRUE(readState(state, saved)) << run.output;
        return saved;
    }

    PlughostWork w;
};

TEST_P(EditorControls, WithoutInputTheFirstInstrumentIsSavedAsLoaded)
{
    const auto saved = runWith({});
    EXPECT_TRUE(juce::String(saved.path).endsWith("A First.vyx")) << saved.path;
    EXPECT_EQ(saved.volume, 0.0f);
}

TEST_P(EditorControls, AClickOnNextInstrumentLoadsTheNextOne)
{
    const auto saved = runWith({ "--click", "50,25" });
    EXPECT_TRUE(juce::String(saved.path).endsWith("B Second.vyx")) << saved.path;
}

TEST_P(EditorControls, TurningTheVolumeKnobUpRaisesTheVolume)
{
    const auto saved = runWith({ "--drag", "180,40,0,-120" });
    EXPECT_TRUE(juce::String(saved.path).endsWith("A First.vyx")) << saved.path;
    EXPECT_GT(saved.volume, 1.0f) << "dragged up from 0 dB";
    EXPECT_LE(saved.volume, 6.0f);
}

TEST_P(EditorControls, ADoubleClickAfterTheTurnPutsTheVolumeKnobBackToItsDefault)
{
    // The actions come in the order given: the drag raises, the double click resets.
    const auto saved = runWith({ "--drag", "180,40,0,-120", "--double-click", "180,40" });
    EXPECT_TRUE(juce::String(saved.path).endsWith("A First.vyx")) << saved.path;
    EXPECT_NEAR(saved.volume, 0.0f, 0.01f) << "back to 0 dB";
}

INSTANTIATE_TEST_SUITE_P(BothFormats, EditorControls, ::testing::Values(PluginFormat::vst3, PluginFormat::vst2));

} // namespace
