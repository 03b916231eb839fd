// The instrument and group menus as built from the lists: folder keys and
// titles, flat or one sub-menu per folder, ids by list position, ticks.
#include "CPlayerMenus.h"

#include <gtest/gtest.h>

namespace
{

// One entry of a menu as the tests see it, copied out of the JUCE item so that whole sections can
// be compared field by field after the menu is gone.
struct Item
{
    int id;
    juce::String text;
    bool ticked;
    bool enabled;
};

// The items under one sub-menu, or a run of top-level items when the title is empty.
struct Section
{
    juce::String title; // "" for the items of a flat menu
    std::vector<Item> items;
};

// Flattens a menu one level deep. Each sub-menu becomes a titled section, and top-level items that
// follow one another share one untitled section. So a top-level item, then a sub-menu, then
// another item give three sections titled "", the folder title and "". Sub-menus inside a sub-menu
// are recorded as plain items and not walked.
std::vector<Section> sectionsOf(const juce::PopupMenu& menu)
{
    std::vector<Section> sections;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
        {
            Section section { item.text, {} };
            // Every folder sub-menu is expected to be enabled.
            EXPECT_TRUE(item.isEnabled);
            for (juce::PopupMenu::MenuItemIterator sub(*item.subMenu); sub.next();)
            {
                const auto& s = sub.getItem();
                section.items.push_back({ s.itemID, s.text, s.isTicked, s.isEnabled });
            }
            sections.push_back(section);
        }
        else
        {
            // A run of plain items after a sub-menu opens a fresh untitled section instead of
            // joining the titled one.
            if (sections.empty() || sections.back().title.isNotEmpty())
                sections.push_back({});
            sections.back().items.push_back({ item.itemID, item.text, item.isTicked, item.isEnabled });
        }
    }
    return sections;
}

// A key is the path up to its last separator, or the whole path when there is none. A title is the
// key's last component with only its final extension dropped: "a.b.c" gives "a.b", ".hidden" keeps
// its leading dot, and a root key gives an empty title.
TEST(PlayerMenus, FolderKeysAndTitles)
{
    struct Case
    {
        const char* path;
        juce::juce_wchar separator;
        const char* key;
        const char* title;
    };
    const Case cases[] = {
        { "D:\\Sounds\\Strings.instruments\\Violin.vyx", '\\', "D:\\Sounds\\Strings.instruments", "Strings" },
        { "D:\\Sounds\\Pianos\\Grand.vyx", '\\', "D:\\Sounds\\Pianos", "Pianos" },
        { "\\Grand.vyx", '\\', "\\", "" },
        { "Grand.vyx", '\\', "Grand.vyx", "Grand" },
        { "/home/u/Keys.instruments/a.vyx", '/', "/home/u/Keys.instruments", "Keys" },
        { "/home/u/.hidden/a.vyx", '/', "/home/u/.hidden", ".hidden" },
        { "/home/u/a.b.c/a.vyx", '/', "/home/u/a.b.c", "a.b" },
        { "/a.vyx", '/', "/", "" },
        // The other platform's separator is just a character.
        { "/home/u/x\\y/a.vyx", '/', "/home/u/x\\y", "x\\y" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        const auto key = CPlayerMenus::folderKey(c.path, c.separator);
        EXPECT_EQ(key, juce::String(c.key));
        // The title comes from the computed key, not the path, so each row checks the two calls
        // chained.
        EXPECT_EQ(CPlayerMenus::folderTitle(key, c.separator), juce::String(c.title));
    }
}

TEST(PlayerMenus, OneFolderGivesAFlatMenuInListOrder)
{
    const juce::StringArray paths { "/s/K.instruments/a.vyx", "/s/K.instruments/b.vyx", "/s/K.instruments/c.vyx" };
    const juce::StringArray names { "Alpha", "", "Gamma" };
    // paths[1] is the current instrument, so only the second item should carry the tick.
    const auto sections = sectionsOf(CPlayerMenus::buildInstrumentMenu(paths, names, paths[1], '/'));
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].title, "");
    ASSERT_EQ(sections[0].items.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        // Ids are list positions counted from 1.
        EXPECT_EQ(sections[0].items[i].id, i + 1);
        EXPECT_EQ(sections[0].items[i].text, names[i]) << "a file without a display name is listed with an empty text";
        EXPECT_EQ(sections[0].items[i].ticked, i == 1);
        EXPECT_TRUE(sections[0].items[i].enabled);
    }
}

