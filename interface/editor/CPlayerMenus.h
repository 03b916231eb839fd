#pragma once
// The player's popup menus, built afresh at every showing: the instrument menu
// (flat, or one sub-menu per folder when the instruments lie in several) and
// the group menu. Item ids are list positions + 1; 0 is "nothing chosen".
#include <juce_gui_basics/juce_gui_basics.h>

class CPlayerMenus
{
public:
    // paths: the instrument list in order; names: the display name of each
    // (same order); loadedPath: ticked where it equals an entry exactly.
    static juce::PopupMenu buildInstrumentMenu(const juce::StringArray& paths, const juce::StringArray& names,
        const juce::String& loadedPath, juce::juce_wchar separator);

    // One item per group name, the current group (index, -1 for none) ticked.
    static juce::PopupMenu buildGroupMenu(const juce::StringArray& groupNames, int currentGroup);

    // The folder part of a path: before its last separator, the separator itself
    // when that is the first character, the whole path when there is none.
    static juce::String folderKey(const juce::String& path, juce::juce_wchar separator);
    // A folder's sub-menu title: its last component without the extension (a
    // component that starts with its only dot keeps it).
    static juce::String folderTitle(const juce::String& key, juce::juce_wchar separator);
};
