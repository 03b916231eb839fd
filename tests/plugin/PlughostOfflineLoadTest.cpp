// A batch renderer makes an instance and renders offline at once, while the
// first instrument still loads: the note on the first frame must play, in
// both formats, exactly as it does once the instrument has had time to load.
#include "FloatWave.h"
#include "InstrumentWriter.h"
#include "MidiFixture.h"
#include "PlughostRun.h"
#include "WaveWriter.h"

#include <gtest/gtest.h>

namespace
{

class PlughostOfflineLoad : public ::testing::TestWithParam<PluginFormat>
{
protected:
    void SetUp() override
    {
        midi = writeOneNote(work.getChildFile("note.mid"), 69);
        ASSERT_TRUE(slowOnly.createDirectory().wasOk());
        ASSERT_TRUE(quickAndSlow.createDirectory().wasOk());
        writeInstrument(slowOnly.getChildFile("Slow.vyx"), 4, 44100 * 60);
        writeInstrument(quickAndSlow.getChildFile("0-Quick.vyx"), 1, 4410);
        writeInstrument(quickAndSlow.getChildFile("1-Slow.vyx"), 4, 44100 * 60);
    }

    void TearDown() override { work.deleteRecursively(); }

    // Held in memory: the whole of each sample is read before the first block
    // can play (tens of milliseconds for 40 MB). One sample sounds on the
    // played key, the others lie beside it.
    static void writeInstrument(const juce::File& file, int samples, int frames)
    {
        fixtures::FixtureInstrument fi;
        fi.name = file.getFileNameWithoutExtension().toStdString();
        fi.settings.streamFromDisk = 0;
        fixtures::WaveDescription sine;
        sine.channels = 2;
        sine.samples = fixtures::sineSamples16(440.0, 44100, frames, 2);
        for (int i = 0; i < samples; ++i)
        {
            const std::string name = fi.name + std::to_string(i) + ".wav";
            ASSERT_TRUE(fixtures::writeWave(file.getSiblingFile(name).getFullPathName().toStdString(), sine));
            const int key = i == 0 ? 69 : 20 + i;
            auto group = fixtures::singleZoneGroup("G" + std::to_string(i), name, key, true);
            group.zones[0].settings = fixtures::zoneSettings(key, key, key);
            fi.groups.push_back(group);
        }
        ASSERT_TRUE(fixtures::writeInstrument(file.getFullPathName().toStdString(), fi));
    }

    FloatWave render(const juce::File& instrumentFolder, const juce::String& name, juce::StringArray extra) const
    {
        EXPECT_TRUE(storeInstrumentFolder(home, instrumentFolder));
        extra.addArray({ "--tail", "0.2" });
        return renderThroughPlughost(GetParam(), home, midi, work.getChildFile(name + ".wav"), extra);
    }

    static void expectTheFirstNote(const FloatWave& wave, const FloatWave& settled)
    {
        float firstTenth = 0.0f;
        for (juce::int64 f = 0; f < std::min<juce::int64>(wave.frames, wave.sampleRate / 10); ++f)
            firstTenth = std::max(firstTenth, std::abs(wave.at(f, 0)));
        EXPECT_GT(firstTenth, 0.05f) << "the note on frame 0";
        EXPECT_EQ(firstDifference(wave, settled), -1);
    }

    const PlughostWork folders = makePlughostWork("lumo-plughost-offline-load-");
    const juce::File work = folders.work, home = folders.home;
    const juce::File slowOnly = work.getChildFile("slow-only"), quickAndSlow = work.getChildFile("quick-and-slow");
    juce::File midi;
};

TEST_P(PlughostOfflineLoad, ARenderStartedWhileTheFirstInstrumentLoadsPlaysItsFirstNote)
{
    const FloatWave settled = render(slowOnly, "settled", { "--settle", "2" });
    ASSERT_GT(settled.peak(0), 0.05f);
    expectTheFirstNote(render(slowOnly, "at-once", { "--settle", "0" }), settled);
}

// As a batch renderer that restores a project before each render: the state
// names another instrument than the one the instance made first.
TEST_P(PlughostOfflineLoad, ARenderStartedRightAfterARestoreThatLoadsPlaysItsFirstNote)
{
    const auto state = work.getChildFile("slow.state");
    const FloatWave settled
        = render(quickAndSlow, "settled", { "--settle", "2", "--program", "1", "--state-out", state.getFullPathName() });
    ASSERT_GT(settled.peak(0), 0.05f);
    ASSERT_TRUE(state.existsAsFile());
    expectTheFirstNote(render(quickAndSlow, "at-once", { "--settle", "0", "--state-in", state.getFullPathName() }),
        settled);
}

INSTANTIATE_TEST_SUITE_P(BuiltPlugins, PlughostOfflineLoad, ::testing::Values(PluginFormat::vst3, PluginFormat::vst2),
    [](const auto& info) { return formatName(info.param); });

} // namespace
