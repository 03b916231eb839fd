// Instrument folders, the instrument list and the host programs.
#include "CPlyx.h"

#include "CFolderList.h"
#include "CUtf8.h"
#include "PlatformDirectory.h"

#include <algorithm>

namespace
{

bool isInstrumentFile(const std::string& name)
{
    return name.size() > 4 && juce::String(name.substr(name.size() - 4)).equalsIgnoreCase(".vyx");
}

} // namespace

void CPlyx::scanInstrumentFolders(juce::String folders, bool rememberFolders)
{
    // Build the new list without holding anything; program queries on other
    // threads keep seeing the old one until it is swapped in.
    juce::StringArray paths;
    for (const std::string& folder : CFolderList::split(toStdString(folders)))
    {
        plat::walkFiles(folder,
            [&](const std::string& path, const std::string& name)
            {
                if (isInstrumentFile(name))
                    paths.add(juce::String::fromUTF8(path.data(), static_cast<int>(path.size())));
                return true;
            });
    }
    // Natural order of the upper-cased full paths ("Piano 2" before "Piano 10").
    std::vector<std::pair<juce::String, juce::String>> keyed;
    keyed.reserve(static_cast<size_t>(paths.size()));
    for (const auto& p : paths)
        keyed.emplace_back(p.toUpperCase(), p);
    std::stable_sort(
        keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first.compareNatural(b.first) < 0; });

    juce::Array<juce::File> list;
    juce::HashMap<juce::String, juce::String> names;
    for (const auto& [key, path] : keyed)
    {
        const juce::File file(path);
        list.add(file);
        std::string name;
        MInstrument::readFileInfo(toStdString(path), name, false);
        // The name becomes the host's program name: any bytes may stand in the file.
        name = CUtf8::showable(name);
        // Keyed by the file's own spelling of the path, which is what lookups use
        // (on Windows it turns the walk's '/' into '\').
        names.set(file.getFullPathName(), juce::String::fromUTF8(name.data(), static_cast<int>(name.size())));
    }

    {
        const juce::ScopedLock guard(dataLock);
        instrumentList.swapWith(list);
        instrumentNames.swapWith(names);
        instrumentFolders = folders;
        // The loaded instrument keeps its place in the new list, so that the
        // previous and next instrument still follow from it.
        loadedInstrumentIndex = -1;
        if (engineHoldsLoaded && loadedInstrumentPath.isNotEmpty())
            for (int i = 0; i < instrumentList.size(); ++i)
                if (instrumentList.getReference(i).getFullPathName() == loadedInstrumentPath)
                {
                    loadedInstrumentIndex = i;
                    break;
                }
    }

    if (keyed.empty())
        return;
    loadInstrument(0, {}, {}, false);
    if (rememberFolders && settingsFile != nullptr)
    {
        settingsFile->setValue(getFolderKey(), folders);
        settingsFile->save();
    }
}

juce::String CPlyx::getInstrumentFolders() const
{
    const juce::ScopedLock guard(dataLock);
    return instrumentFolders;
}

juce::Array<juce::File> CPlyx::getInstrumentList() const
{
    const juce::ScopedLock guard(dataLock);
    return instrumentList;
}

juce::String CPlyx::getInstrumentDisplayName(const juce::String& fullPath) const
{
    const juce::ScopedLock guard(dataLock);
    return instrumentNames[fullPath];
}

int CPlyx::getLoadedInstrumentIndex() const
{
    const juce::ScopedLock guard(dataLock);
    return loadedInstrumentIndex;
}

juce::String CPlyx::getLoadedInstrumentPath() const
{
    const juce::ScopedLock guard(dataLock);
    return loadedInstrumentPath;
}

juce::String CPlyx::getRequestedInstrumentPath() const
{
    const juce::ScopedLock guard(dataLock);
    return requestedInstrumentPath;
}

juce::String CPlyx::getFailedInstrumentPath() const
{
    const juce::ScopedLock guard(dataLock);
    return failedInstrumentPath;
}

juce::String CPlyx::getLoadFailureMessage() const
{
    const juce::ScopedLock guard(dataLock);
    return loadFailureMessage;
}

int CPlyx::getNumPrograms()
{
    const juce::ScopedLock guard(dataLock);
    return instrumentList.size();
}

// While a load runs, the instrument asked for: a host copies this into its
// program display when it restores a project, before the load is done.
int CPlyx::getCurrentProgram()
{
    const juce::ScopedLock guard(dataLock);
    const juce::String& current
        = isLoading.load() && requestedInstrumentPath.isNotEmpty() ? requestedInstrumentPath : loadedInstrumentPath;
    if (current.isEmpty())
        return 0;
    for (int i = 0; i < instrumentList.size(); ++i)
        if (instrumentList.getReference(i).getFullPathName() == current)
            return i;
    return 0;
}

void CPlyx::setCurrentProgram(int index)
{
    loadInstrument(index, {}, {}, false);
}

const juce::String CPlyx::getProgramName(int index)
{
    const juce::ScopedLock guard(dataLock);
    if (index < 0 || index >= instrumentList.size())
        return {};
    return instrumentNames[instrumentList.getReference(index).getFullPathName()];
}

void CPlyx::changeProgramName(int, const juce::String&) { }
