// The demo instrument's own panel in the built VST3 and VST2, through plughost
// editor on an Xvfb display: its Bell switch switches the bell group on, and its
// meters rest in silence and light and move while the demo's MIDI file plays.
#include "PlughostRun.h"
#include "ShotPicture.h"
#include "player-images/DemoPanel.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

using demo_panel::Box;

// Whether each group is on, from the plug-in's saved state: the instrument's
// path and its 0, the 592-byte settings block, the group count, the current
// group, then 580 bytes per group with the "active" flag at byte 88.
std::vector<int> activeGroups(const juce::File& stateFile)
{
    juce::MemoryBlock block;
    std::vector<int> active;
    if (!stateFile.loadFileAsData(block))
        return active;
    const auto* bytes = static_cast<const char*>(block.getData());
    const auto* end = static_cast<const char*>(std::memchr(bytes, 0, block.getSize()));
    if (end == nullptr)
        return active;
    const size_t groupsAt = static_cast<size_t>(end - bytes) + 1 + 592 + 8;
    int32_t count = 0;
    if (groupsAt > block.getSize())
        return active;
    std::memcpy(&count, bytes + groupsAt - 8, 4);
    for (int32_t g = 0; g < count && groupsAt + static_cast<size_t>(g + 1) * 580 <= block.getSize(); ++g)
    {
        int32_t flag = 0;
        std::memcpy(&flag, bytes + groupsAt + static_cast<size_t>(g) * 580 + 88, 4);
        active.push_back(flag);
    }
    return active;
}

// How many pixels of a box differ between two pictures.
int differingPixels(const Picture& a, const Picture& b, const Box& box)
{
    int n = 0;
    for (int y = box.y; y < box.bottom(); ++y)
        for (int x = box.x; x < box.right(); ++x)
            n += a.at(x, y) != b.at(x, y) ? 1 : 0;
    return n;
}

// Pixels of a box brighter than the dark well behind the bars.
int litPixels(const Picture& p, const Box& box)
{
    int n = 0;
    for (int y = box.y; y < box.bottom(); ++y)
        for (int x = box.x; x < box.right(); ++x)
        {
            const juce::uint32 c = p.at(x, y);
            n += ((c >> 16) & 0xff) > 100 || ((c >> 8) & 0xff) > 100 || (c & 0xff) > 100 ? 1 : 0;
        }
    return n;
}

class DemoPanel : public ::testing::TestWithParam<PluginFormat>
{
protected:
    void SetUp() override
    {
        w = makePlughostWork("lumo-demo-panel-");
        ASSERT_TRUE(storeInstrumentFolder(w.home, w.instruments));
        for (const auto& [tool, target] : { std::pair { LUMO_MAKE_DEMO_PATH, w.instruments.getFullPathName() },
                 std::pair { LUMO_MAKE_DEMO_MIDI_PATH, w.work.getChildFile("Demo.mid").getFullPathName() } })
        {
            juce::ChildProcess make;
            ASSERT_TRUE(make.start(juce::StringArray { tool, target }));
            make.readAllProcessOutput();
            ASSERT_TRUE(make.waitForProcessToFinish(60000));
            ASSERT_EQ(make.getExitCode(), 0u);
        }
    }

    void TearDown() override { w.work.deleteRecursively(); }

    // The editor for a while, with the extra arguments; its picture and saved state.
    Picture shoot(const juce::StringArray& extra, const juce::File& state = {})
    {
        const auto shot = w.work.getChildFile("shot.png");
        juce::StringArray args { "editor", builtPlugin(GetParam()).getFullPathName(), "--out", shot.getFullPathName() };
        if (state != juce::File())
            args.addArray({ "--state-out", state.getFullPathName() });
        args.addArray(extra);
        const auto run = runPlughost(w.home, args);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        Picture picture;
        EXPECT_TRUE(readPicture(shot, picture)) << run.output;
        return picture;
    }

    PlughostWork w;
};

TEST_P(DemoPanel, TheBellSwitchSwitchesTheBellGroupOn)
{
    const auto state = w.work.getChildFile("out.state");
    shoot({ "--seconds", "2" }, state);
    EXPECT_EQ(activeGroups(state), (std::vector<int> { 1, 1, 0 })) << "pad and pluck on, the bell off";

    const Box bell = demo_panel::kBellSwitch;
    const juce::String at = juce::String(bell.x + bell.width / 2) + "," + juce::String(bell.y + bell.height / 2);
    shoot({ "--seconds", "3", "--click", at, "--act-at", "1.5" }, state);
    EXPECT_EQ(activeGroups(state), (std::vector<int> { 1, 1, 1 })) << "the bell switched on";
}

TEST_P(DemoPanel, ItsMetersRestInSilenceAndMoveWhileTheDemoPlays)
{
    // Long enough for a meter, which starts full when the loaded instrument's
    // panel is built, to fall to rest (about 1.6 s) in silence.
    const Picture silent = shoot({ "--seconds", "5" });
    const Picture playing
        = shoot({ "--seconds", "5", "--midi", w.work.getChildFile("Demo.mid").getFullPathName() });
    ASSERT_EQ(silent.width, demo_panel::kWidth);
    ASSERT_EQ(playing.width, demo_panel::kWidth);
    for (const Box& bar : { demo_panel::kMeterLeft, demo_panel::kMeterRight })
    {
        // The demo's peaks lie above -15 dB: half a bar or more lights, well above rest.
        EXPECT_GT(litPixels(playing, bar), litPixels(silent, bar) + bar.width * bar.height / 4) << "a bar lit";
        EXPECT_LT(litPixels(silent, bar), bar.width * bar.height / 4) << "a bar at rest is (nearly) dark";
    }
    const Box vu = demo_panel::kVu;
    EXPECT_GT(differingPixels(silent, playing, vu), vu.width * vu.height / 50) << "the VU needle moved";
}

INSTANTIATE_TEST_SUITE_P(BothFormats, DemoPanel, ::testing::Values(PluginFormat::vst3, PluginFormat::vst2));

} // namespace
