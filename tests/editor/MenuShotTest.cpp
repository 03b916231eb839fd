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
        work = juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getChildFile("lumo-menu-test-" + juce::Uuid().toDashedString());
        home = work.getChildFile("home");
        instruments = work.getChildFile("instruments");
        ASSERT_TRUE(home.createDirectory().wasOk());
        juce::XmlElement root("PROPERTIES");
        auto* value = root.createNewChildElement("VALUE");
        value->setAttribute("name", "Zyq:Lumo62.instruments");
        value->setAttribute("val", instruments.getFullPathName());
        const auto settings = home.getChildFile(".config/Brisolt Sampler Player/pluginsettings.xml");
        ASSERT_TRUE(settings.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE(root.writeTo(settings));
        // Two folders: the menu has a sub-menu for each.
        for (const char* file : { "Keys.instruments/Alpha.vyx", "Keys.instruments/Beta.vyx", "Pads/Gamma.vyx" })
        {
            fixtures::FixtureInstrument fi;
            fi.name = juce::File(instruments.getChildFile(file)).getFileNameWithoutExtension().toStdString();
            fi.layout = std::string(
                reinterpret_cast<const char*>(lumo_res::DefaultLayout_xml), lumo_res::DefaultLayout_xml_size);
            fi.groups.push_back({ "Tone", fixtures::defaultGroupSettings(), {} });
            const auto target = instruments.getChildFile(file);
            ASSERT_TRUE(target.getParentDirectory().createDirectory().wasOk());
            ASSERT_TRUE(fixtures::writeInstrument(target.getFullPathName().toStdString(), fi));
        }
    }

    void TearDown() override { work.deleteRecursively(); }

    Picture shoot(const juce::String& name, const juce::StringArray& extra)
    {
        const auto out = work.getChildFile(name + ".png");
        juce::StringArray args { "editor", builtPlugin(GetParam()).getFullPathName(), "--out",
            out.getFullPathName(), "--capture", "screen", "--seconds", "2.5", "--click-at", "1.2" };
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

INSTANTIATE_TEST_SUITE_P(BothFormats, MenuShot, ::testing::Values(PluginFormat::vst3, PluginFormat::vst2),
    [](const auto& info) { return std::string(formatName(info.param)); });

} // namespace
