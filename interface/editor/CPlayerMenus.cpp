/*
 * Builds the player's popup menus. Instrument paths are grouped by folder, in the order each
 * folder first appears; one folder gives a flat menu, several give one sub-menu per folder.
 */
#include "editor/CPlayerMenus.h"

#include <map>

juce::String CPlayerMenus::folderKey(const juce::String& path, juce::juce_wchar separator)
{
    const int last = path.lastIndexOfChar(separator);
    // No separator: the whole path is its own key, so "b.x" is a folder of its own.
    if (last < 0)
        return path;
    // Example: "/b.x" gives "/", while "/a/b.x" gives "/a".
    if (last == 0)
        return juce::String::charToString(separator);
    return path.substring(0, last);
}

juce::String CPlayerMenus::folderTitle(const juce::String& key, juce::juce_wchar separator)
{
    // Example: "/a/pack.d" gives start 3 and dot 7, so the title is "pack". For ".d", dot 0 is not
    // past start 0, so the title stays ".d".
    const int start = key.lastIndexOfChar(separator) + 1;
    const int dot = key.lastIndexOfChar('.');
    return dot > start ? key.substring(start, dot) : key.substring(start);
}

juce::PopupMenu CPlayerMenus::buildInstrumentMenu(const juce::StringArray& paths, const juce::StringArray& names,
    const juce::String& loadedPath, juce::juce_wchar separator)
{
    std::map<juce::String, juce::Array<int>> byFolder;
    // The map sorts its keys, so this list keeps the order in which folders first appear.
    juce::StringArray folderOrder;
    for (int i = 0; i < paths.size(); ++i)
    {
        const auto key = folderKey(paths[i], separator);
        auto found = byFolder.find(key);
        if (found == byFolder.end())
        {
            byFolder[key].add(i);
            folderOrder.add(key);
        }
        else
        {
            found->second.add(i);
        }
    }

    // Every item's id is its own list position + 1: two files whose paths differ
    // only in case are two different items.
    auto addItem = [&](juce::PopupMenu& menu, int position)
    {
        menu.addItem(position + 1, names[position], true, paths[position] == loadedPath);
    };

    juce::PopupMenu menu;
    // An empty list has no folders, so it falls through and returns an empty menu.
    if (folderOrder.size() == 1)
    {
        for (int i = 0; i < paths.size(); ++i)
            addItem(menu, i);
        return menu;
    }
    for (const auto& key : folderOrder)
    {
        juce::PopupMenu folder;
        for (int position : byFolder[key])
            addItem(folder, position);
        menu.addSubMenu(folderTitle(key, separator), folder, true);
    }
    return menu;
}

juce::PopupMenu CPlayerMenus::buildGroupMenu(const juce::StringArray& groupNames, int currentGroup)
{
    juce::PopupMenu menu;
    // Ids start at 1 because 0 means nothing was chosen; a currentGroup of -1 ticks no item.
    for (int i = 0; i < groupNames.size(); ++i)
        menu.addItem(i + 1, groupNames[i], true, i == currentGroup);
    return menu;
}
