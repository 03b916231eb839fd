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
    o.millisecondsBeforeSaving = 3000;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = nullptr;
    return o;
}

juce::File CSettingsFile::location()
{
#if JUCE_LINUX || JUCE_BSD || JUCE_WINDOWS
    // JUCE itself would use ~/<folder name> on Linux; settings belong in the XDG
    // folder there, and in %APPDATA% on Windows.
    const auto o = options();
    return juce::File(juce::String::fromUTF8(plat::userApplicationDataFolder().c_str()))
        .getChildFile(o.folderName)
        .getChildFile(o.applicationName + "." + o.filenameSuffix);
#else
    return options().getDefaultFile();
#endif
}

std::shared_ptr<juce::PropertiesFile> CSettingsFile::acquire()
{
    static std::mutex lock;
    static std::weak_ptr<juce::PropertiesFile> shared;
    const std::lock_guard<std::mutex> guard(lock);
    if (auto existing = shared.lock())
        return existing;
    auto created = std::make_shared<juce::PropertiesFile>(location(), options());
    shared = created;
    return created;
}
