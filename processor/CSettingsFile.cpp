/*
 * Builds the per-user properties file. options() fixes its name, format and save delay. location()
 * picks its path: a test override folder first, else a folder chosen per platform. acquire() hands
 * every caller one shared object for as long as any caller holds it. The path is read only when
 * acquire creates the object, so overrideFolder affects only objects created after it runs.
 */
#include "CSettingsFile.h"

#include "PlatformModule.h"

#include <mutex>

juce::PropertiesFile::Options CSettingsFile::options()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "pluginsettings";
    o.filenameSuffix = "xml";
    o.folderName = "Brisolt Sampler Player";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = true;
    o.doNotSave = false;
    // Changes are written three seconds after they are made, not on every call that sets a value.
    o.millisecondsBeforeSaving = 3000;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = nullptr;
    return o;
}

namespace
{
std::mutex overrideLock;
juce::File folderOverride;
} // namespace

void CSettingsFile::overrideFolder(const juce::File& folder)
{
    const std::lock_guard<std::mutex> guard(overrideLock);
    folderOverride = folder;
}

juce::File CSettingsFile::location()
{
    const auto o = options();
    const juce::String fileName = o.applicationName + "." + o.filenameSuffix;
    {
        const std::lock_guard<std::mutex> guard(overrideLock);
        // An empty juce::File, the default value, means there is no override. Otherwise the file
        // goes into the same sub-folder name, placed under the override folder.
        if (folderOverride != juce::File())
            return folderOverride.getChildFile(o.folderName).getChildFile(fileName);
    }
#if JUCE_LINUX || JUCE_BSD || JUCE_WINDOWS
    // JUCE itself would use ~/<folder name> on Linux; settings belong in the XDG
    // folder there, and in the roaming application-data folder on Windows.
    return juce::File(juce::String::fromUTF8(plat::userApplicationDataFolder().c_str()))
        .getChildFile(o.folderName)
        .getChildFile(fileName);
#else
    return o.getDefaultFile();
#endif
}

std::shared_ptr<juce::PropertiesFile> CSettingsFile::acquire()
{
    static std::mutex lock;
    // The object is held weakly. When the last holder lets go, it is destroyed, and the next call
    // creates a new object and reads the file again from location().
    static std::weak_ptr<juce::PropertiesFile> shared;
    const std::lock_guard<std::mutex> guard(lock);
    if (auto existing = shared.lock())
        return existing;
    auto created = std::make_shared<juce::PropertiesFile>(location(), options());
    shared = created;
    return created;
}
