// The plug-in's own dialogs beside the editor of the built VST3 and VST2 as a
// host opens it (plughost editor on an Xvfb display): the host must get its
// editor back at once, with each dialog in a window beside it that never holds
// the host's message loop, and shown once.
// - A layout the player refuses: the editor at the default size, one message
//   box with the refusal.
// - The folder question for a missing sample, open when the editor opens.
#include "InstrumentWriter.h"
#include "PlughostRun.h"
#include "ShotPicture.h"

#include <gtest/gtest.h>

namespace
{

// Far above a run that works (about 3 s); a host hung on a modal box never ends.
constexpr int kDeadlineMs = 60000;

struct RefusedCase
{
    PluginFormat format;
    const char* name;
    const char* layout;
    const char* boxTitle;
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << formatName(c.format) << "_" << c.name;
}

juce::StringArray otherWindows(const juce::String& output)
{
    juce::StringArray titles;
    for (const auto& line : juce::StringArray::fromLines(output))
        if (line.startsWith("other window: "))
            titles.add(line.fromFirstOccurrenceOf("other window: ", false, false));
    return titles;
}

// A home whose instrument folder is a fresh one of the test's own.
template<typename Param> class DialogsTest : public ::testing::TestWithParam<Param>
{
protected:
    void SetUp() override
    {
        w = makePlughostWork("lumo-editor-dialogs-");
        ASSERT_TRUE(storeInstrumentFolder(w.home, w.instruments));
    }
    void TearDown() override { w.work.deleteRecursively(); }

    PlughostWork w;
};

using RefusedLayout = DialogsTest<RefusedCase>;

TEST_P(RefusedLayout, TheEditorOpensAtOnceWithOneBoxBesideIt)
{
    fixtures::FixtureInstrument fi;
    fi.name = "Refused";
    fi.layout = GetParam().layout;
    fi.groups.push_back({ "Group", fixtures::defaultGroupSettings(), {} });
    ASSERT_TRUE(fixtures::writeInstrument(
        w.instruments.getChildFile("Refused.vyx").getFullPathName().toStdString(), fi));

    const auto out = w.work.getChildFile("shot.png");
    const auto run = runPlughostWithin(w.home,
        { "editor", builtPlugin(GetParam().format).getFullPathName(), "--out", out.getFullPathName(), "--seconds",
            "1.5" },
        kDeadlineMs);
    ASSERT_FALSE(run.timedOut) << "the host hung:\n" << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;

    Picture picture;
    ASSERT_TRUE(readPicture(out, picture)) << run.output;
    EXPECT_EQ(picture.width, 600);
    EXPECT_EQ(picture.height, 250);
    // The built-in background, stretched over the panel.
    EXPECT_GT(picture.distinctColours(), 50);

    EXPECT_EQ(otherWindows(run.output), juce::StringArray { GetParam().boxTitle })
        << "one box with the refusal, and nothing else:\n"
        << run.output;
}

std::vector<RefusedCase> allCases()
{
    const RefusedCase layouts[] = {
        { PluginFormat::vst3, "Empty", "", "Layout XML Format Error" },
        { PluginFormat::vst3, "OtherRoot", "<panel width=\"300\" height=\"100\"/>", "Brisolt Sampler Player" },
        { PluginFormat::vst3, "Doctype", "<!DOCTYPE player><player width=\"300\" height=\"100\"/>",
            "Layout XML Format Error" },
    };
    std::vector<RefusedCase> cases;
    for (auto format : { PluginFormat::vst3, PluginFormat::vst2 })
        for (auto c : layouts)
        {
            c.format = format;
            cases.push_back(c);
        }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(BothFormats, RefusedLayout, ::testing::ValuesIn(allCases()));

using FolderQuestion = DialogsTest<PluginFormat>;

// The VST2 form ends the question as it builds the editor; it is asked again.
TEST_P(FolderQuestion, TheEditorOpensWhileTheQuestionIsOpen)
{
    // The only instrument, loaded as the instance starts, misses its sample.
    fixtures::FixtureInstrument fi;
    fi.name = "Held";
    fi.layout = "<player width=\"320\" height=\"180\"/>";
    fixtures::FixtureGroup g { "Group", fixtures::defaultGroupSettings(), {} };
    fixtures::FixtureZone z;
    z.sampleName = "nowhere/missing.wav";
    z.settings = fixtures::zoneSettings(0, 127, 60);
    g.zones.push_back(z);
    fi.groups.push_back(g);
    ASSERT_TRUE(
        fixtures::writeInstrument(w.instruments.getChildFile("Held.vyx").getFullPathName().toStdString(), fi));

    const auto out = w.work.getChildFile("shot.png");
    const auto run = runPlughostWithin(w.home,
        { "editor", builtPlugin(GetParam()).getFullPathName(), "--out", out.getFullPathName(), "--seconds", "1.5" },
        kDeadlineMs);
    ASSERT_FALSE(run.timedOut) << "the host hung:\n" << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_FALSE(run.output.contains("kept a dialog open")) << run.output;
    Picture picture;
    ASSERT_TRUE(readPicture(out, picture)) << run.output;
    // Still loading: the editor's default size under the loading panel.
    EXPECT_EQ(picture.width, 600);
    EXPECT_EQ(picture.height, 250);
    EXPECT_EQ(otherWindows(run.output), juce::StringArray { "Locate Sample Folder for missing.wav" }) << run.output;
}

INSTANTIATE_TEST_SUITE_P(BothFormats, FolderQuestion, ::testing::Values(PluginFormat::vst3, PluginFormat::vst2));

} // namespace
