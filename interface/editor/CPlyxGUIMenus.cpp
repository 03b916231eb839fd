// The editor's menus, file choosers and about box. Each is shown through the
// processor's dialogs and returns at once; the answer comes later on the
// message thread and is applied only while this editor lives, to what it
// referred to when it was shown.
#include "editor/CPlyxGUI.h"

#include "CPlyx.h"
#include "editor/CPlayerMenus.h"
#include "layout/CLayoutDocument.h"

namespace
{

const char* const kLoadInstrumentKey = "load instrument";

int controlCodeOf(const juce::Component* component)
{
    return component != nullptr ? static_cast<int>(component->getProperties()["2"]) : 0;
}

// The folder that holds the plug-in file (File() when it is not known).
juce::File pluginFolder()
{
    const juce::String pluginFile = CPlyx::getPluginFilePath();
    return juce::File::isAbsolutePath(pluginFile) ? juce::File(pluginFile).getParentDirectory() : juce::File();
}

} // namespace

void CPlyxGUI::mouseDown(const juce::MouseEvent& event)
{
    switch (controlCodeOf(event.eventComponent))
    {
    case 1:
        showInstrumentMenu();
        break;
    case 2:
        showGroupMenu();
        break;
    default:
        break;
    }
}

void CPlyxGUI::mouseDoubleClick(const juce::MouseEvent& event)
{
    if (controlCodeOf(event.eventComponent) == 1)
        showOpenInstrumentChooser();
}

void CPlyxGUI::showInstrumentMenu()
{
    auto dialogs = plugin.getDialogs();
    if (dialogs == nullptr)
        return;
    juce::StringArray paths, names;
    for (const auto& file : plugin.getInstrumentList())
    {
        paths.add(file.getFullPathName());
        names.add(plugin.getInstrumentDisplayName(paths.strings.getLast()));
    }
    const auto menu = CPlayerMenus::buildInstrumentMenu(
        paths, names, plugin.getLoadedInstrumentPath(), juce::File::getSeparatorChar());

    dialogs->showMenu(menu, this,
        [editor = juce::Component::SafePointer<CPlyxGUI>(this), paths](int result)
        {
            if (editor == nullptr || result <= 0 || result > paths.size())
                return;
            // The position chosen, as long as the list still holds that file there.
            const int index = result - 1;
            const auto list = editor->plugin.getInstrumentList();
            if (index >= list.size() || list[index].getFullPathName() != paths[index])
                return;
            editor->plugin.loadInstrument(index, juce::String(), {}, false);
        });
}

void CPlyxGUI::showGroupMenu()
{
    auto dialogs = plugin.getDialogs();
    if (dialogs == nullptr || plugin.isLoadingInstrument() || plugin.hasLoaderWork())
        return;
    MInstrument& engine = plugin.getEngine();
    juce::StringArray names;
    int current = -1;
    {
        // A load rebuilds the groups: their names are read only while no load
        // holds them, never waiting. During one the menu does not open; the
        // person asks again once the instrument is there.
        const MStructureTryLock structure(engine);
        if (!structure)
            return;
        for (int32_t i = 0; i < engine.getGroupCount(); ++i)
            names.add(layout_document::latin1ToString(engine.getGroup(i)->name));
        current = engine.getCurrentGroupIndex();
    }
    const auto menu = CPlayerMenus::buildGroupMenu(names, current);

    dialogs->showMenu(menu, this,
        [editor = juce::Component::SafePointer<CPlyxGUI>(this), generation = panelGeneration,
            count = names.size()](int result)
        {
            // Groups of a panel that has been rebuilt since are not this panel's.
            if (editor == nullptr || editor->panelGeneration != generation || result <= 0 || result > count)
                return;
            if (editor->plugin.isLoadingInstrument() || editor->plugin.hasLoaderWork())
                return;
            // Checks the group count again under the structure.
            editor->selectGroup(result - 1);
        });
}

void CPlyxGUI::showLoadInstrumentChooser()
{
    chooseInstrumentFile("Load Instrument", pluginFolder(), false);
}

void CPlyxGUI::showOpenInstrumentChooser()
{
    auto settings = plugin.getSettingsFile();
    const juce::String stored = settings != nullptr ? settings->getValue(kLoadInstrumentKey, {}) : juce::String();
    const bool useStored = stored.isNotEmpty() && juce::File::isAbsolutePath(stored);
    chooseInstrumentFile("Open Instrument", useStored ? juce::File(stored) : pluginFolder(), true);
}

void CPlyxGUI::chooseInstrumentFile(const juce::String& title, const juce::File& start, bool rememberFolder)
{
    auto dialogs = plugin.getDialogs();
    if (dialogs == nullptr)
        return;

    CDialogs::FileRequest request;
    request.title = title;
    request.start = start;
    request.patterns = "*.vyx";
    request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    dialogs->chooseFile(request,
        [editor = juce::Component::SafePointer<CPlyxGUI>(this), rememberFolder](const juce::File& chosen)
        {
            if (editor == nullptr || chosen == juce::File())
                return;
            CPlyx& owner = editor->plugin;
            owner.loadInstrument(-1, chosen.getFullPathName(), {}, false);
            if (!rememberFolder)
                return;
            if (auto file = owner.getSettingsFile())
                file->setValue(kLoadInstrumentKey, chosen.getParentDirectory().getFullPathName());
        });
}

void CPlyxGUI::locateInstrumentFolder()
{
    auto dialogs = plugin.getDialogs();
    if (dialogs == nullptr)
        return;

    CDialogs::FileRequest request;
    request.title = "Locate instrument folder";
    request.start = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;

    dialogs->chooseFile(request,
        [editor = juce::Component::SafePointer<CPlyxGUI>(this)](const juce::File& chosen)
        {
            if (editor == nullptr || chosen.getFullPathName().isEmpty() || !chosen.exists())
                return;
            editor->plugin.scanInstrumentFolders(chosen.getFullPathName());
        });
}

void CPlyxGUI::showAboutBox()
{
    plugin.showAboutBox();
}
