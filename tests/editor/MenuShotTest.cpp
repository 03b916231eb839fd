// The instrument menu of the built VST3 and VST2, opened by a click on the
// instrument-name label of the default layout through plughost editor on an Xvfb display, pictured with
// the whole screen. Each must show something where the editor alone shows
// the player.
#include "InstrumentWriter.h"
#include "PlughostRun.h"
#include "ShotPicture.h"
#include "lumo_res.h"

#include <gtest/gtest.h>

#include <set>

namespace
{

struct Area
{
    int x, y, w, h;
};

// Share of the pixels of the area that differ between two screens.
double changedShare(const Picture& a, const Picture& b, Area area)
{
    int changed = 0;
    for (int y = area.y; y < area.y + area.h; ++y)
        for (int x = area.x; x < area.x + area.w; ++x)
            changed += (a.at(x, y) | 0xff000000u) != (b.at(x, y) | 0xff000000u) ? 1 : 0;
    return static_cast<double>(changed) / static_cast<double>(area.w * area.h);
}

int distinctColours(const Picture& s, Area area)
{
    std::set<juce::uint32> colours;
    for (int y = area.y; y < area.y + area.h; ++y)
        for (int x = area.x; x < area.x + area.w; ++x)
            colours.insert(s.at(x, y));
    return static_cast<int>(colours.size());
}

// The default layout's instrument-name label (code 1) lies at 173,62 (286 x 21).
constexpr int kLabelX = 200;
constexpr int kLabelY = 70;

class MenuShot : public ::testing::TestWithParam<PluginFormat>
{
protected:
    void SetUp() override
    {
        const auto made = makePlughostWork("lumo-menu-test-");
        work = made.work;
        home = made.home;
        instruments = made.instruments;
        ASSERT_TRUE(storeInstrumentFolder(home, instruments));
    }

    void writeInstrument(const char* file, const std::string& layout) const
    {
        fixtures::FixtureInstrument fi;
        fi.name = instruments.getChildFile(file).getFileNameWithoutExtension().toStdString();
        fi.layout = layout;
        fi.groups.push_back({ "Tone", fixtures::defaultGroupSettings(), {} });
        const auto target = instruments.getChildFile(file);
        ASSERT_TRUE(target.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE(fixtures::writeInstrument(target.getFullPathName().toStdString(), fi));
    }

    void TearDown() override { work.deleteRecursively(); }

    Picture shoot(const juce::String& name, const juce::StringArray& extra, const char* capture = "screen")
    {
        const auto out = work.getChildFile(name + ".png");
        juce::StringArray args { "editor", builtPlugin(GetParam()).getFullPathName(), "--out",
            out.getFullPathName(), "--capture", capture, "--seconds", "2.5", "--act-at", "1.2" };
        args.addArray(extra);
        const auto run = runPlughost(home, args);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        Picture screen;
        EXPECT_TRUE(readPicture(out, screen)) << "no PNG picture: " << run.output;
        // Kept for a person to look at.
        out.copyFileTo(juce::File::getSpecialLocation(juce::File::tempDirectory)
                           .getChildFile("lumo-" + name + "-" + juce::String(formatName(GetParam())) + ".png"));
        return screen;
    }

    juce::File work, home, instruments;
};

TEST_P(MenuShot, InstrumentMenuOpensAtTheClick)
{
    // Two folders: the menu has a sub-menu for each.
    const std::string layout(reinterpret_cast<const char*>(lumo_res::DefaultLayout_xml), lumo_res::DefaultLayout_xml_size);
    for (const char* file : { "Keys.instruments/Alpha.vyx", "Keys.instruments/Beta.vyx", "Pads/Gamma.vyx" })
        writeInstrument(file, layout);
    const juce::String at = juce::String(kLabelX) + "," + juce::String(kLabelY);
    const auto plain = shoot("editor", {});
    const auto menu = shoot("instrument-menu", { "--click", at });
    for (const auto* s : { &plain, &menu })
        ASSERT_GT(s->width, 800);

    // The editor alone: the player at the top left, the screen black elsewhere.
    const Area player { 0, 0, 593, 242 };
    EXPECT_GT(distinctColours(plain, player), 20);
    EXPECT_EQ(plain.at(900, 600) | 0xff000000u, 0xff000000u);

    // The menu opens at the click: its two folder items below and right of it.
    const Area below { kLabelX + 4, kLabelY + 4, 60, 36 };
    EXPECT_GT(changedShare(plain, menu, below), 0.3) << "no menu at the click";
    EXPECT_GT(distinctColours(menu, below), 3) << "the menu's items are written";
}

// Two combo boxes in the plug-in's drawing: one with an opaque button colour,
// one with a transparent one (no button, only the arrows); then the first one's
// list open.
constexpr juce::uint32 kComboBackground = 0xff1b2028;
constexpr juce::uint32 kComboButton = 0xff3060c0;
const char* const kComboLayout = R"(<player width="400" height="160">
  <combo x="20" y="20" width="160" height="26" 2="101" 16779876="ffffffff" 16780132="ff1b2028" 16780388="ff58b4d8" 16780644="ff3060c0" 16780900="ffffffff"/>
  <combo x="220" y="20" width="160" height="26" 2="101" 16779876="ffffffff" 16780132="ff1b2028" 16780388="ff58b4d8" 16780644="00000000" 16780900="ffffffff"/>
</player>)";

TEST_P(MenuShot, ComboBoxesInTheirStates)
{
    writeInstrument("Combos.vyx", kComboLayout);
    const auto boxes = shoot("combos", {}, "window");
    ASSERT_EQ(boxes.width, 400);
    ASSERT_EQ(boxes.height, 160);
    // Inside each box (left of its button): the background colour.
    EXPECT_EQ(boxes.at(60, 33) | 0xff000000u, kComboBackground);
    EXPECT_EQ(boxes.at(260, 33) | 0xff000000u, kComboBackground);
    // The button (x 158..178 of the first box): a lozenge in the button colour,
    // bluish; the second box shows its background there.
    const auto button = boxes.at(161, 33);
    EXPECT_NE(button | 0xff000000u, kComboBackground);
    EXPECT_GT(button & 0xffu, (button >> 16) & 0xffu) << "blue over red in the first button";
    EXPECT_EQ(boxes.at(361, 33) | 0xff000000u, kComboBackground) << "a transparent button shows no button";
    // The white arrows of both.
    EXPECT_EQ(boxes.at(168, 29) | 0xff000000u, 0xffffffffu);
    EXPECT_EQ(boxes.at(368, 29) | 0xff000000u, 0xffffffffu);

    const auto open = shoot("combo-open", { "--click", "60,33" });
    const auto closed = shoot("combo-closed", {});
    EXPECT_GT(changedShare(closed, open, { 20, 48, 150, 60 }), 0.3) << "the list opens below the box";
}

INSTANTIATE_TEST_SUITE_P(BothFormats, MenuShot, ::testing::Values(PluginFormat::vst3, PluginFormat::vst2),
    [](const auto& info) { return std::string(formatName(info.param)); });

} // namespace