TEST(PlayerMenus, SeveralFoldersGiveSubMenusInFirstSeenOrderWithListPositions)
{
    // Folders interleave in the list: ids are not consecutive within a sub-menu.
    const juce::StringArray paths { "/A/Keys.instruments/a.vyx", "/B/Strings/b.vyx", "/A/Keys.instruments/c.vyx",
        "/B/Strings/d.vyx", "/A/Keys.instruments/e.vyx" };
    const juce::StringArray names { "a", "b", "c", "d", "e" };
    // Keys is seen first, at position 0, so its sub-menu comes first. It holds positions 0, 2 and
    // 4 as ids 1, 3 and 5, and Strings holds ids 2 and 4.
    const auto sections = sectionsOf(CPlayerMenus::buildInstrumentMenu(paths, names, "/B/Strings/d.vyx", '/'));
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].title, "Keys");
    EXPECT_EQ(sections[1].title, "Strings");
    std::vector<int> keys, strings;
    for (const auto& item : sections[0].items)
        keys.push_back(item.id);
    for (const auto& item : sections[1].items)
        strings.push_back(item.id);
    EXPECT_EQ(keys, (std::vector<int> { 1, 3, 5 }));
    EXPECT_EQ(strings, (std::vector<int> { 2, 4 }));
    // d is the second Strings item, id 4, and the only item matching the current path.
    EXPECT_EQ(sections[1].items[1].text, "d");
    EXPECT_TRUE(sections[1].items[1].ticked);
    EXPECT_FALSE(sections[1].items[0].ticked);
}

TEST(PlayerMenus, PathsThatDifferOnlyInCaseKeepTheirOwnPositions)
{
    // The two Piano files share the folder /L and differ only in case. /L/Sub adds a second
    // folder, so the menu splits into sub-menus.
    const juce::StringArray paths { "/L/Piano.vyx", "/L/piano.vyx", "/L/Sub/x.vyx" };
    const juce::StringArray names { "Upper", "Lower", "X" };
    const auto sections = sectionsOf(CPlayerMenus::buildInstrumentMenu(paths, names, "/L/piano.vyx", '/'));
    ASSERT_EQ(sections.size(), 2u);
    ASSERT_EQ(sections[0].items.size(), 2u);
    EXPECT_EQ(sections[0].items[0].id, 1);
    EXPECT_EQ(sections[0].items[1].id, 2);
    EXPECT_FALSE(sections[0].items[0].ticked) << "the tick compares exactly, case included";
    EXPECT_TRUE(sections[0].items[1].ticked);
}

TEST(PlayerMenus, EmptyListGivesAnEmptyMenu)
{
    // With all three inputs empty there are no items and so no sections.
    const auto menu = CPlayerMenus::buildInstrumentMenu({}, {}, {}, '/');
    EXPECT_EQ(menu.getNumItems(), 0);
}

TEST(PlayerMenus, GroupMenuTicksTheCurrentGroup)
{
    // A non-ASCII name must pass through as given.
    const juce::StringArray names { "Soft", juce::String::fromUTF8("F\xc3\xb6rte"), "Release" };
    // -1 stands for no current group; 0 and 2 test the first and the last.
    for (int current : { -1, 0, 2 })
    {
        const auto sections = sectionsOf(CPlayerMenus::buildGroupMenu(names, current));
        ASSERT_EQ(sections.size(), 1u);
        ASSERT_EQ(sections[0].items.size(), 3u);
        int ticks = 0;
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(sections[0].items[i].id, i + 1);
            EXPECT_EQ(sections[0].items[i].text, names[i]);
            EXPECT_EQ(sections[0].items[i].ticked, i == current);
            ticks += sections[0].items[i].ticked ? 1 : 0;
        }
        // Exactly one tick for a valid group, none for -1.
        EXPECT_EQ(ticks, current >= 0 ? 1 : 0);
    }
    EXPECT_EQ(CPlayerMenus::buildGroupMenu({}, -1).getNumItems(), 0);
}

} // namespace
